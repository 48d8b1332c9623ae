#pragma once

#include "model/instant.h"
#include "model/reading.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThread;

// What was pushed, shared by every process of the account (the window, the tray, `--watch`,
// cron): `pushed.json` beside the cache file, read and rewritten under the cache's own lock, so
// that of two processes that find the same cell at once exactly one pushes it. Per target
// (PushTarget::id(), never its address) the cells pushed, each with the `checked` of the latest
// available reading known of it, and whether the watch's failure has been pushed.
namespace PushRecord {

// One catalogue's cells per target at most (16 stores x 8 variants), and a bound on the
// targets, so that the file stays small whatever it is given.
inline constexpr int maxCellsPerTarget = 128;
inline constexpr int maxTargets = 64;
// 64 targets of 128 cells are some 400 KB; a larger file is no record of ours and counts as
// empty.
inline constexpr qint64 maxBytes = 1024 * 1024;

// A cell that a push would announce: its reading key and the `checked` of its latest available
// reading.
struct Cell
{
    QString key;
    Instant checked;
};

struct Target
{
    QHash<QString, Instant> cells; // reading key -> checked of the latest available reading
    bool failing = false;          // the failure push has gone out, the recovery not yet

    friend bool operator==(const Target &, const Target &) = default;
};

// The record as one value; its rules are pure.
struct State
{
    QHash<QByteArray, Target> targets;

    friend bool operator==(const State &, const State &) = default;

    // The cells of `cells` not yet recorded for `target` (a recorded one gone stale by the age
    // rule at `now` counts as not recorded), in their order; they are recorded with it. A
    // recorded one keeps the later of the two instants.
    QStringList claim(const QByteArray &target, const std::vector<Cell> &cells, Instant now);
    // A tracker's readings after a refresh: a recorded cell of which `pickups` holds a later
    // reading that is not available is dropped (it may be pushed again when it comes back), one
    // confirmed available by a later reading takes its `checked`, and one whose `checked` is
    // stale at `now` (Freshness) is dropped. Targets left with nothing are dropped.
    void keepCurrent(const ReadingMap &pickups, Instant now);
    // True, once, when the failure of the watch is to be pushed to `target` now (it was not
    // yet), and it is recorded as pushed.
    bool claimFailing(const QByteArray &target);
    // True, once, when the failure had been pushed to `target` and the recovery is to be pushed
    // now; the failure is then no longer recorded.
    bool claimRecovered(const QByteArray &target);
};

// <the cache's folder>/pushed.json beside the cache file at `cachePath`.
QString pathFor(const QString &cachePath);

// {"targets":{"<id>":{"cells":{"<reading key>":<checked, seconds since 2001>},"failing":true}}}
QByteArray encode(const State &state);
// Nothing when the bytes are no record: not JSON, members of the wrong type, more targets or
// cells than bounded.
std::optional<State> decode(const QByteArray &bytes);

// The record kept beside the cache file at `cachePath`: read when it is a regular file of at
// most maxBytes (a missing, unfit or damaged one counts as empty).
State load(const QString &cachePath);

// Under the cache's lock (CacheFile::lockPath, with the merged save's bounded wait and its
// take-over of a dead process's lock): reads the record, lets `change` change it, and writes it
// back atomically when it changed. Returns false when the change could not be written. Blocks
// for the lock: call it off the main thread (PushRecordKeeper).
bool edit(const QString &cachePath, const std::function<void(State &)> &change);

} // namespace PushRecord

// Runs the edits of the record on a thread of its own, one after the other in the order they
// were asked for, so that neither a refresh nor the window ever waits for the file or its lock.
// What an edit found comes back on the keeper's thread.
// (No signals of its own: what an edit found comes as the call given with it.)
class PushRecordKeeper : public QObject
{
public:
    explicit PushRecordKeeper(QString cachePath, QObject *parent = nullptr);
    // Edits that have not started are dropped; a running one ends first (bounded by the lock's
    // wait).
    ~PushRecordKeeper() override;

    const QString &cachePath() const { return m_cachePath; }

    // Queues `change` (PushRecord::edit, on the keeper's thread) and returns at once; `done`
    // runs afterwards on the keeper's own thread, unless the keeper is gone by then.
    void edit(std::function<void(PushRecord::State &)> change, std::function<void()> done = {});

    // Waits at most `ms` for the edits asked for so far, then runs their `done` here. True when
    // none was left.
    bool settle(int ms);

private:
    struct Pending;

    QString m_cachePath;
    std::shared_ptr<Pending> m_pending;
    QThread *m_thread = nullptr;
    QObject *m_worker = nullptr; // lives on m_thread
    std::shared_ptr<std::atomic<bool>> m_stopping = std::make_shared<std::atomic<bool>>(false);
};
