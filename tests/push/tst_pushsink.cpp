// The alerts as pushes: a tracker refreshes against the loopback shop, its alerts go to a
// PushSink, and the pushes arrive at a loopback receiver through a real PushDelivery.

#include "alerts/alerts.h"
#include "display/matrixlayout.h"
#include "display/notificationtext.h"
#include "display/storeorder.h"
#include "model/instant.h"
#include "model/launch.h"
#include "model/reading.h"
#include "model/store.h"
#include "model/variant.h"
#include "push/pushdelivery.h"
#include "push/pushrecord.h"
#include "push/pushsettings.h"
#include "push/pushsink.h"
#include "push/pushtarget.h"
#include "support/pushserver.h"
#include "support/shopanswers.h"
#include "support/shopfixture.h"
#include "support/testsettings.h"
#include "tracker/radar.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Answer = TestShop::Answer;

// A cell as the steps below name it: "store:index into Variant::all()".
QString cell(QStringView store, int variant)
{
    return store.toString() + u':' + QString::number(variant);
}

// The cells of a pushed document ("stores" of the --watch --json line), in the steps' naming.
QStringList cellsOf(const QJsonObject &document)
{
    QStringList cells;
    for (const QJsonValue &store : document.value(u"stores").toArray()) {
        for (const QJsonValue &variant : store[u"variants"].toArray()) {
            const auto index =
                std::find_if(Variant::all().begin(), Variant::all().end(),
                             [&](const Variant &v) { return v.id == variant[u"id"].toString(); });
            cells.append(cell(store[u"id"].toString(), int(index - Variant::all().begin())));
        }
    }
    return cells;
}

QJsonObject documentOf(const TestShop::Request &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// One refresh: the cells that the shop answers as available (all others not), whether the user
// looked at the alerts before it, and the cells pushed after it (none: empty).
struct Step
{
    QStringList offers;
    QStringList pushed;
    bool seenBefore = false;
};

} // namespace

Q_DECLARE_METATYPE(Step)

class tst_PushSink : public QObject, private ShopFixture
{
    Q_OBJECT

private:
    QTemporaryDir m_settingsDir;
    std::shared_ptr<QSet<QString>> m_offers; // in the steps' naming
    std::shared_ptr<bool> m_shopFails;
    std::unique_ptr<PushServer> m_receiver;

    QString pushSettingsPath() const { return m_home->filePath(u"push.json"_s); }

    static bool refreshToEnd(Radar &radar)
    {
        QSignalSpy finished(&radar, &Radar::refreshFinished);
        if (!radar.refresh())
            return false;
        return (!finished.isEmpty() || finished.wait(20000)) && !radar.busy();
    }

    bool refreshWith(Radar &radar, const QStringList &offers, double advance = 60)
    {
        *m_offers = QSet<QString>(offers.begin(), offers.end());
        m_clock.advance(advance);
        return refreshToEnd(radar);
    }

    std::unique_ptr<Radar> makeRadar()
    {
        return std::make_unique<Radar>(m_network, m_shop->url(), cachePath(), m_clock.clock());
    }

    // The receiver's webhook at `path` as a configured target.
    PushTarget webhook(const QString &path, bool failures = false) const
    {
        auto parsed = PushTarget::fromUrl(m_receiver->webhookUrl(path));
        PushTarget target = std::get<PushTarget>(parsed);
        target.failures = failures;
        return target;
    }

    // What a process of the account holds: its alerts, and a push sink in them.
    struct Process
    {
        Process(const QString &settingsPath, PushDelivery &delivery,
                std::chrono::seconds failureAfter = 30min)
            : alerts(StoreOrder::all(), Variant::all()),
              sink(alerts.addSink(std::make_unique<PushSink>(
                  delivery, PushSink::Options{settingsPath, failureAfter})))
        {
            QObject::connect(
                &sink, &PushSink::sent, &sink,
                [this](const QByteArray &, PushMessage::Kind kind, quint64) { sent.append(kind); });
        }
        void follow(Radar &radar)
        {
            alerts.watch(radar);
            sink.follow(radar);
        }

        Alerts alerts;
        PushSink &sink;
        QList<PushMessage::Kind> sent; // what the sink handed to the delivery
    };

    static PushDelivery::Options quick()
    {
        PushDelivery::Options options;
        options.attemptTimeout = 3s;
        options.retryDelays = {};
        return options;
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
        m_shopFails = std::make_shared<bool>(false);
        m_shop->setHandler([offers = m_offers, fails = m_shopFails](const TestShop::Request &r) {
            if (*fails)
                return Answer::withStatus(500);
            return Answer::json(ShopAnswers::answerWith(
                ShopAnswers::locationOf(r), [offers](const Store &store, int variant) {
                    return offers->contains(cell(store.id, variant));
                }));
        });
        m_receiver = std::make_unique<PushServer>();
        QVERIFY(m_receiver->start());
    }

    void cleanup()
    {
        m_receiver.reset();
        m_shop.reset();
    }

    // Refresh by refresh: a watched cell is pushed once when it turns available, with the
    // notification's texts for just the cells pushed; never again while it stays available,
    // whatever the user has looked at; again once it went away and came back.
    void pushedOnce_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        const QString a = cell(u"augsburg", 0);
        const QString b = cell(u"kudamm", 3);
        QTest::newRow("turns available: pushed once while it stays")
            << QList<Step>{{{a}, {a}}, {{a}, {}}, {{a}, {}}};
        QTest::newRow("a second cell joins: only it")
            << QList<Step>{{{a}, {a}}, {{a, b}, {b}}, {{a, b}, {}}};
        QTest::newRow("two at once: one push of both") << QList<Step>{{{b, a}, {a, b}}};
        QTest::newRow("gone and back: pushed again")
            << QList<Step>{{{a}, {a}}, {{}, {}}, {{a}, {a}}, {{a}, {}}};
        QTest::newRow("the user looked: still not pushed again")
            << QList<Step>{{{a}, {a}}, {{a}, {}, true}, {{a, b}, {b}, true}};
    }

    void pushedOnce()
    {
        QFETCH(QList<Step>, steps);
        QVERIFY(PushSettings::save({webhook(u"/hook"_s)}, pushSettingsPath()));
        PushDelivery delivery(quick());
        Process process(pushSettingsPath(), delivery);
        const std::unique_ptr<Radar> radar = makeRadar();
        process.follow(*radar);

        int arrived = 0;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const Step &step = steps.at(i);
            const QString where = u"step %1"_s.arg(i + 1);
            if (step.seenBefore)
                process.alerts.announcer().markSeen();
            QVERIFY2(refreshWith(*radar, step.offers), qPrintable(where));
            QVERIFY(process.sink.settle(10000));
            const int expected = arrived + (step.pushed.isEmpty() ? 0 : 1);
            QCOMPARE(process.sent.size(), expected);
            QTRY_COMPARE(m_receiver->requestCount(), expected);
            if (step.pushed.isEmpty())
                continue;
            arrived = expected;
            const TestShop::Request request = m_receiver->request(arrived - 1);
            QCOMPARE(request.method, QByteArray("POST"));
            QCOMPARE(request.path(), u"/hook"_s);
            const QJsonObject document = documentOf(request);
            QCOMPARE(cellsOf(document), step.pushed);
            QCOMPARE(document.value(u"event").toString(), u"available"_s);
            const QString summary =
                step.pushed.size() == 1
                    ? u"iPhone Duo abholbar"_s
                    : u"iPhone Duo abholbar: %1 Treffer in %1 Stores"_s.arg(step.pushed.size());
            QCOMPARE(document.value(u"summary").toString(), summary);
            const QJsonArray lines = document.value(u"lines").toArray();
            QCOMPARE(lines.size(), step.pushed.size());
            for (const QJsonValue &line : lines)
                QVERIFY2(line.toString().contains(u" – "_s), qPrintable(line.toString()));
            // The members of a --watch --json line.
            for (const QString &member :
                 {u"checked"_s, u"complete"_s, u"failures"_s, u"notice"_s, u"availableStores"_s})
                QVERIFY2(document.contains(member), qPrintable(member));
        }
    }

    // An ntfy target gets the same push as the notification would show for just its cells:
    // the summary as the title, the lines as the body, the shop's product page to open.
    void ntfyAsTheNotification()
    {
        const auto parsed = PushTarget::fromUrl(m_receiver->ntfyUrl(u"abholscout"_s));
        QVERIFY(std::holds_alternative<PushTarget>(parsed));
        QVERIFY(PushSettings::save({std::get<PushTarget>(parsed)}, pushSettingsPath()));
        PushDelivery delivery(quick());
        Process process(pushSettingsPath(), delivery);
        const std::unique_ptr<Radar> radar = makeRadar();
        process.follow(*radar);
        const QString a = cell(u"augsburg", 0);
        const QString b = cell(u"kudamm", 3);
        QVERIFY(refreshWith(*radar, {a}));
        process.alerts.announcer().markSeen();
        QVERIFY(refreshWith(*radar, {a, b}));
        QVERIFY(process.sink.settle(10000));
        QTRY_COMPARE(m_receiver->requestCount(), 2);

        // The second push: kudamm alone, as a notification of that one cell would show it.
        const Store &kudamm = *std::find_if(Store::all().begin(), Store::all().end(),
                                            [](const Store &s) { return s.id == u"kudamm"; });
        const Announcement expected = NotificationText::compose(
            {NotificationText::line(kudamm, Variant::all()[3],
                                    radar->pickups().value(readingKey(kudamm, Variant::all()[3])))},
            1);
        const TestShop::Request request = m_receiver->request(1);
        QCOMPARE(request.path(), u"/abholscout"_s);
        QCOMPARE(QString::fromUtf8(request.header("Title")), expected.summary);
        QCOMPARE(QString::fromUtf8(request.body), expected.lines.join(u'\n'));
        QCOMPARE(QString::fromUtf8(request.header("Click")),
                 MatrixLayout::productPage(m_shop->url()).toString());
        QCOMPARE(request.header("Priority"), QByteArray("4"));
    }

    // Two processes of the account (each its alerts, sink and tracker) on one cache and one
    // target: each newly available cell arrives once, whichever finds it first.
    void twoProcessesOnePush()
    {
        QVERIFY(PushSettings::save({webhook(u"/hook"_s)}, pushSettingsPath()));
        PushDelivery delivery(quick());
        Process first(pushSettingsPath(), delivery);
        Process second(pushSettingsPath(), delivery);
        const std::unique_ptr<Radar> one = makeRadar();
        const std::unique_ptr<Radar> other = makeRadar();
        first.follow(*one);
        second.follow(*other);
        const QString a = cell(u"augsburg", 0);
        const QString b = cell(u"kudamm", 3);
        // Each settled before the next refresh, so that the pushes arrive in a known order;
        // which of the two pushes a cell is the record's to decide.
        const auto refresh = [&](Radar &radar, Process &process, const QStringList &offers,
                                 double advance) {
            QVERIFY(refreshWith(radar, offers, advance));
            QVERIFY(process.sink.settle(10000));
        };
        refresh(*one, first, {a}, 60);
        refresh(*other, second, {a}, 0);
        refresh(*other, second, {a, b}, 60);
        refresh(*one, first, {a, b}, 0);
        QCOMPARE(first.sent.size() + second.sent.size(), 2);
        QTRY_COMPARE(m_receiver->requestCount(), 2);
        QCOMPARE(cellsOf(documentOf(m_receiver->request(0))), QStringList{a});
        QCOMPARE(cellsOf(documentOf(m_receiver->request(1))), QStringList{b});
    }

    // Before the sales start nothing goes out, however long the watch has brought nothing; at
    // the start the first available cell does.
    void nothingBeforeTheStart()
    {
        QVERIFY(PushSettings::save({webhook(u"/hook"_s, true)}, pushSettingsPath()));
        m_clock.set(Launch::date() - Seconds(3 * 3600));
        PushDelivery delivery(quick());
        Process process(pushSettingsPath(), delivery);
        const std::unique_ptr<Radar> radar = makeRadar();
        process.follow(*radar);
        const QString a = cell(u"augsburg", 0);
        *m_offers = {a};
        for (int i = 0; i < 4; ++i) {
            m_clock.advance(40 * 60);
            radar->refresh();
            QVERIFY(!radar->busy());
        }
        QVERIFY(process.sink.settle(10000));
        QCOMPARE(process.sent.size(), 0);
        m_clock.set(Launch::date() + Seconds(60));
        QVERIFY(refreshToEnd(*radar));
        QVERIFY(process.sink.settle(10000));
        QCOMPARE(process.sent, QList<PushMessage::Kind>{PushMessage::Kind::available});
        QTRY_COMPARE(m_receiver->requestCount(), 1);
        QCOMPARE(cellsOf(documentOf(m_receiver->request(0))), QStringList{a});
    }

    // A shop that gives nothing for 30 minutes (from the start of following, with no reading
    // before): the failure is pushed once to the targets that ask for it, with the refresh's
    // failure summary; the first refresh with readings pushes the recovery once.
    void failureAndRecovery()
    {
        QVERIFY(PushSettings::save({webhook(u"/told"_s, true), webhook(u"/quiet"_s)},
                                   pushSettingsPath()));
        PushDelivery delivery(quick());
        Process process(pushSettingsPath(), delivery);
        const std::unique_ptr<Radar> radar = makeRadar();
        process.follow(*radar);
        *m_shopFails = true;

        const auto refreshAfter = [&](double seconds) {
            QVERIFY(refreshWith(*radar, {}, seconds));
            QVERIFY(process.sink.settle(10000));
        };
        refreshAfter(60);
        refreshAfter(28 * 60); // 29 minutes
        QCOMPARE(process.sent.size(), 0);
        refreshAfter(60); // 30 minutes
        QCOMPARE(process.sent, QList<PushMessage::Kind>{PushMessage::Kind::failing});
        refreshAfter(5 * 60);
        refreshAfter(5 * 60);
        QCOMPARE(process.sent.size(), 1);
        QTRY_COMPARE(m_receiver->requestCount(), 1);
        const TestShop::Request failing = m_receiver->request(0);
        QCOMPARE(failing.path(), u"/told"_s);
        const QJsonObject told = documentOf(failing);
        QCOMPARE(told.value(u"event").toString(), u"failing"_s);
        QCOMPARE(told.value(u"summary").toString(),
                 u"Abholscout: seit 30 Minuten keine Daten vom Shop"_s);
        QCOMPARE(told.value(u"lines").toArray().size(), 1);
        QVERIFY(!told.value(u"lines").toArray().at(0).toString().isEmpty());
        QCOMPARE(told.value(u"stores").toArray().size(), 0);

        *m_shopFails = false;
        refreshAfter(60);
        refreshAfter(60);
        QCOMPARE(process.sent, (QList<PushMessage::Kind>{PushMessage::Kind::failing,
                                                         PushMessage::Kind::recovered}));
        QTRY_COMPARE(m_receiver->requestCount(), 2);
        const TestShop::Request recovered = m_receiver->request(1);
        QCOMPARE(recovered.path(), u"/told"_s);
        QCOMPARE(documentOf(recovered).value(u"event").toString(), u"recovered"_s);
        QCOMPARE(documentOf(recovered).value(u"summary").toString(),
                 u"Abholscout: Der Shop liefert wieder Daten"_s);

        // And 30 minutes without readings after that are a failure again.
        *m_shopFails = true;
        refreshAfter(29 * 60);
        QCOMPARE(process.sent.size(), 2);
        refreshAfter(60);
        QCOMPARE(process.sent.size(), 3);
        QCOMPARE(process.sent.last(), PushMessage::Kind::failing);
    }

    // A process that pushed the failure ends before the shop answers again: the next process
    // whose refresh brings readings pushes the recovery, once, and a later failure is news
    // again.
    void recoveryByAnotherProcess()
    {
        QVERIFY(PushSettings::save({webhook(u"/told"_s, true)}, pushSettingsPath()));
        PushDelivery delivery(quick());
        *m_shopFails = true;
        {
            Process ended(pushSettingsPath(), delivery);
            const std::unique_ptr<Radar> radar = makeRadar();
            ended.follow(*radar);
            QVERIFY(refreshWith(*radar, {}, 31 * 60));
            QVERIFY(ended.sink.settle(10000));
            QCOMPARE(ended.sent, QList<PushMessage::Kind>{PushMessage::Kind::failing});
        }
        *m_shopFails = false;
        Process process(pushSettingsPath(), delivery);
        const std::unique_ptr<Radar> radar = makeRadar();
        process.follow(*radar);
        for (int i = 0; i < 2; ++i) {
            QVERIFY(refreshWith(*radar, {}));
            QVERIFY(process.sink.settle(10000));
        }
        QCOMPARE(process.sent, QList<PushMessage::Kind>{PushMessage::Kind::recovered});
        *m_shopFails = true;
        QVERIFY(refreshWith(*radar, {}, 31 * 60));
        QVERIFY(process.sink.settle(10000));
        QCOMPARE(process.sent, (QList<PushMessage::Kind>{PushMessage::Kind::recovered,
                                                         PushMessage::Kind::failing}));
        QTRY_COMPARE(m_receiver->requestCount(), 3);
    }

    // A target that never answers holds up no refresh: refreshes end, and their news are
    // claimed, while its first push is still open.
    void hangingTarget()
    {
        m_receiver->setDefault(PushServer::never());
        QVERIFY(PushSettings::save({webhook(u"/hook"_s)}, pushSettingsPath()));
        PushDelivery::Options options = quick();
        options.attemptTimeout = 60s;
        PushDelivery delivery(options);
        Process process(pushSettingsPath(), delivery);
        const std::unique_ptr<Radar> radar = makeRadar();
        process.follow(*radar);
        const QString a = cell(u"augsburg", 0);
        const QString b = cell(u"kudamm", 3);
        QVERIFY(refreshWith(*radar, {a}));
        QVERIFY(process.sink.settle(10000));
        QTRY_COMPARE(m_receiver->requestCount(), 1);
        QCOMPARE(m_receiver->request(0).state, TestShop::State::open);
        QVERIFY(refreshWith(*radar, {a, b}));
        QVERIFY(refreshWith(*radar, {a, b}));
        QVERIFY(process.sink.settle(10000));
        QCOMPARE(process.sent.size(), 2);
        QCOMPARE(m_receiver->request(0).state, TestShop::State::open);
    }
};

QTEST_GUILESS_MAIN(tst_PushSink)
#include "tst_pushsink.moc"
