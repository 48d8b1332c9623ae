#include "history/history.h"

#include "tracker/radar.h"

#include <QThread>

History::History(QString path, QObject *parent)
    : QObject(parent), m_path(std::move(path)), m_thread(new QThread)
{
    m_thread->setObjectName(QStringLiteral("history"));
    m_writer = new QObject;
    m_writer->moveToThread(m_thread);
    m_thread->start(QThread::LowPriority);
    // Opens the file on the writer and brings what it holds so far.
    post([this](HistoryDatabase &database) { deliver(database.summary(), std::nullopt); });
}

History::~History()
{
    // Queued behind every write handed over before: they finish, then the thread ends.
    HistoryDatabase **database = &m_database;
    QObject *writer = m_writer;
    QThread *thread = m_thread;
    QMetaObject::invokeMethod(
        writer,
        [database, writer, thread] {
            delete *database;
            *database = nullptr;
            delete writer;
            thread->quit();
        },
        Qt::QueuedConnection);
    m_thread->wait();
    delete m_thread;
}

void History::post(std::function<void(HistoryDatabase &)> job)
{
    QMetaObject::invokeMethod(
        m_writer,
        [this, job = std::move(job)] {
            if (!m_database) {
                m_database = new HistoryDatabase(m_path);
                const HistoryProblem problem = m_database->open();
                // Said from the writer: the main thread may be busy.
                if (problem != HistoryProblem::none)
                    say(problem, *m_database);
            }
            job(*m_database);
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
    connect(&radar, &Radar::refreshFinished, this,
            [this, tracker = &radar] { record(tracker->pickups(), tracker->now()); });
}

void History::record(const ReadingMap &pickups, Instant now)
{
    QList<Observation> observations = HistoryDatabase::observations(pickups);
    post([this, observations = std::move(observations), now](HistoryDatabase &database) {
        const HistoryProblem problem = database.record(observations, now);
        if (problem != HistoryProblem::none)
            say(problem, database);
        deliver(database.summary(), problem);
    });
}

void History::deliver(HistorySummary summary, std::optional<HistoryProblem> recorded)
{
    // The History waits for its writer before it goes, so `this` outlives the call; an answer
    // still queued when it goes is dropped with it.
    QMetaObject::invokeMethod(
        this,
        [this, recorded, summary = std::move(summary)]() mutable {
            const bool changed = summary != m_summary;
            m_summary = std::move(summary);
            if (recorded)
                m_lastProblem = *recorded;
            if (changed)
                Q_EMIT summaryChanged();
            if (recorded)
                Q_EMIT this->recorded(*recorded);
        },
        Qt::QueuedConnection);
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
    post([this, request, storeId, since](HistoryDatabase &database) {
        std::vector<HistoryRun> runs = database.runs({storeId}, since);
        QMetaObject::invokeMethod(
            this, [this, request, runs = std::move(runs)] { Q_EMIT runsReady(request, runs); },
            Qt::QueuedConnection);
    });
    return request;
}
