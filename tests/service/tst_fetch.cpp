#include "model/batch.h"
#include "model/instant.h"
#include "model/reading.h"
#include "service/fetch.h"
#include "service/shopaddress.h"
#include "support/testshop.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <memory>
#include <optional>

Q_DECLARE_METATYPE(TestShop::Answer)

namespace {

const QString munich = QStringLiteral("80331");

// A fulfilment answer as the shop sends it: two catalogue stores with all 8 part numbers, one
// store outside the catalogue, and members the client does not use.
const QByteArray realisticAnswer = R"json({
  "head": {"status": "200", "data": {}},
  "body": {
    "content": {
      "pickupMessage": {
        "location": "80331",
        "stores": [
          {
            "storeName": "Apple Rosenstraße",
            "city": "München",
            "storeDistanceWithUnit": "0,4 km",
            "partsAvailability": {
              "MK2D4ZD/A": {"pickupDisplay": "available", "pickupSearchQuote": "Heute <b>abholbar</b>", "partNumber": "MK2D4ZD/A"},
              "MK2E4ZD/A": {"pickupDisplay": "unavailable", "pickupSearchQuote": "Derzeit nicht verfügbar", "partNumber": "MK2E4ZD/A"},
              "MK2F4ZD/A": {"pickupDisplay": "ineligible", "partNumber": "MK2F4ZD/A"},
              "MK2G4ZD/A": {"pickupDisplay": "available", "pickupSearchQuote": "Abholung&nbsp;morgen", "partNumber": "MK2G4ZD/A"},
              "MK2H4ZD/A": {"pickupDisplay": "unavailable", "pickupDisplayText": "Nicht verfügbar", "partNumber": "MK2H4ZD/A"},
              "MK2J4ZD/A": {"pickupDisplay": "unavailable", "pickupSearchQuote": "Derzeit nicht verfügbar", "partNumber": "MK2J4ZD/A"},
              "MK2K4ZD/A": {"pickupDisplay": "available", "pickupSearchQuote": "<span>Heute</span> abholbar", "partNumber": "MK2K4ZD/A"},
              "MK2L4ZD/A": {"pickupDisplay": "unavailable", "pickupSearchQuote": "Derzeit nicht verfügbar", "partNumber": "MK2L4ZD/A"}
            }
          },
          {
            "storeName": "Apple Marienplatz",
            "city": "München",
            "partsAvailability": {
              "MK2D4ZD/A": {"pickupDisplay": "available", "pickupSearchQuote": "Heute abholbar"}
            }
          },
          {
            "storeName": "Apple Kurfürstendamm",
            "city": "Berlin",
            "storeDistanceWithUnit": "503,1 km",
            "partsAvailability": {
              "MK2D4ZD/A": {"pickupDisplay": "unavailable", "pickupSearchQuote": "Derzeit nicht verfügbar"},
              "MK2E4ZD/A": {"pickupDisplay": "unavailable", "pickupSearchQuote": "Derzeit nicht verfügbar"},
              "MK2F4ZD/A": {"pickupDisplay": "unavailable", "pickupSearchQuote": "Derzeit nicht verfügbar"},
              "MK2G4ZD/A": {"pickupDisplay": "unavailable", "pickupSearchQuote": "Derzeit nicht verfügbar"},
              "MK2H4ZD/A": {"pickupDisplay": "available", "pickupSearchQuote": "Heute abholbar"},
              "MK2J4ZD/A": {"pickupDisplay": "unavailable", "pickupSearchQuote": "Derzeit nicht verfügbar"},
              "MK2K4ZD/A": {"pickupDisplay": "unavailable", "pickupSearchQuote": "Derzeit nicht verfügbar"},
              "MK2L4ZD/A": {"pickupDisplay": "ineligible", "pickupSearchQuote": ""}
            }
          }
        ]
      }
    }
  }
})json";

const QByteArray emptyStores = R"({"body":{"content":{"pickupMessage":{"stores":[]}}}})";

// A port on 127.0.0.1 where nothing listens (it was free a moment ago).
quint16 closedPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace

class TestFetch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void outcome_data();
    void outcome();
    void requestOnTheWire_data();
    void requestOnTheWire();
    void followsRedirect_data();
    void followsRedirect();

    void silentShopTimesOut();
    void slowButSteadyAnswerDoesNotTimeOut();
    void abortEndsAtOnce();
    void destroyingCancelsSilently();

    void parseShopAddress_data();
    void parseShopAddress();

private:
    // Waits for the one `finished` of `fetch`; nothing if it did not come within `timeoutMs`.
    static std::optional<Batch> awaitBatch(Fetch *fetch, int timeoutMs = 10000);

    QNetworkAccessManager m_network;
};

std::optional<Batch> TestFetch::awaitBatch(Fetch *fetch, int timeoutMs)
{
    QSignalSpy finished(fetch, &Fetch::finished);
    if (!finished.wait(timeoutMs) || finished.size() != 1)
        return std::nullopt;
    return finished.at(0).at(0).value<Batch>();
}

void TestFetch::initTestCase()
{
    // Everything stays on this machine, whatever proxy the environment names.
    m_network.setProxy(QNetworkProxy::NoProxy);
}

void TestFetch::outcome_data()
{
    using Answer = TestShop::Answer;
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("refused"); // connect to a port where nothing listens
    QTest::addColumn<int>("readings");
    QTest::addColumn<bool>("serviceUnavailable");

    const QByteArray page = "<html><body>Fehler</body></html>";
    QTest::newRow("429 refusal") << Answer::withStatus(429, "text/html", page) << false << 0
                                 << true;
    QTest::newRow("403 refusal") << Answer::withStatus(403, "text/html", page) << false << 0
                                 << true;
    QTest::newRow("404 refusal") << Answer::withStatus(404, "text/html", page) << false << 0
                                 << true;
    QTest::newRow("404 refusal with JSON")
        << Answer::json(realisticAnswer, 404) << false << 0 << true;
    QTest::newRow("410 is no refusal")
        << Answer::withStatus(410, "text/html", page) << false << 0 << false;
    QTest::newRow("500") << Answer::withStatus(500, "text/html", page) << false << 0 << false;
    QTest::newRow("503") << Answer::withStatus(503) << false << 0 << false;
    QTest::newRow("201 with JSON") << Answer::json(realisticAnswer, 201) << false << 0 << false;

    QTest::newRow("200 text/html")
        << Answer::withStatus(200, "text/html; charset=utf-8", page) << false << 0 << true;
    QTest::newRow("200 without Content-Type")
        << Answer::withStatus(200, {}, realisticAnswer) << false << 0 << true;
    QTest::newRow("200 JSON type in capitals")
        << Answer::withStatus(200, "APPLICATION/JSON", realisticAnswer) << false << 0 << true;
    QTest::newRow("200 JSON, HTML body")
        << Answer::withStatus(200, "application/json; charset=utf-8", "<html>404</html>") << false
        << 0 << false;
    QTest::newRow("200 JSON, empty body") << Answer::json({}) << false << 0 << false;
    QTest::newRow("200 JSON, top-level array") << Answer::json("[]") << false << 0 << false;
    QTest::newRow("200 JSON, empty stores") << Answer::json(emptyStores) << false << 0 << false;
    QTest::newRow("200 JSON, cut short")
        << Answer::json(realisticAnswer).closingAfter(200) << false << 0 << false;

    QTest::newRow("200 JSON") << Answer::json(realisticAnswer) << false << 16 << false;
    QTest::newRow("200 JSON, charset")
        << Answer::withStatus(200, "application/json; charset=utf-8", realisticAnswer) << false
        << 16 << false;
    QTest::newRow("200 JSON, lower-case header name")
        << Answer::withStatus(200, {}, realisticAnswer).header("content-type", "application/json")
        << false << 16 << false;
    QTest::newRow("200 other JSON type")
        << Answer::withStatus(200, "application/vnd.shop+json", realisticAnswer) << false << 16
        << false;

    QTest::newRow("reset before answer") << Answer::reset() << false << 0 << false;
    QTest::newRow("connection refused") << Answer() << true << 0 << false;
}

void TestFetch::outcome()
{
    QFETCH(TestShop::Answer, answer);
    QFETCH(bool, refused);
    QFETCH(int, readings);
    QFETCH(bool, serviceUnavailable);

    TestShop shop;
    QVERIFY(shop.start());
    shop.setDefault(answer); // also for any retry the client makes on a reset connection
    QUrl address = shop.url();
    if (refused) {
        const quint16 port = closedPort();
        QVERIFY(port != 0);
        address.setPort(port);
    }

    const Instant before = ReferenceClock::now();
    QObject owner;
    Fetch *fetch = StoreAPI::fetch(m_network, address, munich, &owner);
    QCOMPARE(fetch->parent(), &owner);
    QCOMPARE(fetch->location(), munich);
    const std::optional<Batch> batch = awaitBatch(fetch);
    const Instant after = ReferenceClock::now();
    QVERIFY(batch);
    QVERIFY(fetch->isFinished());
    if (!refused)
        QVERIFY(shop.requestCount() >= 1);

    QCOMPARE(batch->serviceUnavailable, serviceUnavailable);
    QCOMPARE(int(batch->readings.size()), readings);
    for (const Reading &reading : batch->readings)
        QVERIFY(reading.checked >= before && reading.checked <= after);

    if (readings > 0) {
        const Instant at = batch->readings.constBegin()->checked;
        for (const Reading &reading : batch->readings)
            QCOMPARE(Instants::toSeconds(reading.checked), Instants::toSeconds(at));
        const ReadingMap &map = batch->readings;
        QCOMPARE(map.value(readingKey(u"rosen", u"MK2D4ZD/A")),
                 (Reading{QStringLiteral("Heute abholbar"), true, at}));
        QCOMPARE(map.value(readingKey(u"rosen", u"MK2F4ZD/A")),
                 (Reading{QStringLiteral("Keine Abholung"), false, at}));
        QCOMPARE(map.value(readingKey(u"rosen", u"MK2G4ZD/A")),
                 (Reading{QStringLiteral("Abholung morgen"), true, at}));
        QCOMPARE(map.value(readingKey(u"kudamm", u"MK2H4ZD/A")),
                 (Reading{QStringLiteral("Heute abholbar"), true, at}));
        QCOMPARE(map.value(readingKey(u"kudamm", u"MK2L4ZD/A")),
                 (Reading{QStringLiteral("Keine Abholung"), false, at}));
    }
}

void TestFetch::requestOnTheWire_data()
{
    QTest::addColumn<QString>("basePath");
    QTest::newRow("base without path") << QString();
    QTest::newRow("base with trailing slash") << QStringLiteral("/");
}

void TestFetch::requestOnTheWire()
{
    QFETCH(QString, basePath);

    TestShop shop;
    QVERIFY(shop.start());
    shop.setDefault(TestShop::Answer::json(emptyStores));
    QUrl address = shop.url();
    address.setPath(basePath);

    QObject owner;
    QVERIFY(awaitBatch(StoreAPI::fetch(m_network, address, munich, &owner)));
    QCOMPARE(shop.requestCount(), 1);

    const TestShop::Request request = shop.request(0);
    const QByteArray target =
        "/de/shop/fulfillment-messages?fae=true&pl=true&mt=regular&location=80331"
        "&parts.0=MK2D4ZD/A&parts.1=MK2E4ZD/A&parts.2=MK2F4ZD/A&parts.3=MK2G4ZD/A"
        "&parts.4=MK2H4ZD/A&parts.5=MK2J4ZD/A&parts.6=MK2K4ZD/A&parts.7=MK2L4ZD/A";
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.target, target);
    QCOMPARE(request.version, QByteArray("HTTP/1.1"));
    QCOMPARE(request.body, QByteArray());
    QCOMPARE(request.header("User-Agent"),
             QByteArray("Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 "
                        "Version/17.0 Safari/605.1.15"));
    QCOMPARE(request.header("Accept-Language"), QByteArray("de-DE,de;q=0.9"));
    const auto userAgents = std::count_if(
        request.headers.begin(), request.headers.end(), [](const TestShop::Header &header) {
            return header.first.compare("User-Agent", Qt::CaseInsensitive) == 0;
        });
    QCOMPARE(int(userAgents), 1);

    // The address the client builds is the one that went out.
    QCOMPARE(
        StoreAPI::requestUrl(address, munich).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority),
        target);
}

void TestFetch::followsRedirect_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("302") << 302;
    QTest::newRow("301") << 301;
    QTest::newRow("307") << 307;
}

void TestFetch::followsRedirect()
{
    QFETCH(int, status);

    TestShop shop;
    QVERIFY(shop.start());
    const QByteArray moved = "/de/shop/moved?location=80331";
    shop.setHandler([&](const TestShop::Request &request) {
        if (request.path() == u"/de/shop/fulfillment-messages")
            return TestShop::Answer::redirect(moved, status);
        return TestShop::Answer::json(realisticAnswer);
    });

    QObject owner;
    const std::optional<Batch> batch =
        awaitBatch(StoreAPI::fetch(m_network, shop.url(), munich, &owner));
    QVERIFY(batch);
    QCOMPARE(batch->serviceUnavailable, false);
    QCOMPARE(int(batch->readings.size()), 16);

    // The new address is asked exactly once, with the same headers. Qt 6.4 now and then sends
    // the first request a second time on its kept-alive connection before it follows (an
    // independent server sees the same), so only the kinds of request are checked, not their
    // total.
    int toMoved = 0;
    for (const TestShop::Request &request : shop.requests()) {
        if (request.target == moved) {
            ++toMoved;
            QCOMPARE(request.header("Accept-Language"), QByteArray("de-DE,de;q=0.9"));
        } else {
            QCOMPARE(request.path(), QStringLiteral("/de/shop/fulfillment-messages"));
        }
    }
    QCOMPARE(toMoved, 1);
}

void TestFetch::silentShopTimesOut()
{
    TestShop shop;
    QVERIFY(shop.start());
    shop.setDefault(TestShop::Answer::silent());

    QObject owner;
    QElapsedTimer clock;
    clock.start();
    const std::optional<Batch> batch =
        awaitBatch(StoreAPI::fetch(m_network, shop.url(), munich, &owner), 20000);
    const qint64 elapsed = clock.elapsed();
    qInfo("silent shop: the fetch ended after %lld ms", elapsed);

    QVERIFY(batch);
    QCOMPARE(*batch, Batch{});
    QVERIFY2(elapsed >= 5000 && elapsed <= 20000, "time-out far from 6 s");
    // The client gives the request up by closing its connection.
    QTRY_COMPARE(shop.request(0).state, TestShop::State::closedByClient);
}

void TestFetch::slowButSteadyAnswerDoesNotTimeOut()
{
    TestShop shop;
    QVERIFY(shop.start());
    // 16 bytes, one every 500 ms: 7.5 s in all, but never 6 s without progress. Completed, this
    // HTML answer gives serviceUnavailable true, so a time-out cannot pass for it.
    const QByteArray body = "<p>langsam..</p>";
    QCOMPARE(body.size(), 16);
    shop.setDefault(TestShop::Answer::withStatus(200, "text/html", body).dripping(1, 500));

    QObject owner;
    QElapsedTimer clock;
    clock.start();
    const std::optional<Batch> batch =
        awaitBatch(StoreAPI::fetch(m_network, shop.url(), munich, &owner), 20000);
    const qint64 elapsed = clock.elapsed();
    qInfo("dripping shop: the fetch ended after %lld ms", elapsed);

    QVERIFY(batch);
    QCOMPARE(shop.request(0).state, TestShop::State::answered);
    QCOMPARE(*batch, (Batch{{}, true}));
    QVERIFY2(elapsed > StoreAPI::transferTimeoutMs,
             "the answer took less than the time-out, so this shows nothing");
}

void TestFetch::abortEndsAtOnce()
{
    TestShop shop;
    QVERIFY(shop.start());
    shop.setDefault(TestShop::Answer::json(realisticAnswer).delayed(4000));

    QObject owner;
    Fetch *fetch = StoreAPI::fetch(m_network, shop.url(), munich, &owner);
    QSignalSpy finished(fetch, &Fetch::finished);
    QTRY_COMPARE(shop.requestCount(), 1);
    QVERIFY(!fetch->isFinished());

    fetch->abort();
    QCOMPARE(finished.size(), 1); // synchronously, not after the shop's answer
    QCOMPARE(finished.at(0).at(0).value<Batch>(), Batch{});
    QVERIFY(fetch->isFinished());
    fetch->abort();
    QCOMPARE(finished.size(), 1);

    // The request is gone on the wire too, long before the shop's answer was due.
    QTRY_COMPARE_WITH_TIMEOUT(shop.request(0).state, TestShop::State::closedByClient, 3000);
    QCOMPARE(shop.openNow(), 0);
    QCOMPARE(finished.size(), 1);
}

void TestFetch::destroyingCancelsSilently()
{
    TestShop shop;
    QVERIFY(shop.start());
    shop.setDefault(TestShop::Answer::silent());

    auto owner = std::make_unique<QObject>();
    Fetch *fetch = StoreAPI::fetch(m_network, shop.url(), munich, owner.get());
    QSignalSpy finished(fetch, &Fetch::finished);
    QTRY_COMPARE(shop.requestCount(), 1);

    owner.reset(); // takes the Fetch with it
    // Closed by the destruction, not by the client's own 6 s time-out later on.
    QTRY_COMPARE_WITH_TIMEOUT(shop.request(0).state, TestShop::State::closedByClient, 3000);
    QCOMPARE(shop.openNow(), 0);
    QCOMPARE(finished.size(), 0);
}

void TestFetch::parseShopAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("host");

    QTest::newRow("http with port")
        << QStringLiteral("http://127.0.0.1:8080") << true << QStringLiteral("127.0.0.1");
    QTest::newRow("https") << QStringLiteral("https://www.apple.com") << true
                           << QStringLiteral("www.apple.com");
    QTest::newRow("scheme in capitals, path")
        << QStringLiteral("HTTPS://shop.example/basis/") << true << QStringLiteral("shop.example");

    QTest::newRow("ftp") << QStringLiteral("ftp://x") << false << QString();
    QTest::newRow("no scheme") << QStringLiteral("www.apple.com") << false << QString();
    QTest::newRow("no host") << QStringLiteral("https://") << false << QString();
    QTest::newRow("empty") << QString() << false << QString();
    QTest::newRow("path only") << QStringLiteral("http:///path") << false << QString();
    QTest::newRow("file") << QStringLiteral("file:///tmp/shop") << false << QString();
    QTest::newRow("mailto") << QStringLiteral("mailto:shop@example.org") << false << QString();
    QTest::newRow("blank in host") << QStringLiteral("http://shop example") << false << QString();
}

void TestFetch::parseShopAddress()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(QString, host);

    const std::optional<QUrl> url = ShopAddress::parse(text);
    QCOMPARE(url.has_value(), accepted);
    if (url) {
        QCOMPARE(url->host(), host);
        QVERIFY(url->scheme() == u"http" || url->scheme() == u"https");
    }
}

QTEST_GUILESS_MAIN(TestFetch)
#include "tst_fetch.moc"
