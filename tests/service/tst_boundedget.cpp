/*
 * Feeds tables of header values to Http::redirectTarget() and Http::retryAfter() and compares what
 * they return. Each _data() method fills the rows, and QtTest runs the method of the same name
 * once per row. Both functions answer with an optional, and the tables mark "nothing" by a value
 * that no real result has: an empty target or a negative number of seconds. No row needs a server
 * or the current time, since the address redirected from and the moment of the answer are passed
 * in.
 */
#include "model/instant.h"
#include "service/boundedget.h"

#include <QDate>
#include <QDateTime>
#include <QTest>
#include <QTime>
#include <QUrl>

#include <optional>

using namespace Qt::StringLiterals;

// The pure parts of a bounded GET: where a redirect may lead and how long a refusal asks us to
// wait. What a GET does on the wire is tried in tst_fetch, through the shop's queries.
class tst_BoundedGet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void redirectTarget_data();
    void redirectTarget();
    void retryAfter_data();
    void retryAfter();
};

void tst_BoundedGet::redirectTarget_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<QString>("target"); // empty: not followed

    const QString http = u"http://shop.example/de/shop/a?x=1"_s;
    const QString https = u"https://shop.example/de/shop/a?x=1"_s;
    // Resolved against the page's address: b replaces the last segment a, and the new query
    // replaces x=1.
    QTest::newRow("relative path")
        << http << QByteArray("b?y=2") << u"http://shop.example/de/shop/b?y=2"_s;
    QTest::newRow("absolute path")
        << https << QByteArray("/moved?y=2") << u"https://shop.example/moved?y=2"_s;
    QTest::newRow("other host") << http << QByteArray("http://other.example/z")
                                << u"http://other.example/z"_s;
    QTest::newRow("http to https")
        << http << QByteArray("https://shop.example/z") << u"https://shop.example/z"_s;
    QTest::newRow("https to https")
        << https << QByteArray("https://other.example/z") << u"https://other.example/z"_s;
    // Takes its scheme from the page redirected from, so it stays on https.
    QTest::newRow("without scheme, from https")
        << https << QByteArray("//other.example/z") << u"https://other.example/z"_s;
    QTest::newRow("fragment dropped") << http << QByteArray("/z#top") << u"http://shop.example/z"_s;
    QTest::newRow("blanks around it")
        << http << QByteArray("  /z \t") << u"http://shop.example/z"_s;

    // From here on nothing may be followed. This row would leave an encrypted connection for a
    // plain one.
    QTest::newRow("https to http") << https << QByteArray("http://shop.example/z") << QString();
    // Schemes are case-insensitive, so capitals must not get past the check for http.
    QTest::newRow("https to http, capitals")
        << https << QByteArray("HTTP://shop.example/z") << QString();
    QTest::newRow("ftp") << http << QByteArray("ftp://shop.example/z") << QString();
    QTest::newRow("file") << http << QByteArray("file:///etc/passwd") << QString();
    QTest::newRow("javascript") << http << QByteArray("javascript:alert(1)") << QString();
    QTest::newRow("no host") << http << QByteArray("http:///z") << QString();
    // By the rules for relative addresses an empty one resolves to the page itself, so following
    // it would ask for the same page again.
    QTest::newRow("empty") << http << QByteArray() << QString();
    QTest::newRow("only blanks") << http << QByteArray("   ") << QString();
    // A blank inside the host makes the address invalid.
    QTest::newRow("not an address") << http << QByteArray("http://shop example/") << QString();
}

void tst_BoundedGet::redirectTarget()
{
    QFETCH(QString, from);
    QFETCH(QByteArray, location);
    QFETCH(QString, target);

    // Passed as raw bytes, just as the header would hold them, so trimming and parsing are part of
    // what is tested.
    const std::optional<QUrl> followed = Http::redirectTarget(QUrl(from), location);
    if (target.isEmpty())
        QCOMPARE(followed, std::nullopt);
    else
        QCOMPARE(followed, std::optional<QUrl>(QUrl(target)));
}

void tst_BoundedGet::retryAfter_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<double>("seconds"); // after the answer; < 0: no wait

    QTest::newRow("seconds") << QByteArray("120") << 120.0;
    QTest::newRow("seconds with blanks") << QByteArray(" 45 ") << 45.0;
    QTest::newRow("one hour") << QByteArray("3600") << 3600.0;
    QTest::newRow("two hours, capped") << QByteArray("7200") << 3600.0;
    // Twenty digits exceed even an unsigned 64-bit integer, so a failed conversion must not be
    // taken for a missing wait: the cap applies.
    QTest::newRow("very many digits, capped") << QByteArray("99999999999999999999") << 3600.0;
    // A wait of no length counts as none, so the result is empty rather than the moment of the
    // answer.
    QTest::newRow("zero") << QByteArray("0") << -1.0;
    QTest::newRow("negative") << QByteArray("-5") << -1.0;
    // The header allows whole seconds only, so this is refused rather than rounded.
    QTest::newRow("fraction") << QByteArray("1.5") << -1.0;
    QTest::newRow("words") << QByteArray("soon") << -1.0;
    QTest::newRow("empty") << QByteArray() << -1.0;

    // The answer came at 2026-10-23 10:00:00 UTC, a Friday.
    QTest::newRow("HTTP date") << QByteArray("Fri, 23 Oct 2026 10:01:30 GMT") << 90.0;
    // The year has two digits here and must be read as 2026, not 1926, which would lie in the past
    // and give no wait.
    QTest::newRow("obsolete RFC 850 date") << QByteArray("Friday, 23-Oct-26 10:01:30 GMT") << 90.0;
    // This form names no zone and is taken as UTC; read as local time, the 90 seconds would be off
    // by the machine's offset.
    QTest::newRow("obsolete asctime date") << QByteArray("Fri Oct 23 10:01:30 2026") << 90.0;
    QTest::newRow("asctime date, one-digit day") << QByteArray("Sat Oct 24  9:00:00 2026") << -1.0;
    // 7200 seconds ahead, cut to 3600 just as a plain number of seconds is.
    QTest::newRow("HTTP date two hours ahead, capped")
        << QByteArray("Fri, 23 Oct 2026 12:00:00 GMT") << 3600.0;
    QTest::newRow("HTTP date in the past") << QByteArray("Fri, 23 Oct 2026 09:59:00 GMT") << -1.0;
    QTest::newRow("HTTP date, other zone") << QByteArray("Fri, 23 Oct 2026 10:01:30 CET") << -1.0;
    QTest::newRow("HTTP date, no such day") << QByteArray("Sat, 31 Feb 2026 10:01:30 GMT") << -1.0;
}

void tst_BoundedGet::retryAfter()
{
    QFETCH(QByteArray, value);
    QFETCH(double, seconds);

    // The fixed moment that dates are measured from: 10:01:30 less 10:00:00 gives the 90 seconds
    // in the table.
    const Instant at =
        Instants::fromDateTime(QDateTime(QDate(2026, 10, 23), QTime(10, 0), Qt::UTC));
    const std::optional<Instant> until = Http::retryAfter(value, at);
    // The sign alone decides, so -1.0 in the table is a mark and not a time before the answer.
    if (seconds < 0)
        QCOMPARE(until, std::nullopt);
    else
        QCOMPARE(until, std::optional<Instant>(at + Seconds(seconds)));
}

QTEST_GUILESS_MAIN(tst_BoundedGet)
#include "tst_boundedget.moc"
