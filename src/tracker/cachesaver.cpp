#include "tracker/cachesaver.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <utility>

namespace {

// One thread for the saves of the whole process: two windows' saves then follow each other
// instead of waiting on each other's lock. It stays for Qt's expiry time after a save, so the
// program's end ends it (CacheSaver::drain()).
QThreadPool &savers()
{
    static QThreadPool pool;
    pool.setMaxThreadCount(1);
    return pool;
}

} // namespace

CacheSaver::CacheSaver(QString path, QObject *parent) : QObject(parent), m_path(std::move(path))
{
    connect(&m_watcher, &QFutureWatcher<CacheFile::Merged>::finished, this, [this] {
        if (!m_running) // taken by wait()
            return;
        m_running = false;
        Q_EMIT finished(m_watcher.result());
    });
}

CacheSaver::~CacheSaver()
{
    m_running = false;
    m_watcher.waitForFinished();
}

void CacheSaver::start(ReadingMap readings, Clock clock,
                       std::optional<CacheFile::ShopWait> shopWait,
                       std::optional<CacheFile::RefreshMark> complete)
{
    // The worker moves the map out and lets go of it before its result comes back, so that the
    // tracker's own map is not shared then and its next write copies nothing on the main thread.
    auto held = std::make_shared<ReadingMap>(std::move(readings));
    m_running = true;
    m_watcher.setFuture(QtConcurrent::run(&savers(), [path = m_path, held, clock = std::move(clock),
                                                      shopWait = std::move(shopWait),
                                                      complete = std::move(complete)] {
        return CacheFile::saveMerged(path, std::exchange(*held, {}), clock, shopWait, complete);
    }));
}

CacheFile::Merged CacheSaver::wait()
{
    m_running = false;
    m_watcher.waitForFinished();
    return m_watcher.result();
}

CacheFile::Merged CacheSaver::saveNow(ReadingMap readings, const Clock &clock,
                                      const std::optional<CacheFile::ShopWait> &shopWait,
                                      const std::optional<CacheFile::RefreshMark> &complete)
{
    if (m_running)
        wait();
    return CacheFile::saveMerged(m_path, std::move(readings), clock, shopWait, complete);
}

void CacheSaver::drain()
{
    // Qt's pool waits here for its threads to have finished, and starts new ones when asked.
    savers().waitForDone();
}
