#pragma once

#include "model/catalogue.h"
#include "model/freshness.h"
#include "model/instant.h"
#include "model/queryfailure.h"
#include "model/reading.h"
#include "model/store.h"
#include "service/fetch.h"
#include "tracker/cachesaver.h"
#include "tracker/refreshstatus.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVarLengthArray>

#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

// The tracker: the latest reading per store and variant, the status of the running or last
// refresh (one RefreshStatus value) and its own clock. Lives on the main thread. Every observed
// field is a read-only property: a getter and a ...Changed signal emitted after the value is
// stored; a new status is stored whole before the signals of the fields it changed, then
// statusChanged(). Only the tracker's own operations write them (refresh(), cancelRefresh(),
// updateNow(), restore()); tests reach the writers through RadarTestAccess (tests/support).
class Radar : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ReadingMap pickups READ pickups NOTIFY pickupsChanged)
    Q_PROPERTY(RefreshStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(RefreshStatus::Outcome outcome READ outcome NOTIFY outcomeChanged)
    Q_PROPERTY(RefreshFailures failures READ failures NOTIFY failuresChanged)
    Q_PROPERTY(qint64 completed READ completed NOTIFY completedChanged)
    Q_PROPERTY(qint64 planned READ planned NOTIFY plannedChanged)
    Q_PROPERTY(std::optional<Instant> lastAttempt READ lastAttempt NOTIFY lastAttemptChanged)
    Q_PROPERTY(Instant now READ now NOTIFY nowChanged)
public:
    using Outcome = RefreshStatus::Outcome;

    static constexpr int maxInFlight = 4;
    static constexpr double freshSeconds = Freshness::limitSeconds;

    // Loads the cache file at `cachePath` once. `clock` gives the current time. The tracker
    // follows Catalogue::standard(), or `catalogue`: its stores, variants and sales start.
    // `protocol` asks the shop and reads its answers; without one, today's shop's
    // FulfilmentProtocol of that catalogue (ShopProtocol::standard() for the standard one).
    Radar(QNetworkAccessManager &network, QUrl shop, QString cachePath, Clock clock,
          QObject *parent = nullptr);
    Radar(QNetworkAccessManager &network, QUrl shop, QString cachePath, Clock clock,
          Catalogue catalogue, QObject *parent = nullptr);
    Radar(QNetworkAccessManager &network, std::shared_ptr<const ShopProtocol> protocol, QUrl shop,
          QString cachePath, Clock clock, Catalogue catalogue = Catalogue::standard(),
          QObject *parent = nullptr);
    ~Radar() override;

    // Observed fields.
    const ReadingMap &pickups() const { return m_pickups; }
    const RefreshStatus &status() const { return m_status; }
    // The status's fields (RefreshStatus).
    bool busy() const { return m_status.busy; }
    Outcome outcome() const { return m_status.outcome; }
    const RefreshFailures &failures() const { return m_status.failures; }
    qint64 completed() const { return m_status.completed; }
    qint64 planned() const { return m_status.planned; }
    const std::optional<Instant> &lastAttempt() const { return m_status.lastAttempt; }
    Instant now() const { return m_now; }

    // Constants. The stores in the catalogue's order (display/storeorder gives the shown one).
    const Catalogue &catalogue() const { return m_catalogue; }
    const std::vector<Store> &stores() const { return m_stores; }
    const QString &cache() const { return m_cache; }
    const QUrl &shop() const { return m_shop; }
    QNetworkAccessManager &network() const { return m_network; }
    Instant currentTime() const { return m_clock(); }

    // The shop's latest request to wait (the Retry-After of a refusal) that this tracker knows
    // of: its own refusals', and the one kept beside the cache for every tracker of the
    // account (read when the cache is loaded and saved, and by readStoredWait()).
    const std::optional<Instant> &notBefore() const { return m_notBefore; }
    // The end of that wait while it holds at `now` (StoreAPI::waitHolds: not when it ends more
    // than an hour ahead). The automatic loop and --once send nothing before it; the refresh
    // button does not wait.
    std::optional<Instant> waitUntil() const;
    // Reads the wait kept beside the cache again; the loop calls it before it starts a refresh,
    // so that another process's refusal counts here too.
    void readStoredWait();
    // Who this tracker is in the mark of a complete refresh kept beside the cache: the process
    // (its id and start) and the tracker within it, so that it tells its own refresh from
    // another window's or process's.
    const QString &trackerId() const { return m_trackerId; }
    // The start of the last complete refresh of this shop that another tracker of the account
    // (a window, --watch, --once) kept beside the cache, if it started less than `seconds`
    // before the current time; never one dated after it (a clock that ran fast).
    std::optional<Instant> othersRefreshWithin(double seconds) const;
    // The start of the last complete refresh of this shop kept beside the cache, whoever made
    // it, if it started at most `seconds` before the current time (--once --max-age).
    std::optional<Instant> completeRefreshWithin(double seconds) const;
    // Takes in the cache as another tracker's complete refresh that started at `started` left
    // it, in place of a refresh of its own: the readings of the file merged in (the later
    // `checked` wins, none dated after the current time), then the status of that complete
    // refresh (no query of its own, lastAttempt `started`), ending in refreshFinished() as a
    // refresh does, with busy true in between. Returns false and changes nothing while a
    // refresh runs or when the file cannot be read.
    bool adoptRefresh(Instant started);

    // Frugal refreshes: a location is not queried when every variant of every store there has
    // been read in an answer of the same refresh (answers list the stores near the queried
    // one). Off unless set; on by itself for the refreshes after one that the shop refused,
    // until one passes without a refusal.
    void setFrugal(bool frugal) { m_frugal = frugal; }
    bool frugal() const { return m_frugal; }
    // Whether the next refresh is frugal: set so, or after a refusal.
    bool nextRefreshFrugal() const { return m_frugal || m_refusedLast; }

    // How the shop refused queries of the last refresh that ended (QueryFailure::Kind::refused):
    // not at all; only with a wait it asked for (a Retry-After that holds); or at least once with
    // a 403 or a 429 that named no wait, which tells the tracker to ask less often without
    // saying for how long. A refresh taken in from another tracker was refused by no one.
    enum class Refusal { none, withWait, withoutWait };
    Refusal lastRefusal() const { return m_lastRefusal; }

    // Whether the last refresh's save replaced the cache file; false when it could not be
    // written (a full disk, a folder that cannot be made): what the refresh brought is then
    // not on record for the next tracker that loads the file. True before the first refresh.
    bool cacheSaved() const { return m_cacheSaved; }
    // What bounds each query; tests shorten the deadline.
    void setFetchLimits(const FetchLimits &limits) { m_fetchLimits = limits; }

    // Moves `now` to the current time of the tracker's clock (the loop's tick).
    void updateNow();

    // Derived status, computed on every call from now and pickups; the age rule is
    // Freshness's, applied to this tracker's clock.
    bool live() const;
    bool fresh(const Reading &reading) const;
    static bool isFresh(const Reading &reading, Instant now);
    int availableStores() const;

    // Starts a refresh. Returns false when it ended at once (before the launch, or another
    // refresh is running); otherwise the refresh runs and ends with refreshFinished().
    bool refresh();
    // Stops a running refresh: running requests are aborted, the refresh still counts,
    // saves the cache (then on this thread, or waiting for the save already under way) and
    // clears busy before this returns. Called from a notification of the
    // refresh itself, it only marks the stop, and the next batch taken in ends the querying.
    void cancelRefresh();

    // Puts back readings and the status of an ended refresh, as the tracker held them (a view
    // shown over a known state): the readings replace pickups, the status replaces the status,
    // its `busy` aside, which only a running refresh sets. Returns false and changes nothing
    // while a refresh runs.
    bool restore(const ReadingMap &readings, const RefreshStatus &status);

    // The distinct postal codes of `stores`, sorted.
    QStringList locations() const;

Q_SIGNALS:
    void pickupsChanged();
    void pickupChanged(const QString &key); // after an in-place write of one entry
    void statusChanged();                   // after the field signals of the change
    void busyChanged();
    void outcomeChanged(); // and with it the notice
    void failuresChanged();
    void completedChanged();
    void plannedChanged();
    void lastAttemptChanged();
    void nowChanged();
    void refreshFinished();

private:
    friend class RadarTestAccess;

    // Writers. pickups notifies on every write; the status notifies each field that changed,
    // and statusChanged() when any did; now only when it changes.
    void setPickups(const ReadingMap &pickups);
    void setPickup(const QString &key, const Reading &reading); // one entry, in place
    void setStatus(const RefreshStatus &status);
    void setNow(Instant now);

    // Takes a batch's readings into pickups: a reading is stored when its key has none yet,
    // when it was checked strictly later than the stored one, or when the stored one lies
    // after the current time (a fast clock); every stored reading is one in-place write. The
    // refresh merges each batch with it.
    void merge(const ReadingMap &readings);

    void startNext();
    // In a frugal refresh, moves m_nextIndex past the locations whose stores this refresh has
    // read in full, each taken off the planned queries.
    void skipCovered();
    bool covered(const QString &location) const;
    void queueNext();
    void start(const QString &location);
    void takeIn(Fetch *fetch, const Batch &batch);
    void stopQuerying();
    void finishRefresh();
    // Takes in what the file held that is newer than pickups, then ends the refresh.
    void completeSave(const CacheFile::Merged &merged);
    // Takes a wait kept beside the cache for this shop when it holds and ends later than the
    // tracker's own.
    void adoptWait(const std::optional<CacheFile::ShopWait> &wait);
    // The start of the complete refresh of this shop kept beside the cache (of another tracker
    // only, if `othersOnly`); none for one dated after the current time.
    std::optional<Instant> keptRefreshStart(bool othersOnly) const;
    // The tracker's wait as the save keeps it beside the cache.
    std::optional<CacheFile::ShopWait> waitToKeep() const;

    QNetworkAccessManager &m_network;
    QUrl m_shop;
    QString m_shopAddress; // scheme, host and port: whose wait a kept one is
    QString m_cache;
    Clock m_clock;
    Catalogue m_catalogue;
    std::vector<Store> m_stores;

    ReadingMap m_pickups;
    // Per store of m_stores, the `checked` of each available reading of a catalogue variant:
    // availableStores() runs at every tick and then compares instants instead of building and
    // looking up 128 keys. Rebuilt on the first call after pickups changed.
    mutable std::vector<QVarLengthArray<Instant, 8>> m_availableChecks;
    mutable bool m_availableChecksStale = true;
    RefreshStatus m_status;
    Instant m_now;

    // Transient state of the running refresh.
    QStringList m_locations;
    qsizetype m_nextIndex = 0;
    QList<Fetch *> m_running;
    bool m_cancelled = false;
    bool m_takingIn = false;   // between counting a batch and checking for a stop
    QSet<QString> m_updated;   // keys this refresh has stored
    QSet<QString> m_read;      // keys the answers of a frugal refresh have brought
    bool m_frugalRun = false;  // the running refresh skips locations already read
    bool m_refusedNow = false; // the running refresh was refused
    Refusal m_refusalNow = Refusal::none;
    Refusal m_lastRefusal = Refusal::none;
    RefreshFailures m_failing; // the failed queries taken in so far
    int m_takenIn = 0;         // batches taken in so far
    int m_queued = 0;          // next queries waiting to be started from the event loop
    quint64 m_round = 0;       // counts stops, so that a queued start of a stopped round is void

    std::optional<Instant> m_notBefore;
    bool m_cacheSaved = true;
    QString m_trackerId;
    bool m_frugal = false;
    bool m_refusedLast = false; // the last refresh was refused: the next ones are frugal
    std::shared_ptr<const ShopProtocol> m_protocol;
    FetchLimits m_fetchLimits;
    CacheSaver m_saver;
};
