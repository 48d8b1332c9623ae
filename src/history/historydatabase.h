#pragma once

#include "model/instant.h"
#include "model/reading.h"
#include "tracker/refreshloop.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include <optional>
#include <vector>

// A stretch of one state of one cell: from the first reading that showed it to the last one
// that confirmed it. Instants are the cache's own seconds since 2001-01-01 UTC.
struct HistoryRun
{
    QString store;   // Store::id
    QString variant; // Variant::id
    bool available = false;
    Instant first;
    Instant last;

    friend bool operator==(const HistoryRun &, const HistoryRun &) = default;
};

// One reading as the history takes it in; without a state it adds nothing.
struct Observation
{
    QString store;
    QString variant;
    std::optional<bool> available;
    Instant checked;
};

// What the window and --once need of one cell without reading every run.
struct CellHistory
{
    std::optional<HistoryRun> latest;        // the newest run, of either state
    std::optional<HistoryRun> lastAvailable; // the newest available run

    friend bool operator==(const CellHistory &, const CellHistory &) = default;
};
using HistorySummary = QHash<QString, CellHistory>; // by readingKey()

// What can go wrong with the file; each is said once per process (reportOnce). `notAFile`: the
// file or one of SQLite's companions beside it (-journal, -wal, -shm) is there but no regular
// file (a FIFO, a directory, a device), which SQLite would wait on or fail with.
enum class HistoryProblem {
    none,
    locked,
    diskFull,
    readOnly,
    corrupt,
    newerVersion,
    failed,
    notAFile
};

// The history file, `history.sqlite` beside the cache: SQLite through Qt SQL, WAL journal,
// schema version in PRAGMA user_version with one migration per version. One connection, used
// on the thread that made the object (the writer thread in the window, the main thread of the
// command line, which has nothing else to do). Never throws; errors are HistoryProblem values.
class HistoryDatabase
{
public:
    static constexpr int schemaVersion = 1;
    // A longer silence ends a run: two refresh intervals, so that one missed refresh (refused,
    // failed, or the machine busy) does not, and half an interval more for refreshes that come
    // late (ticks drift, answers take up to tens of seconds), but less than three intervals, so
    // that two missed refreshes do. Applied when writing; the file stores only the runs.
    static constexpr double gapSeconds = 2.5 * RefreshLoop::intervalSeconds;
    static constexpr int keepDays = 90;        // older runs are deleted
    static constexpr int busyTimeoutMs = 4000; // waiting for another process's transaction

    static QString defaultPath();

    explicit HistoryDatabase(QString path);
    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase &) = delete;
    HistoryDatabase &operator=(const HistoryDatabase &) = delete;

    const QString &path() const { return m_path; }

    // Opens the file, creating it and its folder, and brings its schema up to date. A file that
    // is not a sound SQLite database is moved aside (movedAside()) and a new one started: the
    // result is then `corrupt`, and the database is usable. A file of a newer schema is left
    // exactly as it is (`newerVersion`, not opened). Nothing is opened while the file or a
    // companion of it is there but no regular file (`notAFile`). Called again after a failure.
    HistoryProblem open();
    bool isOpen() const { return m_open; }
    // Where the last corrupt file went ("history.sqlite.defekt-<date>").
    const QString &movedAside() const { return m_movedAside; }
    // The driver's text of the last failure; for `notAFile` the file in the way.
    const QString &detail() const { return m_detail; }

    // Takes in one refresh, in one transaction. Per cell: a state equal to the newest run's,
    // less than gapSeconds after its last reading, extends it; another state, or a longer
    // gap, starts a new run; a reading not later than the newest run's last one (seen before,
    // or written by another process) adds nothing. `now` is the time of writing, no earlier
    // than the readings of the refresh. As in the cache, a newest run that ends after `now`
    // comes from a clock that ran fast (and was set back since) and is replaced by the new
    // reading: the cell's runs that begin after it are deleted, those that reach past it end
    // at it, and then the reading is taken as above. Runs that ended more than keepDays before
    // `now` are deleted, at most once an hour. Opens the file if needed.
    HistoryProblem record(const QList<Observation> &observations, Instant now);

    // The runs that reach `since` or later, of `stores` (ids; empty: all), ordered by store,
    // variant and time.
    std::vector<HistoryRun> runs(const QSet<QString> &stores, Instant since,
                                 HistoryProblem *problem = nullptr);
    CellHistory cell(const QString &store, const QString &variant);
    HistorySummary summary(HistoryProblem *problem = nullptr);

    // The readings of the catalogue's cells in `pickups`; other keys are left out.
    static QList<Observation> observations(const ReadingMap &pickups);

    // The German line for a problem, with the app's prefix.
    static QString problemText(HistoryProblem problem, const QString &path,
                               const QString &movedAside = {}, const QString &detail = {});
    // Writes the problem's line to standard error unless this process has said it before.
    // Returns whether it was written.
    static bool reportOnce(HistoryProblem problem, const QString &line);

private:
    HistoryProblem openOnce();
    // notAFile (with detail()) when the file or a companion of it exists but is no regular file.
    HistoryProblem checkFiles();
    HistoryProblem migrate();
    HistoryProblem moveAside();
    void close();
    HistoryProblem recordOnce(const QList<Observation> &observations, Instant now);
    // The cell's runs after `at` deleted, those reaching past it cut back to it, and the cell
    // pointed at its newest runs again; the error of the statement that failed, if one did.
    std::optional<QSqlError> replaceFuture(const Observation &observation, double at);
    HistoryProblem fail(const class QSqlError &error);

    QString m_path;
    QString m_connection;
    QSqlDatabase m_db;
    bool m_open = false;
    QString m_movedAside;
    QString m_detail;
    std::optional<Instant> m_lastPrune; // in this process
};
