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
    void newerSchemaLeftAlone();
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
    QTest::newRow("gap ends the run") << QStringList{u"0 A"_s, u"300 A"_s, u"1200 A"_s}
                                      << QStringList{u"A 0-300"_s, u"A 1200-1200"_s};
    QTest::newRow("gap of exactly the age rule")
        << QStringList{u"0 A"_s, u"600 A"_s} << QStringList{u"A 0-0"_s, u"A 600-600"_s};
    QTest::newRow("just under the age rule")
        << QStringList{u"0 A"_s, u"599.5 A"_s} << QStringList{u"A 0-599.5"_s};
    QTest::newRow("unknown state adds nothing")
        << QStringList{u"0 A"_s, u"300 ?"_s, u"500 A"_s} << QStringList{u"A 0-500"_s};
    QTest::newRow("only unknown") << QStringList{u"0 ?"_s, u"300 ?"_s} << QStringList{};
    QTest::newRow("same reading again") << QStringList{u"0 A"_s, u"0 A"_s, u"300 N"_s, u"300 N"_s}
                                        << QStringList{u"A 0-0"_s, u"N 300-300"_s};
    // The clock set back: readings before the newest one change nothing, the later ones go on.
    QTest::newRow("clock set back")
        << QStringList{u"0 A"_s, u"300 A"_s, u"100 N"_s, u"200 A"_s, u"600 A"_s}
        << QStringList{u"A 0-600"_s};
    QTest::newRow("clock set back into an earlier run")
        << QStringList{u"0 A"_s, u"300 N"_s, u"100 A"_s, u"500 N"_s}
        << QStringList{u"A 0-0"_s, u"N 300-500"_s};
}

void tst_HistoryDatabase::transitions()
{
    QFETCH(QStringList, readings);
    QFETCH(QStringList, runs);
    HistoryDatabase database(path());
    for (const QString &entry : readings) {
        const QStringList parts = entry.split(u' ');
        Observation observation = reading(parts[0].toDouble(), parts[1] == u"A"_s);
        if (parts[1] == u"?"_s)
            observation.available.reset();
        // A second store's cell in the same refresh keeps its own runs.
        QCOMPARE(database.record({observation, reading(parts[0].toDouble(), true, u"sulzbach"_s)},
                                 at(parts[0].toDouble())),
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

void tst_HistoryDatabase::newerSchemaLeftAlone()
{
    {
        HistoryDatabase database(path());
        QCOMPARE(database.record({reading(0, true)}, at(0)), HistoryProblem::none);
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"newer"_s);
        db.setDatabaseName(path());
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(u"PRAGMA user_version = 7"_s));
    }
    QSqlDatabase::removeDatabase(u"newer"_s);
    HistoryDatabase database(path());
    QCOMPARE(database.record({reading(300, true)}, at(300)), HistoryProblem::newerVersion);
    QCOMPARE(pragma(path(), u"user_version"_s).toInt(), 7);
    QVERIFY(!QFile::exists(path() + u".defekt-"_s + QDate::currentDate().toString(Qt::ISODate)));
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
