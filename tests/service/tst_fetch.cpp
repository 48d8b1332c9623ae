/*
 * Runs queries against a shop on this machine and checks the one batch that comes back: its
 * readings, whether it ends the refresh, the wait it asks for and the reason of a failure. Most
 * tests first tell a TestShop how to answer, then start the query, wait in awaitBatch(), which
 * turns the event loop, and finally compare the batch with what the shop recorded on the wire. The
 * queries share one network manager, so a connection that one test leaves behind can matter to the
 * next. The last two tests need no connection: they read shop addresses from plain text and from a
 * settings file.
 */
#include "model/batch.h"
#include "model/instant.h"
#include "model/reading.h"
#include "model/store.h"
#include "service/fetch.h"
#include "service/fulfilment.h"
#include "service/shopaddress.h"
#include "support/shopanswers.h"
#include "support/testcertificates.h"
#include "support/testclock.h"
#include "support/testshop.h"
#include "support/tlsfront.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSettings>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <QLocale>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

// QTest::addColumn() and QFETCH keep their values in a QVariant, so a type used as a column has to
// be known to the metatype system. The macro belongs at global scope and before the first use as a
// column.
Q_DECLARE_METATYPE(TestShop::Answer)
Q_DECLARE_METATYPE(TestCertificates::Server)

using namespace Qt::StringLiterals;

namespace {

// The location of nearly all the queries here. It comes back as location=80331 in the expected
// request target and as /stock/80331 with the LineProtocol.
const QString munich = QStringLiteral("80331");

// The batch as it was before the reason was kept, and the reason's key.
Batch withoutReason(Batch batch)
{
    // The batch is a copy, so the caller's own keeps its reason for the next check. With the
    // reason gone, the rest can be compared with a whole Batch{} at once, which also catches a
    // reading, a wait or an endsRefresh that should not be there.
    batch.failure = {};
    return batch;
}

// A batch without a failure is expected to give an empty key, so otherProtocol() can compare good
// and failed answers in the same way.
QString reasonOf(const Batch &batch)
{
    return batch.failure.key();
}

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

// The expected tree down to the list of stores, but with no store in it. outcome() expects no
// readings from it and a refresh that goes on; requestOnTheWire() uses it because there the answer
// does not matter.
const QByteArray emptyStores = R"({"body":{"content":{"pickupMessage":{"stores":[]}}}})";

constexpr qint64 mebibyte = 1024 * 1024;

// A valid answer that takes the reader a while: many store entries outside the catalogue,
// each of whose names is folded and compared, then one real store.
QByteArray slowToParse()
{
    QByteArray entries;
    // An entry is about 66 bytes long, so 60000 of them come to nearly 4 MB. That stays below
    // Http::maxBodyBytes (8 MiB); with about twice as many the answer would be given up for its
    // size and would not reach the parser.
    for (int i = 0; i < 60000; ++i)
        entries += R"({"storeName":"Apple Filiale Nummer )" + QByteArray::number(i) +
                   R"(","partsAvailability":{}},)";
    QByteArray body = realisticAnswer;
    // The entries end with a comma, so they fit in front of the first real store and the array
    // stays valid. The three stores of realisticAnswer follow them unchanged.
    body.replace(R"("stores": [)", R"("stores": [)" + entries);
    return body;
}

// The store ids that a batch's readings belong to.
QSet<QString> storesIn(const Batch &batch)
{
    QSet<QString> ids;
    for (auto it = batch.readings.constBegin(); it != batch.readings.constEnd(); ++it) {
        // A key is the store's id followed by the part number. The test of the length keeps a
        // store whose id is merely the beginning of another id from matching: for "rosen" and
        // MK2D4ZD/A the key must have 5 + 9 = 14 characters.
        for (const Store &store : Store::all()) {
            if (it.key().startsWith(store.id) && it.key().size() == store.id.size() + 9)
                ids.insert(store.id.toString()); // a part number has 9 characters
        }
    }
    return ids;
}

// The catalogue stores at one postal code.
QSet<QString> storesAt(const QString &zip)
{
    // The expected side to storesIn(). Both give sets of ids, so neither the order of the stores
    // nor the number of parts per store plays a role in the comparison.
    QSet<QString> ids;
    for (const Store &store : Store::all()) {
        if (store.zip == zip)
            ids.insert(store.id.toString());
    }
    return ids;
}

// An instant as the shop writes it in an HTTP date.
QByteArray httpDate(Instant at)
{
    // The C locale gives the English names of days and months whatever the machine is set to. GMT
    // stands in the format as quoted text and converts nothing, hence toUTC() first. 08:31:30 UTC
    // on 2 November 2026 becomes "Mon, 02 Nov 2026 08:31:30 GMT".
    return QLocale::c()
        .toString(Instants::toDateTime(at).toUTC(), u"ddd, dd MMM yyyy hh:mm:ss 'GMT'"_s)
        .toLatin1();
}

// A port on 127.0.0.1 where nothing listens (it was free a moment ago).
quint16 closedPort()
{
    // Port 0 lets the system choose a free one. If listening fails, the function gives 0, which
    // outcome() checks for before it uses the port.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    // Read before close(), as a server that no longer listens reports port 0.
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// A shop of another kind: one plain-text line per reading key that can be picked up, at a path
// of its own; a 404 there means nothing can be picked up. It notes the thread it interprets on.
class LineProtocol final : public ShopProtocol
{
public:
    QNetworkRequest request(const QUrl &shop, const QString &location) const override
    {
        // Only the path comes from the protocol; scheme, host and port stay those of the shop
        // address. For the location 80331 the shop sees the target /stock/80331.
        QNetworkRequest request(ShopAddress::withPath(shop, u"/stock/"_s + location));
        request.setRawHeader("Accept", "text/plain");
        return request;
    }

    // Decides by the head alone, before there is a body. If it says no, interpret() is still
    // called, but with an empty body: a 404 in text/plain fails on the status, a 200 in
    // application/json on the type.
    bool readsBody(const Http::Head &head) const override
    {
        return head.status == 200 && head.header("Content-Type").startsWith("text/plain");
    }

    Batch interpret(const Http::Answer &answer) const override
    {
        // Both notes are taken before the first return, so they hold for a 404 and a 500 as well.
        // otherProtocol() reads them once the batch has arrived.
        interpretedOnMain = QThread::currentThread() == qApp->thread();
        bodyRead = !answer.body.isEmpty();
        // A batch without a failure: for this shop a 404 is a proper answer that says nothing can
        // be picked up, so reasonOf() stays empty for it.
        if (answer.head.status == 404)
            return Batch{{}, false};
        if (answer.head.status != 200) {
            // failureAt() is given the address and the kind; the status has to be added by hand.
            QueryFailure failure = Http::failureAt(answer.url, QueryFailure::Kind::httpStatus);
            failure.status = answer.head.status;
            return Batch{{}, false, std::nullopt, failure};
        }
        ReadingMap readings;
        // Text that ends in a line break yields an empty last piece: "a\nb\n" splits into three.
        // Without the test for an empty line that piece would become a reading with an empty key.
        for (const QByteArray &line : answer.body.split('\n')) {
            if (!line.isEmpty())
                readings.insert(QString::fromLatin1(line), Reading{u"Heute"_s, true, answer.at});
        }
        return Batch{readings, false};
    }

    // Mutable because interpret() is const, atomic because it may run on the worker thread while
    // the test reads the flags on the main thread.
    mutable std::atomic<bool> interpretedOnMain = false;
    mutable std::atomic<bool> bodyRead = false;
};

} // namespace

// Qt Test runs the private slots in the order of their declaration, initTestCase() once before the
// others. A slot whose name ends in _data fills the table for the test of the same name, which
// then runs once per row.
class tst_Fetch : public QObject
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

    void redirectLimits_data();
    void redirectLimits();
    void interimStatusIsNoAnswer_data();
    void interimStatusIsNoAnswer();
    void interimStatusSparesTheOthers();

    void silentShopTimesOut();
    void slowButSteadyAnswerDoesNotTimeOut();
    void deadlineEndsEveryQuery_data();
    void deadlineEndsEveryQuery();
    void answerSizeIsBounded_data();
    void answerSizeIsBounded();
    void abortEndsAtOnce();
    void destroyingCancelsSilently();
    void stopWhileParsing_data();
    void stopWhileParsing();

    void failureReasons_data();
    void failureReasons();
    void certificateReasons_data();
    void certificateReasons();
    void refusalAsksToWait_data();
    void refusalAsksToWait();

    void credentialsGoToTheShop();
    void otherProtocol_data();
    void otherProtocol();
    void parseShopAddress_data();
    void parseShopAddress();
    void configuredFromSettings_data();
    void configuredFromSettings();

private:
    // Waits for the one `finished` of `fetch`; nothing if it did not come within `timeoutMs`.
    static std::optional<Batch> awaitBatch(Fetch *fetch, int timeoutMs = 10000);

    // One manager for the whole run. interimStatusIsNoAnswer() depends on it: an answer left over
    // on a connection could reach the next query only if both go through the same manager.
    QNetworkAccessManager m_network;
};

std::optional<Batch> tst_Fetch::awaitBatch(Fetch *fetch, int timeoutMs)
{
    // The spy hears only what is emitted from here on. Call this directly after starting the
    // query, with no turn of the event loop in between; a batch that came earlier would be missed
    // and the wait would run to its end.
    QSignalSpy finished(fetch, &Fetch::finished);
    // The batch always arrives on the thread that made the Fetch, this test's main thread.
    bool elsewhere = false;
    // The direct connection runs the lambda on the thread that emits the signal. A queued one
    // would move it to the main thread first, and the check could not notice a batch sent from the
    // worker.
    const QMetaObject::Connection onThread = connect(
        fetch, &Fetch::finished, fetch,
        [&elsewhere] { elsewhere = elsewhere || QThread::currentThread() != qApp->thread(); },
        Qt::DirectConnection);
    const bool arrived = finished.wait(timeoutMs);
    // The lambda holds a reference to a local variable, so it must be gone before the function
    // returns; a later signal would otherwise write to a variable that no longer exists.
    disconnect(onThread);
    // Three failures share one result: no batch in time, more than one batch, or a batch from
    // another thread. A QVERIFY on the returned optional therefore covers them all.
    if (!arrived || finished.size() != 1 || elsewhere)
        return std::nullopt;
    return finished.at(0).at(0).value<Batch>();
}

void tst_Fetch::initTestCase()
{
    // Everything stays on this machine, whatever proxy the environment names.
    m_network.setProxy(QNetworkProxy::NoProxy);
}

void tst_Fetch::outcome_data()
{
    using Answer = TestShop::Answer;
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("refused"); // connect to a port where nothing listens
    QTest::addColumn<int>("readings");
    QTest::addColumn<bool>("endsRefresh");

    const QByteArray page = "<html><body>Fehler</body></html>";
    // 403, 404 and 429 end the refresh, whatever the body holds, even good JSON. The other
    // statuses that are not 200 (201, 410, 500, 503) bring no readings either but let the refresh
    // go on.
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

    // With a 200 the type in the header decides first. A type that is not taken for JSON ends the
    // refresh even if the body would parse, and so do a missing type and one in capitals: the
    // value is compared as it stands, unlike the header's name further down.
    QTest::newRow("200 text/html")
        << Answer::withStatus(200, "text/html; charset=utf-8", page) << false << 0 << true;
    QTest::newRow("200 without Content-Type")
        << Answer::withStatus(200, {}, realisticAnswer) << false << 0 << true;
    QTest::newRow("200 JSON type in capitals")
        << Answer::withStatus(200, "APPLICATION/JSON", realisticAnswer) << false << 0 << true;
    // Once the type says JSON, a body that cannot be used is a failure of this query alone: no
    // readings, but endsRefresh stays false. Compare the text/html rows, where it is true.
    QTest::newRow("200 JSON, HTML body")
        << Answer::withStatus(200, "application/json; charset=utf-8", "<html>404</html>") << false
        << 0 << false;
    QTest::newRow("200 JSON, empty body") << Answer::json({}) << false << 0 << false;
    QTest::newRow("200 JSON, top-level array") << Answer::json("[]") << false << 0 << false;
    QTest::newRow("200 JSON, empty stores") << Answer::json(emptyStores) << false << 0 << false;
    QTest::newRow("200 JSON, cut short")
        << Answer::json(realisticAnswer).closingAfter(200) << false << 0 << false;

    // 16 is two catalogue stores with 8 parts each. The single part of Apple Marienplatz, which is
    // outside the catalogue, is dropped.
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

void tst_Fetch::outcome()
{
    QFETCH(TestShop::Answer, answer);
    QFETCH(bool, refused);
    QFETCH(int, readings);
    QFETCH(bool, endsRefresh);

    TestShop shop;
    QVERIFY(shop.start());
    shop.setDefault(answer); // also for any retry the client makes on a reset connection
    QUrl address = shop.url();
    // The shop goes on running but is not asked: only the port in the address changes. That is why
    // the check of its request count below leaves this row out.
    if (refused) {
        const quint16 port = closedPort();
        QVERIFY(port != 0);
        address.setPort(port);
    }

    // This query is given no clock of its own. The two times around it enclose the moment of the
    // answer, so the readings' time must lie between them.
    const Instant before = ReferenceClock::now();
    QObject owner;
    Fetch *fetch = StoreAPI::fetch(m_network, address, munich, &owner);
    // The owner deletes the Fetch when it goes out of scope, so the tests never delete one
    // themselves.
    QCOMPARE(fetch->parent(), &owner);
    QCOMPARE(fetch->location(), munich);
    const std::optional<Batch> batch = awaitBatch(fetch);
    const Instant after = ReferenceClock::now();
    QVERIFY(batch);
    QVERIFY(fetch->isFinished());
    if (!refused)
        QVERIFY(shop.requestCount() >= 1);

    QCOMPARE(batch->endsRefresh, endsRefresh);
    QCOMPARE(int(batch->readings.size()), readings);
    for (const Reading &reading : batch->readings)
        QVERIFY(reading.checked >= before && reading.checked <= after);

    // One answer has one time: the readings are compared with the first of them, to the second.
    if (readings > 0) {
        const Instant at = batch->readings.constBegin()->checked;
        for (const Reading &reading : batch->readings)
            QCOMPARE(Instants::toSeconds(reading.checked), Instants::toSeconds(at));
        const ReadingMap &map = batch->readings;
        // These five show how the text is made. Tags are removed, so "Heute <b>abholbar</b>" reads
        // "Heute abholbar"; &nbsp; becomes a blank; and an ineligible part reads "Keine Abholung",
        // both when the shop sends no quote (MK2F4ZD/A) and when it sends an empty one
        // (MK2L4ZD/A). Only "available" counts as something to pick up.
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

void tst_Fetch::requestOnTheWire_data()
{
    // Both bases must lead to the same target. With "/" a plain joining of the two paths would
    // give a double slash at the front.
    QTest::addColumn<QString>("basePath");
    QTest::newRow("base without path") << QString();
    QTest::newRow("base with trailing slash") << QStringLiteral("/");
}

void tst_Fetch::requestOnTheWire()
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
    // Compared byte for byte, so the order of the parameters counts as well, and the slash in the
    // part numbers has to go out as it is and not as %2F.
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
    // The check above looks at one value for the name. Counting shows that no second User-Agent,
    // such as a default of the network library, went out beside it; header names do not depend on
    // case, so neither does the comparison.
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

void tst_Fetch::followsRedirect_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("302") << 302;
    QTest::newRow("301") << 301;
    QTest::newRow("307") << 307;
}

void tst_Fetch::followsRedirect()
{
    QFETCH(int, status);

    TestShop shop;
    QVERIFY(shop.start());
    const QByteArray moved = "/de/shop/moved?location=80331";
    // Only the first address redirects; any other path gets the full answer. A follow-up to a
    // wrong address would therefore still bring 16 readings, which is why the targets are checked
    // below.
    shop.setHandler([&](const TestShop::Request &request) {
        if (request.path() == u"/de/shop/fulfillment-messages")
            return TestShop::Answer::redirect(moved, status);
        return TestShop::Answer::json(realisticAnswer);
    });

    QObject owner;
    const std::optional<Batch> batch =
        awaitBatch(StoreAPI::fetch(m_network, shop.url(), munich, &owner));
    QVERIFY(batch);
    QCOMPARE(batch->endsRefresh, false);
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
    // And nothing else: the first request once, the follow-up once.
    QCOMPARE(shop.requestCount(), 2);
}

void tst_Fetch::redirectLimits_data()
{
    QTest::addColumn<int>("hops");            // redirects along /hop/1, /hop/2, ... then the answer
    QTest::addColumn<QByteArray>("location"); // instead: one redirect to this ("-": no Location)
    QTest::addColumn<int>("readings");
    QTest::addColumn<int>("requests");

    // The first request is not a redirect, so 10 hops make 1 + 10 = 11 requests. With 11 hops the
    // 11th request is answered with a redirect too; it is not followed, so the count stays at 11
    // and there are no readings.
    QTest::newRow("10 redirects, then the answer") << 10 << QByteArray() << 16 << 11;
    QTest::newRow("11 redirects: the 11th is not followed") << 11 << QByteArray() << 0 << 11;
    // The shop's own request count shows that the client stopped after the first answer. Neither
    // failure ends the refresh.
    QTest::newRow("redirect to ftp") << 0 << QByteArray("ftp://127.0.0.1/x") << 0 << 1;
    QTest::newRow("redirect without Location") << 0 << QByteArray("-") << 0 << 1;
}

// Every hop is a request of its own on the wire, one after the other.
void tst_Fetch::redirectLimits()
{
    QFETCH(int, hops);
    QFETCH(QByteArray, location);
    QFETCH(int, readings);
    QFETCH(int, requests);

    TestShop shop;
    QVERIFY(shop.start());
    shop.setHandler([&](const TestShop::Request &request) {
        if (location == "-")
            return TestShop::Answer::withStatus(302);
        if (!location.isEmpty())
            return TestShop::Answer::redirect(location);
        // The index counts from 0. With 10 hops the requests 0 to 9 are redirected, to /hop/1 up
        // to /hop/10, and request 10 gets the answer.
        if (request.index < hops)
            return TestShop::Answer::redirect("/hop/" + QByteArray::number(request.index + 1) +
                                              "?location=80331");
        return TestShop::Answer::json(realisticAnswer);
    });

    QObject owner;
    const std::optional<Batch> batch =
        awaitBatch(StoreAPI::fetch(m_network, shop.url(), munich, &owner));
    QVERIFY(batch);
    QCOMPARE(int(batch->readings.size()), readings);
    QCOMPARE(batch->endsRefresh, false);
    QCOMPARE(shop.requestCount(), requests);
    QCOMPARE(shop.maxOpen(), 1);
}

void tst_Fetch::interimStatusIsNoAnswer_data()
{
    // False where the query ends with the interim status as its failure, true where it still gets
    // the real answer.
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("firstAnswered");
    QTest::newRow("102 Processing") << 102 << false;
    QTest::newRow("103 Early Hints") << 103 << false;
    // Qt reads past a 100 Continue by itself.
    QTest::newRow("100 Continue") << 100 << true;
}

// Qt 6.4 takes a 102 or 103 for the final status, ends the request with it and leaves the real
// answer on the connection. That request fails, and the queries after it get their own answers.
void tst_Fetch::interimStatusIsNoAnswer()
{
    QFETCH(int, status);
    QFETCH(bool, firstAnswered);

    TestShop shop;
    QVERIFY(shop.start());
    const QStringList zips = ShopAnswers::sortedZips.mid(0, 4);
    shop.setHandler([&](const TestShop::Request &request) {
        const QString location = ShopAnswers::locationOf(request);
        // The answer depends on the location asked for. If a query were handed the answer meant
        // for another, storesIn() would show the stores of the wrong postal code.
        TestShop::Answer answer = TestShop::Answer::json(ShopAnswers::answerFor(location));
        // The pause separates the two on the wire: the interim status is read alone, and the real
        // answer arrives when the request may already have ended.
        if (location == zips.first())
            answer.interimStatus(status).delayed(100); // the real answer a little later
        return answer;
    });

    // One query after the other, and the first is the disturbed one. The three that follow would
    // be the ones to pick up its late answer if its connection were used again.
    for (const QString &zip : zips) {
        QObject owner;
        const std::optional<Batch> batch =
            awaitBatch(StoreAPI::fetch(m_network, shop.url(), zip, &owner));
        QVERIFY(batch);
        QCOMPARE(batch->endsRefresh, false);
        if (zip == zips.first() && !firstAnswered) {
            QCOMPARE(withoutReason(*batch), Batch{});
            QCOMPARE(reasonOf(*batch), u"interimStatus"_s);
            QCOMPARE(batch->failure.status, status);
        } else
            QCOMPARE(storesIn(*batch), storesAt(zip));
    }
}

// The queries in flight when an interim status comes get their own answers, and those that
// start after it get theirs on new connections.
void tst_Fetch::interimStatusSparesTheOthers()
{
    TestShop shop;
    QVERIFY(shop.start());
    // Six postal codes in three parts: the first meets the interim status, numbers 1 to 3 are
    // under way before it, numbers 4 and 5 start after it.
    const QStringList zips = ShopAnswers::sortedZips.mid(0, 6);
    shop.setHandler([&](const TestShop::Request &request) {
        const QString location = ShopAnswers::locationOf(request);
        TestShop::Answer answer = TestShop::Answer::json(ShopAnswers::answerFor(location));
        if (location == zips.first())
            return answer.interimStatus(102).delayed(100);
        return answer.delayed(400); // still in flight when the interim status comes
    });

    QObject owner;
    // Held by pointer because a QSignalSpy is a QObject and can be neither copied nor moved, which
    // a growing vector would need.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    const auto start = [&](const QString &zip) {
        Fetch *fetch = StoreAPI::fetch(m_network, shop.url(), zip, &owner);
        spies.push_back(std::make_unique<QSignalSpy>(fetch, &Fetch::finished));
        return fetch;
    };
    for (const QString &zip : zips.mid(1, 3))
        start(zip);
    // Waits until the three requests have reached the shop. Without this the interim status could
    // come before they are in flight, and the test would not show what it is meant to.
    QTRY_COMPARE(shop.requestCount(), 3);
    const std::optional<Batch> interim =
        awaitBatch(StoreAPI::fetch(m_network, shop.url(), zips.first(), &owner), 3000);
    QVERIFY(interim);
    QCOMPARE(withoutReason(*interim), Batch{});
    QCOMPARE(reasonOf(*interim), u"interimStatus"_s);
    // The vector now holds five spies, for the postal codes 1 to 3 and then 4 and 5. The first
    // code has none, as awaitBatch() watched it; hence the + 1 in the loop below.
    for (const QString &zip : zips.mid(4))
        start(zip);

    // Not failed, and not left to the 6 s no-progress time-out either.
    const auto allEnded = [&] {
        return std::all_of(spies.begin(), spies.end(),
                           [](const auto &spy) { return !spy->isEmpty(); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(allEnded(), 3000);
    for (std::size_t i = 0; i < spies.size(); ++i) {
        const QString zip = zips.at(qsizetype(i) + 1); // all but the first, in order
        QCOMPARE(spies[i]->size(), 1);
        QCOMPARE(storesIn(spies[i]->at(0).at(0).value<Batch>()), storesAt(zip));
    }
}

void tst_Fetch::silentShopTimesOut()
{
    TestShop shop;
    QVERIFY(shop.start());
    shop.setDefault(TestShop::Answer::silent());

    QObject owner;
    QElapsedTimer clock;
    clock.start();
    // The default wait of 10 s would do for a time-out of 6 s, but the longer one lets a late end
    // be reported with its measured time.
    const std::optional<Batch> batch =
        awaitBatch(StoreAPI::fetch(m_network, shop.url(), munich, &owner), 20000);
    const qint64 elapsed = clock.elapsed();
    qInfo("silent shop: the fetch ended after %lld ms", elapsed);

    QVERIFY(batch);
    QCOMPARE(withoutReason(*batch), Batch{});
    QCOMPARE(reasonOf(*batch), u"timedOut"_s);
    // The lower limit tells the time-out from a query that failed early for some other reason; the
    // upper one leaves room for a busy machine.
    QVERIFY2(elapsed >= 5000 && elapsed <= 20000, "time-out far from 6 s");
    // The client gives the request up by closing its connection.
    QTRY_COMPARE(shop.request(0).state, TestShop::State::closedByClient);
}

void tst_Fetch::slowButSteadyAnswerDoesNotTimeOut()
{
    TestShop shop;
    QVERIFY(shop.start());
    // 16 bytes, one every 500 ms: 7.5 s in all, but never 6 s without progress. Completed, this
    // HTML answer gives endsRefresh true, so a time-out cannot pass for it.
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
    // The shop got its last byte out, so the client did not hang up in between.
    QCOMPARE(shop.request(0).state, TestShop::State::answered);
    QCOMPARE(withoutReason(*batch), (Batch{{}, true}));
    QCOMPARE(reasonOf(*batch), u"notJson"_s);
    QVERIFY2(elapsed > Http::transferTimeoutMs,
             "the answer took less than the time-out, so this shows nothing");
}

void tst_Fetch::deadlineEndsEveryQuery_data()
{
    using Answer = TestShop::Answer;
    QTest::addColumn<Answer>("answer");

    // Each makes progress well within the 6 s no-progress time-out and never ends by itself.
    QTest::newRow("body trickles a byte a second")
        << Answer::json(realisticAnswer).dripping(1, 1000);
    QTest::newRow("endless headers") << Answer::json(realisticAnswer).endlessHeaders(100);
    QTest::newRow("endless chunk extension")
        << Answer::json(realisticAnswer).endlessChunkExtension(100);
}

// With the deadline at 1.5 s each of them ends after 1.5 s, as a failure, and its connection
// with it.
void tst_Fetch::deadlineEndsEveryQuery()
{
    QFETCH(TestShop::Answer, answer);

    TestShop shop;
    QVERIFY(shop.start());
    shop.setDefault(answer);

    QObject owner;
    QElapsedTimer clock;
    clock.start();
    // Made with the constructor, which takes the deadline in milliseconds; the calls of
    // StoreAPI::fetch() in these tests pass none. The owner takes charge of the object through the
    // last argument.
    const std::optional<Batch> batch = awaitBatch(
        new Fetch(m_network, shop.url(), munich, Instants::systemClock(), {1500}, &owner), 20000);
    const qint64 elapsed = clock.elapsed();
    qInfo("%s: the fetch ended after %lld ms", QTest::currentDataTag(), elapsed);

    QVERIFY(batch);
    QCOMPARE(withoutReason(*batch), Batch{});
    QCOMPARE(reasonOf(*batch), u"deadline"_s);
    // Not the no-progress time-out: that would take 6 s.
    QVERIFY2(elapsed >= 1400 && elapsed < 4500, "not ended by the deadline");
    // Shorter than the other waits for a closed connection: the deadline must close it at once and
    // not leave it to the 6 s time-out.
    QTRY_COMPARE_WITH_TIMEOUT(shop.request(0).state, TestShop::State::closedByClient, 1000);
    QCOMPARE(shop.openConnections(), 0);
}

void tst_Fetch::answerSizeIsBounded_data()
{
    using Answer = TestShop::Answer;
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<int>("readings");

    // Valid JSON all of them: the answer and then blanks.
    const qint64 limit = Http::maxBodyBytes;
    // Fills the answer up to the limit exactly, so the first row has a body of 8388608 bytes and
    // must still be read. The second has 8388609 and must not, although JSON allows the added
    // blanks.
    const qint64 blanks = limit - realisticAnswer.size();
    QTest::newRow("exactly 8 MiB") << Answer::json(realisticAnswer).filled(blanks) << 16;
    QTest::newRow("8 MiB and one byte, with its length")
        << Answer::json(realisticAnswer).filled(blanks + 1) << 0;
    QTest::newRow("256 MiB without a length")
        << Answer::json(realisticAnswer).filled(256 * mebibyte).withoutLength() << 0;
    QTest::newRow("256 MiB in chunks")
        << Answer::json(realisticAnswer).filled(256 * mebibyte).inChunks() << 0;
    // Such a status brings no readings anyway, so the count of 0 proves nothing here. What matters
    // in this row is that the connection is closed and that little was sent: the limit holds for
    // the body of an error too.
    QTest::newRow("256 MiB of a 500 answer")
        << Answer::withStatus(500, "text/html").filled(256 * mebibyte).withoutLength() << 0;
}

// An answer over the limit is given up as soon as it passes it: a failure, whatever it holds,
// and the shop never gets to send much more.
void tst_Fetch::answerSizeIsBounded()
{
    QFETCH(TestShop::Answer, answer);
    QFETCH(int, readings);

    TestShop shop;
    QVERIFY(shop.start());
    shop.setDefault(answer);

    QObject owner;
    const std::optional<Batch> batch =
        awaitBatch(StoreAPI::fetch(m_network, shop.url(), munich, &owner), 30000);
    QVERIFY(batch);
    QCOMPARE(int(batch->readings.size()), readings);
    QCOMPARE(batch->endsRefresh, false);
    QCOMPARE(shop.requestCount(), 1);
    if (readings > 0) {
        QCOMPARE(shop.request(0).state, TestShop::State::answered);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(shop.request(0).state, TestShop::State::closedByClient, 3000);
        // The shop counts what it has written, part of which may still be waiting in the buffers
        // between the two. The mark is therefore 32 MiB, clear of the limit of 8 but far from the
        // 256 on offer. In the row with one byte too many it is met in any case; there the closed
        // connection is the proof.
        const qint64 sent = shop.request(0).bodyBytesSent;
        qInfo("%s: the shop sent %.1f MiB", QTest::currentDataTag(), double(sent) / mebibyte);
        QVERIFY2(sent < 32 * mebibyte, "the client kept reading far past the limit");
    }
}

void tst_Fetch::abortEndsAtOnce()
{
    TestShop shop;
    QVERIFY(shop.start());
    shop.setDefault(TestShop::Answer::json(realisticAnswer).delayed(4000));

    QObject owner;
    Fetch *fetch = StoreAPI::fetch(m_network, shop.url(), munich, &owner);
    QSignalSpy finished(fetch, &Fetch::finished);
    // The request has to be at the shop before the abort, or there would be no connection to see
    // closed. The 4 s delay keeps the answer away in the meantime.
    QTRY_COMPARE(shop.requestCount(), 1);
    QVERIFY(!fetch->isFinished());

    fetch->abort();
    QCOMPARE(finished.size(), 1); // synchronously, not after the shop's answer
    QCOMPARE(withoutReason(finished.at(0).at(0).value<Batch>()), Batch{});
    QCOMPARE(reasonOf(finished.at(0).at(0).value<Batch>()), u"cancelled"_s);
    QVERIFY(fetch->isFinished());
    // A second abort() on a finished query does nothing: the batch is announced once.
    fetch->abort();
    QCOMPARE(finished.size(), 1);

    // The request is gone on the wire too, long before the shop's answer was due.
    QTRY_COMPARE_WITH_TIMEOUT(shop.request(0).state, TestShop::State::closedByClient, 3000);
    QCOMPARE(shop.openNow(), 0);
    QCOMPARE(finished.size(), 1);
}

void tst_Fetch::destroyingCancelsSilently()
{
    TestShop shop;
    QVERIFY(shop.start());
    shop.setDefault(TestShop::Answer::silent());

    // Held by pointer so that the test can choose the moment at which owner and Fetch are
    // destroyed.
    auto owner = std::make_unique<QObject>();
    Fetch *fetch = StoreAPI::fetch(m_network, shop.url(), munich, owner.get());
    QSignalSpy finished(fetch, &Fetch::finished);
    QTRY_COMPARE(shop.requestCount(), 1);

    owner.reset(); // takes the Fetch with it
    // Closed by the destruction, not by the client's own 6 s time-out later on.
    QTRY_COMPARE_WITH_TIMEOUT(shop.request(0).state, TestShop::State::closedByClient, 3000);
    QCOMPARE(shop.openNow(), 0);
    // The spy is an object of its own and keeps its list when the Fetch is gone, so it can still
    // be asked. The pointer to the Fetch must not be used after the reset.
    QCOMPARE(finished.size(), 0);
}

void tst_Fetch::stopWhileParsing_data()
{
    QTest::addColumn<bool>("destroy"); // else abort()
    QTest::newRow("abort") << false;
    QTest::newRow("destroy") << true;
}

// The answer is parsed on a worker thread while the main thread goes on. A Fetch stopped in the
// meantime has ended (abort: with one empty batch) and hears nothing from the parse that ends
// after it; a destroyed one never speaks again.
void tst_Fetch::stopWhileParsing()
{
    QFETCH(bool, destroy);

    TestShop shop;
    QVERIFY(shop.start());
    shop.setDefault(TestShop::Answer::json(slowToParse()));

    auto owner = std::make_unique<QObject>();
    Fetch *fetch = StoreAPI::fetch(m_network, shop.url(), munich, owner.get());
    QSignalSpy finished(fetch, &Fetch::finished);
    QElapsedTimer clock;
    clock.start();
    // Turns the loop by hand instead of waiting for a signal: the test has to act in the short
    // time between the start of the parse and its end. The loop also stops if the batch arrives or
    // 20 s have passed, and the two checks after it tell these cases apart.
    while (!fetch->isParsing() && finished.isEmpty() && clock.elapsed() < 20000)
        QCoreApplication::processEvents();
    QVERIFY2(finished.isEmpty(), "the answer was parsed before the event loop turned again");
    QVERIFY(fetch->isParsing());
    QCOMPARE(shop.request(0).state, TestShop::State::answered);
    // The event loop goes on turning while the worker parses.
    int turns = 0;
    // Counts turns in which the parse is still running. A parse on the main thread would block the
    // first of them, and the count would not reach 3.
    for (; turns < 3 && fetch->isParsing(); ++turns)
        QCoreApplication::processEvents();
    QCOMPARE(turns, 3);

    if (destroy) {
        // From here on the pointer to the Fetch is invalid; the code below uses only the spy.
        owner.reset();
    } else {
        fetch->abort();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(withoutReason(finished.at(0).at(0).value<Batch>()), Batch{});
        QCOMPARE(reasonOf(finished.at(0).at(0).value<Batch>()), u"cancelled"_s);
    }
    // The parse (some hundred milliseconds) ends meanwhile; what it posts goes nowhere.
    QTest::qWait(1500);
    // qWait() has turned the event loop all the while, so a result sent by the worker would have
    // been delivered by now. The aborted query keeps its one batch, the destroyed one has none.
    QCOMPARE(finished.size(), destroy ? 0 : 1);

    // The worker is free for the next answer.
    QObject again;
    // A new owner, as the first may be gone, and the short answer. Its 16 readings show that the
    // abandoned parse left nothing behind that blocks or mixes with the next one.
    shop.setDefault(TestShop::Answer::json(realisticAnswer));
    const std::optional<Batch> batch =
        awaitBatch(StoreAPI::fetch(m_network, shop.url(), munich, &again));
    QVERIFY(batch);
    QCOMPARE(int(batch->readings.size()), 16);
}

void tst_Fetch::failureReasons_data()
{
    using Answer = TestShop::Answer;
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("portClosed"); // nothing listens on the shop's port
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text"); // %1: the shop's port

    // Never sent: in the row that uses it the shop is stopped before the query starts.
    const Answer none;
    QTest::newRow("port closed") << none << true << u"noConnection"_s
                                 << u"keine Verbindung zu 127.0.0.1:%1 (Verbindung abgelehnt)"_s;
    // The reason and the end of the refresh are decided apart. A 503 is told as refused, like the
    // 404 below, yet outcome() expects it to let the refresh go on. A 500 has the key httpStatus
    // instead.
    QTest::newRow("503 with Retry-After")
        << Answer::withStatus(503).header("Retry-After", "120") << false << u"refused"_s
        << u"vom Shop abgelehnt (503, Wartezeit 120 s)"_s;
    QTest::newRow("503 without Retry-After")
        << Answer::withStatus(503) << false << u"refused"_s << u"vom Shop abgelehnt (503)"_s;
    QTest::newRow("404") << Answer::withStatus(404, "text/html", "<p>fort</p>") << false
                         << u"refused"_s << u"vom Shop abgelehnt (404)"_s;
    QTest::newRow("500") << Answer::withStatus(500) << false << u"httpStatus"_s
                         << u"Antwort mit HTTP-Status 500"_s;
    // The 1,5 s in the text come from the deadline of 1500 ms that failureReasons() sets, so the
    // two have to be changed together.
    QTest::newRow("deadline") << Answer::silent() << false << u"deadline"_s
                              << u"Zeitüberschreitung (nach 1,5 s abgebrochen)"_s;
    // 9 MiB of blanks alone are over the limit of 8 MiB, whatever the length of the answer before
    // them.
    QTest::newRow("too large") << Answer::json(realisticAnswer).filled(9 * 1024 * 1024) << false
                               << u"tooLarge"_s << u"Antwort zu groß (über 8 MiB)"_s;
    QTest::newRow("HTML") << Answer::withStatus(200, "text/html", "<p>Wartung</p>") << false
                          << u"notJson"_s << u"Antwort ist kein JSON"_s;
    QTest::newRow("broken JSON") << Answer::json("{\"body\": ") << false << u"notJson"_s
                                 << u"Antwort ist kein JSON"_s;
    // Parses as JSON but has none of the members that lead to the stores, which sets it apart from
    // the two rows above.
    QTest::newRow("JSON of another tree")
        << Answer::json("{\"head\": {}}") << false << u"unexpectedAnswer"_s
        << u"Antwort hat nicht den erwarteten Aufbau"_s;
    // The answer is the same for every path, so the redirect leads to itself and the limit of 10
    // is what ends it.
    QTest::newRow("too many redirects")
        << Answer::redirect("/again?location=80331") << false << u"tooManyRedirects"_s
        << u"zu viele Weiterleitungen (über 10)"_s;
}

// Every way a query fails keeps its reason, told with what the user needs to put it right.
void tst_Fetch::failureReasons()
{
    QFETCH(TestShop::Answer, answer);
    QFETCH(bool, portClosed);
    QFETCH(QString, key);
    QFETCH(QString, text);

    TestShop shop;
    QVERIFY(shop.start());
    shop.setDefault(answer);
    // Taken while the shop still listens, because the row with the closed port needs the number
    // after stop().
    const QUrl address = shop.url();
    if (portClosed)
        shop.stop();

    QObject owner;
    // The short deadline holds for all the rows. The others have to end within 1.5 s, or their key
    // would be deadline too.
    const std::optional<Batch> batch = awaitBatch(
        new Fetch(m_network, address, munich, Instants::systemClock(), {1500}, &owner), 20000);
    QVERIFY(batch);
    QVERIFY(batch->readings.isEmpty());
    QVERIFY(batch->failure);
    QCOMPARE(batch->failure.key(), key);
    // Only the refused connection names the port.
    const QString expected = text.contains(u"%1"_s) ? text.arg(address.port()) : text;
    QCOMPARE(batch->failure.text(), expected);
    QCOMPARE(batch->failure.host, u"127.0.0.1"_s);
}

void tst_Fetch::certificateReasons_data()
{
    using Server = TestCertificates::Server;
    QTest::addColumn<Server>("server");
    QTest::addColumn<QString>("text"); // empty: the query is answered

    QTest::newRow("good") << Server::good << QString();
    QTest::newRow("other host") << Server::otherHost
                                << u"Zertifikat von 127.0.0.1 abgelehnt (für einen anderen "
                                   u"Hostnamen ausgestellt)"_s;
    QTest::newRow("expired") << Server::expired
                             << u"Zertifikat von 127.0.0.1 abgelehnt (abgelaufen)"_s;
    QTest::newRow("unknown issuer")
        << Server::unknownIssuer
        << u"Zertifikat von 127.0.0.1 abgelehnt (Aussteller nicht vertrauenswürdig)"_s;
    QTest::newRow("self-signed") << Server::selfSigned
                                 << u"Zertifikat von 127.0.0.1 abgelehnt (selbst signiert)"_s;
}

// Over HTTPS with the test's own CA as the only one trusted: a refused certificate is named
// with its host, and no request goes out over such a connection.
void tst_Fetch::certificateReasons()
{
    QFETCH(TestCertificates::Server, server);
    QFETCH(QString, text);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    TestCertificates certificates(folder.path());
    QVERIFY2(certificates.isValid(), qPrintable(certificates.error()));
    const TestCertificates::Identity identity = certificates.server(server);
    QVERIFY2(!identity.certificate.isNull(), qPrintable(certificates.error()));

    TestShop shop;
    QVERIFY(shop.start());
    shop.setDefault(TestShop::Answer::json(realisticAnswer));
    // Takes the HTTPS connections with the certificate of the row and passes them on to the plain
    // shop. The shop's request count therefore shows whether anything got through the handshake.
    TlsFront front;
    QVERIFY(front.start(shop.port(), identity.certificate, identity.key));

    // The default configuration belongs to the whole process, and requests without one of their
    // own use it. It has to be set before the query starts.
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = before;
    trusting.setCaCertificates({certificates.ca()});
    QSslConfiguration::setDefaultConfiguration(trusting);
    QObject owner;
    const std::optional<Batch> batch =
        awaitBatch(StoreAPI::fetch(m_network, front.url(), munich, &owner));
    // Put back before the first check on the batch: a failed QVERIFY returns from the function,
    // and the later tests would go on with the test's CA alone.
    QSslConfiguration::setDefaultConfiguration(before);

    QVERIFY(batch);
    if (text.isEmpty()) {
        QVERIFY(!batch->failure);
        QCOMPARE(int(batch->readings.size()), 16);
        return;
    }
    QVERIFY(batch->readings.isEmpty());
    QCOMPARE(batch->failure.key(), u"tls"_s);
    QCOMPARE(batch->failure.text(), text);
    // The handshake comes before the request, so with a refused certificate the shop has heard
    // nothing, neither the postal code nor the headers.
    QCOMPARE(shop.requestCount(), 0);
}

void tst_Fetch::refusalAsksToWait_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("retryAfter"); // "date+N": an HTTP date N s after the answer
    QTest::addColumn<bool>("endsRefresh");
    QTest::addColumn<double>("wait"); // < 0: none

    // The wait is counted in seconds from the time of the answer, whichever of its two forms the
    // header has.
    QTest::newRow("429, seconds") << 429 << QByteArray("120") << true << 120.0;
    QTest::newRow("429, HTTP date") << 429 << QByteArray("date+90") << true << 90.0;
    // Two hours are cut to one: 7200 becomes 3600, the longest wait that is taken over.
    QTest::newRow("429, two hours") << 429 << QByteArray("7200") << true << 3600.0;
    QTest::newRow("429 without Retry-After") << 429 << QByteArray() << true << -1.0;
    // 503 is no refusal of service by the batch rules, but its Retry-After counts.
    QTest::newRow("503, seconds") << 503 << QByteArray("30") << false << 30.0;
    QTest::newRow("503, HTTP date") << 503 << QByteArray("date+600") << false << 600.0;
    QTest::newRow("503 without Retry-After") << 503 << QByteArray() << false << -1.0;
    // Only a refusal asks to wait.
    QTest::newRow("403 with Retry-After") << 403 << QByteArray("120") << true << -1.0;
    QTest::newRow("500 with Retry-After") << 500 << QByteArray("120") << false << -1.0;
}

void tst_Fetch::refusalAsksToWait()
{
    QFETCH(int, status);
    QFETCH(QByteArray, retryAfter);
    QFETCH(bool, endsRefresh);
    QFETCH(double, wait);

    // A whole second, as an HTTP date has no fractions.
    const TestClock clock(
        Instants::fromDateTime(QDateTime(QDate(2026, 11, 2), QTime(8, 30), Qt::UTC)));
    // The table cannot know the clock's time, so it holds a mark: "date+90" loses its first 5
    // characters, and 08:30:00 + 90 s goes into the header as 08:31:30 GMT.
    if (retryAfter.startsWith("date+"))
        retryAfter = httpDate(clock.now() + Seconds(retryAfter.mid(5).toDouble()));
    TestShop shop;
    QVERIFY(shop.start());
    TestShop::Answer answer =
        TestShop::Answer::withStatus(status, "text/html", "<p>Bitte warten</p>");
    if (!retryAfter.isEmpty())
        answer.header("Retry-After", retryAfter);
    shop.setDefault(answer);

    QObject owner;
    // The query reads the same clock that the date was made from. The difference is exactly the
    // number in the row and does not depend on how long the test takes.
    const std::optional<Batch> batch =
        awaitBatch(StoreAPI::fetch(m_network, shop.url(), munich, &owner, clock.clock()));
    QVERIFY(batch);
    QCOMPARE(batch->readings, ReadingMap{});
    QCOMPARE(batch->endsRefresh, endsRefresh);
    // A negative number in the table means that no time is set at all, which is not the same as a
    // wait of 0 s. Otherwise the batch holds a point in time: 120 s give 08:32:00.
    if (wait < 0)
        QCOMPARE(batch->notBefore, std::nullopt);
    else
        QCOMPARE(batch->notBefore, std::optional<Instant>(clock.now() + Seconds(wait)));
}

// A user name and password in the shop address are the shop's to ask for.
void tst_Fetch::credentialsGoToTheShop()
{
    TestShop shop;
    QVERIFY(shop.start());
    // A request without the matching header gets a 401 that asks for Basic. The readings can
    // therefore come only from a request that carried the name and the password of the address.
    shop.setHandler([](const TestShop::Request &request) {
        if (request.header("Authorization") != "Basic " + QByteArray("kunde:geheim").toBase64())
            return TestShop::Answer::withStatus(401).header("WWW-Authenticate",
                                                            "Basic realm=\"shop\"");
        return TestShop::Answer::json(realisticAnswer);
    });
    QUrl address = shop.url();
    address.setUserName(u"kunde"_s);
    address.setPassword(u"geheim"_s);

    QObject owner;
    const std::optional<Batch> batch =
        awaitBatch(StoreAPI::fetch(m_network, address, munich, &owner));
    QVERIFY(batch);
    QCOMPARE(int(batch->readings.size()), 16);
}

// A query asks whatever shop its protocol names and brings what the protocol reads from the
// answer; the transport stays the same.
void tst_Fetch::otherProtocol_data()
{
    using Answer = TestShop::Answer;
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<bool>("bodyRead"); // and interpreted on the worker thread
    QTest::addColumn<QString>("reason");

    const QByteArray lines = "R1000MK2D4ZD/A\nR1000MK2E4ZD/A\n";
    QTest::newRow("text answer") << Answer::withStatus(200, "text/plain", lines)
                                 << QStringList{u"R1000MK2D4ZD/A"_s, u"R1000MK2E4ZD/A"_s} << true
                                 << QString();
    // Status 200, but readsBody() refuses the type. interpret() sees an empty body and finds no
    // lines, so the batch is empty without being a failure.
    QTest::newRow("body of another type dropped")
        << Answer::withStatus(200, "application/json", lines) << QStringList() << false
        << QString();
    QTest::newRow("404 read as nothing to pick up")
        << Answer::withStatus(404, "text/plain", lines) << QStringList() << false << QString();
    QTest::newRow("500") << Answer::withStatus(500, "text/plain", lines) << QStringList() << false
                         << u"httpStatus"_s;
}

void tst_Fetch::otherProtocol()
{
    QFETCH(TestShop::Answer, answer);
    QFETCH(QStringList, keys);
    QFETCH(bool, bodyRead);
    QFETCH(QString, reason);

    TestShop shop;
    QVERIFY(shop.start());
    shop.setDefault(answer);
    const Instant at = Instants::fromDateTime(QDateTime(QDate(2026, 10, 23), QTime(9, 0), Qt::UTC));
    TestClock clock(at);
    // The test keeps its own share of the protocol, so the two flags can still be read when the
    // query is over.
    const auto protocol = std::make_shared<LineProtocol>();

    QObject owner;
    const std::optional<Batch> batch =
        awaitBatch(StoreAPI::fetch(m_network, protocol, shop.url(), munich, &owner, clock.clock()));
    QVERIFY(batch);
    QCOMPARE(shop.requestCount(), 1);
    QCOMPARE(shop.request(0).target, QByteArray("/stock/80331"));
    QCOMPARE(shop.request(0).header("Accept"), QByteArray("text/plain"));
    QCOMPARE(reasonOf(*batch), reason);
    // Sorted because the order of the map's keys is not what is tested here; the expected lists
    // are written in sorted order.
    QStringList got = batch->readings.keys();
    got.sort();
    QCOMPARE(got, keys);
    for (const Reading &reading : batch->readings)
        QCOMPARE(reading, (Reading{u"Heute"_s, true, at}));
    QCOMPARE(protocol->bodyRead.load(), bodyRead);
    // With a body the protocol runs on the worker thread. Without one it is called on the main
    // thread, so the two flags are opposites in every row.
    QCOMPARE(protocol->interpretedOnMain.load(), !bodyRead);
}

void tst_Fetch::parseShopAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("host");

    QTest::newRow("http with port")
        << QStringLiteral("http://127.0.0.1:8080") << true << QStringLiteral("127.0.0.1");
    QTest::newRow("https") << QStringLiteral("https://www.apple.com") << true
                           << QStringLiteral("www.apple.com");
    // QUrl turns the scheme into small letters, so the comparison with "https" in the test holds
    // for this row as well.
    QTest::newRow("scheme in capitals, path")
        << QStringLiteral("HTTPS://shop.example/basis/") << true << QStringLiteral("shop.example");

    QTest::newRow("ftp") << QStringLiteral("ftp://x") << false << QString();
    QTest::newRow("no scheme") << QStringLiteral("www.apple.com") << false << QString();
    QTest::newRow("no host") << QStringLiteral("https://") << false << QString();
    QTest::newRow("empty") << QString() << false << QString();
    // Three slashes leave the host empty: "/path" is the path. Such an address has the right
    // scheme and is still refused.
    QTest::newRow("path only") << QStringLiteral("http:///path") << false << QString();
    QTest::newRow("file") << QStringLiteral("file:///tmp/shop") << false << QString();
    QTest::newRow("mailto") << QStringLiteral("mailto:shop@example.org") << false << QString();
    QTest::newRow("blank in host") << QStringLiteral("http://shop example") << false << QString();
}

void tst_Fetch::parseShopAddress()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(QString, host);

    const std::optional<QUrl> url = ShopAddress::parse(text);
    QCOMPARE(url.has_value(), accepted);
    if (url) {
        QCOMPARE(url->host(), host);
        // Only looked at for an accepted address; the rows that are refused end with the check of
        // has_value().
        QVERIFY(url->scheme() == u"http" || url->scheme() == u"https");
    }
}

void tst_Fetch::configuredFromSettings_data()
{
    // Written into the file byte for byte, quotes included, so a row can hold what a user would
    // type and not what QSettings would have written.
    QTest::addColumn<QByteArray>("line");  // the value as the settings file has it
    QTest::addColumn<QString>("accepted"); // the address taken; empty: refused
    QTest::addColumn<QString>("shown");    // how the refused value stands in the message

    QTest::newRow("address") << QByteArray("https://shop.example") << u"https://shop.example"_s
                             << QString();
    // The settings read an unquoted comma as a list; the line is what the user wrote.
    QTest::newRow("two addresses")
        << QByteArray("http://127.0.0.1:8080, http://127.0.0.1:8081") << QString()
        << u"\"http://127.0.0.1:8080, http://127.0.0.1:8081\""_s;
    QTest::newRow("a lone comma") << QByteArray(",") << QString() << u"\",\""_s;
    QTest::newRow("comma in the path")
        << QByteArray("https://shop.example/a,b") << u"https://shop.example/a,b"_s << QString();
    QTest::newRow("quoted comma") << QByteArray("\"https://shop.example/a,b\"")
                                  << u"https://shop.example/a,b"_s << QString();
    // Read as a rectangle.
    QTest::newRow("a value of another type")
        << QByteArray("@Rect(1 2 3 4)") << QString() << u"\"@Rect(1 2 3 4)\""_s;
}

void tst_Fetch::configuredFromSettings()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, accepted);
    QFETCH(QString, shown);

    // The variable is a source of the address too. It is taken away for the call, so that the
    // outcome depends on the file alone, and put back afterwards if it was set.
    const QByteArray environment = qgetenv(ShopAddress::environmentVariable);
    qunsetenv(ShopAddress::environmentVariable);
    QTemporaryDir home; // a folder of its own per row: the settings cache what they read
    QVERIFY(home.isValid());
    // Has to come before the settings are opened. From this folder, the organization and the
    // application name, QSettings forms the path Abholscout/Abholscout.conf, which is the file
    // written below.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
    QCoreApplication::setOrganizationName(u"Abholscout"_s);
    QCoreApplication::setApplicationName(u"Abholscout"_s);
    QVERIFY(QDir(home.path()).mkpath(u"Abholscout"_s));
    QFile file(home.filePath(u"Abholscout/Abholscout.conf"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Written as plain text because QSettings would quote a value with a comma by itself, and the
    // rows with a bare comma could not be made.
    file.write("[General]\nautomatic=true\nshopURL=" + line + "\n");
    // Closing writes out what is still buffered; configured() opens the file by its own means and
    // would otherwise find it empty.
    file.close();

    QString problem;
    const std::optional<ShopAddress> address = ShopAddress::configured(&problem);
    // Before the checks, since a failed one leaves the function at once.
    if (!environment.isNull())
        qputenv(ShopAddress::environmentVariable, environment);

    if (accepted.isEmpty()) {
        QVERIFY(!address);
        // The message names the setting at its start and shows the refused value in quotes at its
        // end, as the user wrote it. What stands between is not fixed here.
        QVERIFY2(problem.startsWith(u"abholscout: shopURL "_s), qPrintable(problem));
        QVERIFY2(problem.endsWith(u": "_s + shown), qPrintable(problem));
    } else {
        QVERIFY2(address, qPrintable(problem));
        QCOMPARE(address->source, u"shopURL"_s);
        QCOMPARE(address->url, QUrl(accepted));
    }
}

// Makes a main() with a QCoreApplication, enough for the event loop that the network needs and
// without a display. The .moc include after it is required because a class with Q_OBJECT is
// defined in this source file.
QTEST_GUILESS_MAIN(tst_Fetch)
#include "tst_fetch.moc"
