/*
 * Remembers per target which cells were pushed and whether a failure was announced, so that the
 * same news is not claimed again. State applies these rules in memory; edit() loads the record
 * from JSON beside the cache, applies a change and writes it back, with a lock file meant to keep
 * processes apart. PushRecordKeeper runs such edits one after another on a thread of its own and
 * hands each completion back to the thread it lives on. settle() lets a caller wait for them.
 */
#include "push/pushrecord.h"

#include "model/freshness.h"
#include "tracker/cachefile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

namespace PushRecord {

// Returns the keys to push now and records them in the same step. A cell is claimed when it has no
// record or its record is no longer fresh; a key listed twice with a fresh time is claimed once.
QStringList State::claim(const QByteArray &target, const std::vector<Cell> &cells, Instant now)
{
    QStringList claimed;
    Target &entry = targets[target];
    for (const Cell &cell : cells) {
        const auto recorded = entry.cells.find(cell.key);
        // Still fresh, so already pushed: only the time moves, and never backwards. Recorded at
        // 100 and checked at 160 it becomes 160; checked at 90 it stays 100.
        if (recorded != entry.cells.end() && Freshness::isFresh(*recorded, now)) {
            *recorded = std::max(*recorded, cell.checked);
            continue;
        }
        // The bound stops new keys only; a stale one already recorded may still be renewed, as
        // that adds no entry.
        if (recorded == entry.cells.end() && entry.cells.size() >= maxCellsPerTarget)
            continue; // never more than a catalogue's cells
        entry.cells.insert(cell.key, cell.checked);
        claimed.append(cell.key);
    }
    // operator[] created the entry even if nothing was claimed. Removing an empty one keeps the
    // state equal to the one loaded, which spares edit() a write.
    if (entry == Target())
        targets.remove(target);
    return claimed;
}

// Brings the records in line with newer readings. An unavailable cell is forgotten, so its next
// availability can be claimed again; an available one takes the reading's time and thus stays
// fresh without another push.
void State::keepCurrent(const ReadingMap &pickups, Instant now)
{
    for (auto target = targets.begin(); target != targets.end();) {
        QHash<QString, Instant> &cells = target->cells;
        for (auto cell = cells.begin(); cell != cells.end();) {
            const auto reading = pickups.constFind(cell.key());
            // Strictly newer: the very reading that led to the claim, or an older one, neither
            // confirms nor contradicts it.
            if (reading != pickups.constEnd() && *cell < reading->checked) {
                if (!reading->available) {
                    cell = cells.erase(cell); // contradicted
                    continue;
                }
                *cell = reading->checked; // confirmed
            }
            // Also reached by cells without a reading, which therefore expire by age alone.
            if (!Freshness::isFresh(*cell, now))
                cell = cells.erase(cell);
            else
                ++cell;
        }
        if (*target == Target())
            target = targets.erase(target);
        else
            ++target;
    }
}

// True once per failure: further calls return false until claimRecovered() clears the flag.
bool State::claimFailing(const QByteArray &target)
{
    Target &entry = targets[target];
    if (entry.failing)
        return false;
    entry.failing = true;
    return true;
}

// True only after a claimed failure, so a target that was never told of one gets no recovery
// message.
bool State::claimRecovered(const QByteArray &target)
{
    const auto entry = targets.find(target);
    if (entry == targets.end() || !entry->failing)
        return false;
    entry->failing = false;
    if (*entry == Target())
        targets.erase(entry);
    return true;
}

QString pathFor(const QString &cachePath)
{
    return QFileInfo(cachePath).absolutePath() + QStringLiteral("/pushed.json");
}

QByteArray encode(const State &state)
{
    QJsonObject targets;
    for (auto target = state.targets.constBegin(); target != state.targets.constEnd(); ++target) {
        QJsonObject cells;
        for (auto cell = target->cells.constBegin(); cell != target->cells.constEnd(); ++cell)
            cells.insert(cell.key(), Instants::toSeconds(cell.value()));
        // Both members are written even when empty or false, because decode() rejects a target
        // lacking either.
        targets.insert(QString::fromLatin1(target.key()),
                       QJsonObject{{QStringLiteral("cells"), cells},
                                   {QStringLiteral("failing"), target->failing}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("targets"), targets}})
        .toJson(QJsonDocument::Compact);
}

// All or nothing: one wrong type or an exceeded bound rejects the whole record rather than keeping
// part of it.
std::optional<State> decode(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue targets = document.object().value(QStringLiteral("targets"));
    if (!targets.isObject() || targets.toObject().size() > maxTargets)
        return std::nullopt;
    State state;
    const QJsonObject byId = targets.toObject();
    for (auto target = byId.constBegin(); target != byId.constEnd(); ++target) {
        const QJsonValue cells = target->toObject().value(QStringLiteral("cells"));
        const QJsonValue failing = target->toObject().value(QStringLiteral("failing"));
        if (!cells.isObject() || !failing.isBool() || cells.toObject().size() > maxCellsPerTarget)
            return std::nullopt;
        Target entry;
        entry.failing = failing.toBool();
        const QJsonObject byKey = cells.toObject();
        for (auto cell = byKey.constBegin(); cell != byKey.constEnd(); ++cell) {
            if (!cell->isDouble())
                return std::nullopt;
            entry.cells.insert(cell.key(), Instants::fromSeconds(cell->toDouble()));
        }
        state.targets.insert(target.key().toLatin1(), entry);
    }
    return state;
}

// A missing, unreadable or rejected record counts as empty, after which cells pushed earlier can
// be claimed again.
State load(const QString &cachePath)
{
    const std::optional<QByteArray> bytes = CacheFile::readRegular(pathFor(cachePath), maxBytes);
    if (!bytes)
        return {};
    return decode(*bytes).value_or(State());
}

bool edit(const QString &cachePath, const std::function<void(State &)> &change)
{
    QDir().mkpath(QFileInfo(cachePath).absolutePath()); // a failure shows up when writing
    QLockFile lock(CacheFile::lockPath(cachePath));
    // As the merged save: a dead process's lock is taken over, and a live one that never lets go
    // holds the record up for the bounded wait only.
    lock.tryLock(CacheFile::lockWaitMs);
    // Read only after the lock attempt, so that the change builds on what another process has just
    // written.
    const State before = load(cachePath);
    State after = before;
    change(after);
    // Never more targets than bounded: the ones with nothing but a failure recorded go first.
    for (auto target = after.targets.begin();
         after.targets.size() > maxTargets && target != after.targets.end();) {
        if (target->cells.isEmpty())
            target = after.targets.erase(target);
        else
            ++target;
    }
    // Whatever is left over the bound has cells recorded, so targets go from the front of the
    // container.
    while (after.targets.size() > maxTargets)
        after.targets.erase(after.targets.begin());
    // Compared after trimming, so true means the file already holds this state or the write
    // succeeded.
    if (after == before)
        return true;
    return CacheFile::writeAtomically(pathFor(cachePath), encode(after));
}

} // namespace PushRecord

// What the keeper's thread has yet to do, for settle().
struct PushRecordKeeper::Pending
{
    QMutex mutex;
    QWaitCondition idle;
    int count = 0;
};

PushRecordKeeper::PushRecordKeeper(QString cachePath, QObject *parent)
    : QObject(parent), m_cachePath(std::move(cachePath)), m_pending(std::make_shared<Pending>()),
      m_thread(new QThread), m_worker(new QObject)
{
    m_thread->setObjectName(QStringLiteral("PushRecord"));
    m_worker->moveToThread(m_thread);
    m_thread->start();
}

PushRecordKeeper::~PushRecordKeeper()
{
    // Set before quit(), so edits still queued skip the file work and wait() has at most the
    // running edit to sit out.
    m_stopping->store(true);
    m_thread->quit();
    m_thread->wait();
    // The worker belongs to the other thread, so it may be deleted from here only once that thread
    // has ended.
    delete m_worker;
    delete m_thread;
}

void PushRecordKeeper::edit(std::function<void(PushRecord::State &)> change,
                            std::function<void()> done)
{
    {
        QMutexLocker locker(&m_pending->mutex);
        // Counted before queueing; otherwise settle() could see zero while an edit is on its way.
        ++m_pending->count;
    }
    QMetaObject::invokeMethod(
        m_worker,
        [this, pending = m_pending, stopping = m_stopping, path = m_cachePath,
         change = std::move(change), done = std::move(done)] {
            if (!stopping->load()) {
                PushRecord::edit(path, change);
                // Posted before the count drops: once settle() sees zero, every completion is
                // already in this object's event queue.
                if (done)
                    QMetaObject::invokeMethod(this, done, Qt::QueuedConnection);
            }
            QMutexLocker locker(&pending->mutex);
            --pending->count;
            pending->idle.wakeAll();
        },
        Qt::QueuedConnection);
}

// Returns whether all edits ended within `ms`. Call it on the thread this object lives on, as
// sendPostedEvents() requires.
bool PushRecordKeeper::settle(int ms)
{
    Pending &pending = *m_pending;
    const QDeadlineTimer deadline(ms);
    bool settled = true;
    {
        QMutexLocker locker(&pending.mutex);
        // Every finished edit wakes the wait, hence the loop; the single deadline keeps the total
        // within `ms` however many edits finish.
        while (pending.count > 0 && settled)
            settled = pending.idle.wait(&pending.mutex, deadline);
        // Counts an edit that ended just as the wait timed out.
        settled = pending.count == 0;
    }
    // What the finished edits found, here and now rather than from the event loop.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    return settled;
}
