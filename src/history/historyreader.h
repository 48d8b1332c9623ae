#pragma once

#include "history/historydatabase.h"
#include "model/instant.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

// The history file for a process that only reads it (`--history`): opened read-only, never
// created, moved aside or migrated, whatever state it is in; the writers (the window,
// `--watch`, `--once`) keep HistoryDatabase's repairs for themselves. Rows come one at a time
// from the file, so that memory does not grow with the number of runs.
//
// In WAL mode SQLite needs the file's shared-memory index (`-shm`) to read, and makes it (and an
// empty `-wal`) when it is missing; a read-only connection leaves both behind, and the next
// writer takes them over. Where they cannot be made (a read-only medium) and no journal is
// pending, the file is read as immutable: no writer can change it there.
class HistoryReader
{
public:
    enum class Problem {
        none,
        notAFile,                // a directory or another kind of file in the history's place
        companionNotAFile,       // its -journal, -wal or -shm is there but no regular file
        unreadable,              // no access, an I/O error
        locked,                  // another process held the file for longer than busyTimeoutMs
        damaged,                 // not a database, or a damaged page met while reading
        newerVersion,            // written by a newer version: its tables may mean something else
        journalOnReadOnlyMedium, // a pending -wal that cannot be read without its -shm
    };

    static constexpr int busyTimeoutMs = HistoryDatabase::busyTimeoutMs;

    // One run as the reader hands it out: `variant` is its index in the list given to runs().
    struct Row
    {
        int variant = 0;
        bool available = false;
        double first = 0; // seconds since 2001-01-01 UTC, as stored
        double last = 0;
    };

    explicit HistoryReader(QString path);
    ~HistoryReader();
    HistoryReader(const HistoryReader &) = delete;
    HistoryReader &operator=(const HistoryReader &) = delete;

    const QString &path() const { return m_path; }

    // Opens the file read-only. A file that holds no tables yet (a writer has only just made it)
    // opens fine and has no runs. The file must exist (a missing one is no history at all, which
    // the caller says itself).
    Problem open();

    // Whether `store` has a run of one of `variants` that reaches `since` (one look into the
    // index, for the widths of a table before its rows).
    Problem hasRuns(QStringView store, const QStringList &variants, Instant since, bool *found);

    // The runs of `store` that reach `since` or later, of the variants in `variants` only, in
    // that order, each variant's runs in time order; `row` is called for each and stops the read
    // by returning false. The order comes from the query; nothing is held here.
    Problem runs(QStringView store, const QStringList &variants, Instant since,
                 const std::function<bool(const Row &)> &row);

    // The German line for a problem, with the program's prefix.
    QString problemText(Problem problem) const;

private:
    Problem connect(bool immutable);
    Problem fail(const class QSqlError &error);
    bool readOnlyFolder() const;
    void close();

    QString m_path;
    QString m_connection;
    QSqlDatabase m_db;
    bool m_hasTables = false;
    bool m_noIndex = false; // the last connection could not make the WAL index
    QString m_detail;
};
