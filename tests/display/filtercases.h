/*
 * Builds one test table for several tests, so that each of them is held to the same results.
 * addCases declares the columns and fills the rows; a test calls it from its data function,
 * filters with a row's values and puts the stores it got through ids to compare them with the
 * expected list. The lists are in display order, so a row checks order as well as content. Times
 * hang on the launch instant, not on the clock.
 */
#pragma once

#include "model/launch.h"
#include "model/reading.h"
#include "model/store.h"

#include <QString>
#include <QStringList>
#include <QTest>

#include <vector>

// The cases of the store filter (search text and "Nur verfügbar"), shared by the filter's own
// test and the matrix's: columns search, onlyAvailable, sinceLaunch, pickups, expected ids.
namespace FilterCases {

// The key is a store id followed directly by the variant's part, with no separator: "rosen" and
// "MK2D4ZD/A".
inline const QString rosenWhite256 = QStringLiteral("rosenMK2D4ZD/A");

inline Reading reading(bool available, Instant checked,
                       const QString &text = QStringLiteral("Heute abholbar"))
{
    return Reading{text, available, checked};
}

inline QStringList ids(const std::vector<Store> &stores)
{
    QStringList result;
    for (const Store &store : stores)
        result.append(store.id.toString());
    return result;
}

// Every store's id, in display order.
inline QStringList allIds()
{
    // Written out rather than taken from the sorting code, so that a wrong order there makes the
    // rows fail.
    return {QStringLiteral("augsburg"),      QStringLiteral("kudamm"),
            QStringLiteral("rosenthal"),     QStringLiteral("dresden"),
            QStringLiteral("duesseldorf"),   QStringLiteral("frankfurt"),
            QStringLiteral("alstertal"),     QStringLiteral("jungfernstieg"),
            QStringLiteral("hannover"),      QStringLiteral("rheincenter"),
            QStringLiteral("schildergasse"), QStringLiteral("oez"),
            QStringLiteral("rosen"),         QStringLiteral("centro"),
            QStringLiteral("sindelfingen"),  QStringLiteral("mtz")};
}

// Each row's values must follow the order and exact types of the columns: QTest rejects an int in
// a double column, hence after, -1.0 and 0.0.
inline void addCases()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("onlyAvailable");
    QTest::addColumn<double>("sinceLaunch"); // seconds from the launch instant to now
    QTest::addColumn<ReadingMap>("pickups");
    QTest::addColumn<QStringList>("expected");

    const QStringList munich{QStringLiteral("oez"), QStringLiteral("rosen")};
    const QStringList none;
    const double after = 3600;
    // Readings are dated from this instant, so a row that holds readings has to pass after as
    // sinceLaunch; the test then arrives at the same now.
    const Instant now = Launch::date() + Seconds(after);
    const QString rosenBlack256 = QStringLiteral("rosenMK2E4ZD/A");

    QTest::newRow("empty search: all, in display order")
        << QString() << false << after << ReadingMap() << allIds();
    QTest::newRow("münchen") << QStringLiteral("münchen") << false << after << ReadingMap()
                             << munich;
    QTest::newRow("MÜNCHEN") << QStringLiteral("MÜNCHEN") << false << after << ReadingMap()
                             << munich;
    QTest::newRow("München") << QStringLiteral("München") << false << after << ReadingMap()
                             << munich;
    QTest::newRow("decomposed ü") << QStringLiteral("Mu\u0308nchen") << false << after
                                  << ReadingMap() << munich;
    QTest::newRow("rosen") << QStringLiteral("rosen") << false << after << ReadingMap()
                           << QStringList{QStringLiteral("rosenthal"), QStringLiteral("rosen")};
    QTest::newRow("ß folds to ss")
        << QStringLiteral("STRASSE") << false << after << ReadingMap()
        << QStringList{QStringLiteral("rosenthal"), QStringLiteral("frankfurt"),
                       QStringLiteral("rosen")};
    // Together with the next row: the searched text is the city, a blank and the name, in this
    // order.
    QTest::newRow("city then name") << QStringLiteral("Köln Rhein") << false << after
                                    << ReadingMap() << QStringList{QStringLiteral("rheincenter")};
    QTest::newRow("name then city")
        << QStringLiteral("Rhein Köln") << false << after << ReadingMap() << none;
    QTest::newRow("postal code") << QStringLiteral("80331") << false << after << ReadingMap()
                                 << none;
    QTest::newRow("slug") << QStringLiteral("citygalerie") << false << after << ReadingMap()
                          << none;
    QTest::newRow("id") << QStringLiteral("kudamm") << false << after << ReadingMap() << none;
    // Each store's text has a blank between city and name, so one blank finds them all.
    QTest::newRow("one blank") << QStringLiteral(" ") << false << after << ReadingMap() << allIds();
    // The search isn't trimmed: this blank matches the one after the city, while two in a row, as
    // below, match nothing.
    QTest::newRow("trailing blank kept")
        << QStringLiteral("München ") << false << after << ReadingMap() << munich;
    QTest::newRow("two blanks") << QStringLiteral("München  ") << false << after << ReadingMap()
                                << none;
    QTest::newRow("diacritics count")
        << QStringLiteral("munchen") << false << after << ReadingMap() << none;

    // One second before the launch the switch has no effect; from second 0 on it hides stores
    // without a fresh available reading.
    QTest::newRow("switch before launch") << QString() << true << -1.0 << ReadingMap() << allIds();
    QTest::newRow("switch at launch, no readings")
        << QString() << true << 0.0 << ReadingMap() << none;
    QTest::newRow("switch after launch, no readings")
        << QString() << true << after << ReadingMap() << none;
    QTest::newRow("available at 600 s is dropped")
        << QString() << true << after
        << ReadingMap{{rosenWhite256, reading(true, now - Seconds(600))}} << none;
    // With the row above this fixes the limit: a reading counts while its age is below 600 s.
    QTest::newRow("available at 599 s is kept")
        << QString() << true << after
        << ReadingMap{{rosenWhite256, reading(true, now - Seconds(599))}}
        << QStringList{QStringLiteral("rosen")};
    QTest::newRow("available in the future is kept")
        << QString() << true << after
        << ReadingMap{{rosenWhite256, reading(true, now + Seconds(30))}}
        << QStringList{QStringLiteral("rosen")};
    // Variants aren't mixed: one is available but too old, the other fresh but unavailable, and
    // neither is enough alone.
    QTest::newRow("stale available and fresh unavailable")
        << QString() << true << after
        << ReadingMap{{rosenWhite256, reading(true, now - Seconds(601))},
                      {rosenBlack256, reading(false, now)}}
        << none;
    QTest::newRow("any fresh available variant")
        << QString() << true << after
        << ReadingMap{{rosenWhite256, reading(false, now)},
                      {QStringLiteral("rosenMK2L4ZD/A"), reading(true, now)}}
        << QStringList{QStringLiteral("rosen")};
    // The key begins with a known store id, so a filter that compared only that beginning would
    // wrongly show the store.
    QTest::newRow("unknown key counts for nothing")
        << QString() << true << after
        << ReadingMap{{QStringLiteral("rosenMK2I4ZD/A"), reading(true, now)}} << none;

    const ReadingMap twoCities{{rosenWhite256, reading(true, now)},
                               {QStringLiteral("kudammMK2D4ZD/A"), reading(true, now)}};
    // The search drops kudamm; the switch drops oez, which is in Munich but has no reading.
    QTest::newRow("search and switch combine") << QStringLiteral("München") << true << after
                                               << twoCities << QStringList{QStringLiteral("rosen")};
    QTest::newRow("switch off ignores readings")
        << QStringLiteral("Berlin") << false << after << twoCities
        << QStringList{QStringLiteral("kudamm"), QStringLiteral("rosenthal")};
}

} // namespace FilterCases
