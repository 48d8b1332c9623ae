// The app in the tray, run as a user would meet it: the real program as a child process on an X
// server of the test's own (Xvfb), with a private session bus on which a stand-in for the
// desktop's tray (StatusNotifierWatcher) and a notification server run, against the loopback
// shop. The tray reads the item's properties and drives its Activate and its menu; whether the
// window is on screen is asked of the X server (xdotool). A second start is a second child.
// Without a bus the app meets itself through a lock file and a socket instead.
#include "model/reading.h"
#include "model/store.h"
#include "model/variant.h"
#include "support/childenvironment.h"
#include "support/notificationserver.h"
#include "support/shopanswers.h"
#include "support/statusnotifierwatcher.h"
#include "support/testbus.h"
#include "support/testshop.h"
#include "tracker/cachefile.h"
#include "ui/style.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <signal.h>

using namespace Qt::StringLiterals;

namespace {

// Available: the first store's first two variants and the second store's first one.
bool offered(const Store &store, int variant)
{
    return (store.id == Store::all().at(0).id && variant < 2) ||
           (store.id == Store::all().at(1).id && variant == 0);
}

TestShop::Handler offers()
{
    return [](const TestShop::Request &request) {
        return TestShop::Answer::json(
            ShopAnswers::answerWith(ShopAnswers::locationOf(request), offered));
    };
}

} // namespace

class tst_Tray : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void itemShowsWhatIsWatched();
    void closesToTrayAndQuitsInOrder();
    void secondStartShowsTheFirst();
    void silentTrayHoldsNoWindow();
    void withoutBusLockAndSocket();
    void unfitLockHoldsNoStart_data();
    void unfitLockHoldsNoStart();

private:
    QProcessEnvironment environment(const QString &home) const;
    // Starts the app; its standard error is kept for failure messages.
    void start(QProcess &app, const QString &home, const QStringList &arguments = {});
    // The registered item of `app`, once it has registered.
    QString waitForItem(const QProcess &app);
    // Whether a window titled "Abholscout" is on screen.
    bool windowShown() const;
    std::optional<int> entryId(const QString &item, const QString &label) const;

    QProcess m_xvfb;
    QString m_display;
    std::unique_ptr<TestBus> m_bus;
    std::unique_ptr<StatusNotifierWatcher> m_watcher;
    std::unique_ptr<NotificationServer> m_notifications;
    std::unique_ptr<TestShop> m_shop;
    std::unique_ptr<QTemporaryDir> m_home;
};

void tst_Tray::initTestCase()
{
    if (QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty() ||
        QStandardPaths::findExecutable(u"xdotool"_s).isEmpty())
        QSKIP("Xvfb and xdotool are needed (tools/deps.sh)");
    // The server picks a free display and names it on the descriptor given (standard output).
    // -noreset: the server would otherwise reset when a test's program, its last client, ends,
    // and the next test's program could find no display while it does.
    m_xvfb.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1400x1000x24"_s,
                             u"-nolisten"_s, u"tcp"_s, u"-noreset"_s});
    QVERIFY(m_xvfb.waitForStarted(10000));
    while (!m_xvfb.canReadLine())
        QVERIFY2(m_xvfb.waitForReadyRead(10000), "Xvfb named no display");
    m_display = u':' + QString::fromLatin1(m_xvfb.readLine().trimmed());
}

void tst_Tray::cleanupTestCase()
{
    if (m_xvfb.state() != QProcess::NotRunning) {
        m_xvfb.terminate();
        m_xvfb.waitForFinished(10000);
    }
}

void tst_Tray::init()
{
    m_bus = std::make_unique<TestBus>();
    QVERIFY(m_bus->start());
    m_watcher = std::make_unique<StatusNotifierWatcher>(m_bus->address());
    QVERIFY(m_watcher->registerService());
    m_notifications = std::make_unique<NotificationServer>(m_bus->address());
    QVERIFY(m_notifications->registerService());
    m_shop = std::make_unique<TestShop>();
    QVERIFY(m_shop->start());
    m_shop->setHandler(offers());
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
}

void tst_Tray::cleanup()
{
    m_notifications.reset();
    m_watcher.reset();
    m_bus.reset();
    m_shop.reset();
    m_home.reset();
}

QProcessEnvironment tst_Tray::environment(const QString &home) const
{
    QProcessEnvironment environment = childEnvironment(home);
    environment.insert(u"DISPLAY"_s, m_display);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    environment.insert(u"LANG"_s, u"de_DE.UTF-8"_s);
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s,
                       m_bus ? m_bus->address() : u"unix:path=/nonexistent/abholscout-tests"_s);
    environment.insert(u"ABHOLSCOUT_SHOP_URL"_s, m_shop->url().toString());
    // Qt's own diagnostics of the child, when the test is run with them switched on.
    if (qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        environment.insert(u"QT_LOGGING_RULES"_s, qEnvironmentVariable("QT_LOGGING_RULES"));
    return environment;
}

void tst_Tray::start(QProcess &app, const QString &home, const QStringList &arguments)
{
    app.setProcessEnvironment(environment(home));
    app.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    app.start(QStringLiteral(ABHOLSCOUT_EXE), arguments);
    QVERIFY2(app.waitForStarted(30000), qPrintable(app.errorString()));
}

QString tst_Tray::waitForItem(const QProcess &app)
{
    QString item;
    const auto registered = [&] {
        for (const StatusNotifierWatcher::Registration &r : m_watcher->registrations()) {
            if (r.pid == app.processId())
                item = r.service;
        }
        return !item.isEmpty();
    };
    [&] { QTRY_VERIFY_WITH_TIMEOUT(registered(), 30000); }();
    return item;
}

bool tst_Tray::windowShown() const
{
    QProcess search;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DISPLAY"_s, m_display);
    search.setProcessEnvironment(env);
    search.start(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Abholscout$"_s});
    search.waitForFinished(10000);
    return search.exitCode() == 0 && !search.readAllStandardOutput().trimmed().isEmpty();
}

std::optional<int> tst_Tray::entryId(const QString &item, const QString &label) const
{
    for (const StatusNotifierWatcher::MenuEntry &entry : m_watcher->menu(item)) {
        if (entry.label == label)
            return entry.id;
    }
    return std::nullopt;
}

void tst_Tray::itemShowsWhatIsWatched()
{
    QProcess app;
    start(app, m_home->path());
    const auto stop = qScopeGuard([&app] {
        app.kill();
        app.waitForFinished(10000);
    });
    const QString item = waitForItem(app);
    QVERIFY(!item.isEmpty());

    // Asked until answered: a start on a loaded machine may keep the item's thread busy for
    // longer than one call waits.
    QTRY_COMPARE_WITH_TIMEOUT(m_watcher->itemProperty(item, u"Title"_s).toString(), u"Abholscout"_s,
                              30000);
    QTRY_COMPARE_WITH_TIMEOUT(m_watcher->itemProperty(item, u"Status"_s).toString(), u"Active"_s,
                              30000);

    // After the refresh on show: three watched cells in two stores.
    const QRegularExpression found(u"^iPhone Duo: 3 Treffer in 2 Stores · Stand \\d\\d:\\d\\d$"_s);
    QTRY_VERIFY_WITH_TIMEOUT(found.match(m_watcher->toolTip(item).title).hasMatch(), 30000);
    // What the tray was told, for the record.
    const StatusNotifierWatcher::Registration &registration = m_watcher->registrations().first();
    QStringList sizes;
    for (const StatusNotifierWatcher::Pixmap &p : m_watcher->iconPixmap(item))
        sizes << u"%1x%2"_s.arg(p.width).arg(p.height);
    qInfo("registered: service %s, names %s; IconName \"%s\", IconPixmap %s; tooltip \"%s\"",
          qPrintable(registration.service),
          qPrintable(m_watcher->namesOf(registration.sender).join(u", ")),
          qPrintable(m_watcher->itemProperty(item, u"IconName"_s).toString()),
          qPrintable(sizes.join(u' ')), qPrintable(m_watcher->toolTip(item).title));

    // The icon with the dot: its centre, in the lower right quarter, in the "available" green.
    const QList<StatusNotifierWatcher::Pixmap> pixmaps = m_watcher->iconPixmap(item);
    QVERIFY(!pixmaps.isEmpty());
    const StatusNotifierWatcher::Pixmap &largest = pixmaps.last();
    QVERIFY(largest.width >= 16 && largest.argb.size() == 4 * largest.width * largest.height);
    const int at = 4 * ((largest.height * 3 / 4) * largest.width + largest.width * 3 / 4);
    const auto byte = [&](int i) { return quint8(largest.argb.at(at + i)); };
    const QColor green = Style::green();
    QCOMPARE(byte(0), quint8(255));
    QVERIFY(qAbs(byte(1) - green.red()) <= 2 && qAbs(byte(2) - green.green()) <= 2 &&
            qAbs(byte(3) - green.blue()) <= 2);

    // The menu, and "Benachrichtigen" as the watch list's switch (on by default).
    QStringList labels;
    for (const StatusNotifierWatcher::MenuEntry &entry : m_watcher->menu(item)) {
        labels << (entry.type == u"separator" ? u"—"_s : entry.label);
        if (entry.label == u"Benachrichtigen")
            QCOMPARE(entry.toggle, 1);
    }
    QCOMPARE(labels,
             (QStringList{u"Fenster zeigen"_s, u"Jetzt aktualisieren"_s, u"—"_s,
                          u"Benachrichtigen"_s, u"Beim Anmelden starten"_s, u"—"_s, u"Beenden"_s}));

    // "Beim Anmelden starten" writes the autostart entry and takes it away again.
    const QString entry = m_home->filePath(u"config/autostart/com.abholscout.Abholscout.desktop"_s);
    const std::optional<int> autoStart = entryId(item, u"Beim Anmelden starten"_s);
    QVERIFY(autoStart);
    QVERIFY(m_watcher->click(item, *autoStart));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(entry), 10000);
    QFile written(entry);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    QVERIFY2(text.contains("\nExec=abholscout --background\n"), text.constData());
    QVERIFY(text.startsWith("[Desktop Entry]\n"));
    QVERIFY(m_watcher->click(item, *autoStart));
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(entry), 10000);

    // A left click hides the window and shows it again.
    QTRY_VERIFY_WITH_TIMEOUT(windowShown(), 10000);
    QVERIFY(m_watcher->activate(item));
    QTRY_VERIFY_WITH_TIMEOUT(!windowShown(), 10000);
    QVERIFY(m_watcher->activate(item));
    QTRY_VERIFY_WITH_TIMEOUT(windowShown(), 10000);

    // Ctrl+Q on the shown window ends the app, tray or not.
    QProcess key;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DISPLAY"_s, m_display);
    key.setProcessEnvironment(env);
    key.start(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Abholscout$"_s,
                             u"windowfocus"_s, u"--sync"_s, u"key"_s, u"ctrl+q"_s});
    QVERIFY(key.waitForFinished(10000));
    // Waiting with events served: on its way out the app asks the tray whether it is there.
    QTRY_COMPARE_WITH_TIMEOUT(app.state(), QProcess::NotRunning, 30000);
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
}

void tst_Tray::closesToTrayAndQuitsInOrder()
{
    QProcess app;
    start(app, m_home->path());
    const auto stop = qScopeGuard([&app] {
        app.kill();
        app.waitForFinished(10000);
    });
    const QString item = waitForItem(app);
    QVERIFY(!item.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(m_shop->requestCount(), 16, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(windowShown(), 10000);

    // Ctrl+W on the only window: it goes, the app stays, and says so once.
    QProcess key;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DISPLAY"_s, m_display);
    key.setProcessEnvironment(env);
    key.start(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Abholscout$"_s,
                             u"windowfocus"_s, u"--sync"_s, u"key"_s, u"ctrl+w"_s});
    QVERIFY(key.waitForFinished(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!windowShown(), 10000);
    // (Beside it, the announcement of the three cells that the first refresh found.)
    const auto notices = [this] {
        qsizetype count = 0;
        for (const NotificationServer::Notification &n : m_notifications->notifications())
            count += n.summary == u"Abholscout beobachtet im Hintergrund weiter";
        return count;
    };
    QTRY_COMPARE_WITH_TIMEOUT(notices(), 1, 10000);
    QCOMPARE(app.state(), QProcess::Running);

    // Its tracker goes on: a refresh from the tray's menu reaches the shop.
    const std::optional<int> refresh = entryId(item, u"Jetzt aktualisieren"_s);
    QVERIFY(refresh);
    QVERIFY(m_watcher->click(item, *refresh));
    QTRY_COMPARE_WITH_TIMEOUT(m_shop->requestCount(), 32, 30000);

    // "Fenster zeigen" brings it back; closing it again says nothing more.
    const std::optional<int> show = entryId(item, u"Fenster zeigen"_s);
    QVERIFY(show);
    QVERIFY(m_watcher->click(item, *show));
    QTRY_VERIFY_WITH_TIMEOUT(windowShown(), 10000);
    key.start(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Abholscout$"_s,
                             u"windowfocus"_s, u"--sync"_s, u"key"_s, u"ctrl+w"_s});
    QVERIFY(key.waitForFinished(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!windowShown(), 10000);

    // "Beenden" ends it in order, with the cache saved. The shop holds a refresh open, and the
    // file the earlier refreshes wrote is gone: what is there afterwards, the shutdown wrote.
    m_shop->setHandler(ShopAnswers::halfway(8));
    QVERIFY(m_watcher->click(item, *refresh));
    QTRY_COMPARE_WITH_TIMEOUT(m_shop->requestCount(), 32 + 12, 30000);
    QVERIFY(QFile::remove(m_home->filePath(u"data/Abholscout/stores-v2.json"_s)));
    const std::optional<int> quit = entryId(item, u"Beenden"_s);
    QVERIFY(quit);
    QVERIFY(m_watcher->click(item, *quit));
    QTRY_COMPARE_WITH_TIMEOUT(app.state(), QProcess::NotRunning, 30000);
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
    QCOMPARE(notices(), 1);
    const std::optional<ReadingMap> cached =
        CacheFile::load(m_home->filePath(u"data/Abholscout/stores-v2.json"_s));
    QVERIFY(cached);
    QCOMPARE(cached->size(), qsizetype(Store::all().size() * Variant::all().size()));
}

void tst_Tray::secondStartShowsTheFirst()
{
    // At login: the window stays hidden, the watch runs.
    QProcess first;
    start(first, m_home->path(), {u"--background"_s});
    const auto stop = qScopeGuard([&first] {
        first.kill();
        first.waitForFinished(10000);
    });
    QVERIFY(!waitForItem(first).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(m_shop->requestCount(), 16, 30000);
    QVERIFY(!windowShown());

    // Started again from the menu (a home of its own would be another user: same one here).
    QProcess second;
    start(second, m_home->path());
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(windowShown(), 10000);
    // Only the first one asks the shop, and it has no reason to ask again yet (what the second
    // could have sent before it ended is taken in meanwhile).
    QTest::qWait(300);
    QCOMPARE(m_shop->requestCount(), 16);
    QCOMPARE(m_watcher->registrations().size(), 1);
    QCOMPARE(first.state(), QProcess::Running);

    // Hidden again, then the tray goes away (the panel ended): the window comes back by itself.
    QVERIFY(m_watcher->activate(waitForItem(first)));
    QTRY_VERIFY_WITH_TIMEOUT(!windowShown(), 10000);
    m_watcher.reset();
    QTRY_VERIFY_WITH_TIMEOUT(windowShown(), 10000);
    QCOMPARE(first.state(), QProcess::Running);
}

// A tray whose watcher hangs holds up no window: the window is on screen while the watcher's
// answer is held, and the app is still waiting for that answer then, for once it comes, the
// item registers as with a tray that answers at once. (Qt's own question, asked blocking, would
// have held the window until its 25 s were over, and taken the silence for no tray.)
void tst_Tray::silentTrayHoldsNoWindow()
{
    m_watcher->holdCalls();
    QProcess app;
    start(app, m_home->path());
    const auto stop = qScopeGuard([&app] {
        app.kill();
        app.waitForFinished(10000);
    });
    // A program that ended instead is said at once, with what it said.
    QTRY_VERIFY_WITH_TIMEOUT(app.state() != QProcess::Running || windowShown(), 60000);
    QVERIFY2(app.state() == QProcess::Running, app.readAllStandardError().constData());
    QTRY_VERIFY_WITH_TIMEOUT(m_watcher->heldCalls() > 0, 10000);
    QVERIFY(m_watcher->registrations().isEmpty());

    m_watcher->answerHeld();
    QVERIFY(!waitForItem(app).isEmpty());
    QCOMPARE(app.state(), QProcess::Running);
}

void tst_Tray::withoutBusLockAndSocket()
{
    // No session bus: the lock file and the socket in the runtime folder.
    m_bus.reset();
    QProcess first;
    start(first, m_home->path());
    const auto stop = qScopeGuard([&first] {
        first.kill();
        first.waitForFinished(10000);
    });
    QTRY_COMPARE_WITH_TIMEOUT(m_shop->requestCount(), 16, 30000);
    QVERIFY(QFile::exists(m_home->filePath(u"runtime/com.abholscout.Abholscout.lock"_s)));

    QProcess second;
    start(second, m_home->path());
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    // Killed outright, the first leaves its lock behind, which does not hold the next one off.
    QCOMPARE(::kill(pid_t(first.processId()), SIGKILL), 0);
    QVERIFY(first.waitForFinished(10000));
    QVERIFY(QFile::exists(m_home->filePath(u"runtime/com.abholscout.Abholscout.lock"_s)));
    QCOMPARE(m_shop->requestCount(), 16);
    QProcess third;
    start(third, m_home->path());
    const auto stopThird = qScopeGuard([&third] {
        third.kill();
        third.waitForFinished(10000);
    });
    QTRY_COMPARE_WITH_TIMEOUT(m_shop->requestCount(), 32, 30000);
    QCOMPARE(third.state(), QProcess::Running);
}

void tst_Tray::unfitLockHoldsNoStart_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("an empty lock file") << u"empty"_s;
    QTest::newRow("a directory in the lock's place") << u"directory"_s;
}

// What is in the lock's place but names no running Abholscout holds no start off: an empty file
// is taken over, and where no lock can be made the app starts all the same, saying so once.
void tst_Tray::unfitLockHoldsNoStart()
{
    QFETCH(QString, kind);
    m_bus.reset();
    const QString lock = m_home->filePath(u"runtime/com.abholscout.Abholscout.lock"_s);
    QVERIFY(QDir().mkpath(m_home->filePath(u"runtime"_s)));
    QVERIFY(QFile::setPermissions(m_home->filePath(u"runtime"_s), QFileDevice::ReadOwner |
                                                                      QFileDevice::WriteOwner |
                                                                      QFileDevice::ExeOwner));
    if (kind == u"directory") {
        QVERIFY(QDir().mkpath(lock));
    } else {
        QFile empty(lock);
        QVERIFY(empty.open(QIODevice::WriteOnly));
    }

    QProcess app;
    app.setProcessEnvironment(environment(m_home->path()));
    app.start(QStringLiteral(ABHOLSCOUT_EXE));
    QVERIFY2(app.waitForStarted(30000), qPrintable(app.errorString()));
    const auto stop = qScopeGuard([&app] {
        app.kill();
        app.waitForFinished(10000);
    });
    QTRY_COMPARE_WITH_TIMEOUT(m_shop->requestCount(), 16, 30000);
    QCOMPARE(app.state(), QProcess::Running);
    const QByteArray said = app.readAllStandardError();
    const QByteArray line = "abholscout: Die Sperre gegen einen zweiten Start lässt sich nicht "
                            "anlegen (" +
                            QFile::encodeName(lock) + "); Abholscout startet trotzdem.\n";
    if (kind == u"directory") {
        QCOMPARE(said.count(line), 1);
    } else {
        QVERIFY2(!said.contains("Sperre"), said.constData());
        // Taken over: the lock names the app now.
        QFile taken(lock);
        QVERIFY(taken.open(QIODevice::ReadOnly));
        QCOMPARE(taken.readLine().trimmed(), QByteArray::number(app.processId()));
    }
}

QTEST_GUILESS_MAIN(tst_Tray)
#include "tst_tray.moc"
