// Desktop notifications end to end: windows refresh against the loopback shop, and what they
// announce goes over a private session bus (a dbus-daemon of this test's own) to a recording
// notification server.

#include "desktop/notifications.h"
#include "desktop/notifier.h"
#include "display/notificationtext.h"
#include "model/instant.h"
#include "model/launch.h"
#include "model/reading.h"
#include "model/store.h"
#include "model/variant.h"
#include "support/childenvironment.h"
#include "support/notificationserver.h"
#include "support/radartestaccess.h"
#include "support/shopanswers.h"
#include "support/shopfixture.h"
#include "support/testbus.h"
#include "support/testsettings.h"
#include "tracker/announcer.h"
#include "tracker/cachefile.h"
#include "tracker/radar.h"
#include "tracker/watchlist.h"
#include "ui/abholscoutwindows.h"
#include "ui/automaticsetting.h"
#include "ui/dashboard.h"
#include "ui/symbols.h"
#include "ui/watchlistbutton.h"
#include "ui/watchlistpopup.h"

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

using Answer = TestShop::Answer;

Instant launchPlus(double seconds)
{
    return Launch::date() + Seconds(seconds);
}

// The reading key of a store and a variant (its index in Variant::all()).
QString cell(QStringView store, int variant)
{
    return readingKey(store, Variant::all().at(std::size_t(variant)).id);
}

// One refresh of one window and what it must announce.
struct Step
{
    int window = 0;     // which window refreshes
    double after = 60;  // seconds that pass before it
    QStringList offers; // reading keys the shop answers as available; all others not
    QString summary;    // empty: nothing is announced
    QStringList lines;  // the body, line by line
};

// The watch list before the first window opens.
struct Choice
{
    bool enabled = true;
    QStringList unwatchedStores;
    QStringList unwatchedVariants;
};

// Seven cells in matrix order, with their body lines.
const QList<std::pair<QString, QString>> &manyCells()
{
    static const QList<std::pair<QString, QString>> cells{
        {cell(u"augsburg", 0), u"Augsburg City-Galerie: Sternenweiß 256 GB"_s},
        {cell(u"kudamm", 7), u"Berlin Kurfürstendamm: Nachthimmel 2 TB"_s},
        {cell(u"dresden", 2), u"Dresden Altmarkt-Galerie: Sternenweiß 512 GB"_s},
        {cell(u"frankfurt", 5), u"Frankfurt Große Bockenheimer Straße: Nachthimmel 1 TB"_s},
        {cell(u"hannover", 3), u"Hannover: Nachthimmel 512 GB"_s},
        {cell(u"schildergasse", 6), u"Köln Schildergasse: Sternenweiß 2 TB"_s},
        {cell(u"mtz", 1), u"Sulzbach MTZ: Nachthimmel 256 GB"_s},
    };
    return cells;
}

} // namespace

Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(Choice)

class tst_Notifications : public QObject, private ShopFixture
{
    Q_OBJECT

private:
    using Windows = std::unique_ptr<AbholscoutWindows>;

    Windows makeWindows(Notifications &notifications)
    {
        return std::make_unique<AbholscoutWindows>(
            m_network, *m_automatic,
            AbholscoutWindows::Setup{m_shop->url(), cachePath(), m_clock.clock(),
                                     Dashboard::LoopStart::manually, &notifications});
    }

    static Radar &radarOf(QWidget *window)
    {
        return AbholscoutWindows::dashboardOf(window)->radar();
    }

    // Runs one refresh of `radar` to its end; false when it did not start or not end in time.
    static bool refreshToEnd(Radar &radar)
    {
        QSignalSpy finished(&radar, &Radar::refreshFinished);
        if (!radar.refresh())
            return false;
        return (!finished.isEmpty() || finished.wait(20000)) && !radar.busy();
    }

    // Waits until everything sent on the session bus so far has reached the server, and the
    // answers to it have been taken in: the answer to a call of ours comes after theirs (also
    // when no server is there to answer).
    static void syncWithServer()
    {
        QDBusPendingCallWatcher ping(
            QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
                u"org.freedesktop.Notifications"_s, u"/org/freedesktop/Notifications"_s,
                u"org.freedesktop.Notifications"_s, u"GetServerInformation"_s)));
        QSignalSpy answered(&ping, &QDBusPendingCallWatcher::finished);
        QVERIFY(answered.wait(10000));
    }

    static void showActive(QWidget *window)
    {
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

    TestBus m_bus;
    QTemporaryDir m_settingsDir;
    std::unique_ptr<AutomaticSetting> m_automatic;
    std::unique_ptr<NotificationServer> m_server;
    // The reading keys that the shop answers as available.
    std::shared_ptr<QSet<QString>> m_offers;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_bus.start(), "dbus-daemon did not start (tools/deps.sh installs it)");
        QVERIFY2(m_bus.becomeSessionBus(), "the session bus is not the test's own");
        QVERIFY(m_settingsDir.isValid());
        useTestSettings(m_settingsDir.path());
    }

    void init()
    {
        QSettings().clear();
        startShop(launchPlus(3600));
        m_offers = std::make_shared<QSet<QString>>();
        m_shop->setHandler([offers = m_offers](const TestShop::Request &request) {
            return Answer::json(ShopAnswers::answerWith(
                ShopAnswers::locationOf(request), [offers](const Store &store, int variant) {
                    return offers->contains(cell(store.id, variant));
                }));
        });
        m_automatic = std::make_unique<AutomaticSetting>();
        m_server = std::make_unique<NotificationServer>(m_bus.address());
        QVERIFY(m_server->registerService());
    }

    void cleanup()
    {
        m_server.reset();
        m_automatic.reset();
        m_shop.reset();
        qunsetenv("XDG_ACTIVATION_TOKEN");
    }

    // Refreshes of one or two windows, one after the other, and the one notification (or none)
    // that each of them must post.
    void transitions_data()
    {
        QTest::addColumn<int>("windows");
        QTest::addColumn<double>("start"); // the clock, in seconds after the launch instant
        QTest::addColumn<ReadingMap>("cache");
        QTest::addColumn<Choice>("choice");
        QTest::addColumn<QList<Step>>("steps");

        const QString a = cell(u"duesseldorf", 4);
        const QString aLine = u"Düsseldorf: Sternenweiß 1 TB"_s;
        const QString b = cell(u"rosenthal", 1);
        const QString bLine = u"Berlin Rosenthaler Straße: Nachthimmel 256 GB"_s;
        const QString single = u"iPhone Duo abholbar"_s;
        const auto offers = [](int count) {
            return u"iPhone Duo abholbar: %1 Angebote"_s.arg(count);
        };
        const double start = 3600;
        const Instant now = launchPlus(start);
        const Choice all;

        QTest::newRow("first refresh with an empty cache")
            << 1 << start << ReadingMap{} << all
            << QList<Step>{{0, 60, {a, b}, offers(2), {bLine, aLine}}};
        QTest::newRow("one cell, city alone")
            << 1 << start << ReadingMap{} << all << QList<Step>{{0, 60, {a}, single, {aLine}}};
        QTest::newRow("identical second refresh")
            << 1 << start << ReadingMap{} << all
            << QList<Step>{{0, 60, {a, b}, offers(2), {bLine, aLine}}, {0, 60, {a, b}, {}, {}}};
        QTest::newRow("a new cell beside a known one")
            << 1 << start << ReadingMap{} << all
            << QList<Step>{{0, 60, {a}, single, {aLine}}, {0, 60, {a, b}, single, {bLine}}};
        QTest::newRow("unavailable, then available again")
            << 1 << start << ReadingMap{} << all
            << QList<Step>{{0, 60, {a}, single, {aLine}},
                           {0, 60, {}, {}, {}},
                           {0, 60, {a}, single, {aLine}}};
        QTest::newRow("stale, then available again")
            << 1 << start << ReadingMap{} << all
            << QList<Step>{{0, 60, {a}, single, {aLine}}, {0, 600, {a}, single, {aLine}}};
        QTest::newRow("599 s on, still fresh")
            << 1 << start << ReadingMap{} << all
            << QList<Step>{{0, 60, {a}, single, {aLine}}, {0, 599, {a}, {}, {}}};
        QTest::newRow("two windows announce once") << 2 << start << ReadingMap{} << all
                                                   << QList<Step>{{0, 60, {a}, single, {aLine}},
                                                                  {1, 60, {a}, {}, {}},
                                                                  {1, 60, {a, b}, single, {bLine}},
                                                                  {0, 60, {a, b}, {}, {}}};
        QTest::newRow("two windows: gone in one, back in the other")
            << 2 << start << ReadingMap{} << all
            << QList<Step>{{0, 60, {a}, single, {aLine}},
                           {0, 60, {}, {}, {}},
                           {1, 60, {a}, single, {aLine}}};
        // Stores as listed, variants in column order: all Sternenweiß before Nachthimmel.
        QTest::newRow("matrix order")
            << 1 << start << ReadingMap{} << all
            << QList<Step>{{0,
                            60,
                            {cell(u"rosen", 0), cell(u"augsburg", 3), a, cell(u"augsburg", 1),
                             cell(u"augsburg", 6)},
                            offers(5),
                            {u"Augsburg City-Galerie: Sternenweiß 2 TB"_s,
                             u"Augsburg City-Galerie: Nachthimmel 256 GB"_s,
                             u"Augsburg City-Galerie: Nachthimmel 512 GB"_s, aLine,
                             u"München Rosenstraße: Sternenweiß 256 GB"_s}}};

        QStringList five, seven, fiveLines, sevenLines;
        for (int i = 0; i < 7; ++i) {
            const auto &[key, line] = manyCells().at(i);
            (i < 5 ? five : seven).append(key);
            (i < 5 ? fiveLines : sevenLines).append(line);
        }
        seven = five + seven;
        sevenLines = fiveLines + QStringList{u"und 2 weitere"_s};
        QTest::newRow("five cells, five lines") << 1 << start << ReadingMap{} << all
                                                << QList<Step>{{0, 60, five, offers(5), fiveLines}};
        QTest::newRow("seven cells, five lines and the rest")
            << 1 << start << ReadingMap{} << all
            << QList<Step>{{0, 60, seven, offers(7), sevenLines}};

        QStringList otherStores;
        for (const Store &store : Store::all()) {
            if (store.id != u"duesseldorf" && store.id != u"rosen")
                otherStores.append(store.id.toString());
        }
        QStringList allVariants;
        for (const Variant &variant : Variant::all())
            allVariants.append(variant.id);
        const QStringList watched{a, cell(u"rosen", 4)};
        const QStringList unwatched{cell(u"duesseldorf", 0), cell(u"kudamm", 4)};
        QTest::newRow("watched stores and variants only")
            << 1 << start << ReadingMap{} << Choice{true, otherStores, {Variant::all().at(0).id}}
            << QList<Step>{{0,
                            60,
                            watched + unwatched,
                            offers(2),
                            {aLine, u"München Rosenstraße: Sternenweiß 1 TB"_s}}};
        QTest::newRow("switch off") << 1 << start << ReadingMap{} << Choice{false, {}, {}}
                                    << QList<Step>{{0, 60, {a, b}, {}, {}}};
        QTest::newRow("no variant watched")
            << 1 << start << ReadingMap{} << Choice{true, {}, allVariants}
            << QList<Step>{{0, 60, {a, b}, {}, {}}};

        QTest::newRow("cache holds it fresh and available")
            << 1 << start << ReadingMap{{a, {u"Heute"_s, true, now - Seconds(100)}}} << all
            << QList<Step>{{0, 60, {a, b}, single, {bLine}}};
        QTest::newRow("cache holds it stale")
            << 1 << start << ReadingMap{{a, {u"Heute"_s, true, now - Seconds(900)}}} << all
            << QList<Step>{{0, 60, {a}, single, {aLine}}};
        QTest::newRow("cache holds it unavailable")
            << 1 << start << ReadingMap{{a, {u"Nicht"_s, false, now - Seconds(100)}}} << all
            << QList<Step>{{0, 60, {a}, single, {aLine}}};
        // Before the sales start no refresh runs and nothing is announced, not even what the
        // cache holds; at the launch instant the refresh announces what is new to the cache.
        QTest::newRow("before the sales start")
            << 1 << -100.0 << ReadingMap{{a, {u"Heute"_s, true, launchPlus(-160)}}} << all
            << QList<Step>{{0, 10, {a, b}, {}, {}}, {0, 150, {a, b}, single, {bLine}}};
    }

    void transitions()
    {
        QFETCH(int, windows);
        QFETCH(double, start);
        QFETCH(ReadingMap, cache);
        QFETCH(Choice, choice);
        QFETCH(QList<Step>, steps);

        m_clock.set(launchPlus(start) - Seconds(60));
        if (!cache.isEmpty())
            QVERIFY(CacheFile::save(cachePath(), cache));
        Notifications notifications;
        notifications.watchList().setEnabled(choice.enabled);
        notifications.watchList().setStoresWatched(choice.unwatchedStores, false);
        notifications.watchList().setVariantsWatched(choice.unwatchedVariants, false);
        const Windows app = makeWindows(notifications);
        QList<QWidget *> open;
        for (int i = 0; i < windows; ++i)
            open.append(app->openWindow());
        QSignalSpy announced(&notifications.announcer(), &Announcer::announced);

        qsizetype posted = 0;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const Step &step = steps.at(i);
            const QString where = u"step %1"_s.arg(i + 1);
            m_clock.advance(step.after);
            *m_offers = QSet<QString>(step.offers.begin(), step.offers.end());
            Radar &radar = radarOf(open.at(step.window));
            if (Launch::isLive(m_clock.now())) {
                QVERIFY2(refreshToEnd(radar), qPrintable(where));
                QVERIFY2(!radar.error(), qPrintable(where));
            } else {
                QVERIFY2(!radar.refresh(), qPrintable(where));
            }

            if (step.summary.isEmpty()) {
                QVERIFY2(announced.isEmpty(), qPrintable(where));
                continue;
            }
            QCOMPARE(announced.size(), 1);
            announced.clear();
            QTRY_COMPARE(m_server->notifications().size(), posted + 1);
            const NotificationServer::Notification &shown = m_server->notifications().last();
            QCOMPARE(shown.summary, step.summary);
            QCOMPARE(shown.body, step.lines.join(u'\n'));
            QCOMPARE(shown.appName, u"Abholscout"_s);
            QCOMPARE(shown.appIcon, u"com.abholscout.Abholscout"_s);
            QCOMPARE(shown.hints.value(u"desktop-entry"_s).toString(),
                     u"com.abholscout.Abholscout"_s);
            QCOMPARE(shown.actions, QStringList({u"default"_s, u"Anzeigen"_s}));
            QCOMPARE(shown.expireTimeout, -1);
            // A later notification replaces the one before.
            const uint previous = posted ? m_server->notifications().at(posted - 1).id : 0u;
            QCOMPARE(shown.replacesId, previous);
            ++posted;
        }
        syncWithServer();
        QCOMPARE(m_server->notifications().size(), posted);
    }

    // The body reaches the server as plain text: escaped for a server that reads markup,
    // unchanged for one that does not. Without "actions" no action is offered.
    void bodyAsText_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("actions");

        const QStringList choose{u"default"_s, u"Anzeigen"_s};
        QTest::newRow("server reads markup")
            << QStringList{u"actions"_s, u"body"_s, u"body-markup"_s}
            << u"Köln &lt;b&gt;Rhein&lt;/b&gt; &amp; &quot;Center&quot;: &apos;2 TB&apos;\n"
               u"&lt;a href=&quot;x&quot;&gt;x&lt;/a&gt;"_s
            << choose;
        QTest::newRow("server reads plain text")
            << QStringList{u"actions"_s, u"body"_s}
            << u"Köln <b>Rhein</b> & \"Center\": '2 TB'\n<a href=\"x\">x</a>"_s << choose;
        QTest::newRow("server without actions")
            << QStringList{u"body"_s, u"body-markup"_s}
            << u"Köln &lt;b&gt;Rhein&lt;/b&gt; &amp; &quot;Center&quot;: &apos;2 TB&apos;\n"
               u"&lt;a href=&quot;x&quot;&gt;x&lt;/a&gt;"_s
            << QStringList();
    }

    void bodyAsText()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, body);
        QFETCH(QStringList, actions);
        m_server->setCapabilities(capabilities);
        Notifier notifier;
        Announcement announcement = NotificationText::compose(
            {u"Köln <b>Rhein</b> & \"Center\": '2 TB'"_s, u"<a href=\"x\">x</a>"_s});
        notifier.show(announcement);
        QTRY_COMPARE(m_server->notifications().size(), 1);
        QCOMPARE(m_server->notifications().at(0).summary, u"iPhone Duo abholbar: 2 Angebote"_s);
        QCOMPARE(m_server->notifications().at(0).body, body);
        QCOMPARE(m_server->notifications().at(0).actions, actions);
        QCOMPARE(m_server->capabilityRequests(), 1);
    }

    // The default action brings the window whose refresh found the cells to the front (here
    // not the newest window), with the server's activation token handed on; once that window is
    // closed, another open one.
    void defaultActionActivatesWindow()
    {
        Notifications notifications;
        const Windows app = makeWindows(notifications);
        QWidget *finder = app->openWindow();
        QWidget *newest = app->openWindow();
        m_clock.advance(60);
        *m_offers = {cell(u"hannover", 2)};
        QVERIFY(refreshToEnd(radarOf(finder)));
        QTRY_COMPARE(m_server->notifications().size(), 1);
        const uint id = m_server->notifications().at(0).id;

        showActive(newest);
        // Neither another action nor another notification's id does anything.
        m_server->invokeAction(id, u"Anzeigen"_s);
        m_server->invokeAction(id + 100, u"default"_s);
        syncWithServer();
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::activeWindow(), newest);

        m_server->invokeAction(id, u"default"_s, u"token-1"_s);
        QTRY_COMPARE(QApplication::activeWindow(), finder);
        QCOMPARE(qgetenv("XDG_ACTIVATION_TOKEN"), QByteArray("token-1"));

        // The window that found it is gone: the other one comes to the front.
        finder->close();
        QTRY_COMPARE(app->windows(), QList<QWidget *>{newest});
        QWidget elsewhere;
        elsewhere.resize(200, 100);
        showActive(&elsewhere);
        m_server->invokeAction(id, u"default"_s);
        QTRY_COMPARE(QApplication::activeWindow(), newest);
    }

    // The clock set back before the sales start while a refresh runs (the loop's tick writes it):
    // what that refresh brings is not announced.
    void nothingBeforeTheSalesStart()
    {
        Notifications notifications;
        const Windows app = makeWindows(notifications);
        Radar &radar = radarOf(app->openWindow());
        QSignalSpy announced(&notifications.announcer(), &Announcer::announced);
        // Just after the launch, so that the readings stay fresh for the clock set back.
        m_clock.set(launchPlus(10));
        *m_offers = {cell(u"oez", 0)};
        QSignalSpy finished(&radar, &Radar::refreshFinished);
        QVERIFY(radar.refresh());
        RadarTestAccess(radar).setNow(launchPlus(-30));
        QVERIFY(finished.wait(20000));
        QVERIFY(!radar.live());
        QVERIFY(radar.fresh(radar.pickups().value(cell(u"oez", 0))));
        QVERIFY(radar.pickups().value(cell(u"oez", 0)).available);
        QVERIFY(announced.isEmpty());
    }

    // Quitting cancels the running refreshes, which save what they had taken in; what they
    // brought is not announced any more.
    void quittingAnnouncesNothing()
    {
        Notifications notifications;
        const Windows app = makeWindows(notifications);
        Radar &radar = radarOf(app->openWindow());
        // The first location answers with an offer, the others keep the refresh running.
        m_shop->setHandler([](const TestShop::Request &request) {
            const QString location = ShopAnswers::locationOf(request);
            if (location != u"01067")
                return Answer::silent();
            return Answer::json(ShopAnswers::answerWith(
                location, [](const Store &, int variant) { return variant == 0; }));
        });
        m_clock.advance(60);
        QVERIFY(radar.refresh());
        QTRY_COMPARE(radar.completed(), 1);
        QVERIFY(radar.pickups().value(cell(u"dresden", 0)).available);

        QTimer::singleShot(0, app.get(), [] { QCoreApplication::quit(); });
        QCOMPARE(app->exec(), 0);
        QVERIFY(app->windows().isEmpty());
        QCOMPARE(CacheFile::load(cachePath())
                     .value_or(ReadingMap())
                     .value(cell(u"dresden", 0))
                     .available,
                 true);
        syncWithServer();
        QVERIFY(m_server->notifications().isEmpty());
    }

    // With no notification service, or one that never answers, the window goes on working and
    // nothing waits on the bus; a service that appears later is used.
    void noService_data()
    {
        QTest::addColumn<bool>("registered");
        QTest::newRow("no service on the bus") << false;
        QTest::newRow("a service that never answers") << true;
    }

    void noService()
    {
        QFETCH(bool, registered);
        if (registered)
            m_server->setAnswering(false);
        else
            m_server->unregisterService();
        Notifications notifications;
        const Windows app = makeWindows(notifications);
        QWidget *window = app->openWindow();
        Radar &radar = radarOf(window);
        auto *button = window->findChild<QPushButton *>(u"refreshButton"_s);
        QSignalSpy announced(&notifications.announcer(), &Announcer::announced);

        // A blocking call would hold the refresh's end for the bus's 25-second time-out.
        QElapsedTimer clock;
        clock.start();
        for (const QStringList &offers :
             {QStringList{cell(u"oez", 0)}, QStringList{}, QStringList{cell(u"oez", 0)}}) {
            m_clock.advance(60);
            *m_offers = QSet<QString>(offers.begin(), offers.end());
            QVERIFY(refreshToEnd(radar));
            QVERIFY(button->isEnabled());
        }
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(announced.size(), 2);
        QCOMPARE(radar.pickups().value(cell(u"oez", 0)).available, true);
        syncWithServer();
        QVERIFY(m_server->notifications().isEmpty());
        if (registered) {
            QVERIFY(m_server->capabilityRequests() > 0);
            return;
        }

        QVERIFY(m_server->registerService());
        m_clock.advance(60);
        *m_offers = {cell(u"oez", 0), cell(u"rosen", 7)};
        QVERIFY(refreshToEnd(radar));
        QTRY_COMPARE(m_server->notifications().size(), 1);
        QCOMPARE(m_server->notifications().at(0).body, u"München Rosenstraße: Nachthimmel 2 TB"_s);
    }

    // The bell sits left of "Alle 5 Minuten", comes after "Nur verfügbar" in the focus order
    // and opens the popup; the popup works with the keyboard alone and closes on Escape. What
    // it changes is the watch list of every window, kept in the settings.
    void watchListPopup()
    {
        Notifications notifications;
        WatchList &watchList = notifications.watchList();
        const Windows app = makeWindows(notifications);
        QWidget *window = app->openWindow();
        window->resize(1300, 950);
        showActive(window);
        auto *bell = window->findChild<WatchListButton *>(u"watchListButton"_s);
        auto *filter = window->findChild<QWidget *>(u"onlyAvailable"_s);
        auto *automatic = window->findChild<QWidget *>(u"automatic"_s);
        QVERIFY(bell && filter && automatic);
        QCOMPARE(bell->symbol(), u"bell"_s);
        QVERIFY(Symbols::exists(u"bell"_s) && Symbols::exists(u"bell.slash"_s));
        QCOMPARE(bell->accessibleName(), u"Benachrichtigungen"_s);
        QTRY_VERIFY(bell->isVisible());
        const QRect bellBox(bell->mapTo(window, QPoint()), bell->size());
        const QRect automaticBox(automatic->mapTo(window, QPoint()), automatic->size());
        QVERIFY(bellBox.right() < automaticBox.left());
        QVERIFY(qAbs(bellBox.center().y() - automaticBox.center().y()) <= 1);

        filter->setFocus(Qt::TabFocusReason);
        QTest::keyClick(filter, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), bell);
        QTest::keyClick(bell, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), automatic);
        QTest::keyClick(automatic, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), bell);

        QTest::keyClick(bell, Qt::Key_Space);
        WatchListPopup *popup = bell->popup();
        QVERIFY(popup);
        QTRY_VERIFY(popup->isVisible());
        QCOMPARE(QApplication::activePopupWidget(), popup);
        auto *notifySwitch = popup->findChild<QCheckBox *>(u"notifySwitch"_s);
        QCOMPARE(notifySwitch->text(), u"Benachrichtigen, wenn abholbar"_s);
        QCOMPARE(QApplication::focusWidget(), notifySwitch);

        // Walk the whole popup with Tab: the switch, then each colour with its "Alle", "Keine"
        // and storage sizes, then "Alle", "Keine" and the stores in display order.
        QStringList order;
        for (int i = 0; i < 40; ++i) {
            QWidget *focused = QApplication::focusWidget();
            QVERIFY(popup->isAncestorOf(focused));
            auto *box = qobject_cast<QCheckBox *>(focused);
            order.append(box ? box->accessibleName()
                             : qobject_cast<QPushButton *>(focused)->accessibleName());
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        QStringList expected{u"Benachrichtigen, wenn abholbar"_s};
        for (const QString &color : {u"Sternenweiß"_s, u"Nachthimmel"_s}) {
            expected << u"Alle (%1)"_s.arg(color) << u"Keine (%1)"_s.arg(color);
            for (const QString &size : {u"256 GB"_s, u"512 GB"_s, u"1 TB"_s, u"2 TB"_s})
                expected << color + u' ' + size;
        }
        expected << u"Alle (Stores)"_s << u"Keine (Stores)"_s;
        for (const Store &store : Radar::displayOrder())
            expected << NotificationText::place(store);
        expected << u"Benachrichtigen, wenn abholbar"_s; // and round again
        QCOMPARE(order.mid(0, expected.size()), expected);

        // Space on "Keine (Nachthimmel)" unticks the four Nachthimmel variants.
        auto focusOn = [&](const QString &name) {
            for (int i = 0; i < 40 && QApplication::focusWidget()->accessibleName() != name; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            return QApplication::focusWidget()->accessibleName() == name;
        };
        QVERIFY(focusOn(u"Keine (Nachthimmel)"_s));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        for (const Variant &variant : Variant::all())
            QCOMPARE(watchList.variantWatched(variant.id), variant.color != u"Nachthimmel");
        // Space on a store box unticks that store alone.
        QVERIFY(focusOn(u"Köln Schildergasse"_s));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(!watchList.storeWatched(u"schildergasse"));
        QVERIFY(watchList.storeWatched(u"rheincenter"));
        auto *storeBox = popup->findChild<QCheckBox *>(u"schildergasse"_s);
        QVERIFY(!storeBox->isChecked());

        // A second window's popup shows the same choices and follows a change made here.
        QWidget *other = app->openWindow();
        auto *otherBell = other->findChild<WatchListButton *>(u"watchListButton"_s);
        otherBell->openPopup();
        WatchListPopup *otherPopup = otherBell->popup();
        QVERIFY(!otherPopup->findChild<QCheckBox *>(u"schildergasse"_s)->isChecked());
        QVERIFY(!otherPopup->findChild<QCheckBox *>(Variant::all().at(1).id)->isChecked());
        otherPopup->close();
        QTRY_VERIFY(!otherPopup->isVisible());
        showActive(window);
        bell->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(bell, Qt::Key_Space);
        QTRY_VERIFY(popup->isVisible());

        // The switch off: the bell is struck through, the choices wait disabled.
        QCOMPARE(QApplication::focusWidget(), notifySwitch);
        QTest::keyClick(notifySwitch, Qt::Key_Space);
        QVERIFY(!watchList.enabled());
        QCOMPARE(bell->symbol(), u"bell.slash"_s);
        QCOMPARE(otherBell->symbol(), u"bell.slash"_s);
        QVERIFY(!storeBox->isEnabled());
        QVERIFY(storeBox->isVisible());

        // Escape closes it; the keyboard is back on the bell.
        QTest::keyClick(notifySwitch, Qt::Key_Escape);
        QTRY_VERIFY(!popup->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), bell);

        // Kept: a watch list read afresh from the settings holds the same choices.
        const WatchList reread;
        QVERIFY(!reread.enabled());
        QVERIFY(!reread.storeWatched(u"schildergasse"));
        QVERIFY(reread.storeWatched(u"rosen"));
        QVERIFY(!reread.variantWatched(Variant::all().at(1).id));
        QVERIFY(reread.variantWatched(Variant::all().at(0).id));
    }

    // The self-test posts nothing, even with a notification server on the session bus.
    void selfTestPostsNothing()
    {
        QProcessEnvironment environment = childEnvironment(m_home->path());
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_bus.address());
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(ABHOLSCOUT_EXE), {u"--self-test"_s});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(process.readAllStandardOutput().startsWith("PASS"));
        syncWithServer();
        QVERIFY(m_server->notifications().isEmpty());
        QCOMPARE(m_server->capabilityRequests(), 0);
    }
};

QTEST_MAIN(tst_Notifications)
#include "tst_notifications.moc"
