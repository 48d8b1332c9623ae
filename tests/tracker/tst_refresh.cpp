#include "display/refreshnotice.h"
#include "model/catalogue.h"
#include "model/instant.h"
#include "model/launch.h"
#include "model/reading.h"
#include "model/store.h"
#include "model/variant.h"
#include "support/shopanswers.h"
#include "support/shopfixture.h"
#include "support/testshop.h"
#include "tracker/cachefile.h"
#include "tracker/radar.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using Answer = TestShop::Answer;

using ShopAnswers::answerFor;
using ShopAnswers::complete;
using ShopAnswers::locationOf;
using ShopAnswers::noDataNotice;
using ShopAnswers::partialNotice;
using ShopAnswers::sortedZips;

// The locations in `failing` answer 500, the others completely.
TestShop::Handler failing(const QStringList &failing)
{
    return [failing](const TestShop::Request &request) {
        const QString location = locationOf(request);
        if (failing.contains(location))
            return Answer::withStatus(500, "text/html", "<html>Fehler</html>");
        return Answer::json(answerFor(location));
    };
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A cache file written the way another program might: indented, solidus not escaped.
QByteArray looseCacheFile(const ReadingMap &readings)
{
    QJsonObject object;
    for (auto it = readings.constBegin(); it != readings.constEnd(); ++it)
        object.insert(it.key(), it->toJson());
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QStringList catalogueKeys()
{
    QStringList keys;
    for (const Store &store : Store::all()) {
        for (const Variant &variant : Variant::all())
            keys << readingKey(store, variant);
    }
    keys.sort();
    return keys;
}

QStringList sortedKeys(const ReadingMap &map)
{
    QStringList keys = map.keys();
    keys.sort();
    return keys;
}

} // namespace

Q_DECLARE_METATYPE(TestShop::Handler)

class tst_Refresh : public QObject, private ShopFixture
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void outcome_data();
    void outcome();
    void failedQueriesKeepOldReadings_data();
    void failedQueriesKeepOldReadings();
    void refusalStopsEarly_data();
    void refusalStopsEarly();
    void atMostFourInFlight();
    void wallTimeOfOneRefresh();
    void laterReadingWins_data();
    void laterReadingWins();
    void wrongClock_data();
    void wrongClock();

    void guardChangesOnlyNow_data();
    void guardChangesOnlyNow();
    void cancelMidFlight();
    void cancelFromASlot_data();
    void cancelFromASlot();
    void orderOfChanges();
    void cacheFolderBlocked();
    void followsItsCatalogue();
    void frugalSkipsWhatAnswersBrought();
    void refusalMakesTheNextRefreshesFrugal();

private:
    std::unique_ptr<Radar> makeRadar();
    // Runs one refresh to its end; false when it did not start or did not end in time.
    bool refreshToEnd(Radar &radar, int timeoutMs = 20000);
};

void tst_Refresh::init()
{
    // Shortly after the launch instant; the same clock stamps the readings of every answer.
    startShop(Launch::date() + Seconds(60));
}

void tst_Refresh::cleanup()
{
    m_shop.reset();
}

std::unique_ptr<Radar> tst_Refresh::makeRadar()
{
    return std::make_unique<Radar>(m_network, m_shop->url(), cachePath(), m_clock.clock());
}

bool tst_Refresh::refreshToEnd(Radar &radar, int timeoutMs)
{
    QSignalSpy finished(&radar, &Radar::refreshFinished);
    if (!radar.refresh())
        return false;
    if (finished.isEmpty() && !finished.wait(timeoutMs))
        return false;
    return finished.size() == 1 && !radar.busy();
}

void tst_Refresh::outcome_data()
{
    using Outcome = Radar::Outcome;
    QTest::addColumn<TestShop::Handler>("handler");
    QTest::addColumn<int>("readings");
    QTest::addColumn<QString>("notice"); // empty: no notice
    QTest::addColumn<Outcome>("kind");
    QTest::addColumn<QString>("why"); // the failures' summary; %1: the shop's port

    QTest::newRow("every answer complete")
        << complete() << 128 << QString() << Outcome::complete << QString();
    QTest::newRow("every query fails")
        << failing(sortedZips) << 0 << noDataNotice << Outcome::noData
        << u"16 von 16 Abfragen: Antwort mit HTTP-Status 500"_s;
    QTest::newRow("one location fails")
        << failing({u"50667"_s}) << 120 << partialNotice << Outcome::partial
        << u"1 von 16 Abfragen: Antwort mit HTTP-Status 500"_s;
    QTest::newRow("15 of 16 refused with 503")
        << TestShop::Handler([](const TestShop::Request &request) {
               const QString location = locationOf(request);
               return location == u"50667"_s ? Answer::json(answerFor(location))
                                             : Answer::withStatus(503);
           })
        << 8 << partialNotice << Outcome::partial
        << u"15 von 16 Abfragen: vom Shop abgelehnt (503)"_s;
    QTest::newRow("one variant missing at one store")
        << TestShop::Handler([](const TestShop::Request &request) {
               const QString location = locationOf(request);
               return Answer::json(answerFor(location, {}, location == u"80993"_s ? 5 : -1));
           })
        << 127 << partialNotice << Outcome::partial << u"1 Feld ohne bekannten Zustand"_s;
    QTest::newRow("every answer lists no store")
        << TestShop::Handler([](const TestShop::Request &) {
               return Answer::json(R"({"body":{"content":{"pickupMessage":{"stores":[]}}}})");
           })
        << 0 << noDataNotice << Outcome::noData << u"128 Felder ohne bekannten Zustand"_s;
    QTest::newRow("one connection reset")
        << TestShop::Handler([](const TestShop::Request &request) {
               return locationOf(request) == u"01067"_s
                          ? Answer::reset()
                          : Answer::json(answerFor(locationOf(request)));
           })
        << 120 << partialNotice << Outcome::partial
        << u"1 von 16 Abfragen: keine Verbindung zu 127.0.0.1:%1 (Verbindung vom Shop "
           u"getrennt)"_s;
}

void tst_Refresh::outcome()
{
    QFETCH(TestShop::Handler, handler);
    QFETCH(int, readings);
    QFETCH(QString, notice);
    QFETCH(Radar::Outcome, kind);
    QFETCH(QString, why);

    m_shop->setHandler(handler);
    const auto radar = makeRadar();
    QVERIFY(refreshToEnd(*radar));

    QCOMPARE(radar->completed(), 16);
    QCOMPARE(RefreshNotice::of(radar->outcome()),
             notice.isEmpty() ? std::nullopt : std::optional<QString>(notice));
    QCOMPARE(radar->outcome(), kind);
    QCOMPARE(RefreshNotice::of(radar->outcome()), RefreshNotice::of(kind));
    QCOMPARE(radar->failures().summary(), why.contains(u"%1") ? why.arg(m_shop->port()) : why);
    QCOMPARE(radar->pickups().size(), readings);
    QCOMPARE(radar->lastAttempt(), m_clock.now());
    for (const Reading &reading : radar->pickups())
        QVERIFY(reading.checked >= *radar->lastAttempt());
    if (readings == 128) {
        QCOMPARE(sortedKeys(radar->pickups()), catalogueKeys());
        const Reading rosen = radar->pickups().value(u"rosenMK2F4ZD/A"_s);
        QCOMPARE(rosen.text, u"Heute abholbar"_s); // cleaned from "Heute <b>abholbar</b>"
        QCOMPARE(rosen.available, true);
    }

    // The cache holds exactly what the tracker holds.
    const std::optional<ReadingMap> cached = CacheFile::load(cachePath());
    QVERIFY(cached);
    QCOMPARE(*cached, radar->pickups());
}

void tst_Refresh::failedQueriesKeepOldReadings_data()
{
    QTest::addColumn<double>("age"); // seconds from the cached readings to the refresh's start
    QTest::addColumn<QString>("notice");

    QTest::newRow("days-old readings") << 3.0 * 86400 << noDataNotice;
    QTest::newRow("one second before the start") << 1.0 << noDataNotice;
    // Readings that this refresh did not bring are never updated ones, whatever their instant.
    QTest::newRow("at the start") << 0.0 << noDataNotice;
    QTest::newRow("after the start") << -5.0 << noDataNotice;
    QTest::newRow("an hour after the start") << -3600.0 << noDataNotice;
}

void tst_Refresh::failedQueriesKeepOldReadings()
{
    QFETCH(double, age);
    QFETCH(QString, notice);

    ReadingMap old;
    const Instant checked = m_clock.now() - Seconds(age);
    for (const QString &k : catalogueKeys())
        old.insert(k, Reading{u"Abholbar"_s, k.size() % 2 == 0, checked});
    old.insert(u"wienMK2D4ZD/A"_s,
               Reading{u"Abholbar"_s, true, Instants::fromSeconds(700000000.5)});
    const QByteArray file = looseCacheFile(old);
    QVERIFY(writeFile(cachePath(), file));

    m_shop->setHandler(failing(sortedZips));
    const auto radar = makeRadar();
    QCOMPARE(radar->pickups(), old);
    QSignalSpy pickups(radar.get(), &Radar::pickupsChanged);
    QVERIFY(refreshToEnd(*radar));

    QCOMPARE(radar->completed(), 16);
    QCOMPARE(RefreshNotice::of(radar->outcome()),
             notice.isEmpty() ? std::nullopt : std::optional<QString>(notice));
    QCOMPARE(pickups.size(), 0);
    QCOMPARE(radar->pickups(), old);

    // Rewritten in the tracker's own form, with the same readings, the foreign one included.
    const QByteArray rewritten = readFile(cachePath());
    QVERIFY(rewritten != file);
    QVERIFY(rewritten.contains(R"("wienMK2D4ZD\/A")"));
    const std::optional<ReadingMap> cached = CacheFile::decode(rewritten);
    QVERIFY(cached);
    QCOMPARE(*cached, old);
}

void tst_Refresh::refusalStopsEarly_data()
{
    QTest::addColumn<Answer>("refusal");

    QTest::newRow("429") << Answer::withStatus(429, "text/html", "<html>Zu viele</html>");
    QTest::newRow("403") << Answer::withStatus(403);
    QTest::newRow("404") << Answer::withStatus(404, "text/html", "<html>Nicht da</html>");
    QTest::newRow("200 with HTML") << Answer::withStatus(200, "text/html", "<html>Wartung</html>");
}

void tst_Refresh::refusalStopsEarly()
{
    QFETCH(Answer, refusal);

    // The first location refuses; the other three would answer, but only later. The short
    // delay of the refusal lets all four requests reach the shop first.
    m_shop->setHandler([refusal](const TestShop::Request &request) {
        if (locationOf(request) == sortedZips.first())
            return Answer(refusal).delayed(250);
        return Answer::json(answerFor(locationOf(request))).delayed(1200);
    });
    const auto radar = makeRadar();
    QVERIFY(refreshToEnd(*radar));

    QCOMPARE(radar->completed(), 1);
    QVERIFY(radar->pickups().isEmpty());
    QCOMPARE(RefreshNotice::of(radar->outcome()), noDataNotice);
    QCOMPARE(m_shop->requestCount(), 4);
    // The three running queries were cancelled, not waited for.
    for (int i = 0; i < 4; ++i) {
        const TestShop::Request request = m_shop->request(i);
        if (locationOf(request) == sortedZips.first())
            continue;
        QTRY_COMPARE(m_shop->request(i).state, TestShop::State::closedByClient);
    }

    // Well past the time the slow answers would have come: no fifth query, nothing taken in.
    QTest::qWait(1400);
    QCOMPARE(m_shop->requestCount(), 4);
    QCOMPARE(radar->completed(), 1);
    QVERIFY(radar->pickups().isEmpty());
    QVERIFY(CacheFile::load(cachePath()));
}

void tst_Refresh::atMostFourInFlight()
{
    // Every answer takes long enough for all four requests of a round to be open together.
    m_shop->setHandler(complete(300));
    const auto radar = makeRadar();
    qint64 firstTakenInMs = -1;
    connect(radar.get(), &Radar::completedChanged, this, [&] {
        if (firstTakenInMs < 0 && radar->completed() == 1)
            firstTakenInMs = m_shop->elapsedMs();
    });

    QVERIFY(refreshToEnd(*radar));
    QCOMPARE(m_shop->maxOpen(), 4);
    QCOMPARE(radar->completed(), 16);
    QCOMPARE(RefreshNotice::of(radar->outcome()), std::nullopt);

    // Exactly the 16 postal codes, each once.
    QStringList asked;
    for (const TestShop::Request &request : m_shop->requests())
        asked << locationOf(request);
    QCOMPARE(asked.size(), 16);
    QStringList sorted = asked;
    sorted.sort();
    QCOMPARE(sorted, sortedZips);

    // The first four go out at once; every later one only after a batch was taken in.
    QCOMPARE(QSet<QString>(asked.begin(), asked.begin() + 4),
             QSet<QString>(sortedZips.begin(), sortedZips.begin() + 4));
    QVERIFY(firstTakenInMs >= 0);
    for (const TestShop::Request &request : m_shop->requests()) {
        if (sortedZips.indexOf(locationOf(request)) >= 4)
            QVERIFY2(request.arrivedMs >= firstTakenInMs,
                     qPrintable(u"%1 arrived at %2 ms, the first batch was taken in at %3 ms"_s
                                    .arg(locationOf(request))
                                    .arg(request.arrivedMs)
                                    .arg(firstTakenInMs)));
    }
    const qsizetype fifth = asked.indexOf(u"22391"_s);
    QVERIFY(fifth >= 4);
}

void tst_Refresh::wallTimeOfOneRefresh()
{
    // For the record, not a limit: 16 answers of 100 ms each, four at a time.
    m_shop->setHandler(complete(100));
    const auto radar = makeRadar();
    QElapsedTimer wall;
    wall.start();
    QVERIFY(refreshToEnd(*radar));
    const qint64 wallMs = wall.elapsed();
    qInfo("one refresh with 100 ms per answer: %lld ms wall time, at most %d requests open at once",
          wallMs, m_shop->maxOpen());
    QVERIFY(m_shop->maxOpen() <= 4);
    QCOMPARE(radar->completed(), 16);
    QCOMPARE(radar->pickups().size(), 128);
}

void tst_Refresh::laterReadingWins_data()
{
    QTest::addColumn<int>("ownDelayMs");       // the answer for 80331, the store's own
    QTest::addColumn<int>("neighbourDelayMs"); // the answer for 80993, which also names it
    QTest::addColumn<QString>("expectedText");

    QTest::newRow("neighbour's answer later") << 50 << 400 << u"Nicht verfügbar (aus 80993)"_s;
    QTest::newRow("own answer later") << 400 << 50 << u"Nicht verfügbar"_s;
}

void tst_Refresh::laterReadingWins()
{
    QFETCH(int, ownDelayMs);
    QFETCH(int, neighbourDelayMs);
    QFETCH(QString, expectedText);

    // The store at 80331 (rosen) appears in two answers; the batch taken in later carries the
    // later instant and must stay, whichever of the two arrives first.
    m_shop->setHandler([=](const TestShop::Request &request) {
        const QString location = locationOf(request);
        if (location == u"80331"_s)
            return Answer::json(answerFor(location)).delayed(ownDelayMs);
        if (location == u"80993"_s)
            return Answer::json(answerFor(location, {u"rosen"})).delayed(neighbourDelayMs);
        return Answer::json(answerFor(location));
    });

    // A cached reading checked a minute before the refresh gives way to both answers.
    ReadingMap cached{
        {u"rosenMK2E4ZD/A"_s, Reading{u"aus dem Cache"_s, true, m_clock.now() - Seconds(60)}}};
    QVERIFY(writeFile(cachePath(), CacheFile::encode(cached)));

    const auto radar = makeRadar();
    // Time moves on between answers, so each batch carries a later instant than the one before.
    connect(radar.get(), &Radar::completedChanged, radar.get(), [this] { m_clock.advance(1.0); });
    QSignalSpy rosenWrites(radar.get(), &Radar::pickupChanged);
    QVERIFY(refreshToEnd(*radar));

    QCOMPARE(radar->pickups().value(u"rosenMK2E4ZD/A"_s).text, expectedText);
    int writes = 0;
    for (const QList<QVariant> &args : std::as_const(rosenWrites))
        writes += args.at(0).toString() == u"rosenMK2E4ZD/A"_s ? 1 : 0;
    QCOMPARE(writes, 2); // both arrived later than what was stored before
    QCOMPARE(radar->pickups().size(), 128);
    QCOMPARE(RefreshNotice::of(radar->outcome()), std::nullopt);
}

void tst_Refresh::wrongClock_data()
{
    QTest::addColumn<double>(
        "cachedAt");                  // seconds from the refresh's start to the cache's readings
    QTest::addColumn<double>("jump"); // the clock moves by this much after the first batch
    QTest::addColumn<bool>("shopAnswers");
    QTest::addColumn<QString>("notice"); // empty: no notice

    // A cache written while the clock ran an hour fast: every answer must replace it.
    QTest::newRow("fast clock, shop answers") << 3600.0 << 0.0 << true << QString();
    // Nothing arrived: the old readings are not news, the user must be told.
    QTest::newRow("fast clock, shop fails") << 3600.0 << 0.0 << false << noDataNotice;
    QTest::newRow("checked 1e308, shop answers") << 1e308 << 0.0 << true << QString();
    QTest::newRow("checked 1e308, shop fails") << 1e308 << 0.0 << false << noDataNotice;
    // The clock is corrected by an hour while the answers come in: what they bring still
    // replaces readings from a minute before the refresh, and still counts as updated.
    QTest::newRow("clock set back mid-refresh") << -60.0 << -3600.0 << true << QString();
    QTest::newRow("clock set back mid-refresh, shop fails")
        << -60.0 << -3600.0 << false << noDataNotice;
}

void tst_Refresh::wrongClock()
{
    QFETCH(double, cachedAt);
    QFETCH(double, jump);
    QFETCH(bool, shopAnswers);
    QFETCH(QString, notice);

    const Instant start = m_clock.now();
    ReadingMap old;
    for (const QString &key : catalogueKeys())
        old.insert(key, Reading{u"aus dem Cache"_s, true, start + Seconds(cachedAt)});
    QVERIFY(writeFile(cachePath(), CacheFile::encode(old)));
    m_shop->setHandler(shopAnswers ? complete() : failing(sortedZips));

    const auto radar = makeRadar();
    QCOMPARE(radar->pickups(), old);
    QCOMPARE(radar->availableStores(), cachedAt > 600 ? 0 : 16); // far ahead: not fresh
    connect(radar.get(), &Radar::completedChanged, radar.get(),
            [this, jump, done = false]() mutable {
                if (!std::exchange(done, true))
                    m_clock.advance(jump);
            });
    QVERIFY(refreshToEnd(*radar));

    QCOMPARE(radar->completed(), 16);
    QCOMPARE(RefreshNotice::of(radar->outcome()),
             notice.isEmpty() ? std::nullopt : std::optional<QString>(notice));
    if (shopAnswers) {
        for (const QString &key : catalogueKeys())
            QVERIFY2(radar->pickups().value(key).text != u"aus dem Cache"_s, qPrintable(key));
    } else {
        QCOMPARE(radar->pickups(), old);
    }
    QCOMPARE(*CacheFile::load(cachePath()), radar->pickups());
}

void tst_Refresh::guardChangesOnlyNow_data()
{
    QTest::addColumn<bool>("beforeLaunch"); // else: a refresh is already running

    QTest::newRow("one second before the launch") << true;
    QTest::newRow("while a refresh runs") << false;
}

void tst_Refresh::guardChangesOnlyNow()
{
    QFETCH(bool, beforeLaunch);

    m_shop->setDefault(Answer::silent());
    if (beforeLaunch)
        m_clock.set(Launch::date() - Seconds(5));
    const auto radar = makeRadar();
    if (!beforeLaunch) {
        QVERIFY(radar->refresh());
        QTRY_COMPARE(m_shop->requestCount(), 4);
    }
    const bool busy = radar->busy();
    const std::optional<Instant> lastAttempt = radar->lastAttempt();

    QSignalSpy pickups(radar.get(), &Radar::pickupsChanged);
    QSignalSpy busySpy(radar.get(), &Radar::busyChanged);
    QSignalSpy outcome(radar.get(), &Radar::outcomeChanged);
    QSignalSpy completed(radar.get(), &Radar::completedChanged);
    QSignalSpy lastAttemptSpy(radar.get(), &Radar::lastAttemptChanged);
    QSignalSpy now(radar.get(), &Radar::nowChanged);
    QSignalSpy finished(radar.get(), &Radar::refreshFinished);

    m_clock.set(beforeLaunch ? Launch::date() - Seconds(1) : m_clock.now() + Seconds(1));
    QCOMPARE(radar->refresh(), false);
    QCOMPARE(radar->now(), m_clock.now());
    QTest::qWait(300); // long enough for a request to reach the shop, had one been sent

    QCOMPARE(now.size(), 1);
    QCOMPARE(pickups.size(), 0);
    QCOMPARE(busySpy.size(), 0);
    QCOMPARE(outcome.size(), 0);
    QCOMPARE(completed.size(), 0);
    QCOMPARE(lastAttemptSpy.size(), 0);
    QCOMPARE(finished.size(), 0);
    QCOMPARE(radar->busy(), busy);
    QCOMPARE(radar->lastAttempt(), lastAttempt);
    QCOMPARE(m_shop->requestCount(), beforeLaunch ? 0 : 4);
    QVERIFY(!QFileInfo::exists(cachePath()));

    radar->cancelRefresh();
    QCOMPARE(radar->busy(), false);
}

void tst_Refresh::cancelMidFlight()
{
    // The first location answers at once; the others would answer later, if not cancelled.
    m_shop->setHandler([](const TestShop::Request &request) {
        const QString location = locationOf(request);
        return Answer::json(answerFor(location)).delayed(location == sortedZips.first() ? 0 : 1500);
    });
    const auto radar = makeRadar();
    QSignalSpy finished(radar.get(), &Radar::refreshFinished);
    QSignalSpy taken(radar.get(), &Radar::completedChanged);
    QVERIFY(radar->refresh());
    QVERIFY(taken.wait(10000)); // the first batch; the start's reset to 0 changed nothing
    QCOMPARE(radar->completed(), 1);
    QCOMPARE(radar->pickups().size(), 8);    // Dresden's readings
    QTRY_COMPARE(m_shop->requestCount(), 5); // the first batch taken in started the fifth query

    QSignalSpy pickups(radar.get(), &Radar::pickupsChanged);
    radar->cancelRefresh();

    // Wound down before cancelRefresh returned.
    QCOMPARE(radar->busy(), false);
    QCOMPARE(finished.size(), 1);
    // The stop is noticed at the next batch taken in, which is one of the cancelled queries.
    QCOMPARE(radar->completed(), 2);
    QCOMPARE(RefreshNotice::of(radar->outcome()), partialNotice);
    const std::optional<ReadingMap> cached = CacheFile::load(cachePath());
    QVERIFY(cached);
    QCOMPARE(*cached, radar->pickups());
    QCOMPARE(radar->pickups().size(), 8);

    // Late answers are discarded, and no further query goes out.
    QTest::qWait(1700);
    QCOMPARE(pickups.size(), 0);
    QCOMPARE(radar->completed(), 2);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(m_shop->requestCount(), 5);
    for (int i = 0; i < 5; ++i) {
        if (locationOf(m_shop->request(i)) != sortedZips.first())
            QTRY_COMPARE(m_shop->request(i).state, TestShop::State::closedByClient);
    }
}

void tst_Refresh::cancelFromASlot_data()
{
    QTest::addColumn<bool>("atStart"); // else: while the first batch is being taken in

    QTest::newRow("when busy turns true") << true;
    QTest::newRow("when the first batch is counted") << false;
}

void tst_Refresh::cancelFromASlot()
{
    QFETCH(bool, atStart);

    // A reader that stops the refresh from a notification of the refresh itself. The first
    // answer waits a little, so that all four requests have reached the shop by then.
    m_shop->setHandler([](const TestShop::Request &request) {
        const QString location = locationOf(request);
        return Answer::json(answerFor(location))
            .delayed(location == sortedZips.first() ? 250 : 1500);
    });
    const auto radar = makeRadar();
    if (atStart) {
        connect(radar.get(), &Radar::busyChanged, radar.get(), [&] {
            if (radar->busy())
                radar->cancelRefresh();
        });
    } else {
        connect(radar.get(), &Radar::completedChanged, radar.get(), [&] {
            if (radar->completed() == 1)
                radar->cancelRefresh();
        });
    }
    QSignalSpy finished(radar.get(), &Radar::refreshFinished);
    QVERIFY(radar->refresh());
    QTRY_COMPARE(finished.size(), 1);

    QCOMPARE(radar->busy(), false);
    // The batch being taken in is merged, counted once, and saved; nothing comes after it.
    QCOMPARE(radar->completed(), 1);
    QCOMPARE(radar->pickups().size(), 8);
    QCOMPARE(RefreshNotice::of(radar->outcome()), partialNotice);
    const std::optional<ReadingMap> cached = CacheFile::load(cachePath());
    QVERIFY(cached);
    QCOMPARE(*cached, radar->pickups());

    QTest::qWait(1700);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(radar->completed(), 1);
    QCOMPARE(radar->pickups().size(), 8);
    // Stopped before a fifth query could start.
    QCOMPARE(m_shop->requestCount(), 4);
}

void tst_Refresh::orderOfChanges()
{
    m_shop->setHandler(failing({u"50667"_s}));
    const auto radar = makeRadar();
    QVERIFY(refreshToEnd(*radar)); // leaves a notice and 16 completed to be reset
    const ReadingMap before = radar->pickups();
    QCOMPARE(RefreshNotice::of(radar->outcome()), partialNotice);

    QStringList seen;
    const auto note = [&](const QString &what) { seen << what; };
    connect(radar.get(), &Radar::nowChanged, this, [&] { note(u"now"_s); });
    connect(radar.get(), &Radar::busyChanged, this,
            [&] { note(radar->busy() ? u"busy"_s : u"idle"_s); });
    connect(radar.get(), &Radar::outcomeChanged, this, [&] {
        note(RefreshNotice::of(radar->outcome()) ? u"notice"_s : u"no notice"_s);
        if (RefreshNotice::of(radar->outcome())) // the cache is saved after the notice is set
            QCOMPARE(CacheFile::load(cachePath()), std::optional<ReadingMap>(before));
    });
    connect(radar.get(), &Radar::completedChanged, this,
            [&] { note(u"completed %1"_s.arg(radar->completed())); });
    connect(radar.get(), &Radar::lastAttemptChanged, this, [&] {
        QCOMPARE(radar->lastAttempt(), radar->now());
        note(u"lastAttempt"_s);
    });
    connect(radar.get(), &Radar::pickupsChanged, this, [&] { note(u"pickup"_s); });
    connect(radar.get(), &Radar::refreshFinished, this, [&] {
        // ... and before busy goes back to false.
        QCOMPARE(CacheFile::load(cachePath()), std::optional<ReadingMap>(radar->pickups()));
        note(u"finished"_s);
    });

    m_clock.advance(10);
    QVERIFY(refreshToEnd(*radar));

    const QStringList start{u"now"_s, u"busy"_s, u"no notice"_s, u"completed 0"_s,
                            u"lastAttempt"_s};
    QCOMPARE(seen.mid(0, 5), start);
    const QStringList end{u"notice"_s, u"idle"_s, u"finished"_s};
    QCOMPARE(seen.mid(seen.size() - 3), end);

    // In between, batch by batch: the count first, then that batch's readings.
    const QStringList middle = seen.mid(5, seen.size() - 8);
    int batches = 0;
    int pickups = 0;
    int sinceCount = -1;
    for (const QString &what : middle) {
        if (what.startsWith(u"completed "_s)) {
            ++batches;
            QCOMPARE(what, u"completed %1"_s.arg(batches));
            QVERIFY2(sinceCount == -1 || sinceCount == 0 || sinceCount == 8,
                     "a batch brought a part of a store's readings");
            sinceCount = 0;
        } else {
            QCOMPARE(what, u"pickup"_s);
            QVERIFY2(sinceCount >= 0, "a reading was stored before its batch was counted");
            ++sinceCount;
            ++pickups;
        }
    }
    QVERIFY(sinceCount == 0 || sinceCount == 8);
    QCOMPARE(batches, 16);
    QCOMPARE(pickups, 120);
}

void tst_Refresh::cacheFolderBlocked()
{
    const QString folder = m_home->filePath(u"Abholscout"_s);
    QVERIFY(writeFile(folder, "kein Ordner"));
    m_shop->setHandler(complete());
    const auto radar = makeRadar();
    QVERIFY(refreshToEnd(*radar));

    // The failed save is silent and costs nothing in memory.
    QCOMPARE(RefreshNotice::of(radar->outcome()), std::nullopt);
    QCOMPARE(radar->pickups().size(), 128);
    QCOMPARE(radar->completed(), 16);
    QCOMPARE(readFile(folder), QByteArray("kein Ordner"));

    // The next refresh tries again, and succeeds once the way is clear.
    QVERIFY(QFile::remove(folder));
    m_clock.advance(1);
    QVERIFY(refreshToEnd(*radar));
    const std::optional<ReadingMap> cached = CacheFile::load(cachePath());
    QVERIFY(cached);
    QCOMPARE(*cached, radar->pickups());
}

// A tracker of a smaller catalogue asks the shop only for that catalogue's locations and
// variants, on its path, and keeps only readings of its stores and variants, though every
// answer names another store and all 8 variants.
void tst_Refresh::followsItsCatalogue()
{
    const std::vector<Store> &all = Store::all();
    Catalogue catalogue = Catalogue::standard();
    catalogue.stores = {all.at(0), all.at(3), all.at(7)};
    catalogue.variants = {Variant::all().at(6), Variant::all().at(1)};
    catalogue.fulfilmentPath = u"/test/pickup"_s;
    const QStringView outside = all.at(1).id;
    m_shop->setHandler([outside](const TestShop::Request &request) {
        return Answer::json(answerFor(locationOf(request), {outside}));
    });

    Radar radar(m_network, m_shop->url(), cachePath(), m_clock.clock(), catalogue);
    QVERIFY(refreshToEnd(radar));

    QStringList zips{all.at(0).zip.toString(), all.at(3).zip.toString(), all.at(7).zip.toString()};
    zips.sort();
    zips.removeDuplicates();
    QCOMPARE(radar.locations(), zips);
    QStringList asked;
    for (const TestShop::Request &request : m_shop->requests()) {
        asked << locationOf(request);
        QCOMPARE(request.path(), u"/test/pickup"_s);
        const QUrlQuery query = request.query();
        QCOMPARE(query.queryItemValue(u"parts.0"_s), Variant::all().at(6).id);
        QCOMPARE(query.queryItemValue(u"parts.1"_s), Variant::all().at(1).id);
        QVERIFY(!query.hasQueryItem(u"parts.2"_s));
        QCOMPARE(query.queryItems().size(), 6);
    }
    asked.sort();
    QCOMPARE(asked, zips);

    QStringList expected;
    for (const Store &store : catalogue.stores) {
        for (const Variant &variant : catalogue.variants)
            expected << readingKey(store, variant);
    }
    expected.sort();
    QCOMPARE(sortedKeys(radar.pickups()), expected);
    QCOMPARE(radar.completed(), qint64(zips.size()));
    QCOMPARE(radar.outcome(), Radar::Outcome::complete);
    QCOMPARE(RefreshNotice::of(radar.outcome()), std::nullopt);
}

// A frugal refresh leaves out a postal code once an answer of the same refresh has brought all
// of its stores, in the order of the list and four in flight, and counts only the queries it
// makes. Dresden answers at once with its 12 nearest stores, the rest of the first wave late:
// Hamburg-Nord to Wiesbaden (8) are left out, Stuttgart is asked, and its answer brings the
// three in Munich and Augsburg. 5 requests, each postal code read in full.
void tst_Refresh::frugalSkipsWhatAnswersBrought()
{
    const TestShop::Handler twelve = ShopAnswers::nearby(12);
    m_shop->setHandler([twelve](const TestShop::Request &request) {
        const QString location = locationOf(request);
        if (location == u"01067"_s || location == u"71065"_s)
            return twelve(request);
        return Answer::json(answerFor(location)).delayed(400);
    });
    const auto radar = makeRadar();
    QVERIFY(!radar->frugal());
    radar->setFrugal(true);
    QList<qint64> planned;
    connect(radar.get(), &Radar::plannedChanged, this, [&] { planned.append(radar->planned()); });
    QVERIFY(refreshToEnd(*radar));

    QStringList asked;
    for (const TestShop::Request &request : m_shop->requests())
        asked << locationOf(request);
    QCOMPARE(asked.size(), 5);
    QCOMPARE(QSet<QString>(asked.begin(), asked.begin() + 4),
             QSet<QString>(sortedZips.begin(), sortedZips.begin() + 4));
    QCOMPARE(asked.at(4), u"71065"_s);
    QCOMPARE(m_shop->maxOpen(), 4);
    QCOMPARE(planned, (QList<qint64>{16, 8, 5}));
    QCOMPARE(radar->completed(), 5);
    QCOMPARE(radar->planned(), 5);
    QCOMPARE(radar->outcome(), Radar::Outcome::complete);
    QCOMPARE(radar->failures(), RefreshFailures{});
    QCOMPARE(radar->pickups().size(), 128);

    // Not frugal, the same answers cost a query per postal code.
    radar->setFrugal(false);
    m_clock.advance(300);
    QVERIFY(refreshToEnd(*radar));
    QCOMPARE(m_shop->requestCount(), 5 + 16);
    QCOMPARE(radar->planned(), 16);
}

// After a refusal the following refreshes are frugal by themselves, until one passes without a
// refusal; a shop whose answers list only the store asked for is still asked for every one.
void tst_Refresh::refusalMakesTheNextRefreshesFrugal()
{
    bool refusing = true;
    int listed = 16; // stores per answer
    m_shop->setHandler([&](const TestShop::Request &request) {
        if (refusing)
            return Answer::withStatus(403);
        return ShopAnswers::nearby(listed)(request);
    });
    const auto radar = makeRadar();
    QVERIFY(!radar->nextRefreshFrugal());
    QVERIFY(refreshToEnd(*radar));
    QCOMPARE(radar->outcome(), Radar::Outcome::noData);
    QVERIFY(!radar->frugal());
    QVERIFY(radar->nextRefreshFrugal());
    const int refused = m_shop->requestCount();

    refusing = false;
    m_clock.advance(300);
    QVERIFY(refreshToEnd(*radar));
    QCOMPARE(m_shop->requestCount(), refused + 4); // the first wave brought every store
    QCOMPARE(radar->outcome(), Radar::Outcome::complete);
    QVERIFY(!radar->nextRefreshFrugal()); // passed without a refusal

    m_clock.advance(300);
    QVERIFY(refreshToEnd(*radar));
    QCOMPARE(m_shop->requestCount(), refused + 4 + 16);

    // Frugal by choice, over answers that list only the store asked for: every one is asked.
    listed = 1;
    radar->setFrugal(true);
    m_clock.advance(300);
    QVERIFY(refreshToEnd(*radar));
    QCOMPARE(m_shop->requestCount(), refused + 4 + 16 + 16);
    QCOMPARE(radar->planned(), 16);
    QCOMPARE(radar->completed(), 16);
    QCOMPARE(radar->outcome(), Radar::Outcome::complete);
}

QTEST_GUILESS_MAIN(tst_Refresh)
#include "tst_refresh.moc"
