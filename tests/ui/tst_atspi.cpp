#include "display/cellstate.h"
#include "model/instant.h"
#include "model/reading.h"
#include "support/childenvironment.h"
#include "support/testbus.h"
#include "tracker/cachefile.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

using namespace Qt::StringLiterals;

namespace {

// Ends a child of the test at the end of the scope: asked to end, killed if it does not.
struct Child : QProcess
{
    ~Child() override
    {
        if (state() == QProcess::NotRunning)
            return;
        terminate();
        if (!waitForFinished(10000)) {
            kill();
            waitForFinished(10000);
        }
    }
};

QStringList names(const QJsonArray &references)
{
    QStringList result;
    for (const QJsonValue &reference : references)
        result.append(reference[u"name"_s].toString());
    return result;
}

} // namespace

// The window's matrix as a screen reader reads it: the real program on an X server of its own,
// its accessibility bus started by at-spi-bus-launcher on a private session bus, the tree read
// with pyatspi (tests/ui/atspitable.py), and the search field filled through the bus.
class tst_Atspi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The child writes the tooltip's time in UTC, and so does this test.
        qputenv("TZ", "UTC");
        tzset();
        for (const QString &program : {QStringLiteral(ATSPI_BUS_LAUNCHER), QStringLiteral(PYTHON3),
                                       u"Xvfb"_s, u"xdotool"_s}) {
            if (QStandardPaths::findExecutable(program).isEmpty() && !QFile::exists(program))
                QFAIL(qPrintable(program + u" is missing: tools/deps.sh installs it"_s));
        }
    }

    void tableOverTheBus()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        TestBus bus;
        QVERIFY(bus.start());
        QProcessEnvironment environment = childEnvironment(home.path());
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address());

        // The accessibility bus, announced on the session bus as org.a11y.Bus.
        Child launcher;
        launcher.setProcessEnvironment(environment);
        // Its bus daemon's notes (no raised file limit, service activation) are of no interest.
        launcher.setStandardErrorFile(QProcess::nullDevice());
        launcher.start(QStringLiteral(ATSPI_BUS_LAUNCHER), {u"--launch-immediately"_s});
        QVERIFY(launcher.waitForStarted());
        QDBusConnection session = QDBusConnection::connectToBus(bus.address(), u"atspi-test"_s);
        QVERIFY(session.isConnected());
        QTRY_VERIFY_WITH_TIMEOUT(session.interface()->isServiceRegistered(u"org.a11y.Bus"_s),
                                 30000);

        // An X server of the test's own; it writes its display number when ready.
        Child xserver;
        xserver.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1600x1000x24"_s,
                                  u"-nolisten"_s, u"tcp"_s});
        QVERIFY(xserver.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(xserver.canReadLine(), 30000);
        const QString display = u":"_s + QString::fromLatin1(xserver.readLine().trimmed());

        // The cache holds a fresh reading for Rosenstraße, Sternenweiß 256 GB.
        const Reading heute{u"Heute abholbar"_s, true, ReferenceClock::now()};
        const QString cache =
            QDir(home.filePath(u"data"_s)).filePath(u"Abholscout/stores-v2.json"_s);
        QVERIFY(QDir().mkpath(QFileInfo(cache).absolutePath()));
        QVERIFY(CacheFile::save(cache, {{readingKey(u"rosen", u"MK2D4ZD/A"), heute}}));

        Child app;
        QProcessEnvironment appEnvironment = environment;
        appEnvironment.insert(u"DISPLAY"_s, display);
        appEnvironment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        appEnvironment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
        appEnvironment.insert(u"LANG"_s, u"de_DE.UTF-8"_s);
        appEnvironment.insert(u"TZ"_s, u"UTC"_s);
        // Nothing listens there: the refresh at the start fails at once, the cache stays.
        appEnvironment.insert(u"ABHOLSCOUT_SHOP_URL"_s, u"http://127.0.0.1:9"_s);
        app.setProcessEnvironment(appEnvironment);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(ABHOLSCOUT_EXE), {});
        QVERIFY(app.waitForStarted());

        Child reader;
        QProcessEnvironment readerEnvironment = environment;
        readerEnvironment.insert(u"DISPLAY"_s, display); // for the typed key
        readerEnvironment.insert(u"PATH"_s, qEnvironmentVariable("PATH"));
        reader.setProcessEnvironment(readerEnvironment);
        reader.start(QStringLiteral(PYTHON3), {QStringLiteral(ATSPI_TABLE_SCRIPT), u"Abholscout"_s,
                                               u"München, Rosenstraße"_s, u"Rosen"_s});
        QVERIFY(reader.waitForFinished(180000));
        const QByteArray errors = reader.readAllStandardError();
        QVERIFY2(reader.exitStatus() == QProcess::NormalExit && reader.exitCode() == 0,
                 errors.constData());
        QJsonParseError error;
        const QJsonObject tree =
            QJsonDocument::fromJson(reader.readAllStandardOutput(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));

        const QStringList columns{
            u"APPLE STORE"_s,        u"Sternenweiß 256 GB"_s, u"Sternenweiß 512 GB"_s,
            u"Sternenweiß 1 TB"_s,   u"Sternenweiß 2 TB"_s,   u"Nachthimmel 256 GB"_s,
            u"Nachthimmel 512 GB"_s, u"Nachthimmel 1 TB"_s,   u"Nachthimmel 2 TB"_s};
        const QString description = cellToolTipText(heute, QLocale(u"de_DE"_s));
        const auto check = [&](const QJsonObject &table, int rows, int rosenRow) {
            QCOMPARE(table[u"role"_s].toString(), u"table"_s);
            QCOMPARE(table[u"name"_s].toString(), u"Stores & Modelle"_s);
            QCOMPARE(table[u"rows"_s].toInt(), rows);
            QCOMPARE(table[u"columns"_s].toInt(), 9);
            const QJsonArray headers = table[u"columnHeaders"_s].toArray();
            QCOMPARE(names(headers), columns);
            QCOMPARE(headers.at(1)[u"role"_s].toString(), u"table column header"_s);
            const QJsonArray rowHeaders = table[u"rowHeaders"_s].toArray();
            QCOMPARE(rowHeaders.size(), rows);
            QCOMPARE(rowHeaders.at(rosenRow)[u"name"_s].toString(), u"München, Rosenstraße"_s);
            QCOMPARE(rowHeaders.at(rosenRow)[u"role"_s].toString(), u"table row header"_s);

            const QJsonObject row = table[u"row"_s].toObject();
            QCOMPARE(row[u"index"_s].toInt(), rosenRow);
            const QJsonArray cells = row[u"cells"_s].toArray();
            QCOMPARE(cells.size(), 9);
            QCOMPARE(cells.at(0)[u"name"_s].toString(), u"München, Rosenstraße"_s);
            QCOMPARE(cells.at(1)[u"role"_s].toString(), u"table cell"_s);
            QCOMPARE(cells.at(1)[u"name"_s].toString(),
                     u"Rosenstraße, Sternenweiß 256 GB: Abholbar"_s);
            // The shop's text and time; the history's line may follow on a line of its own.
            QCOMPARE(cells.at(1)[u"description"_s].toString().section(u'\n', 0, 0), description);
            QCOMPARE(cells.at(8)[u"name"_s].toString(),
                     u"Rosenstraße, Nachthimmel 2 TB: Unbekannt"_s);
            QCOMPARE(cells.at(8)[u"description"_s].toString(), QString());
            for (qsizetype column = 0; column < cells.size(); ++column) {
                const QJsonObject cell = cells.at(column).toObject();
                QCOMPARE(cell[u"parent"_s][u"role"_s].toString(), u"table"_s);
                QCOMPARE(cell[u"indexInParent"_s].toInt(), 9 * (1 + rosenRow) + int(column));
            }
        };
        const QJsonObject before = tree[u"before"_s].toObject();
        check(before, 16, 12);
        if (QTest::currentTestFailed())
            return;
        // The cursor's moves as a screen reader hears them: the cell focused through the bus,
        // then the one to its right by the arrow key; each focused and selected.
        QStringList events;
        for (const QJsonValue &event : before[u"events"_s].toArray())
            events.append(event[u"type"_s].toString() + u' ' + event[u"name"_s].toString());
        const QStringList expected{
            u"object:state-changed:focused Rosenstraße, Sternenweiß 512 GB: Unbekannt"_s,
            u"focus: Rosenstraße, Sternenweiß 512 GB: Unbekannt"_s,
            u"object:state-changed:selected Rosenstraße, Sternenweiß 512 GB: Unbekannt"_s,
            u"object:state-changed:focused Rosenstraße, Sternenweiß 1 TB: Unbekannt"_s,
            u"focus: Rosenstraße, Sternenweiß 1 TB: Unbekannt"_s,
            u"object:state-changed:selected Rosenstraße, Sternenweiß 1 TB: Unbekannt"_s};
        QCOMPARE(events, expected);
        // "Rosen": Rosenthaler Straße in Berlin, then Rosenstraße in München.
        const QJsonObject after = tree[u"after"_s].toObject();
        QCOMPARE(after[u"search"_s].toString(), u"Rosen"_s);
        check(after, 2, 1);
    }
};

QTEST_GUILESS_MAIN(tst_Atspi)
#include "tst_atspi.moc"
