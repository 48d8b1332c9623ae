/*
 * Exercises how a pickup answer in JSON becomes a map of readings, keyed by store id plus variant
 * id. The helpers at the top build answers from the inside out: part() makes one variant's object,
 * entry() one store's, answer() the whole document. The tests start with the text functions and go
 * on to whole answers. Faults are kept apart by level: a broken document fails the parse, a broken
 * entry loses only itself, and a part with an unusable state loses only its own reading. Qt Test
 * runs the slots in the order of their declaration, which concurrentParses() relies on.
 */
#include "model/catalogue.h"
#include "model/instant.h"
#include "model/reading.h"
#include "model/store.h"
#include "model/variant.h"
#include "service/fulfilment.h"
#include "service/storeapi.h"
#include "service/text.h"
#include "support/fixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <bit>
#include <cstdint>
#include <latch>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Variant ids. A reading's key is a store id followed directly by one of these, so the store
// "rosen" with this variant gives "rosenMK2D4ZD/A".
const QString first = QStringLiteral("MK2D4ZD/A");
const QString second = QStringLiteral("MK2E4ZD/A");
const QString third = QStringLiteral("MK2F4ZD/A");

// An instant with a fraction that survives only if `at` is passed on unchanged.
const Instant at = Instants::fromSeconds(814399200.123456789);

// Wraps the entries in the path the parser has to walk: body, content, pickupMessage, stores. An
// empty array still gives a well-formed answer, which emptyStores() uses.
QByteArray answer(const QJsonArray &stores)
{
    const QJsonObject document{
        {QStringLiteral("head"), QJsonObject{{QStringLiteral("status"), QStringLiteral("200")}}},
        {QStringLiteral("body"),
         QJsonObject{{QStringLiteral("content"),
                      QJsonObject{{QStringLiteral("pickupMessage"),
                                   QJsonObject{{QStringLiteral("stores"), stores}}}}}}}};
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

// Builds one member of partsAvailability. An argument that is Undefined leaves its member out,
// while Null is written as an explicit null, so the rows can test a missing and a null value
// apart.
QJsonObject part(const QJsonValue &display, const QJsonValue &quote = QJsonValue::Undefined,
                 const QJsonValue &displayText = QJsonValue::Undefined)
{
    QJsonObject object;
    if (!display.isUndefined())
        object.insert(QStringLiteral("pickupDisplay"), display);
    if (!quote.isUndefined())
        object.insert(QStringLiteral("pickupSearchQuote"), quote);
    if (!displayText.isUndefined())
        object.insert(QStringLiteral("pickupDisplayText"), displayText);
    return object;
}

// The parameter types allow only a text as the name and an object as the parts. Entries of a wrong
// shape are made in entrySkipped_data(), which changes the result of this function afterwards.
QJsonObject entry(const QString &storeName, const QJsonObject &parts)
{
    return QJsonObject{{QStringLiteral("storeName"), storeName},
                       {QStringLiteral("partsAvailability"), parts}};
}

// A usable entry for the OEZ store, to show that one bad entry spoils only itself.
QJsonObject oezEntry()
{
    return entry(QStringLiteral("Apple OEZ"),
                 QJsonObject{{first, part(QStringLiteral("available"), QStringLiteral("Heute"))}});
}

QStringList sortedKeys(const ReadingMap &readings)
{
    // Sorting makes a comparison independent of the order in which the map hands out its keys.
    QStringList keys = readings.keys();
    keys.sort();
    return keys;
}

std::uint64_t bits(Instant instant)
{
    // The bit pattern shows even a change in the last binary digit. Compared as doubles, QCOMPARE
    // would allow a relative difference of about 1e-12, which for a value near 814399200 is
    // roughly 0.0008 seconds, so a slightly rounded instant could pass.
    return std::bit_cast<std::uint64_t>(Instants::toSeconds(instant));
}

// The readings that realistic-answer.expected.json lists, each checked at `checked`.
ReadingMap expectedRealistic(Instant checked)
{
    // The fixture is one object with the same keys as the map. Text that is not valid JSON gives
    // an empty object here and so an empty map. Callers check that the map is not empty before
    // they use it, since otherwise two empty results would count as equal.
    const QJsonObject object =
        QJsonDocument::fromJson(Fixtures::read(QStringLiteral("realistic-answer.expected.json")))
            .object();
    ReadingMap readings;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QJsonObject reading = it.value().toObject();
        // A member missing from the fixture raises no error: it reads as an empty text or as
        // false.
        readings.insert(it.key(),
                        Reading{reading.value(QLatin1String("text")).toString(),
                                reading.value(QLatin1String("available")).toBool(), checked});
    }
    return readings;
}

// Two stores, one of them not in the standard catalogue, and the third and first variant in
// that order, asked for on a path of their own.
Catalogue smallCatalogue()
{
    // Starting from the standard catalogue keeps the values of the members that are not replaced
    // below.
    Catalogue catalogue = Catalogue::standard();
    catalogue.stores = {{u"kiel", u"Kiel", u"Holstenstraße", u"24103", u"holstenstrasse"},
                        {u"rosen", u"München", u"Rosenstraße", u"80331", u"rosenstrasse"}};
    // The order is deliberately not that of the ids: the request numbers its parts in this order,
    // and the test checks that the third variant becomes parts.0 and the first parts.1.
    catalogue.variants = {{third, QStringLiteral("Schwarz"), QStringLiteral("512 GB")},
                          {first, QStringLiteral("Schwarz"), QStringLiteral("128 GB")}};
    catalogue.fulfilmentPath = QStringLiteral("/test/pickup");
    return catalogue;
}

} // namespace

// A slot ending in _data fills the table for the test of the same name, and that test then runs
// once for each row. Tests without such a slot run once. A new table therefore needs both slots,
// with names that match.
class tst_StoreAPI : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Must stay the first test: the parser's one-time set-up happens in it, on many threads.
    void concurrentParses();

    void clean_data();
    void clean();
    void normalized_data();
    void normalized();
    void catalogueNamesStayDistinct();

    void failures_data();
    void failures();
    void emptyStores();
    void storeNames_data();
    void storeNames();
    void states_data();
    void states();
    void texts_data();
    void texts();
    void entrySkipped_data();
    void entrySkipped();
    void partsOutsideCatalogue();
    void smallCatalogue();
    void laterEntryReplaces();
    void checkedIsAt();
    void realisticAnswer();
};

// Lets eight threads parse the same bytes at the same time and demands the complete expected map
// from each of them. A thread that met a half-finished set-up would show up here with readings
// missing or wrong.
void tst_StoreAPI::concurrentParses()
{
    const QByteArray data = Fixtures::read(QStringLiteral("realistic-answer.json"));
    const ReadingMap expected = expectedRealistic(at);
    QVERIFY(!expected.isEmpty());

    constexpr int threads = 8;
    // Holds each thread until all eight have arrived, so that their first calls of parse()
    // overlap. Without it an early thread could be done with the set-up before the last one has
    // even started.
    std::latch start(threads);
    // One element for each thread, made up front. The threads write to different elements and the
    // vector does not grow meanwhile, so the writes need no lock.
    std::vector<ParseResult> results(threads);
    {
        // The inner block ends the pool's life before the results are read: std::jthread joins in
        // its destructor, so behind the block all writes are finished and visible to this thread.
        std::vector<std::jthread> pool;
        for (int i = 0; i < threads; ++i) {
            // The index is copied because the loop changes it while the threads start. The data,
            // the latch and the results outlive the pool, so references to them stay valid.
            pool.emplace_back([&, i] {
                start.arrive_and_wait();
                results[i] = StoreAPI::parse(data, at);
            });
        }
    }
    // The checks stand here and not in the threads because a failing QVERIFY or QCOMPARE returns
    // from the function it is in; inside a thread that would leave only the lambda, and the test
    // would go on.
    for (const ParseResult &result : results) {
        QVERIFY(result.ok());
        QCOMPARE(sortedKeys(result.readings), sortedKeys(expected));
        QVERIFY(result.readings == expected);
    }
}

// Each row gives raw HTML and the text that must remain. Taken together the rows demand that
// breaks become blanks, that other tags vanish without a trace, that &nbsp; and &amp; are decoded
// once, and that the ends are trimmed after all this, since blanks made from breaks and entities
// are trimmed too.
void tst_StoreAPI::clean_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");

    QTest::newRow("tags, entities, blanks at the ends")
        << QStringLiteral("  Heute&nbsp;<b>abholbar</b> &amp; mehr  ")
        << QStringLiteral("Heute abholbar & mehr");
    QTest::newRow("plain") << QStringLiteral("Heute") << QStringLiteral("Heute");
    QTest::newRow("empty") << QString() << QString();
    // A line break keeps the words apart, as one blank; runs of blanks stay as they are.
    QTest::newRow("<br/> between words")
        << QStringLiteral("Heute<br/>verfügbar") << QStringLiteral("Heute verfügbar");
    QTest::newRow("<br>, <BR />, <br class>")
        << QStringLiteral("a<br>b<BR />c<br class=\"x\">d") << QStringLiteral("a b c d");
    // The blank on either side and the one made from the break add up to three.
    QTest::newRow("blank beside a break kept")
        << QStringLiteral("Heute <br> da") << QStringLiteral("Heute   da");
    QTest::newRow("break at the ends trimmed")
        << QStringLiteral("<br/>Heute<br/>") << QStringLiteral("Heute");
    // The tag's name has to be exactly br. <bra>, </br> and <b r> are removed like other tags but
    // leave no blank, so the four letters end up side by side.
    QTest::newRow("not a break") << QStringLiteral("a<bra>b</br>c<b r>d") << QStringLiteral("abcd");
    QTest::newRow("tag with attributes")
        << QStringLiteral("<span class=\"nowrap\">Nicht verfügbar</span>")
        << QStringLiteral("Nicht verfügbar");
    QTest::newRow("tag across a line break")
        << QStringLiteral("<span\nclass=\"nowrap\">Heute</span\r\n>") << QStringLiteral("Heute");
    // Quotes do not shield a >. The tag is taken to end inside the attribute, after x, and the
    // remaining y">z stays as text.
    QTest::newRow("tag ends at the first >")
        << QStringLiteral("<a title=\"x>y\">z</a>") << QStringLiteral("y\">z");
    // A tag needs at least one character between its brackets.
    QTest::newRow("<> is no tag") << QStringLiteral("a<>b") << QStringLiteral("a<>b");
    QTest::newRow("lone <>") << QStringLiteral("<>") << QStringLiteral("<>");
    QTest::newRow("unclosed <") << QStringLiteral("a < b") << QStringLiteral("a < b");
    // The tag reaches from the first < to the next >, so the second < is part of it and both go
    // together.
    QTest::newRow("tag after a lone <") << QStringLiteral("<<b>x") << QStringLiteral("x");
    // With no > in the text, a search that runs to the end anew from each < would take about
    // 100000 * 100000 / 2, or 5 billion, steps. Such a search would show here as a long wait,
    // though the result would still be right.
    QTest::newRow("many unclosed <") << QString(100000, u'<') + QStringLiteral("a")
                                     << QString(100000, u'<') + QStringLiteral("a");
    QTest::newRow("> after a tag stays") << QStringLiteral("a<b>c>d") << QStringLiteral("ac>d");
    QTest::newRow("only tags") << QStringLiteral("<b></b><br/>") << QString();
    // These entities stay encoded, so cleaning puts no new angle brackets into the text.
    QTest::newRow("&lt; stays") << QStringLiteral("a &lt; b &gt; c")
                                << QStringLiteral("a &lt; b &gt; c");
    // Decoding &amp; first and &nbsp; after it would turn this into &nbsp;, then into a blank, and
    // trimming would leave nothing. The result of one replacement must not be fed into the other.
    QTest::newRow("&amp;nbsp; decodes once")
        << QStringLiteral("&amp;nbsp;") << QStringLiteral("&nbsp;");
    QTest::newRow("&amp;amp; decodes once")
        << QStringLiteral("&amp;amp;") << QStringLiteral("&amp;");
    QTest::newRow("entity case matters")
        << QStringLiteral("a&NBSP;b&AMP;c") << QStringLiteral("a&NBSP;b&AMP;c");
    QTest::newRow("entity without semicolon")
        << QStringLiteral("a&nbspb") << QStringLiteral("a&nbspb");
    QTest::newRow("lone &nbsp;") << QStringLiteral("&nbsp;") << QString();
    QTest::newRow("&nbsp; at the end is trimmed")
        << QStringLiteral("Abholung&nbsp;ab&nbsp;morgen&nbsp;")
        << QStringLiteral("Abholung ab morgen");
    QTest::newRow("inner runs kept")
        << QStringLiteral("Heute  \n abholbar") << QStringLiteral("Heute  \n abholbar");
    QTest::newRow("tab at the ends stays")
        << QStringLiteral("\tHeute\t") << QStringLiteral("\tHeute\t");
    // Trimming stops at the tab, which does not count as a blank here: the blank before it goes,
    // the one behind it stays.
    QTest::newRow("tab behind a blank stays")
        << QStringLiteral(" \t Heute") << QStringLiteral("\t Heute");
    QTest::newRow("no-break space and em space trimmed")
        << QStringLiteral("\u00a0Heute\u2003") << QStringLiteral("Heute");
    // Unlike the tab, all of these are trimmed, on both sides and in any mixture.
    QTest::newRow("line breaks and separators trimmed")
        << QStringLiteral("\r\n\u000b\u000c\u0085\u2028Heute\u2029\u3000\u202f\n")
        << QStringLiteral("Heute");
    QTest::newRow("zero-width space is not white space")
        << QStringLiteral("\u200bHeute\ufeff") << QStringLiteral("\u200bHeute\ufeff");

    // A JSON escape such as \ud800 can leave a lone surrogate in the text; the rest still cleans.
    const QChar lone(char16_t(0xD800));
    // The first &nbsp; ends up inside the text, before the surrogate, so its blank is kept; the
    // last one stands at the end and is trimmed. This shows that the text behind the surrogate is
    // cleaned as well.
    QTest::newRow("lone surrogate")
        << QStringLiteral(" <b>Heute</b>&nbsp;") + lone + QStringLiteral("&amp; <i>da</i>&nbsp;")
        << QStringLiteral("Heute ") + lone + QStringLiteral("& da");
}

void tst_StoreAPI::clean()
{
    QFETCH(QString, html);
    QFETCH(QString, text);
    // The leading :: reaches the free function. Without it the name would find this test slot,
    // which takes no arguments, and the call would not compile.
    QCOMPARE(::clean(html), text);
}

// The result is the key by which store names are matched. In these rows it consists of the letters
// a to z and digits alone: case and diacritics are folded, ß becomes ss, and blanks, hyphens and
// other scripts are dropped.
void tst_StoreAPI::normalized_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("result");

    QTest::newRow("Apple Rosenstraße")
        << QStringLiteral("Apple Rosenstraße") << QStringLiteral("rosenstrasse");
    QTest::newRow("Rosenstraße") << QStringLiteral("Rosenstraße") << QStringLiteral("rosenstrasse");
    QTest::newRow("capitals with ss")
        << QStringLiteral("APPLE ROSENSTRASSE") << QStringLiteral("rosenstrasse");
    QTest::newRow("capital sharp s")
        << QStringLiteral("ROSENSTRAẞE") << QStringLiteral("rosenstrasse");
    QTest::newRow("Kurfürstendamm")
        << QStringLiteral("Kurfürstendamm") << QStringLiteral("kurfurstendamm");
    // Here the ü is a u followed by the combining mark U+0308. It must give the same key as the
    // single character in the row above.
    QTest::newRow("Kurfürstendamm decomposed")
        << QStringLiteral("Kurfu\u0308rstendamm") << QStringLiteral("kurfurstendamm");
    // The letter ü folds to u and not to ue, so the two spellings have different keys:
    // kurfurstendamm and kurfuerstendamm. storeNames_data() shows what follows for the lookup.
    QTest::newRow("ue spelling is not folded")
        << QStringLiteral("Apple Kurfuerstendamm") << QStringLiteral("kurfuerstendamm");
    QTest::newRow("Rhein Center") << QStringLiteral("Rhein Center")
                                  << QStringLiteral("rheincenter");
    QTest::newRow("Altmarkt-Galerie")
        << QStringLiteral("Altmarkt-Galerie") << QStringLiteral("altmarktgalerie");
    QTest::newRow("Straße and Strasse meet") << QStringLiteral("Große Bockenheimer Strasse")
                                             << QStringLiteral("grossebockenheimerstrasse");
    QTest::newRow("Köln") << QStringLiteral("Apple Köln") << QStringLiteral("koln");
    QTest::newRow("every Apple removed")
        << QStringLiteral("apple apple oez") << QStringLiteral("oez");
    // The text "apple " is removed wherever it occurs, not just as a word of its own: "pineapple
    // express" loses its last five letters of the first word and the blank.
    QTest::newRow("Apple in the middle")
        << QStringLiteral("Pineapple Express") << QStringLiteral("pineexpress");
    // The word goes only together with a blank behind it. The first Apple is followed by a letter
    // and the second by nothing, so both stay.
    QTest::newRow("Apple without a blank stays")
        << QStringLiteral("AppleOEZ Apple") << QStringLiteral("appleoezapple");
    // Only a plain blank counts for the removal. The no-break space is dropped later, with the
    // other characters that are neither letters nor digits.
    QTest::newRow("Apple before a no-break space stays")
        << QStringLiteral("Apple\u00a0OEZ") << QStringLiteral("appleoez");
    // Fixes the order of the steps: diacritics are folded first, then "apple " is removed, then
    // blanks are dropped. With the removal before the folding, the result would be appleoez.
    QTest::newRow("Apple with a diacritic") << QStringLiteral("Äpple OEZ") << QStringLiteral("oez");
    QTest::newRow("digits kept") << QStringLiteral("Hanauer Straße 68")
                                 << QStringLiteral("hanauerstrasse68");
    // The name holds the single character U+FB03. Canonical decomposition leaves it whole; it
    // takes the compatibility form to split it into f, f and i.
    QTest::newRow("ligature folds") << QStringLiteral("Oﬃce") << QStringLiteral("office");
    QTest::newRow("dotted capital I") << QStringLiteral("İstanbul") << QStringLiteral("istanbul");
    QTest::newRow("other scripts dropped")
        << QStringLiteral("Apple 銀座 Ginza") << QStringLiteral("ginza");
    QTest::newRow("lone surrogate dropped")
        << QStringLiteral("Apple ") + QChar(char16_t(0xDC00)) + QStringLiteral("Rosenstraße")
        << QStringLiteral("rosenstrasse");
    QTest::newRow("empty") << QString() << QString();
}

void tst_StoreAPI::normalized()
{
    QFETCH(QString, name);
    QFETCH(QString, result);
    QCOMPARE(StoreAPI::normalized(name), result);
}

// Stores are found by the normalized form of their names, so two stores with the same form could
// not be told apart.
void tst_StoreAPI::catalogueNamesStayDistinct()
{
    QSet<QString> results;
    for (const Store &store : Store::all()) {
        const QString result = StoreAPI::normalized(store.name.toString());
        // A name such as "Apple " also normalizes to nothing, so a store with an empty key would
        // be mistaken for it.
        QVERIFY2(!result.isEmpty(), qPrintable(store.name.toString()));
        results.insert(result);
    }
    // The set drops duplicates: with 16 stores, one shared key would leave 15. The number has to
    // be changed together with the catalogue.
    QCOMPARE(results.size(), 16);
}

// Covers two kinds of failure: text that the JSON reader rejects, and JSON it accepts but which
// does not lead through objects to an array of objects under stores. The flag in the second column
// says which of the two errors the row must give.
void tst_StoreAPI::failures_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("syntax"); // the JSON reader's error, else APIError::invalidResponse

    const QJsonArray good{oezEntry()};
    auto wrapped = [](const QJsonObject &top) {
        return QJsonDocument(top).toJson(QJsonDocument::Compact);
    };
    // Builds the same path as answer() but takes any JSON value for stores, where answer() accepts
    // only an array.
    const auto pickup = [&](const QJsonValue &stores) {
        return wrapped(QJsonObject{
            {QStringLiteral("body"),
             QJsonObject{{QStringLiteral("content"),
                          QJsonObject{{QStringLiteral("pickupMessage"),
                                       QJsonObject{{QStringLiteral("stores"), stores}}}}}}}});
    };

    QTest::newRow("HTML page") << QByteArray("<html>404</html>") << true;
    QTest::newRow("empty body") << QByteArray() << true;
    // QJsonDocument holds an object or an array at the top level, so its reader reports a bare
    // number, string, null or true as an error, although each is a JSON value.
    QTest::newRow("top-level number") << QByteArray("42") << true;
    QTest::newRow("top-level string") << QByteArray("\"stores\"") << true;
    QTest::newRow("top-level null") << QByteArray("null") << true;
    QTest::newRow("top-level true") << QByteArray("true") << true;
    // QJsonObject keeps its members sorted by key, so head is written after body and the text ends
    // with "200"}}. Taking three bytes off leaves a string that is never closed.
    QTest::newRow("cut short") << answer(good).chopped(3) << true;
    QTest::newRow("garbage after the object") << answer(good) + "x" << true;

    // The answer inside is good, but the top level has to be the object itself; it is not looked
    // for within an array.
    QTest::newRow("top-level array of a good answer") << "[" + answer(good) + "]" << false;
    QTest::newRow("top-level empty array") << QByteArray("[]") << false;
    QTest::newRow("body missing") << QByteArray(R"({"head":{"status":"200"}})") << false;
    QTest::newRow("body an array") << QByteArray(R"({"body":[]})") << false;
    QTest::newRow("body a string") << QByteArray(R"({"body":"content"})") << false;
    QTest::newRow("body null") << QByteArray(R"({"body":null})") << false;
    QTest::newRow("content missing")
        << QByteArray(R"({"body":{"pickupMessage":{"stores":[]}}})") << false;
    QTest::newRow("content an array")
        << QByteArray(R"({"body":{"content":[{"pickupMessage":{}}]}})") << false;
    QTest::newRow("pickupMessage missing")
        << QByteArray(R"({"body":{"content":{"stores":[],"deliveryMessage":{}}}})") << false;
    QTest::newRow("pickupMessage a string")
        << QByteArray(R"({"body":{"content":{"pickupMessage":"stores"}}})") << false;
    QTest::newRow("stores missing")
        << QByteArray(R"({"body":{"content":{"pickupMessage":{"storesCount":"0"}}}})") << false;
    QTest::newRow("stores an object") << pickup(oezEntry()) << false;
    QTest::newRow("stores a string") << pickup(QStringLiteral("[]")) << false;
    QTest::newRow("stores null") << pickup(QJsonValue::Null) << false;
    // An element that is not an object fails the whole answer, even between two good entries. A
    // fault inside an entry costs only that entry, as entrySkipped() shows.
    QTest::newRow("stores with one string among objects")
        << pickup(QJsonArray{oezEntry(), QStringLiteral("Apple OEZ"), oezEntry()}) << false;
    QTest::newRow("stores with a number") << pickup(QJsonArray{oezEntry(), 7}) << false;
    QTest::newRow("stores with null") << pickup(QJsonArray{QJsonValue::Null, oezEntry()}) << false;
    QTest::newRow("stores with an array") << pickup(QJsonArray{QJsonArray{oezEntry()}}) << false;
}

// Checks that a failed parse gives no readings and sets exactly one of its two errors, the one the
// row names.
void tst_StoreAPI::failures()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, syntax);

    const ParseResult result = StoreAPI::parse(data, at);
    QVERIFY(!result.ok());
    QVERIFY(result.readings.isEmpty());
    if (syntax) {
        QVERIFY(result.syntaxError.has_value());
        // An optional can also hold a QJsonParseError that says NoError, so the code inside it is
        // checked too.
        QVERIFY(result.syntaxError->error != QJsonParseError::NoError);
        QVERIFY(!result.apiError.has_value());
    } else {
        QVERIFY(!result.syntaxError.has_value());
        QVERIFY(result.apiError.has_value());
        QCOMPARE(*result.apiError, APIError::invalidResponse);
    }
}

// Finding nothing is a success. It is ok() that tells a failed parse from an answer without usable
// stores, since the map is empty in both cases.
void tst_StoreAPI::emptyStores()
{
    const ParseResult result = StoreAPI::parse(answer({}), at);
    QVERIFY(result.ok());
    QVERIFY(!result.syntaxError && !result.apiError);
    QVERIFY(result.readings.isEmpty());

    // Entries that all go unused are no failure either.
    const ParseResult unused =
        StoreAPI::parse(answer({entry(QStringLiteral("Apple Marienplatz"),
                                      QJsonObject{{first, part(QStringLiteral("available"))}}),
                                QJsonObject{}}),
                        at);
    // The first entry is complete but names a store the catalogue does not have; the second has
    // neither a name nor parts.
    QVERIFY(unused.ok());
    QVERIFY(unused.readings.isEmpty());
}

// Pairs the name in an answer with the id of the store it must find. The ids differ from the
// names, as with "kudamm" for Kurfürstendamm, and the later rows make sure that an id, a city, a
// slug or a name with something added does not match.
void tst_StoreAPI::storeNames_data()
{
    QTest::addColumn<QString>("storeName");
    QTest::addColumn<QString>("storeId"); // empty: no catalogue store

    QTest::newRow("Apple Rosenstraße")
        << QStringLiteral("Apple Rosenstraße") << QStringLiteral("rosen");
    QTest::newRow("capitals with ss")
        << QStringLiteral("APPLE ROSENSTRASSE") << QStringLiteral("rosen");
    QTest::newRow("without Apple") << QStringLiteral("OEZ") << QStringLiteral("oez");
    QTest::newRow("Kurfürstendamm")
        << QStringLiteral("Apple Kurfürstendamm") << QStringLiteral("kudamm");
    QTest::newRow("Kurfuerstendamm") << QStringLiteral("Apple Kurfuerstendamm") << QString();
    QTest::newRow("Strasse for Straße")
        << QStringLiteral("Apple Große Bockenheimer Strasse") << QStringLiteral("frankfurt");
    // Both keys begin with rosen, so the comparison has to cover the whole key: rosenthalerstrasse
    // is not rosenstrasse.
    QTest::newRow("Rosenthaler Straße is not Rosenstraße")
        << QStringLiteral("Apple Rosenthaler Straße") << QStringLiteral("rosenthal");
    QTest::newRow("Rhein Center") << QStringLiteral("Apple Rhein Center")
                                  << QStringLiteral("rheincenter");
    QTest::newRow("City Galerie without hyphen")
        << QStringLiteral("Apple City Galerie") << QStringLiteral("augsburg");
    QTest::newRow("Düsseldorf") << QStringLiteral("Apple Düsseldorf")
                                << QStringLiteral("duesseldorf");
    QTest::newRow("Altmarkt-Galerie")
        << QStringLiteral("Apple Altmarkt-Galerie") << QStringLiteral("dresden");
    QTest::newRow("Wien") << QStringLiteral("Apple Wien Kärntner Straße") << QString();
    QTest::newRow("Zürich") << QStringLiteral("Apple Zürich Bahnhofstrasse") << QString();
    QTest::newRow("city is not the name") << QStringLiteral("Apple Dresden") << QString();
    QTest::newRow("id is not the name") << QStringLiteral("Apple kudamm") << QString();
    QTest::newRow("slug is not the name") << QStringLiteral("Apple kurfuerstendamm") << QString();
    QTest::newRow("name plus city") << QStringLiteral("Apple OEZ München") << QString();
    // This normalizes to an empty key, which must not match any store. The row below reaches the
    // same key from an empty name.
    QTest::newRow("only Apple") << QStringLiteral("Apple ") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void tst_StoreAPI::storeNames()
{
    QFETCH(QString, storeName);
    QFETCH(QString, storeId);

    const ParseResult result = StoreAPI::parse(
        answer({entry(storeName, QJsonObject{{first, part(QStringLiteral("available"),
                                                          QStringLiteral("Heute"))}})}),
        at);
    QVERIFY(result.ok());
    // At most one reading can come out, as the answer holds one store with one part. For OEZ the
    // expected list is "oezMK2D4ZD/A"; for a name without a store it is empty.
    const QStringList expected = storeId.isEmpty() ? QStringList() : QStringList{storeId + first};
    QCOMPARE(sortedKeys(result.readings), expected);
}

// The column made says whether the part gives a reading at all, and available what that reading
// says. Three spellings are accepted, exact in case and without blanks. For the other values here
// no reading is made, which is not the same as one that says unavailable.
void tst_StoreAPI::states_data()
{
    QTest::addColumn<QJsonValue>("display");
    QTest::addColumn<bool>("made");
    QTest::addColumn<bool>("available");

    QTest::newRow("available") << QJsonValue(QStringLiteral("available")) << true << true;
    QTest::newRow("unavailable") << QJsonValue(QStringLiteral("unavailable")) << true << false;
    QTest::newRow("ineligible") << QJsonValue(QStringLiteral("ineligible")) << true << false;
    QTest::newRow("unknown") << QJsonValue(QStringLiteral("unknown")) << false << false;
    QTest::newRow("Available") << QJsonValue(QStringLiteral("Available")) << false << false;
    QTest::newRow("UNAVAILABLE") << QJsonValue(QStringLiteral("UNAVAILABLE")) << false << false;
    QTest::newRow("with a blank") << QJsonValue(QStringLiteral("available ")) << false << false;
    QTest::newRow("empty text") << QJsonValue(QString()) << false << false;
    QTest::newRow("a number") << QJsonValue(1) << false << false;
    QTest::newRow("true") << QJsonValue(true) << false << false;
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << false << false;
    QTest::newRow("an object") << QJsonValue(QJsonObject{{QStringLiteral("available"), true}})
                               << false << false;
    // An Undefined value makes part() leave out pickupDisplay altogether, unlike the row with
    // null.
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << false << false;
}

void tst_StoreAPI::states()
{
    QFETCH(QJsonValue, display);
    QFETCH(bool, made);
    QFETCH(bool, available);

    // The third variant carries the state under test, the others stay fixed around it.
    const QJsonObject parts{
        {first, part(QStringLiteral("available"), QStringLiteral("Heute"))},
        {third, part(display, QStringLiteral("Heute <b>da</b>"))},
        {QStringLiteral("MK2L4ZD/A"), part(QStringLiteral("unavailable"))},
    };
    const ParseResult result =
        StoreAPI::parse(answer({entry(QStringLiteral("Apple Rosenstraße"), parts)}), at);
    QVERIFY(result.ok());
    // The two fixed parts always give a reading, so the third variant decides between three and
    // two. A bad state thus costs its own part and not the entry.
    QCOMPARE(result.readings.size(), made ? 3 : 2);
    QVERIFY(result.readings.contains(QStringLiteral("rosenMK2D4ZD/A")));
    QVERIFY(result.readings.contains(QStringLiteral("rosenMK2L4ZD/A")));
    // constFind() tells a missing reading from one that says unavailable; value() would return a
    // default Reading for a missing key and blur the two.
    const auto reading = result.readings.constFind(QStringLiteral("rosenMK2F4ZD/A"));
    QCOMPARE(reading != result.readings.constEnd(), made);
    if (made) {
        QCOMPARE(reading->available, available);
        QCOMPARE(reading->text, QStringLiteral("Heute da"));
    }
}

// The rows describe how a reading gets its text. The quote is taken if it is a string, otherwise
// the display text if that is one, and the choice is then cleaned. If nothing is left, the state
// supplies the text: "Abholbar" for available, "Keine Abholung" for unavailable and ineligible.
void tst_StoreAPI::texts_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QJsonValue>("quote");
    QTest::addColumn<QJsonValue>("displayText");
    QTest::addColumn<QString>("text");

    const QString yes = QStringLiteral("available");
    const QString no = QStringLiteral("unavailable");
    const QString never = QStringLiteral("ineligible");
    const QJsonValue none(QJsonValue::Undefined);
    const auto s = [](const char16_t *text) { return QJsonValue(QString::fromUtf16(text)); };

    QTest::newRow("quote cleaned")
        << yes << s(u"Heute <b>abholbar</b>") << none << QStringLiteral("Heute abholbar");
    QTest::newRow("quote before display text")
        << no << s(u"Derzeit <i>nicht</i> verfügbar") << s(u"Nicht verfügbar")
        << QStringLiteral("Derzeit nicht verfügbar");
    QTest::newRow("empty bold, available")
        << yes << s(u"<b></b>") << none << QStringLiteral("Abholbar");
    QTest::newRow("lone &nbsp;, available")
        << yes << s(u"&nbsp;") << none << QStringLiteral("Abholbar");
    // The type decides, not the content: an empty quote is still a string, so the display text is
    // not consulted and the text for the state is used.
    QTest::newRow("empty quote wins over display text")
        << yes << s(u"") << s(u"Heute verfügbar") << QStringLiteral("Abholbar");
    QTest::newRow("blank quote, unavailable")
        << no << s(u"  \u00a0 ") << none << QStringLiteral("Keine Abholung");
    QTest::newRow("nothing, unavailable") << no << none << none << QStringLiteral("Keine Abholung");
    QTest::newRow("nothing, ineligible")
        << never << none << none << QStringLiteral("Keine Abholung");
    QTest::newRow("nothing, available") << yes << none << none << QStringLiteral("Abholbar");
    // A number is not a string, so the quote is passed over as if it were missing and the display
    // text takes its place, cleaned in the same way.
    QTest::newRow("quote a number") << yes << QJsonValue(42) << s(u"Heute <i>verfügbar</i>")
                                    << QStringLiteral("Heute verfügbar");
    QTest::newRow("quote null") << no << QJsonValue(QJsonValue::Null) << s(u"Nicht verfügbar")
                                << QStringLiteral("Nicht verfügbar");
    QTest::newRow("quote an object")
        << yes << QJsonValue(QJsonObject{{QStringLiteral("de"), QStringLiteral("Heute")}})
        << s(u"Morgen") << QStringLiteral("Morgen");
    QTest::newRow("display text only, cleaned")
        << yes << none << s(u"  Heute&nbsp;da ") << QStringLiteral("Heute da");
    QTest::newRow("display text cleans to nothing")
        << never << none << s(u"<span></span>") << QStringLiteral("Keine Abholung");
    QTest::newRow("neither a string")
        << yes << QJsonValue(42) << QJsonValue(true) << QStringLiteral("Abholbar");
    QTest::newRow("entity decoded once")
        << no << s(u"Bald &amp;nbsp;wieder") << none << QStringLiteral("Bald &nbsp;wieder");
    QTest::newRow("tab kept") << yes << s(u"\tHeute") << none << QStringLiteral("\tHeute");

    // At most 1000 characters are kept, the cut marked with "…"; the length counts after
    // cleaning.
    const QString thousand = QString(1000, u'a');
    QTest::newRow("1000 characters kept") << yes << QJsonValue(thousand) << none << thousand;
    // The mark comes on top of the 1000 characters kept, so the text that results is again 1001
    // long.
    QTest::newRow("1001 characters cut")
        << yes << QJsonValue(thousand + u'b') << none << thousand + u'\u2026';
    QTest::newRow("a megabyte cut")
        << no << QJsonValue(QString(1 << 20, u'x')) << none << QString(1000, u'x') + u'\u2026';
    // The raw text has 3 + 1000 + 4 + 3 = 1010 characters. Counting before cleaning would cut it,
    // although only 1000 remain.
    QTest::newRow("1000 after cleaning")
        << yes << QJsonValue(QStringLiteral("<b>") + thousand + QStringLiteral("</b>   ")) << none
        << thousand;
    // Never half a character: a pair of surrogates across the cut goes as a whole.
    const QString face = QString::fromUtf16(u"\U0001F600");
    // The face takes up two units, at positions 999 and 1000 counted from 0. Keeping 1000 units
    // would leave its first half alone at the end, so just the 999 letters are kept.
    QTest::newRow("pair of surrogates across the cut")
        << yes << QJsonValue(QString(999, u'a') + face + u'z') << none
        << QString(999, u'a') + u'\u2026';
    // Here the pair fills positions 998 and 999, the last two that are kept, so only the z is cut
    // off.
    QTest::newRow("pair of surrogates just inside")
        << yes << QJsonValue(QString(998, u'a') + face + u'z') << none
        << QString(998, u'a') + face + u'\u2026';
}

void tst_StoreAPI::texts()
{
    QFETCH(QString, display);
    QFETCH(QJsonValue, quote);
    QFETCH(QJsonValue, displayText);
    QFETCH(QString, text);

    const ParseResult result =
        StoreAPI::parse(answer({entry(QStringLiteral("Apple Rosenstraße"),
                                      QJsonObject{{second, part(display, quote, displayText)}})}),
                        at);
    QVERIFY(result.ok());
    // This has to hold before the lookup below: value() gives a default Reading for a missing key,
    // and the comparison of the texts would then report a misleading difference.
    QCOMPARE(result.readings.size(), 1);
    const Reading reading = result.readings.value(QStringLiteral("rosenMK2E4ZD/A"));
    QCOMPARE(reading.text, text);
    QCOMPARE(reading.available, display == u"available");
}

// Each row is an entry with exactly one fault, in its name, in its parts as a whole or in a single
// part. The three helpers take a good entry and change one spot, so nothing else can be the reason
// why it is skipped.
void tst_StoreAPI::entrySkipped_data()
{
    QTest::addColumn<QJsonObject>("bad");

    // Both parts would give a reading on their own. That neither appears in entrySkipped() shows
    // that the whole entry is dropped and not just the faulty member.
    const QJsonObject good{
        {first, part(QStringLiteral("available"), QStringLiteral("Heute"))},
        {second, part(QStringLiteral("unavailable"))},
    };
    const auto withParts = [&](const QString &key, const QJsonValue &value) {
        QJsonObject parts = good;
        parts.insert(key, value);
        return entry(QStringLiteral("Apple Rosenstraße"), parts);
    };
    const auto withName = [&](const QJsonValue &name) {
        QJsonObject object = entry(QString(), good);
        if (name.isUndefined())
            object.remove(QStringLiteral("storeName"));
        else
            object.insert(QStringLiteral("storeName"), name);
        return object;
    };
    const auto withPartsValue = [&](const QJsonValue &parts) {
        QJsonObject object = entry(QStringLiteral("Apple Rosenstraße"), good);
        if (parts.isUndefined())
            object.remove(QStringLiteral("partsAvailability"));
        else
            object.insert(QStringLiteral("partsAvailability"), parts);
        return object;
    };

    QTest::newRow("a part that is a string") << withParts(third, QStringLiteral("available"));
    // This id is not in the catalogue and would give no reading anyway, yet its wrong shape still
    // spoils the entry. As an object it does no harm, as partsOutsideCatalogue() shows.
    QTest::newRow("a foreign part that is a string")
        << withParts(QStringLiteral("MX2Z3ZM/A"), QStringLiteral("available"));
    QTest::newRow("a part that is a number") << withParts(third, 1);
    QTest::newRow("a part that is null") << withParts(third, QJsonValue::Null);
    QTest::newRow("a part that is an array")
        << withParts(third, QJsonArray{part(QStringLiteral("available"))});
    QTest::newRow("partsAvailability missing") << withPartsValue(QJsonValue::Undefined);
    // The array holds a good object, but the parts are not looked for inside it.
    QTest::newRow("partsAvailability an array") << withPartsValue(QJsonArray{good});
    QTest::newRow("partsAvailability a string") << withPartsValue(QStringLiteral("MK2D4ZD/A"));
    QTest::newRow("partsAvailability null") << withPartsValue(QJsonValue::Null);
    QTest::newRow("storeName missing") << withName(QJsonValue::Undefined);
    QTest::newRow("storeName a number") << withName(45);
    QTest::newRow("storeName null") << withName(QJsonValue::Null);
    QTest::newRow("storeName an array")
        << withName(QJsonArray{QStringLiteral("Apple Rosenstraße")});
    QTest::newRow("storeName an object")
        << withName(QJsonObject{{QStringLiteral("de"), QStringLiteral("Apple Rosenstraße")}});
}

void tst_StoreAPI::entrySkipped()
{
    QFETCH(QJsonObject, bad);

    // The bad entry comes between two good ones and spoils neither.
    const QJsonObject kudamm = entry(QStringLiteral("Apple Kurfürstendamm"),
                                     QJsonObject{{second, part(QStringLiteral("ineligible"))}});
    const ParseResult result = StoreAPI::parse(answer({oezEntry(), bad, kudamm}), at);
    QVERIFY(result.ok());
    // No key begins with rosen, and the key for kudamm shows that parsing goes on behind the bad
    // entry.
    QCOMPARE(sortedKeys(result.readings),
             (QStringList{QStringLiteral("kudammMK2E4ZD/A"), QStringLiteral("oezMK2D4ZD/A")}));
}

void tst_StoreAPI::partsOutsideCatalogue()
{
    // Members for parts outside the catalogue are objects here, so the entry stays in use.
    QJsonObject parts;
    for (const Variant &variant : Variant::all())
        parts.insert(variant.id, part(QStringLiteral("available"), variant.id));
    parts.insert(QStringLiteral("MK2I4ZD/A"), part(QStringLiteral("available")));
    // The ids are compared with their case. This one differs from the first variant only in case
    // and has the opposite state, so a match that ignored case could overwrite the good reading
    // and fail the checks below.
    parts.insert(QStringLiteral("mk2d4zd/a"), part(QStringLiteral("unavailable")));
    parts.insert(QStringLiteral("MX2Z3ZM/A"), part(QStringLiteral("available")));

    const ParseResult result =
        StoreAPI::parse(answer({entry(QStringLiteral("Apple Altmarkt-Galerie"), parts)}), at);
    QVERIFY(result.ok());
    QStringList expected;
    for (const Variant &variant : Variant::all())
        expected.append(QStringLiteral("dresden") + variant.id);
    expected.sort();
    QCOMPARE(sortedKeys(result.readings), expected);
    for (const Variant &variant : Variant::all()) {
        const Reading reading = result.readings.value(QStringLiteral("dresden") + variant.id);
        QCOMPARE(reading.text, variant.id); // each reading comes from its own member
        QVERIFY(reading.available);
    }
}

// Reads one answer with two catalogues and then once more through FulfilmentProtocol. The Scope
// made from a catalogue decides which stores and variants count, and the protocol must come to the
// same readings as a direct call with that scope.
void tst_StoreAPI::smallCatalogue()
{
    // The :: is needed because the slot has the same name as the helper.
    const Catalogue catalogue = ::smallCatalogue();
    const QJsonObject allThree{{first, part(QStringLiteral("available"), QStringLiteral("Heute"))},
                               {second, part(QStringLiteral("available"))},
                               {third, part(QStringLiteral("unavailable"))}};
    // Three stores with three parts each give nine candidates. The small catalogue lacks OEZ and
    // the second variant, which leaves 2 * 2 = 4; the standard one lacks only Holstenstraße, which
    // leaves 2 * 3 = 6.
    const QByteArray data = answer({entry(QStringLiteral("Apple Holstenstraße"), allThree),
                                    entry(QStringLiteral("Apple Rosenstraße"), allThree),
                                    entry(QStringLiteral("Apple OEZ"), allThree)});
    // Written in sorted order to match sortedKeys(), so the first variant precedes the third here,
    // although the catalogue lists them the other way round.
    const QStringList kept{u"kiel"_s + first, u"kiel"_s + third, u"rosen"_s + first,
                           u"rosen"_s + third};

    // Only the catalogue's stores, matched by their names, and only its variants.
    const StoreAPI::Scope scope(catalogue);
    QCOMPARE(scope.variants().size(), std::size_t(2));
    const ParseResult small = StoreAPI::parse(data, at, scope);
    QVERIFY(small.ok());
    QCOMPARE(sortedKeys(small.readings), kept);
    QCOMPARE(small.readings.value(u"kiel"_s + first), (Reading{u"Heute"_s, true, at}));
    // The comparison of the keys has shown that this reading exists, so false cannot come from the
    // default that value() returns for a missing key.
    QCOMPARE(small.readings.value(u"rosen"_s + third).available, false);

    // The standard catalogue reads the same answer for its own stores and all three variants.
    QCOMPARE(sortedKeys(StoreAPI::parse(data, at).readings),
             (QStringList{u"oez"_s + first, u"oez"_s + second, u"oez"_s + third, u"rosen"_s + first,
                          u"rosen"_s + second, u"rosen"_s + third}));

    // The protocol of that catalogue asks for its variants on its path and reads the same.
    const FulfilmentProtocol protocol(catalogue);
    // Only the URL of the request is examined; the test does not send it, so nothing has to listen
    // at that address.
    const QUrl url = protocol.request(QUrl(u"http://127.0.0.1:9"_s), u"24103"_s).url();
    QCOMPARE(url.path(), u"/test/pickup"_s);
    const QUrlQuery query(url);
    QCOMPARE(query.queryItemValue(u"location"_s), u"24103"_s);
    QCOMPARE(query.queryItemValue(u"parts.0"_s), third);
    QCOMPARE(query.queryItemValue(u"parts.1"_s), first);
    // The location and the two parts make three items, and the protocol adds three more. A part
    // for a variant outside the catalogue would make it seven.
    QCOMPARE(query.queryItems().size(), 6);
    // An answer put together by hand takes the place of the network. It carries the same bytes and
    // the same instant as the direct call, so the readings can be equal down to the time they were
    // checked.
    const Batch batch = protocol.interpret(
        Http::Answer{url, Http::Head{200, {{"Content-Type", "application/json"}}}, data, at});
    QVERIFY(!batch.failure);
    QCOMPARE(batch.readings, small.readings);
}

// Sends the same store three times under different spellings. Later entries replace earlier ones
// reading by reading and not store by store, so what a later entry does not mention, or mentions
// without a usable state, stays as it was.
void tst_StoreAPI::laterEntryReplaces()
{
    const QJsonObject earlier =
        entry(QStringLiteral("Apple Rosenstraße"),
              QJsonObject{{first, part(QStringLiteral("available"), QStringLiteral("Früh"))},
                          {second, part(QStringLiteral("unavailable"), QStringLiteral("Nur früh"))},
                          {third, part(QStringLiteral("ineligible"), QStringLiteral("Früh nie"))}});
    // This spelling normalizes to rosenstrasse like the one above and so means the same store. It
    // changes the first variant, leaves out the second, has no usable state for the third and adds
    // a fourth.
    const QJsonObject later = entry(
        QStringLiteral("ROSENSTRASSE"),
        QJsonObject{{first, part(QStringLiteral("unavailable"), QStringLiteral("Spät"))},
                    {third, part(QStringLiteral("unknown"), QStringLiteral("Spät unbekannt"))},
                    {QStringLiteral("MK2L4ZD/A"),
                     part(QStringLiteral("available"), QStringLiteral("Nur spät"))}});
    // A later entry that is skipped as a whole takes nothing away.
    const QJsonObject skipped =
        entry(QStringLiteral("Rosenstraße"), QJsonObject{{first, QStringLiteral("available")}});

    const ParseResult result = StoreAPI::parse(answer({earlier, later, skipped}), at);
    QVERIFY(result.ok());
    QCOMPARE(sortedKeys(result.readings),
             (QStringList{QStringLiteral("rosenMK2D4ZD/A"), QStringLiteral("rosenMK2E4ZD/A"),
                          QStringLiteral("rosenMK2F4ZD/A"), QStringLiteral("rosenMK2L4ZD/A")}));
    const auto text = [&](const char *key) {
        return result.readings.value(QString::fromLatin1(key)).text;
    };
    QCOMPARE(text("rosenMK2D4ZD/A"), QStringLiteral("Spät"));
    // The earlier reading said available, so this shows that the state is replaced along with the
    // text.
    QCOMPARE(result.readings.value(QStringLiteral("rosenMK2D4ZD/A")).available, false);
    QCOMPARE(text("rosenMK2E4ZD/A"), QStringLiteral("Nur früh"));
    QCOMPARE(text("rosenMK2F4ZD/A"), QStringLiteral("Früh nie")); // "unknown" replaces nothing
    QCOMPARE(text("rosenMK2L4ZD/A"), QStringLiteral("Nur spät"));
    QCOMPARE(result.readings.value(QStringLiteral("rosenMK2L4ZD/A")).available, true);
}

// Covers both ways to set the time of a reading: an instant handed in must arrive unchanged in
// each reading, and without one the clock is read during the call.
void tst_StoreAPI::checkedIsAt()
{
    QJsonObject parts;
    for (const Variant &variant : Variant::all())
        parts.insert(variant.id, part(QStringLiteral("unavailable")));
    const QByteArray data = answer(
        {entry(QStringLiteral("OEZ"), parts), entry(QStringLiteral("Apple Rhein Center"), parts)});

    const ParseResult result = StoreAPI::parse(data, at);
    QVERIFY(result.ok());
    // Two stores with eight variants each. That the catalogue also has 16 stores plays no part
    // here.
    QCOMPARE(result.readings.size(), 16);
    for (const Reading &reading : result.readings)
        QCOMPARE(bits(reading.checked), bits(at));

    // Without `at` the readings are checked at the time of the call.
    const Instant before = ReferenceClock::now();
    // The clock is read on both sides of the call, so the test needs no exact time. The bounds
    // below include the ends because two readings of the clock may be equal.
    const ParseResult now = StoreAPI::parse(data);
    const Instant after = ReferenceClock::now();
    QVERIFY(now.ok());
    QCOMPARE(now.readings.size(), 16);
    for (const Reading &reading : now.readings) {
        QVERIFY(reading.checked >= before);
        QVERIFY(reading.checked <= after);
    }
}

// Uses the same fixture as concurrentParses() but goes through the readings one at a time, so that
// a failure names the key and, for a text, shows both versions.
void tst_StoreAPI::realisticAnswer()
{
    const QByteArray data = Fixtures::read(QStringLiteral("realistic-answer.json"));
    const ReadingMap expected = expectedRealistic(at);
    QVERIFY(!expected.isEmpty());

    const ParseResult result = StoreAPI::parse(data, at);
    QVERIFY(result.ok());
    // With equal keys established first, each lookup in the loop finds a real reading and not a
    // default one.
    QCOMPARE(sortedKeys(result.readings), sortedKeys(expected));
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        const Reading actual = result.readings.value(it.key());
        QVERIFY2(actual.text == it->text, qPrintable(QStringLiteral("%1: \"%2\", expected \"%3\"")
                                                         .arg(it.key(), actual.text, it->text)));
        QVERIFY2(actual.available == it->available, qPrintable(it.key()));
        QCOMPARE(bits(actual.checked), bits(at));
    }
}

// Runs the tests with a QCoreApplication, so no display is needed. The class with Q_OBJECT is
// defined in a source file and not in a header, which is why the output of moc is included below;
// without it the class would lack its meta-object.
QTEST_GUILESS_MAIN(tst_StoreAPI)
#include "tst_storeapi.moc"
