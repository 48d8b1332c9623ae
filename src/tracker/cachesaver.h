#pragma once

#include "model/instant.h"
#include "model/reading.h"
#include "tracker/cachefile.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <optional>

// Runs a tracker's merged saves of the cache file (CacheFile::saveMerged: lock, re-read, merge,
// encode, write) on a worker thread, so that a big file never holds up the window; the result
// comes back on the owner's thread with finished(). One save at a time per saver.
class CacheSaver : public QObject
{
    Q_OBJECT
public:
    explicit CacheSaver(QString path, QObject *parent = nullptr);
    // Waits for a running save: the file is never left to a thread that outlives its tracker.
    ~CacheSaver() override;

    bool isRunning() const { return m_running; }

    // Starts the save of `readings` as they are now, of the tracker's `shopWait` and of the mark
    // of a `complete` refresh; finished() follows. `clock` is the tracker's, read on the worker
    // once the save holds the file's lock.
    void start(ReadingMap readings, Clock clock, std::optional<CacheFile::ShopWait> shopWait,
               std::optional<CacheFile::RefreshMark> complete = std::nullopt);
    // Waits for the running save and returns its result; finished() is then not emitted.
    CacheFile::Merged wait();
    // The save done here and now, for a refresh that is being cancelled (the program may be
    // ending); no finished().
    CacheFile::Merged saveNow(ReadingMap readings, const Clock &clock,
                              const std::optional<CacheFile::ShopWait> &shopWait,
                              const std::optional<CacheFile::RefreshMark> &complete = std::nullopt);

    // Waits for every save of the process and for the thread that ran them to end. Each front
    // end calls it when its last tracker has gone: left idle, that thread would still be there
    // as main() returns and end among the exit handlers, after Qt's statics.
    static void drain();

Q_SIGNALS:
    void finished(const CacheFile::Merged &result);

private:
    QString m_path;
    QFutureWatcher<CacheFile::Merged> m_watcher;
    bool m_running = false;
};
