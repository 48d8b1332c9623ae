#pragma once

#include "history/historydatabase.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThread;
class Radar;

// The process's history of every window's tracker. The file is written and read on a thread of
// its own, so the main thread never waits for it (another process's transaction, a slow disk):
// after each refresh of a watched tracker its readings go to the writer, which answers with the
// new summary. Problems never reach the tracker, its cache or its refresh; each is said once
// per process on standard error.
class History : public QObject
{
    Q_OBJECT
public:
    // How long the end waits for the writer: longer than one wait for another process's
    // transaction, so that the last refresh is written when the file is merely busy.
    static constexpr int endWaitMs = HistoryDatabase::busyTimeoutMs + 1000;

    explicit History(QString path = HistoryDatabase::defaultPath(), QObject *parent = nullptr);
    // Waits for what was handed to the writer, then ends its thread; at most endWaitMs. A writer
    // still busy then (a file that never answers) is left to itself: the jobs still queued are
    // dropped and the thread ends when its call returns, if ever, without this object.
    ~History() override;

    // Whether a History of this process left its writer blocked. Then the process must not run
    // its static destructors (Qt SQL's among them, which that writer may still use once its call
    // returns): it ends with std::_Exit() after its event loop.
    static bool writerLeft();

    const QString &path() const { return m_path; }

    // Records each of the tracker's refreshes from now on, until it is destroyed.
    void watch(Radar &radar);
    // Hands one refresh's readings to the writer.
    void record(const ReadingMap &pickups, Instant now);

    // The newest runs per cell, as of the writer's last answer; empty until the first one.
    const HistorySummary &summary() const { return m_summary; }
    std::optional<CellHistory> cell(const QString &key) const;

    // Asks the writer for one store's runs that reach `since`; answered by runsReady() with the
    // returned number.
    quint64 requestRuns(const QString &storeId, Instant since);

    // The last problem the writer met (none after a good write).
    HistoryProblem lastProblem() const { return m_lastProblem; }

Q_SIGNALS:
    void summaryChanged();
    void runsReady(quint64 request, const std::vector<HistoryRun> &runs);
    // After each record() has been dealt with, written or not.
    void recorded(HistoryProblem problem);

private:
    // What the writer thread works with, shared by its jobs: never the History itself.
    struct Writer;

    void post(std::function<void(Writer &, HistoryDatabase &)> job);
    static void say(HistoryProblem problem, const HistoryDatabase &database);
    // On the main thread: the writer's summary, with the outcome of a record().
    void take(HistorySummary summary, std::optional<HistoryProblem> recorded);

    QString m_path;
    QThread *m_thread = nullptr;
    std::shared_ptr<Writer> m_writer;
    HistorySummary m_summary;
    HistoryProblem m_lastProblem = HistoryProblem::none;
    quint64 m_requests = 0;
};
