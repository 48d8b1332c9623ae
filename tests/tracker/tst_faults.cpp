#include "display/refreshnotice.h"
#include "model/instant.h"
#include "model/launch.h"
#include "model/reading.h"
#include "model/store.h"
#include "model/variant.h"
#include "support/messagelog.h"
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
#include <QMetaEnum>
#include <QSet>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QUrl>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

using Answer = TestShop::Answer;

using ShopAnswers::answerFor;
using ShopAnswers::locationOf;
using ShopAnswers::noDataNotice;
using ShopAnswers::partialNotice;

// The location that gets the fault in rows that spoil only one: the first of the sorted list,
// so that the other three slots keep working while it is in trouble.
const QString faultyZip = u"01067"_s;

// Valid JSON: `count` strings of 1022 letters (1025 bytes each with quotes and comma), in an
// array.
QByteArray padding(int count)
{
    const QByteArray one = '"' + QByteArray(1022, 'x') + "\",";
    QByteArray all;
    all.reserve(one.size() * count + 2);
    all += '[';
    for (int i = 0; i < count; ++i)
        all += one;
    all.chop(1);
    all += ']';
    return all;
}

// The real answer with `padding` in a member that the reader ignores, inside pickupMessage and
// ahead of the stores array.
QByteArray paddedAnswerFor(const QString &location, const QByteArray &padding)
{
    const QByteArray real = answerFor(location);
    const QByteArray marker = R"("pickupMessage":{)";
    const qsizetype at = real.indexOf(marker);
    Q_ASSERT(at >= 0);
    const qsizetype cut = at + marker.size();
    return real.left(cut) + R"("padding":)" + padding + ',' + real.mid(cut);
}

// The faults, one answer per request.

Answer resetAtOnce(const TestShop::Request &)
{
    return Answer::reset();
}

Answer closedMidBody(const TestShop::Request &request)
{
    const QByteArray body = answerFor(locationOf(request));
    return Answer::json(body).closingAfter(int(body.size() / 2));
}

// The bytes that do arrive form a whole document; only Content-Length shows the loss.
Answer closedShortOfLength(const TestShop::Request &request)
{
    const QByteArray document = answerFor(locationOf(request));
    return Answer::json(document + QByteArray(4096, ' ')).closingAfter(int(document.size()));
}

// Half the body at once, then silence on the open connection (the next piece would follow
// after ten minutes).
Answer stallsHalfway(const TestShop::Request &request)
{
    const QByteArray body = answerFor(locationOf(request));
    return Answer::json(body).dripping(int(body.size() / 2), 600000);
}

// About 7.2 MB: big, but within the 8 MiB that an answer may have.
Answer padded(const TestShop::Request &request)
{
    static const QByteArray bytes = padding(7000);
    return Answer::json(paddedAnswerFor(locationOf(request), bytes));
}

// About 32 MB, four times the limit.
Answer oversized(const TestShop::Request &request)
{
    static const QByteArray bytes = padding(32768);
    return Answer::json(paddedAnswerFor(locationOf(request), bytes));
}

// The same size as blanks after the document, without a length: only counting shows it.
Answer oversizedWithoutLength(const TestShop::Request &request)
{
    return Answer::json(answerFor(locationOf(request))).filled(32 * 1024 * 1024).withoutLength();
}

// One byte every 5 s: never 6 s without progress, and about 5 hours for the whole answer.
Answer trickling(const TestShop::Request &request)
{
    return Answer::json(answerFor(locationOf(request))).dripping(1, 5000);
}

// An interim status that Qt 6.4 takes for the answer; the real answer follows 100 ms later.
Answer interimFirst(const TestShop::Request &request)
{
    return Answer::json(answerFor(locationOf(request))).interimStatus(102).delayed(100);
}

Answer resetMidBody(const TestShop::Request &request)
{
    const QByteArray body = answerFor(locationOf(request));
    return Answer::json(body).resettingAfter(int(body.size() / 2));
}

Answer truncatedJson(const TestShop::Request &request)
{
    const QByteArray body = answerFor(locationOf(request));
    return Answer::json(body.left(body.size() - 7));
}

// "verfügbar" in Latin-1 inside an otherwise valid answer.
Answer latin1Letter(const TestShop::Request &request)
{
    QByteArray body = answerFor(locationOf(request));
    body.replace("verf\xc3\xbcgbar", "verf\xfcgbar");
    return Answer::json(body);
}

Answer deeplyNested(const TestShop::Request &)
{
    return Answer::json(QByteArray(100000, '[') + QByteArray(100000, ']'));
}

Answer errorObject(const TestShop::Request &)
{
    return Answer::json(R"({"head":{"status":"500"},"body":{"error":"x"}})");
}

// Back to the very same address, every time.
Answer redirectToItself(const TestShop::Request &request)
{
    return Answer::redirect(request.target, 302);
}

// Once to another path, which answers.
Answer redirectOnce(const TestShop::Request &request)
{
    if (request.path() == u"/de/shop/fulfillment-messages")
        return Answer::redirect("/moved" + request.target, 307);
    return Answer::json(answerFor(locationOf(request)));
}

// The postal code of the catalogue store that a reading key belongs to; empty if none.
QString zipOf(const QString &key)
{
    for (const Store &store : Store::all()) {
        for (const Variant &variant : Variant::all()) {
            if (readingKey(store, variant) == key)
                return store.zip.toString();
        }
    }
    return {};
}

struct Prior
{
    QString key;
    Reading reading;
    QString zip; // empty: a store outside the catalogue
};

} // namespace

Q_DECLARE_METATYPE(TestShop::Handler)

class tst_Faults : public QObject, private ShopFixture
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void faultyShop_data();
    void faultyShop();
    void refusalLogsNothing_data();
    void refusalLogsNothing();
};

void tst_Faults::init()
{
    // After the launch instant; the same clock stamps the readings of every answer.
    startShop(Launch::date() + Seconds(60));
}

void tst_Faults::cleanup()
{
    m_shop.reset();
}

void tst_Faults::faultyShop_data()
{
    QTest::addColumn<TestShop::Handler>("fault");
    QTest::addColumn<bool>("onlyOne");    // only faultyZip gets the fault, the rest answer fully
    QTest::addColumn<bool>("portClosed"); // nobody listens on the shop's port
    QTest::addColumn<bool>("allHeard");   // every location's request reached the shop
    QTest::addColumn<int>("readings");    // pickups after the refresh
    QTest::addColumn<QString>("notice");  // empty: none
    QTest::addColumn<int>("completed");
    QTest::addColumn<int>("requests");   // requests seen by the shop; -1: not checked
    QTest::addColumn<int>("deadlineMs"); // each query's deadline; 0: the real 30 s

    // The cache holds three readings (below): with every location failing they are all that is
    // left; with only faultyZip failing, 120 fresh readings join the Dresden one and the one of
    // the store outside the catalogue; a fresh Köln reading replaces the cached one.
    const int allFailed = 3;
    const int oneFailed = 120 + 2;
    const int allRead = 128 + 1;

    // When the shop kills connection after connection, the client also fails some requests to
    // the same host that it has not written yet ("Connection closed"): they end as failures all
    // the same, but not every location reaches the shop (allHeard false).
    QTest::newRow("connection reset before the answer")
        << TestShop::Handler(resetAtOnce) << false << false << false << allFailed << noDataNotice
        << 16 << -1 << 0;
    QTest::newRow("connection closed in the middle of the body")
        << TestShop::Handler(closedMidBody) << false << false << false << allFailed << noDataNotice
        << 16 << -1 << 0;
    QTest::newRow("connection closed after a whole document, short of its length")
        << TestShop::Handler(closedShortOfLength) << false << false << false << allFailed
        << noDataNotice << 16 << -1 << 0;
    // One connection lost: the next queries still all go out.
    QTest::newRow("one connection reset before the answer")
        << TestShop::Handler(resetAtOnce) << true << false << true << oneFailed << partialNotice
        << 16 << -1 << 0;
    QTest::newRow("one connection reset in the middle of the body")
        << TestShop::Handler(resetMidBody) << true << false << true << oneFailed << partialNotice
        << 16 << -1 << 0;
    // The 6 s transfer time-out ends it while the other three slots work through the
    // remaining locations.
    QTest::newRow("body stops halfway, connection kept open")
        << TestShop::Handler(stallsHalfway) << true << false << true << oneFailed << partialNotice
        << 16 << 16 << 0;
    // Progress every 5 s keeps the transfer time-out away; the deadline (here 1.5 s) ends it.
    QTest::newRow("body trickles a byte every 5 s")
        << TestShop::Handler(trickling) << true << false << true << oneFailed << partialNotice << 16
        << 16 << 1500;
    // Big but valid: the padding is ignored and the one real store is read, everywhere.
    QTest::newRow("7 MB answer with one real store")
        << TestShop::Handler(padded) << false << false << true << allRead << QString() << 16 << 16
        << 0;
    // Over the limit: abandoned, however valid.
    QTest::newRow("32 MB answer with one real store")
        << TestShop::Handler(oversized) << false << false << true << allFailed << noDataNotice << 16
        << 16 << 0;
    QTest::newRow("32 MB answer without a length")
        << TestShop::Handler(oversizedWithoutLength) << false << false << true << allFailed
        << noDataNotice << 16 << 16 << 0;
    QTest::newRow("truncated JSON") << TestShop::Handler(truncatedJson) << false << false << true
                                    << allFailed << noDataNotice << 16 << 16 << 0;
    // The JSON reader refuses the whole document, so none of its readings is made.
    QTest::newRow("invalid UTF-8 inside a string")
        << TestShop::Handler(latin1Letter) << false << false << true << allFailed << noDataNotice
        << 16 << 16 << 0;
    QTest::newRow("JSON nested 100000 deep") << TestShop::Handler(deeplyNested) << false << false
                                             << true << allFailed << noDataNotice << 16 << 16 << 0;
    QTest::newRow("200 with a JSON error object")
        << TestShop::Handler(errorObject) << false << false << true << allFailed << noDataNotice
        << 16 << 16 << 0;
    // Qt 6.4 takes the interim status for the whole answer and would hand the real one, still
    // on the connection, to the next request there; no answer may end up under another
    // location. The queries in flight go on; one that Qt had not yet written may be sent again
    // on a new connection, so the shop may see a request or two more.
    QTest::newRow("interim 102 before the answer")
        << TestShop::Handler(interimFirst) << true << false << true << oneFailed << partialNotice
        << 16 << -1 << 0;
    QTest::newRow("interim 102 before every answer")
        << TestShop::Handler(interimFirst) << false << false << true << allFailed << noDataNotice
        << 16 << -1 << 0;
    // Each redirect is followed once, and only the follow-up goes out: 2 requests a location.
    QTest::newRow("every answer redirected once")
        << TestShop::Handler(redirectOnce) << false << false << true << allRead << QString() << 16
        << 32 << 0;
    // The first request and 10 redirects per location, then the query gives up.
    QTest::newRow("redirect loop") << TestShop::Handler(redirectToItself) << false << false << true
                                   << allFailed << noDataNotice << 16 << 16 * 11 << 0;
    // A refused connection is a transport failure, not a refusal of service: all 16 are tried.
    QTest::newRow("every connection refused") << TestShop::Handler() << false << true << false
                                              << allFailed << noDataNotice << 16 << 0 << 0;
}

void tst_Faults::faultyShop()
{
    QFETCH(TestShop::Handler, fault);
    QFETCH(bool, onlyOne);
    QFETCH(bool, portClosed);
    QFETCH(bool, allHeard);
    QFETCH(int, readings);
    QFETCH(QString, notice);
    QFETCH(int, completed);
    QFETCH(int, requests);
    QFETCH(int, deadlineMs);
    const MessageLog log;

    // Readings from an earlier run, an hour and more before this refresh starts.
    const Instant start = m_clock.now();
    const QList<Prior> prior{
        {u"dresdenMK2D4ZD/A"_s, Reading{u"Heute abholbar"_s, true, start - Seconds(3600)},
         u"01067"_s},
        {u"schildergasseMK2G4ZD/A"_s,
         Reading{u"Nicht verfügbar"_s, false, start - Seconds(7200.25)}, u"50667"_s},
        {u"wienMK2D4ZD/A"_s, Reading{u"Abholbar"_s, true, start - Seconds(86400)}, QString()},
    };
    ReadingMap cached;
    QJsonObject loose; // indented and with a plain solidus, unlike the tracker's own writing
    for (const Prior &p : prior) {
        cached.insert(p.key, p.reading);
        loose.insert(p.key, p.reading.toJson());
    }
    const QByteArray looseFile = QJsonDocument(loose).toJson(QJsonDocument::Indented);
    QVERIFY(QDir().mkpath(QFileInfo(cachePath()).absolutePath()));
    {
        QFile file(cachePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(looseFile), looseFile.size());
    }

    QUrl shop = m_shop->url();
    if (portClosed) {
        m_shop->stop(); // the port is free again, and nothing answers on it
    } else {
        m_shop->setHandler([fault, onlyOne](const TestShop::Request &request) {
            const QString location = locationOf(request);
            if (onlyOne && location != faultyZip)
                return Answer::json(answerFor(location));
            return fault(request);
        });
    }

    Radar radar(m_network, shop, cachePath(), m_clock.clock());
    if (deadlineMs > 0)
        radar.setFetchLimits({deadlineMs});
    QCOMPARE(radar.pickups(), cached);
    QSignalSpy finished(&radar, &Radar::refreshFinished);
    QSignalSpy writes(&radar, &Radar::pickupChanged);

    QElapsedTimer wall;
    qint64 tookMs = -1;
    connect(&radar, &Radar::refreshFinished, this, [&] { tookMs = wall.elapsed(); });
    wall.start();
    QVERIFY(radar.refresh());
    QTRY_VERIFY_WITH_TIMEOUT(!radar.busy(), 40000);
    QCOMPARE(finished.size(), 1);

    qInfo("%s: completed %lld, %s, %lld readings, %d requests at the shop, %lld ms",
          QTest::currentDataTag(), radar.completed(),
          RefreshNotice::of(radar.outcome())
              ? qPrintable(u"notice \""_s + *RefreshNotice::of(radar.outcome()) + u'"')
              : "no notice",
          qlonglong(radar.pickups().size()), m_shop->requestCount(), tookMs);

    QCOMPARE(radar.completed(), completed);
    QCOMPARE(RefreshNotice::of(radar.outcome()),
             notice.isEmpty() ? std::nullopt : std::optional<QString>(notice));
    QCOMPARE(radar.pickups().size(), readings);
    QCOMPARE(radar.lastAttempt(), start);

    // Every location was asked; the closed port heard nothing.
    QSet<QString> asked;
    for (const TestShop::Request &request : m_shop->requests())
        asked.insert(locationOf(request));
    if (allHeard)
        QCOMPARE(asked.size(), 16);
    if (requests >= 0)
        QCOMPARE(m_shop->requestCount(), requests);
    QVERIFY(m_shop->maxOpen() <= Radar::maxInFlight);
    // Nothing is left hanging at the shop once the refresh has ended: the stalled answer was
    // given up by the client, and no connection goes on streaming.
    for (int i = 0; i < m_shop->requestCount(); ++i)
        QTRY_VERIFY_WITH_TIMEOUT(m_shop->request(i).state != TestShop::State::open, 1000);
    if (onlyOne) {
        for (const TestShop::Request &request : m_shop->requests()) {
            if (locationOf(request) != faultyZip)
                continue;
            qInfo("  %s: %s after %lld ms", qPrintable(faultyZip),
                  QMetaEnum::fromType<TestShop::State>().valueToKey(int(request.state)),
                  request.endedMs - request.arrivedMs);
            if (fault(request).dripBytes > 0)
                QCOMPARE(request.state, TestShop::State::closedByClient);
        }
    }

    // What was held before is still held: unchanged where the location failed, replaced by a
    // reading of this refresh where it answered.
    const bool nothingGood = notice == noDataNotice;
    const auto answered = [&](const QString &zip) {
        return !zip.isEmpty() && !nothingGood && !(onlyOne && zip == faultyZip);
    };
    for (const Prior &p : prior) {
        QVERIFY2(radar.pickups().contains(p.key), qPrintable(p.key));
        const Reading held = radar.pickups().value(p.key);
        if (answered(p.zip))
            QVERIFY2(held.checked >= start, qPrintable(p.key));
        else
            QCOMPARE(held, p.reading);
    }
    // Everything else came from this refresh, from a location that answered.
    int fresh = 0;
    for (auto it = radar.pickups().constBegin(); it != radar.pickups().constEnd(); ++it) {
        if (it->checked < start)
            continue;
        ++fresh;
        QVERIFY2(answered(zipOf(it.key())), qPrintable(it.key()));
    }
    QCOMPARE(writes.size(), fresh);
    if (nothingGood)
        QCOMPARE(radar.pickups(), cached);

    // The cache file was rewritten, is whole, and holds exactly what the tracker holds.
    QFile file(cachePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray onDisk = file.readAll();
    QVERIFY(onDisk != looseFile);
    QCOMPARE(CacheFile::decode(onDisk), std::optional<ReadingMap>(radar.pickups()));
    QCOMPARE(CacheFile::load(cachePath()), std::optional<ReadingMap>(radar.pickups()));

    // Nothing was logged, by us or by Qt for us.
    QCOMPARE(log.messages(), QStringList());
}

void tst_Faults::refusalLogsNothing_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("429") << 429;
    QTest::newRow("403") << 403;
}

// Every query refused at once: the first refusal stops the refresh while the other three
// refusals are already on their way to the client. Qt reported an internal error for each
// reply that was aborted with its answer still on the way, a few times in ten refreshes.
void tst_Faults::refusalLogsNothing()
{
    QFETCH(int, status);
    m_shop->setDefault(Answer::withStatus(status, "text/html", "<html>Zu viele</html>"));
    const MessageLog log;
    for (int round = 0; round < 10; ++round) {
        Radar radar(m_network, m_shop->url(), cachePath(), m_clock.clock());
        QSignalSpy finished(&radar, &Radar::refreshFinished);
        QVERIFY(radar.refresh());
        QVERIFY(finished.wait(10000));
        QCOMPARE(radar.completed(), 1);
        // Whatever Qt still had under way for the aborted replies has arrived.
        QTest::qWait(50);
    }
    QVERIFY(m_shop->requestCount() >= 10);
    QCOMPARE(log.messages(), QStringList());
}

QTEST_GUILESS_MAIN(tst_Faults)
#include "tst_faults.moc"
