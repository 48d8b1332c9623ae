/*
 * Checks which cookies a BoundedCookieJar still sends once answers have set more than one host may
 * keep: 50 cookies and 16 KB of names and values, with the oldest going first. Most tests fill a
 * jar through setCookiesFromUrl() and compare the names that cookiesForUrl() gives back with the
 * expected ones. The helpers number cookies in the order they are set, so a name tells a cookie's
 * age. The last test installs the jar on a network manager and reads the Cookie headers that reach
 * a test shop.
 */
#include "model/batch.h"
#include "service/boundedcookiejar.h"
#include "service/fetch.h"
#include "support/shopanswers.h"
#include "support/testshop.h"

#include <QDateTime>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QUrl shopUrl(u"https://www.shop.example/de/shop/fulfillment-messages"_s);

// An empty domain ties the cookie to the host that sets it. The expiry has to lie ahead, because a
// jar takes a past one as an order to delete the cookie.
QNetworkCookie cookie(const QByteArray &name, qsizetype valueBytes,
                      const QString &domain = QString())
{
    QNetworkCookie made(name, QByteArray(valueBytes, 'v'));
    if (!domain.isEmpty())
        made.setDomain(domain);
    made.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(30));
    return made;
}

// Cookies c<first> ... c<first + count - 1>.
QList<QNetworkCookie> numbered(int first, int count, qsizetype valueBytes)
{
    QList<QNetworkCookie> cookies;
    for (int i = first; i < first + count; ++i)
        cookies.append(cookie("c" + QByteArray::number(i), valueBytes));
    return cookies;
}

// Sorting takes the order in which the jar sends cookies out of the comparison: only which ones it
// kept counts.
QStringList namesFor(const QNetworkCookieJar &jar, const QUrl &url)
{
    QStringList names;
    for (const QNetworkCookie &sent : jar.cookiesForUrl(url))
        names.append(QString::fromLatin1(sent.name()));
    names.sort();
    return names;
}

// Sorted as text, as namesFor() does, so c10 comes before c2 on both sides of a comparison.
QStringList numberedNames(int first, int count)
{
    QStringList names;
    for (int i = first; i < first + count; ++i)
        names.append(u"c"_s + QString::number(i));
    names.sort();
    return names;
}

} // namespace

class tst_BoundedCookieJar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsTheNewest_data();
    void keepsTheNewest();
    void cookieOverTheAllowanceIsNotKept();
    void renewedCookieCountsAsNew();
    void domainCookiesCountForTheHost();
    void otherHostsStandApart();
    void floodOverTheWire();
};

void tst_BoundedCookieJar::keepsTheNewest_data()
{
    QTest::addColumn<QList<int>>("answers"); // how many new cookies each answer sets
    QTest::addColumn<int>("valueBytes");
    QTest::addColumn<int>("kept");

    QTest::newRow("200 small cookies at once") << QList<int>{200} << 10 << 50;
    // The limit holds across answers: the second one brings the total to 60, and c0 to c9 go.
    QTest::newRow("30, then 30 more") << QList<int>{30, 30} << 10 << 50;
    QTest::newRow("50 exactly") << QList<int>{50} << 10 << 50;
    // Each costs 1000 bytes of value and 2 or 3 of name: 16 fit in 16 KB.
    QTest::newRow("40 of 1 KB") << QList<int>{40} << 1000 << 16;
    // c84 to c99 remain: 16 x 1003 bytes are 16048, and a 17th cookie would make it 17051, over
    // 16384.
    QTest::newRow("100 of 1 KB over four answers") << QList<int>{25, 25, 25, 25} << 1000 << 16;
    // The names c0 to c3 have 2 bytes, so each cookie costs 4096 and four fill the 16384 to the
    // last byte.
    QTest::newRow("16 KB exactly") << QList<int>{4} << 4096 - 2 << 4;
    // Each cookie costs 4097 here. Four would take 16388, so c0 goes and 12291 bytes stay.
    QTest::newRow("a byte over 16 KB") << QList<int>{4} << 4096 - 1 << 3;
}

void tst_BoundedCookieJar::keepsTheNewest()
{
    QFETCH(QList<int>, answers);
    QFETCH(int, valueBytes);
    QFETCH(int, kept);

    BoundedCookieJar jar;
    int next = 0;
    for (const int count : answers) {
        jar.setCookiesFromUrl(numbered(next, count, valueBytes), shopUrl);
        next += count;
    }
    // next is one past the last number set: after 30 and 30 it is 60, and 50 kept means c10 to
    // c59.
    QCOMPARE(namesFor(jar, shopUrl), numberedNames(next - kept, kept));
}

// One giant cookie neither stays nor pushes out the others.
void tst_BoundedCookieJar::cookieOverTheAllowanceIsNotKept()
{
    BoundedCookieJar jar;
    jar.setCookiesFromUrl(numbered(0, 3, 10), shopUrl);
    // The value alone fills the allowance, and the 4 bytes of the name take it over.
    jar.setCookiesFromUrl({cookie("huge", BoundedCookieJar::maxBytesPerHost)}, shopUrl);
    QCOMPARE(namesFor(jar, shopUrl), numberedNames(0, 3));
}

// The shop setting a cookie again makes it the newest.
void tst_BoundedCookieJar::renewedCookieCountsAsNew()
{
    BoundedCookieJar jar;
    jar.setCookiesFromUrl(numbered(0, 50, 10), shopUrl);
    // c0 replaces itself, so the count stays at 50, but it now ranks as newer than c49.
    jar.setCookiesFromUrl({cookie("c0", 12)}, shopUrl);
    jar.setCookiesFromUrl(numbered(50, 1, 10), shopUrl);
    // c50 pushes out the oldest, which is now c1. c2 to c50 are 49 names, and c0 makes 50.
    QStringList expected = numberedNames(2, 49);
    expected.append(u"c0"_s);
    expected.sort();
    QCOMPARE(namesFor(jar, shopUrl), expected);
    QCOMPARE(jar.cookiesForUrl(shopUrl).size(), BoundedCookieJar::maxPerHost);
}

// Cookies for the shop's domain go to the shop's host too and count there.
void tst_BoundedCookieJar::domainCookiesCountForTheHost()
{
    BoundedCookieJar jar;
    jar.setCookiesFromUrl(numbered(0, 30, 10), shopUrl);
    QList<QNetworkCookie> domain;
    for (int i = 0; i < 30; ++i)
        domain.append(cookie("d" + QByteArray::number(i), 10, u".shop.example"_s));
    jar.setCookiesFromUrl(domain, shopUrl);

    // Of the 60 cookies set, ten have to go, all from the earlier c ones: 20 of those and the 30
    // of the domain are left.
    const QList<QNetworkCookie> sent = jar.cookiesForUrl(shopUrl);
    QCOMPARE(sent.size(), BoundedCookieJar::maxPerHost);
    int ofDomain = 0;
    for (const QNetworkCookie &one : sent)
        ofDomain += one.name().startsWith('d') ? 1 : 0;
    QCOMPARE(ofDomain, 30); // the newest
}

void tst_BoundedCookieJar::otherHostsStandApart()
{
    BoundedCookieJar jar;
    const QUrl other(u"https://other.example/"_s);
    jar.setCookiesFromUrl(numbered(0, 10, 10), other);
    // These are newer than the other host's ten and ten times what one host may keep, so a limit
    // shared between hosts would push those ten out.
    jar.setCookiesFromUrl(numbered(100, 500, 10), shopUrl);
    QCOMPARE(namesFor(jar, other), numberedNames(0, 10));
    QCOMPARE(namesFor(jar, shopUrl), numberedNames(550, 50));
}

// A shop whose every answer sets 40 new cookies of 1 KB and renews its session cookie (a
// flood of 470 KB over one refresh): each request still carries a Cookie header within bounds,
// with the session in it, and still gets its answer.
void tst_BoundedCookieJar::floodOverTheWire()
{
    TestShop shop;
    QVERIFY(shop.start());
    shop.setHandler([](const TestShop::Request &request) {
        TestShop::Answer answer = TestShop::Answer::json(ShopAnswers::answerFor(u"80331"_s));
        // The request's index in the name keeps one answer from renewing another's cookies, so
        // each answer adds 40.
        for (int i = 0; i < 40; ++i)
            answer.header("Set-Cookie", 'r' + QByteArray::number(request.index) + 'c' +
                                            QByteArray::number(i) + '=' + QByteArray(1000, 'f') +
                                            "; Path=/");
        // Set last and under the same name each time, so it is the newest cookie of every answer.
        answer.header("Set-Cookie", "session=s3cr3t; Path=/");
        return answer;
    });
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    // Has to come before the first query, or that answer's cookies would land in the manager's
    // default jar.
    BoundedCookieJar::installOn(network);
    QVERIFY(qobject_cast<BoundedCookieJar *>(network.cookieJar()));

    constexpr int queries = 12;
    for (int i = 0; i < queries; ++i) {
        QObject owner;
        Fetch *fetch = StoreAPI::fetch(network, shop.url(), u"80331"_s, &owner);
        QSignalSpy finished(fetch, &Fetch::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.at(0).at(0).value<Batch>().readings.size(), 8);
    }
    // One request per query, so request i below is the one that follows answer i - 1.
    QCOMPARE(shop.requestCount(), queries);
    // Starts at 1, since request 0 left before the shop had set any cookie.
    for (int i = 1; i < queries; ++i) {
        const QByteArray sent = shop.request(i).header("Cookie");
        const QList<QByteArray> cookies = sent.split(';');
        // Bytes rather than the count decide here: a cookie such as r0c39 costs 1005, so 16 of
        // them and the session's 13 make 16093, and one more would not fit.
        QVERIFY(cookies.size() <= BoundedCookieJar::maxPerHost);
        // Names and values, and "=" and "; " with each.
        QVERIFY(sent.size() <=
                BoundedCookieJar::maxBytesPerHost + 3 * BoundedCookieJar::maxPerHost);
        QVERIFY2(sent.contains("session=s3cr3t"), sent.left(200).constData());
        // The previous answer's cookies are there.
        QVERIFY(sent.contains('r' + QByteArray::number(i - 1) + "c39="));
    }
}

QTEST_GUILESS_MAIN(tst_BoundedCookieJar)
#include "tst_boundedcookiejar.moc"
