#include "app/childsetup.h"
#include "history/historydatabase.h"
#include "model/appidentity.h"
#include "model/instant.h"
#include "model/reading.h"
#include "model/store.h"
#include "model/variant.h"
#include "service/storeapi.h"
#include "support/childenvironment.h"
#include "support/childrun.h"
#include "support/pseudoterminal.h"
#include "support/shopanswers.h"
#include "support/testcertificates.h"
#include "support/testclock.h"
#include "support/testshop.h"
#include "support/tlsfront.h"
#include "tracker/cachefile.h"
#include "tracker/radar.h"
#include "tracker/refreshloop.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace ChildSetup;

// What the shop does during a run, and what the home holds before it.
enum class Shop {
    complete,    // every location answers with all 8 variants of its stores
    staleRosen,  // as complete, but 80331 (Rosenstraße) answers 500; the cache holds old
                 // readings of Rosenstraße from an hour before
    refusing,    // every location answers 403
    unreachable, // nothing listens at the shop's address
    badAddress,  // ABHOLSCOUT_SHOP_URL is not an http(s) address
};
// The child's clock (libfaketime, frozen, Europe/Berlin).
enum class When { afterLaunch, beforeLaunch };
// Where the child's standard output goes: a pipe, or a pseudo-terminal of 200 columns (where
// the full table fits) or of 80 or 60, under TERM=xterm and de_DE.UTF-8 unless the name says
// otherwise.
enum class Output {
    pipe,
    terminal,
    terminalNoColor, // NO_COLOR=1
    terminal80,
    terminal80Dumb,    // TERM=dumb
    terminal80NoColor, // NO_COLOR=1
    terminal80Ascii,   // LC_ALL=de_DE.ISO-8859-1
    terminal60,
};
// What standard output must hold.
enum class Printed {
    nothing,  // empty
    table,    // the table, checked cell by cell; `out` must appear in it
    json,     // the JSON document, checked member by member; `out` must appear in it
    exactly,  // exactly `out`
    starting, // `out` and then more
    compact,  // the compact table, checked cell by cell, every line within the terminal's width
    help,     // the usage text: starting with `out`, every line within 80 columns
};
// Something odd about the child's home, its environment or its limits.
enum class Oddity {
    fifoCache,          // a FIFO in place of stores-v2.json
    fifoJournal,        // a history file from before, a FIFO as its history.sqlite-journal
    fifoWal,            // the same as history.sqlite-wal
    fifoShm,            // the same as history.sqlite-shm
    bigCache,           // a valid cache file of over 5 MiB
    directoryCache,     // a directory in place of stores-v2.json
    danglingCache,      // a symbolic link to nothing in place of stores-v2.json
    readOnlyFolder,     // the folder Abholscout cannot be written
    fileSizeLimit,      // ulimit -f 8
    relativeDataHome,   // XDG_DATA_HOME=data, relative
    relativeConfigHome, // XDG_CONFIG_HOME=config, relative, holding a bad shop address
    noHome,             // HOME unset
};
Q_DECLARE_METATYPE(Oddity)
Q_DECLARE_METATYPE(Shop)
Q_DECLARE_METATYPE(When)
Q_DECLARE_METATYPE(Output)
Q_DECLARE_METATYPE(Printed)

namespace {

using Answer = TestShop::Answer;

const QByteArray passLine = "PASS: launch boundary, 16 stores, 8 variants, pickup parsing, unknown "
                            "states, HTML rejection\n";
const QByteArray noData = "abholscout: " + ShopAnswers::noDataNotice.toUtf8() + '\n';
const QByteArray partial = "abholscout: " + ShopAnswers::partialNotice.toUtf8() + '\n';
const QByteArray noDisplay =
    "abholscout: kein Bildschirm gefunden; f\xc3\xbcr die Kommandozeile: abholscout --once\n";
// The reason lines after the notice; %PORT% stands for the port nothing listens on.
const QByteArray partialFor500 =
    partial + "abholscout: 1 von 16 Abfragen: Antwort mit HTTP-Status 500\n";
const QByteArray noDataForRefusal = noData + "abholscout: 1 von 16 Abfragen: vom Shop abgelehnt "
                                             "(403); 15 von 16 Abfragen: nicht ausgeführt\n";
const QByteArray noDataForClosedPort = noData + "abholscout: 16 von 16 Abfragen: keine Verbindung "
                                                "zu 127.0.0.1:%PORT% (Verbindung abgelehnt)\n";

QByteArray hint(const QByteArray &what)
{
    return "abholscout: " + what + "; siehe abholscout --help\n";
}

// The matrix's columns, left to right.
const QStringList columnIds{u"MK2D4ZD/A"_s, u"MK2F4ZD/A"_s, u"MK2H4ZD/A"_s, u"MK2K4ZD/A"_s,
                            u"MK2E4ZD/A"_s, u"MK2G4ZD/A"_s, u"MK2J4ZD/A"_s, u"MK2L4ZD/A"_s};

const QStringList allStores{
    u"augsburg"_s,    u"kudamm"_s,      u"rosenthal"_s,     u"dresden"_s,
    u"duesseldorf"_s, u"frankfurt"_s,   u"alstertal"_s,     u"jungfernstieg"_s,
    u"hannover"_s,    u"rheincenter"_s, u"schildergasse"_s, u"oez"_s,
    u"rosen"_s,       u"centro"_s,      u"sindelfingen"_s,  u"mtz"_s};

QStringList allBut(const QString &id)
{
    QStringList ids = allStores;
    ids.removeOne(id);
    return ids;
}

// Old readings of Rosenstraße, an hour before the run: alternately available and not.
ReadingMap staleRosenReadings()
{
    ReadingMap readings;
    const Instant anHourBefore = instant(afterLaunch) - Seconds(3600);
    int i = 0;
    for (const Variant &v : Variant::all()) {
        const bool available = i++ % 2 == 0;
        readings.insert(readingKey(store(u"rosen"_s), v),
                        {available ? u"Heute abholbar (gestern)"_s : u"Nicht verfügbar (gestern)"_s,
                         available, anHourBefore});
    }
    return readings;
}

// The readings a window's refresh leaves at the run's instant: what the cache must hold after.
ReadingMap expectedReadings(Shop shop)
{
    ReadingMap readings;
    if (shop == Shop::staleRosen)
        readings = staleRosenReadings();
    if (shop != Shop::complete && shop != Shop::staleRosen)
        return readings;
    for (const QString &zip : ShopAnswers::sortedZips) {
        if (shop == Shop::staleRosen && zip == u"80331")
            continue;
        const ParseResult parsed =
            StoreAPI::parse(ShopAnswers::answerFor(zip), instant(afterLaunch));
        for (auto it = parsed.readings.constBegin(); it != parsed.readings.constEnd(); ++it)
            readings.insert(it.key(), it.value());
    }
    return readings;
}

// "available", "unavailable", "stale" or "unknown": the cell of a store and variant.
QString expectedState(const ReadingMap &readings, const Store &s, const Variant &v)
{
    const auto it = readings.constFind(readingKey(s, v));
    if (it == readings.constEnd())
        return u"unknown"_s;
    if ((instant(afterLaunch) - it->checked).count() >= 600)
        return u"stale"_s;
    return it->available ? u"available"_s : u"unavailable"_s;
}

QString stateWord(const QString &state)
{
    if (state == u"available")
        return u"Abholbar"_s;
    if (state == u"unavailable")
        return u"Nicht verfügbar"_s;
    if (state == u"stale")
        return u"Veraltet"_s;
    return u"Unbekannt"_s;
}

int availableStores(const ReadingMap &readings)
{
    int count = 0;
    for (const Store &s : Store::all()) {
        for (const Variant &v : Variant::all()) {
            if (expectedState(readings, s, v) == u"available") {
                ++count;
                break;
            }
        }
    }
    return count;
}

// Display columns at which each field of a table line starts (fields are parted by two or more
// blanks), and the fields. Every text of the table is precomposed, so one character is one
// column; a program that counted bytes would put fields after "ü" or "ß" one column late.
struct Field
{
    int column;
    QString text;
};
QList<Field> fields(const QString &line)
{
    QList<Field> result;
    const QList<uint> chars = line.toUcs4();
    const auto blank = [&chars](qsizetype i) { return i >= chars.size() || chars[i] == u' '; };
    qsizetype i = 0;
    while (i < chars.size()) {
        if (blank(i)) {
            ++i;
            continue;
        }
        Field field{int(i), QString()};
        for (; !(blank(i) && blank(i + 1)); ++i) {
            const char32_t c = chars[i];
            field.text += QString::fromUcs4(&c, 1);
        }
        result.append(field);
    }
    return result;
}

// Fields of a header line that single blanks part, with the display columns they start at.
QList<Field> words(const QString &line)
{
    QList<Field> result;
    const QList<uint> chars = line.toUcs4();
    for (qsizetype i = 0; i < chars.size(); ++i) {
        if (chars[i] == u' ')
            continue;
        Field field{int(i), QString()};
        for (; i < chars.size() && chars[i] != u' '; ++i) {
            const char32_t c = chars[i];
            field.text += QString::fromUcs4(&c, 1);
        }
        result.append(field);
    }
    return result;
}

QByteArray withoutEscapes(QByteArray text)
{
    for (const QByteArray &escape :
         {QByteArray("\x1b[32m"), QByteArray("\x1b[38;5;208m"), QByteArray("\x1b[0m")})
        text.replace(escape, QByteArray());
    return text;
}

} // namespace

class tst_Once : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void once_data();
    void once();
    void interruptSavesTheCache_data();
    void interruptSavesTheCache();
    void quitWhileWriting_data();
    void quitWhileWriting();
    void resultNotWritten_data();
    void resultNotWritten();
    void oddHome_data();
    void oddHome();
    void farOutInstants();
    void sharedCacheKeepsTheNewest();
    void tellsWhy_data();
    void tellsWhy();
    void shopLog();
    void changedOverRuns();
    void changedNotRecorded();
    void waitKeptBetweenRuns_data();
    void waitKeptBetweenRuns();
    void maxAgeTakesTheWindowsRefresh_data();
    void maxAgeTakesTheWindowsRefresh();
    void windowTakesTheRunsRefresh();
    void frugal_data();
    void frugal();

private:
    QProcessEnvironment environment(const QString &shopUrl, When when) const;
    QString cachePath() const;
    void answerAllButRosen();
    void checkTable(const QByteArray &out, const QStringList &shown, const ReadingMap &readings);
    void checkCompact(const QByteArray &out, const QStringList &shown, const ReadingMap &readings,
                      int width, bool unicode);
    void readTableCells(const QByteArray &out, QSet<QString> *cells);
    QString settingsPath() const;
    void checkJson(const QByteArray &out, const QStringList &shown, const ReadingMap &readings,
                   const QByteArray &err, const QString &shopUrl);

    std::unique_ptr<TestShop> m_shop;
    std::unique_ptr<QTemporaryDir> m_home;
};

void tst_Once::init()
{
    if (QByteArrayLiteral(ABHOLSCOUT_FAKETIME).isEmpty())
        QSKIP("libfaketime.so.1 not found (Debian package faketime, installed by tools/deps.sh)");
    QVERIFY(germany.isValid());
    m_shop = std::make_unique<TestShop>();
    QVERIFY(m_shop->start());
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
}

QProcessEnvironment tst_Once::environment(const QString &shopUrl, When when) const
{
    return frozenClockEnvironment(m_home->path(), shopUrl,
                                  when == When::afterLaunch ? afterLaunch : beforeLaunch);
}

QString tst_Once::cachePath() const
{
    return m_home->filePath(u"data/Abholscout/stores-v2.json"_s);
}

void tst_Once::checkTable(const QByteArray &out, const QStringList &shown,
                          const ReadingMap &readings)
{
    QStringList lines = QString::fromUtf8(withoutEscapes(out)).split(u'\n');
    QVERIFY2(lines.size() >= 5 && lines.takeLast().isEmpty(), out.constData());

    // Header: the colour groups over the first and the fifth size column.
    const QList<Field> colours = fields(lines.at(0));
    const QList<Field> sizes = fields(lines.at(1));
    QCOMPARE(colours.size(), 3);
    QCOMPARE(colours.at(0).text, u"APPLE STORE"_s);
    QCOMPARE(colours.at(0).column, 0);
    QCOMPARE(sizes.size(), 8);
    QCOMPARE(colours.at(1).column, sizes.at(0).column);
    QCOMPARE(colours.at(2).column, sizes.at(4).column);
    QStringList sizeTexts;
    for (const Field &size : sizes)
        sizeTexts << size.text;
    QCOMPARE(sizeTexts, (QStringList{u"256 GB"_s, u"512 GB"_s, u"1 TB"_s, u"2 TB"_s, u"256 GB"_s,
                                     u"512 GB"_s, u"1 TB"_s, u"2 TB"_s}));

    // One row per store: city, name, and each cell under its size, holding the state of the
    // variant of that colour and size.
    QStringList rows = lines.mid(2, lines.size() - 4);
    if (shown.isEmpty()) {
        QCOMPARE(rows, QStringList{u"Keine passenden Stores."_s});
        rows.clear();
    }
    QCOMPARE(rows.size(), shown.size());
    int nameColumn = -1;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const Store &s = store(shown.at(r));
        const QList<Field> row = fields(rows.at(r));
        QCOMPARE(row.size(), 10);
        QCOMPARE(row.at(0).text, s.city.toString());
        QCOMPARE(row.at(0).column, 0);
        QCOMPARE(row.at(1).text, s.name.toString());
        if (nameColumn < 0)
            nameColumn = row.at(1).column;
        QCOMPARE(row.at(1).column, nameColumn);
        for (int c = 0; c < 8; ++c) {
            const QString colour = c < 4 ? colours.at(1).text : colours.at(2).text;
            const Variant *v = nullptr;
            for (const Variant &candidate : Variant::all()) {
                if (candidate.color == colour && candidate.storage == sizes.at(c).text)
                    v = &candidate;
            }
            QVERIFY2(v, qPrintable(colour + u' ' + sizes.at(c).text));
            QCOMPARE(row.at(c + 2).column, sizes.at(c).column);
            QCOMPARE(row.at(c + 2).text, stateWord(expectedState(readings, s, *v)));
        }
    }

    // The last lines: a blank one, then when and how many stores have pickup.
    QCOMPARE(lines.at(lines.size() - 2), QString());
    QCOMPARE(
        lines.last(),
        u"Stand: %1 · %2 von 16 Stores mit Abholung"_s.arg(
            QLocale(QLocale::German, QLocale::Germany).toString(afterLaunch, QLocale::ShortFormat),
            QString::number(availableStores(readings))));
}

// The compact table of a narrow terminal: no line wider than the terminal, the same header of
// colours and sizes (shortened), one row per store with its place and a mark per cell under
// its size, and a legend. At 80 columns every place is whole; narrower, places may be cut.
void tst_Once::checkCompact(const QByteArray &out, const QStringList &shown,
                            const ReadingMap &readings, int width, bool unicode)
{
    QStringList lines = QString::fromUtf8(withoutEscapes(out)).split(u'\n');
    QVERIFY2(lines.size() >= 6 && lines.takeLast().isEmpty(), out.constData());
    for (const QString &line : std::as_const(lines))
        QVERIFY2(line.toUcs4().size() <= width, qPrintable(line)); // one column a character

    const QList<Field> colours = fields(lines.at(0));
    const QList<Field> sizes = words(lines.at(1));
    QCOMPARE(colours.size(), 3);
    QCOMPARE(colours.at(0).text, u"APPLE STORE"_s);
    QCOMPARE(colours.at(0).column, 0);
    QCOMPARE(sizes.size(), 8);
    QCOMPARE(colours.at(1).column, sizes.at(0).column);
    QCOMPARE(colours.at(2).column, sizes.at(4).column);
    const QStringList shortSizes{u"256G"_s, u"512G"_s, u"1T"_s, u"2T"_s};

    const QString marks = unicode ? u"✓·?~"_s : u"+-?~"_s;
    const auto markOf = [&marks](const QString &state) {
        const qsizetype i =
            QStringList{u"available"_s, u"unavailable"_s, u"unknown"_s, u"stale"_s}.indexOf(state);
        return QString(marks.at(i));
    };
    QStringList rows = lines.mid(2, lines.size() - 5);
    if (shown.isEmpty()) {
        QCOMPARE(rows, QStringList{u"Keine passenden Stores."_s});
        rows.clear();
    }
    QCOMPARE(rows.size(), shown.size());
    bool anyCut = false;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const Store &s = store(shown.at(r));
        const QString place =
            s.city == s.name ? s.city.toString() : s.city.toString() + u' ' + s.name.toString();
        const QList<Field> row = fields(rows.at(r));
        QCOMPARE(row.size(), 9);
        QCOMPARE(row.at(0).column, 0);
        const QString ellipsis = unicode ? u"…"_s : u"."_s;
        const bool cut = row.at(0).text != place;
        anyCut = anyCut || cut;
        if (cut) {
            QVERIFY2(width < 80 && row.at(0).text.endsWith(ellipsis) &&
                         place.startsWith(row.at(0).text.chopped(ellipsis.size())),
                     qPrintable(row.at(0).text));
        }
        for (int c = 0; c < 8; ++c) {
            QCOMPARE(sizes.at(c).text, shortSizes.at(c % 4));
            const Variant &v = variant(columnIds.at(c));
            QCOMPARE(row.at(c + 1).column, sizes.at(c).column);
            QCOMPARE(row.at(c + 1).text, markOf(expectedState(readings, s, v)));
        }
    }
    QCOMPARE(anyCut, width < 80 && !shown.isEmpty());

    QCOMPARE(lines.at(lines.size() - 3), QString());
    QCOMPARE(lines.at(lines.size() - 2),
             u"%1 Abholbar   %2 Nicht verfügbar   %3 Unbekannt   %4 Veraltet"_s.arg(
                 marks.at(0), marks.at(1), marks.at(2), marks.at(3)));
    QCOMPARE(
        lines.last(),
        u"Stand: %1 · %2 von 16 Stores mit Abholung"_s.arg(
            QLocale(QLocale::German, QLocale::Germany).toString(afterLaunch, QLocale::ShortFormat),
            QString::number(availableStores(readings))));
}

void tst_Once::checkJson(const QByteArray &out, const QStringList &shown,
                         const ReadingMap &readings, const QByteArray &err, const QString &shopUrl)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(out, &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    QVERIFY(document.isObject());
    const QJsonObject top = document.object();
    QCOMPARE(top.keys(), (QStringList{u"availableStores"_s, u"checked"_s, u"complete"_s,
                                      u"failures"_s, u"notice"_s, u"stores"_s}));
    QCOMPARE(top.value(u"checked").toString(), u"2026-10-23T07:41:00.000Z"_s);
    // Standard error: the notice, then the reason line.
    const QStringList errLines = QString::fromUtf8(err).split(u'\n', Qt::SkipEmptyParts);
    const QString notice =
        errLines.value(0).remove(0, errLines.value(0).startsWith(u"abholscout: "_s) ? 12 : 0);
    // The failures, told the way the reason line tells them.
    QStringList told;
    for (const QJsonValue &failure : top.value(u"failures").toArray()) {
        const QJsonObject entry = failure.toObject();
        QCOMPARE(entry.keys(), (QStringList{u"count"_s, u"detail"_s, u"reason"_s}));
        QVERIFY(!entry.value(u"reason").toString().isEmpty());
        told << u"%1 von 16 Abfragen: %2"_s.arg(entry.value(u"count").toInt())
                    .arg(entry.value(u"detail").toString());
    }
    QCOMPARE(told.isEmpty() ? QString() : u"abholscout: "_s + told.join(u"; "_s),
             errLines.value(1));
    QCOMPARE(top.value(u"complete"), QJsonValue(notice.isEmpty()));
    QCOMPARE(top.value(u"notice"), notice.isEmpty() ? QJsonValue() : QJsonValue(notice));
    QCOMPARE(top.value(u"availableStores"), QJsonValue(availableStores(readings)));

    const QJsonArray stores = top.value(u"stores").toArray();
    QCOMPARE(stores.size(), shown.size());
    for (qsizetype i = 0; i < stores.size(); ++i) {
        const Store &s = store(shown.at(i));
        const QJsonObject entry = stores.at(i).toObject();
        QCOMPARE(entry.keys(),
                 (QStringList{u"city"_s, u"id"_s, u"name"_s, u"url"_s, u"variants"_s, u"zip"_s}));
        QCOMPARE(entry.value(u"id").toString(), s.id.toString());
        QCOMPARE(entry.value(u"city").toString(), s.city.toString());
        QCOMPARE(entry.value(u"name").toString(), s.name.toString());
        QCOMPARE(entry.value(u"zip").toString(), s.zip.toString());
        QCOMPARE(entry.value(u"url").toString(),
                 shopUrl + u"/de/retail/"_s + s.slug.toString() + u'/');

        const QJsonArray variants = entry.value(u"variants").toArray();
        QCOMPARE(variants.size(), columnIds.size());
        for (qsizetype c = 0; c < variants.size(); ++c) {
            const Variant &v = variant(columnIds.at(c));
            const QJsonObject cell = variants.at(c).toObject();
            QCOMPARE(cell.keys(),
                     (QStringList{u"availableSince"_s, u"checked"_s, u"color"_s, u"id"_s,
                                  u"lastAvailable"_s, u"state"_s, u"storage"_s, u"text"_s}));
            QCOMPARE(cell.value(u"id").toString(), v.id);
            QCOMPARE(cell.value(u"color").toString(), v.color);
            QCOMPARE(cell.value(u"storage").toString(), v.storage);
            QCOMPARE(cell.value(u"state").toString(), expectedState(readings, s, v));
            const auto reading = readings.constFind(readingKey(s, v));
            if (reading == readings.constEnd()) {
                QCOMPARE(cell.value(u"text"), QJsonValue());
                QCOMPARE(cell.value(u"checked"), QJsonValue());
            } else {
                QCOMPARE(cell.value(u"text").toString(), reading->text);
                QCOMPARE(cell.value(u"checked").toString(), isoUtc(reading->checked));
            }
            // The history starts with this run: what it knows is the printed readings.
            const bool hasAvailable = reading != readings.constEnd() && reading->available;
            const QJsonValue checked = reading == readings.constEnd()
                                           ? QJsonValue()
                                           : QJsonValue(isoUtc(reading->checked));
            QCOMPARE(cell.value(u"lastAvailable"), hasAvailable ? checked : QJsonValue());
            QCOMPARE(cell.value(u"availableSince"),
                     cell.value(u"state").toString() == u"available"_s ? checked : QJsonValue());
        }
    }
}

void tst_Once::once_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Shop>("shop");
    QTest::addColumn<When>("when");
    QTest::addColumn<Output>("output");
    QTest::addColumn<int>("status");
    QTest::addColumn<Printed>("printed");
    QTest::addColumn<QStringList>("shown"); // the stores in the table or JSON, in order
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err"); // standard error, exactly
    QTest::addColumn<int>("minRequests");
    QTest::addColumn<int>("maxRequests");

    const auto after = When::afterLaunch;
    const auto pipe = Output::pipe;
    const QByteArray none;
    const QStringList noStores;

    // A full answer.
    QTest::newRow("table") << QStringList{u"--once"_s} << Shop::complete << after << pipe << 0
                           << Printed::table << allStores << none << none << 16 << 16;
    QTest::newRow("json") << QStringList{u"--once"_s, u"--json"_s} << Shop::complete << after
                          << pipe << 0 << Printed::json << allStores << none << none << 16 << 16;
    QTest::newRow("options in any order")
        << QStringList{u"--json"_s, u"--store"_s, u"münchen"_s, u"--once"_s} << Shop::complete
        << after << pipe << 0 << Printed::json << QStringList{u"oez"_s, u"rosen"_s} << none << none
        << 16 << 16;

    // The search field's matching narrows what is printed; the refresh stays whole.
    QTest::newRow("store") << QStringList{u"--once"_s, u"--store"_s, u"MÜNCHEN"_s} << Shop::complete
                           << after << pipe << 0 << Printed::table
                           << QStringList{u"oez"_s, u"rosen"_s} << none << none << 16 << 16;
    QTest::newRow("store with equals sign")
        << QStringList{u"--once"_s, u"--store=Köln Rhein"_s} << Shop::complete << after << pipe << 0
        << Printed::table << QStringList{u"rheincenter"_s} << none << none << 16 << 16;
    QTest::newRow("store matches nothing")
        << QStringList{u"--once"_s, u"--json"_s, u"--store"_s, u"Rhein Köln"_s} << Shop::complete
        << after << pipe << 1 << Printed::json << noStores << none << none << 16 << 16;
    QTest::newRow("store matches nothing, table")
        << QStringList{u"--once"_s, u"--store"_s, u"80331"_s} << Shop::complete << after << pipe
        << 1 << Printed::table << noStores << none << none << 16 << 16;

    // "Nur verfügbar": a store whose only readings are stale drops out.
    QTest::newRow("stale readings") << QStringList{u"--once"_s, u"--store"_s, u"Rosenstraße"_s}
                                    << Shop::staleRosen << after << pipe << 1 << Printed::table
                                    << QStringList{u"rosen"_s} << none << partialFor500 << 16 << 16;
    QTest::newRow("stale readings, json")
        << QStringList{u"--once"_s, u"--json"_s} << Shop::staleRosen << after << pipe << 0
        << Printed::json << allStores << none << partialFor500 << 16 << 16;
    QTest::newRow("only available")
        << QStringList{u"--once"_s, u"--only-available"_s} << Shop::staleRosen << after << pipe << 0
        << Printed::table << allBut(u"rosen"_s) << none << partialFor500 << 16 << 16;
    QTest::newRow("only available and store")
        << QStringList{u"--once"_s, u"--json"_s, u"--only-available"_s, u"--store"_s, u"rosen"_s}
        << Shop::staleRosen << after << pipe << 0 << Printed::json << QStringList{u"rosenthal"_s}
        << none << partialFor500 << 16 << 16;

    // No reading updated: the shop refuses (the first refusal ends the querying) or is gone.
    QTest::newRow("refused") << QStringList{u"--once"_s} << Shop::refusing << after << pipe << 3
                             << Printed::table << allStores << none << noDataForRefusal << 1 << 4;
    QTest::newRow("unreachable") << QStringList{u"--once"_s, u"--json"_s} << Shop::unreachable
                                 << after << pipe << 3 << Printed::json << allStores << none
                                 << noDataForClosedPort << 0 << 0;

    // Before the sales start nothing is sent and the cache stays as it is.
    QTest::newRow("before the sales start")
        << QStringList{u"--once"_s, u"--json"_s} << Shop::complete << When::beforeLaunch << pipe
        << 4 << Printed::nothing << noStores << none << prelaunchLine << 0 << 0;

    // Colour only on a terminal, and not with NO_COLOR.
    QTest::newRow("terminal") << QStringList{u"--once"_s, u"--store"_s, u"Rosenthaler"_s}
                              << Shop::complete << after << Output::terminal << 0 << Printed::table
                              << QStringList{u"rosenthal"_s}
                              << QByteArray("\x1b[32mAbholbar\x1b[0m") << none << 16 << 16;
    QTest::newRow("terminal, stale")
        << QStringList{u"--once"_s, u"--store"_s, u"Rosenstraße"_s} << Shop::staleRosen << after
        << Output::terminal << 1 << Printed::table << QStringList{u"rosen"_s}
        << QByteArray("\x1b[38;5;208mVeraltet\x1b[0m") << partialFor500 << 16 << 16;
    QTest::newRow("terminal, NO_COLOR")
        << QStringList{u"--once"_s, u"--store"_s, u"Rosenthaler"_s} << Shop::complete << after
        << Output::terminalNoColor << 0 << Printed::table << QStringList{u"rosenthal"_s} << none
        << none << 16 << 16;
    QTest::newRow("terminal, TERM=dumb")
        << QStringList{u"--once"_s, u"--store"_s, u"Rosenthaler"_s} << Shop::complete << after
        << Output::terminal80Dumb << 0 << Printed::compact << QStringList{u"rosenthal"_s} << none
        << none << 16 << 16;
    QTest::newRow("terminal, colour never")
        << QStringList{u"--once"_s, u"--color=never"_s} << Shop::complete << after
        << Output::terminal80 << 0 << Printed::compact << allStores << none << none << 16 << 16;
    QTest::newRow("terminal, NO_COLOR, colour always")
        << QStringList{u"--once"_s, u"--color"_s, u"always"_s, u"--store"_s, u"Rosenthaler"_s}
        << Shop::complete << after << Output::terminal80NoColor << 0 << Printed::compact
        << QStringList{u"rosenthal"_s} << QByteArray("\x1b[32m\xe2\x9c\x93\x1b[0m") << none << 16
        << 16;
    QTest::newRow("pipe, colour always")
        << QStringList{u"--once"_s, u"--color=always"_s, u"--store"_s, u"Rosenthaler"_s}
        << Shop::complete << after << pipe << 0 << Printed::table << QStringList{u"rosenthal"_s}
        << QByteArray("\x1b[32mAbholbar\x1b[0m") << none << 16 << 16;

    // On a terminal the table fits its width: the full labels where they fit (200 columns,
    // above), else one mark a cell; stale readings and unknown cells included.
    QTest::newRow("terminal, 80 columns")
        << QStringList{u"--once"_s} << Shop::staleRosen << after << Output::terminal80 << 0
        << Printed::compact << allStores << QByteArray("\x1b[38;5;208m~\x1b[0m") << partialFor500
        << 16 << 16;
    QTest::newRow("terminal, 60 columns, places cut")
        << QStringList{u"--once"_s} << Shop::complete << after << Output::terminal60 << 0
        << Printed::compact << allStores << none << none << 16 << 16;
    QTest::newRow("terminal, ASCII marks")
        << QStringList{u"--once"_s, u"--color=never"_s} << Shop::staleRosen << after
        << Output::terminal80Ascii << 0 << Printed::compact << allStores << none << partialFor500
        << 16 << 16;
    QTest::newRow("terminal, refused: every cell unknown")
        << QStringList{u"--once"_s} << Shop::refusing << after << Output::terminal80 << 3
        << Printed::compact << allStores << none << noDataForRefusal << 1 << 4;
    QTest::newRow("terminal, no store matches")
        << QStringList{u"--once"_s, u"--store"_s, u"80331"_s} << Shop::complete << after
        << Output::terminal80 << 1 << Printed::compact << noStores << none << none << 16 << 16;

    // --quiet holds back the notices, never the errors.
    QTest::newRow("quiet, partial")
        << QStringList{u"--once"_s, u"--quiet"_s, u"--store"_s, u"Rosenstraße"_s}
        << Shop::staleRosen << after << pipe << 1 << Printed::table << QStringList{u"rosen"_s}
        << none << none << 16 << 16;
    QTest::newRow("quiet, no data")
        << QStringList{u"--once"_s, u"--quiet"_s} << Shop::refusing << after << pipe << 3
        << Printed::table << allStores << none << noDataForRefusal << 1 << 4;
    QTest::newRow("quiet, before the sales start")
        << QStringList{u"--quiet"_s, u"--once"_s} << Shop::complete << When::beforeLaunch << pipe
        << 4 << Printed::nothing << noStores << none << none << 0 << 0;
    QTest::newRow("quiet, usage error")
        << QStringList{u"--once"_s, u"--quiet"_s, u"--qiuet"_s} << Shop::complete << after << pipe
        << 2 << Printed::nothing << noStores << none << hint("unbekannte Option \"--qiuet\"") << 0
        << 0;

    // Usage and configuration errors: one line, no request, no cache.
    QTest::newRow("unknown option")
        << QStringList{u"--once"_s, u"--jsn"_s} << Shop::complete << after << pipe << 2
        << Printed::nothing << noStores << none << hint("unbekannte Option \"--jsn\"") << 0 << 0;
    QTest::newRow("unknown option first")
        << QStringList{u"-platform"_s, u"offscreen"_s, u"--once"_s} << Shop::complete << after
        << pipe << 2 << Printed::nothing << noStores << none
        << hint("unbekannte Option \"-platform\"") << 0 << 0;
    QTest::newRow("switch with a value")
        << QStringList{u"--once"_s, u"--json=1"_s} << Shop::complete << after << pipe << 2
        << Printed::nothing << noStores << none << hint("unbekannte Option \"--json=1\"") << 0 << 0;
    QTest::newRow("stray argument") << QStringList{u"--once"_s, u"rosen"_s} << Shop::complete
                                    << after << pipe << 2 << Printed::nothing << noStores << none
                                    << hint("unerwartetes Argument \"rosen\"") << 0 << 0;
    QTest::newRow("missing value") << QStringList{u"--once"_s, u"--store"_s} << Shop::complete
                                   << after << pipe << 2 << Printed::nothing << noStores << none
                                   << hint("Option \"--store\" braucht einen Wert") << 0 << 0;
    QTest::newRow("missing colour") << QStringList{u"--once"_s, u"--color"_s} << Shop::complete
                                    << after << pipe << 2 << Printed::nothing << noStores << none
                                    << hint("Option \"--color\" braucht einen Wert") << 0 << 0;
    QTest::newRow("bad colour")
        << QStringList{u"--once"_s, u"--color=sometimes"_s} << Shop::complete << after << pipe << 2
        << Printed::nothing << noStores << none
        << hint("\"sometimes\" ist kein Wert f\xc3\xbcr --color (auto, always oder never)") << 0
        << 0;
    QTest::newRow("once and watch") << QStringList{u"--watch"_s, u"--once"_s} << Shop::complete
                                    << after << pipe << 2 << Printed::nothing << noStores << none
                                    << hint("\"--once\" und \"--watch\" schlie\xc3\x9f"
                                            "en einander aus")
                                    << 0 << 0;
    QTest::newRow("watch and history")
        << QStringList{u"--watch"_s, u"--history"_s} << Shop::complete << after << pipe << 2
        << Printed::nothing << noStores << none
        << hint("\"--watch\" und \"--history\" schlie\xc3\x9f"
                "en einander aus")
        << 0 << 0;
    // An option means something only with its modes: without them it is an error, not a
    // window, and not silently dropped.
    const QByteArray anyMode = " gilt nur mit --once, --watch oder --history";
    const QByteArray onceOrWatch = " gilt nur mit --once oder --watch";
    const QList<std::pair<QStringList, QByteArray>> misplaced{
        {{u"--json"_s}, "\"--json\"" + anyMode},
        {{u"--store"_s, u"München"_s}, "\"--store\"" + anyMode},
        {{u"--store=Köln"_s}, "\"--store\"" + anyMode},
        {{u"--only-available"_s}, "\"--only-available\"" + onceOrWatch},
        {{u"--changed"_s}, "\"--changed\"" + onceOrWatch},
        {{u"--watched"_s}, "\"--watched\"" + onceOrWatch},
        {{u"--quiet"_s}, "\"--quiet\"" + onceOrWatch},
        {{u"--color=always"_s}, "\"--color\"" + onceOrWatch},
        {{u"--quiet"_s, u"--json"_s}, "\"--quiet\"" + onceOrWatch},
        {{u"--history"_s, u"--changed"_s}, "\"--changed\"" + onceOrWatch},
        {{u"--once"_s, u"--days"_s, u"3"_s}, "\"--days\" gilt nur mit --history"},
    };
    for (const auto &[arguments, problem] : misplaced) {
        QTest::addRow("%s", qPrintable(arguments.join(u' ')))
            << arguments << Shop::complete << after << pipe << 2 << Printed::nothing << noStores
            << none << hint(problem) << 0 << 0;
    }
    QTest::newRow("error before help")
        << QStringList{u"--help"_s, u"--bogus\n\x1b"_s} << Shop::complete << after << pipe << 2
        << Printed::nothing << noStores << none << hint("unbekannte Option \"--bogus\\n\\u001b\"")
        << 0 << 0;
    QTest::newRow("bidi controls escaped")
        << QStringList{u"--once"_s, u"--\u202Etxt.exe\u2066x\u2069"_s} << Shop::complete << after
        << pipe << 2 << Printed::nothing << noStores << none
        << hint("unbekannte Option \"--\\u202etxt.exe\\u2066x\\u2069\"") << 0 << 0;
    QTest::newRow("bad address")
        << QStringList{u"--once"_s} << Shop::badAddress << after << pipe << 2 << Printed::nothing
        << noStores << none
        << QByteArray("abholscout: ABHOLSCOUT_SHOP_URL ist keine absolute http- oder "
                      "https-Adresse mit Host: \"ftp://127.0.0.1\"\n")
        << 0 << 0;

    // Without a mode switch the window starts and leaves the arguments to Qt: it gets as far as
    // the shop address check, which a usage error would have preceded.
    QTest::newRow("window leaves arguments to Qt")
        << QStringList{u"-platform"_s, u"offscreen"_s, u"-style"_s, u"Fusion"_s, u"--bogus"_s}
        << Shop::badAddress << after << pipe << 2 << Printed::nothing << noStores << none
        << QByteArray("abholscout: ABHOLSCOUT_SHOP_URL ist keine absolute http- oder "
                      "https-Adresse mit Host: \"ftp://127.0.0.1\"\n")
        << 0 << 0;

    // Help, version and the self-test.
    // No display of any kind and no platform named: one line instead of Qt's abort.
    QTest::newRow("window without a display")
        << QStringList{} << Shop::complete << after << pipe << 1 << Printed::nothing << noStores
        << none << noDisplay << 0 << 0;
    QTest::newRow("window without a display, Qt's options")
        << QStringList{u"-style"_s, u"Fusion"_s, u"-reverse"_s} << Shop::complete << after << pipe
        << 1 << Printed::nothing << noStores << none << noDisplay << 0 << 0;

    QTest::newRow("help") << QStringList{u"--help"_s} << Shop::complete << after << pipe << 0
                          << Printed::help << noStores
                          << QByteArray("Aufruf: abholscout [--once | --watch] [--json] [--store "
                                        "TEXT] [--only-available]\n")
                          << none << 0 << 0;
    QTest::newRow("help wins over once")
        << QStringList{u"--once"_s, u"-h"_s} << Shop::complete << after << pipe << 0
        << Printed::starting << noStores << QByteArray("Aufruf: abholscout") << none << 0 << 0;
    QTest::newRow("version") << QStringList{u"--version"_s} << Shop::complete << after << pipe << 0
                             << Printed::exactly << noStores
                             << "abholscout " + QByteArray(AppIdentity::version) + '\n'
                             << none << 0 << 0;
    QTest::newRow("self-test wins")
        << QStringList{u"--once"_s, u"--bogus"_s, u"--self-test"_s} << Shop::complete << after
        << pipe << 0 << Printed::exactly << noStores << passLine << none << 0 << 0;
}

void tst_Once::once()
{
    QFETCH(QStringList, arguments);
    QFETCH(Shop, shop);
    QFETCH(When, when);
    QFETCH(Output, output);
    QFETCH(int, status);
    QFETCH(Printed, printed);
    QFETCH(QStringList, shown);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, minRequests);
    QFETCH(int, maxRequests);

    QString shopUrl = m_shop->url().toString();
    if (shop == Shop::complete || shop == Shop::staleRosen) {
        m_shop->setHandler([shop](const TestShop::Request &request) {
            const QString location = ShopAnswers::locationOf(request);
            if (shop == Shop::staleRosen && location == u"80331")
                return Answer::withStatus(500, "text/html", "<html>Fehler</html>");
            return Answer::json(ShopAnswers::answerFor(location));
        });
    } else if (shop == Shop::refusing) {
        m_shop->setDefault(Answer::withStatus(403));
    } else if (shop == Shop::unreachable) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        shopUrl = u"http://127.0.0.1:%1"_s.arg(closed.serverPort());
        err.replace("%PORT%", QByteArray::number(closed.serverPort()));
    } else if (shop == Shop::badAddress) {
        shopUrl = u"ftp://127.0.0.1"_s;
    }
    if (shop == Shop::staleRosen)
        QVERIFY(CacheFile::save(cachePath(), staleRosenReadings()));

    QProcessEnvironment env = environment(shopUrl, when);
    std::unique_ptr<PseudoTerminal> terminal;
    int columns = 0;
    if (output != Output::pipe) {
        terminal = std::make_unique<PseudoTerminal>();
        QVERIFY(terminal->isOpen());
        columns = output == Output::terminal60                                      ? 60
                  : output == Output::terminal || output == Output::terminalNoColor ? 200
                                                                                    : 80;
        QVERIFY(terminal->setColumns(columns));
        env.insert(u"TERM"_s, output == Output::terminal80Dumb ? u"dumb"_s : u"xterm"_s);
        if (output == Output::terminalNoColor || output == Output::terminal80NoColor)
            env.insert(u"NO_COLOR"_s, u"1"_s);
        if (output == Output::terminal80Ascii)
            env.insert(u"LC_ALL"_s, u"de_DE.ISO-8859-1"_s);
    }

    const ChildRun run = runAbholscout(arguments, env, ChildOptions().onTerminal(terminal.get()));
    QVERIFY(run.finished);
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.err, err);
    QCOMPARE(run.code, status);
    QVERIFY2(m_shop->requestCount() >= minRequests && m_shop->requestCount() <= maxRequests,
             qPrintable(QString::number(m_shop->requestCount())));

    const bool coloured =
        arguments.contains(u"always"_s) || arguments.contains(u"--color=always"_s) ||
        (output != Output::pipe && output != Output::terminalNoColor &&
         output != Output::terminal80NoColor && output != Output::terminal80Dumb &&
         !arguments.contains(u"--color=never"_s));
    if (printed == Printed::table || printed == Printed::json || printed == Printed::compact)
        QCOMPARE(run.out.contains('\x1b'), coloured && printed != Printed::json);
    else
        QVERIFY(!run.out.contains('\x1b'));
    QVERIFY2(run.out.contains(out), run.out.constData());
    const ReadingMap readings = expectedReadings(shop);
    switch (printed) {
    case Printed::nothing:
        QCOMPARE(run.out, QByteArray());
        break;
    case Printed::exactly:
        QCOMPARE(run.out, out);
        break;
    case Printed::starting:
        QVERIFY2(run.out.startsWith(out) && run.out.size() > out.size(), run.out.constData());
        break;
    case Printed::table:
        checkTable(run.out, shown, readings);
        break;
    case Printed::json:
        checkJson(run.out, shown, readings, err, shopUrl);
        break;
    case Printed::compact:
        checkCompact(run.out, shown, readings, columns, output != Output::terminal80Ascii);
        break;
    case Printed::help: {
        QVERIFY2(run.out.startsWith(out), run.out.constData());
        const QString text = QString::fromUtf8(run.out);
        for (const QString &line : text.split(u'\n'))
            QVERIFY2(line.toUcs4().size() <= 80, qPrintable(line));
        // The environment and every exit status, also the signals'.
        for (const QString &word :
             {u"ABHOLSCOUT_SHOP_URL"_s, u"NO_COLOR"_s, u"--color=WANN"_s, u"--quiet"_s,
              u"--changed"_s, u"--watched"_s, u"--watch"_s, u"130"_s, u"143"_s})
            QVERIFY2(text.contains(word), qPrintable(word));
        break;
    }
    }
    if (QTest::currentTestFailed())
        return;

    // A refresh that ran leaves the cache as a window's refresh writes it: all its readings,
    // compact, every solidus escaped, German letters as UTF-8. Without one it stays as it was.
    const bool refreshed =
        printed == Printed::table || printed == Printed::json || printed == Printed::compact;
    if (!refreshed && shop != Shop::staleRosen) {
        QVERIFY(!QFileInfo::exists(QFileInfo(cachePath()).absolutePath()));
        return;
    }
    QFile file(cachePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(CacheFile::decode(bytes), std::optional<ReadingMap>(readings));
    QVERIFY(!bytes.contains('\n'));
    QCOMPARE(bytes.count("/"), bytes.count("\\/"));
    if (!readings.isEmpty())
        QVERIFY(bytes.contains("verf\xc3\xbc"
                               "gbar"));
}

void tst_Once::interruptSavesTheCache_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("SIGTERM") << int(SIGTERM) << QByteArray("SIGTERM");
    QTest::newRow("SIGINT") << int(SIGINT) << QByteArray("SIGINT");
    QTest::newRow("SIGHUP") << int(SIGHUP) << QByteArray("SIGHUP");
}

// A signal during the refresh cancels it; the refresh still ends and rewrites the cache (in the
// program's own compact form), and the program reports the signal instead of a result.
void tst_Once::interruptSavesTheCache()
{
    QFETCH(int, signal);
    QFETCH(QByteArray, name);

    const ReadingMap before = staleRosenReadings();
    QDir().mkpath(QFileInfo(cachePath()).absolutePath());
    {
        QJsonObject loose;
        for (auto it = before.constBegin(); it != before.constEnd(); ++it)
            loose.insert(it.key(), it->toJson());
        QFile file(cachePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(loose).toJson(QJsonDocument::Indented));
    }
    m_shop->setDefault(Answer::silent());

    QProcess process;
    process.setProcessEnvironment(environment(m_shop->url().toString(), When::afterLaunch));
    process.setProgram(QStringLiteral(ABHOLSCOUT_EXE));
    process.setArguments({u"--once"_s});
    QSignalSpy finished(&process, &QProcess::finished);
    process.start();
    QVERIFY(process.waitForStarted(30000));
    QTRY_COMPARE_WITH_TIMEOUT(m_shop->requestCount(), 4, 30000);
    QVERIFY(finished.isEmpty());

    QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
    QVERIFY(finished.wait(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 128 + signal);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    QCOMPARE(process.readAllStandardError(), "abholscout: abgebrochen (" + name + ")\n");
    QCOMPARE(m_shop->requestCount(), 4);

    QFile file(cachePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY2(!bytes.contains('\n'), bytes.constData());
    QCOMPARE(CacheFile::decode(bytes), std::optional<ReadingMap>(before));
}

void tst_Once::answerAllButRosen()
{
    m_shop->setHandler([](const TestShop::Request &request) {
        const QString location = ShopAnswers::locationOf(request);
        if (location == u"80331")
            return Answer::withStatus(500, "text/html", "<html>Fehler</html>");
        return Answer::json(ShopAnswers::answerFor(location));
    });
}

void tst_Once::quitWhileWriting_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// After the refresh, with the result stuck in a full pipe that nobody reads, a quit signal still
// ends the program at once, with 128 + the signal.
void tst_Once::quitWhileWriting()
{
    QFETCH(int, signal);
    m_shop->setHandler([](const TestShop::Request &request) {
        return Answer::json(ShopAnswers::answerFor(ShopAnswers::locationOf(request)));
    });
    int ends[2] = {-1, -1};
    QVERIFY(::pipe(ends) == 0);
    ::fcntl(ends[0], F_SETPIPE_SZ, 4096); // smaller than the JSON document
    const int pipeSize = ::fcntl(ends[0], F_GETPIPE_SZ);

    QProcess process;
    process.setProcessEnvironment(environment(m_shop->url().toString(), When::afterLaunch));
    process.setProgram(QStringLiteral(ABHOLSCOUT_EXE));
    process.setArguments({u"--once"_s, u"--json"_s});
    const int writeEnd = ends[1];
    process.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
    QSignalSpy finished(&process, &QProcess::finished);
    process.start();
    QVERIFY(process.waitForStarted(30000));
    ::close(ends[1]);
    // The pipe is full: the child sits in its write.
    const auto queued = [&ends] {
        int bytes = 0;
        ::ioctl(ends[0], FIONREAD, &bytes);
        return bytes;
    };
    QTRY_COMPARE_WITH_TIMEOUT(queued(), pipeSize, 30000);
    QVERIFY(finished.isEmpty());

    QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
    const bool ended = finished.wait(30000);
    if (!ended) {
        process.kill();
        process.waitForFinished(10000);
    }
    ::close(ends[0]);
    QVERIFY(ended);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 128 + signal);
}

void tst_Once::resultNotWritten_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output"); // "full", "closed" or "reader gone"
    QTest::addColumn<bool>("refreshes"); // whether the mode refreshes before it writes

    const QStringList json{u"--once"_s, u"--json"_s};
    QTest::newRow("json to a full device") << json << u"full"_s << true;
    QTest::newRow("json to a closed stdout") << json << u"closed"_s << true;
    QTest::newRow("json to a pipe whose reader has gone") << json << u"reader gone"_s << true;
    QTest::newRow("table to a full device") << QStringList{u"--once"_s} << u"full"_s << true;
    // --watch ends at the first news it cannot write, once the refresh has saved: its consumer
    // is gone, and later news would be lost unseen.
    const QStringList watchJson{u"--watch"_s, u"--json"_s};
    QTest::newRow("watch json to a full device") << watchJson << u"full"_s << true;
    QTest::newRow("watch json to a pipe whose reader has gone")
        << watchJson << u"reader gone"_s << true;
    QTest::newRow("watch table to a full device") << QStringList{u"--watch"_s} << u"full"_s << true;
    QTest::newRow("help to a full device") << QStringList{u"--help"_s} << u"full"_s << false;
    QTest::newRow("help to a closed stdout") << QStringList{u"--help"_s} << u"closed"_s << false;
    QTest::newRow("version to a pipe whose reader has gone")
        << QStringList{u"--version"_s} << u"reader gone"_s << false;
}

// A result that could not be written is never a success: one line on standard error and a
// status of its own.
void tst_Once::resultNotWritten()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);
    QFETCH(bool, refreshes);
    m_shop->setHandler([](const TestShop::Request &request) {
        return Answer::json(ShopAnswers::answerFor(ShopAnswers::locationOf(request)));
    });
    int ends[2] = {-1, -1};
    std::function<void()> modifier;
    if (output == u"full") {
        modifier = [] {
            const int full = ::open("/dev/full", O_WRONLY);
            ::dup2(full, STDOUT_FILENO);
        };
    } else if (output == u"closed") {
        modifier = [] { ::close(STDOUT_FILENO); };
    } else {
        QVERIFY(::pipe(ends) == 0);
        ::close(ends[0]); // the reader is gone before anything is written
        const int writeEnd = ends[1];
        modifier = [writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); };
    }
    QProcessEnvironment env = environment(m_shop->url().toString(), When::afterLaunch);
    if (output == u"closed") {
        // libfaketime opens a file of its own before the program's main(), which would take the
        // closed stream's number: this run keeps the real clock.
        env.remove(u"LD_PRELOAD"_s);
        env.remove(u"FAKETIME"_s);
    }
    const ChildRun run = runAbholscout(arguments, env, ChildOptions().withModifier(modifier));
    if (ends[1] >= 0)
        ::close(ends[1]);
    QVERIFY(run.finished);
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.err, QByteArray("abholscout: Das Ergebnis konnte nicht geschrieben werden.\n"));
    QCOMPARE(run.code, 5);
    if (!refreshes) {
        QCOMPARE(m_shop->requestCount(), 0);
        return;
    }
    // The refresh itself was whole: the cache holds all of it.
    QCOMPARE(m_shop->requestCount(), 16);
    const std::optional<ReadingMap> saved = CacheFile::load(cachePath());
    QVERIFY(saved);
    QCOMPARE(saved->keys().size(), expectedReadings(Shop::complete).size());
}

void tst_Once::oddHome_data()
{
    QTest::addColumn<Oddity>("oddity");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<QString>("cache"); // where the readings must be saved, below the home;
                                        // empty: nowhere

    const QByteArray notSaved = "abholscout: Die Cache-Datei \"%1\" konnte nicht gespeichert "
                                "werden.\n";
    const QString cache = u"data/Abholscout/stores-v2.json"_s;
    QTest::newRow("FIFO as the cache file") << Oddity::fifoCache << 0 << QByteArray() << cache;
    // SQLite would wait on the FIFO for ever: the history is not used this time.
    const QByteArray historyUnused = "abholscout: Der Verlauf %H wird diesmal nicht verwendet: "
                                     "%H%S ist keine gew\xc3\xb6hnliche Datei.\n";
    QTest::newRow("FIFO as the history's -journal")
        << Oddity::fifoJournal << 0 << QByteArray(historyUnused).replace("%S", "-journal") << cache;
    QTest::newRow("FIFO as the history's -wal")
        << Oddity::fifoWal << 0 << QByteArray(historyUnused).replace("%S", "-wal") << cache;
    QTest::newRow("FIFO as the history's -shm")
        << Oddity::fifoShm << 0 << QByteArray(historyUnused).replace("%S", "-shm") << cache;
    QTest::newRow("cache file of over 5 MiB") << Oddity::bigCache << 0 << QByteArray() << cache;
    QTest::newRow("directory as the cache file")
        << Oddity::directoryCache << 0 << notSaved << QString();
    QTest::newRow("dangling link as the cache file")
        << Oddity::danglingCache << 0 << notSaved << QString();
    QTest::newRow("read-only cache folder") << Oddity::readOnlyFolder << 0 << notSaved << QString();
    QTest::newRow("file size limit") << Oddity::fileSizeLimit << 0 << notSaved << QString();
    QTest::newRow("relative XDG_DATA_HOME") << Oddity::relativeDataHome << 0 << QByteArray()
                                            << u".local/share/Abholscout/stores-v2.json"_s;
    QTest::newRow("relative XDG_CONFIG_HOME")
        << Oddity::relativeConfigHome << 0 << QByteArray() << cache;
    QTest::newRow("HOME unset")
        << Oddity::noHome << 2
        << QByteArray("abholscout: HOME ist nicht gesetzt (oder kein absoluter Pfad); ohne "
                      "Benutzerordner gibt es keinen Ort für Cache und Einstellungen.\n")
        << QString();
}

// Odd files where the cache, the history and the settings live, limits and environments: the
// program never hangs on a file, says once that the cache could not be saved or the history not
// used, and keeps to the user's home.
void tst_Once::oddHome()
{
    QFETCH(Oddity, oddity);
    QFETCH(int, status);
    QFETCH(QByteArray, err);
    QFETCH(QString, cache);

    m_shop->setHandler([](const TestShop::Request &request) {
        return Answer::json(ShopAnswers::answerFor(ShopAnswers::locationOf(request)));
    });
    QProcessEnvironment env = environment(m_shop->url().toString(), When::afterLaunch);
    const QString folder = QFileInfo(cachePath()).absolutePath();
    const QString historyPath = folder + u"/history.sqlite"_s;
    const auto fifo = [](const QString &path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    };
    std::function<void()> modifier;
    QTemporaryDir elsewhere; // the working directory
    QVERIFY(elsewhere.isValid());
    switch (oddity) {
    case Oddity::fifoCache:
        QVERIFY(fifo(cachePath()));
        break;
    case Oddity::fifoJournal:
    case Oddity::fifoWal:
    case Oddity::fifoShm: {
        QCOMPARE(HistoryDatabase(historyPath).open(), HistoryProblem::none); // and closed
        const char *suffix = oddity == Oddity::fifoJournal ? "-journal"
                             : oddity == Oddity::fifoWal   ? "-wal"
                                                           : "-shm";
        QVERIFY(fifo(historyPath + QLatin1String(suffix)));
        break;
    }
    case Oddity::bigCache: {
        ReadingMap foreign;
        for (int i = 0; i < 80000; ++i)
            foreign.insert(u"elsewhere%1MK2D4ZD/A"_s.arg(i), Reading{u"alt"_s, true, {}});
        QVERIFY(CacheFile::save(cachePath(), foreign));
        QVERIFY(QFileInfo(cachePath()).size() > 5 * 1024 * 1024);
        break;
    }
    case Oddity::directoryCache:
        QVERIFY(QDir().mkpath(cachePath()));
        break;
    case Oddity::danglingCache:
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::link(m_home->filePath(u"nowhere/stores-v2.json"_s), cachePath()));
        break;
    case Oddity::readOnlyFolder:
        if (::geteuid() == 0)
            QSKIP("root writes into a read-only folder");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        break;
    case Oddity::fileSizeLimit:
        // 8 KB: less than the cache of a whole refresh (about 11 KB).
        modifier = [] {
            const rlimit limit{8 * 1024, 8 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        };
        break;
    case Oddity::relativeDataHome:
        env.insert(u"XDG_DATA_HOME"_s, u"data"_s);
        break;
    case Oddity::relativeConfigHome: {
        // The shop address is in the settings of the home; a relative folder holds a bad one.
        env.remove(u"ABHOLSCOUT_SHOP_URL"_s);
        env.insert(u"XDG_CONFIG_HOME"_s, u"config"_s);
        QDir().mkpath(m_home->filePath(u".config/Abholscout"_s));
        QFile good(m_home->filePath(u".config/Abholscout/Abholscout.conf"_s));
        QVERIFY(good.open(QIODevice::WriteOnly));
        good.write("[General]\nshopURL=" + m_shop->url().toString().toUtf8() + "\n");
        good.close();
        QDir().mkpath(elsewhere.filePath(u"config/Abholscout"_s));
        QFile bad(elsewhere.filePath(u"config/Abholscout/Abholscout.conf"_s));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("[General]\nshopURL=ftp://127.0.0.1\n");
        break;
    }
    case Oddity::noHome:
        env.remove(u"HOME"_s);
        break;
    }

    const ChildRun run =
        runAbholscout({u"--once"_s, u"--json"_s}, env,
                      ChildOptions().withModifier(modifier).inFolder(elsewhere.path()));
    if (oddity == Oddity::readOnlyFolder)
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(run.finished);
    QCOMPARE(run.status, QProcess::NormalExit);
    err.replace("%1", cachePath().toUtf8()).replace("%H", historyPath.toUtf8());
    // Under the file size limit the history beside the cache cannot be written either, and says
    // so in a line of its own.
    if (oddity == Oddity::fileSizeLimit)
        QCOMPARE(run.err.left(err.size()), err);
    else
        QCOMPARE(run.err, err);
    QCOMPARE(run.code, status);
    if (status == 2) {
        QCOMPARE(m_shop->requestCount(), 0);
        return;
    }
    // Nothing lands below the working directory.
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             oddity == Oddity::relativeConfigHome ? QStringList{u"config"_s} : QStringList());
    if (!cache.isEmpty()) {
        QVERIFY2(QFileInfo(m_home->filePath(cache)).isFile(), qPrintable(cache));
        QCOMPARE(CacheFile::load(m_home->filePath(cache)),
                 std::optional<ReadingMap>(expectedReadings(Shop::complete)));
    }
}

// A cache may hold any double as "checked": what no date can show prints as null, and the
// program gets there without undefined behaviour (the sanitizer build runs this too).
void tst_Once::farOutInstants()
{
    const QList<double> values{
        1e20,           -1e20,          1e300,      -1e300, 1.7976931348623157e308,
        252423993600.0, -63113904001.0, 814399200.0};
    ReadingMap cached;
    for (qsizetype i = 0; i < columnIds.size(); ++i) {
        cached.insert(readingKey(store(u"rosen"_s), variant(columnIds.at(i))),
                      Reading{u"Heute abholbar"_s, true, Instants::fromSeconds(values.at(i))});
    }
    QVERIFY(CacheFile::save(cachePath(), cached));
    answerAllButRosen();

    const ChildRun run = runAbholscout({u"--once"_s, u"--json"_s, u"--store"_s, u"Rosenstraße"_s},
                                       environment(m_shop->url().toString(), When::afterLaunch));
    QVERIFY(run.finished);
    QCOMPARE(run.status, QProcess::NormalExit);
    QVERIFY2(run.err.startsWith(partial), run.err.constData());
    const QJsonArray cells = QJsonDocument::fromJson(run.out)
                                 .object()
                                 .value(u"stores")
                                 .toArray()
                                 .at(0)
                                 .toObject()
                                 .value(u"variants")
                                 .toArray();
    QCOMPARE(cells.size(), values.size());
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const QJsonObject cell = cells.at(i).toObject();
        QCOMPARE(cell.value(u"state").toString(), u"stale"_s);
        const QJsonValue expected = i + 1 < cells.size()
                                        ? QJsonValue(QJsonValue::Null)
                                        : QJsonValue(u"2026-10-22T22:00:00.000Z"_s);
        QCOMPARE(cell.value(u"checked"), expected);
    }
}

// A window's tracker that quits mid-refresh after cron ran --once meanwhile, and a second window
// of the same process that refreshes after both: the file holds, for every key, the newest
// reading any of them took in, and each tracker ends holding the same.
void tst_Once::sharedCacheKeepsTheNewest()
{
    const Instant runAt = instant(afterLaunch);
    const QString dresden = u"01067"_s; // the first location of a refresh
    // The window's shop answers only Dresden, and keeps the rest of its refresh waiting; the
    // run's shop answers everything but Dresden.
    TestShop windowShop;
    QVERIFY(windowShop.start());
    windowShop.setHandler([dresden](const TestShop::Request &request) {
        const QString location = ShopAnswers::locationOf(request);
        return location == dresden ? Answer::json(ShopAnswers::answerFor(location))
                                   : Answer::silent();
    });
    m_shop->setHandler([dresden](const TestShop::Request &request) {
        const QString location = ShopAnswers::locationOf(request);
        if (location == dresden)
            return Answer::withStatus(500, "text/html", "<html>Fehler</html>");
        return Answer::json(ShopAnswers::answerFor(location));
    });

    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    TestClock clock(runAt - Seconds(60)); // the window's readings are a minute older
    Radar window(network, windowShop.url(), cachePath(), clock.clock());
    Radar second(network, QUrl(u"http://127.0.0.1:9"_s), cachePath(), clock.clock());
    QVERIFY(window.refresh());
    QTRY_COMPARE_WITH_TIMEOUT(window.completed(), 1, 30000);

    const ChildRun run = runAbholscout({u"--once"_s, u"--json"_s},
                                       environment(m_shop->url().toString(), When::afterLaunch));
    QVERIFY(run.finished);
    QCOMPARE(run.code, 0);
    window.cancelRefresh(); // the window quits mid-refresh
    QVERIFY(!window.busy());

    // The second window, built before all of it, refreshes against a shop that is gone.
    QVERIFY(second.refresh());
    QTRY_VERIFY_WITH_TIMEOUT(!second.busy(), 30000);

    ReadingMap expected = expectedReadings(Shop::complete);
    const ParseResult own = StoreAPI::parse(ShopAnswers::answerFor(dresden), runAt - Seconds(60));
    QVERIFY(!own.readings.isEmpty());
    for (auto it = own.readings.constBegin(); it != own.readings.constEnd(); ++it)
        expected.insert(it.key(), it.value());
    QCOMPARE(CacheFile::load(cachePath()), std::optional<ReadingMap>(expected));
    QCOMPARE(window.pickups(), expected);
    QCOMPARE(second.pickups(), expected);
}

void tst_Once::tellsWhy_data()
{
    QTest::addColumn<QString>("shop");
    QTest::addColumn<QByteArray>("notice");
    QTest::addColumn<QString>("why");      // the reason line without its prefix; %1: the port
    QTest::addColumn<QString>("failures"); // the JSON's failures, compact; %1: the port

    QTest::newRow("port closed")
        << u"closed"_s << noData
        << u"16 von 16 Abfragen: keine Verbindung zu 127.0.0.1:%1 (Verbindung abgelehnt)"_s
        << uR"j([{"count":16,"detail":"keine Verbindung zu 127.0.0.1:%1 (Verbindung abgelehnt)","reason":"noConnection"}])j"_s;
    // A 503 that asks to wait ends the querying as a refusal does.
    QTest::newRow("503 with Retry-After")
        << u"503 wait"_s << noData
        << u"1 von 16 Abfragen: vom Shop abgelehnt (503, Wartezeit 120 s); 15 von 16 Abfragen: "
           u"nicht ausgeführt"_s
        << uR"j([{"count":1,"detail":"vom Shop abgelehnt (503, Wartezeit 120 s)","reason":"refused"},)j"
           uR"j({"count":15,"detail":"nicht ausgeführt","reason":"notQueried"}])j"_s;
    QTest::newRow("404")
        << u"404"_s << noData
        << u"1 von 16 Abfragen: vom Shop abgelehnt (404); 15 von 16 Abfragen: nicht ausgeführt"_s
        << uR"j([{"count":1,"detail":"vom Shop abgelehnt (404)","reason":"refused"},)j"
           uR"j({"count":15,"detail":"nicht ausgeführt","reason":"notQueried"}])j"_s;
    QTest::newRow("one answer too large")
        << u"too large"_s << partial << u"1 von 16 Abfragen: Antwort zu groß (über 8 MiB)"_s
        << uR"j([{"count":1,"detail":"Antwort zu groß (über 8 MiB)","reason":"tooLarge"}])j"_s;
    QTest::newRow("not JSON")
        << u"html"_s << noData
        << u"1 von 16 Abfragen: Antwort ist kein JSON; 15 von 16 Abfragen: nicht ausgeführt"_s
        << uR"j([{"count":1,"detail":"Antwort ist kein JSON","reason":"notJson"},)j"
           uR"j({"count":15,"detail":"nicht ausgeführt","reason":"notQueried"}])j"_s;
    // The child trusts only the system's CAs: the test's CA is unknown to it.
    QTest::newRow("self-signed certificate")
        << u"self-signed"_s << noData
        << u"16 von 16 Abfragen: Zertifikat von 127.0.0.1 abgelehnt (selbst signiert)"_s
        << uR"j([{"count":16,"detail":"Zertifikat von 127.0.0.1 abgelehnt (selbst signiert)","reason":"tls"}])j"_s;
    QTest::newRow("expired certificate")
        << u"expired"_s << noData
        << u"16 von 16 Abfragen: Zertifikat von 127.0.0.1 abgelehnt (Aussteller nicht "
           u"vertrauenswürdig, abgelaufen)"_s
        << uR"j([{"count":16,"detail":"Zertifikat von 127.0.0.1 abgelehnt (Aussteller nicht vertrauenswürdig, abgelaufen)","reason":"tls"}])j"_s;
    QTest::newRow("certificate for another host")
        << u"other host"_s << noData
        << u"16 von 16 Abfragen: Zertifikat von 127.0.0.1 abgelehnt (Aussteller nicht "
           u"vertrauenswürdig, für einen anderen Hostnamen ausgestellt)"_s
        << uR"j([{"count":16,"detail":"Zertifikat von 127.0.0.1 abgelehnt (Aussteller nicht vertrauenswürdig, für einen anderen Hostnamen ausgestellt)","reason":"tls"}])j"_s;
    QTest::newRow("complete") << u"complete"_s << QByteArray() << QString() << u"[]"_s;
}

// After the notice, one line says why the refresh fell short; the JSON lists the same.
void tst_Once::tellsWhy()
{
    QFETCH(QString, shop);
    QFETCH(QByteArray, notice);
    QFETCH(QString, why);
    QFETCH(QString, failures);

    m_shop->setHandler([shop](const TestShop::Request &request) {
        const QString location = ShopAnswers::locationOf(request);
        if (shop == u"503 wait")
            return Answer::withStatus(503).header("Retry-After", "120");
        if (shop == u"404")
            return Answer::withStatus(404);
        if (shop == u"html")
            return Answer::withStatus(200, "text/html", "<p>Wartung</p>");
        if (shop == u"too large" && location == u"50667")
            return Answer::json(ShopAnswers::answerFor(location)).filled(9 * 1024 * 1024);
        return Answer::json(ShopAnswers::answerFor(location));
    });
    QUrl address = m_shop->url();
    QTcpServer closed;
    QTemporaryDir folder;
    TlsFront front;
    if (shop == u"closed") {
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        address.setPort(closed.serverPort());
        closed.close(); // the port stays free: nothing listens on it
    } else if (shop == u"self-signed" || shop == u"expired" || shop == u"other host") {
        // Made under a clock a few days before the child's, so that only the named problems
        // count where the child checks them.
        QProcessEnvironment clock = QProcessEnvironment::systemEnvironment();
        clock.insert(u"LD_PRELOAD"_s, QStringLiteral(ABHOLSCOUT_FAKETIME));
        clock.insert(u"FAKETIME"_s, u"@2026-10-20 00:00:00"_s);
        TestCertificates certificates(folder.path(), clock);
        QVERIFY2(certificates.isValid(), qPrintable(certificates.error()));
        using Server = TestCertificates::Server;
        const auto identity = certificates.server(shop == u"self-signed" ? Server::selfSigned
                                                  : shop == u"expired"   ? Server::expired
                                                                         : Server::otherHost);
        QVERIFY2(!identity.certificate.isNull(), qPrintable(certificates.error()));
        QVERIFY(front.start(m_shop->port(), identity.certificate, identity.key));
        address = front.url();
    }

    const ChildRun run =
        runAbholscout({u"--once"_s, u"--json"_s},
                      environment(address.toString(QUrl::RemovePath), When::afterLaunch));
    QVERIFY(run.finished);
    const QString port = QString::number(address.port());
    const QByteArray err =
        notice + (why.isEmpty()
                      ? QByteArray()
                      : "abholscout: " + QString(why).replace(u"%1"_s, port).toUtf8() + '\n');
    QCOMPARE(run.err, err);
    const QJsonObject top = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(QString::fromUtf8(
                 QJsonDocument(top.value(u"failures").toArray()).toJson(QJsonDocument::Compact)),
             QString(failures).replace(u"%1"_s, port));
    QCOMPARE(top.value(u"complete").toBool(), notice.isEmpty());
    QCOMPARE(run.status, QProcess::NormalExit);
    if (notice == noData)
        QCOMPARE(run.code, 3);
    else
        QVERIFY2(run.code == 0 || run.code == 1, qPrintable(QString::number(run.code)));
    if (front.url().port() > 0)
        QCOMPARE(m_shop->requestCount(), 0); // no request over a refused certificate
}

// The shop client's log is off by default and on with its category's rule, one line a query.
void tst_Once::shopLog()
{
    m_shop->setHandler([](const TestShop::Request &request) {
        const QString location = ShopAnswers::locationOf(request);
        return location == u"50667" ? Answer::withStatus(500)
                                    : Answer::json(ShopAnswers::answerFor(location));
    });
    QProcessEnvironment env = environment(m_shop->url().toString(), When::afterLaunch);
    env.insert(u"QT_LOGGING_RULES"_s, u"abholscout.shop=true"_s);
    const ChildRun run = runAbholscout({u"--once"_s, u"--json"_s}, env);
    QVERIFY(run.finished);
    QStringList logged;
    // Every line on stderr carries the program's name, the log's too.
    for (const QString &line : QString::fromUtf8(run.err).split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u"abholscout: abholscout.shop: location "))
            logged << line.mid(12);
    }
    QCOMPARE(logged.size(), 16);
    QVERIFY2(
        logged.filter(QRegularExpression(
                          u"^abholscout.shop: location 50667 status 500 bytes 0 redirects 0 "
                          u"time \\d+ ms reason httpStatus \\(Antwort mit HTTP-Status 500\\)"_s))
                .size() == 1,
        qPrintable(logged.join(u'\n')));
    QCOMPARE(logged
                 .filter(QRegularExpression(u" status 200 bytes [1-9]\\d* redirects 0 time \\d+ "
                                            u"ms reason ok$"_s))
                 .size(),
             15);
}

QString tst_Once::settingsPath() const
{
    return m_home->filePath(u"config/Abholscout/Abholscout.conf"_s);
}

// The cells of a --changed or --watched table: each printed store with at least one printed
// cell, every printed cell "Abholbar" and under its size, the others blank.
void tst_Once::readTableCells(const QByteArray &out, QSet<QString> *cells)
{
    QStringList lines = QString::fromUtf8(out).split(u'\n');
    QVERIFY2(lines.size() >= 5 && lines.takeLast().isEmpty(), out.constData());
    const QList<Field> colours = fields(lines.at(0));
    const QList<Field> sizes = fields(lines.at(1));
    QCOMPARE(sizes.size(), 8);
    for (const QString &line : lines.mid(2, lines.size() - 4)) {
        const QList<Field> row = fields(line);
        QVERIFY2(row.size() > 2, qPrintable(line));
        const Store *s = nullptr;
        for (const Store &candidate : Store::all()) {
            if (candidate.city == row.at(0).text && candidate.name == row.at(1).text)
                s = &candidate;
        }
        QVERIFY2(s, qPrintable(line));
        for (const Field &cell : row.mid(2)) {
            QCOMPARE(cell.text, u"Abholbar"_s);
            const Variant *v = nullptr;
            for (qsizetype c = 0; c < sizes.size(); ++c) {
                if (sizes.at(c).column != cell.column)
                    continue;
                for (const Variant &candidate : Variant::all()) {
                    if (candidate.color == colours.at(c < 4 ? 1 : 2).text &&
                        candidate.storage == sizes.at(c).text)
                        v = &candidate;
                }
            }
            QVERIFY2(v, qPrintable(line));
            cells->insert(readingKey(*s, *v));
        }
    }
}

// --changed prints only the cells that a run turned available against what the cache held
// before it (no reading, not available, or stale), and nothing at all when there are none;
// --watched narrows that to the window's watch list. Four runs, the shop's answers changing.
void tst_Once::changedOverRuns()
{
    const ShopAnswers::Offers first = turning(3, 0);
    const ShopAnswers::Offers second = turning(2, 0);
    const ShopAnswers::Offers *offers = &first;
    m_shop->setHandler([&offers](const TestShop::Request &request) {
        return Answer::json(ShopAnswers::answerWith(ShopAnswers::locationOf(request), *offers));
    });
    // Rosenstraße's readings of an hour before: stale, so that those available again are news.
    QVERIFY(CacheFile::save(cachePath(), staleRosenReadings()));
    // The window's watch list leaves out OEZ and the first variant; its switch is off, which
    // only stops the notifications.
    const QString unwatchedVariant = Variant::all().front().id;
    {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        settings.setValue(u"notifications/enabled"_s, false);
        settings.setValue(u"notifications/unwatchedStores"_s, QStringList{u"oez"_s});
        settings.setValue(u"notifications/unwatchedVariants"_s, QStringList{unwatchedVariant});
    }
    QSet<QString> watchedSecond;
    for (const QString &key : availableUnder(second)) {
        if (!key.startsWith(u"oez"_s) && !key.contains(unwatchedVariant))
            watchedSecond.insert(key);
    }
    QVERIFY(!watchedSecond.isEmpty() && watchedSecond != availableUnder(second));

    struct Step
    {
        const char *name;
        QStringList arguments;
        const ShopAnswers::Offers *offers;
        int seconds; // after the first run
        int status;
        QSet<QString> cells; // none: nothing printed
    };
    const QList<Step> steps{
        {"first run",
         {u"--once"_s, u"--changed"_s, u"--json"_s},
         &first,
         0,
         0,
         availableUnder(first)},
        {"changed answers",
         {u"--once"_s, u"--changed"_s, u"--json"_s},
         &second,
         60,
         0,
         availableUnder(second) - availableUnder(first)},
        {"same answers", {u"--once"_s, u"--changed"_s}, &second, 120, 1, {}},
        {"ten minutes later, watched",
         {u"--once"_s, u"--changed"_s, u"--watched"_s},
         &second,
         900,
         0,
         watchedSecond},
    };
    for (const Step &step : steps) {
        offers = step.offers;
        QProcessEnvironment env = environment(m_shop->url().toString(), When::afterLaunch);
        env.insert(u"FAKETIME"_s, fakeTime(afterLaunch.addSecs(step.seconds)));
        const ChildRun run = runAbholscout(step.arguments, env);
        QVERIFY2(run.finished, step.name);
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.code, step.status);
        QSet<QString> cells;
        if (step.cells.isEmpty())
            QCOMPARE(run.out, QByteArray());
        else if (step.arguments.contains(u"--json"_s))
            readJsonCells(run.out, &cells);
        else
            readTableCells(run.out, &cells);
        if (QTest::currentTestFailed())
            qWarning("%s:\n%s", step.name, run.out.constData());
        QCOMPARE(cells, step.cells);
    }
}

// --changed measures its news against the cache. Where the cache cannot be saved (its folder's
// place holds a plain file), every run tells the same news again: each says so and ends with 6,
// so that a wrapper tells news on record (0) from news that the next run repeats. Once the way
// is clear, the news is recorded, and the run after it has none.
void tst_Once::changedNotRecorded()
{
    m_shop->setHandler(ShopAnswers::complete());
    const QString folder = QFileInfo(cachePath()).absolutePath();
    QVERIFY(QDir().mkpath(QFileInfo(folder).absolutePath()));
    {
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        QCOMPARE(blocker.write("kein Ordner"), 11);
    }
    const QByteArray notSaved = "abholscout: Die Cache-Datei \"" + cachePath().toUtf8() +
                                "\" konnte nicht gespeichert werden.\n";
    const QByteArray notRecorded = "abholscout: Neu Abholbares konnte nicht vermerkt werden; der "
                                   "n\xc3\xa4"
                                   "chste Lauf meldet es wieder.\n";
    QSet<QString> news; // every available cell of the refresh: none is on record
    const ReadingMap readings = expectedReadings(Shop::complete);
    for (auto it = readings.constBegin(); it != readings.constEnd(); ++it) {
        if (it->available)
            news.insert(it.key());
    }
    QVERIFY(!news.isEmpty());

    const QStringList arguments{u"--once"_s, u"--changed"_s, u"--json"_s, u"--quiet"_s};
    for (int run = 0; run < 2; ++run) {
        const ChildRun once =
            runAbholscout(arguments, environment(m_shop->url().toString(), When::afterLaunch));
        QVERIFY(once.finished);
        QCOMPARE(once.status, QProcess::NormalExit);
        QCOMPARE(once.code, 6);
        QSet<QString> cells;
        readJsonCells(once.out, &cells);
        QCOMPARE(cells, news);
        // The cache's own line (the history beside it may add one of its own), then this one.
        QVERIFY2(once.err.startsWith(notSaved) && once.err.endsWith(notRecorded),
                 once.err.constData());
    }

    QVERIFY(QFile::remove(folder));
    for (const int status : {0, 1}) {
        // The second a minute later, so that its readings are new ones of the same cells.
        QProcessEnvironment env = environment(m_shop->url().toString(), When::afterLaunch);
        env.insert(u"FAKETIME"_s, fakeTime(afterLaunch.addSecs(60 * status)));
        const ChildRun once = runAbholscout(arguments, env);
        QVERIFY(once.finished);
        QCOMPARE(once.err, QByteArray());
        QCOMPARE(once.code, status);
        QSet<QString> cells;
        if (status == 0)
            readJsonCells(once.out, &cells);
        else
            QCOMPARE(once.out, QByteArray());
        QCOMPARE(cells, status == 0 ? news : QSet<QString>());
    }
}

void tst_Once::waitKeptBetweenRuns_data()
{
    QTest::addColumn<int>("later");    // seconds from the refused run to the next one
    QTest::addColumn<int>("requests"); // what the next run sends
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("err");

    const QByteArray waitLine =
        "abholscout: Der Shop bittet bis 09:51 zu warten; nichts abgefragt.\n";
    QTest::newRow("a minute later") << 60 << 0 << 7 << waitLine;
    QTest::newRow("a second before the wait's end") << 599 << 0 << 7 << waitLine;
    QTest::newRow("at the wait's end") << 600 << 16 << 0 << QByteArray();
    // The clock was set back: the wait, now more than an hour ahead, no longer holds.
    QTest::newRow("clock set back an hour") << -3600 << 16 << 0 << QByteArray();
}

// A 503 with Retry-After seen by one cron run holds off the next ones until the wait is over:
// they send nothing, say so in one line (not held back by --quiet) and end with 7.
void tst_Once::waitKeptBetweenRuns()
{
    QFETCH(int, later);
    QFETCH(int, requests);
    QFETCH(int, status);
    QFETCH(QByteArray, err);

    bool refusing = true;
    m_shop->setHandler([&refusing](const TestShop::Request &request) {
        if (refusing)
            return Answer::withStatus(503).header("Retry-After", "600");
        return Answer::json(ShopAnswers::answerFor(ShopAnswers::locationOf(request)));
    });
    const QStringList arguments{u"--once"_s, u"--changed"_s, u"--quiet"_s};
    const ChildRun refused =
        runAbholscout(arguments, environment(m_shop->url().toString(), When::afterLaunch));
    QVERIFY(refused.finished);
    QCOMPARE(refused.code, 3);
    // The first refusal ends the refresh: of the first four queries, those not yet sent when it
    // came are never sent.
    const int sent = m_shop->requestCount();
    QVERIFY2(sent >= 1 && sent <= 4, QByteArray::number(sent).constData());
    // The wait lives beside the cache, which stays what its readers (older versions too) read.
    QVERIFY(QFileInfo(QFileInfo(cachePath()).absolutePath() + u"/wait.json"_s).isFile());
    QCOMPARE(CacheFile::load(cachePath()), std::optional<ReadingMap>(ReadingMap{}));
    refusing = false;

    QProcessEnvironment env = environment(m_shop->url().toString(), When::afterLaunch);
    env.insert(u"FAKETIME"_s, fakeTime(afterLaunch.addSecs(later)));
    const ChildRun next = runAbholscout(arguments, env);
    QVERIFY(next.finished);
    QCOMPARE(next.status, QProcess::NormalExit);
    QCOMPARE(m_shop->requestCount(), sent + requests);
    QCOMPARE(next.err, err);
    QCOMPARE(next.code, status);
    if (status == 7)
        QCOMPARE(next.out, QByteArray());
}

void tst_Once::maxAgeTakesTheWindowsRefresh_data()
{
    QTest::addColumn<int>("later");    // seconds from the window's refresh to the run
    QTest::addColumn<int>("maxAge");   // --max-age, or none when negative
    QTest::addColumn<bool>("partial"); // the window's refresh missed a location
    QTest::addColumn<int>("requests"); // what the run sends

    QTest::newRow("a minute later") << 60 << 300 << false << 0;
    QTest::newRow("at the age given") << 300 << 300 << false << 0;
    QTest::newRow("a second too old") << 301 << 300 << false << 16;
    QTest::newRow("max-age 0, a second later") << 1 << 0 << false << 16;
    QTest::newRow("without --max-age") << 60 << -1 << false << 16;
    QTest::newRow("after a partial refresh") << 60 << 300 << true << 16;
}

// A window-side tracker in this process and a cron run beside it, on one cache and one shop:
// with --max-age the run prints what the window's complete refresh brought, as of its start,
// without a request; otherwise it asks at once.
void tst_Once::maxAgeTakesTheWindowsRefresh()
{
    QFETCH(int, later);
    QFETCH(int, maxAge);
    QFETCH(bool, partial);
    QFETCH(int, requests);

    bool failing = partial; // only the window's refresh misses Munich
    m_shop->setHandler([&failing](const TestShop::Request &request) {
        const QString location = ShopAnswers::locationOf(request);
        if (failing && location == u"80331"_s)
            return Answer::withStatus(500, "text/html", "<html>Fehler</html>");
        return Answer::json(ShopAnswers::answerFor(location));
    });
    const Instant windowAt = instant(afterLaunch);
    {
        QNetworkAccessManager network;
        network.setProxy(QNetworkProxy::NoProxy);
        TestClock clock(windowAt);
        Radar window(network, m_shop->url(), cachePath(), clock.clock());
        RefreshLoop loop(window, [] { return true; });
        loop.setTickInterval(0);
        QSignalSpy finished(&window, &Radar::refreshFinished);
        loop.start();
        QVERIFY(finished.wait(30000));
        QCOMPARE(window.outcome(), partial ? Radar::Outcome::partial : Radar::Outcome::complete);
    }
    QCOMPARE(m_shop->requestCount(), 16);
    failing = false;

    QStringList arguments{u"--once"_s, u"--json"_s};
    if (maxAge >= 0)
        arguments << u"--max-age"_s << QString::number(maxAge);
    QProcessEnvironment env = environment(m_shop->url().toString(), When::afterLaunch);
    env.insert(u"FAKETIME"_s, fakeTime(afterLaunch.addSecs(later)));
    const ChildRun run = runAbholscout(arguments, env);
    QVERIFY(run.finished);
    QCOMPARE(m_shop->requestCount(), 16 + requests);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.code, 0); // some cell is available, whether read now or by the window
    const QJsonObject printed = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(printed.value(u"checked"_s).toString(),
             isoUtc(requests ? instant(afterLaunch.addSecs(later)) : windowAt));
    QCOMPARE(printed.value(u"stores"_s).toArray().size(), 16);
}

// The other way round: a cron run's complete refresh stands in for the next automatic refresh
// of a window-side loop that opened 100 s before it, and the loop asks again 300 s after the run
// began.
void tst_Once::windowTakesTheRunsRefresh()
{
    m_shop->setHandler(ShopAnswers::complete());
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    TestClock clock(instant(afterLaunch.addSecs(-100)));
    Radar window(network, m_shop->url(), cachePath(), clock.clock());
    RefreshLoop loop(window, [] { return true; });
    loop.setTickInterval(0);
    QSignalSpy finished(&window, &Radar::refreshFinished);
    loop.start();
    QVERIFY(finished.wait(30000));
    QCOMPARE(m_shop->requestCount(), 16);

    // The shop's offers turn, so that the run's readings differ from the window's.
    m_shop->setHandler([](const TestShop::Request &request) {
        return Answer::json(
            ShopAnswers::answerWith(ShopAnswers::locationOf(request), turning(3, 1)));
    });
    const ChildRun run = runAbholscout({u"--once"_s, u"--quiet"_s},
                                       environment(m_shop->url().toString(), When::afterLaunch));
    QVERIFY(run.finished);
    QCOMPARE(run.code, 0);
    QCOMPARE(m_shop->requestCount(), 32);
    const std::optional<ReadingMap> cached = CacheFile::load(cachePath());
    QVERIFY(cached && cached->size() == 128);
    QVERIFY(window.pickups() != *cached);

    // Due 300 s after its own start, 200 s after the run's: taken in, not asked.
    clock.set(instant(afterLaunch.addSecs(200)));
    loop.tick();
    QCOMPARE(finished.size(), 2);
    QVERIFY(!window.busy());
    QCOMPARE(m_shop->requestCount(), 32);
    QCOMPARE(window.pickups(), *cached);
    QCOMPARE(window.lastAttempt(), std::optional(instant(afterLaunch)));

    clock.set(instant(afterLaunch.addSecs(299)));
    loop.tick();
    QVERIFY(!window.busy());
    clock.set(instant(afterLaunch.addSecs(300)));
    loop.tick();
    QVERIFY(window.busy());
    QVERIFY(finished.wait(30000));
    QCOMPARE(m_shop->requestCount(), 48);
}

void tst_Once::frugal_data()
{
    QTest::addColumn<int>("nearby"); // how many stores each answer lists: 1 the queried one only
    QTest::addColumn<bool>("frugal");
    QTest::addColumn<int>("minRequests");
    QTest::addColumn<int>("maxRequests");

    QTest::newRow("only the queried store") << 1 << true << 16 << 16;
    // The four queries of the first wave are out before any answer; the first answer covers
    // the rest.
    QTest::newRow("every store") << 16 << true << 4 << 4;
    // The first answer covers the 12 nearest postal codes, Munich's and Stuttgart's are left:
    // one more query after each answer that comes in before the one that covers them.
    QTest::newRow("the 12 nearest") << 12 << true << 5 << 8;
    QTest::newRow("the 12 nearest, not frugal") << 12 << false << 16 << 16;
}

// --frugal skips the postal codes whose stores an answer of the same run has already brought,
// and never misses a store: every cell is read, the run is complete.
void tst_Once::frugal()
{
    QFETCH(int, nearby);
    QFETCH(bool, frugal);
    QFETCH(int, minRequests);
    QFETCH(int, maxRequests);

    m_shop->setHandler(ShopAnswers::nearby(nearby));
    QStringList arguments{u"--once"_s, u"--json"_s};
    if (frugal)
        arguments << u"--frugal"_s;
    const ChildRun run =
        runAbholscout(arguments, environment(m_shop->url().toString(), When::afterLaunch));
    QVERIFY(run.finished);
    QCOMPARE(run.err, QByteArray()); // no notice: the refresh is complete
    QCOMPARE(run.code, 0);
    const int requests = m_shop->requestCount();
    QVERIFY2(requests >= minRequests && requests <= maxRequests,
             QByteArray::number(requests).constData());
    const std::optional<ReadingMap> cached = CacheFile::load(cachePath());
    QVERIFY(cached);
    QCOMPARE(cached->size(), 128);
}

QTEST_GUILESS_MAIN(tst_Once)
#include "tst_once.moc"
