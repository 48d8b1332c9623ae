#include "history/historydatabase.h"
#include "model/store.h"
#include "model/variant.h"
#include "support/childenvironment.h"
#include "support/childrun.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

QString isoUtc(Instant instant)
{
    return Instants::toDateTime(instant).toUTC().toString(Qt::ISODateWithMs);
}

// What a folder holds: every file's name (below the folder) with a hash of its bytes. Left out
// are what SQLite makes to read a file in WAL mode, its index (-shm) and an empty journal.
QMap<QString, QByteArray> contents(const QString &folder)
{
    QMap<QString, QByteArray> result;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(u"-shm"_s) || (path.endsWith(u"-wal"_s) && it.fileInfo().size() == 0))
            continue;
        QByteArray hash = "folder";
        if (QFile file(path); it.fileInfo().isFile() && file.open(QIODevice::ReadOnly))
            hash = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex();
        result.insert(QDir(folder).relativeFilePath(path), hash);
    }
    return result;
}

// A connection of the test's own to a history file, for what HistoryDatabase does not do.
class RawFile
{
public:
    explicit RawFile(const QString &path) : m_name(u"raw-%1"_s.arg(quintptr(this)))
    {
        m_db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_name);
        m_db.setDatabaseName(path);
        m_db.open();
    }
    ~RawFile()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool exec(const QString &statement)
    {
        QSqlQuery query(m_db);
        if (query.exec(statement))
            return true;
        qWarning() << statement << query.lastError().text();
        return false;
    }

private:
    QString m_name;
    QSqlDatabase m_db;
};

} // namespace

Q_DECLARE_METATYPE(std::function<void()>)

// `abholscout --history`, run as a child on a history file that the test wrote.
class tst_HistoryCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void runs_data();
    void runs();
    void jsonLine();
    void table();
    void order();
    void withoutFile();
    void unreadable_data();
    void unreadable();
    void readOnlyMedium_data();
    void readOnlyMedium();
    void resultNotWritten_data();
    void resultNotWritten();
    void clockChange_data();
    void clockChange();

private:
    QString path() const { return m_home->filePath(u"data/Abholscout/history.sqlite"_s); }
    QString folder() const { return QFileInfo(path()).absolutePath(); }
    void writeHistory();
    // `count` runs of five minutes, one every ten, over the stores and variants, ending now.
    void writeManyRuns(int count);
    // The run's code is -1 when it did not end, or not by itself.
    ChildRun run(const QStringList &arguments, const std::function<void()> &modifier = {},
                 const QStringList &environment = {}, const QString &program = {}) const;

    std::unique_ptr<QTemporaryDir> m_home;
    Instant m_now;
};

void tst_HistoryCli::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    m_now = Instants::systemClock()();
}

// Rosenstraße had the first variant two hours ago for 20 minutes; Sulzbach had the second not
// three days ago; Kurfürstendamm had the first ten days ago.
void tst_HistoryCli::writeHistory()
{
    HistoryDatabase database(path());
    const QString first = Variant::all().at(0).id, second = Variant::all().at(1).id;
    const auto record = [&](const QString &store, const QString &variant, bool available,
                            double hoursAgo, double minutes) {
        const Instant start = m_now - Seconds(hoursAgo * 3600);
        for (double m = 0; m <= minutes; m += 5) {
            const Instant at = start + Seconds(m * 60);
            QCOMPARE(database.record({{store, variant, available, at}}, at), HistoryProblem::none);
        }
    };
    record(u"kudamm"_s, first, true, 240, 10);
    record(u"mtz"_s, second, false, 72, 10);
    record(u"rosen"_s, first, true, 2, 20);
}

void tst_HistoryCli::writeManyRuns(int count)
{
    QCOMPARE(HistoryDatabase(path()).open(), HistoryProblem::none); // the schema
    QStringList values;
    for (int i = 0; i < count; ++i) {
        const Store &store = Store::all().at(std::size_t(i % 16));
        const Variant &variant = Variant::all().at(std::size_t(i / 16 % 8));
        const double first = Instants::toSeconds(m_now) - (count - i) * 600.0;
        values << u"('%1', '%2', %3, %4, %5)"_s.arg(store.id, variant.id)
                      .arg(i % 2)
                      .arg(first, 0, 'f', 3)
                      .arg(first + 300, 0, 'f', 3);
    }
    RawFile file(path());
    QVERIFY(file.exec(u"INSERT INTO runs (store, variant, available, first_seen, last_seen) "
                      "VALUES "_s +
                      values.join(u',')));
}

ChildRun tst_HistoryCli::run(const QStringList &arguments, const std::function<void()> &modifier,
                             const QStringList &environment, const QString &program) const
{
    QProcessEnvironment env = childEnvironment(m_home->path());
    env.insert(u"LC_ALL"_s, u"de_DE.UTF-8"_s);
    env.insert(u"TZ"_s, u"Europe/Berlin"_s);
    for (const QString &setting : environment)
        env.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    ChildRun result = runChild(program.isEmpty() ? QStringLiteral(ABHOLSCOUT_EXE) : program,
                               arguments, env, ChildOptions().withModifier(modifier).within(30000));
    if (!result.finished || result.status != QProcess::NormalExit)
        result.code = -1;
    return result;
}

void tst_HistoryCli::runs_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("stores"); // the stores of the printed runs, in display order
    QTest::newRow("last 7 days") << QStringList{} << QStringList{u"rosen"_s, u"mtz"_s};
    QTest::newRow("last day") << QStringList{u"--days"_s, u"1"_s} << QStringList{u"rosen"_s};
    QTest::newRow("30 days") << QStringList{u"--days=30"_s}
                             << QStringList{u"kudamm"_s, u"rosen"_s, u"mtz"_s}; // display order
    QTest::newRow("one store") << QStringList{u"--store"_s, u"sulzbach"_s, u"--days"_s, u"30"_s}
                               << QStringList{u"mtz"_s};
    QTest::newRow("store matches nothing")
        << QStringList{u"--store"_s, u"Lübeck"_s} << QStringList{};
}

void tst_HistoryCli::runs()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, stores);
    writeHistory();
    const ChildRun result = run(QStringList{u"--history"_s, u"--json"_s} + arguments);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.code, 0);
    QStringList printed;
    for (const QByteArray &line : result.out.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        QVERIFY2(document.isObject(), line.constData());
        printed << document.object().value(u"store").toString();
    }
    QCOMPARE(printed, stores);
}

void tst_HistoryCli::jsonLine()
{
    writeHistory();
    const ChildRun result = run({u"--history"_s, u"--json"_s, u"--days"_s, u"1"_s});
    QCOMPARE(result.code, 0);
    QVERIFY(result.out.endsWith('\n'));
    const QJsonObject line = QJsonDocument::fromJson(result.out.trimmed()).object();
    const Variant &variant = Variant::all().at(0);
    const Instant start = m_now - Seconds(2 * 3600);
    const QJsonObject expected{
        {u"store"_s, u"rosen"_s},
        {u"city"_s, u"München"_s},
        {u"name"_s, u"Rosenstraße"_s},
        {u"variant"_s, variant.id},
        {u"color"_s, variant.color},
        {u"storage"_s, variant.storage},
        {u"available"_s, true},
        {u"from"_s, isoUtc(start)},
        {u"to"_s, isoUtc(start + Seconds(1200))},
        {u"seconds"_s, 1200},
    };
    QCOMPARE(line, expected);
}

void tst_HistoryCli::table()
{
    writeHistory();
    const ChildRun result = run({u"--history"_s});
    QCOMPARE(result.code, 0);
    const QStringList lines = QString::fromUtf8(result.out).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].startsWith(u"Store"_s));
    for (const QString &column : {u"Variante"_s, u"Zustand"_s, u"Von"_s, u"Bis"_s, u"Dauer"_s})
        QVERIFY2(lines[0].contains(column), qPrintable(lines[0]));
    const Variant &variant = Variant::all().at(0);
    QVERIFY(lines[1].startsWith(u"München Rosenstraße"_s));
    QVERIFY(lines[1].contains(variant.color + u' ' + variant.storage));
    QVERIFY(lines[1].contains(u" abholbar "_s));
    QVERIFY(lines[1].endsWith(u"20 min"_s));
    QVERIFY(lines[2].contains(u"nicht abholbar"_s));
    QVERIFY(lines[2].endsWith(u"10 min"_s));
    // Columns line up: "Variante" starts where the variant does on every row.
    const qsizetype column = lines[0].indexOf(u"Variante"_s);
    QCOMPARE(lines[1].indexOf(variant.color), column);
}

void tst_HistoryCli::withoutFile()
{
    const ChildRun result = run({u"--history"_s});
    QCOMPARE(result.code, 0);
    QCOMPARE(result.out, QByteArray("Kein Verlauf in den letzten 7 Tagen.\n"));
    QCOMPARE(result.err, QByteArray());
    QVERIFY(!QFile::exists(path())); // reading makes no file
}

// Several variants of one store, their runs taken in turns: by variant in catalogue order, each
// variant's runs in time order.
void tst_HistoryCli::order()
{
    HistoryDatabase database(path());
    const QString second = Variant::all().at(1).id, fifth = Variant::all().at(4).id;
    const auto record = [&](const QString &variant, double hoursAgo) {
        const Instant at = m_now - Seconds(hoursAgo * 3600);
        QCOMPARE(database.record({{u"rosen"_s, variant, true, at}}, at), HistoryProblem::none);
    };
    record(second, 6); // in time order: an older reading than the newest one is not taken
    record(fifth, 5);
    record(second, 3);
    const ChildRun result = run({u"--history"_s, u"--json"_s});
    QCOMPARE(result.code, 0);
    QStringList printed;
    for (const QByteArray &line : result.out.trimmed().split('\n')) {
        const QJsonObject run = QJsonDocument::fromJson(line).object();
        printed << run.value(u"variant").toString() + u' ' + run.value(u"from").toString();
    }
    QCOMPARE(printed, (QStringList{second + u' ' + isoUtc(m_now - Seconds(6 * 3600)),
                                   second + u' ' + isoUtc(m_now - Seconds(3 * 3600)),
                                   fifth + u' ' + isoUtc(m_now - Seconds(5 * 3600))}));
}

enum class Fault { garbage, damagedPage, directory, fifo, fifoJournal, newerVersion, locked };

void tst_HistoryCli::unreadable_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("says"); // what the line says after the file's name

    QTest::newRow("not a database") << Fault::garbage
                                    << u" ist beschädigt und lässt sich nicht lesen; er bleibt "
                                       "unverändert."_s;
    QTest::newRow("a damaged page") << Fault::damagedPage
                                    << u" ist beschädigt und lässt sich nicht lesen; er bleibt "
                                       "unverändert."_s;
    QTest::newRow("a directory in its place")
        << Fault::directory << u" ist keine Datei und lässt sich nicht lesen."_s;
    QTest::newRow("a FIFO in its place")
        << Fault::fifo << u" ist keine Datei und lässt sich nicht lesen."_s;
    QTest::newRow("a FIFO as its -journal") // which SQLite opens whenever it is there
        << Fault::fifoJournal
        << u" lässt sich nicht lesen: <file>-journal ist keine gewöhnliche Datei."_s;
    QTest::newRow("written by a newer version")
        << Fault::newerVersion
        << u" stammt von einer neueren Version und lässt sich nicht lesen."_s;
    QTest::newRow("held by a writer")
        << Fault::locked
        << u" ist von einem anderen Prozess gesperrt und ließ sich in 4 s nicht lesen."_s;
}

// A file that cannot be read is said in one line with a status of its own, and stays exactly as
// it was: a reader moves nothing aside and starts nothing new (the writers do that).
void tst_HistoryCli::unreadable()
{
    QFETCH(Fault, fault);
    QFETCH(QString, says);
    std::unique_ptr<RawFile> writer;
    switch (fault) {
    case Fault::garbage: {
        QVERIFY(QDir().mkpath(folder()));
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("garbage\n").repeated(100));
        break;
    }
    case Fault::damagedPage: {
        writeHistory();
        // The second page is the table of runs; the first, with the schema, stays whole.
        QFile file(path());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.size() >= 3 * 4096);
        QVERIFY(file.seek(4096));
        file.write(QByteArray(4096, '\xa5'));
        break;
    }
    case Fault::directory:
        QVERIFY(QDir().mkpath(path()));
        break;
    case Fault::fifo: // which would hold up a reader that opened it
        QVERIFY(QDir().mkpath(folder()));
        QVERIFY(::mkfifo(QFile::encodeName(path()).constData(), 0600) == 0);
        break;
    case Fault::fifoJournal:
        writeHistory();
        QVERIFY(::mkfifo(QFile::encodeName(path() + u"-journal"_s).constData(), 0600) == 0);
        break;
    case Fault::newerVersion:
        writeHistory();
        QVERIFY(RawFile(path()).exec(
            u"PRAGMA user_version = %1"_s.arg(HistoryDatabase::schemaVersion + 1)));
        break;
    case Fault::locked:
        // A writer in the rollback journal's mode, which keeps readers out of its transaction.
        writeHistory();
        writer = std::make_unique<RawFile>(path());
        QVERIFY(writer->exec(u"PRAGMA journal_mode=DELETE"_s));
        break;
    }
    const QMap<QString, QByteArray> before = contents(m_home->filePath(u"data"_s));
    // After reading the folder: closing any descriptor of the file ends the process's locks.
    if (writer)
        QVERIFY(writer->exec(u"BEGIN EXCLUSIVE"_s));

    const ChildRun result = run({u"--history"_s, u"--json"_s});
    QCOMPARE(result.err,
             u"abholscout: Der Verlauf %1%2\n"_s.arg(path(), says.replace(u"<file>"_s, path()))
                 .toUtf8());
    QCOMPARE(result.code, 6);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(contents(m_home->filePath(u"data"_s)), before);
}

void tst_HistoryCli::readOnlyMedium_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("stores"); // the stores of the printed runs

    QTest::newRow("closed by its writer") << u"closed"_s << 0 << QStringList{u"rosen"_s, u"mtz"_s};
    // The writer's newest run is in its journal only; the reader finds it through the -shm.
    QTest::newRow("open in a writer elsewhere")
        << u"open"_s << 0 << QStringList{u"kudamm"_s, u"rosen"_s, u"mtz"_s};
    QTest::newRow("a pending journal without its index") << u"journal"_s << 6 << QStringList{};
}

// The history on a medium that nothing can write to (a mount of its folder, read-only, in a
// mount namespace of the child's own): reading needs no write.
void tst_HistoryCli::readOnlyMedium()
{
    QFETCH(QString, state);
    QFETCH(int, code);
    QFETCH(QStringList, stores);
    const QString unshare = QStandardPaths::findExecutable(u"unshare"_s);
    if (unshare.isEmpty() || QProcess::execute(unshare, {u"-rm"_s, u"true"_s}) != 0)
        QSKIP("no mount namespace of our own (unshare -rm) for a read-only mount");

    writeHistory();
    std::unique_ptr<HistoryDatabase> writer;
    QTemporaryDir elsewhere;
    if (state == u"open") {
        writer = std::make_unique<HistoryDatabase>(path());
        const Instant at = m_now - Seconds(3600);
        QCOMPARE(writer->record({{u"kudamm"_s, Variant::all().at(0).id, true, at}}, at),
                 HistoryProblem::none);
        QVERIFY(QFileInfo(path() + u"-wal"_s).size() > 0);
    } else if (state == u"journal") {
        // A copy of the file and its journal taken while a writer had it open: without the -shm.
        const QString copy = elsewhere.filePath(u"history.sqlite"_s);
        QVERIFY(QFile::copy(path(), copy));
        writer = std::make_unique<HistoryDatabase>(copy);
        const Instant at = m_now - Seconds(3600);
        QCOMPARE(writer->record({{u"kudamm"_s, Variant::all().at(0).id, true, at}}, at),
                 HistoryProblem::none);
        QVERIFY(QFile::remove(path()));
        QVERIFY(QFile::copy(copy, path()));
        QVERIFY(QFile::copy(copy + u"-wal"_s, path() + u"-wal"_s));
    }
    const QMap<QString, QByteArray> before = contents(folder());

    const QString mountReadOnly =
        u"mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\""_s;
    const ChildRun result = run({u"-rm"_s, u"sh"_s, u"-c"_s, mountReadOnly, folder(),
                                 QStringLiteral(ABHOLSCOUT_EXE), u"--history"_s, u"--json"_s},
                                {}, {u"PATH="_s + qEnvironmentVariable("PATH")}, unshare);
    QCOMPARE(result.code, code);
    if (code == 0) {
        QCOMPARE(result.err, QByteArray());
    } else {
        QCOMPARE(result.err,
                 u"abholscout: Der Verlauf %1 liegt schreibgeschützt, und seine "
                 "letzten Änderungen in %1-wal lassen sich ohne %1-shm nicht lesen.\n"_s.arg(path())
                     .toUtf8());
    }
    QStringList printed;
    for (const QByteArray &line : result.out.split('\n')) {
        if (!line.isEmpty())
            printed << QJsonDocument::fromJson(line).object().value(u"store").toString();
    }
    QCOMPARE(printed, stores);
    QCOMPARE(contents(folder()), before);
}

void tst_HistoryCli::resultNotWritten_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("arguments");

    const QStringList json{u"--history"_s, u"--json"_s, u"--days"_s, u"30"_s};
    const QStringList table{u"--history"_s, u"--days"_s, u"30"_s};
    QTest::newRow("json to a full device") << u"full"_s << json;
    QTest::newRow("table to a full device") << u"full"_s << table;
    QTest::newRow("json to a closed standard output") << u"closed"_s << json;
    QTest::newRow("json to a pipe whose reader has gone") << u"reader gone"_s << json;
    QTest::newRow("table to a pipe whose reader has gone") << u"reader gone"_s << table;
    QTest::newRow("table past the file size limit") << u"size limit"_s << table;
}

// An output that did not get there is never a success: one line on standard error and a status
// of its own, whatever the size of the result.
void tst_HistoryCli::resultNotWritten()
{
    QFETCH(QString, output);
    QFETCH(QStringList, arguments);
    writeManyRuns(2000); // about 200 KB as a table, 450 KB as JSON
    const QString file = m_home->filePath(u"out.txt"_s);
    constexpr rlim_t limit = 100 * 1024;
    int ends[2] = {-1, -1};
    std::function<void()> modifier;
    if (output == u"full") {
        modifier = [] { ::dup2(::open("/dev/full", O_WRONLY), STDOUT_FILENO); };
    } else if (output == u"closed") {
        modifier = [] { ::close(STDOUT_FILENO); };
    } else if (output == u"reader gone") {
        QVERIFY(::pipe(ends) == 0);
        ::close(ends[0]); // the reader is gone before anything is written
        const int writeEnd = ends[1];
        modifier = [writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); };
    } else {
        const QByteArray name = QFile::encodeName(file);
        modifier = [name] {
            ::dup2(::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
            const rlimit bound{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &bound);
        };
    }
    const ChildRun result = run(arguments, modifier);
    if (ends[1] >= 0)
        ::close(ends[1]);
    QCOMPARE(result.err, QByteArray("abholscout: Das Ergebnis konnte nicht geschrieben werden.\n"));
    QCOMPARE(result.code, 5);
    if (output == u"size limit")
        QCOMPARE(QFileInfo(file).size(), qint64(limit));
}

void tst_HistoryCli::clockChange_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("to");
    QTest::addColumn<QString>("fromText");
    QTest::addColumn<QString>("toText");
    QTest::addColumn<QString>("length");

    const auto utc = [](const char *text) {
        return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    };
    // Summer time ends on 25 October 2026 at 03:00 (01:00 UTC): 02:00 to 02:59 come twice.
    QTest::newRow("across the end of summer time")
        << utc("2026-10-25T11:00:00Z") << utc("2026-10-25T00:55:00Z") << utc("2026-10-25T01:05:00Z")
        << u"25.10.26 02:55 MESZ"_s << u"25.10.26 02:05 MEZ"_s << u"10 min"_s;
    QTest::newRow("in the hour that comes twice")
        << utc("2026-10-25T11:00:00Z") << utc("2026-10-25T01:10:00Z") << utc("2026-10-25T01:40:00Z")
        << u"25.10.26 02:10 MEZ"_s << u"25.10.26 02:40 MEZ"_s << u"30 min"_s;
    QTest::newRow("the same hour the first time")
        << utc("2026-10-25T11:00:00Z") << utc("2026-10-25T00:10:00Z") << utc("2026-10-25T00:40:00Z")
        << u"25.10.26 02:10 MESZ"_s << u"25.10.26 02:40 MESZ"_s << u"30 min"_s;
    // It begins on 29 March 2026 at 02:00 (01:00 UTC): the clock jumps to 03:00.
    QTest::newRow("across the start of summer time")
        << utc("2026-03-29T10:00:00Z") << utc("2026-03-29T00:55:00Z") << utc("2026-03-29T01:05:00Z")
        << u"29.03.26 01:55 MEZ"_s << u"29.03.26 03:05 MESZ"_s << u"10 min"_s;
}

// Times that the clock's change makes ambiguous or out of order carry their zone (MEZ, MESZ);
// the length is that of the real time. A run a day before is shown as always, in line.
void tst_HistoryCli::clockChange()
{
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, to);
    QFETCH(QString, fromText);
    QFETCH(QString, toText);
    QFETCH(QString, length);
    if (QByteArrayLiteral(ABHOLSCOUT_FAKETIME).isEmpty())
        QSKIP("libfaketime.so.1 not found (Debian package faketime, installed by tools/deps.sh)");
    const QTimeZone germany("Europe/Berlin");
    QVERIFY(germany.isValid());
    const QDateTime dayBefore = from.addDays(-1);
    {
        HistoryDatabase database(path());
        const QString first = Variant::all().at(0).id;
        // A reading every five minutes from `start` to `end`: one run.
        const auto record = [&](const QString &store, const QDateTime &start,
                                const QDateTime &end) {
            for (QDateTime at = start; at <= end; at = at.addSecs(300)) {
                const Instant instant = Instants::fromDateTime(at);
                QCOMPARE(database.record({{store, first, true, instant}}, instant),
                         HistoryProblem::none);
            }
        };
        record(u"kudamm"_s, dayBefore, dayBefore.addSecs(600));
        record(u"rosen"_s, from, to);
    }
    const QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    const QString asanOptions = asan.isEmpty() ? QString() : asan + u':';
    const ChildRun result =
        run({u"--history"_s}, {},
            {u"LD_PRELOAD="_s + QStringLiteral(ABHOLSCOUT_FAKETIME),
             u"FAKETIME="_s + now.toTimeZone(germany).toString(u"yyyy-MM-dd HH:mm:ss"_s),
             u"FAKETIME_DONT_FAKE_MONOTONIC=1"_s, u"FAKETIME_FORCE_MONOTONIC_FIX=0"_s,
             // In a sanitizer build the preloaded library comes before AddressSanitizer's.
             u"ASAN_OPTIONS="_s + asanOptions + u"verify_asan_link_order=0"_s});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.code, 0);
    const QStringList lines = QString::fromUtf8(result.out).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    const qsizetype von = lines[0].indexOf(u"Von"_s), bis = lines[0].indexOf(u"Bis"_s),
                    dauer = lines[0].indexOf(u"Dauer"_s);
    QVERIFY2(lines[1].startsWith(u"Berlin Kurfürstendamm"_s), qPrintable(lines[1]));
    const QString format = u"dd.MM.yy HH:mm"_s;
    QCOMPARE(lines[1].mid(von, bis - von).trimmed(),
             dayBefore.toTimeZone(germany).toString(format));
    QCOMPARE(lines[1].mid(bis, dauer - bis).trimmed(),
             dayBefore.addSecs(600).toTimeZone(germany).toString(format));
    QCOMPARE(lines[1].mid(dauer), u"10 min"_s);
    QVERIFY2(lines[2].startsWith(u"München Rosenstraße"_s), qPrintable(lines[2]));
    QCOMPARE(lines[2].mid(von, bis - von).trimmed(), fromText);
    QCOMPARE(lines[2].mid(bis, dauer - bis).trimmed(), toText);
    QCOMPARE(lines[2].mid(dauer), length);
}

QTEST_GUILESS_MAIN(tst_HistoryCli)
#include "tst_historycli.moc"
