// Watching without a window, in process: the last window closing into the tray, a later start
// bringing hidden and minimised windows back, and the autostart entry in a temporary
// XDG_CONFIG_HOME. The tray itself and a second start as a process are in tests/app/tst_tray.
#include "desktop/autostart.h"
#include "tracker/refreshloop.h"
#include "ui/abholscouttray.h"
#include "ui/abholscoutwindows.h"
#include "ui/automaticsetting.h"
#include "ui/dashboard.h"
#include "ui/notifications.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

class tst_Background : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void closeKeepsLastWindow_data();
    void closeKeepsLastWindow();
    void activateBringsWindowsBack_data();
    void activateBringsWindowsBack();
    void autoStartEntry_data();
    void autoStartEntry();

private:
    QTemporaryDir m_home;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<AutomaticSetting> m_automatic;
};

void tst_Background::initTestCase()
{
    QVERIFY(m_home.isValid());
    // A configuration folder of the test's own, for the settings and the autostart entry alike.
    qputenv("XDG_CONFIG_HOME", m_home.filePath(u"config"_s).toUtf8());
    qputenv("XDG_DATA_HOME", m_home.filePath(u"data"_s).toUtf8());
    qputenv("XDG_RUNTIME_DIR", m_home.path().toUtf8());
    QCoreApplication::setOrganizationName(u"Abholscout"_s);
    QCoreApplication::setApplicationName(u"Abholscout"_s);
    m_network = std::make_unique<QNetworkAccessManager>();
    m_automatic = std::make_unique<AutomaticSetting>();
}

void tst_Background::closeKeepsLastWindow_data()
{
    QTest::addColumn<bool>("tray");
    QTest::addColumn<int>("windows");
    QTest::addColumn<bool>("kept"); // the closed window is hidden, not deleted
    QTest::newRow("a tray keeps the only window") << true << 1 << true;
    QTest::newRow("a tray keeps only the last one") << true << 2 << false;
    QTest::newRow("no tray: the last window closes") << false << 1 << false;
}

void tst_Background::closeKeepsLastWindow()
{
    QFETCH(bool, tray);
    QFETCH(int, windows);
    QFETCH(bool, kept);
    const QUrl nowhere(u"http://127.0.0.1:9"_s);
    AbholscoutWindows app(*m_network, *m_automatic,
                          {nowhere, m_home.filePath(u"cache.json"_s), Instants::systemClock()});
    app.setKeepLastWindow([tray] { return tray; });
    QSignalSpy hidden(&app, &AbholscoutWindows::lastWindowHidden);
    for (int i = 1; i < windows; ++i)
        app.openWindow();
    QPointer<QWidget> window = app.openWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(!window.isNull(), kept);
    QCOMPARE(hidden.size(), kept ? 1 : 0);
    QCOMPARE(app.windows().size(), kept ? windows : windows - 1);
    if (kept) {
        QVERIFY(!window->isVisible());
        // Still watching: the tracker's loop runs on behind the hidden window.
        QVERIFY(AbholscoutWindows::dashboardOf(window)->loop().isRunning());
    }
}

void tst_Background::activateBringsWindowsBack_data()
{
    QTest::addColumn<bool>("minimised"); // else hidden
    QTest::newRow("hidden") << false;
    QTest::newRow("minimised") << true;
}

void tst_Background::activateBringsWindowsBack()
{
    QFETCH(bool, minimised);
    Notifications notifications;
    AbholscoutWindows app(*m_network, *m_automatic,
                          {QUrl(u"http://127.0.0.1:9"_s), m_home.filePath(u"cache.json"_s),
                           Instants::systemClock(), Dashboard::LoopStart::manually,
                           &notifications});
    AbholscoutTray tray(app, notifications);
    QWidget *window = app.openWindow(false);
    QVERIFY(!window->isVisible());
    if (minimised) {
        window->showMinimized();
        QVERIFY(window->isMinimized());
    }

    qunsetenv("XDG_ACTIVATION_TOKEN");
    tray.activate(u"launch-token"_s);
    QVERIFY(window->isVisible());
    QVERIFY(!window->isMinimized());
    QCOMPARE(app.windows().size(), 1); // the one there is, not a new one
    // Where Qt's Wayland support will find it when the window asks to be activated.
    QCOMPARE(qgetenv("XDG_ACTIVATION_TOKEN"), QByteArray("launch-token"));

    // A left click on the tray hides what is shown, and shows it again.
    tray.toggle();
    QVERIFY(!window->isVisible());
    tray.toggle();
    QVERIFY(window->isVisible());
}

void tst_Background::autoStartEntry_data()
{
    QTest::addColumn<QByteArray>("appended"); // written into the entry after ours
    QTest::addColumn<bool>("enabled");
    QTest::newRow("as written") << QByteArray() << true;
    QTest::newRow("hidden by the desktop") << QByteArray("Hidden=true\n") << false;
    QTest::newRow("switched off by the session settings")
        << QByteArray("X-GNOME-Autostart-enabled=false\n") << false;
    QTest::newRow("another group's key counts not")
        << QByteArray("[Desktop Action x]\nHidden=true\n") << true;
}

void tst_Background::autoStartEntry()
{
    QFETCH(QByteArray, appended);
    QFETCH(bool, enabled);
    const QString path = m_home.filePath(u"config/autostart/com.abholscout.Abholscout.desktop"_s);
    QCOMPARE(AutoStart::entryPath(), path);
    QVERIFY(!AutoStart::enabled());

    QVERIFY(AutoStart::setEnabled(true));
    QFile entry(path);
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    entry.close();
    QVERIFY(text.startsWith("[Desktop Entry]\nType=Application\n"));
    QVERIFY(text.contains("\nExec=abholscout --background\n"));
    QVERIFY(entry.open(QIODevice::Append));
    entry.write(appended);
    entry.close();
    QCOMPARE(AutoStart::enabled(), enabled);

    QVERIFY(AutoStart::setEnabled(false));
    QVERIFY(!QFile::exists(path));
    QVERIFY(AutoStart::setEnabled(false)); // nothing to remove is no failure
}

QTEST_MAIN(tst_Background)
#include "tst_background.moc"
