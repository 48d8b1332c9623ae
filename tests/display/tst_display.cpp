/*
 * Checks the display rules by calling them directly and comparing the texts, states and orders
 * they return. Apart from the two tests without a table, each test runs once for each row that the
 * function of the same name ending in _data has filled in, and fetches the row's values by column
 * name. Ages are subtracted from a fixed now, either relative to the launch or a set local date,
 * so the results don't depend on when the tests run. The filter's rows and the helper that makes a
 * reading come from FilterCases.
 */
#include "alerts/watchlist.h"
#include "display/cellstate.h"
#include "display/filtercases.h"
#include "display/notificationtext.h"
#include "display/storefilter.h"
#include "display/storeorder.h"
#include "display/traytext.h"
#include "model/instant.h"
#include "model/launch.h"
#include "model/reading.h"
#include "model/store.h"
#include "model/variant.h"
#include "support/testsettings.h"
#include "tracker/radar.h"

#include <QDateTime>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <optional>

// One reading for the tray's cases: in which tracker, of which cell, how old.
struct TrayCell
{
    // Index into the two maps that trayToolTip fills, so 0 or 1.
    int tracker;
    int store;   // index into Store::all()
    int variant; // index into Variant::all()
    bool available;
    // Counted back from the test's now; 600 is the first age that is stale.
    int ageSeconds;
};
using TrayCells = QList<TrayCell>;
Q_DECLARE_METATYPE(TrayCells)
Q_DECLARE_METATYPE(CellState)
Q_DECLARE_METATYPE(CellTone)

using namespace Qt::StringLiterals;
using namespace FilterCases;

// The rules of what the window and the command line show, without a widget.
class tst_Display : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void storeOrder();
    void filter_data();
    void filter();
    void containment_data();
    void containment();
    void state_data();
    void state();
    void look_data();
    void look();
    void timeFormats_data();
    void timeFormats();
    void farOutInstants_data();
    void farOutInstants();
    void lineIsOneLine();
    void trayToolTip_data();
    void trayToolTip();
    void shopText_data();
    void shopText();
    void summary_data();
    void summary();
};

// Fixes the whole order by id, then a few pairs by themselves, so that a failure shows which rule
// broke. The order is by city, then by name within a city.
void tst_Display::storeOrder()
{
    const std::vector<Store> stores = StoreOrder::all();
    QStringList ids;
    for (const Store &store : stores)
        ids << store.id.toString();

    // Both the sorted catalogue and its reversed copy below are held to this list.
    const QStringList expected{
        u"augsburg"_s,    u"kudamm"_s,      u"rosenthal"_s,     u"dresden"_s,
        u"duesseldorf"_s, u"frankfurt"_s,   u"alstertal"_s,     u"jungfernstieg"_s,
        u"hannover"_s,    u"rheincenter"_s, u"schildergasse"_s, u"oez"_s,
        u"rosen"_s,       u"centro"_s,      u"sindelfingen"_s,  u"mtz"_s,
    };
    QCOMPARE(ids, expected);

    // The points where an ordering by locale collation or by id would differ.
    QCOMPARE(stores.front().name.toString(), u"City-Galerie"_s);
    QCOMPARE(stores.front().city.toString(), u"Augsburg"_s);
    QCOMPARE(stores.back().name.toString(), u"MTZ"_s);
    // Sorted by id, mtz would stand before oez; its city, Sulzbach, puts it last.
    QCOMPARE(stores.back().city.toString(), u"Sulzbach"_s);
    QVERIFY(ids.indexOf(u"dresden"_s) < ids.indexOf(u"duesseldorf"_s));
    QVERIFY(ids.indexOf(u"kudamm"_s) < ids.indexOf(u"rosenthal"_s));
    // Köln sorts after Hannover: "ö" is a letter beyond all of ASCII.
    QVERIFY(ids.indexOf(u"hannover"_s) < ids.indexOf(u"rheincenter"_s));

    // The order is a copy; the catalogue keeps its order.
    QCOMPARE(Store::all().front().id.toString(), u"sindelfingen"_s);
    // Any list of stores is put in the same order.
    const std::vector<Store> reversed(Store::all().rbegin(), Store::all().rend());
    QStringList reversedIds;
    for (const Store &store : StoreOrder::forDisplay(reversed))
        reversedIds << store.id.toString();
    // If two stores counted as equal, their order in the input could show through here.
    QCOMPARE(reversedIds, expected);
}

void tst_Display::filter_data()
{
    addCases();
}

void tst_Display::filter()
{
    QFETCH(QString, search);
    QFETCH(bool, onlyAvailable);
    QFETCH(double, sinceLaunch);
    QFETCH(ReadingMap, pickups);
    QFETCH(QStringList, expected);

    // Must give the same instant as now in addCases, since the readings' ages are counted from
    // that one.
    const Instant now = Launch::date() + Seconds(sinceLaunch);
    // The stores go in already sorted, and the list comparison also fails if the filter changes
    // their order.
    QCOMPARE(ids(StoreFilter::shown(StoreOrder::all(), search, onlyAvailable, now, pickups)),
             expected);
}

void tst_Display::containment_data()
{
    QTest::addColumn<QString>("haystack");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("expected");

    // An empty needle is found in every text, which is what makes an empty search show all stores.
    QTest::newRow("empty needle") << QStringLiteral("Köln") << QString() << true;
    // Needs two steps: u and U+0308 are joined into ü, and case is folded, so that "MÜN" matches.
    QTest::newRow("decomposed haystack")
        << QStringLiteral("Mu\u0308nchen") << QStringLiteral("MÜN") << true;
    QTest::newRow("u does not find ü")
        << QStringLiteral("Mu\u0308nchen") << QStringLiteral("mun") << false;
    // Compared code unit by code unit, "Mu" does begin this haystack; the match fails only because
    // u and its mark are joined into one letter first.
    QTest::newRow("u does not find the start of a decomposed ü")
        << QStringLiteral("Mu\u0308nchen") << QStringLiteral("mu") << false;
    // Folding turns ß into ss, so the texts compared are "grosse" and "grosse".
    QTest::newRow("ß and SS") << QStringLiteral("Große") << QStringLiteral("GROSSE") << true;
    // The blank at the end of the needle counts: four characters can't be found in three.
    QTest::newRow("needle longer than haystack")
        << QStringLiteral("OEZ") << QStringLiteral("OEZ ") << false;
}

void tst_Display::containment()
{
    QFETCH(QString, haystack);
    QFETCH(QString, needle);
    QFETCH(bool, expected);
    QCOMPARE(StoreFilter::contains(haystack, needle), expected);
}

// The rows follow the choice of state: without a reading, busy decides between checking and
// noData; with one, the age comes first and availability second.
void tst_Display::state_data()
{
    QTest::addColumn<bool>("hasReading");
    QTest::addColumn<bool>("available");
    QTest::addColumn<double>("age"); // seconds from checked to now
    QTest::addColumn<bool>("busy");
    QTest::addColumn<CellState>("state");

    QTest::newRow("no reading, busy") << false << false << 0.0 << true << CellState::checking;
    QTest::newRow("no reading, idle") << false << false << 0.0 << false << CellState::noData;
    QTest::newRow("available at 599 s") << true << true << 599.0 << false << CellState::available;
    // The age must not be rounded to whole seconds: 599.9 would become 600 and turn stale.
    QTest::newRow("available at 599.9 s") << true << true << 599.9 << false << CellState::available;
    QTest::newRow("available at 600 s") << true << true << 600.0 << false << CellState::stale;
    QTest::newRow("not available, fresh")
        << true << false << 10.0 << false << CellState::notAvailable;
    // Age wins over availability: an old "not available" is shown as stale too.
    QTest::newRow("not available, stale") << true << false << 900.0 << false << CellState::stale;
    // A reading dated after now has a negative age, -120 s here, and counts as fresh.
    QTest::newRow("checked after now") << true << true << -120.0 << false << CellState::available;
    // A check under way doesn't hide the reading that is already there.
    QTest::newRow("reading while busy") << true << false << 5.0 << true << CellState::notAvailable;
}

void tst_Display::state()
{
    QFETCH(bool, hasReading);
    QFETCH(bool, available);
    QFETCH(double, age);
    QFETCH(bool, busy);
    QFETCH(CellState, state);

    const Instant now = Launch::date() + Seconds(3600);
    // Stays empty for the rows without a reading, whose available and age values are then unused.
    std::optional<Reading> input;
    if (hasReading)
        input = reading(available, now - Seconds(age));
    QCOMPARE(cellState(input, busy, now), state);
    // The leading :: is needed because the fetched hasReading hides the function of that name. The
    // function must answer true for stale as well.
    QCOMPARE(::hasReading(state), hasReading);
}

void tst_Display::look_data()
{
    QTest::addColumn<CellState>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<CellTone>("tone");

    QTest::newRow("checking") << CellState::checking << u"Wird geprüft"_s << u"ellipsis.circle"_s
                              << CellTone::secondary;
    QTest::newRow("no data") << CellState::noData << u"Unbekannt"_s << u"questionmark.circle"_s
                             << CellTone::secondary;
    QTest::newRow("available") << CellState::available << u"Abholbar"_s
                               << u"checkmark.circle.fill"_s << CellTone::green;
    // This tone differs from the plain secondary of the two states without a reading.
    QTest::newRow("not available") << CellState::notAvailable << u"Nicht verfügbar"_s
                                   << u"minus.circle"_s << CellTone::systemSecondary;
    QTest::newRow("stale") << CellState::stale << u"Veraltet"_s << u"clock"_s << CellTone::orange;
}

void tst_Display::look()
{
    QFETCH(CellState, state);
    QFETCH(QString, text);
    QFETCH(QString, symbol);
    QFETCH(CellTone, tone);

    const CellLook look = cellLook(state);
    QCOMPARE(look.text, text);
    QCOMPARE(look.symbol, symbol);
    QCOMPARE(look.tone, tone);
}

// The expected texts come from Qt's locale data and must match to the character.
void tst_Display::timeFormats_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("line");    // time line: hours and minutes
    QTest::addColumn<QString>("toolTip"); // tooltip: abbreviated date, time with seconds

    // The shop's text stands between U+2068 and U+2069, a bidi isolate.
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << u"14:03"_s
                            << u"\u2068Heute abholbar\u2069 · 23. Okt. 2026, 14:03:07"_s;
    // A narrow no-break space, U+202F, stands before PM; an ordinary blank in its place would fail
    // the comparison.
    QTest::newRow("US English") << QLocale(QLocale::English, QLocale::UnitedStates)
                                << u"2:03\u202FPM"_s
                                << u"\u2068Heute abholbar\u2069 · Oct 23, 2026, 2:03:07\u202FPM"_s;
    // The same 24-hour time as in German, but the date is written without dots and with a comma
    // only after the year.
    QTest::newRow("British English")
        << QLocale(QLocale::English, QLocale::UnitedKingdom) << u"14:03"_s
        << u"\u2068Heute abholbar\u2069 · 23 Oct 2026, 14:03:07"_s;
}

void tst_Display::timeFormats()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, line);
    QFETCH(QString, toolTip);
    // 2026-10-23 14:03:07 local time.
    const Instant checked = Instants::fromDateTime(QDateTime(QDate(2026, 10, 23), QTime(14, 3, 7)));
    // The instant was made from local time and is shown in local time, so the expected texts hold
    // in any time zone that has this wall-clock time.
    QCOMPARE(cellTimeText(checked, locale), line);
    QCOMPARE(cellToolTipText(reading(true, checked, u"Heute abholbar"_s), locale), toolTip);
}

// Rows far out of range are followed by both edges of the years 1 to 9999, each with the first
// instant outside and the last one inside.
void tst_Display::farOutInstants_data()
{
    QTest::addColumn<double>("checked"); // seconds since 2001-01-01 UTC, as the cache holds it
    QTest::addColumn<bool>("shown");

    // In milliseconds this is 1e23, far beyond the 9.2e18 or so that a 64-bit integer holds, so
    // the range has to be checked before a conversion.
    QTest::newRow("1e20") << 1e20 << false;
    QTest::newRow("-1e300") << -1e300 << false;
    QTest::newRow("1e300") << 1e300 << false;
    QTest::newRow("largest double") << 1.7976931348623157e308 << false;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << false;
    // 2,921,574 days of 86,400 s lie between 2001-01-01 and 10000-01-01; one second less is the
    // last instant that can be shown.
    QTest::newRow("year 10000") << 252423993600.0 << false;
    QTest::newRow("before the year 1") << -63113904001.0 << false;
    QTest::newRow("last instant of the year 9999") << 252423993599.0 << true;
    // The year 1 began 730,485 days before 2001, and 730,485 times 86,400 is 63,113,904,000.
    QTest::newRow("first instant of the year 1") << -63113904000.0 << true;
}

// An instant that no date can show is shown as "—", in the time line and in the tooltip.
void tst_Display::farOutInstants()
{
    QFETCH(double, checked);
    QFETCH(bool, shown);
    const Instant at = Instants::fromSeconds(checked);
    // The check, the conversion and both texts must agree on which instants can be shown.
    QCOMPARE(Instants::isShowable(at), shown);
    QCOMPARE(Instants::toDateTime(at).isValid(), shown);
    const QLocale german(QLocale::German, QLocale::Germany);
    const QString line = cellTimeText(at, german);
    QCOMPARE(line == u"—", !shown);
    // Formatting an invalid date yields an empty text, which the comparison with the dash alone
    // would let through as a shown time.
    QVERIFY2(!line.isEmpty(), qPrintable(line));
    const QString toolTip = cellToolTipText(reading(true, at, u"Heute abholbar"_s), german);
    // Only the time is replaced by the dash; the shop's text still stands before it.
    QCOMPARE(toolTip.endsWith(u" · —"_s), !shown);
}

// A line stays one line, whatever the catalogue's texts hold.
void tst_Display::lineIsOneLine()
{
    // The second text is the city and the third the name. The name holds a line feed and U+2028, a
    // line separator that a search for "\n" alone would miss.
    const Store store{u"x", u"Köln", u"Rhein\nCenter\u2028Süd", u"50858", u"x"};
    const Variant variant{u"X/A"_s, u"Nacht\rhimmel"_s, u"2\tTB"_s};
    // Each break or tab has become one blank, in the store's name as well as in both of the
    // variant's texts.
    QCOMPARE(NotificationText::line(store, variant), u"Köln Rhein Center Süd: Nacht himmel 2 TB"_s);
    const Store named{u"y", u"Hannover", u"Hannover", u"30159", u"y"};
    // A name equal to the city is said once, not as "Hannover Hannover".
    QCOMPARE(NotificationText::place(named), u"Hannover"_s);
}

// A hit is a watched cell whose latest reading is available and younger than 600 s. The time after
// "Stand" is that of the newest reading, hit or not, and staleIn is 600 less the age of the oldest
// hit.
void tst_Display::trayToolTip_data()
{
    QTest::addColumn<TrayCells>("cells");
    QTest::addColumn<QStringList>("unwatchedStores");
    QTest::addColumn<bool>("beforeLaunch");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<int>("staleIn"); // seconds until the first hit goes stale; -1: no hits

    const QStringList none;
    // Cells 0/0, 0/1 and 1/0 are hits in two stores. The oldest is 90 s old, so 600 - 90 = 510.
    // The newest reading, 30 s before 09:42:00, is the unavailable one and gives 09:41.
    QTest::newRow("three in two stores")
        << TrayCells{{0, 0, 0, true, 90},
                     {0, 0, 1, true, 60},
                     {0, 1, 0, true, 60},
                     {0, 2, 0, false, 30}}
        << none << false << u"iPhone Duo: 3 Treffer in 2 Stores · Stand 09:41"_s << 510;
    QTest::newRow("one in one store") << TrayCells{{0, 3, 7, true, 60}} << none << false
                                      << u"iPhone Duo: 1 Treffer in 1 Store · Stand 09:41"_s << 540;
    // At exactly 600 s the available reading no longer counts, which leaves no hit and so no
    // instant to wait for.
    QTest::newRow("a stale reading is no hit")
        << TrayCells{{0, 0, 0, true, 600}, {0, 1, 0, false, 60}} << none << false
        << u"Nichts abholbar · Stand 09:41"_s << -1;
    // The unticked store's reading gives no hit but still sets the time shown.
    QTest::newRow("an unticked store is not watched")
        << TrayCells{{0, 0, 0, true, 60}} << QStringList{Store::all().at(0).id.toString()} << false
        << u"Nichts abholbar · Stand 09:41"_s << -1;
    // Both trackers read the same cell; the one of 60 s ago says unavailable and outdoes the
    // available one of 120 s ago.
    QTest::newRow("a later reading of another tracker wins")
        << TrayCells{{0, 0, 0, true, 120}, {1, 0, 0, false, 60}} << none << false
        << u"Nichts abholbar · Stand 09:41"_s << -1;
    // For cell 0/0 the unavailable reading is the newer one, so the only hit is cell 1/1 of the
    // second tracker: 600 - 120 = 480.
    QTest::newRow("so does a later available one")
        << TrayCells{{0, 0, 0, false, 60}, {1, 0, 0, true, 120}, {1, 1, 1, true, 120}} << none
        << false << u"iPhone Duo: 1 Treffer in 1 Store · Stand 09:41"_s << 480;
    QTest::newRow("nothing read yet")
        << TrayCells{} << none << false << u"iPhone Duo: noch nicht abgefragt"_s << -1;
    // Before the launch the sales start replaces the count in the text, yet the hit is still
    // summarized and goes stale after 600 - 60 = 540 s.
    QTest::newRow("before the sales start")
        << TrayCells{{0, 0, 0, true, 60}} << none << true
        << u"iPhone Duo: Verkaufsstart am 23.10.2026 um 00:00 Uhr"_s << 540;
}

void tst_Display::trayToolTip()
{
    QFETCH(TrayCells, cells);
    QFETCH(QStringList, unwatchedStores);
    QFETCH(bool, beforeLaunch);
    QFETCH(QString, toolTip);
    QFETCH(int, staleIn);
    QTemporaryDir settings;
    QVERIFY(settings.isValid());
    // Has to come before the WatchList is made, so that whatever it reads or stores stays in this
    // row's own folder. The folder is declared first and so outlives the list.
    useTestSettings(settings.path());
    WatchList watchList;
    watchList.setStoresWatched(unwatchedStores, false);
    // Switched off, the cells are still watched: the switch is about being told.
    watchList.setEnabled(false);

    // Either one day before the launch or 09:42:00 local time, the minute after the 09:41 that the
    // rows expect.
    const Instant now =
        beforeLaunch ? Launch::date() - Seconds(86400)
                     : Instants::fromDateTime(QDateTime(QDate(2026, 11, 2), QTime(9, 42, 0)));
    // One map for each tracker, so that both can hold a reading of the same cell; in a single map
    // the second would replace the first.
    ReadingMap maps[2];
    for (const TrayCell &cell : cells) {
        maps[cell.tracker].insert(
            readingKey(Store::all().at(cell.store), Variant::all().at(cell.variant)),
            reading(cell.available, now - Seconds(cell.ageSeconds), u"Heute abholbar"_s));
    }
    const TraySummary summary = TrayText::summarize({&maps[0], &maps[1]}, now, watchList);
    QCOMPARE(TrayText::toolTip(summary, QLocale(QLocale::German, QLocale::Germany)), toolTip);
    // The ages are whole seconds, so the cut to int loses nothing; -1 stands for an empty staleAt.
    QCOMPARE(summary.staleAt ? int((*summary.staleAt - now).count()) : -1, staleIn);
}

// The shop's wording in a notification line: one line, plain, at most 40 characters.
void tst_Display::shopText_data()
{
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("shown");
    // Exactly 40 characters, the longest wording that is shown uncut.
    const QString forty = u"Abholung heute in diesem Store: 40 Zeich"_s;
    QTest::newRow("short") << u"Morgen verfügbar"_s << u"Morgen verfügbar"_s;
    QTest::newRow("nothing") << QString() << QString();
    // Each run of blanks, tabs and breaks becomes one blank, and those at both ends go.
    QTest::newRow("breaks and runs of blanks")
        << u"  Morgen\n\tverfügbar\u2028ab  10 Uhr "_s << u"Morgen verfügbar ab 10 Uhr"_s;
    // Nothing is escaped or removed here: the result is plain text.
    QTest::newRow("markup-like text stays as it is")
        << u"<b>Heute</b> & mehr"_s << u"<b>Heute</b> & mehr"_s;
    QTest::newRow("exactly 40") << forty << forty;
    // The ellipsis counts towards the 40, so 39 characters are kept.
    QTest::newRow("41: cut, with an ellipsis")
        << forty + u'e' << u"Abholung heute in diesem Store: 40 Zeic…"_s;
    // The first 39 characters end in the blank after "mit"; it is dropped, and the result is 38
    // characters and the ellipsis.
    QTest::newRow("no blank before the ellipsis")
        << u"Abholung heute in diesem Store nur mit Termin"_s
        << u"Abholung heute in diesem Store nur mit…"_s;
    // 45 letters e with a combining acute accent: cut between letters, never inside one.
    QTest::newRow("letters with combining marks")
        << QString(u"e\u0301"_s).repeated(45) << QString(u"e\u0301"_s).repeated(39) + u'…';
    // Each emoji takes two UTF-16 units, so the limit counts letters, not units: 39 emoji are 78
    // units, and a cut by units could split a pair.
    QTest::newRow("emoji not split")
        << QString(u"\U0001F4F1"_s).repeated(41) << QString(u"\U0001F4F1"_s).repeated(39) + u'…';
}

void tst_Display::shopText()
{
    QFETCH(QString, said);
    QFETCH(QString, shown);
    QCOMPARE(NotificationText::shopText(said), shown);
    const Store store{u"y", u"Hannover", u"Hannover", u"30159", u"y"};
    const Variant variant{u"X/A"_s, u"Nachthimmel"_s, u"2 TB"_s};
    const QString line = NotificationText::line(store, variant, Reading{said, true, Instant()});
    // With an empty wording the dash goes too, so the line doesn't end in a separator.
    QCOMPARE(line, shown.isEmpty() ? u"Hannover: Nachthimmel 2 TB"_s
                                   : u"Hannover: Nachthimmel 2 TB – "_s + shown);
}

// The summary counts the cells and their stores; the body shows five lines at most.
void tst_Display::summary_data()
{
    QTest::addColumn<int>("cells");
    QTest::addColumn<int>("stores");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("last"); // the body's last line
    // A single hit is announced without counts.
    QTest::newRow("one cell") << 1 << 1 << u"iPhone Duo abholbar"_s << u"Zeile 1"_s;
    // "Treffer" is the same in singular and plural; only "Store" changes with the number.
    QTest::newRow("two cells at one store")
        << 2 << 1 << u"iPhone Duo abholbar: 2 Treffer in 1 Store"_s << u"Zeile 2"_s;
    QTest::newRow("five cells at five stores")
        << 5 << 5 << u"iPhone Duo abholbar: 5 Treffer in 5 Stores"_s << u"Zeile 5"_s;
    // Five lines are shown and the sixth cell is only counted, in a line of its own.
    QTest::newRow("six cells at three stores")
        << 6 << 3 << u"iPhone Duo abholbar: 6 Treffer in 3 Stores"_s << u"und 1 weitere"_s;
}

void tst_Display::summary()
{
    QFETCH(int, cells);
    QFETCH(int, stores);
    QFETCH(QString, summary);
    QFETCH(QString, last);
    QStringList lines;
    for (int i = 1; i <= cells; ++i)
        lines.append(u"Zeile %1"_s.arg(i));
    // The number of stores is passed in, since it can't be told from the finished lines.
    const Announcement announcement = NotificationText::compose(lines, stores);
    QCOMPARE(announcement.summary, summary);
    // The one above maxLines is the line that counts the rest: five cells give min(5, 6) = 5
    // lines, six give five and "und 1 weitere".
    QCOMPARE(announcement.lines.size(), qMin(cells, NotificationText::maxLines + 1));
    QCOMPARE(announcement.lines.last(), last);
}

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the class with Q_OBJECT is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(tst_Display)
#include "tst_display.moc"
