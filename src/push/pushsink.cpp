/*
 * Turns alerts and tracker refreshes into messages for the configured targets. Both paths have the
 * same shape: the sink's thread takes a snapshot of what it needs, an edit queued on the record
 * keeper claims per target what has not been pushed yet, and the edit's completion, back on the
 * sink's thread, sends just what was claimed. follow() has to come first, since it creates the
 * keeper. Completions work on copies of the targets, news and messages, because the tracker or the
 * settings may have changed by then. The shared container of claims is written by the edit and
 * read only after it has ended.
 */
#include "push/pushsink.h"

#include "alerts/announcer.h"
#include "display/matrixlayout.h"
#include "display/notificationtext.h"
#include "display/refreshnotice.h"
#include "display/storeorder.h"
#include "model/variant.h"
#include "push/pushdelivery.h"
#include "push/pushrecord.h"
#include "push/pushsettings.h"
#include "report/onceoutput.h"
#include "report/radarsnapshot.h"
#include "tracker/radar.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSet>

#include <algorithm>

namespace {

// What a `--watch --json` line holds from the news alone, when the tracker that found them has gone
// with its window.
OnceOutput::Snapshot snapshotOf(const NewlyAvailable &news)
{
    OnceOutput::Snapshot snapshot;
    std::vector<Store> stores;
    QSet<QString> storeIds;
    for (const NewlyAvailable::Cell &cell : news.cells) {
        snapshot.pickups.insert(readingKey(cell.store, cell.variant), cell.reading);
        // The newest reading stands in for the current time, as there is no tracker to ask;
        // claim() later judges staleness against this value.
        snapshot.now = std::max(snapshot.now, cell.reading.checked);
        // A store with several available variants is listed once: cells A/x, A/y and B/x give
        // three pickups but two stores.
        if (!storeIds.contains(cell.store.id.toString())) {
            storeIds.insert(cell.store.id.toString());
            stores.push_back(cell.store);
        }
    }
    snapshot.stores = StoreOrder::forDisplay(std::move(stores));
    snapshot.checked = snapshot.now;
    snapshot.availableStores = int(storeIds.size());
    snapshot.storeCount = int(Store::all().size());
    return snapshot;
}

// The snapshot printing only `cells` (reading keys), and only the stores that hold one.
OnceOutput::Snapshot narrowed(OnceOutput::Snapshot snapshot, const QSet<QString> &cells)
{
    // Filtering the existing list keeps its display order. An empty `cells` leaves no store at
    // all, which the failure and recovery messages make use of.
    std::vector<Store> stores;
    for (const Store &store : snapshot.stores) {
        const bool any =
            std::any_of(Variant::all().begin(), Variant::all().end(), [&](const Variant &variant) {
                return cells.contains(readingKey(store, variant));
            });
        if (any)
            stores.push_back(store);
    }
    snapshot.stores = std::move(stores);
    snapshot.cells = cells;
    return snapshot;
}

// The word for the document's "event" member. The switch has no default label, so a compiler can
// warn when a new kind lacks a word here; a value outside the enum gives a null string.
QString eventName(PushMessage::Kind kind)
{
    switch (kind) {
    case PushMessage::Kind::available:
        return QStringLiteral("available");
    case PushMessage::Kind::failing:
        return QStringLiteral("failing");
    case PushMessage::Kind::recovered:
        return QStringLiteral("recovered");
    case PushMessage::Kind::test:
        return QStringLiteral("test");
    }
    return {};
}

// Builds the message's document on top of the snapshot's JSON, which is parsed back into an object
// so that members can be added. insert() replaces a member of the same name, so "summary", "lines"
// and "event" take precedence over whatever the snapshot printed under those names.
PushMessage messageOf(PushMessage::Kind kind, QString title, QStringList lines,
                      const OnceOutput::Snapshot &snapshot)
{
    PushMessage message;
    message.kind = kind;
    message.title = std::move(title);
    message.lines = std::move(lines);
    message.click = MatrixLayout::productPage(snapshot.shop);
    message.document =
        QJsonDocument::fromJson(OnceOutput::json(snapshot, QJsonDocument::Compact)).object();
    // Read from `message`, since `title` and `lines` have been moved from by now.
    message.document.insert(QStringLiteral("summary"), message.title);
    message.document.insert(QStringLiteral("lines"), QJsonArray::fromStringList(message.lines));
    message.document.insert(QStringLiteral("event"), eventName(kind));
    return message;
}

// The message about the cells of `news` among `claimed`, as the desktop notification would
// announce just those.
PushMessage availableMessage(const std::vector<NewlyAvailable::Cell> &news,
                             const QSet<QString> &claimed, const OnceOutput::Snapshot &snapshot)
{
    // Lines keep the order of the news, while stores are counted by id: three claimed cells in two
    // stores give three lines and a count of 2. Two targets with different claims get different
    // texts from the same news.
    QStringList lines;
    QSet<QString> stores;
    for (const NewlyAvailable::Cell &cell : news) {
        if (!claimed.contains(readingKey(cell.store, cell.variant)))
            continue;
        lines.append(NotificationText::line(cell.store, cell.variant, cell.reading));
        stores.insert(cell.store.id.toString());
    }
    const Announcement announcement = NotificationText::compose(lines, int(stores.size()));
    return messageOf(PushMessage::Kind::available, announcement.summary, announcement.lines,
                     narrowed(snapshot, claimed));
}

// The newest `checked` among the tracker's readings; none before its first.
std::optional<Instant> newestReading(const ReadingMap &pickups)
{
    std::optional<Instant> newest;
    for (const Reading &reading : pickups) {
        if (!newest || *newest < reading.checked)
            newest = reading.checked;
    }
    return newest;
}

} // namespace

PushSink::PushSink(PushDelivery &delivery, QObject *parent) : PushSink(delivery, Options{}, parent)
{
}

PushSink::PushSink(PushDelivery &delivery, Options options, QObject *parent)
    : QObject(parent), m_delivery(delivery), m_options(std::move(options))
{
    // Default Options leave the path empty, and the shorter constructor relies on this fallback.
    if (m_options.settingsPath.isEmpty())
        m_options.settingsPath = PushSettings::defaultPath();
}

PushSink::~PushSink() = default;

QString PushSink::failingTitle(std::chrono::seconds after)
{
    // The cast cuts to whole minutes, so 90 seconds read as 1.
    return QStringLiteral("Abholscout: seit %1 Minuten keine Daten vom Shop")
        .arg(std::chrono::duration_cast<std::chrono::minutes>(after).count());
}

QString PushSink::recoveredTitle()
{
    return QStringLiteral("Abholscout: Der Shop liefert wieder Daten");
}

// The reference is to a member that a later call may replace, so whatever a completion needs of it
// must be copied.
const std::vector<PushTarget> &PushSink::targets()
{
    // One stat() while nothing has changed; another process (the window's settings, the
    // command line's --push-add) may have written the file meanwhile.
    const SettingsFiles::Stamp stamp =
        SettingsFiles::stampOf(QFile::encodeName(m_options.settingsPath));
    // m_loaded makes the first call read the file even if its stamp equals the initial m_stamp.
    // The stamp was taken before the load, so a write that falls between the two is noticed at the
    // next call instead of being missed.
    if (!m_loaded || stamp != m_stamp) {
        m_targets = PushSettings::load(m_options.settingsPath);
        m_stamp = stamp;
        m_loaded = true;
    }
    return m_targets;
}

void PushSink::follow(Radar &radar)
{
    // A second pair of connections would handle each refresh twice.
    const bool known = std::any_of(m_followed.cbegin(), m_followed.cend(),
                                   [&radar](const Followed &f) { return f.radar == &radar; });
    if (known)
        return;
    if (!m_record)
        m_record = std::make_unique<PushRecordKeeper>(radar.cache());
    // The start time also bounds the failure clock: without it, a tracker that begins with an
    // hour-old cache would count as failing at its first refresh without data.
    m_followed.append({&radar, radar.currentTime()});
    Radar *tracker = &radar;
    connect(tracker, &Radar::refreshFinished, this, [this, tracker] { refreshFinished(*tracker); });
    connect(tracker, &QObject::destroyed, this, [this, tracker] {
        m_followed.removeIf([tracker](const Followed &f) { return f.radar == tracker; });
    });
    // What the cache told the tracker counts too: a reading that another program saved since a
    // cell was pushed (`--once` from cron) may have contradicted it.
    if (!targets().empty()) {
        // The readings are copied into the edit, as it runs on the record's thread while the
        // tracker goes on changing its own.
        m_record->edit([pickups = radar.pickups(), now = radar.currentTime()](
                           PushRecord::State &state) { state.keepCurrent(pickups, now); });
    }
}

void PushSink::announce(const Alert &alert)
{
    if (!m_record || alert.news.cells.empty())
        return;
    const std::vector<PushTarget> &configured = targets();
    if (configured.empty())
        return;
    const Radar *source = alert.news.source.data();
    // Taken now, because the completion runs later, when the tracker may hold other readings than
    // those announced or be gone.
    const OnceOutput::Snapshot snapshot =
        source ? RadarSnapshot::of(*source) : snapshotOf(alert.news);

    std::vector<PushRecord::Cell> cells;
    cells.reserve(alert.news.cells.size());
    for (const NewlyAvailable::Cell &cell : alert.news.cells)
        cells.push_back({readingKey(cell.store, cell.variant), cell.reading.checked});
    QList<QByteArray> ids;
    for (const PushTarget &target : configured)
        ids.append(target.id());

    // Claimed on the record's thread; what each target has not had yet comes back here.
    auto claimed = std::make_shared<QHash<QByteArray, QStringList>>();
    // The cells are recorded before anything is sent; in the reverse order two processes could
    // both send the same cell. Each target is claimed for separately: if one has had cell A and
    // another nothing, news of A and B goes to the first as B and to the second as A and B.
    m_record->edit(
        [ids, cells = std::move(cells), now = snapshot.now, claimed](PushRecord::State &state) {
            for (const QByteArray &id : ids)
                claimed->insert(id, state.claim(id, cells, now));
        },
        [this, targets = configured, news = alert.news.cells, snapshot, claimed] {
            for (const PushTarget &target : targets) {
                // value() gives an empty list for an id without an entry, so that target is
                // skipped like one that has had all the cells.
                const QStringList keys = claimed->value(target.id());
                if (keys.isEmpty())
                    continue;
                const PushMessage message =
                    availableMessage(news, QSet<QString>(keys.begin(), keys.end()), snapshot);
                const quint64 ticket = m_delivery.send(target, message);
                Q_EMIT sent(target.id(), message.kind, ticket);
            }
        });
}

// Decides from the tracker's state whether this refresh calls for a failure or a recovery message,
// and leaves it to the record to tell which targets still need it. The edit is queued even without
// such a change, because keepCurrent() has to drop cells that became unavailable or stale before
// they can be announced again.
void PushSink::refreshFinished(Radar &radar)
{
    if (!m_record)
        return;
    const std::vector<PushTarget> &configured = targets();
    if (configured.empty())
        return; // nothing to push, nothing to keep
    const auto followed = std::find_if(m_followed.begin(), m_followed.end(),
                                       [&radar](const Followed &f) { return f.radar == &radar; });
    if (followed == m_followed.end())
        return;

    const Instant now = radar.currentTime();
    std::vector<PushTarget> told; // the targets that ask for the failure push
    std::copy_if(configured.begin(), configured.end(), std::back_inserter(told),
                 [](const PushTarget &target) { return target.failures; });

    // The failure: no reading for failureAfter, measured from the newest reading and from the
    // start of following, whichever is later; its end: a refresh that brings readings. The
    // recovery is claimed at every such refresh: the record tells whether a failure was pushed,
    // also by a process that has ended since.
    std::optional<PushMessage::Kind> change;
    if (radar.live() && !told.empty()) {
        const bool brought = radar.outcome() != Radar::Outcome::noData;
        // With a threshold of 30 minutes, a newest reading of 10:00 and following since 10:20, an
        // empty refresh at 10:45 is 25 minutes in and stays quiet, while one at 10:50 counts as
        // failing. Without any reading the clock runs from the start of following.
        const Instant since =
            std::max(newestReading(radar.pickups()).value_or(followed->since), followed->since);
        if (brought) {
            followed->failing = false;
            change = PushMessage::Kind::recovered;
        } else if (!followed->failing && now - since >= m_options.failureAfter) {
            // Keeps the next empty refreshes from asking the record again, until a refresh with
            // readings clears it.
            followed->failing = true;
            change = PushMessage::Kind::failing;
        }
    }

    std::optional<PushMessage> message;
    if (change) {
        const OnceOutput::Snapshot snapshot = narrowed(RadarSnapshot::of(radar), {});
        if (*change == PushMessage::Kind::failing) {
            // The tracker's own account of its failures comes first, then the notice for the
            // outcome; with neither, the message has a title and no lines.
            QString why = radar.failures().summary();
            if (why.isEmpty())
                why = RefreshNotice::of(radar.outcome()).value_or(QString());
            // The title names the configured threshold, not the time measured: a failure first
            // noticed after 47 minutes still reads 30.
            message = messageOf(*change, failingTitle(m_options.failureAfter),
                                why.isEmpty() ? QStringList() : QStringList{why}, snapshot);
        } else {
            message = messageOf(*change, recoveredTitle(),
                                {OnceOutput::footer(snapshot, QLocale::system())}, snapshot);
        }
    }

    QList<QByteArray> ids;
    for (const PushTarget &target : told)
        ids.append(target.id());
    auto claimed = std::make_shared<QSet<QByteArray>>();
    m_record->edit(
        [pickups = radar.pickups(), now, change, ids, claimed](PushRecord::State &state) {
            state.keepCurrent(pickups, now);
            if (!change)
                return;
            // claimRecovered() is true only where a failure is on record, so an ordinary refresh
            // with readings sends nothing although `change` is set.
            for (const QByteArray &id : ids) {
                const bool mine = *change == PushMessage::Kind::failing ? state.claimFailing(id)
                                                                        : state.claimRecovered(id);
                if (mine)
                    claimed->insert(id);
            }
        },
        [this, told, message, claimed] {
            if (!message)
                return;
            for (const PushTarget &target : told) {
                if (!claimed->contains(target.id()))
                    continue;
                const quint64 ticket = m_delivery.send(target, *message);
                Q_EMIT sent(target.id(), message->kind, ticket);
            }
        });
}

bool PushSink::settle(int ms)
{
    // Without a keeper nothing was ever queued, which counts as settled. Otherwise completions run
    // inside this call, so sent() may be emitted before it returns.
    return !m_record || m_record->settle(ms);
}
