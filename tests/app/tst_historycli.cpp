#include "history/historydatabase.h"
#include "model/variant.h"
#include "support/childenvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

struct Run
{
    int code = -1;
    QByteArray out;
    QByteArray err;
};

QString isoUtc(Instant instant)
{
    return Instants::toDateTime(instant).toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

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
    void withoutFile();
    void corruptFile();
    void fifoBesideTheFile();

private:
    QString path() const { return m_home->filePath(u"data/Abholscout/history.sqlite"_s); }
    void writeHistory();
    Run run(const QStringList &arguments) const;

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

Run tst_HistoryCli::run(const QStringList &arguments) const
{
    QProcessEnvironment env = childEnvironment(m_home->path());
    env.insert(u"LC_ALL"_s, u"de_DE.UTF-8"_s);
    env.insert(u"TZ"_s, u"Europe/Berlin"_s);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ABHOLSCOUT_EXE), arguments);
    Run result;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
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
    const Run result = run(QStringList{u"--history"_s, u"--json"_s} + arguments);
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
    const Run result = run({u"--history"_s, u"--json"_s, u"--days"_s, u"1"_s});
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
    const Run result = run({u"--history"_s});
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
    const Run result = run({u"--history"_s});
    QCOMPARE(result.code, 0);
    QCOMPARE(result.out, QByteArray("Kein Verlauf in den letzten 7 Tagen.\n"));
    QCOMPARE(result.err, QByteArray());
    QVERIFY(!QFile::exists(path())); // reading makes no file
}

void tst_HistoryCli::corruptFile()
{
    QDir().mkpath(QFileInfo(path()).absolutePath());
    QFile file(path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("garbage\n").repeated(100));
    file.close();
    const Run result = run({u"--history"_s, u"--json"_s});
    QCOMPARE(result.code, 0);
    QCOMPARE(result.out, QByteArray());
    QVERIFY2(result.err.startsWith("abholscout: Der Verlauf war beschädigt und liegt jetzt unter "),
             result.err.constData());
    QCOMPARE(result.err.count('\n'), 1);
}

void tst_HistoryCli::fifoBesideTheFile()
{
    // SQLite would wait for ever on a FIFO as the file's -journal: the file is not read, and
    // the program ends as for a file it cannot read.
    writeHistory();
    QCOMPARE(::mkfifo(QFile::encodeName(path() + u"-journal"_s).constData(), 0600), 0);
    const Run result = run({u"--history"_s});
    QCOMPARE(result.code, 1);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.err, "abholscout: Der Verlauf " + QFile::encodeName(path()) +
                             " wird diesmal nicht verwendet: " + QFile::encodeName(path()) +
                             "-journal ist keine gewöhnliche Datei.\n");
}

QTEST_GUILESS_MAIN(tst_HistoryCli)
#include "tst_historycli.moc"
