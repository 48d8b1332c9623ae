/*
 * Qt Test cases that pin a model layer from outside: two fixed catalogues (stores and variants),
 * the launch instant, the freshness limit, the JSON form of a reading and the German texts for
 * failed queries. The catalogue tests compare against tables written out again here, so an edit to
 * the model data has to be repeated in this code. Times are built from the launch instant or from
 * literal seconds, not from the wall clock, so results do not depend on when the tests run.
 * Doubles that must be exact are compared as bits. JSON goes through two small helpers, and the
 * failure tests start from a common factory and fill in only the fields their case needs.
 */
#include "model/freshness.h"
#include "model/instant.h"
#include "model/launch.h"
#include "model/queryfailure.h"
#include "model/reading.h"
#include "model/store.h"
#include "model/variant.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QTest>
#include <QTimeZone>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <latch>
#include <thread>
#include <vector>

namespace {

// Seconds since 2001-01-01 UTC of 2026-10-22 22:00:00 UTC.
constexpr double launchSeconds = 814399200.0;

// A double's bits, for comparisons that QCOMPARE's fuzzy double comparison would let through.
std::uint64_t bits(double value)
{
    // QCOMPARE accepts a relative difference of about 1e-12, which near 814399200 is roughly
    // 0.0008 s. The bit pattern also tells 0.0 from -0.0.
    return std::bit_cast<std::uint64_t>(value);
}

// Malformed text only logs a warning and yields an empty object. A test that expects a rejection
// must therefore check that the object was filled, or a typo in its JSON would pass for the
// rejection it wants.
QJsonObject fromText(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning("bad JSON in test: %s", qPrintable(error.errorString()));
    return document.object();
}

// The compact form puts no space after the colon, which the substring search in launchDate relies
// on.
QByteArray toText(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// Qt Test runs the private slots in declaration order, and a slot ending in _data supplies the
// rows for the slot of the same name without the suffix. The order in this list is therefore the
// run order, and renaming a test means renaming its _data partner too.
class tst_Model : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Must stay the first test: it relies on nothing having touched the lists yet.
    void firstUseFromManyThreads();

    void storeTable_data();
    void storeTable();
    void storeIdsDistinct();

    void variantTable_data();
    void variantTable();
    void variantIdsDistinct();

    void readingKey();

    void launchDate();
    void isLive_data();
    void isLive();

    void freshness_data();
    void freshness();
    void freshPickup_data();
    void freshPickup();

    void readingJsonMembers();
    void readingMissingMember_data();
    void readingMissingMember();
    void readingWrongType_data();
    void readingWrongType();
    void readingExtraMemberIgnored();
    void readingIntegralChecked();
    void readingRoundTripExact_data();
    void readingRoundTripExact();

    void failureText_data();
    void failureText();
    void failureSummary();
};

void tst_Model::firstUseFromManyThreads()
{
    constexpr int threads = 16;
    // The latch opens only after 16 arrivals, so its count must equal the number of threads
    // started below; with fewer threads they would all wait forever.
    std::latch start(threads);
    // The result vectors get their full size before any thread starts. Each thread then writes
    // only its own element, so no lock is needed and no element moves.
    std::vector<const std::vector<Variant> *> addresses(threads, nullptr);
    std::vector<std::vector<Variant>> copies(threads);
    std::vector<double> launches(threads, 0.0);
    {
        // The pool lives in its own block because std::jthread joins in its destructor. Leaving
        // the block waits for all writers, so the checks after it read finished results.
        std::vector<std::jthread> pool;
        for (int i = 0; i < threads; ++i) {
            pool.emplace_back([&, i] {
                start.arrive_and_wait(); // all threads make their first call together
                // The address shows whether all threads got the same list. The copy, taken at
                // once, shows whether its contents were complete at the moment of first use.
                const std::vector<Variant> &all = Variant::all();
                addresses[i] = &all;
                copies[i] = all;
                launches[i] = Instants::toSeconds(Launch::date());
            });
        }
    }
    // The comparisons run here and not in the threads because a failing QCOMPARE returns from the
    // enclosing function, which in a thread would be just the lambda.
    for (int i = 0; i < threads; ++i) {
        QCOMPARE(addresses[i], &Variant::all());
        QCOMPARE(copies[i].size(), std::size_t(8));
        for (std::size_t v = 0; v < 8; ++v) {
            QCOMPARE(copies[i][v].id, Variant::all()[v].id);
            QCOMPARE(copies[i][v].color, Variant::all()[v].color);
            QCOMPARE(copies[i][v].storage, Variant::all()[v].storage);
        }
        QCOMPARE(bits(launches[i]), bits(launchSeconds));
    }
}

void tst_Model::storeTable_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("zip");
    QTest::addColumn<QString>("slug");

    // Expected values are UTF-16 literals, so umlauts and ß do not depend on a byte encoding. The
    // position of a row is its expected position in Store::all(), so reordering the stores fails
    // as surely as changing them.
    const struct
    {
        const char16_t *id, *city, *name, *zip, *slug;
    } rows[] = {
        {u"sindelfingen", u"Sindelfingen", u"Sindelfingen", u"71065", u"sindelfingen"},
        {u"augsburg", u"Augsburg", u"City-Galerie", u"86153", u"citygalerie"},
        {u"rosen", u"München", u"Rosenstraße", u"80331", u"rosenstrasse"},
        {u"oez", u"München", u"OEZ", u"80993", u"oez"},
        {u"kudamm", u"Berlin", u"Kurfürstendamm", u"10719", u"kurfuerstendamm"},
        {u"rosenthal", u"Berlin", u"Rosenthaler Straße", u"10178", u"rosenthalerstrasse"},
        {u"alstertal", u"Hamburg", u"Alstertal", u"22391", u"alstertal"},
        {u"jungfernstieg", u"Hamburg", u"Jungfernstieg", u"20354", u"jungfernstieg"},
        {u"frankfurt", u"Frankfurt", u"Große Bockenheimer Straße", u"60313",
         u"grossebockenheimerstrasse"},
        {u"mtz", u"Sulzbach", u"MTZ", u"65843", u"mtz"},
        {u"hannover", u"Hannover", u"Hannover", u"30159", u"hannover"},
        {u"duesseldorf", u"Düsseldorf", u"Düsseldorf", u"40212", u"duesseldorf"},
        {u"rheincenter", u"Köln", u"Rhein Center", u"50858", u"rheincenter"},
        {u"schildergasse", u"Köln", u"Schildergasse", u"50667", u"schildergasse"},
        {u"centro", u"Oberhausen", u"CentrO", u"46047", u"centro"},
        {u"dresden", u"Dresden", u"Altmarkt-Galerie", u"01067", u"altmarktgalerie"},
    };
    int index = 0;
    for (const auto &row : rows) {
        // The label counts from 1 while the index column counts from 0: "1 sindelfingen" carries
        // index 0.
        QTest::addRow("%d %s", index + 1, qPrintable(QString::fromUtf16(row.id)))
            << index << QString::fromUtf16(row.id) << QString::fromUtf16(row.city)
            << QString::fromUtf16(row.name) << QString::fromUtf16(row.zip)
            << QString::fromUtf16(row.slug);
        ++index;
    }
}

void tst_Model::storeTable()
{
    QFETCH(int, index);
    QFETCH(QString, id);
    QFETCH(QString, city);
    QFETCH(QString, name);
    QFETCH(QString, zip);
    QFETCH(QString, slug);

    QCOMPARE(Store::all().size(), std::size_t(16));
    const Store &store = Store::all().at(std::size_t(index));
    QCOMPARE(store.id.toString(), id);
    QCOMPARE(store.city.toString(), city);
    QCOMPARE(store.name.toString(), name);
    QCOMPARE(store.zip.toString(), zip); // Dresden keeps its leading zero: "01067"
    QCOMPARE(store.slug.toString(), slug);
}

void tst_Model::storeIdsDistinct()
{
    QSet<QString> ids;
    for (const Store &store : Store::all()) {
        // Ids are limited to a to z, which matters for readingKey: it joins store id and variant
        // id without a separator. As variant ids start with a capital M, "rosenMK2D4ZD/A" and
        // "rosenthalMK2D4ZD/A" can each be split in one way only.
        QVERIFY2(!store.id.isEmpty(), "empty store id");
        for (QChar c : store.id)
            QVERIFY2(c >= u'a' && c <= u'z', qPrintable(store.id.toString()));
        ids.insert(store.id.toString());
    }
    QCOMPARE(ids.size(), 16);
}

void tst_Model::variantTable_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("color");
    QTest::addColumn<QString>("storage");

    // Colours alternate and the storage size grows every second row. Index 5 is thus odd, so
    // Nachthimmel, and in the third pair, so 1 TB.
    const QString white = QStringLiteral("Sternenweiß");
    const QString night = QStringLiteral("Nachthimmel");
    QTest::newRow("0") << 0 << QStringLiteral("MK2D4ZD/A") << white << QStringLiteral("256 GB");
    QTest::newRow("1") << 1 << QStringLiteral("MK2E4ZD/A") << night << QStringLiteral("256 GB");
    QTest::newRow("2") << 2 << QStringLiteral("MK2F4ZD/A") << white << QStringLiteral("512 GB");
    QTest::newRow("3") << 3 << QStringLiteral("MK2G4ZD/A") << night << QStringLiteral("512 GB");
    QTest::newRow("4") << 4 << QStringLiteral("MK2H4ZD/A") << white << QStringLiteral("1 TB");
    QTest::newRow("5") << 5 << QStringLiteral("MK2J4ZD/A") << night << QStringLiteral("1 TB");
    QTest::newRow("6") << 6 << QStringLiteral("MK2K4ZD/A") << white << QStringLiteral("2 TB");
    QTest::newRow("7") << 7 << QStringLiteral("MK2L4ZD/A") << night << QStringLiteral("2 TB");
}

void tst_Model::variantTable()
{
    QFETCH(int, index);
    QFETCH(QString, id);
    QFETCH(QString, color);
    QFETCH(QString, storage);

    QCOMPARE(Variant::all().size(), std::size_t(8));
    const Variant &variant = Variant::all().at(std::size_t(index));
    QCOMPARE(variant.id, id);
    QCOMPARE(variant.color, color);
    QCOMPARE(variant.storage, storage);
}

void tst_Model::variantIdsDistinct()
{
    QSet<QString> ids;
    for (const Variant &variant : Variant::all()) {
        // Nine characters, as in MK2D4ZD/A.
        QCOMPARE(variant.id.size(), 9);
        QVERIFY(variant.id.startsWith(u"MK"));
        ids.insert(variant.id);
    }
    QCOMPARE(ids.size(), 8);
    // The fourth character runs D, E, F, G, H, J, K, L and skips I. Filling the gap would shift
    // the later ids, so index 5 is pinned to the J as well.
    QVERIFY(!ids.contains(QStringLiteral("MK2I4ZD/A")));
    QCOMPARE(Variant::all().at(5).id, QStringLiteral("MK2J4ZD/A"));
}

void tst_Model::readingKey()
{
    // The leading :: is needed because inside this class the plain name finds the test slot, not
    // the free function. Both overloads, from two strings and from a store and a variant, must
    // build the same kind of key.
    QCOMPARE(::readingKey(u"rosen", u"MK2E4ZD/A"), QStringLiteral("rosenMK2E4ZD/A"));
    QCOMPARE(::readingKey(Store::all().at(2), Variant::all().at(0)),
             QStringLiteral("rosenMK2D4ZD/A"));

    // Every store and variant pair has a key of its own.
    QSet<QString> keys;
    for (const Store &store : Store::all()) {
        for (const Variant &variant : Variant::all()) {
            const QString key = ::readingKey(store, variant);
            QCOMPARE(key, store.id.toString() + variant.id);
            keys.insert(key);
        }
    }
    // 16 stores times 8 variants give 128 keys; two pairs sharing a key would make the set
    // smaller.
    QCOMPARE(keys.size(), 16 * 8);
}

void tst_Model::launchDate()
{
    // 2001-01-01 to 2026-10-22 is 9425 days, and 9425 * 86400 + 22 * 3600 = 814399200, the
    // constant at the top.
    const QDateTime utc(QDate(2026, 10, 22), QTime(22, 0), QTimeZone::utc());
    QCOMPARE(bits(Instants::toSeconds(Launch::date())),
             bits(Instants::toSeconds(Instants::fromDateTime(utc))));

    // The seconds form, exactly (as bits, so that 814399200.0000001 would not pass).
    const double seconds = Instants::toSeconds(Launch::date());
    QCOMPARE(bits(seconds), bits(launchSeconds));
    QCOMPARE(Instants::toDateTime(Launch::date()).toUTC(), utc);

    // As a reading's "checked" it is written as the plain number 814399200.
    const Reading reading{QStringLiteral("Heute"), true, Launch::date()};
    // The search alone would also accept 814399200.5, since that begins with the same digits. The
    // bit comparison after it rules such a fraction out.
    QVERIFY2(toText(reading.toJson()).contains("\"checked\":814399200"),
             toText(reading.toJson()).constData());
    QCOMPARE(bits(reading.toJson().value(QLatin1String("checked")).toDouble()),
             bits(launchSeconds));
}

void tst_Model::isLive_data()
{
    QTest::addColumn<double>("offset"); // seconds from the launch instant
    QTest::addColumn<bool>("live");

    QTest::newRow("a day before") << -86400.0 << false;
    QTest::newRow("one second before") << -1.0 << false;
    // The limit is inclusive: a millisecond short of the launch is not live, the instant itself
    // is.
    QTest::newRow("one millisecond before") << -0.001 << false;
    QTest::newRow("at the instant") << 0.0 << true;
    QTest::newRow("one second after") << 1.0 << true;
    QTest::newRow("a year after") << 365.0 * 86400.0 << true;
}

void tst_Model::isLive()
{
    QFETCH(double, offset);
    QFETCH(bool, live);
    QCOMPARE(Launch::isLive(Launch::date() + Seconds(offset)), live);
}

void tst_Model::freshness_data()
{
    QTest::addColumn<double>("age"); // seconds from checked to now
    QTest::addColumn<bool>("fresh");

    // Together the rows describe a half-open range of ages: from -600 s, included, up to 600 s,
    // excluded. A negative age means that the reading was checked later than now.
    QTest::newRow("just checked") << 0.0 << true;
    QTest::newRow("599.9 s") << 599.9 << true;
    QTest::newRow("exactly 600 s") << 600.0 << false;
    QTest::newRow("600.001 s") << 600.001 << false;
    QTest::newRow("checked a minute after now") << -60.0 << true;
    QTest::newRow("checked 600 s after now") << -600.0 << true;
    // Further ahead the reading came from a clock that ran fast.
    QTest::newRow("checked 600.1 s after now") << -600.1 << false;
}

void tst_Model::freshness()
{
    QFETCH(double, age);
    QFETCH(bool, fresh);
    // Any fixed instant would do. Whole seconds keep the edge cases exact: an age of 600 puts the
    // check at launch + 4400 s with no rounding.
    const Instant now = Launch::date() + Seconds(5000);
    for (const bool available : {true, false}) // availability plays no part
        QCOMPARE(Freshness::isFresh(Reading{QStringLiteral("Heute"), available, now - Seconds(age)},
                                    now),
                 fresh);
    // The rows above spell out 600, so a changed limit must be matched there.
    QCOMPARE(Freshness::limitSeconds, 600.0);
}

// Whether a store has a variant to pick up: fresh and available, under that store's own key.
void tst_Model::freshPickup_data()
{
    QTest::addColumn<ReadingMap>("pickups");
    QTest::addColumn<bool>("expected");

    // freshPickup builds the same instant again. The two must stay equal, because the ages in the
    // rows are measured from this one.
    const Instant now = Launch::date() + Seconds(5000);
    const Store &rosen = Store::all().at(2);
    // Index 2 is also what freshPickup queries. If the store order changes, this check stops the
    // test here instead of letting the rows fail for a less obvious reason.
    QCOMPARE(rosen.id, QStringView(u"rosen"));
    const auto key = [&](int variant) { return ::readingKey(rosen, Variant::all().at(variant)); };
    const auto reading = [&](bool available, double age) {
        return Reading{QStringLiteral("Heute"), available, now - Seconds(age)};
    };

    QTest::newRow("no readings") << ReadingMap{} << false;
    QTest::newRow("last variant fresh and available")
        << ReadingMap{{key(0), reading(false, 1)}, {key(7), reading(true, 599)}} << true;
    QTest::newRow("available but 600 s old") << ReadingMap{{key(3), reading(true, 600)}} << false;
    // Fresh and available must hold for one and the same reading. Here one reading is available
    // but 900 s old and the other is 1 s old but unavailable, so together they do not count.
    QTest::newRow("stale available beside fresh unavailable")
        << ReadingMap{{key(0), reading(true, 900)}, {key(1), reading(false, 1)}} << false;
    QTest::newRow("checked after now") << ReadingMap{{key(5), reading(true, -30)}} << true;
    QTest::newRow("another store's reading")
        << ReadingMap{{::readingKey(Store::all().at(0), Variant::all().at(0)), reading(true, 1)}}
        << false;
    // The key starts with the right store id and the reading is fresh and available, yet it does
    // not count because no variant in the catalogue has that id. Matching keys by store prefix
    // would get this wrong.
    QTest::newRow("part number outside the catalogue")
        << ReadingMap{{::readingKey(u"rosen", u"MK2I4ZD/A"), reading(true, 1)}} << false;
}

void tst_Model::freshPickup()
{
    QFETCH(ReadingMap, pickups);
    QFETCH(bool, expected);
    const Instant now = Launch::date() + Seconds(5000);
    QCOMPARE(Freshness::hasFreshPickup(pickups, Store::all().at(2), now), expected);
}

void tst_Model::readingJsonMembers()
{
    const Reading reading{QStringLiteral("Heute abholbar"), true, Instants::fromSeconds(12.5)};
    const QJsonObject object = reading.toJson();
    QStringList keys = object.keys();
    keys.sort();
    // The extra parentheses keep the commas inside the braces from being taken as separators
    // between macro arguments.
    QCOMPARE(keys, (QStringList{QStringLiteral("available"), QStringLiteral("checked"),
                                QStringLiteral("text")}));
    QVERIFY(object.value(QLatin1String("text")).isString());
    QCOMPARE(object.value(QLatin1String("text")).toString(), QStringLiteral("Heute abholbar"));
    QVERIFY(object.value(QLatin1String("available")).isBool());
    QCOMPARE(object.value(QLatin1String("available")).toBool(), true);
    QVERIFY(object.value(QLatin1String("checked")).isDouble());
    QCOMPARE(object.value(QLatin1String("checked")).toDouble(), 12.5);

    const Reading off{QStringLiteral("Keine Abholung"), false, Instants::fromSeconds(1.0)};
    // Compared as a QJsonValue, since toBool would give false for a missing member too and hide
    // its absence.
    QCOMPARE(off.toJson().value(QLatin1String("available")), QJsonValue(false));
}

void tst_Model::readingMissingMember_data()
{
    QTest::addColumn<QString>("member");
    QTest::newRow("text") << QStringLiteral("text");
    QTest::newRow("available") << QStringLiteral("available");
    QTest::newRow("checked") << QStringLiteral("checked");
}

void tst_Model::readingMissingMember()
{
    QFETCH(QString, member);
    QJsonObject object = fromText(R"({"text":"Heute","available":true,"checked":814399200.5})");
    // This shows that the object is valid beforehand, so the rejection below can only come from
    // the removed member.
    QVERIFY(Reading::fromJson(object).has_value()); // complete, it decodes
    object.remove(member);
    QVERIFY(!Reading::fromJson(object).has_value());
}

void tst_Model::readingWrongType_data()
{
    // Each row spoils one member and leaves the other two valid. Several of the wrong values, such
    // as "true", 1 or "814399200", are ones a lenient conversion would accept.
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("text a number") << QByteArray(R"({"text":1,"available":true,"checked":1.5})");
    QTest::newRow("text null") << QByteArray(R"({"text":null,"available":true,"checked":1.5})");
    QTest::newRow("text an object")
        << QByteArray(R"({"text":{"de":"Heute"},"available":true,"checked":1.5})");
    QTest::newRow("available a string")
        << QByteArray(R"({"text":"Heute","available":"true","checked":1.5})");
    QTest::newRow("available a number")
        << QByteArray(R"({"text":"Heute","available":1,"checked":1.5})");
    QTest::newRow("checked a string")
        << QByteArray(R"({"text":"Heute","available":true,"checked":"814399200"})");
    QTest::newRow("checked null") << QByteArray(
        R"({"text":"Heute","available":true,"checked":null})");
    QTest::newRow("checked a bool")
        << QByteArray(R"({"text":"Heute","available":true,"checked":true})");
    QTest::newRow("checked an array")
        << QByteArray(R"({"text":"Heute","available":true,"checked":[814399200]})");
}

void tst_Model::readingWrongType()
{
    QFETCH(QByteArray, json);
    const QJsonObject object = fromText(json);
    // Guards against a typo in a row: fromText would return an empty object, which is rejected as
    // well, and the row would pass without testing its type.
    QCOMPARE(object.size(), 3);
    QVERIFY(!Reading::fromJson(object).has_value());
}

void tst_Model::readingExtraMemberIgnored()
{
    // The member "Text" with a number shows that names are matched by case: it neither replaces
    // nor spoils "text".
    const QJsonObject object = fromText(
        R"({"0":"x","text":"Heute","extra":{"a":1},"available":false,"checked":2.25,"Text":5})");
    const std::optional<Reading> reading = Reading::fromJson(object);
    QVERIFY(reading.has_value());
    QCOMPARE(reading->text, QStringLiteral("Heute"));
    QCOMPARE(reading->available, false);
    QCOMPARE(Instants::toSeconds(reading->checked), 2.25);

    // Not an object at all.
    QVERIFY(!Reading::fromJson(QJsonValue(QStringLiteral("Heute"))).has_value());
    QVERIFY(!Reading::fromJson(QJsonValue()).has_value());
}

void tst_Model::readingIntegralChecked()
{
    const std::optional<Reading> reading =
        Reading::fromJson(fromText(R"({"text":"Heute","available":true,"checked":814399200})"));
    QVERIFY(reading.has_value());
    QCOMPARE(reading->checked, Launch::date());

    // Zero seconds and an empty text are valid values and must not be mistaken for missing
    // members.
    const std::optional<Reading> zero =
        Reading::fromJson(fromText(R"({"text":"","available":false,"checked":0})"));
    QVERIFY(zero.has_value());
    QCOMPARE(Instants::toSeconds(zero->checked), 0.0);
    QCOMPARE(zero->text, QString());
}

void tst_Model::readingRoundTripExact_data()
{
    QTest::addColumn<double>("seconds");
    QTest::newRow("many decimals") << 814399200.123456789;
    QTest::newRow("1e-7") << 1e-7;
    QTest::newRow("0.1") << 0.1;
    // Doubles between 2^29 and 2^30 lie 2^-23 apart, about 1.2e-7 s, so the neighbours of the
    // launch instant survive only if the JSON number carries enough digits.
    QTest::newRow("next above launch") << std::nextafter(launchSeconds, 1e12);
    QTest::newRow("next below launch") << std::nextafter(launchSeconds, 0.0);
    QTest::newRow("negative") << -123456.78901234567;
    QTest::newRow("negative tiny") << -std::nextafter(0.0, 1.0);
    QTest::newRow("smallest normal") << 2.2250738585072014e-308;
    QTest::newRow("huge") << 1.7976931348623157e308;
    // Above 2^53 doubles can no longer hold odd integers, so this is the first value after 2^53
    // itself.
    QTest::newRow("2^53 + 2") << 9007199254740994.0;
    QTest::newRow("integral") << launchSeconds;
    QTest::newRow("now-ish") << 788918400.0 + 1.0 / 3.0;
}

void tst_Model::readingRoundTripExact()
{
    QFETCH(double, seconds);
    // The text holds markup characters and non-ASCII quotation marks, which must come back
    // unchanged as well.
    const Reading written{QStringLiteral("Heute <b>nicht</b> & „morgen“"), true,
                          Instants::fromSeconds(seconds)};
    const QByteArray text = toText(written.toJson());
    const std::optional<Reading> read = Reading::fromJson(fromText(text));
    QVERIFY2(read.has_value(), text.constData());
    QCOMPARE(read->text, written.text);
    QCOMPARE(read->available, written.available);
    const double back = Instants::toSeconds(read->checked);
    // Bytes are compared so that one lost bit fails the row, and the failure message shows the
    // JSON that was written.
    QVERIFY2(std::memcmp(&back, &seconds, sizeof seconds) == 0, text.constData());
    QVERIFY(*read == written);
}

// The macro makes the type usable as a test data column. It has to stand at global scope and
// before the first addColumn that uses the type, which is why the helper below sits in a second
// unnamed namespace.
Q_DECLARE_METATYPE(QueryFailure)

namespace {

// A port of -1 leaves the port out of the message, as in "shpo.test"; fields not set here keep the
// defaults of QueryFailure.
QueryFailure failure(QueryFailure::Kind kind, const QString &host = QStringLiteral("shop.test"),
                     int port = -1)
{
    QueryFailure f;
    f.kind = kind;
    f.host = host;
    f.port = port;
    return f;
}

} // namespace

// The causes the loopback tests cannot bring about, told as the user needs them.
void tst_Model::failureText_data()
{
    using Kind = QueryFailure::Kind;
    using Certificate = QueryFailure::Certificate;
    QTest::addColumn<QueryFailure>("value");
    QTest::addColumn<QString>("text");

    QueryFailure notFound = failure(Kind::noConnection, QStringLiteral("shpo.test"));
    notFound.connection = QueryFailure::Connection::hostNotFound;
    QTest::newRow("host not found")
        << notFound << QStringLiteral("keine Verbindung zu shpo.test (Host nicht gefunden)");
    // An IPv6 address is put in brackets, since "::1:8443" would not show where the address ends
    // and the port begins.
    QueryFailure ipv6 = failure(Kind::noConnection, QStringLiteral("::1"), 8443);
    ipv6.connection = QueryFailure::Connection::unreachable;
    QTest::newRow("IPv6 address with port")
        << ipv6 << QStringLiteral("keine Verbindung zu [::1]:8443 (Netz nicht erreichbar)");
    // The same reason given twice is told once.
    QueryFailure clock = failure(Kind::tls);
    clock.certificate = {Certificate::notYetValid, Certificate::notYetValid};
    QTest::newRow("certificate not yet valid, named twice")
        << clock << QStringLiteral("Zertifikat von shop.test abgelehnt (noch nicht gültig)");
    QueryFailure proxy = failure(Kind::tls);
    proxy.certificate = {Certificate::untrustedIssuer, Certificate::hostNameMismatch};
    QTest::newRow("intercepting proxy")
        << proxy
        << QStringLiteral("Zertifikat von shop.test abgelehnt (Aussteller nicht "
                          "vertrauenswürdig, für einen anderen Hostnamen ausgestellt)");
    // With no certificate reason set, the message changes its opening and falls back to the detail
    // text.
    QueryFailure handshake = failure(Kind::tls);
    handshake.detail = QStringLiteral("unsupported protocol");
    QTest::newRow("handshake without a certificate problem")
        << handshake
        << QStringLiteral("keine sichere Verbindung zu shop.test (unsupported protocol)");
    QueryFailure busy = failure(Kind::refused);
    busy.status = 429;
    busy.retryAfter = 3600;
    QTest::newRow("429 with a wait")
        << busy << QStringLiteral("vom Shop abgelehnt (429, Wartezeit 3600 s)");
    // The limit is held in milliseconds and told in seconds, 6000 becoming "6 s", whereas
    // retryAfter above is already in seconds.
    QueryFailure silent = failure(Kind::timedOut);
    silent.limit = 6000;
    QTest::newRow("no progress") << silent << QStringLiteral("Zeitüberschreitung (6 s ohne Daten)");
    QueryFailure interim = failure(Kind::interimStatus);
    interim.status = 103;
    QTest::newRow("interim status")
        << interim << QStringLiteral("Zwischenstatus 103 statt einer Antwort");
}

void tst_Model::failureText()
{
    QFETCH(QueryFailure, value);
    QFETCH(QString, text);
    QCOMPARE(value.text(), text);
    QVERIFY(!value.key().isEmpty());
}

// Failures are grouped by cause (not by their library's wording or the wait), and the cells
// without a state are told only when no query failed.
void tst_Model::failureSummary()
{
    using Kind = QueryFailure::Kind;
    RefreshFailures failures;
    // This is the total behind "von 16" in the summary. Setting it alone reports nothing, as no
    // failure has been added yet.
    failures.queries = 16;
    QCOMPARE(failures.summary(), QString());
    failures.unknownCells = 1;
    QCOMPARE(failures.summary(), QStringLiteral("1 Feld ohne bekannten Zustand"));

    QueryFailure refusal = failure(Kind::refused);
    refusal.status = 503;
    // Two refusals that differ only in wait and detail must fall into one group, which keeps the
    // wait of the first, 120 s.
    for (int wait : {120, 119}) {
        refusal.retryAfter = wait;
        refusal.detail = QString::number(wait);
        failures.add(refusal);
    }
    // Copied after the loop, so it carries the wait of 119 s. The other status is enough to give
    // it a group of its own.
    QueryFailure other = refusal;
    other.status = 429;
    failures.add(other);
    QueryFailure silent = failure(Kind::timedOut);
    silent.limit = 6000;
    failures.add(silent);
    failures.notQueried = 2;
    failures.unknownCells = 40;
    // Four failures make three groups: two with 503, one with 429 and one timeout. The queries
    // that were not run form no group; they are told last in the summary, while the 40 unknown
    // cells are no longer mentioned.
    QCOMPARE(failures.groups.size(), 3);
    QCOMPARE(failures.groups.first().count, 2);
    QCOMPARE(failures.summary(),
             QStringLiteral("2 von 16 Abfragen: vom Shop abgelehnt (503, Wartezeit 120 s); "
                            "1 von 16 Abfragen: vom Shop abgelehnt (429, Wartezeit 119 s); "
                            "1 von 16 Abfragen: Zeitüberschreitung (6 s ohne Daten); "
                            "2 von 16 Abfragen: nicht ausgeführt"));
}

// Supplies a main() with a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_Model)
#include "tst_model.moc"
