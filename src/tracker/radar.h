#pragma once

#include "model/freshness.h"
#include "model/instant.h"
#include "model/queryfailure.h"
#include "model/reading.h"
#include "model/store.h"
#include "service/fetch.h"
#include "tracker/cachesaver.h"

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

// The tracker: the latest reading per store and variant, the progress and outcome of the
// running or last refresh, and its own clock. Lives on the main thread. Every observed field
// is a read-only property: a getter and a ...Changed signal emitted after the value is stored.
// Only the tracker's own operations write them (refresh(), cancelRefresh(), updateNow());
// tests reach the writers through RadarTestAccess (tests/support).
class Radar : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ReadingMap pickups READ pickups NOTIFY pickupsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(std::optional<QString> error READ error NOTIFY errorChanged)
    Q_PROPERTY(Outcome outcome READ outcome NOTIFY outcomeChanged)
    Q_PROPERTY(RefreshFailures failures READ failures NOTIFY failuresChanged)
    Q_PROPERTY(qint64 completed READ completed NOTIFY completedChanged)
    Q_PROPERTY(std::optional<Instant> lastAttempt READ lastAttempt NOTIFY lastAttemptChanged)
    Q_PROPERTY(Instant now READ now NOTIFY nowChanged)
public:
    // How much the last refresh brought: every cell, some, or none. The notice derives from it.
    enum class Outcome { complete, partial, noData };
    Q_ENUM(Outcome)

    static constexpr int maxInFlight = 4;
    static constexpr double freshSeconds = Freshness::limitSeconds;

    // Loads the cache file at `cachePath` once. `clock` gives the current time. `protocol`
    // asks the shop and reads its answers; without one, today's shop.
    Radar(QNetworkAccessManager &network, QUrl shop, QString cachePath, Clock clock,
          QObject *parent = nullptr);
    Radar(QNetworkAccessManager &network, std::shared_ptr<const ShopProtocol> protocol, QUrl shop,
          QString cachePath, Clock clock, QObject *parent = nullptr);
    ~Radar() override;

    // Observed fields.
    const ReadingMap &pickups() const { return m_pickups; }
    bool busy() const { return m_busy; }
    const std::optional<QString> &error() const { return m_error; }
    Outcome outcome() const { return m_outcome; }
    // Why the last refresh fell short: its failed queries by cause, those it never made and the
    // cells it brought no reading for. Empty while a refresh runs and after a complete one.
    const RefreshFailures &failures() const { return m_failures; }
    qint64 completed() const { return m_completed; }
    const std::optional<Instant> &lastAttempt() const { return m_lastAttempt; }
    Instant now() const { return m_now; }

    // Constants.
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

    // The distinct postal codes of `stores`, sorted.
    QStringList locations() const;

    static std::vector<Store> displayOrder();

    static const QString noDataNotice;
    static const QString partialNotice;
    // The notice of an outcome: none for a complete refresh.
    static std::optional<QString> notice(Outcome outcome);

Q_SIGNALS:
    void pickupsChanged();
    void pickupChanged(const QString &key); // after an in-place write of one entry
    void busyChanged();
    void errorChanged();
    void outcomeChanged();
    void failuresChanged();
    void completedChanged();
    void lastAttemptChanged();
    void nowChanged();
    void refreshFinished();

private:
    friend class RadarTestAccess;

    // Writers. pickups notifies on every write; the others only when the value changes.
    void setPickups(const ReadingMap &pickups);
    void setPickup(const QString &key, const Reading &reading); // one entry, in place
    void setBusy(bool busy);
    void setError(const std::optional<QString> &error);
    void setOutcome(Outcome outcome);
    void setFailures(const RefreshFailures &failures);
    void setCompleted(qint64 completed);
    void incrementCompleted();
    void setLastAttempt(const std::optional<Instant> &lastAttempt);
    void setNow(Instant now);

    // Takes a batch's readings into pickups: a reading is stored when its key has none yet,
    // when it was checked strictly later than the stored one, or when the stored one lies
    // after the current time (a fast clock); every stored reading is one in-place write. The
    // refresh merges each batch with it.
    void merge(const ReadingMap &readings);

    void startNext();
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
    // The tracker's wait as the save keeps it beside the cache.
    std::optional<CacheFile::ShopWait> waitToKeep() const;

    QNetworkAccessManager &m_network;
    QUrl m_shop;
    QString m_shopAddress; // scheme, host and port: whose wait a kept one is
    QString m_cache;
    Clock m_clock;
    std::vector<Store> m_stores;

    ReadingMap m_pickups;
    // Per store of m_stores, the `checked` of each available reading of a catalogue variant:
    // availableStores() runs at every tick and then compares instants instead of building and
    // looking up 128 keys. Rebuilt on the first call after pickups changed.
    mutable std::vector<QVarLengthArray<Instant, 8>> m_availableChecks;
    mutable bool m_availableChecksStale = true;
    bool m_busy = false;
    std::optional<QString> m_error;
    Outcome m_outcome = Outcome::complete;
    RefreshFailures m_failures;
    qint64 m_completed = 0;
    std::optional<Instant> m_lastAttempt;
    Instant m_now;

    // Transient state of the running refresh.
    QStringList m_locations;
    qsizetype m_nextIndex = 0;
    QList<Fetch *> m_running;
    bool m_cancelled = false;
    bool m_takingIn = false;   // between counting a batch and checking for a stop
    QSet<QString> m_updated;   // keys this refresh has stored
    RefreshFailures m_failing; // the failed queries taken in so far
    int m_takenIn = 0;         // batches taken in so far
    int m_queued = 0;          // next queries waiting to be started from the event loop
    quint64 m_round = 0;       // counts stops, so that a queued start of a stopped round is void

    std::optional<Instant> m_notBefore;
    bool m_cacheSaved = true;
    std::shared_ptr<const ShopProtocol> m_protocol;
    FetchLimits m_fetchLimits;
    CacheSaver m_saver;
};
