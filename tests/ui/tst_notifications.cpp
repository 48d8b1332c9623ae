// Desktop notifications end to end: windows refresh against the loopback shop, and what they
// announce goes over a private session bus (a dbus-daemon of this test's own) to a recording
// notification server.

#include "alerts/announcer.h"
#include "alerts/watchlist.h"
#include "desktop/appicon.h"
#include "desktop/notifier.h"
#include "display/notificationtext.h"
#include "display/refreshnotice.h"
#include "display/storeorder.h"
#include "model/instant.h"
#include "model/launch.h"
#include "model/reading.h"
#include "model/store.h"
#include "model/variant.h"
#include "support/browsercatcher.h"
#include "support/childenvironment.h"
#include "support/childrun.h"
#include "support/notificationserver.h"
#include "support/radartestaccess.h"
#include "support/shopanswers.h"
#include "support/shopfixture.h"
#include "support/testbus.h"
#include "support/testsettings.h"
#include "tracker/cachefile.h"
#include "tracker/radar.h"
#include "ui/abholscoutwindows.h"
#include "ui/automaticsetting.h"
#include "ui/dashboard.h"
#include "ui/notifications.h"
#include "ui/symbols.h"
#include "ui/watchlistbutton.h"
#include "ui/watchlistpopup.h"

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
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

// What a refresh does to the notification on screen.
enum class Outcome {
    nothing, // no call to the server
    post,    // a notification (replacing the one on screen) that asks for a sound
    quiet,   // the same without a sound: the list lost cells or changed its wording
    close,   // the notification on screen is withdrawn
};

// One refresh of one window and what it must post.
struct Step
{
    Step() = default;
    Step(int window_, double after_, QStringList offers_, Outcome outcome_, QString summary_,
         QStringList lines_, QHash<QString, QString> said_ = {})
        : window(window_), after(after_), offers(std::move(offers_)), outcome(outcome_),
          summary(std::move(summary_)), lines(std::move(lines_)), said(std::move(said_))
    {
    }

    int window = 0;     // which window refreshes
    double after = 60;  // seconds that pass before it
    QStringList offers; // reading keys the shop answers as available; all others not
    Outcome outcome = Outcome::nothing;
    QString summary;
    QStringList lines;            // the body, line by line
    QHash<QString, QString> said; // the shop's wording of some offers; else "Heute <b>abholbar</b>"
};

// The watch list before the first window opens.
struct Choice
{
    bool enabled = true;
    QStringList unwatchedStores;
    QStringList unwatchedVariants;
};

// In a step's offers: the shop refuses every query, so no reading is renewed.
const QString refused = u"refused"_s;

// A body line of a cell that the shop offers "Heute <b>abholbar</b>".
QString today(const QString &line)
{
    return line + u" – Heute abholbar"_s;
}

// Seven cells in matrix order, with their body lines.
const QList<std::pair<QString, QString>> &manyCells()
{
    static const QList<std::pair<QString, QString>> cells{
        {cell(u"augsburg", 0), today(u"Augsburg City-Galerie: Sternenweiß 256 GB"_s)},
        {cell(u"kudamm", 7), today(u"Berlin Kurfürstendamm: Nachthimmel 2 TB"_s)},
        {cell(u"dresden", 2), today(u"Dresden Altmarkt-Galerie: Sternenweiß 512 GB"_s)},
        {cell(u"frankfurt", 5), today(u"Frankfurt Große Bockenheimer Straße: Nachthimmel 1 TB"_s)},
        {cell(u"hannover", 3), today(u"Hannover: Nachthimmel 512 GB"_s)},
        {cell(u"schildergasse", 6), today(u"Köln Schildergasse: Sternenweiß 2 TB"_s)},
        {cell(u"mtz", 1), today(u"Sulzbach MTZ: Nachthimmel 256 GB"_s)},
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

    // Waits until the app has taken in the signals the server sent so far and the server has
    // taken in the calls the app made on them: the first ping's answer comes after the signals,
    // the app's calls (a CloseNotification) leave before the second ping, and its answer comes
    // after the server has handled them.
    static void syncAfterServerSignals()
    {
        syncWithServer();
        syncWithServer();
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
    // The shop's wording of some of them, by reading key.
    std::shared_ptr<QHash<QString, QString>> m_said;
    // An icon theme with the app's icon, the only data folder that the notifier searches.
    QTemporaryDir m_dataDir;
    QString m_themedIcon; // the file:// address of its PNG

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_bus.start(), "dbus-daemon did not start (tools/deps.sh installs it)");
        QVERIFY2(m_bus.becomeSessionBus(), "the session bus is not the test's own");
        QVERIFY(m_settingsDir.isValid());
        useTestSettings(m_settingsDir.path());
        // The notifier finds its icon by name in this theme, and sends the file along.
        QVERIFY(m_dataDir.isValid());
        const QString icons = m_dataDir.filePath(u"icons/hicolor/128x128/apps"_s);
        QVERIFY(QDir().mkpath(icons));
        const QString png = icons + u"/com.abholscout.Abholscout.png"_s;
        QVERIFY(AppIcon::icon().pixmap(128).save(png));
        m_themedIcon = QUrl::fromLocalFile(png).toString();
        qputenv("XDG_DATA_HOME", m_dataDir.filePath(u"nothing"_s).toUtf8());
        qputenv("XDG_DATA_DIRS", m_dataDir.path().toUtf8());
    }

    void init()
    {
        QSettings().clear();
        startShop(launchPlus(3600));
        m_offers = std::make_shared<QSet<QString>>();
        m_said = std::make_shared<QHash<QString, QString>>();
        m_shop->setHandler([offers = m_offers, said = m_said](const TestShop::Request &request) {
            if (offers->contains(refused))
                return Answer::withStatus(503);
            return Answer::json(ShopAnswers::answerWith(
                ShopAnswers::locationOf(request),
                [offers](const Store &store, int variant) {
                    return offers->contains(cell(store.id, variant));
                },
                [said](const Store &store, int variant) {
                    return said->value(cell(store.id, variant), u"Heute <b>abholbar</b>"_s);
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

    // Refreshes of one or two windows, one after the other, and what each of them does to the
    // one notification on screen: it always lists the watched cells that became available and
    // are still fresh and available (no window is activated here, so the user never looks).
    void transitions_data()
    {
        QTest::addColumn<int>("windows");
        QTest::addColumn<double>("start"); // the clock, in seconds after the launch instant
        QTest::addColumn<ReadingMap>("cache");
        QTest::addColumn<Choice>("choice");
        QTest::addColumn<QList<Step>>("steps");

        using enum Outcome;
        const QString a = cell(u"duesseldorf", 4);
        const QString aLine = today(u"Düsseldorf: Sternenweiß 1 TB"_s);
        const QString b = cell(u"rosenthal", 1);
        const QString bLine = today(u"Berlin Rosenthaler Straße: Nachthimmel 256 GB"_s);
        const QString c = cell(u"hannover", 2);
        const QString cLine = today(u"Hannover: Sternenweiß 512 GB"_s);
        const QString single = u"iPhone Duo abholbar"_s;
        const auto hits = [](int count, int stores) {
            return u"iPhone Duo abholbar: %1 Treffer in %2"_s.arg(count).arg(
                stores == 1 ? u"1 Store"_s : u"%1 Stores"_s.arg(stores));
        };
        const double start = 3600;
        const Instant now = launchPlus(start);
        const Choice all;

        QTest::newRow("first refresh with an empty cache")
            << 1 << start << ReadingMap{} << all
            << QList<Step>{{0, 60, {a, b}, post, hits(2, 2), {bLine, aLine}}};
        QTest::newRow("one cell, city alone") << 1 << start << ReadingMap{} << all
                                              << QList<Step>{{0, 60, {a}, post, single, {aLine}}};
        QTest::newRow("two cells at one store")
            << 1 << start << ReadingMap{} << all
            << QList<Step>{{0,
                            60,
                            {a, cell(u"duesseldorf", 0)},
                            post,
                            hits(2, 1),
                            {today(u"Düsseldorf: Sternenweiß 256 GB"_s), aLine}}};
        QTest::newRow("identical second refresh")
            << 1 << start << ReadingMap{} << all
            << QList<Step>{{0, 60, {a, b}, post, hits(2, 2), {bLine, aLine}},
                           {0, 60, {a, b}, nothing, {}, {}}};
        // The earlier cells stay in the list until they go.
        QTest::newRow("more cells, fewer, none")
            << 1 << start << ReadingMap{} << all
            << QList<Step>{{0, 60, {a}, post, single, {aLine}},
                           {0, 60, {a, b, c}, post, hits(3, 3), {bLine, aLine, cLine}},
                           {0, 60, {b}, quiet, single, {bLine}},
                           {0, 60, {}, close, {}, {}}};
        QTest::newRow("unavailable, then available again")
            << 1 << start << ReadingMap{} << all
            << QList<Step>{{0, 60, {a}, post, single, {aLine}},
                           {0, 60, {}, close, {}, {}},
                           {0, 60, {a}, post, single, {aLine}}};
        // Stale at the refresh's start, fresh again at its end: the list is the same.
        QTest::newRow("stale, then available again")
            << 1 << start << ReadingMap{} << all
            << QList<Step>{{0, 60, {a}, post, single, {aLine}}, {0, 600, {a}, nothing, {}, {}}};
        // No refresh confirms it for ten minutes: gone stale, it leaves the list.
        QTest::newRow("stale without a new reading")
            << 1 << start << ReadingMap{} << all
            << QList<Step>{{0, 60, {a, b}, post, hits(2, 2), {bLine, aLine}},
                           {0, 300, {a, b, refused}, nothing, {}, {}},
                           {0, 300, {a, b, refused}, close, {}, {}}};
        QTest::newRow("599 s on, still fresh")
            << 1 << start << ReadingMap{} << all
            << QList<Step>{{0, 60, {a}, post, single, {aLine}}, {0, 599, {a}, nothing, {}, {}}};
        // The shop's wording of an available cell, so that "tomorrow" is read where it matters,
        // cut to 40 characters; a change of it alone replaces the notification quietly.
        const QString longWords =
            u"Abholung morgen ab 10 Uhr in diesem Store möglich, bitte vorher reservieren"_s;
        QTest::newRow("the shop's wording")
            << 1 << start << ReadingMap{} << all
            << QList<Step>{{0,
                            60,
                            {a, b},
                            post,
                            hits(2, 2),
                            {u"Berlin Rosenthaler Straße: Nachthimmel 256 GB – "
                             u"Abholung morgen ab 10 Uhr in diesem Sto…"_s,
                             u"Düsseldorf: Sternenweiß 1 TB – Morgen verfügbar"_s},
                            {{a, u"Morgen <b>verfügbar</b>"_s}, {b, longWords}}},
                           {0, 60, {a, b}, quiet, hits(2, 2), {bLine, aLine}}};
        QTest::newRow("two windows share one list")
            << 2 << start << ReadingMap{} << all
            << QList<Step>{{0, 60, {a}, post, single, {aLine}},
                           {1, 60, {a}, nothing, {}, {}},
                           {1, 60, {a, b}, post, hits(2, 2), {bLine, aLine}},
                           {0, 60, {a, b}, nothing, {}, {}},
                           {0, 60, {b}, quiet, single, {bLine}}};
        QTest::newRow("two windows: gone in one, back in the other")
            << 2 << start << ReadingMap{} << all
            << QList<Step>{{0, 60, {a}, post, single, {aLine}},
                           {0, 60, {}, close, {}, {}},
                           {1, 60, {a}, post, single, {aLine}}};
        // Stores as listed, variants in column order: all Sternenweiß before Nachthimmel.
        QTest::newRow("matrix order")
            << 1 << start << ReadingMap{} << all
            << QList<Step>{{0,
                            60,
                            {cell(u"rosen", 0), cell(u"augsburg", 3), a, cell(u"augsburg", 1),
                             cell(u"augsburg", 6)},
                            post,
                            hits(5, 3),
                            {today(u"Augsburg City-Galerie: Sternenweiß 2 TB"_s),
                             today(u"Augsburg City-Galerie: Nachthimmel 256 GB"_s),
                             today(u"Augsburg City-Galerie: Nachthimmel 512 GB"_s), aLine,
                             today(u"München Rosenstraße: Sternenweiß 256 GB"_s)}}};

        QStringList five, seven, fiveLines, sevenLines;
        for (int i = 0; i < 7; ++i) {
            const auto &[key, line] = manyCells().at(i);
            (i < 5 ? five : seven).append(key);
            (i < 5 ? fiveLines : sevenLines).append(line);
        }
        seven = five + seven;
        sevenLines = fiveLines + QStringList{u"und 2 weitere"_s};
        QTest::newRow("five cells, five lines")
            << 1 << start << ReadingMap{} << all
            << QList<Step>{{0, 60, five, post, hits(5, 5), fiveLines}};
        QTest::newRow("seven cells, five lines and the rest")
            << 1 << start << ReadingMap{} << all
            << QList<Step>{{0, 60, seven, post, hits(7, 7), sevenLines}};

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
                            post,
                            hits(2, 2),
                            {aLine, today(u"München Rosenstraße: Sternenweiß 1 TB"_s)}}};
        QTest::newRow("switch off") << 1 << start << ReadingMap{} << Choice{false, {}, {}}
                                    << QList<Step>{{0, 60, {a, b}, nothing, {}, {}}};
        QTest::newRow("no variant watched")
            << 1 << start << ReadingMap{} << Choice{true, {}, allVariants}
            << QList<Step>{{0, 60, {a, b}, nothing, {}, {}}};

        QTest::newRow("cache holds it fresh and available")
            << 1 << start << ReadingMap{{a, {u"Heute"_s, true, now - Seconds(100)}}} << all
            << QList<Step>{{0, 60, {a, b}, post, single, {bLine}}};
        QTest::newRow("cache holds it stale")
            << 1 << start << ReadingMap{{a, {u"Heute"_s, true, now - Seconds(900)}}} << all
            << QList<Step>{{0, 60, {a}, post, single, {aLine}}};
        QTest::newRow("cache holds it unavailable")
            << 1 << start << ReadingMap{{a, {u"Nicht"_s, false, now - Seconds(100)}}} << all
            << QList<Step>{{0, 60, {a}, post, single, {aLine}}};
        // Before the sales start no refresh runs and nothing is announced, not even what the
        // cache holds; at the launch instant the refresh announces what is new to the cache.
        QTest::newRow("before the sales start")
            << 1 << -100.0 << ReadingMap{{a, {u"Heute"_s, true, launchPlus(-160)}}} << all
            << QList<Step>{{0, 10, {a, b}, nothing, {}, {}},
                           {0, 150, {a, b}, post, single, {bLine}}};
    }

    void transitions()
    {
        QFETCH(int, windows);
        QFETCH(double, start);
        QFETCH(ReadingMap, cache);
        QFETCH(Choice, choice);
        QFETCH(QList<Step>, steps);

        m_server->setCapabilities({u"actions"_s, u"body"_s, u"sound"_s});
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
        qsizetype posted = 0;
        qsizetype closed = 0;
        uint onScreen = 0;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const Step &step = steps.at(i);
            const QString where = u"step %1"_s.arg(i + 1);
            m_clock.advance(step.after);
            *m_offers = QSet<QString>(step.offers.begin(), step.offers.end());
            *m_said = step.said;
            Radar &radar = radarOf(open.at(step.window));
            if (Launch::isLive(m_clock.now())) {
                QVERIFY2(refreshToEnd(radar), qPrintable(where));
                QVERIFY2(!RefreshNotice::of(radar.outcome()) || step.offers.contains(refused),
                         qPrintable(where));
            } else {
                QVERIFY2(!radar.refresh(), qPrintable(where));
            }
            syncWithServer();

            if (step.outcome == Outcome::close) {
                QCOMPARE(m_server->closed().size(), closed + 1);
                QCOMPARE(m_server->closed().last(), onScreen);
                ++closed;
                onScreen = 0;
            }
            QCOMPARE(m_server->closed().size(), closed);
            if (step.outcome == Outcome::nothing || step.outcome == Outcome::close) {
                QVERIFY2(m_server->notifications().size() == posted, qPrintable(where));
                continue;
            }
            QCOMPARE(m_server->notifications().size(), posted + 1);
            const NotificationServer::Notification &shown = m_server->notifications().last();
            QCOMPARE(shown.summary, step.summary);
            QCOMPARE(shown.body, step.lines.join(u'\n'));
            // It replaces the one on screen.
            QCOMPARE(shown.replacesId, onScreen);
            QCOMPARE(shown.appName, u"Abholscout"_s);
            QCOMPARE(shown.appIcon, u"com.abholscout.Abholscout"_s);
            QCOMPARE(shown.hints.value(u"image-path"_s).toString(), m_themedIcon);
            QCOMPARE(shown.hints.value(u"desktop-entry"_s).toString(),
                     u"com.abholscout.Abholscout"_s);
            QCOMPARE(shown.actions,
                     QStringList({u"default"_s, u"Anzeigen"_s, u"shop"_s, u"Im Shop öffnen"_s}));
            QCOMPARE(shown.expireTimeout, 0);
            if (step.outcome == Outcome::post) {
                QCOMPARE(shown.hints.value(u"sound-name"_s).toString(), u"message-new-instant"_s);
                QVERIFY(!shown.hints.contains(u"suppress-sound"_s));
            } else {
                QVERIFY(!shown.hints.contains(u"sound-name"_s));
                QCOMPARE(shown.hints.value(u"suppress-sound"_s), QVariant(true));
            }
            onScreen = shown.id;
            ++posted;
        }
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
            {u"Köln <b>Rhein</b> & \"Center\": '2 TB'"_s, u"<a href=\"x\">x</a>"_s}, 1);
        notifier.show(announcement);
        QTRY_COMPARE(m_server->notifications().size(), 1);
        QCOMPARE(m_server->notifications().at(0).summary,
                 u"iPhone Duo abholbar: 2 Treffer in 1 Store"_s);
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
        showActive(newest);
        m_clock.advance(60);
        *m_offers = {cell(u"hannover", 2)};
        QVERIFY(refreshToEnd(radarOf(finder)));
        QTRY_COMPARE(m_server->notifications().size(), 1);
        const uint id = m_server->notifications().at(0).id;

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
        QWidget elsewhere;
        elsewhere.resize(200, 100);
        showActive(&elsewhere);
        m_clock.advance(60);
        *m_offers = {cell(u"hannover", 2), cell(u"oez", 0)};
        QVERIFY(refreshToEnd(radarOf(finder)));
        QTRY_COMPARE(m_server->notifications().size(), 2);
        const uint second = m_server->notifications().at(1).id;
        finder->close();
        QTRY_COMPARE(app->windows(), QList<QWidget *>{newest});
        m_server->invokeAction(second, u"default"_s);
        QTRY_COMPARE(QApplication::activeWindow(), newest);
    }

    // Only the owner of the service's name speaks for the server, and a token counts only right
    // before the ActionInvoked of a notification of ours, within a bound length: a flood of
    // tokens leaves nothing behind, a stranger on the bus can neither hand one on nor activate.
    void activationTokensOnlyFromTheServer()
    {
        Notifications notifications;
        const Windows app = makeWindows(notifications);
        QWidget *finder = app->openWindow();
        QWidget *other = app->openWindow();
        showActive(other);
        m_clock.advance(60);
        *m_offers = {cell(u"hannover", 2)};
        QVERIFY(refreshToEnd(radarOf(finder)));
        QTRY_COMPARE(m_server->notifications().size(), 1);
        const uint id = m_server->notifications().at(0).id;

        NotificationServer stranger(m_bus.address()); // on the bus, not the name's owner
        const auto syncWithStranger = [&stranger] {
            QDBusPendingCallWatcher ping(
                QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
                    stranger.uniqueName(), u"/org/freedesktop/Notifications"_s,
                    u"org.freedesktop.Notifications"_s, u"GetServerInformation"_s)));
            QSignalSpy answered(&ping, &QDBusPendingCallWatcher::finished);
            QVERIFY(answered.wait(10000));
        };
        stranger.invokeAction(id, u"default"_s, u"forged"_s);
        syncWithStranger();
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::activeWindow(), other);

        // Tokens without a choice that follows them, then one too long for the choice.
        for (int i = 0; i < 50; ++i)
            Q_EMIT m_server->ActivationToken(id, u"token-%1"_s.arg(i));
        syncWithServer();
        QCOMPARE(qgetenv("XDG_ACTIVATION_TOKEN"), QByteArray());
        m_server->invokeAction(id, u"default"_s, QString(Notifier::maxTokenLength + 1, u'x'));
        QTRY_COMPARE(QApplication::activeWindow(), finder);
        QCOMPARE(qgetenv("XDG_ACTIVATION_TOKEN"), QByteArray());

        // The next notification (another program's window is active meanwhile, which is no
        // look): the server's own token right before its choice goes with the activation, also
        // after a stranger's token came in between the two.
        QWidget elsewhere;
        elsewhere.resize(200, 100);
        showActive(&elsewhere);
        m_clock.advance(60);
        *m_offers = {cell(u"hannover", 2), cell(u"oez", 0)};
        QVERIFY(refreshToEnd(radarOf(finder)));
        QTRY_COMPARE(m_server->notifications().size(), 2);
        const uint second = m_server->notifications().at(1).id;
        Q_EMIT m_server->ActivationToken(second, u"token-2"_s);
        syncWithServer();
        Q_EMIT stranger.ActivationToken(second, u"forged"_s);
        syncWithStranger();
        Q_EMIT m_server->ActionInvoked(second, u"default"_s);
        QTRY_COMPARE(QApplication::activeWindow(), finder);
        QCOMPARE(qgetenv("XDG_ACTIVATION_TOKEN"), QByteArray("token-2"));
    }

    // The user has looked when one of the app's windows is activated or the notification is
    // chosen or dismissed: the list starts empty again, and a notification still on screen is
    // withdrawn. A notification that expired, or a window of someone else, is no look.
    void lookingStartsAfresh_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("looked");
        QTest::addColumn<bool>("withdrawn"); // CloseNotification called for it
        QTest::newRow("a window activated") << u"window"_s << true << true;
        QTest::newRow("dismissed") << u"reason 2"_s << true << false;
        QTest::newRow("chosen") << u"default"_s << true << true;
        QTest::newRow("shop opened") << u"shop"_s << true << true;
        QTest::newRow("expired") << u"reason 1"_s << false << false;
        QTest::newRow("another program's window") << u"elsewhere"_s << false << false;
    }

    void lookingStartsAfresh()
    {
        QFETCH(QString, how);
        QFETCH(bool, looked);
        QFETCH(bool, withdrawn);
        BrowserCatcher browser;
        QDesktopServices::setUrlHandler(u"http"_s, &browser, "open");
        Notifications notifications;
        const Windows app = makeWindows(notifications);
        QWidget *window = app->openWindow();
        QWidget elsewhere;
        elsewhere.resize(200, 100);
        showActive(&elsewhere);
        m_clock.advance(60);
        *m_offers = {cell(u"hannover", 2)};
        QVERIFY(refreshToEnd(radarOf(window)));
        QTRY_COMPARE(m_server->notifications().size(), 1);
        const uint id = m_server->notifications().at(0).id;

        if (how == u"window") {
            showActive(window);
        } else if (how == u"elsewhere") {
            QWidget other;
            showActive(&other);
            showActive(&elsewhere);
        } else if (how.startsWith(u"reason ")) {
            m_server->closeNotification(id, how.mid(7).toUInt());
        } else {
            m_server->invokeAction(id, how);
        }
        syncAfterServerSignals();
        QCoreApplication::processEvents();
        QCOMPARE(m_server->closed(), withdrawn ? QList<uint>{id} : QList<uint>());
        QCOMPARE(notifications.announcer().unseen().cells.empty(), looked);
        QDesktopServices::unsetUrlHandler(u"http"_s);
        QCOMPARE(browser.opened.size(), how == u"shop" ? 1 : 0);

        // A further cell: after a look it is the only one listed, in a new notification.
        showActive(&elsewhere);
        m_clock.advance(60);
        *m_offers = {cell(u"hannover", 2), cell(u"oez", 0)};
        QVERIFY(refreshToEnd(radarOf(window)));
        QTRY_COMPARE(m_server->notifications().size(), 2);
        const NotificationServer::Notification &next = m_server->notifications().at(1);
        const bool onScreen = !looked && how != u"reason 1";
        QCOMPARE(next.replacesId, onScreen ? id : 0u);
        QCOMPARE(next.body.count(u'\n') + 1, looked ? 1 : 2);
        QCOMPARE(next.body.contains(u"Hannover"_s), !looked);
    }

    // The user looks while the notification is still on its way to the server: once its id is
    // known, it is withdrawn.
    void withdrawnWhileOnItsWay()
    {
        Notifications notifications;
        const Windows app = makeWindows(notifications);
        QWidget *window = app->openWindow();
        QWidget elsewhere;
        showActive(&elsewhere);
        syncWithServer(); // the capabilities are known
        m_server->setAnswering(false);
        m_clock.advance(60);
        *m_offers = {cell(u"oez", 0)};
        QVERIFY(refreshToEnd(radarOf(window)));
        QTRY_COMPARE(m_server->notifications().size(), 1);
        showActive(window);
        syncWithServer();
        QVERIFY(m_server->closed().isEmpty()); // the id is not known yet

        m_server->answerHeldBack();
        QTRY_COMPARE(m_server->closed(), QList<uint>{m_server->notifications().at(0).id});
    }

    // "Im Shop öffnen" hands the product's page of the window's shop to the browser, without the
    // user name and password that the shop address holds for the requests.
    void shopActionOpensProductPage()
    {
        BrowserCatcher browser;
        QDesktopServices::setUrlHandler(u"http"_s, &browser, "open");
        QUrl shop = m_shop->url();
        shop.setUserInfo(u"kunde:geheim"_s);
        shop.setPath(u"/basis"_s);
        Notifications notifications;
        AbholscoutWindows app(m_network, *m_automatic,
                              AbholscoutWindows::Setup{shop, cachePath(), m_clock.clock(),
                                                       Dashboard::LoopStart::manually,
                                                       &notifications});
        QWidget *window = app.openWindow();
        m_clock.advance(60);
        m_shop->setHandler([](const TestShop::Request &request) {
            return Answer::json(ShopAnswers::answerWith(
                ShopAnswers::locationOf(request), [](const Store &store, int variant) {
                    return store.id == u"oez" && variant == 0;
                }));
        });
        QVERIFY(refreshToEnd(radarOf(window)));
        QTRY_COMPARE(m_server->notifications().size(), 1);
        m_server->invokeAction(m_server->notifications().at(0).id, u"shop"_s);
        QTRY_COMPARE(browser.opened.size(), 1);
        QDesktopServices::unsetUrlHandler(u"http"_s);
        QUrl expected = m_shop->url();
        expected.setPath(u"/basis/de/shop/buy-iphone/iphone-duo"_s);
        QCOMPARE(browser.opened.at(0), expected);
        QVERIFY(browser.opened.at(0).userInfo().isEmpty());
    }

    // The sound: asked for by name where the server plays sounds, and suppressed when "Mit Ton"
    // is off (also for a server that does not say it plays any).
    void sound_data()
    {
        QTest::addColumn<bool>("serverSounds");
        QTest::addColumn<bool>("withSound");
        QTest::addColumn<QVariantMap>("hints"); // beside desktop-entry and image-path
        const QVariantMap named{{u"sound-name"_s, u"message-new-instant"_s}};
        const QVariantMap suppressed{{u"suppress-sound"_s, true}};
        QTest::newRow("server with sounds") << true << true << named;
        QTest::newRow("server with sounds, Mit Ton off") << true << false << suppressed;
        QTest::newRow("server without sounds") << false << true << QVariantMap();
        QTest::newRow("server without sounds, Mit Ton off") << false << false << suppressed;
    }

    void sound()
    {
        QFETCH(bool, serverSounds);
        QFETCH(bool, withSound);
        QFETCH(QVariantMap, hints);
        QStringList capabilities{u"actions"_s, u"body"_s};
        if (serverSounds)
            capabilities.append(u"sound"_s);
        m_server->setCapabilities(capabilities);
        Notifications notifications;
        notifications.watchList().setSound(withSound);
        const Windows app = makeWindows(notifications);
        QWidget *window = app->openWindow();
        m_clock.advance(60);
        *m_offers = {cell(u"oez", 0)};
        QVERIFY(refreshToEnd(radarOf(window)));
        QTRY_COMPARE(m_server->notifications().size(), 1);
        QVariantMap sent = m_server->notifications().at(0).hints;
        sent.remove(u"desktop-entry"_s);
        sent.remove(u"image-path"_s);
        QCOMPARE(sent, hints);
        QCOMPARE(WatchList().sound(), withSound); // kept in the settings
    }

    // The notification's icon: the name where the icon theme has our icon, else the file's
    // address, looked for where an installation puts it and next to the built binary; the
    // image-path hint always names the file.
    void icon_data()
    {
        QTest::addColumn<QStringList>("files"); // made under a temporary folder
        QTest::addColumn<QString>("name");      // "<file>": the file's address
        QTest::addColumn<QString>("file");      // relative to the folder; empty: none
        const QString png = u"com.abholscout.Abholscout.png"_s;
        const QString theme = u"data/icons/hicolor/128x128/apps/"_s + png;
        const QString installed = u"prefix/share/icons/hicolor/128x128/apps/"_s + png;
        const QString built = u"prefix/bin/"_s + png;
        QTest::newRow("in the theme")
            << QStringList{theme, built} << u"com.abholscout.Abholscout"_s << theme;
        QTest::newRow("installed beside the binary")
            << QStringList{installed, built} << u"<file>"_s << installed;
        QTest::newRow("next to the built binary") << QStringList{built} << u"<file>"_s << built;
        QTest::newRow("nowhere") << QStringList{} << u"com.abholscout.Abholscout"_s << QString();
    }

    void icon()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, name);
        QFETCH(QString, file);
        QTemporaryDir folder;
        QVERIFY(QDir().mkpath(folder.filePath(u"prefix/bin"_s)));
        for (const QString &path : std::as_const(files)) {
            QVERIFY(QDir().mkpath(QFileInfo(folder.filePath(path)).path()));
            QVERIFY(AppIcon::icon().pixmap(128).save(folder.filePath(path)));
        }
        const AppIcon::NotificationIcon icon =
            AppIcon::notificationIcon(folder.filePath(u"prefix/bin"_s),
                                      {folder.filePath(u"nothing"_s), folder.filePath(u"data"_s)});
        const QString address =
            file.isEmpty() ? QString() : QUrl::fromLocalFile(folder.filePath(file)).toString();
        QCOMPARE(icon.file, address);
        QCOMPARE(icon.name, name == u"<file>" ? address : name);
    }

    // The build puts the PNG next to the program, where it is found when run from the build.
    void iconBesideTheBuiltProgram()
    {
        const QString program = QStringLiteral(ABHOLSCOUT_EXE);
        const AppIcon::NotificationIcon icon =
            AppIcon::notificationIcon(QFileInfo(program).path(), {m_settingsDir.path()});
        QVERIFY2(icon.name.startsWith(u"file:///"_s), qPrintable(icon.name));
        QCOMPARE(icon.file, icon.name);
        const QImage image(QUrl(icon.file).toLocalFile());
        QCOMPARE(image.size(), QSize(128, 128));
    }

    // The context menu of a cell in a real window: the store's page and the product's page in
    // the browser, and the two ticks of the watch list.
    void cellMenu()
    {
        BrowserCatcher browser;
        QDesktopServices::setUrlHandler(u"http"_s, &browser, "open");
        Notifications notifications;
        WatchList &watchList = notifications.watchList();
        const Windows app = makeWindows(notifications);
        QWidget *window = app->openWindow();
        showActive(window);
        const Variant &variant = Variant::all().at(0);
        auto *cellView = window->findChild<QWidget *>(u"cell_augsburg_%1"_s.arg(variant.id));
        QVERIFY(cellView);

        const auto openMenu = [&](QContextMenuEvent::Reason reason) -> QMenu * {
            QContextMenuEvent event(reason, QPoint(5, 5), cellView->mapToGlobal(QPoint(5, 5)));
            QCoreApplication::sendEvent(cellView, &event);
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            return menu && menu->isVisible() ? menu : nullptr;
        };
        const auto texts = [](QMenu *menu) {
            QStringList result;
            for (QAction *action : menu->actions())
                result.append(action->isSeparator() ? u"—"_s : action->text());
            return result;
        };
        const auto action = [](QMenu *menu, const QString &name) {
            return menu->findChild<QAction *>(name);
        };

        QMenu *menu = openMenu(QContextMenuEvent::Mouse);
        QVERIFY(menu);
        QCOMPARE(texts(menu),
                 (QStringList{u"Store-Seite öffnen"_s, u"iPhone Duo im Shop öffnen"_s, u"—"_s,
                              u"Diesen Store beobachten"_s, u"Diese Variante beobachten"_s}));
        QVERIFY(action(menu, u"watchStore"_s)->isChecked());
        QVERIFY(action(menu, u"watchVariant"_s)->isChecked());
        action(menu, u"openStorePage"_s)->trigger();
        menu->close();
        QTRY_VERIFY(!QApplication::activePopupWidget());

        // From the keyboard the menu opens at the cell.
        menu = openMenu(QContextMenuEvent::Keyboard);
        QVERIFY(menu);
        const QRect cellBox(cellView->mapToGlobal(QPoint()), cellView->size());
        QVERIFY(window->screen()->geometry().contains(cellBox)); // not moved to stay on screen
        QCOMPARE(menu->pos(),
                 cellView->mapToGlobal(QPoint(cellView->width() / 2, cellView->height() / 2)));
        action(menu, u"openProductPage"_s)->trigger();
        action(menu, u"watchStore"_s)->trigger();
        menu->close();
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QDesktopServices::unsetUrlHandler(u"http"_s);
        const QString shop = m_shop->url().toString();
        QCOMPARE(browser.opened, (QList<QUrl>{QUrl(shop + u"/de/retail/citygalerie/"_s),
                                              QUrl(shop + u"/de/shop/buy-iphone/iphone-duo"_s)}));
        QVERIFY(!watchList.storeWatched(u"augsburg"));
        QVERIFY(watchList.variantWatched(variant.id));

        menu = openMenu(QContextMenuEvent::Mouse);
        QVERIFY(!action(menu, u"watchStore"_s)->isChecked());
        action(menu, u"watchVariant"_s)->trigger();
        menu->close();
        QVERIFY(!watchList.variantWatched(variant.id));
        QVERIFY(watchList.storeWatched(u"oez"));

        // Notifications off: the ticks wait, disabled, as in the watch list's popup.
        watchList.setEnabled(false);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        menu = openMenu(QContextMenuEvent::Mouse);
        QVERIFY(!action(menu, u"watchStore"_s)->isEnabled());
        QVERIFY(!action(menu, u"watchVariant"_s)->isEnabled());
        QVERIFY(action(menu, u"openStorePage"_s)->isEnabled());
        menu->close();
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
        // Nobody has seen the first cell yet: it is listed too.
        QCOMPARE(m_server->notifications().at(0).body,
                 u"München OEZ: Sternenweiß 256 GB – Heute abholbar\n"
                 u"München Rosenstraße: Nachthimmel 2 TB – Heute abholbar"_s);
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
        // and storage sizes, then "Alle", "Keine" and the stores in display order, then "Aufs
        // Handy" (no target yet: its field and "Hinzufügen"; "Test senden" waits disabled).
        QStringList order;
        for (int i = 0; i < 40; ++i) {
            QWidget *focused = QApplication::focusWidget();
            QVERIFY(popup->isAncestorOf(focused));
            order.append(focused->accessibleName());
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        QStringList expected{u"Benachrichtigen, wenn abholbar"_s, u"Mit Ton"_s};
        for (const QString &color : {u"Sternenweiß"_s, u"Nachthimmel"_s}) {
            expected << u"Alle (%1)"_s.arg(color) << u"Keine (%1)"_s.arg(color);
            for (const QString &size : {u"256 GB"_s, u"512 GB"_s, u"1 TB"_s, u"2 TB"_s})
                expected << color + u' ' + size;
        }
        expected << u"Alle (Stores)"_s << u"Keine (Stores)"_s;
        for (const Store &store : StoreOrder::all())
            expected << NotificationText::place(store);
        expected << u"Neues Ziel"_s << u"Hinzufügen"_s;
        expected << u"Benachrichtigen, wenn abholbar"_s; // and round again
        QCOMPARE(order.mid(0, expected.size()), expected);

        // Space on "Mit Ton" turns the sound off, and on again.
        auto *soundSwitch = popup->findChild<QCheckBox *>(u"soundSwitch"_s);
        QVERIFY(soundSwitch->isChecked());
        soundSwitch->setFocus(Qt::TabFocusReason);
        QTest::keyClick(soundSwitch, Qt::Key_Space);
        QVERIFY(!watchList.sound());
        QVERIFY(!soundSwitch->isChecked());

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
        QVERIFY(!soundSwitch->isEnabled());
        QVERIFY(storeBox->isVisible());

        // Escape closes it; the keyboard is back on the bell.
        QTest::keyClick(notifySwitch, Qt::Key_Escape);
        QTRY_VERIFY(!popup->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), bell);

        // Kept: a watch list read afresh from the settings holds the same choices.
        const WatchList reread;
        QVERIFY(!reread.enabled());
        QVERIFY(!reread.sound());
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
        const ChildRun run = runAbholscout({u"--self-test"_s}, environment);
        QVERIFY(run.finished);
        QCOMPARE(run.code, 0);
        QVERIFY(run.out.startsWith("PASS"));
        syncWithServer();
        QVERIFY(m_server->notifications().isEmpty());
        QCOMPARE(m_server->capabilityRequests(), 0);
    }
};

QTEST_MAIN(tst_Notifications)
#include "tst_notifications.moc"
