#pragma once

#include "model/instant.h"
#include "model/reading.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The readings cache: one JSON object mapping reading keys to readings, read whole and
// rewritten whole and atomically. Several trackers (windows, `--once` runs from cron) share it:
// a save merges what the file holds meanwhile instead of overwriting it.
namespace CacheFile {

// A real cache is about 11 KB; a larger file than this counts as unreadable (and is replaced by
// the next save), so that a stray big file never costs seconds and gigabytes at the start.
inline constexpr qint64 maxBytes = 4 * 1024 * 1024;
// How long a save waits for another process's save (the lock beside the file) before it goes
// on without it; the file is replaced atomically either way.
inline constexpr int lockWaitMs = 2000;

// <application data>/Abholscout/stores-v2.json
QString defaultPath();
// The lock beside the cache file that a merged save takes: `path` + ".lock".
QString lockPath(const QString &path);

// Compact JSON with the solidus escaped ("rosenMK2D4ZD\/A") and non-ASCII letters as UTF-8.
QByteArray encode(const ReadingMap &readings);
// All or nothing: any member that is not a valid reading rejects the whole document.
std::optional<ReadingMap> decode(const QByteArray &bytes);

// The bytes of a regular file of at most `limit` bytes; nothing when it is missing, unreadable,
// larger, or no regular file. Opened without blocking, so that a FIFO (which would wait for a
// writer) or a device is seen for what it is and left alone. Also for the small files kept
// beside the cache.
std::optional<QByteArray> readRegular(const QString &path, qint64 limit);
// Replaces the file at `path` with `bytes` atomically, creating its folder; every byte checked
// before the rename. Returns false on failure.
bool writeAtomically(const QString &path, const QByteArray &bytes);

// Reads the file; nothing when it is missing, unreadable, not a regular file (a FIFO, a
// device: never waited on), larger than maxBytes or not a valid cache.
std::optional<ReadingMap> load(const QString &path);
// Creates the folder, then replaces the file atomically with `readings` alone. Returns false on
// failure.
bool save(const QString &path, const ReadingMap &readings);

// The shop's request to send nothing before an instant (a refusal's Retry-After), kept for every
// tracker of the account in a small file of its own beside the cache: the cache's readers take
// every member for a reading, and one that is not would make them, older versions included,
// drop the whole cache.
struct ShopWait
{
    QString shop; // the address (scheme, host and port) of the shop that asked
    Instant notBefore;

    bool operator==(const ShopWait &) const = default;
};

// <the cache's folder>/wait.json beside the cache file at `path`.
QString waitPath(const QString &path);
// {"notBefore":<seconds since 2001>,"shop":"<address>"}
QByteArray encodeWait(const ShopWait &wait);
std::optional<ShopWait> decodeWait(const QByteArray &bytes);
// The wait kept beside the cache file at `path`; nothing when there is none or it is unreadable.
std::optional<ShopWait> loadWait(const QString &path);

// The start of the last complete refresh of the account, kept beside the cache in a file of its
// own for the same reason as the wait: a tracker whose automatic refresh is due takes in what
// another one has just brought instead of asking the shop for the same again.
struct RefreshMark
{
    QString shop;    // the address (scheme, host and port) of the shop that was asked
    QString tracker; // who refreshed (Radar::trackerId()), so that a tracker knows its own
    Instant started;

    bool operator==(const RefreshMark &) const = default;
};

// <the cache's folder>/refresh.json beside the cache file at `path`.
QString refreshPath(const QString &path);
// {"shop":"<address>","started":<seconds since 2001>,"tracker":"<id>"}
QByteArray encodeRefresh(const RefreshMark &mark);
std::optional<RefreshMark> decodeRefresh(const QByteArray &bytes);
// The mark kept beside the cache file at `path`; nothing when there is none or it is unreadable.
std::optional<RefreshMark> loadRefresh(const QString &path);

// What a merged save did.
struct Merged
{
    bool saved = false;
    // The readings of the file that win over the tracker's under the merge rule (replaces()):
    // newer ones that another tracker saved meanwhile, and keys the tracker does not hold.
    ReadingMap newer;
    // The wait kept beside the file after the save, whichever tracker was asked for it.
    std::optional<ShopWait> wait;
};
// The save of a tracker's readings: takes the lock beside the file (a stale lock of a dead
// process is taken over; after lockWaitMs it goes on without), reads the tracker's `clock`,
// re-reads the file, merges it with `readings` under the rule of a refresh at that instant (a
// reading of the file dated after it never wins), and replaces the file atomically with the
// merged map. The instant is taken once the lock is held, so that what another tracker saved
// while this save waited counts as the newer reading it is, not as one of a clock that ran
// fast. Safe to run on any thread (the clock is read on it); a failure is reported once
// (reportFailure()).
// Under the same lock, `wait` (the tracker's latest, if it still holds) is kept beside the file
// unless a wait of the same shop that ends later is kept there already; `complete`, the mark of
// the complete refresh being saved, replaces the one kept unless that one of the same shop
// started later.
Merged saveMerged(const QString &path, ReadingMap readings, const Clock &clock,
                  const std::optional<ShopWait> &wait = std::nullopt,
                  const std::optional<RefreshMark> &complete = std::nullopt);

// Says once per process, on standard error, that the cache could not be saved, and where. The
// window shows nothing about the cache.
void reportFailure(const QString &path);

} // namespace CacheFile
