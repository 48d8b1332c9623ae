/*
 * Drives the state of a tracker by hand, with no refresh running, and checks what it stores, which
 * signals it sends and how it counts stores with fresh stock. Writes go in mostly through
 * RadarTestAccess, and results come back through the getters and through signal spies. The
 * trackers come from makeRadar(), which ties them to a temporary directory and a settable clock
 * that init() renews before each row. The tables speak in seconds from the launch instant and in
 * variant indices, which at() and key() turn into instants and map keys. Freshness and the store
 * count depend on the tracker's own now, so tests of them set it after building the tracker.
 */
#include "display/refreshnotice.h"
#include "model/instant.h"
#include "model/launch.h"
#include "model/reading.h"
#include "model/store.h"
#include "model/variant.h"
#include "support/radartestaccess.h"
#include "support/testclock.h"
#include "tracker/radar.h"

#include <QList>
#include <QMetaProperty>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// One write (or a few) done to a tracker by a table row.
struct Action
{
    // A struct of its own lets the callable be declared as a metatype and fetched from a table
    // column. notification() runs it without testing it, so a row that needs no preparation must
    // pass an empty lambda and not a default Action, whose call would throw
    // std::bad_function_call.
    std::function<void(Radar &)> run;
};

// Notifications counted per observed field, in this order.
struct Counts
{
    // The zero defaults let a row name just the signals that it expects; whatever it leaves out is
    // thereby expected to stay silent. The order matters twice: notification() fills the struct by
    // position, and designated initializers have to follow the order of declaration.
    int pickups = 0, busy = 0, outcome = 0, completed = 0, lastAttempt = 0, now = 0, status = 0;
    friend bool operator==(const Counts &, const Counts &) = default;
};

// QCOMPARE finds this overload by argument-dependent lookup, so it has to stay in the namespace of
// Counts. QTest frees the returned text with delete[], hence the copy made by qstrdup().
char *toString(const Counts &c)
{
    return qstrdup(QStringLiteral("pickups %1, busy %2, outcome %3, completed %4, lastAttempt %5, "
                                  "now %6, status %7")
                       .arg(c.pickups)
                       .arg(c.busy)
                       .arg(c.outcome)
                       .arg(c.completed)
                       .arg(c.lastAttempt)
                       .arg(c.now)
                       .arg(c.status)
                       .toUtf8()
                       .constData());
}

// Zero is the launch instant itself and negative values lie before it: at(-3600.25) is an hour and
// a quarter of a second earlier.
Instant at(double secondsAfterLaunch)
{
    return Launch::date() + Seconds(secondsAfterLaunch);
}

// The text comes last, unlike in Reading itself, so that tests that don't look at it can leave it
// out.
Reading reading(bool available, Instant checked, const QString &text = QStringLiteral("Abholbar"))
{
    return Reading{text, available, checked};
}

// The variant is a zero-based position in the catalogue, not a part number: key(u"rosen", 0) gives
// "rosenMK2D4ZD/A". The tables therefore depend on the order of Variant::all().
QString key(QStringView store, int variant)
{
    return readingKey(store, Variant::all().at(std::size_t(variant)).id);
}

} // namespace

// Both types travel through QTest::addColumn() and QFETCH, which need a metatype. The macro
// specializes a Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(Counts)

class tst_Radar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void construction();
    void observedFieldsAreReadOnly();

    void notification_data();
    void notification();
    void signalsSeeTheStoredValue();
    void restore();

    void merge_data();
    void merge();

    void live_data();
    void live();
    void fresh_data();
    void fresh();
    void availableStores_data();
    void availableStores();
    void availableStoresFollowsEveryWrite();
    void clockMovingOnTurnsEverythingStale();

private:
    std::unique_ptr<Radar> makeRadar();

    // Shared by the trackers of all tests. They are locals of the test functions, so they are gone
    // before this member is destroyed.
    QNetworkAccessManager m_network;
    // Null until init() has run; held by pointer so that init() can swap in another directory.
    std::unique_ptr<QTemporaryDir> m_home;
    TestClock m_clock{at(60)};
};

void tst_Radar::initTestCase()
{
    // These tests never refresh; should one do so by mistake, it stays on this machine.
    m_network.setProxy(QNetworkProxy::NoProxy);
}

void tst_Radar::init()
{
    // QTest calls init() before every data row too, so no row can find a cache file left by the
    // one before. The assignment destroys the previous directory object, which removes its files.
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    m_clock.set(at(60));
}

// The tracker takes its first now from the clock while it is being built, so a test that wants
// another starting instant has to set m_clock before calling this.
std::unique_ptr<Radar> tst_Radar::makeRadar()
{
    // No shop address: nothing here may reach the network.
    return std::make_unique<Radar>(m_network, QUrl(),
                                   m_home->filePath(QStringLiteral("Abholscout/stores-v2.json")),
                                   m_clock.clock());
}

void tst_Radar::construction()
{
    // Set ahead of makeRadar(), with an instant before launch and a fraction of a second, so that
    // neither the 60 s from init() nor a rounded value could pass for it below.
    m_clock.set(at(-3600.25));
    const auto radar = makeRadar();
    // The directory is new and holds no cache file, so there is nothing to start from.
    QVERIFY(radar->pickups().isEmpty());
    QCOMPARE(radar->busy(), false);
    QCOMPARE(RefreshNotice::of(radar->outcome()), std::nullopt);
    QCOMPARE(radar->completed(), 0);
    QCOMPARE(radar->lastAttempt(), std::nullopt);
    QCOMPARE(radar->now(), at(-3600.25)); // the clock at construction, not the system time
    QCOMPARE(radar->cache(), m_home->filePath(QStringLiteral("Abholscout/stores-v2.json")));
    QCOMPARE(radar->stores().size(), std::size_t(16));
}

// The rows show two policies. The status fields and now notify only when the value really changes,
// while the pickups map notifies on every write, even of equal content. A change to any status
// field also brings one status notification per write; pickups and now are not part of the status
// and leave that count at zero.
void tst_Radar::notification_data()
{
    QTest::addColumn<Action>("before"); // done before counting starts
    QTest::addColumn<Action>("write");
    QTest::addColumn<Counts>("expected");

    const Action nothing{[](Radar &) {}};
    // The lambdas below capture this map by value, because the rows are run after this function
    // has returned; a reference would dangle by then.
    const ReadingMap map{{key(u"rosen", 0), reading(true, at(1))},
                         {key(u"oez", 3), reading(false, at(2))}};

    QTest::newRow("busy true once")
        << nothing << Action{[](Radar &r) { RadarTestAccess(r).setBusy(true); }}
        << Counts{.busy = 1, .status = 1};
    QTest::newRow("busy true twice") << nothing << Action{[](Radar &r) {
        RadarTestAccess(r).setBusy(true);
        RadarTestAccess(r).setBusy(true);
    }} << Counts{.busy = 1, .status = 1};
    QTest::newRow("busy false while false")
        << nothing << Action{[](Radar &r) { RadarTestAccess(r).setBusy(false); }} << Counts{};
    // Each step is compared with the value just before it, not with the one at the start, so
    // ending where it began still counts as two changes.
    QTest::newRow("busy true then false") << nothing << Action{[](Radar &r) {
        RadarTestAccess(r).setBusy(true);
        RadarTestAccess(r).setBusy(false);
    }} << Counts{.busy = 2, .status = 2};

    using Outcome = Radar::Outcome;
    QTest::newRow("outcome complete to partial")
        << nothing << Action{[](Radar &r) { RadarTestAccess(r).setOutcome(Outcome::partial); }}
        << Counts{.outcome = 1, .status = 1};
    QTest::newRow("same outcome again")
        << Action{[](Radar &r) { RadarTestAccess(r).setOutcome(Outcome::partial); }}
        << Action{[](Radar &r) { RadarTestAccess(r).setOutcome(Outcome::partial); }} << Counts{};
    QTest::newRow("outcome complete to no data")
        << nothing << Action{[](Radar &r) { RadarTestAccess(r).setOutcome(Outcome::noData); }}
        << Counts{.outcome = 1, .status = 1};
    QTest::newRow("outcome no data to complete")
        << Action{[](Radar &r) { RadarTestAccess(r).setOutcome(Outcome::noData); }}
        << Action{[](Radar &r) { RadarTestAccess(r).setOutcome(Outcome::complete); }}
        << Counts{.outcome = 1, .status = 1};
    QTest::newRow("outcome complete to complete")
        << nothing << Action{[](Radar &r) { RadarTestAccess(r).setOutcome(Outcome::complete); }}
        << Counts{};
    QTest::newRow("outcome partial to no data")
        << Action{[](Radar &r) { RadarTestAccess(r).setOutcome(Outcome::partial); }}
        << Action{[](Radar &r) { RadarTestAccess(r).setOutcome(Outcome::noData); }}
        << Counts{.outcome = 1, .status = 1};
    // The outcome is left out and so takes its default, complete, which the tracker already has,
    // and completed is 16 on both sides. Two fields differ, yet the status is notified once.
    QTest::newRow("a whole status, some fields as they were")
        << Action{[](Radar &r) { RadarTestAccess(r).setCompleted(16); }} << Action{[](Radar &r) {
               RadarTestAccess(r).setStatus({.busy = true, .completed = 16, .lastAttempt = at(7)});
           }}
        << Counts{.busy = 1, .lastAttempt = 1, .status = 1};
    // The failures change as well, but Counts has no field for their own signal. The five status
    // fields written here therefore show as four field counts and one status.
    QTest::newRow("a whole status, every field changed") << nothing << Action{[](Radar &r) {
        RefreshFailures failures;
        failures.queries = 16;
        RadarTestAccess(r).setStatus({.busy = true,
                                      .outcome = Outcome::partial,
                                      .failures = failures,
                                      .completed = 3,
                                      .lastAttempt = at(7)});
    }} << Counts{.busy = 1, .outcome = 1, .completed = 1, .lastAttempt = 1, .status = 1};

    // Writing the same map again still notifies: the map is not compared with the stored one.
    QTest::newRow("equal pickups map")
        << Action{[map](Radar &r) { RadarTestAccess(r).setPickups(map); }}
        << Action{[map](Radar &r) { RadarTestAccess(r).setPickups(map); }} << Counts{.pickups = 1};
    QTest::newRow("empty pickups map over empty")
        << nothing << Action{[](Radar &r) { RadarTestAccess(r).setPickups({}); }}
        << Counts{.pickups = 1};
    QTest::newRow("in-place entry, same reading") << Action{[map](Radar &r) {
        RadarTestAccess(r).setPickups(map);
    }} << Action{[map](Radar &r) {
        RadarTestAccess(r).setPickup(key(u"rosen", 0), map.value(key(u"rosen", 0)));
    }} << Counts{.pickups = 1};
    // In-place writes are not gathered into one notification, so a caller that writes n entries
    // causes n of them.
    QTest::newRow("two in-place entries") << nothing << Action{[](Radar &r) {
        RadarTestAccess(r).setPickup(key(u"rosen", 0), reading(true, at(1)));
        RadarTestAccess(r).setPickup(key(u"rosen", 1), reading(true, at(1)));
    }} << Counts{.pickups = 2};

    QTest::newRow("completed set to its value")
        << nothing << Action{[](Radar &r) { RadarTestAccess(r).setCompleted(0); }} << Counts{};
    QTest::newRow("completed set twice to 5") << nothing << Action{[](Radar &r) {
        RadarTestAccess(r).setCompleted(5);
        RadarTestAccess(r).setCompleted(5);
    }} << Counts{.completed = 1, .status = 1};
    // Three real changes, 0 to 1 to 2 to 3, hence three notifications of the field and three of
    // the status.
    QTest::newRow("completed incremented three times") << nothing << Action{[](Radar &r) {
        RadarTestAccess(r).incrementCompleted();
        RadarTestAccess(r).incrementCompleted();
        RadarTestAccess(r).incrementCompleted();
    }} << Counts{.completed = 3, .status = 3};

    QTest::newRow("same now") << Action{[](Radar &r) { RadarTestAccess(r).setNow(at(5)); }}
                              << Action{[](Radar &r) { RadarTestAccess(r).setNow(at(5)); }}
                              << Counts{};
    // The comparison has no tolerance, and an instant has to resolve microseconds for this row to
    // pass.
    QTest::newRow("now a microsecond later")
        << Action{[](Radar &r) { RadarTestAccess(r).setNow(at(5)); }}
        << Action{[](Radar &r) { RadarTestAccess(r).setNow(at(5.000001)); }} << Counts{.now = 1};
    // Time may run backwards, for instance when a clock is set; now follows it and doesn't insist
    // on growing.
    QTest::newRow("now moved back")
        << Action{[](Radar &r) { RadarTestAccess(r).setNow(at(5)); }}
        << Action{[](Radar &r) { RadarTestAccess(r).setNow(at(-5)); }} << Counts{.now = 1};

    QTest::newRow("lastAttempt absent to instant")
        << nothing << Action{[](Radar &r) { RadarTestAccess(r).setLastAttempt(at(7)); }}
        << Counts{.lastAttempt = 1, .status = 1};
    QTest::newRow("same lastAttempt")
        << Action{[](Radar &r) { RadarTestAccess(r).setLastAttempt(at(7)); }}
        << Action{[](Radar &r) { RadarTestAccess(r).setLastAttempt(at(7)); }} << Counts{};
    QTest::newRow("lastAttempt absent to absent")
        << nothing << Action{[](Radar &r) { RadarTestAccess(r).setLastAttempt(std::nullopt); }}
        << Counts{};
    // Absent is a value like the others here: leaving it or returning to it is a change, staying
    // at it is not.
    QTest::newRow("lastAttempt instant to absent")
        << Action{[](Radar &r) { RadarTestAccess(r).setLastAttempt(at(7)); }}
        << Action{[](Radar &r) { RadarTestAccess(r).setLastAttempt(std::nullopt); }}
        << Counts{.lastAttempt = 1, .status = 1};
    QTest::newRow("lastAttempt changed")
        << Action{[](Radar &r) { RadarTestAccess(r).setLastAttempt(at(7)); }}
        << Action{[](Radar &r) { RadarTestAccess(r).setLastAttempt(at(8)); }}
        << Counts{.lastAttempt = 1, .status = 1};
}

void tst_Radar::notification()
{
    QFETCH(Action, before);
    QFETCH(Action, write);
    QFETCH(Counts, expected);

    const auto radar = makeRadar();
    before.run(*radar);

    QSignalSpy pickups(radar.get(), &Radar::pickupsChanged);
    QSignalSpy busy(radar.get(), &Radar::busyChanged);
    QSignalSpy outcome(radar.get(), &Radar::outcomeChanged);
    QSignalSpy completed(radar.get(), &Radar::completedChanged);
    QSignalSpy lastAttempt(radar.get(), &Radar::lastAttemptChanged);
    QSignalSpy now(radar.get(), &Radar::nowChanged);
    QSignalSpy status(radar.get(), &Radar::statusChanged);

    // The spies count during the emission itself, so the counts are complete when this returns,
    // with no event loop needed.
    write.run(*radar);

    // The whole status notifies once for each write that changed it, whatever it changed.
    const Counts actual{int(pickups.size()),   int(busy.size()),        int(outcome.size()),
                        int(completed.size()), int(lastAttempt.size()), int(now.size()),
                        int(status.size())};
    // Comparing the whole struct makes a surplus signal fail the row just as a missing one does,
    // and a failure prints all seven counts.
    QCOMPARE(actual, expected);
}

void tst_Radar::signalsSeeTheStoredValue()
{
    // Each signal follows the store of the new value: a reader that looks at the field from
    // its slot sees what was written. A status is stored whole before the first of its signals,
    // and statusChanged() comes after the fields' own.
    const auto radar = makeRadar();
    // One list for all the slots records the order across different signals, which a separate spy
    // on each of them would not show.
    QStringList seen;
    connect(radar.get(), &Radar::busyChanged, this, [&] {
        // The second value belongs to another field on purpose. When a whole status is written, it
        // shows whether completed was already stored at the time of the first signal.
        seen << QStringLiteral("busy %1 (completed %2)").arg(radar->busy()).arg(radar->completed());
    });
    connect(radar.get(), &Radar::outcomeChanged, this, [&] {
        seen << QStringLiteral("outcome %1")
                    .arg(RefreshNotice::of(radar->outcome()).value_or(u"-"_s));
    });
    connect(radar.get(), &Radar::completedChanged, this,
            [&] { seen << QStringLiteral("completed %1").arg(radar->completed()); });
    connect(radar.get(), &Radar::lastAttemptChanged, this, [&] {
        // Dereferenced unchecked, which holds because the writes below never take an instant back
        // to absent. A test step that did so would need a check here.
        seen << QStringLiteral("lastAttempt %1").arg(Instants::toSeconds(*radar->lastAttempt()));
    });
    connect(radar.get(), &Radar::statusChanged, this, [&] {
        // A failure here returns from the lambda alone; the test function runs on, but the failure
        // is recorded.
        QCOMPARE(radar->status().completed, radar->completed());
        seen << QStringLiteral("status");
    });
    connect(radar.get(), &Radar::nowChanged, this,
            [&] { seen << QStringLiteral("now %1").arg(Instants::toSeconds(radar->now())); });
    connect(radar.get(), &Radar::pickupsChanged, this,
            [&] { seen << QStringLiteral("pickups %1").arg(radar->pickups().size()); });
    // Registered for the single entry, this has to fire before pickupsChanged(): the expected list
    // has "pickup ..." ahead of "pickups 1".
    connect(radar.get(), &Radar::pickupChanged, this, [&](const QString &k) {
        seen << QStringLiteral("pickup %1 %2").arg(k, radar->pickups().value(k).text);
    });

    RadarTestAccess(*radar).setBusy(true);
    RadarTestAccess(*radar).setOutcome(Radar::Outcome::partial);
    RadarTestAccess(*radar).setCompleted(3);
    RadarTestAccess(*radar).incrementCompleted();
    RadarTestAccess(*radar).setLastAttempt(Instants::fromSeconds(100.5));
    RadarTestAccess(*radar).setNow(Instants::fromSeconds(200.25));
    RadarTestAccess(*radar).setPickup(key(u"rosen", 0),
                                      reading(true, at(0), QStringLiteral("Heute abholbar")));
    // Replacing the whole map announces no single entries, so just "pickups 0" follows.
    RadarTestAccess(*radar).setPickups({});
    // Against the stored status, busy goes from true to false, the outcome from partial to its
    // default, complete, and completed from 4 to 16. lastAttempt is 100.5 already and must stay
    // silent, so the list ends with three field entries and one status.
    RadarTestAccess(*radar).setStatus(
        {.busy = false, .completed = 16, .lastAttempt = Instants::fromSeconds(100.5)});

    const QStringList expected{
        QStringLiteral("busy 1 (completed 0)"),
        QStringLiteral("status"),
        QStringLiteral("outcome ") + RefreshNotice::partial,
        QStringLiteral("status"),
        QStringLiteral("completed 3"),
        QStringLiteral("status"),
        QStringLiteral("completed 4"),
        QStringLiteral("status"),
        QStringLiteral("lastAttempt 100.5"),
        QStringLiteral("status"),
        QStringLiteral("now 200.25"),
        QStringLiteral("pickup rosenMK2D4ZD/A Heute abholbar"),
        QStringLiteral("pickups 1"),
        QStringLiteral("pickups 0"),
        QStringLiteral("busy 0 (completed 16)"),
        QStringLiteral("outcome -"),
        QStringLiteral("completed 16"),
        QStringLiteral("status"),
    };
    QCOMPARE(seen, expected);
}

void tst_Radar::restore()
{
    // A known state put back whole: the readings and the status of an ended refresh. A busy
    // status is not one: only a running refresh is busy.
    const auto radar = makeRadar();
    // Two different stores and variants, one available and one not, so that a partial copy would
    // show.
    const ReadingMap readings{{key(u"rosen", 0), reading(true, at(1))},
                              {key(u"oez", 3), reading(false, at(2))}};
    RefreshFailures failures;
    failures.queries = 16;
    failures.unknownCells = 120;
    // Busy is true on purpose: restore() has to accept the rest and clear this flag, not refuse
    // the call.
    const RefreshStatus status{.busy = true,
                               .outcome = Radar::Outcome::partial,
                               .failures = failures,
                               .completed = 16,
                               .lastAttempt = at(-20)};
    QSignalSpy pickups(radar.get(), &Radar::pickupsChanged);
    QSignalSpy outcome(radar.get(), &Radar::outcomeChanged);
    QSignalSpy busy(radar.get(), &Radar::busyChanged);

    QVERIFY(radar->restore(readings, status));
    QCOMPARE(radar->pickups(), readings);
    // The expected status is the given one with nothing but busy changed.
    RefreshStatus ended = status;
    ended.busy = false;
    QCOMPARE(radar->status(), ended);
    QCOMPARE(radar->failures().unknownCells, 120);
    QCOMPARE(RefreshNotice::of(radar->outcome()), RefreshNotice::partial);
    QCOMPARE(pickups.size(), 1);
    QCOMPARE(outcome.size(), 1);
    // The flag was false before and is false after; a spy also catches it if it had been true for
    // a moment in between.
    QCOMPARE(busy.size(), 0);

    // While a refresh runs, nothing is put back.
    RadarTestAccess(*radar).setBusy(true);
    // The refusal is told by the return value, and the arguments are empty so that a restore done
    // in spite of it would wipe what is compared below.
    QVERIFY(!radar->restore({}, RefreshStatus{}));
    QCOMPARE(radar->pickups(), readings);
    QCOMPARE(radar->completed(), 16);
    QCOMPARE(radar->outcome(), Radar::Outcome::partial);
    QCOMPARE(radar->busy(), true);
    // Still the one notification of the first restore. Equal maps alone would not show a needless
    // rewrite, since such a write notifies too.
    QCOMPARE(pickups.size(), 1);
}

void tst_Radar::merge_data()
{
    QTest::addColumn<ReadingMap>("stored");
    QTest::addColumn<QList<ReadingMap>>("batches"); // merged in this order
    QTest::addColumn<ReadingMap>("expected");
    QTest::addColumn<int>("writes"); // in-place writes, each one a notification

    const QString k = key(u"rosen", 0);
    // The first two readings share an instant but differ in text and availability, so the result
    // tells which of them was kept. The other two lie one millisecond to either side, which shows
    // that small differences decide.
    const Reading old = reading(false, at(10), QStringLiteral("alt"));
    const Reading same = reading(true, at(10), QStringLiteral("gleich alt"));
    const Reading newer = reading(true, at(10.001), QStringLiteral("neuer"));
    const Reading older = reading(true, at(9.999), QStringLiteral("älter"));

    QTest::newRow("new key") << ReadingMap{} << QList<ReadingMap>{{{k, newer}}}
                             << ReadingMap{{k, newer}} << 1;
    QTest::newRow("later checked replaces")
        << ReadingMap{{k, old}} << QList<ReadingMap>{{{k, newer}}} << ReadingMap{{k, newer}} << 1;
    QTest::newRow("same checked keeps the stored")
        << ReadingMap{{k, old}} << QList<ReadingMap>{{{k, same}}} << ReadingMap{{k, old}} << 0;
    QTest::newRow("earlier checked is dropped")
        << ReadingMap{{k, old}} << QList<ReadingMap>{{{k, older}}} << ReadingMap{{k, old}} << 0;
    // This row and the next end with the same map whatever the order of arrival, but not with the
    // same number of writes: here the older reading is dropped on arrival, there it is stored
    // first and then replaced, which makes two.
    QTest::newRow("later batch first, earlier second")
        << ReadingMap{} << QList<ReadingMap>{{{k, newer}}, {{k, older}}} << ReadingMap{{k, newer}}
        << 1;
    QTest::newRow("earlier batch first, later second")
        << ReadingMap{} << QList<ReadingMap>{{{k, older}}, {{k, newer}}} << ReadingMap{{k, newer}}
        << 2;
    QTest::newRow("two batches, same instant: the first taken in stays")
        << ReadingMap{} << QList<ReadingMap>{{{k, old}}, {{k, same}}} << ReadingMap{{k, old}} << 1;

    // One bystander lies in the catalogue and one outside it. A merge touches just the keys in its
    // batch and doesn't purge readings of stores it doesn't know.
    const QString other = key(u"oez", 7);
    const QString foreign = readingKey(u"wien", Variant::all().front().id);
    QTest::newRow("untouched entries stay")
        << ReadingMap{{k, old}, {other, older}, {foreign, old}} << QList<ReadingMap>{{{k, newer}}}
        << ReadingMap{{k, newer}, {other, older}, {foreign, old}} << 1;
}

void tst_Radar::merge()
{
    QFETCH(ReadingMap, stored);
    QFETCH(QList<ReadingMap>, batches);
    QFETCH(ReadingMap, expected);
    QFETCH(int, writes);

    const auto radar = makeRadar();
    // Done before the spies exist, because this write notifies as well and would spoil the count.
    RadarTestAccess(*radar).setPickups(stored);
    QSignalSpy pickups(radar.get(), &Radar::pickupsChanged);
    QSignalSpy entries(radar.get(), &Radar::pickupChanged);
    for (const ReadingMap &batch : std::as_const(batches))
        RadarTestAccess(*radar).merge(batch);
    QCOMPARE(radar->pickups(), expected);
    // Each entry taken in gives one signal of either kind, and a dropped one gives none, so both
    // spies must agree with the row.
    QCOMPARE(pickups.size(), writes);
    QCOMPARE(entries.size(), writes);
}

void tst_Radar::live_data()
{
    QTest::addColumn<double>("offset"); // seconds from the launch instant to now
    QTest::addColumn<bool>("live");

    QTest::newRow("a day before") << -86400.0 << false;
    QTest::newRow("one second before") << -1.0 << false;
    QTest::newRow("a millisecond before") << -0.001 << false;
    // The launch instant itself already counts as live; the row before it ends one millisecond
    // short.
    QTest::newRow("at the launch instant") << 0.0 << true;
    QTest::newRow("one second after") << 1.0 << true;
}

void tst_Radar::live()
{
    QFETCH(double, offset);
    QFETCH(bool, live);

    // The system clock is far from the launch instant either way; only `now` may decide.
    const auto radar = makeRadar();
    RadarTestAccess(*radar).setNow(at(offset));
    QCOMPARE(radar->live(), live);
}

void tst_Radar::fresh_data()
{
    // Positive ages lie in the past, negative ones in the future. The two limits differ: 600 s old
    // is already stale, while 600 s ahead is still accepted, so the fresh range is -600 <= age <
    // 600.
    QTest::addColumn<double>("age"); // seconds from checked to now
    QTest::addColumn<bool>("fresh");

    QTest::newRow("just checked") << 0.0 << true;
    QTest::newRow("599.9 s") << 599.9 << true;
    QTest::newRow("exactly 600 s") << 600.0 << false;
    QTest::newRow("600.1 s") << 600.1 << false;
    QTest::newRow("days old") << 3.0 * 86400 << false;
    QTest::newRow("checked 5 s in the future") << -5.0 << true;
    QTest::newRow("checked 600 s in the future") << -600.0 << true;
    // Further ahead the reading came from a clock that ran fast: it is not to be trusted.
    QTest::newRow("checked 600.1 s in the future") << -600.1 << false;
    QTest::newRow("checked an hour in the future") << -3600.0 << false;
    // In double arithmetic 1000 - 1e308 rounds to -1e308, so the test asks about a reading some
    // 1e308 s ahead. Such an extreme difference must still come out as not fresh.
    QTest::newRow("checked at 1e308") << 1000 - 1e308 << false;
}

void tst_Radar::fresh()
{
    QFETCH(double, age);
    QFETCH(bool, fresh);

    const auto radar = makeRadar();
    RadarTestAccess(*radar).setNow(at(1000));
    // The age is turned back into an instant: for 599.9 the reading is checked at 400.1, against a
    // now of 1000.
    QCOMPARE(radar->fresh(reading(true, at(1000 - age))), fresh);
    QCOMPARE(radar->fresh(reading(false, at(1000 - age))), fresh); // availability plays no part
}

void tst_Radar::availableStores_data()
{
    QTest::addColumn<ReadingMap>("pickups");
    QTest::addColumn<int>("expected");

    const Instant now = at(1000);
    // Builds a full set of eight readings for one store, all of the same age, with at most one
    // available. An index of -1 matches no variant and so leaves all eight unavailable.
    const auto store = [&](QStringView id, int availableVariant, double age) {
        ReadingMap map;
        for (int v = 0; v < 8; ++v)
            map.insert(key(id, v), reading(v == availableVariant, now - Seconds(age)));
        return map;
    };
    // On a key that both maps hold, the value of the second wins, which lets a row overwrite one
    // reading of a full set. The first map is taken by value and may be changed here.
    const auto merged = [](ReadingMap a, const ReadingMap &b) {
        a.insert(b);
        return a;
    };

    QTest::newRow("empty") << ReadingMap{} << 0;
    // Seven fresh readings are unavailable and the available one is stale. A store counts only if
    // a single reading is both fresh and available, so the two properties may not be found in
    // different readings.
    QTest::newRow("only available reading 601 s old")
        << merged(store(u"rosen", -1, 1), {{key(u"rosen", 4), reading(true, now - Seconds(601))}})
        << 0;
    QTest::newRow("one fresh available, seven unavailable") << store(u"rosen", 4, 1) << 1;
    QTest::newRow("last variant available") << store(u"mtz", 7, 599) << 1;
    QTest::newRow("all unavailable") << store(u"rosen", -1, 1) << 0;
    // An age of -60 puts the readings a minute ahead of now, well inside the 600 s that are
    // allowed.
    QTest::newRow("checked in the future") << store(u"rosen", 0, -60) << 1;

    ReadingMap allAvailable;
    // The helper above marks one variant at most, so this map is filled by hand.
    for (int v = 0; v < 8; ++v)
        allAvailable.insert(key(u"oez", v), reading(true, now));
    QTest::newRow("all eight available counts once") << allAvailable << 1;

    QTest::newRow("two stores") << merged(store(u"rosen", 0, 1), store(u"dresden", 2, 1)) << 2;
    QTest::newRow("one fresh, one stale store")
        << merged(store(u"rosen", 0, 1), store(u"dresden", 2, 600)) << 1;

    // The reading is fresh and available, so nothing but the unknown store keeps the count at 0;
    // the next row does the same with an unknown part number in a known store.
    QTest::newRow("store outside the catalogue")
        << ReadingMap{{readingKey(u"wien", Variant::all().front().id), reading(true, now)}} << 0;
    QTest::newRow("part number outside the catalogue")
        << ReadingMap{{readingKey(u"rosen", u"MK2I4ZD/A"), reading(true, now)}} << 0;

    // Variant 3 is available in each store with an age of 10 s, so the count has to reach the size
    // of the catalogue.
    ReadingMap everywhere;
    for (const Store &s : Store::all())
        everywhere.insert(store(s.id, 3, 10));
    QTest::newRow("every store") << everywhere << 16;
}

void tst_Radar::availableStores()
{
    QFETCH(ReadingMap, pickups);
    QFETCH(int, expected);

    const auto radar = makeRadar();
    RadarTestAccess(*radar).setPickups(pickups);
    // The ages in the table are relative to this instant. With the 60 s from construction, a
    // reading checked at 999 would lie 939 s in the future and not count as fresh.
    RadarTestAccess(*radar).setNow(at(1000));
    QCOMPARE(radar->availableStores(), expected);
}

void tst_Radar::availableStoresFollowsEveryWrite()
{
    // The count is asked at every tick and kept between writes: each writer must be heard.
    const auto radar = makeRadar();
    RadarTestAccess access(*radar);
    access.setNow(at(1000));
    // More than a check of the empty state: asking here lets the tracker keep a count, so that a
    // write that failed to renew it would show in the next comparison. The later questions do the
    // same for the writes after them.
    QCOMPARE(radar->availableStores(), 0);

    access.setPickup(key(u"rosen", 2), reading(true, at(990)));
    QCOMPARE(radar->availableStores(), 1);
    access.setPickup(key(u"dresden", 5), reading(true, at(995)));
    QCOMPARE(radar->availableStores(), 2);
    // Rosen turns unavailable at 999, later than its stored 990, so the merge takes it and Dresden
    // alone remains.
    access.merge({{key(u"rosen", 2), reading(false, at(999))}}); // a newer reading replaces it
    QCOMPARE(radar->availableStores(), 1);
    access.setPickups({});
    QCOMPARE(radar->availableStores(), 0);
    // Checked at 500 with now at 1000, the reading is 500 s old and still counts.
    access.setPickups({{key(u"mtz", 0), reading(true, at(500))}});
    QCOMPARE(radar->availableStores(), 1);
    access.setNow(at(1100)); // 600 s after the reading, without a write
    QCOMPARE(radar->availableStores(), 0);
}

void tst_Radar::clockMovingOnTurnsEverythingStale()
{
    const auto radar = makeRadar();
    ReadingMap map;
    for (const Store &s : Store::all()) {
        for (int v = 0; v < 8; ++v)
            map.insert(key(s.id, v), reading(true, at(100)));
    }
    RadarTestAccess(*radar).setPickups(map);
    // Now equals the instant of the readings, so each has age 0 and all 16 stores count at the
    // start.
    RadarTestAccess(*radar).setNow(at(100));
    QCOMPARE(radar->availableStores(), 16);

    QSignalSpy now(radar.get(), &Radar::nowChanged);
    QSignalSpy pickups(radar.get(), &Radar::pickupsChanged);
    // 599.9 s after the readings: the last moment tried on the fresh side. One tenth of a second
    // later the whole count drops from 16 to 0.
    RadarTestAccess(*radar).setNow(at(699.9));
    QCOMPARE(radar->availableStores(), 16);
    RadarTestAccess(*radar).setNow(at(700)); // ten minutes after every reading, with no new reading
    QCOMPARE(radar->availableStores(), 0);
    QCOMPARE(now.size(), 2);     // views that show the count hear of the change through now
    QCOMPARE(pickups.size(), 0); // the readings themselves did not change
    QCOMPARE(radar->pickups(), map);
}

void tst_Radar::observedFieldsAreReadOnly()
{
    // The views read the observed fields and follow their signals; none of them can write one.
    const QMetaObject &meta = Radar::staticMetaObject;
    for (const char *name :
         {"pickups", "status", "busy", "outcome", "failures", "completed", "lastAttempt", "now"}) {
        // An unknown name gives index -1 and with it an invalid property, which the first check
        // below reports by name.
        const QMetaProperty property = meta.property(meta.indexOfProperty(name));
        QVERIFY2(property.isValid(), name);
        QVERIFY2(!property.isWritable(), name);
        QVERIFY2(property.hasNotifySignal(), name);
        // The signal names follow from the property names, as in "busy" and "busyChanged", so a
        // new observed field has to keep to that pattern to join the list.
        QCOMPARE(property.notifySignal().name(), QByteArray(name) + "Changed");
    }
    // Reading through property() takes the path of a generic view, by name and as a QVariant, and
    // has to give the same values as the typed getters. completed is looked up alone and inside
    // the status, since both must show the 7.
    const auto radar = makeRadar();
    RadarTestAccess(*radar).setCompleted(7);
    QCOMPARE(radar->property("completed").toLongLong(), 7);
    QCOMPARE(radar->property("outcome").value<Radar::Outcome>(), Radar::Outcome::complete);
    QCOMPARE(radar->property("status").value<RefreshStatus>().completed, 7);
}

// Runs on a QCoreApplication, so the tests need no display. The moc output has to be included
// after the class because its Q_OBJECT stands in a source file, not in a header.
QTEST_GUILESS_MAIN(tst_Radar)
#include "tst_radar.moc"
