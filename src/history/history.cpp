#include "history/history.h"

#include "tracker/radar.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <atomic>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

struct History::Writer
{
    explicit Writer(QString file) : path(std::move(file)) {}

    // Hands `reply` to the History on the main thread, unless it is going.
    void answer(std::function<void(History &)> reply)
    {
        const QMutexLocker lock(&mutex);
        if (!owner)
            return;
        // Delivered only while the History lives: its destructor drops what is still queued.
        QMetaObject::invokeMethod(
            owner, [history = owner, reply = std::move(reply)] { reply(*history); },
            Qt::QueuedConnection);
    }

    const QString path;
    QObject *context = nullptr;                // lives on the thread; jobs are queued to it
    std::unique_ptr<HistoryDatabase> database; // made and used on the thread only
    QMutex mutex;
    History *owner = nullptr;       // under `mutex`; null once the History is going
    std::atomic<bool> left = false; // the History stopped waiting for the thread
};

namespace {

std::atomic<bool> anyWriterLeft = false;

// A connection given up on purpose: it is not closed while Qt SQL's statics may be going, and a
// leak checker is told that it stays so.
void leaveToTheEnd(HistoryDatabase *database)
{
#ifdef __SANITIZE_ADDRESS__
    __lsan_ignore_object(database);
#else
    (void)database;
#endif
}

} // namespace

bool History::writerLeft()
{
    return anyWriterLeft.load();
}

History::History(QString path, QObject *parent)
    : QObject(parent), m_path(std::move(path)), m_thread(new QThread),
      m_writer(std::make_shared<Writer>(m_path))
{
    m_thread->setObjectName(QStringLiteral("history"));
    m_writer->owner = this;
    m_writer->context = new QObject;
    m_writer->context->moveToThread(m_thread);
    m_thread->start(QThread::LowPriority);
    // Opens the file on the writer and brings what it holds so far.
    post([](Writer &writer, HistoryDatabase &database) {
        writer.answer([summary = database.summary()](History &history) mutable {
            history.take(std::move(summary), std::nullopt);
        });
    });
}

History::~History()
{
    const std::shared_ptr<Writer> writer = m_writer;
    {
        const QMutexLocker lock(&writer->mutex);
        writer->owner = nullptr;
    }
    // Queued behind every job handed over before: they finish, then the thread ends.
    QThread *thread = m_thread;
    QMetaObject::invokeMethod(
        writer->context,
        [writer, thread] {
            // Left at the program's end, the thread may get here while Qt SQL's own statics are
            // being destroyed; the connection is then not closed but left to the process's end.
            if (writer->left)
                leaveToTheEnd(writer->database.release());
            writer->database.reset();
            delete std::exchange(writer->context, nullptr);
            thread->quit();
        },
        Qt::QueuedConnection);
    if (m_thread->wait(QDeadlineTimer(endWaitMs))) {
        delete m_thread;
        return;
    }
    // Blocked in a call that does not return (a file that never answers). The jobs still queued
    // hold the Writer, so it outlives this object, and touch nothing else once `left` is set;
    // the QThread object is left with the thread, since deleting a running one aborts.
    writer->left = true;
    anyWriterLeft = true;
}

void History::post(std::function<void(Writer &, HistoryDatabase &)> job)
{
    const std::shared_ptr<Writer> writer = m_writer;
    QMetaObject::invokeMethod(
        writer->context,
        [writer, job = std::move(job)] {
            if (writer->left)
                return; // dropped: nobody waits for it
            if (!writer->database) {
                writer->database = std::make_unique<HistoryDatabase>(writer->path);
                const HistoryProblem problem = writer->database->open();
                // Said from the writer: the main thread may be busy.
                if (problem != HistoryProblem::none)
                    say(problem, *writer->database);
            }
            job(*writer, *writer->database);
        },
        Qt::QueuedConnection);
}

void History::say(HistoryProblem problem, const HistoryDatabase &database)
{
    HistoryDatabase::reportOnce(problem, HistoryDatabase::problemText(problem, database.path(),
                                                                      database.movedAside(),
                                                                      database.detail()));
}

void History::watch(Radar &radar)
{
    // Written at the time of writing, which no reading of the refresh is later than (`now` is
    // when the refresh began).
    connect(&radar, &Radar::refreshFinished, this,
            [this, tracker = &radar] { record(tracker->pickups(), tracker->currentTime()); });
}

void History::record(const ReadingMap &pickups, Instant now)
{
    QList<Observation> observations = HistoryDatabase::observations(pickups);
    post([observations = std::move(observations), now](Writer &writer, HistoryDatabase &database) {
        const HistoryProblem problem = database.record(observations, now);
        if (problem != HistoryProblem::none)
            say(problem, database);
        writer.answer([problem, summary = database.summary()](History &history) mutable {
            history.take(std::move(summary), problem);
        });
    });
}

void History::take(HistorySummary summary, std::optional<HistoryProblem> recorded)
{
    const bool changed = summary != m_summary;
    m_summary = std::move(summary);
    if (recorded)
        m_lastProblem = *recorded;
    if (changed)
        Q_EMIT summaryChanged();
    if (recorded)
        Q_EMIT this->recorded(*recorded);
}

std::optional<CellHistory> History::cell(const QString &key) const
{
    const auto it = m_summary.constFind(key);
    if (it == m_summary.constEnd())
        return std::nullopt;
    return *it;
}

quint64 History::requestRuns(const QString &storeId, Instant since)
{
    const quint64 request = ++m_requests;
    post([request, storeId, since](Writer &writer, HistoryDatabase &database) {
        writer.answer([request, runs = database.runs({storeId}, since)](History &history) {
            Q_EMIT history.runsReady(request, runs);
        });
    });
    return request;
}
