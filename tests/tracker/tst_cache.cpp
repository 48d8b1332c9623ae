#include "cachewriter.h"
#include "display/refreshnotice.h"
#include "model/instant.h"
#include "model/launch.h"
#include "model/reading.h"
#include "model/store.h"
#include "model/variant.h"
#include "support/shopanswers.h"
#include "support/testclock.h"
#include "support/testshop.h"
#include "tracker/cachefile.h"
#include "tracker/radar.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStringList>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csignal>
#include <memory>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString rosen0 = u"rosenMK2D4ZD/A"_s;

// The bits of an instant, for comparisons that must be exact to the last bit.
quint64 bits(Instant instant)
{
    return std::bit_cast<quint64>(Instants::toSeconds(instant));
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The bytes of a JSON text that stand outside string literals.
QByteArray outsideStrings(const QByteArray &json)
{
    QByteArray outside;
    bool inString = false;
    bool escaped = false;
    for (const char c : json) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else {
            outside += c;
        }
    }
    return outside;
}

// Compares two maps key by key, with the instants compared bit for bit.
void compareReadings(const ReadingMap &actual, const ReadingMap &expected)
{
    QCOMPARE(actual.size(), expected.size());
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        const auto found = actual.constFind(it.key());
        QVERIFY2(found != actual.constEnd(), qPrintable(u"missing key "_s + it.key()));
        QCOMPARE(found->text, it->text);
        QCOMPARE(found->available, it->available);
        QCOMPARE(bits(found->checked), bits(it->checked));
    }
}

} // namespace

class tst_Cache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void roundTrip_data();
    void roundTrip();
    void roundTripThroughTracker();
    void fileForm();
    void textsAsWritten();

    void load_data();
    void load();
    void firstStart();
    void saveCreatesTheFolder();
    void saveReplacesTheWholeFile();
    void plainFileInTheFolderPlace();
    void oddFileAtThePath_data();
    void oddFileAtThePath();
    void saveMergesTheFile_data();
    void saveMergesTheFile();
    void staleLockIsTakenOver();
    void waitedSaveKeepsWhatCameMeanwhile();

    void killDuringSave();
    void fullDiskKeepsTheOldFile_data();
    void fullDiskKeepsTheOldFile();
    void encodeMatchesOneJsonObject();

private:
    QString cachePath() const { return m_home->filePath(u"Abholscout/stores-v2.json"_s); }
    std::unique_ptr<Radar> makeRadar(const QString &path);

    QNetworkAccessManager m_network;
    std::unique_ptr<QTemporaryDir> m_home;
    TestClock m_clock{Launch::date() + Seconds(60)};
};

void tst_Cache::initTestCase()
{
    m_network.setProxy(QNetworkProxy::NoProxy);
}

void tst_Cache::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
}

std::unique_ptr<Radar> tst_Cache::makeRadar(const QString &path)
{
    return std::make_unique<Radar>(m_network, QUrl(), path, m_clock.clock());
}

void tst_Cache::roundTrip_data()
{
    QTest::addColumn<double>("checked");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("available");

    QTest::newRow("launch instant") << 814399200.0 << u"Heute abholbar"_s << true;
    QTest::newRow("microseconds") << 814399200.123456 << u"Abholbar"_s << true;
    QTest::newRow("all digits of a double") << 851234567.8912345 << u"Keine Abholung"_s << false;
    QTest::newRow("a third") << 1.0 / 3.0 << u"x"_s << false;
    QTest::newRow("before 2001") << -12345678.9 << u"alt"_s << true;
    QTest::newRow("just above zero") << 1e-9 << u""_s << false;
    QTest::newRow("far future") << 4.0e9 + 0.5 << u"später"_s << true;
    QTest::newRow("beyond 2^53") << 9007199254740993.0 * 4 << u"groß"_s << false;
    QTest::newRow("escapes") << 814400000.25 << u"\"zitiert\" \\ a\\/b / c\n\tEnde"_s << true;
    QTest::newRow("non-ASCII") << 814400000.75 << u"Köln · Straße – 🙂 heute"_s << true;
}

void tst_Cache::roundTrip()
{
    QFETCH(double, checked);
    QFETCH(QString, text);
    QFETCH(bool, available);

    const ReadingMap readings{
        {rosen0, Reading{text, available, Instants::fromSeconds(checked)}},
        {u"oezMK2L4ZD/A"_s, Reading{u"Abholbar"_s, true, Instants::fromSeconds(checked + 1)}},
    };
    QVERIFY(CacheFile::save(cachePath(), readings));
    const std::optional<ReadingMap> loaded = CacheFile::load(cachePath());
    QVERIFY(loaded);
    compareReadings(*loaded, readings);
}

void tst_Cache::roundTripThroughTracker()
{
    // A full cache as a refresh leaves it, plus entries the catalogue does not know.
    ReadingMap readings;
    double checked = 814399260.0;
    for (const Store &store : Store::all()) {
        for (const Variant &variant : Variant::all()) {
            checked += 0.1234567;
            readings.insert(readingKey(store, variant),
                            Reading{u"Heute in %1 abholbar"_s.arg(store.city),
                                    int(checked) % 2 == 0, Instants::fromSeconds(checked)});
        }
    }
    readings.insert(u"wienMK2D4ZD/A"_s, Reading{u"Abholbar"_s, true, Instants::fromSeconds(1.5)});
    readings.insert(u"rosenMK2I4ZD/A"_s, Reading{u"Abholbar"_s, false, Instants::fromSeconds(2)});

    QVERIFY(CacheFile::save(cachePath(), readings));
    const auto radar = makeRadar(cachePath());
    compareReadings(radar->pickups(), readings);
}

void tst_Cache::fileForm()
{
    const ReadingMap readings{{rosen0, Reading{u"Heute abholbar"_s, true, Launch::date()}}};
    QVERIFY(CacheFile::save(cachePath(), readings));
    const QByteArray file = readFile(cachePath());

    // Compact: no white space anywhere outside the strings.
    const QByteArray outside = outsideStrings(file);
    QVERIFY2(!outside.contains(' ') && !outside.contains('\n') && !outside.contains('\r') &&
                 !outside.contains('\t'),
             file.constData());

    // The key's solidus is escaped, and no solidus stands unescaped anywhere.
    QVERIFY2(file.contains(R"("rosenMK2D4ZD\/A")"), file.constData());
    for (qsizetype i = file.indexOf('/'); i >= 0; i = file.indexOf('/', i + 1))
        QVERIFY2(i > 0 && file.at(i - 1) == '\\', file.constData());

    // The launch instant is the plain number 814399200.
    const QRegularExpression checkedMember(uR"re("checked":(-?[0-9.eE+-]+))re"_s);
    const QRegularExpressionMatch match = checkedMember.match(QString::fromUtf8(file));
    QVERIFY2(match.hasMatch(), file.constData());
    QCOMPARE(match.captured(1), u"814399200"_s);

    // One member per reading, and exactly the three members of a reading.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(document.isObject());
    QCOMPARE(document.object().keys(), QStringList{rosen0});
    const QJsonObject value = document.object().value(rosen0).toObject();
    QStringList members = value.keys();
    members.sort();
    QCOMPARE(members, (QStringList{u"available"_s, u"checked"_s, u"text"_s}));
    QCOMPARE(value.value(u"text"_s).toString(), u"Heute abholbar"_s);
    QCOMPARE(value.value(u"available"_s).toBool(), true);
}

void tst_Cache::textsAsWritten()
{
    const QString text = u"Abholung in Köln – heute · ab 10 Uhr, Größe 1 TB"_s;
    const ReadingMap readings{
        {u"rheincenterMK2H4ZD/A"_s, Reading{text, false, Instants::fromSeconds(814399300.5)}}};
    QVERIFY(CacheFile::save(cachePath(), readings));
    const QByteArray file = readFile(cachePath());

    // Letters beyond ASCII stand as themselves in UTF-8, not as \u escapes.
    QVERIFY2(file.contains(text.toUtf8()), file.constData());
    QVERIFY2(!file.contains("\\u"), file.constData());
    QVERIFY(QString::fromUtf8(file).toUtf8() == file); // valid UTF-8 throughout
}

void tst_Cache::load_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<ReadingMap>("expected"); // empty: the whole file is ignored

    const QByteArray good =
        R"("rosenMK2D4ZD\/A":{"text":"Heute abholbar","available":true,"checked":814399200})";
    const ReadingMap goodMap{{rosen0, Reading{u"Heute abholbar"_s, true, Launch::date()}}};

    QTest::newRow("valid") << "{" + good + "}" << goodMap;
    QTest::newRow("not JSON") << QByteArray("<html>Fehler</html>") << ReadingMap{};
    QTest::newRow("empty file") << QByteArray() << ReadingMap{};
    QTest::newRow("cut short") << "{" + good.left(good.size() - 5) << ReadingMap{};
    QTest::newRow("top-level array") << "[{" + good + "}]" << ReadingMap{};
    QTest::newRow("top-level string") << QByteArray(R"("rosen")") << ReadingMap{};
    QTest::newRow("one checked is a string")
        << "{" + good +
               R"(,"oezMK2D4ZD/A":{"text":"Abholbar","available":true,"checked":"814399200"}})"
        << ReadingMap{};
    QTest::newRow("one reading lacks text")
        << "{" + good + R"(,"oezMK2D4ZD/A":{"available":true,"checked":814399200}})"
        << ReadingMap{};
    QTest::newRow("one reading lacks available")
        << "{" + good + R"(,"oezMK2D4ZD/A":{"text":"Abholbar","checked":814399200}})"
        << ReadingMap{};
    QTest::newRow("one available is a number")
        << "{" + good + R"(,"oezMK2D4ZD/A":{"text":"Abholbar","available":1,"checked":1}})"
        << ReadingMap{};
    QTest::newRow("one text is null")
        << "{" + good + R"(,"oezMK2D4ZD/A":{"text":null,"available":true,"checked":1}})"
        << ReadingMap{};
    QTest::newRow("one member is not an object")
        << "{" + good + R"(,"oezMK2D4ZD/A":5})" << ReadingMap{};

    // A real cache is about 11 KB; anything over 4 MiB is not read at all.
    const qsizetype limit = 4 * 1024 * 1024;
    const QByteArray whole = "{" + good + "}";
    QTest::newRow("valid, exactly 4 MiB")
        << whole + QByteArray(limit - whole.size(), ' ') << goodMap;
    QTest::newRow("valid, one byte over 4 MiB")
        << whole + QByteArray(limit - whole.size() + 1, ' ') << ReadingMap{};

    QTest::newRow("empty object") << QByteArray("{}") << ReadingMap{};
    QTest::newRow("extra member ignored")
        << QByteArray(R"({"rosenMK2D4ZD/A":{"text":"Heute abholbar","available":true,)"
                      R"("checked":814399200,"note":[1,2]}})")
        << goodMap;
    QTest::newRow("unescaped solidus, pretty printed, fractional seconds")
        << QByteArray("{\n  \"rosenMK2D4ZD/A\" : {\n    \"checked\" : 814399200.5,\n"
                      "    \"available\" : false,\n    \"text\" : \"Keine Abholung\"\n  }\n}\n")
        << ReadingMap{{rosen0, Reading{u"Keine Abholung"_s, false, Launch::date() + Seconds(0.5)}}};
    QTest::newRow("foreign store and days-old readings kept")
        << QByteArray(
               R"({"wienMK2D4ZD\/A":{"text":"Abholbar","available":true,"checked":814000000},)"
               R"("rosenMK2E4ZD\/A":{"text":"Keine Abholung","available":false,"checked":700000000.25}})")
        << ReadingMap{
               {u"wienMK2D4ZD/A"_s, Reading{u"Abholbar"_s, true, Instants::fromSeconds(814000000)}},
               {u"rosenMK2E4ZD/A"_s,
                Reading{u"Keine Abholung"_s, false, Instants::fromSeconds(700000000.25)}}};
}

void tst_Cache::load()
{
    QFETCH(QByteArray, file);
    QFETCH(ReadingMap, expected);

    QVERIFY(writeFile(cachePath(), file));
    const auto radar = makeRadar(cachePath());
    compareReadings(radar->pickups(), expected);

    // A bad file is never a notice, and loading leaves the file as it was.
    QCOMPARE(RefreshNotice::of(radar->outcome()), std::nullopt);
    QCOMPARE(readFile(cachePath()), file);
}

void tst_Cache::firstStart()
{
    const auto radar = makeRadar(cachePath());
    QVERIFY(radar->pickups().isEmpty());
    QCOMPARE(RefreshNotice::of(radar->outcome()), std::nullopt);
    QCOMPARE(radar->lastAttempt(), std::nullopt);
    // Construction reads, it does not create the folder.
    QVERIFY(!QFileInfo::exists(m_home->filePath(u"Abholscout"_s)));
}

void tst_Cache::saveCreatesTheFolder()
{
    const QString nested =
        m_home->filePath(u"Library/Application Support/Abholscout/stores-v2.json"_s);
    for (const QString &path : {cachePath(), nested}) {
        const auto radar = makeRadar(path);
        QVERIFY(!QFileInfo::exists(QFileInfo(path).absolutePath()));
        const ReadingMap readings{{rosen0, Reading{u"Abholbar"_s, true, Launch::date()}}};
        QVERIFY(CacheFile::save(path, readings));
        QVERIFY(QFileInfo(QFileInfo(path).absolutePath()).isDir());
        const std::optional<ReadingMap> loaded = CacheFile::load(path);
        QVERIFY(loaded);
        compareReadings(*loaded, readings);
    }
}

void tst_Cache::saveReplacesTheWholeFile()
{
    // A shorter cache over a longer one leaves nothing of the old one behind.
    QVERIFY(CacheFile::save(cachePath(), CacheWriter::sample(0)));
    const ReadingMap small{{rosen0, Reading{u"Abholbar"_s, true, Launch::date()}}};
    QVERIFY(CacheFile::save(cachePath(), small));
    const std::optional<ReadingMap> loaded = CacheFile::load(cachePath());
    QVERIFY(loaded);
    compareReadings(*loaded, small);

    QVERIFY(CacheFile::save(cachePath(), {}));
    QCOMPARE(readFile(cachePath()), QByteArray("{}"));
    // No temporary files are left next to the cache.
    QCOMPARE(QDir(QFileInfo(cachePath()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
             QStringList{u"stores-v2.json"_s});
}

void tst_Cache::plainFileInTheFolderPlace()
{
    const QString folder = m_home->filePath(u"Abholscout"_s);
    QVERIFY(writeFile(folder, "kein Ordner"));
    const auto radar = makeRadar(cachePath());
    QVERIFY(radar->pickups().isEmpty());

    const ReadingMap readings{{rosen0, Reading{u"Abholbar"_s, true, Launch::date()}}};
    QCOMPARE(CacheFile::save(cachePath(), readings), false);
    QCOMPARE(readFile(folder), QByteArray("kein Ordner"));
    QVERIFY(QFileInfo(folder).isFile());
    QCOMPARE(QDir(m_home->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{u"Abholscout"_s});
}

void tst_Cache::oddFileAtThePath_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << u"fifo"_s;
    QTest::newRow("symbolic link to a FIFO") << u"link to fifo"_s;
    QTest::newRow("symbolic link to an endless device") << u"link to /dev/zero"_s;
    QTest::newRow("directory") << u"directory"_s;
}

// What is not a regular file at the cache path is unreadable: the tracker starts empty at once
// and never waits on it. A writer stands ready to feed the FIFO a valid cache the moment a
// reader opens it, so that a tracker that read FIFOs would start with its reading.
void tst_Cache::oddFileAtThePath()
{
    QFETCH(QString, kind);
    QVERIFY(QDir().mkpath(QFileInfo(cachePath()).absolutePath()));
    const QString fifo = m_home->filePath(u"fifo"_s);
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    if (kind == u"fifo")
        QVERIFY(QFile::rename(fifo, cachePath()));
    else if (kind == u"link to fifo")
        QVERIFY(QFile::link(fifo, cachePath()));
    else if (kind == u"link to /dev/zero")
        QVERIFY(QFile::link(u"/dev/zero"_s, cachePath()));
    else
        QVERIFY(QDir().mkpath(cachePath()));
    const QString fed = kind == u"fifo" ? cachePath() : fifo;

    std::signal(SIGPIPE, SIG_IGN); // the writer may find its reader gone
    std::thread writer([path = QFile::encodeName(fed)] {
        const int fd = ::open(path.constData(), O_WRONLY);
        if (fd < 0)
            return;
        const QByteArray valid =
            R"({"rosenMK2D4ZD\/A":{"text":"Heute abholbar","available":true,"checked":1}})";
        [[maybe_unused]] const ssize_t written = ::write(fd, valid.constData(), valid.size());
        ::close(fd);
    });
    const auto radar = makeRadar(cachePath());
    const bool empty = radar->pickups().isEmpty();
    // Releases the writer if no reader came.
    const int release = ::open(QFile::encodeName(fed).constData(), O_RDONLY | O_NONBLOCK);
    writer.join();
    ::close(release);
    QVERIFY(empty);
}

// A save re-reads the file and keeps what another tracker saved there meanwhile when it wins
// by the refresh's rule; what wins is also taken into the saving tracker.
void tst_Cache::saveMergesTheFile_data()
{
    QTest::addColumn<std::optional<double>>("file"); // seconds after now; nothing: no entry
    QTest::addColumn<std::optional<double>>("held");
    QTest::addColumn<QString>("winner"); // "file" or "held"

    const auto none = std::optional<double>();
    QTest::newRow("file newer") << std::optional(-10.0) << std::optional(-20.0) << u"file"_s;
    QTest::newRow("held newer") << std::optional(-20.0) << std::optional(-10.0) << u"held"_s;
    QTest::newRow("same instant") << std::optional(-10.0) << std::optional(-10.0) << u"held"_s;
    QTest::newRow("only in the file") << std::optional(-3600.0) << none << u"file"_s;
    QTest::newRow("only held") << none << std::optional(-3600.0) << u"held"_s;
    // A clock that ran fast: a reading dated after now never wins, and gives way to any other.
    QTest::newRow("file dated ahead") << std::optional(3600.0) << std::optional(-10.0) << u"held"_s;
    QTest::newRow("held dated ahead") << std::optional(-10.0) << std::optional(3600.0) << u"file"_s;
}

void tst_Cache::saveMergesTheFile()
{
    QFETCH(std::optional<double>, file);
    QFETCH(std::optional<double>, held);
    QFETCH(QString, winner);

    const Instant now = m_clock.now();
    const QString key = u"oezMK2D4ZD/A"_s;
    const QString foreign = u"elsewhereMK2D4ZD/A"_s; // a store of another version
    const Reading foreignReading{u"anderswo"_s, false, now - Seconds(5)};
    ReadingMap onDisk{{foreign, foreignReading}};
    if (file)
        onDisk.insert(key, Reading{u"aus der Datei"_s, true, now + Seconds(*file)});
    QVERIFY(CacheFile::save(cachePath(), onDisk));
    ReadingMap tracker;
    if (held)
        tracker.insert(key, Reading{u"gehalten"_s, false, now + Seconds(*held)});

    const CacheFile::Merged merged = CacheFile::saveMerged(cachePath(), tracker, m_clock.clock());
    QVERIFY(merged.saved);
    ReadingMap expected = tracker;
    expected.insert(foreign, foreignReading);
    if (winner == u"file")
        expected.insert(key, onDisk.value(key));
    compareReadings(*CacheFile::load(cachePath()), expected);
    // What the tracker must take in: the file's readings that won.
    ReadingMap newer{{foreign, foreignReading}};
    if (winner == u"file")
        newer.insert(key, onDisk.value(key));
    compareReadings(merged.newer, newer);
}

// A lock left by a process that has died is taken over (and removed with the save), not waited
// out and left behind.
void tst_Cache::staleLockIsTakenOver()
{
    // A process id that no process has now.
    pid_t dead = 4194000;
    while (dead > 1 && (::kill(dead, 0) == 0 || errno != ESRCH))
        --dead;
    const QString lock = cachePath() + u".lock"_s;
    QVERIFY(writeFile(lock, QByteArray::number(dead) + "\nabholscout\n" +
                                QSysInfo::machineHostName().toUtf8() + "\n"));
    const ReadingMap readings{{rosen0, Reading{u"Abholbar"_s, true, Launch::date()}}};
    QVERIFY(CacheFile::saveMerged(cachePath(), readings, m_clock.clock()).saved);
    compareReadings(*CacheFile::load(cachePath()), readings);
    QVERIFY(!QFileInfo::exists(lock));
}

// Two trackers' saves meet at the lock: while this tracker's save waits for it, another
// tracker that refreshed later (held by the cachewriter helper) saves first. What that one
// saved is newer than this refresh's readings, dated before the instant the waiting save takes
// the lock: it wins, in the file and in this tracker, and is never taken for a reading of a
// clock that ran fast.
void tst_Cache::waitedSaveKeepsWhatCameMeanwhile()
{
    TestShop shop;
    QVERIFY(shop.start());
    shop.setHandler(ShopAnswers::complete());
    const Instant start = m_clock.now();
    const Instant later = start + Seconds(0.6); // the other tracker's refresh

    QVERIFY(QDir().mkpath(QFileInfo(cachePath()).absolutePath()));
    QProcess holder;
    holder.setProgram(QStringLiteral(CACHE_WRITER));
    holder.setArguments(
        {u"--hold"_s, QString::number(Instants::toSeconds(later), 'g', 17), cachePath()});
    QSignalSpy said(&holder, &QProcess::readyReadStandardOutput);
    QSignalSpy ended(&holder, &QProcess::finished);
    holder.start();
    QByteArray lines;
    while (!lines.contains("held\n")) {
        QVERIFY2(said.wait(20000), qPrintable(holder.errorString()));
        lines += holder.readAllStandardOutput();
    }

    const auto radar = std::make_unique<Radar>(m_network, shop.url(), cachePath(), m_clock.clock());
    QSignalSpy finished(radar.get(), &Radar::refreshFinished);
    QVERIFY(radar->refresh());
    // Every answer is in and the save has been handed over: it waits for the lock.
    QTRY_COMPARE_WITH_TIMEOUT(radar->completed(), 16, 20000);
    QVERIFY(radar->busy());
    m_clock.advance(1.1); // the wait at the lock
    holder.write("\n");
    while (!lines.contains("saved\n")) {
        QVERIFY(said.wait(20000));
        lines += holder.readAllStandardOutput();
    }
    QVERIFY(finished.wait(20000));
    QVERIFY(!ended.isEmpty() || ended.wait(20000));
    QCOMPARE(holder.exitCode(), 0);

    const std::optional<ReadingMap> file = CacheFile::load(cachePath());
    QVERIFY(file);
    int older = 0; // cells whose file reading is this refresh's, older than the other's
    for (const Store &store : Store::all()) {
        for (const Variant &variant : Variant::all())
            older += file->value(readingKey(store, variant)).checked == start ? 1 : 0;
    }
    qInfo("%d of 128 cells keep the waiting save's older reading", older);
    QCOMPARE(older, 0);
    QCOMPARE(file->size(), 128);
    for (const Reading &reading : *file) {
        QCOMPARE(bits(reading.checked), bits(later));
        QCOMPARE(reading.text, u"Abholbar (anderer Lauf)"_s);
    }
    compareReadings(radar->pickups(), *file);
}

void tst_Cache::killDuringSave()
{
    const QString path = cachePath();
    const ReadingMap first = CacheWriter::sample(0);
    const ReadingMap second = CacheWriter::sample(1);
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("kill moments drawn with seed %u", seed);
    QRandomGenerator random(seed);

    qint64 saveMs = -1;  // how long the writer's first save took; kill moments scale with it
    int saves = 0;       // saves that the writer reported as done, over all rounds
    int withFile = 0;    // rounds after which the cache file existed
    int interrupted = 0; // rounds in which the kill landed inside a save
    for (int round = 0; round < 20; ++round) {
        QProcess writer;
        writer.setProgram(QStringLiteral(CACHE_WRITER));
        writer.setArguments({path});
        QSignalSpy output(&writer, &QProcess::readyReadStandardOutput);
        QSignalSpy finished(&writer, &QProcess::finished);
        writer.start();
        QByteArray lines;
        while (!lines.contains("ready\n")) { // the samples are built
            QVERIFY2(output.wait(20000), qPrintable(writer.errorString()));
            lines += writer.readAllStandardOutput();
        }
        if (saveMs < 0) {
            // The first round lets one save finish, to learn its length.
            QElapsedTimer timer;
            timer.start();
            while (!lines.contains("saved")) {
                QVERIFY(output.wait(20000));
                lines += writer.readAllStandardOutput();
            }
            saveMs = std::max<qint64>(1, timer.elapsed());
        }
        QTimer::singleShot(int(random.bounded(quint32(2 * saveMs + 1))), &writer, &QProcess::kill);
        QVERIFY(finished.wait(20000));
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit); // killed, it never ends by itself
        lines += writer.readAllStandardOutput();
        const QList<QByteArray> said = lines.trimmed().split('\n');
        for (const QByteArray &line : said)
            saves += line.startsWith("saved") ? 1 : 0;
        interrupted += said.last().startsWith("saving") ? 1 : 0;

        if (!QFileInfo::exists(path)) {
            QVERIFY2(saves == 0, "the cache file vanished after a completed save");
            continue;
        }
        ++withFile;
        const std::optional<ReadingMap> loaded = CacheFile::load(path);
        QVERIFY2(loaded, qPrintable(u"round %1: the cache does not decode"_s.arg(round)));
        QVERIFY2(*loaded == first || *loaded == second,
                 qPrintable(u"round %1: the cache holds neither whole sample"_s.arg(round)));
    }
    qInfo("one save took %lld ms; %d saves completed; file present after %d of 20 kills; %d kills "
          "landed inside a save",
          saveMs, saves, withFile, interrupted);
    QCOMPARE(withFile, 20);
    QVERIFY2(interrupted > 0, "no kill met a save in progress");
}

void tst_Cache::fullDiskKeepsTheOldFile_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<qint64>("limit"); // bytes the writer may put into a file

    // Small enough to sit in the file's write buffer until the flush, which then fails.
    QTest::newRow("buffered, nothing fits") << 10 << qint64(0);
    QTest::newRow("buffered, part fits") << 10 << qint64(300);
    // Larger than the buffer: the write itself stops part-way.
    QTest::newRow("cut part-way") << 4000 << qint64(100000);
}

void tst_Cache::fullDiskKeepsTheOldFile()
{
    QFETCH(int, entries);
    QFETCH(qint64, limit);
    const QString path = cachePath();
    QVERIFY(CacheFile::save(path, CacheWriter::sample(1, 50)));
    const QByteArray before = readFile(path);
    QVERIFY(CacheFile::encode(CacheWriter::sample(0, entries)).size() > limit);

    QProcess writer;
    writer.setProgram(QStringLiteral(CACHE_WRITER));
    writer.setArguments(
        {u"--limit"_s, QString::number(limit), u"--entries"_s, QString::number(entries), path});
    writer.start();
    QVERIFY(writer.waitForFinished(30000));
    QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(writer.exitCode(), 0); // 0: the save reported its failure; 3: it claimed success

    QCOMPARE(readFile(path), before);
    // No temporary file is left beside the cache.
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
             QStringList{u"stores-v2.json"_s});
}

void tst_Cache::encodeMatchesOneJsonObject()
{
    // Keys whose order differs between UTF-16 code units and code points (U+FF5E against an
    // emoji, written as a surrogate pair), non-ASCII letters, escapes and a lone surrogate.
    const QStringList keys{u"rosenMK2D4ZD/A"_s,
                           u"\uff5eMK2D4ZD/A"_s,
                           u"\U0001F600MK2D4ZD/A"_s,
                           u"k\u00f6lnMK2E4ZD/A"_s,
                           u"Zzz"_s,
                           u"a\"b\\c"_s,
                           u"tab\there"_s,
                           QString(QChar(0xd800)) + u"x"_s,
                           u""_s};
    ReadingMap readings;
    for (int i = 0; i < 300; ++i) {
        const QString key = keys.at(i % keys.size()) + QString::number(i / keys.size());
        readings.insert(key, Reading{u"Heute \"abholbar\" · Köln/Ehrenfeld\n%1"_s.arg(i),
                                     i % 3 == 0, Instants::fromSeconds(814399200.0 + i * 0.37)});
    }
    QJsonObject object;
    for (auto it = readings.constBegin(); it != readings.constEnd(); ++it)
        object.insert(it.key(), it.value().toJson());
    QByteArray expected = QJsonDocument(object).toJson(QJsonDocument::Compact);
    expected.replace('/', "\\/");
    QCOMPARE(CacheFile::encode(readings), expected);
    QCOMPARE(CacheFile::encode({}), QByteArray("{}"));
}

QTEST_GUILESS_MAIN(tst_Cache)
#include "tst_cache.moc"
