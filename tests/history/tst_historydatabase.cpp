#include "history/historydatabase.h"
#include "support/stderrcapture.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A Monday morning; the tables count seconds from here.
const Instant t0 = Instants::fromDateTime(QDateTime(QDate(2026, 11, 2), QTime(8, 0)));

Instant at(double seconds)
{
    return t0 + Seconds(seconds);
}

Observation reading(double seconds, std::optional<bool> available,
                    const QString &store = u"rosen"_s)
{
    return {store, u"MK2D4ZD/A"_s, available, at(seconds)};
}

// "A 0-300" / "N 600-600": a run as seconds from t0, for readable tables.
QString describe(const HistoryRun &run)
{
    return u"%1 %2-%3"_s.arg(run.available ? u"A"_s : u"N"_s)
        .arg((run.first - t0).count(), 0, 'g', 12)
        .arg((run.last - t0).count(), 0, 'g', 12);
}

QStringList describe(const std::vector<HistoryRun> &runs)
{
    QStringList out;
    for (const HistoryRun &run : runs)
        out << describe(run);
    return out;
}

// What the file itself says, through a connection of the test's own.
QVariant pragma(const QString &path, const QString &name)
{
    QVariant value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"probe"_s);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(u"PRAGMA "_s + name) && query.next())
                value = query.value(0);
        }
    }
    QSqlDatabase::removeDatabase(u"probe"_s);
    return value;
}

bool canWrite(const QString &folder)
{
    QFile probe(folder + u"/probe"_s);
    const bool ok = probe.open(QIODevice::WriteOnly);
    if (ok)
        probe.remove();
    return ok;
}

// Makes `folder` read-only for this process: by its mode, and where the process may write
// anyway (root), by the immutable attribute. False when neither holds.
bool makeReadOnly(const QString &folder)
{
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    if (!canWrite(folder))
        return true;
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags |= FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0)
        ::close(fd);
    return !canWrite(folder);
}

void makeWritable(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0)
        ::close(fd);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

class tst_HistoryDatabase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void transitions_data();
    void transitions();
    void fileAndSchema();
    void retention();
    void newerSchemaLeftAlone_data();
    void newerSchemaLeftAlone();
    void companionNotAFile_data();
    void companionNotAFile();
    void corruptFileMovedAside_data();
    void corruptFileMovedAside();
    void readOnlyFolder_data();
    void readOnlyFolder();
    void fullDisk();
    void secondProcessWritingAtOnce();

private:
    QString path() const { return m_dir->filePath(u"Abholscout/history.sqlite"_s); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_HistoryDatabase::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_HistoryDatabase::transitions_data()
{
    // Each reading is one refresh: seconds from t0 and "A" (available), "N" (not) or "?"
    // (no known state).
    QTest::addColumn<QStringList>("readings");
    QTest::addColumn<QStringList>("runs");
    QTest::newRow("appear") << QStringList{u"0 A"_s} << QStringList{u"A 0-0"_s};
    QTest::newRow("confirm") << QStringList{u"0 A"_s, u"300 A"_s, u"600 A"_s}
                             << QStringList{u"A 0-600"_s};
    QTest::newRow("disappear") << QStringList{u"0 A"_s, u"300 A"_s, u"600 N"_s, u"900 N"_s}
                               << QStringList{u"A 0-300"_s, u"N 600-900"_s};
    QTest::newRow("reappear") << QStringList{u"0 N"_s, u"300 A"_s, u"600 N"_s}
                              << QStringList{u"N 0-0"_s, u"A 300-300"_s, u"N 600-600"_s};
    // A refresh every 300 s; one that brings nothing (refused, failed) leaves a gap of 600 s,
    // which the run bridges. Two missed ones (900 s) end it: gapSeconds lies between.
    QTest::newRow("one missed refresh")
        << QStringList{u"0 A"_s, u"600 A"_s} << QStringList{u"A 0-600"_s};
    QTest::newRow("every other refresh missed")
        << QStringList{u"0 A"_s, u"600 A"_s, u"1200 A"_s, u"1800 A"_s}
        << QStringList{u"A 0-1800"_s};
    QTest::newRow("one missed refresh, the next one late")
        << QStringList{u"0 A"_s, u"300 A"_s, u"1049 A"_s} << QStringList{u"A 0-1049"_s};
    QTest::newRow("gap of exactly the limit")
        << QStringList{u"0 A"_s, u"750 A"_s} << QStringList{u"A 0-0"_s, u"A 750-750"_s};
    QTest::newRow("two missed refreshes end the run")
        << QStringList{u"0 A"_s, u"300 A"_s, u"1200 A"_s}
        << QStringList{u"A 0-300"_s, u"A 1200-1200"_s};
    QTest::newRow("another state after a missed refresh")
        << QStringList{u"0 A"_s, u"600 N"_s} << QStringList{u"A 0-0"_s, u"N 600-600"_s};
    QTest::newRow("just under the age rule")
        << QStringList{u"0 A"_s, u"599.5 A"_s} << QStringList{u"A 0-599.5"_s};
    QTest::newRow("unknown state adds nothing")
        << QStringList{u"0 A"_s, u"300 ?"_s, u"500 A"_s} << QStringList{u"A 0-500"_s};
    QTest::newRow("only unknown") << QStringList{u"0 ?"_s, u"300 ?"_s} << QStringList{};
    QTest::newRow("same reading again") << QStringList{u"0 A"_s, u"0 A"_s, u"300 N"_s, u"300 N"_s}
                                        << QStringList{u"A 0-0"_s, u"N 300-300"_s};
    // An older reading written while the clock is right (seen before, or another process was
    // quicker) changes nothing: "@300" writes it at 300.
    QTest::newRow("older reading")
        << QStringList{u"0 A"_s, u"300 A"_s, u"200 N @300"_s} << QStringList{u"A 0-300"_s};
    // The clock set back: what it dated after the new reading is replaced by it, as in the
    // cache, and the later readings go on from there.
    QTest::newRow("clock set back")
        << QStringList{u"0 A"_s, u"300 A"_s, u"100 N"_s, u"200 A"_s, u"600 A"_s}
        << QStringList{u"A 0-100"_s, u"N 100-100"_s, u"A 200-600"_s};
    QTest::newRow("clock set back, the same state")
        << QStringList{u"0 A"_s, u"300 A"_s, u"100 A"_s, u"400 A"_s} << QStringList{u"A 0-400"_s};
    QTest::newRow("clock set back before a run began")
        << QStringList{u"0 A"_s, u"300 N"_s, u"100 A"_s, u"500 N"_s}
        << QStringList{u"A 0-100"_s, u"N 500-500"_s};
    // Nothing is left in the future: the cell is available since the new reading.
    QTest::newRow("clock set back past an available run")
        << QStringList{u"0 N"_s, u"300 A"_s, u"100 A"_s} << QStringList{u"N 0-0"_s, u"A 100-100"_s};
    QTest::newRow("clock set back before every run")
        << QStringList{u"1000 A"_s, u"1300 N"_s, u"100 N"_s} << QStringList{u"N 100-100"_s};
}

void tst_HistoryDatabase::transitions()
{
    QFETCH(QStringList, readings);
    QFETCH(QStringList, runs);
    HistoryDatabase database(path());
    for (const QString &entry : readings) {
        const QStringList parts = entry.split(u' ');
        const double seconds = parts[0].toDouble();
        Observation observation = reading(seconds, parts[1] == u"A"_s);
        if (parts[1] == u"?"_s)
            observation.available.reset();
        // Written at the reading's instant, or at "@seconds".
        const double now = parts.size() > 2 ? parts[2].mid(1).toDouble() : seconds;
        // A second store's cell in the same refresh keeps its own runs.
        QCOMPARE(database.record({observation, reading(seconds, true, u"sulzbach"_s)}, at(now)),
                 HistoryProblem::none);
    }
    QCOMPARE(describe(database.runs({u"rosen"_s}, at(-3600))), runs);

    // The summary names the newest run and the newest available one of the cell.
    const CellHistory cell = database.cell(u"rosen"_s, u"MK2D4ZD/A"_s);
    QCOMPARE(cell.latest ? describe(*cell.latest) : QString(),
             runs.isEmpty() ? QString() : runs.last());
    QString lastAvailable;
    for (const QString &run : runs) {
        if (run.startsWith(u'A'))
            lastAvailable = run;
    }
    QCOMPARE(cell.lastAvailable ? describe(*cell.lastAvailable) : QString(), lastAvailable);
}

void tst_HistoryDatabase::fileAndSchema()
{
    {
        HistoryDatabase database(path());
        QCOMPARE(database.record({reading(0, true)}, at(0)), HistoryProblem::none);
    }
    QCOMPARE(pragma(path(), u"journal_mode"_s).toString(), u"wal"_s);
    QCOMPARE(pragma(path(), u"user_version"_s).toInt(), HistoryDatabase::schemaVersion);
    // Opened again, the runs are still there and the schema is not made twice.
    HistoryDatabase again(path());
    QCOMPARE(again.open(), HistoryProblem::none);
    QCOMPARE(describe(again.runs({}, at(-1))), QStringList{u"A 0-0"_s});
}

void tst_HistoryDatabase::retention()
{
    HistoryDatabase database(path());
    const double day = 86400;
    QCOMPARE(database.record({reading(0, true, u"rosen"_s)}, at(0)), HistoryProblem::none);
    QCOMPARE(database.record({reading(2 * day, false, u"sulzbach"_s)}, at(2 * day)),
             HistoryProblem::none);
    // 90 days after the first run's end, and not quite for the second.
    const double later = HistoryDatabase::keepDays * day + 3600;
    QCOMPARE(database.record({reading(later, true, u"hamburg"_s)}, at(later)),
             HistoryProblem::none);
    // Ordered by store id: hamburg, then sulzbach.
    QCOMPARE(
        describe(database.runs({}, at(-day))),
        (QStringList{u"A %1-%1"_s.arg(later, 0, 'g', 12), u"N %1-%1"_s.arg(2 * day, 0, 'g', 12)}));
    const HistorySummary summary = database.summary();
    QVERIFY(!summary.contains(readingKey(u"rosen", u"MK2D4ZD/A")));
    QVERIFY(summary.contains(readingKey(u"sulzbach", u"MK2D4ZD/A")));
}

void tst_HistoryDatabase::newerSchemaLeftAlone_data()
{
    QTest::addColumn<QString>("journalMode"); // the newer file's
    QTest::newRow("rollback journal") << u"delete"_s;
    QTest::newRow("WAL") << u"wal"_s;
}

void tst_HistoryDatabase::newerSchemaLeftAlone()
{
    // A newer version's file, whichever journal it keeps, is neither written nor switched to
    // another journal: not a byte of it changes.
    QFETCH(QString, journalMode);
    {
        HistoryDatabase database(path());
        QCOMPARE(database.record({reading(0, true)}, at(0)), HistoryProblem::none);
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"newer"_s);
        db.setDatabaseName(path());
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(u"PRAGMA journal_mode = "_s + journalMode));
        QVERIFY(query.exec(u"PRAGMA user_version = 7"_s));
    }
    QSqlDatabase::removeDatabase(u"newer"_s);
    const auto bytes = [this] {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = bytes();
    QVERIFY(!before.isEmpty());

    HistoryDatabase database(path());
    QCOMPARE(database.record({reading(300, true)}, at(300)), HistoryProblem::newerVersion);
    QCOMPARE(database.record({reading(600, true)}, at(600)), HistoryProblem::newerVersion);
    QVERIFY(!database.isOpen());
    QCOMPARE(bytes(), before);
    QCOMPARE(pragma(path(), u"journal_mode"_s).toString(), journalMode);
    QCOMPARE(pragma(path(), u"user_version"_s).toInt(), 7);
    QVERIFY(!QFile::exists(path() + u".defekt-"_s + QDate::currentDate().toString(Qt::ISODate)));
}

void tst_HistoryDatabase::companionNotAFile_data()
{
    // What stands in place of the file or of one of SQLite's files beside it.
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("fifo"); // else a directory
    QTest::newRow("FIFO as -journal") << u"-journal"_s << true;
    QTest::newRow("FIFO as -wal") << u"-wal"_s << true;
    QTest::newRow("FIFO as -shm") << u"-shm"_s << true;
    QTest::newRow("FIFO as the file") << QString() << true;
    QTest::newRow("directory as -wal") << u"-wal"_s << false;
}

void tst_HistoryDatabase::companionNotAFile()
{
    // A FIFO that SQLite would open and wait on for ever: the history is not used, and a writer
    // says so and ends. Written by a second process, so that a wait cannot hold up the test.
    QFETCH(QString, suffix);
    QFETCH(bool, fifo);
    if (!suffix.isEmpty()) {
        HistoryDatabase database(path());
        QCOMPARE(database.record({reading(0, true)}, at(0)), HistoryProblem::none);
    }
    QDir().mkpath(QFileInfo(path()).absolutePath());
    const QString odd = path() + suffix;
    if (fifo)
        QCOMPARE(::mkfifo(QFile::encodeName(odd).constData(), 0600), 0);
    else
        QVERIFY(QDir().mkpath(odd));
    const QByteArray before = suffix.isEmpty() ? QByteArray() : [this] {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    QProcess writer;
    writer.start(QStringLiteral(HISTORY_WRITER),
                 {path(), QString::number(Instants::toSeconds(at(300)), 'f', 0), u"300"_s, u"2"_s});
    const bool ended = writer.waitForFinished(30000);
    if (!ended) {
        writer.kill();
        writer.waitForFinished(10000);
    }
    QVERIFY(ended);
    QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(writer.exitCode(), 1);
    const QString line = HistoryDatabase::problemText(HistoryProblem::notAFile, path(), {}, odd);
    QCOMPARE(QString::fromLocal8Bit(writer.readAllStandardError()), line + u'\n');
    QCOMPARE(line, u"abholscout: Der Verlauf %1 wird diesmal nicht verwendet: %2 ist keine "
                   "gewöhnliche Datei."_s.arg(path(), odd));

    // Left as it was; the one in the way too.
    const QFileInfo inTheWay(odd);
    QVERIFY(inTheWay.exists() && !inTheWay.isFile() && inTheWay.isDir() == !fifo);
    if (!suffix.isEmpty()) {
        QFile file(path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }
    // Once it is gone, the same file is written again.
    QVERIFY(fifo ? QFile::remove(odd) : QDir(odd).removeRecursively());
    HistoryDatabase database(path());
    QCOMPARE(database.record({reading(900, true)}, at(900)), HistoryProblem::none);
    QCOMPARE(describe(database.runs({u"rosen"_s}, at(-1))),
             suffix.isEmpty() ? QStringList{u"A 900-900"_s}
                              : (QStringList{u"A 0-0"_s, u"A 900-900"_s}));
}

void tst_HistoryDatabase::corruptFileMovedAside_data()
{
    QTest::addColumn<bool>("damagedPage"); // else a file that is no database at all
    QTest::newRow("not a database") << false;
    QTest::newRow("damaged page") << true;
}

void tst_HistoryDatabase::corruptFileMovedAside()
{
    QFETCH(bool, damagedPage);
    QDir().mkpath(QFileInfo(path()).absolutePath());
    if (damagedPage) {
        {
            HistoryDatabase database(path());
            QList<Observation> many;
            for (int i = 0; i < 2000; ++i)
                many.append({u"s%1"_s.arg(i), u"MK2D4ZD/A"_s, true, at(0)});
            QCOMPARE(database.record(many, at(0)), HistoryProblem::none);
        }
        QFile file(path());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.size() > 5 * 4096);
        // The header page stays, so the file still opens; the pages after it are garbage.
        file.seek(4096);
        file.write(QByteArray(3 * 4096, '\x5a'));
    } else {
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("abholscout history? no: just some text\n").repeated(200));
    }
    QFile original(path());
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    original.close();

    StderrCapture stderrText;
    HistoryDatabase database(path());
    QCOMPARE(database.record({reading(0, true)}, at(0)), HistoryProblem::corrupt);
    const QString aside = path() + u".defekt-"_s + QDate::currentDate().toString(Qt::ISODate);
    QCOMPARE(database.movedAside(), aside);
    QFile moved(aside);
    QVERIFY(moved.open(QIODevice::ReadOnly));
    QCOMPARE(moved.readAll(), before);
    // The new file took the refresh and goes on.
    QCOMPARE(database.record({reading(300, true)}, at(300)), HistoryProblem::none);
    QCOMPARE(describe(database.runs({u"rosen"_s}, at(-1))), QStringList{u"A 0-300"_s});

    // Said once per process, in German, with the app's prefix and where the file went.
    const HistoryProblem problem = HistoryProblem::corrupt;
    const QString line = HistoryDatabase::problemText(problem, path(), aside);
    HistoryDatabase::reportOnce(problem, line);
    HistoryDatabase::reportOnce(problem, line);
    // The first row of this process says it, the second has nothing left to say.
    const QByteArray said = stderrText.text();
    QCOMPARE(said, damagedPage ? QByteArray() : line.toLocal8Bit() + '\n');
    QVERIFY(line.startsWith(u"abholscout: Der Verlauf war beschädigt und liegt jetzt unter "_s));
}

void tst_HistoryDatabase::readOnlyFolder_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::newRow("no file yet") << false;
    QTest::newRow("file from before") << true;
}

void tst_HistoryDatabase::readOnlyFolder()
{
    QFETCH(bool, fileExists);
    const QString folder = QFileInfo(path()).absolutePath();
    QDir().mkpath(folder);
    if (fileExists) {
        HistoryDatabase database(path());
        QCOMPARE(database.record({reading(0, true)}, at(0)), HistoryProblem::none);
    }
    if (!makeReadOnly(folder))
        QSKIP("cannot make a folder read-only for this process");
    HistoryDatabase database(path());
    const HistoryProblem first = database.record({reading(300, true)}, at(300));
    const HistoryProblem second = database.record({reading(600, true)}, at(600));
    makeWritable(folder);
    QCOMPARE(first, HistoryProblem::readOnly);
    QCOMPARE(second, HistoryProblem::readOnly);
    QCOMPARE(QFile::exists(path()), fileExists);
    QVERIFY(!QFile::exists(path() + u".defekt-"_s + QDate::currentDate().toString(Qt::ISODate)));
    // Writable again, the same object goes on where it was.
    QCOMPARE(database.record({reading(900, true)}, at(900)), HistoryProblem::none);
    QCOMPARE(describe(database.runs({}, at(-1))),
             fileExists ? (QStringList{u"A 0-0"_s, u"A 900-900"_s}) : QStringList{u"A 900-900"_s});
}

void tst_HistoryDatabase::fullDisk()
{
    // A small file system of its own, filled up after the history file was made.
    const QString mountPoint = m_dir->filePath(u"small"_s);
    QDir().mkpath(mountPoint);
    if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=256k") != 0)
        QSKIP("no permission to mount a small file system");
    // Unmounted however the test ends, so that the temporary folder can go.
    const auto unmount = qScopeGuard(
        [&mountPoint] { ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH); });
    const QString file = mountPoint + u"/history.sqlite"_s;
    HistoryProblem problem = HistoryProblem::none;
    {
        HistoryDatabase database(file);
        QCOMPARE(database.record({reading(0, true)}, at(0)), HistoryProblem::none);
        QFile filler(mountPoint + u"/filler"_s);
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        QList<Observation> many;
        for (int i = 0; i < 3000; ++i)
            many.append({u"s%1"_s.arg(i), u"MK2D4ZD/A"_s, true, at(300)});
        problem = database.record(many, at(300));
        QFile::remove(mountPoint + u"/filler"_s);
        // With room again, the next refresh is written.
        QCOMPARE(database.record({reading(500, true)}, at(500)), HistoryProblem::none);
        QCOMPARE(describe(database.runs({u"rosen"_s}, at(-1))), QStringList{u"A 0-500"_s});
    }
    QCOMPARE(problem, HistoryProblem::diskFull);
}

void tst_HistoryDatabase::secondProcessWritingAtOnce()
{
    // Two writers on the same cells at once, their refreshes interleaved in time (the window
    // and a watching command line): neither fails, and every cell ends with one run over both.
    {
        HistoryDatabase database(path());
        QCOMPARE(database.open(), HistoryProblem::none);
    }
    const double from = Instants::toSeconds(t0);
    QProcess first, second;
    first.start(QStringLiteral(HISTORY_WRITER),
                {path(), QString::number(from, 'f', 0), u"20"_s, u"150"_s});
    second.start(QStringLiteral(HISTORY_WRITER),
                 {path(), QString::number(from + 10, 'f', 0), u"20"_s, u"150"_s});
    QVERIFY(first.waitForFinished(120000));
    QVERIFY(second.waitForFinished(120000));
    QCOMPARE(first.readAllStandardError(), QByteArray());
    QCOMPARE(second.readAllStandardError(), QByteArray());
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(second.exitCode(), 0);

    HistoryDatabase database(path());
    const std::vector<HistoryRun> runs = database.runs({}, at(-1));
    QCOMPARE(runs.size(), std::size_t(16 * 8));
    for (const HistoryRun &run : runs) {
        QVERIFY(run.available);
        // Whichever writer came first began the run.
        QVERIFY(run.first == at(0) || run.first == at(10));
        // The later of the two writers' last readings; a late earlier one changes nothing.
        QCOMPARE(run.last, at(10 + 149 * 20));
    }
}

QTEST_GUILESS_MAIN(tst_HistoryDatabase)
#include "tst_historydatabase.moc"
