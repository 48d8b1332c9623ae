#pragma once

#include "history/historydatabase.h"

#include <QObject>
#include <QString>

#include <functional>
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
    explicit History(QString path = HistoryDatabase::defaultPath(), QObject *parent = nullptr);
    // Waits for what was handed to the writer, then ends its thread.
    ~History() override;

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
    void post(std::function<void(HistoryDatabase &)> job);
    void say(HistoryProblem problem, const HistoryDatabase &database);
    // From the writer: the summary to the main thread, with the outcome of a record().
    void deliver(HistorySummary summary, std::optional<HistoryProblem> recorded);

    QString m_path;
    QThread *m_thread = nullptr;
    QObject *m_writer = nullptr;           // lives on m_thread
    HistoryDatabase *m_database = nullptr; // used on m_thread only
    HistorySummary m_summary;
    HistoryProblem m_lastProblem = HistoryProblem::none;
    quint64 m_requests = 0;
};
