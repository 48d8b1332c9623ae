/*
 * Checks HttpDate::parse() row by row: parse_data() pairs a text with the UTC instant it must
 * give, and parse() runs once for each row. The three date forms of HTTP are written for one and
 * the same instant, so they share one expected value. An invalid QDateTime marks a text that must
 * be refused, so the table needs no separate flag for it.
 */
#include "service/httpdate.h"

#include <QDate>
#include <QDateTime>
#include <QTest>
#include <QTime>

#include <optional>

using namespace Qt::StringLiterals;

class tst_HttpDate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
};

void tst_HttpDate::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("date"); // invalid: not a date

    const QDateTime friday(QDate(2026, 10, 23), QTime(10, 1, 30), Qt::UTC);
    QTest::newRow("IMF-fixdate") << u"Fri, 23 Oct 2026 10:01:30 GMT"_s << friday;
    QTest::newRow("RFC 850") << u"Friday, 23-Oct-26 10:01:30 GMT"_s << friday;
    QTest::newRow("asctime") << u"Fri Oct 23 10:01:30 2026"_s << friday;
    QTest::newRow("asctime, one-digit day")
        << u"Sat Oct  3 09:00:00 2026"_s << QDateTime(QDate(2026, 10, 3), QTime(9, 0), Qt::UTC);
    QTest::newRow("last second of a year")
        << u"Thu, 31 Dec 2026 23:59:59 GMT"_s
        << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59), Qt::UTC);
    // The weekday is not checked against the date.
    QTest::newRow("wrong weekday") << u"Mon, 23 Oct 2026 10:01:30 GMT"_s << friday;
    // Two-digit years: up to 50 years ahead of 2026 in this century, beyond in the one before.
    QTest::newRow("RFC 850, 50 years ahead") << u"Monday, 01-Jan-76 00:00:00 GMT"_s
                                             << QDateTime(QDate(2076, 1, 1), QTime(0, 0), Qt::UTC);
    // Read as 2094, the year would lie 68 years ahead of 2026, past the limit of 50, so it falls
    // back to 1994.
    QTest::newRow("RFC 850, 51 years ahead")
        << u"Sunday, 06-Nov-94 08:49:37 GMT"_s
        << QDateTime(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC);

    QTest::newRow("other zone") << u"Fri, 23 Oct 2026 10:01:30 CET"_s << QDateTime();
    QTest::newRow("no such day") << u"Sat, 31 Feb 2026 10:01:30 GMT"_s << QDateTime();
    QTest::newRow("no such hour") << u"Fri, 23 Oct 2026 24:00:00 GMT"_s << QDateTime();
    QTest::newRow("no such month") << u"Fri, 23 Okt 2026 10:01:30 GMT"_s << QDateTime();
    QTest::newRow("month in capitals") << u"Fri, 23 OCT 2026 10:01:30 GMT"_s << QDateTime();
    QTest::newRow("one-digit day, fixdate") << u"Fri, 3 Oct 2026 10:01:30 GMT"_s << QDateTime();
    QTest::newRow("blank after it") << u"Fri, 23 Oct 2026 10:01:30 GMT "_s << QDateTime();
    QTest::newRow("ISO 8601") << u"2026-10-23T10:01:30Z"_s << QDateTime();
    QTest::newRow("seconds") << u"120"_s << QDateTime();
    QTest::newRow("empty") << QString() << QDateTime();
}

void tst_HttpDate::parse()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, date);

    // The reference year is passed in as 2026, so the rows with two-digit years give the same
    // result whenever the test runs.
    const std::optional<QDateTime> parsed = HttpDate::parse(text, 2026);
    if (!date.isValid()) {
        QCOMPARE(parsed, std::nullopt);
        return;
    }
    QVERIFY(parsed);
    QCOMPARE(*parsed, date);
    // QDateTime compares instants, so the same moment in local time would pass the comparison
    // above; this one pins the time spec as well.
    QCOMPARE(parsed->timeSpec(), Qt::UTC);
}

QTEST_GUILESS_MAIN(tst_HttpDate)
#include "tst_httpdate.moc"
