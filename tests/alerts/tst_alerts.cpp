// The alerts' core without a desktop: a tracker refreshes against the loopback shop, and what
// every sink is told is recorded.

#include "alerts/alerts.h"
#include "alerts/alertsink.h"
#include "display/storeorder.h"
#include "model/instant.h"
#include "model/launch.h"
#include "model/reading.h"
#include "model/store.h"
#include "model/variant.h"
#include "support/shopanswers.h"
#include "support/shopfixture.h"
#include "support/testsettings.h"
#include "tracker/radar.h"

#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

using Answer = TestShop::Answer;

// A cell as the steps below name it: "store:index into Variant::all()".
QString cell(QStringView store, int variant)
{
    return store.toString() + u':' + QString::number(variant);
}

// Writes down every call it gets, one line each: "augsburg:0 kudamm:3 sound" (the cells of the
// list in its order, "quiet" without a sound) or "withdrawn".
class RecordingSink : public AlertSink
{
public:
    explicit RecordingSink(std::shared_ptr<QStringList> log, QString name = {})
        : m_log(std::move(log)), m_name(std::move(name))
    {
    }

    void announce(const Alert &alert) override
    {
        QStringList said;
        for (const NewlyAvailable::Cell &c : alert.news.cells) {
            const auto index =
                std::find_if(Variant::all().begin(), Variant::all().end(),
                             [&c](const Variant &variant) { return variant.id == c.variant.id; });
            said.append(cell(c.store.id, int(index - Variant::all().begin())));
        }
        said.append(alert.sound ? u"sound"_s : u"quiet"_s);
        m_log->append(m_name + said.join(u' '));
    }

    void withdraw() override { m_log->append(m_name + u"withdrawn"_s); }

private:
    std::shared_ptr<QStringList> m_log;
    QString m_name; // put before each line
};

// One refresh: the cells that the shop answers as available (all others not), and what the
// sink is told after it (nothing: empty).
struct Step
{
    QStringList offers;
    QString told;
};

} // namespace

Q_DECLARE_METATYPE(Step)

class tst_Alerts : public QObject, private ShopFixture
{
    Q_OBJECT

private:
    QTemporaryDir m_settingsDir;
    std::shared_ptr<QSet<QString>> m_offers; // in the steps' naming

    // Runs one refresh of `radar` to its end; false when it did not start or not end in time.
    static bool refreshToEnd(Radar &radar)
    {
        QSignalSpy finished(&radar, &Radar::refreshFinished);
        if (!radar.refresh())
            return false;
        return (!finished.isEmpty() || finished.wait(20000)) && !radar.busy();
    }

    std::unique_ptr<Radar> makeRadar()
    {
        return std::make_unique<Radar>(m_network, m_shop->url(), cachePath(), m_clock.clock());
    }

    // The shop offers `offers`, the clock moves on a minute, and the tracker refreshes.
    bool refreshWith(Radar &radar, const QStringList &offers)
    {
        *m_offers = QSet<QString>(offers.begin(), offers.end());
        m_clock.advance(60);
        return refreshToEnd(radar);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_settingsDir.isValid());
        useTestSettings(m_settingsDir.path());
    }

    void init()
    {
        QSettings().clear();
        startShop(Launch::date() + Seconds(3600));
        m_offers = std::make_shared<QSet<QString>>();
        m_shop->setHandler([offers = m_offers](const TestShop::Request &request) {
            return Answer::json(ShopAnswers::answerWith(
                ShopAnswers::locationOf(request), [offers](const Store &store, int variant) {
                    return offers->contains(cell(store.id, variant));
                }));
        });
    }

    void cleanup() { m_shop.reset(); }

    // What the sink is told, refresh by refresh: a watched cell once when it turns available
    // and not again while it stays so; the whole list at every change; a sound only when the
    // list gains a cell and "Mit Ton" is on.
    void announcements_data()
    {
        QTest::addColumn<bool>("withSound");
        QTest::addColumn<QStringList>("unwatchedStores");
        QTest::addColumn<QList<Step>>("steps");

        const QString a = cell(u"augsburg", 0);
        const QString b = cell(u"kudamm", 3);
        const QString c = cell(u"mtz", 1);
        QTest::newRow("turns available, announced once while it stays")
            << true << QStringList() << QList<Step>{{{a}, a + u" sound"_s}, {{a}, {}}, {{a}, {}}};
        QTest::newRow("a second cell joins: the whole list, with a sound")
            << true << QStringList()
            << QList<Step>{{{a}, a + u" sound"_s}, {{a, b}, a + u' ' + b + u" sound"_s}};
        QTest::newRow("two at once, in matrix order")
            << true << QStringList() << QList<Step>{{{b, a}, a + u' ' + b + u" sound"_s}};
        QTest::newRow("a cell leaves: the rest, quietly")
            << true << QStringList()
            << QList<Step>{{{a, b}, a + u' ' + b + u" sound"_s}, {{b}, b + u" quiet"_s}};
        QTest::newRow("all leave: withdrawn; back again: announced again")
            << true << QStringList()
            << QList<Step>{
                   {{a}, a + u" sound"_s}, {{}, u"withdrawn"_s}, {{}, {}}, {{a}, a + u" sound"_s}};
        QTest::newRow("Mit Ton off: never a sound")
            << false << QStringList()
            << QList<Step>{{{a}, a + u" quiet"_s}, {{a, b}, a + u' ' + b + u" quiet"_s}};
        QTest::newRow("a store not watched: its cells are no news")
            << true << QStringList{u"mtz"_s}
            << QList<Step>{{{c}, {}}, {{a, c}, a + u" sound"_s}, {{c}, u"withdrawn"_s}};
    }

    void announcements()
    {
        QFETCH(bool, withSound);
        QFETCH(QStringList, unwatchedStores);
        QFETCH(QList<Step>, steps);

        const auto log = std::make_shared<QStringList>();
        Alerts alerts(StoreOrder::all(), Variant::all());
        alerts.watchList().setSound(withSound);
        alerts.watchList().setStoresWatched(unwatchedStores, false);
        alerts.addSink(std::make_unique<RecordingSink>(log));
        const std::unique_ptr<Radar> radar = makeRadar();
        alerts.watch(*radar);
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const Step &step = steps.at(i);
            const QString where = u"step %1"_s.arg(i + 1);
            log->clear();
            QVERIFY2(refreshWith(*radar, step.offers), qPrintable(where));
            QCOMPARE(log->join(u" | "_s), step.told);
        }
    }

    // The user has looked: the list starts empty, and a cell that stays available is not news
    // again; one that turns available after that is.
    void seenStaysQuiet()
    {
        const auto log = std::make_shared<QStringList>();
        Alerts alerts(StoreOrder::all(), Variant::all());
        alerts.addSink(std::make_unique<RecordingSink>(log));
        const std::unique_ptr<Radar> radar = makeRadar();
        alerts.watch(*radar);
        const QString a = cell(u"augsburg", 0);
        const QString b = cell(u"kudamm", 3);
        QVERIFY(refreshWith(*radar, {a}));
        QCOMPARE(*log, QStringList{a + u" sound"_s});
        alerts.announcer().markSeen();
        QCOMPARE(*log, (QStringList{a + u" sound"_s, u"withdrawn"_s}));
        log->clear();
        QVERIFY(refreshWith(*radar, {a}));
        QCOMPARE(*log, QStringList());
        QVERIFY(refreshWith(*radar, {a, b}));
        QCOMPARE(*log, QStringList{b + u" sound"_s});
    }

    // Every sink is told every change, in the order they were added; once silenced, nothing
    // more is announced, but an emptied list is still withdrawn.
    void everySinkThenSilence()
    {
        const auto log = std::make_shared<QStringList>();
        Alerts alerts(StoreOrder::all(), Variant::all());
        alerts.addSink(std::make_unique<RecordingSink>(log, u"first: "_s));
        alerts.addSink(std::make_unique<RecordingSink>(log, u"second: "_s));
        const std::unique_ptr<Radar> radar = makeRadar();
        alerts.watch(*radar);
        const QString a = cell(u"augsburg", 0);
        const QString b = cell(u"kudamm", 3);
        QVERIFY(refreshWith(*radar, {a}));
        QCOMPARE(*log,
                 (QStringList{u"first: "_s + a + u" sound"_s, u"second: "_s + a + u" sound"_s}));
        log->clear();
        alerts.silence();
        QVERIFY(refreshWith(*radar, {a, b}));
        QCOMPARE(*log, QStringList());
        QVERIFY(refreshWith(*radar, {}));
        QCOMPARE(*log, (QStringList{u"first: withdrawn"_s, u"second: withdrawn"_s}));
    }
};

QTEST_GUILESS_MAIN(tst_Alerts)
#include "tst_alerts.moc"
