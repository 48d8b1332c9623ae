#include "app/childsetup.h"
#include "model/reading.h"
#include "model/store.h"
#include "model/variant.h"
#include "service/storeapi.h"
#include "support/notificationserver.h"
#include "support/shopanswers.h"
#include "support/testbus.h"
#include "support/testshop.h"
#include "tracker/cachefile.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace ChildSetup;

namespace {
using Answer = TestShop::Answer;
} // namespace

// --watch run as a child process against the loopback shop, its clock set from a file the test
// moves (libfaketime), its notifications on a private bus.
class tst_Watch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void watch();
    void watchNobodyReads();
    void watchBacksOff_data();
    void watchBacksOff();

private:
    QString cachePath() const;
    QString settingsPath() const;

    std::unique_ptr<TestShop> m_shop;
    std::unique_ptr<QTemporaryDir> m_home;
};

void tst_Watch::init()
{
    if (QByteArrayLiteral(ABHOLSCOUT_FAKETIME).isEmpty())
        QSKIP("libfaketime.so.1 not found (Debian package faketime, installed by tools/deps.sh)");
    QVERIFY(germany.isValid());
    m_shop = std::make_unique<TestShop>();
    QVERIFY(m_shop->start());
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
}

QString tst_Watch::cachePath() const
{
    return m_home->filePath(u"data/Abholscout/stores-v2.json"_s);
}

QString tst_Watch::settingsPath() const
{
    return m_home->filePath(u"config/Abholscout/Abholscout.conf"_s);
}

// --watch: the window's automatic refreshes without a window, whatever the "automatic"
// setting: nothing before the sales start, a refresh at it and every five minutes of the
// child's clock (moved by the test), each refresh's news as one JSON line and as one desktop
// notification of the watch list; SIGTERM during a refresh ends it with what it had taken in
// saved, and status 0.
void tst_Watch::watch()
{
    TestBus bus;
    QVERIFY2(bus.start(), "dbus-daemon did not start (tools/deps.sh installs it)");
    NotificationServer server(bus.address());
    QVERIFY(server.registerService());

    const QList<ShopAnswers::Offers> phases{turning(3, 0), turning(2, 0), turning(3, 1)};
    int phase = 0;
    const QString firstZip = ShopAnswers::sortedZips.first();
    const auto everything = [](const Store &, int) { return true; };
    m_shop->setHandler([&](const TestShop::Request &request) {
        const QString zip = ShopAnswers::locationOf(request);
        if (phase < phases.size())
            return Answer::json(ShopAnswers::answerWith(zip, phases.at(phase)));
        // The last refresh: the first location has everything, the others never answer.
        return zip == firstZip ? Answer::json(ShopAnswers::answerWith(zip, everything))
                               : Answer::silent();
    });
    {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        settings.setValue(u"automatic"_s, false);
        settings.setValue(u"notifications/unwatchedStores"_s, QStringList{u"oez"_s});
    }

    const QString clockFile = m_home->filePath(u"clock"_s);
    const auto setClock = [&clockFile](const QDateTime &at) {
        QFile file(clockFile);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(fakeTime(at).toUtf8() + '\n') > 0;
    };
    QVERIFY(setClock(beforeLaunch));
    QProcessEnvironment env =
        frozenClockEnvironment(m_home->path(), m_shop->url().toString(), beforeLaunch);
    env.remove(u"FAKETIME"_s);
    env.insert(u"FAKETIME_TIMESTAMP_FILE"_s, clockFile);
    env.insert(u"FAKETIME_NO_CACHE"_s, u"1"_s); // the file is read at every look at the clock
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address());

    QProcess process;
    process.setProcessEnvironment(env);
    process.setProgram(QStringLiteral(ABHOLSCOUT_EXE));
    process.setArguments({u"--watch"_s, u"--json"_s});
    QSignalSpy finished(&process, &QProcess::finished);
    process.start();
    QVERIFY(process.waitForStarted(30000));
    QByteArray out, err;
    const auto lines = [&process, &out] {
        out += process.readAllStandardOutput();
        return out.count('\n');
    };

    // Before the sales start: one line on stderr, no request.
    QTRY_VERIFY_WITH_TIMEOUT((err += process.readAllStandardError()).endsWith('\n'), 30000);
    QCOMPARE(err, prelaunchLine);
    QCOMPARE(m_shop->requestCount(), 0);

    ReadingMap readings;
    QSet<QString> before, unseen;
    for (int refresh = 0; refresh < phases.size(); ++refresh) {
        phase = refresh;
        const QDateTime at = afterLaunch.addSecs(300 * refresh);
        QVERIFY(setClock(at));
        QTRY_COMPARE_WITH_TIMEOUT(lines(), refresh + 1, 30000);
        QCOMPARE(m_shop->requestCount(), 16 * (refresh + 1));
        readings = readingsAfter(readings, phases.at(refresh), at);

        // The line: one JSON document of the newly available cells.
        const QByteArray line = out.split('\n').at(refresh);
        QSet<QString> cells;
        readJsonCells(line, &cells);
        const QSet<QString> available = availableUnder(phases.at(refresh));
        QCOMPARE(cells, available - before);
        QCOMPARE(QJsonDocument::fromJson(line)[u"checked"].toString(), isoUtc(instant(at)));

        // The notification: the list of news not yet seen, by the watch list (without OEZ):
        // the new cells join it, the cells no longer available leave it.
        for (const QString &key : cells) {
            if (!key.startsWith(u"oez"_s))
                unseen.insert(key);
        }
        unseen &= available;
        QSet<QString> unseenStores;
        for (const Store &s : Store::all()) {
            for (const Variant &v : Variant::all()) {
                if (unseen.contains(readingKey(s, v)))
                    unseenStores.insert(s.id.toString());
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(server.notifications().size(), refresh + 1, 30000);
        QCOMPARE(server.notifications().last().summary,
                 u"iPhone Duo abholbar: %1 Treffer in %2 Stores"_s.arg(unseen.size())
                     .arg(unseenStores.size()));
        before = available;
    }

    // A refresh that is under way when SIGTERM comes: the first location's answer is taken
    // in (the fifth query starts), then the signal.
    phase = int(phases.size());
    const QDateTime last = afterLaunch.addSecs(300 * phases.size());
    QVERIFY(setClock(last));
    QTRY_COMPARE_WITH_TIMEOUT(m_shop->requestCount(), 16 * int(phases.size()) + 5, 30000);
    QCOMPARE(::kill(pid_t(process.processId()), SIGTERM), 0);
    QVERIFY(finished.wait(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(lines(), phases.size()); // what the stopped refresh brought is not news
    QCOMPARE(err + process.readAllStandardError(), prelaunchLine);
    QCOMPARE(server.notifications().size(), phases.size());

    QFile file(cachePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    readings = readingsAfter(readings, everything, last, {firstZip});
    QCOMPARE(CacheFile::decode(file.readAll()), std::optional<ReadingMap>(readings));
}

// --watch whose standard output nobody reads (a pipe the test holds open but leaves alone): the
// refreshes go on while their news wait; news beyond a bound are dropped whole, with one line
// on standard error; once the pipe is read again the news kept come out whole and in order, a
// line says how many were dropped, and later news come out again. SIGTERM ends the watch with
// status 0 while a write is stuck.
void tst_Watch::watchNobodyReads()
{
    // Two halves of the cells by turns, so that every refresh's news are half of all cells,
    // each with the longest text kept (1000 characters of 3 bytes in UTF-8): lines of some
    // 200 KB.
    const QList<ShopAnswers::Offers> phases{turning(2, 0), turning(2, 1)};
    const QString longText(StoreAPI::maxTextLength, u'\u20ac');
    const ShopAnswers::Wording wording = [&longText](const Store &, int) { return longText; };
    int refresh = 0; // the refresh under way, or the next one
    m_shop->setHandler([&](const TestShop::Request &request) {
        return Answer::json(ShopAnswers::answerWith(ShopAnswers::locationOf(request),
                                                    phases.at(refresh % 2), wording));
    });
    const QString clockFile = m_home->filePath(u"clock"_s);
    const auto at = [](int n) { return afterLaunch.addSecs(300 * n); };
    const auto setClock = [&clockFile](const QDateTime &when) {
        QFile file(clockFile);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(fakeTime(when).toUtf8() + '\n') > 0;
    };
    QVERIFY(setClock(at(0)));
    QProcessEnvironment env =
        frozenClockEnvironment(m_home->path(), m_shop->url().toString(), afterLaunch);
    env.remove(u"FAKETIME"_s);
    env.insert(u"FAKETIME_TIMESTAMP_FILE"_s, clockFile);
    env.insert(u"FAKETIME_NO_CACHE"_s, u"1"_s);

    int ends[2] = {-1, -1};
    QVERIFY(::pipe(ends) == 0);
    ::fcntl(ends[0], F_SETPIPE_SZ, 4096); // far smaller than one line
    const int pipeSize = ::fcntl(ends[0], F_GETPIPE_SZ);
    const auto queued = [&ends] {
        int bytes = 0;
        ::ioctl(ends[0], FIONREAD, &bytes);
        return bytes;
    };
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProgram(QStringLiteral(ABHOLSCOUT_EXE));
    process.setArguments({u"--watch"_s, u"--json"_s});
    const int writeEnd = ends[1];
    process.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
    QSignalSpy finished(&process, &QProcess::finished);
    process.start();
    QVERIFY(process.waitForStarted(30000));
    ::close(ends[1]);
    const auto cleanUp = qScopeGuard([&] {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
        ::close(ends[0]);
    });

    // One refresh: the clock moved to its instant (the first one runs at the start), then its
    // requests seen and all its readings saved, before anything else moves.
    ReadingMap readings;
    const auto refreshAgain = [&] {
        if (refresh > 0)
            QVERIFY(setClock(at(refresh)));
        for (const QString &zip : ShopAnswers::sortedZips) {
            const ParseResult parsed =
                StoreAPI::parse(ShopAnswers::answerWith(zip, phases.at(refresh % 2), wording),
                                instant(at(refresh)));
            for (auto it = parsed.readings.constBegin(); it != parsed.readings.constEnd(); ++it)
                readings.insert(it.key(), it.value());
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_shop->requestCount(), 16 * (refresh + 1), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(CacheFile::load(cachePath()) == readings, 30000);
        ++refresh;
    };
    const QByteArray overflow = "abholscout: Ausgabe wird nicht gelesen; neue Ergebnisse werden "
                                "verworfen, bis wieder gelesen wird.\n";
    QByteArray err;

    // Nobody reads: the first line fills the pipe, yet the refreshes go on until their news
    // overflow what may wait (1 MiB: five or so lines), and two more after that.
    for (int afterOverflow = -1; afterOverflow < 2;) {
        QVERIFY2(refresh < 12, err.constData());
        refreshAgain();
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(queued(), pipeSize, 30000);
        err += process.readAllStandardError();
        if (afterOverflow >= 0 || err == overflow)
            ++afterOverflow;
    }
    QCOMPARE(err, overflow);

    // The pipe is read again: what waited comes out, and a line says how much did not.
    QByteArray out;
    auto reading = std::make_unique<QSocketNotifier>(ends[0], QSocketNotifier::Read);
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    const auto drain = [&] {
        char buffer[65536];
        ssize_t n = 0;
        while ((n = ::read(ends[0], buffer, sizeof buffer)) > 0)
            out.append(buffer, qsizetype(n));
    };
    QObject::connect(reading.get(), &QSocketNotifier::activated, reading.get(), drain);
    QTRY_VERIFY_WITH_TIMEOUT((err += process.readAllStandardError()).count('\n') == 2, 30000);
    const QRegularExpressionMatch dropped =
        QRegularExpression(u"^abholscout: Ausgabe wird wieder gelesen; (\\d+) "_s)
            .match(QString::fromUtf8(err.mid(overflow.size())));
    QVERIFY2(dropped.hasMatch(), err.constData());
    const int lost = dropped.captured(1).toInt();
    const QByteArray resumed =
        "abholscout: Ausgabe wird wieder gelesen; " + QByteArray::number(lost) +
        (lost == 1 ? " Ergebnis wurde" : " Ergebnisse wurden") + " verworfen.\n";
    QCOMPARE(err, overflow + resumed);
    QVERIFY2(lost >= 2 && lost < refresh - 1, err.constData());
    const int kept = refresh - lost;
    QTRY_COMPARE_WITH_TIMEOUT(out.count('\n'), kept, 30000);
    // And the next refresh's news come out after them.
    refreshAgain();
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(out.count('\n'), kept + 1, 30000);
    drain();
    QVERIFY(out.endsWith('\n'));

    // Whole lines, in order, the first refresh's first and the last one's last; each one its
    // own refresh's news. Which refreshes in between were kept depends on when each one's
    // result met the bound, so each line is matched to the refresh its time names.
    QList<QByteArray> lines = out.split('\n');
    lines.removeLast();
    QCOMPARE(lines.size(), kept + 1);
    int previous = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const QJsonDocument document = QJsonDocument::fromJson(lines.at(i));
        QVERIFY2(document.isObject(), lines.at(i).left(200).constData());
        const QString checked = document[u"checked"].toString();
        int n = previous + 1;
        while (n < refresh && isoUtc(instant(at(n))) != checked)
            ++n;
        QVERIFY2(n < refresh, qPrintable(checked));
        if (i == 0)
            QCOMPARE(n, 0);
        if (i == lines.size() - 1)
            QCOMPARE(n, refresh - 1);
        previous = n;
        QSet<QString> cells;
        readJsonCells(lines.at(i), &cells);
        QCOMPARE(cells, availableUnder(phases.at(n % 2)));
    }

    // Nobody reads again: the next line sticks in the pipe, and SIGTERM still ends the watch.
    reading.reset();
    refreshAgain();
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(queued(), pipeSize, 30000);
    QCOMPARE(::kill(pid_t(process.processId()), SIGTERM), 0);
    QVERIFY(finished.wait(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(err + process.readAllStandardError(), overflow + resumed);
}

void tst_Watch::watchBacksOff_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("quiet");

    QTest::newRow("403") << 403 << false;
    QTest::newRow("429 without Retry-After") << 429 << false;
    // The shop gave no data at all: --quiet holds back neither the notice nor the line.
    QTest::newRow("403, --quiet") << 403 << true;
}

// --watch against a shop that refuses without a wait: every refusal doubles the interval up to
// an hour, and stderr says once per change when the next refresh comes, in German time, after
// the notice, which is told once; the hour that holds is not told again, and the complete
// refresh that restores five minutes adds nothing.
void tst_Watch::watchBacksOff()
{
    QFETCH(int, status);
    QFETCH(bool, quiet);

    bool refusing = true;
    m_shop->setHandler([&](const TestShop::Request &request) {
        if (refusing)
            return Answer::withStatus(status, "text/html", "<p>Zu viele Anfragen</p>");
        return Answer::json(ShopAnswers::answerFor(ShopAnswers::locationOf(request)));
    });
    const QString clockFile = m_home->filePath(u"clock"_s);
    const auto setClock = [&clockFile](const QDateTime &at) {
        QFile file(clockFile);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(fakeTime(at).toUtf8() + '\n') > 0;
    };
    QVERIFY(setClock(afterLaunch));
    QProcessEnvironment env =
        frozenClockEnvironment(m_home->path(), m_shop->url().toString(), afterLaunch);
    env.remove(u"FAKETIME"_s);
    env.insert(u"FAKETIME_TIMESTAMP_FILE"_s, clockFile);
    env.insert(u"FAKETIME_NO_CACHE"_s, u"1"_s);

    QProcess process;
    process.setProcessEnvironment(env);
    process.setProgram(QStringLiteral(ABHOLSCOUT_EXE));
    QStringList arguments{u"--watch"_s, u"--json"_s};
    if (quiet)
        arguments << u"--quiet"_s;
    process.setArguments(arguments);
    QSignalSpy finished(&process, &QProcess::finished);
    process.start();
    QVERIFY(process.waitForStarted(30000));
    const auto cleanup = qScopeGuard([&process] {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(30000);
        }
    });

    // Refused at 09:41, 09:51, 10:11, 10:51 and 11:51: the next attempt 10, 20, 40, 60 and
    // again 60 minutes later; at 12:51 the shop answers.
    const QList<int> minutes{0, 10, 30, 70, 130, 190};
    QByteArray err;
    const auto nextLines = [&err] {
        QList<QByteArray> told;
        for (const QByteArray &line : err.split('\n')) {
            if (line.contains("nächster automatischer Versuch"))
                told.append(line);
        }
        return told;
    };
    QList<QByteArray> expected;
    for (qsizetype i = 0; i < minutes.size(); ++i) {
        const bool last = i == minutes.size() - 1;
        refusing = !last;
        const int before = m_shop->requestCount();
        QVERIFY(setClock(afterLaunch.addSecs(60 * minutes.at(i))));
        QTRY_VERIFY_WITH_TIMEOUT(m_shop->requestCount() >= before + (last ? 16 : 4), 30000);
        if (i + 1 < minutes.size() - 1) {
            const QTime next = afterLaunch.addSecs(60 * minutes.at(i + 1)).time();
            expected.append("abholscout: nächster automatischer Versuch um " +
                            next.toString(u"HH:mm"_s).toLatin1());
            QTRY_COMPARE_WITH_TIMEOUT((err += process.readAllStandardError(), nextLines()),
                                      expected, 30000);
        }
    }
    // Complete, it restores five minutes: the next refresh comes at 12:56.
    QVERIFY(setClock(afterLaunch.addSecs(60 * (minutes.last() + 5))));
    QTRY_COMPARE_WITH_TIMEOUT(m_shop->requestCount(), 5 * 4 + 2 * 16, 30000);
    QCOMPARE(::kill(pid_t(process.processId()), SIGTERM), 0);
    QVERIFY(finished.wait(30000));
    QCOMPARE(process.exitCode(), 0);
    err += process.readAllStandardError();
    QCOMPARE(nextLines(), expected);
    QCOMPARE(expected.size(), 4);
    QCOMPARE(err.count(ShopAnswers::noDataNotice.toUtf8()), 1);
    QCOMPARE(m_shop->requestCount(), 5 * 4 + 2 * 16);
}

QTEST_GUILESS_MAIN(tst_Watch)
#include "tst_watch.moc"
