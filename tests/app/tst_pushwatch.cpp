// Two processes of one account push to one target: the window's alerts (Notifications, in this
// process, on a tracker of its own) and `abholscout --watch` as a child, on one home, one cache
// and one loopback shop; their clocks move together (the child's from a file, libfaketime).

#include "app/childsetup.h"
#include "model/instant.h"
#include "model/store.h"
#include "model/variant.h"
#include "push/pushdelivery.h"
#include "push/pushsettings.h"
#include "push/pushsink.h"
#include "push/pushtarget.h"
#include "support/pushserver.h"
#include "support/shopanswers.h"
#include "support/testbus.h"
#include "support/testclock.h"
#include "support/testsettings.h"
#include "support/testshop.h"
#include "tracker/radar.h"
#include "ui/notifications.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;
using namespace ChildSetup;

namespace {

using Answer = TestShop::Answer;

// The reading keys of a pushed document's cells.
QStringList cellsOf(const QByteArray &body)
{
    QStringList cells;
    const QJsonObject document = QJsonDocument::fromJson(body).object();
    for (const QJsonValue &entry : document.value(u"stores").toArray()) {
        for (const QJsonValue &v : entry[u"variants"].toArray())
            cells.append(readingKey(store(entry[u"id"].toString()), variant(v[u"id"].toString())));
    }
    return cells;
}

} // namespace

class tst_PushWatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void onePushPerCell();
};

// How long a push may take to arrive: on a loaded machine (the sanitized suite runs beside
// other tests) a first attempt can run into its 10 s deadline and the retry comes 10 s later.
constexpr int pushWaitMs = 90000;

// Refresh by refresh, the one of the two processes that finds a newly available cell first
// pushes it, the other not: each cell arrives once, and once more after it went away and came
// back; the child's end lets its last claims go out.
void tst_PushWatch::onePushPerCell()
{
    if (QByteArrayLiteral(ABHOLSCOUT_FAKETIME).isEmpty())
        QSKIP("libfaketime.so.1 not found (Debian package faketime, installed by tools/deps.sh)");
    QVERIFY(germany.isValid());
    QTemporaryDir home;
    QVERIFY(home.isValid());
    TestBus bus;
    QVERIFY2(bus.start(), "dbus-daemon did not start (tools/deps.sh installs it)");
    QVERIFY(bus.becomeSessionBus());
    // This process's settings are the child's: the same push targets.
    useTestSettings(home.filePath(u"config"_s));
    QCOMPARE(PushSettings::defaultPath(), home.filePath(u"config/Abholscout/push.json"_s));

    TestShop shop;
    QVERIFY(shop.start());
    const Store &augsburg = store(u"augsburg"_s);
    const Store &kudamm = store(u"kudamm"_s);
    const QString a = readingKey(augsburg, Variant::all()[0]);
    const QString b = readingKey(kudamm, Variant::all()[3]);
    QSet<QString> offers;
    shop.setHandler([&offers](const TestShop::Request &request) {
        return Answer::json(ShopAnswers::answerWith(
            ShopAnswers::locationOf(request), [&offers](const Store &s, int v) {
                return offers.contains(readingKey(s, Variant::all()[std::size_t(v)]));
            }));
    });

    PushServer receiver;
    QVERIFY(receiver.start());
    const auto target = PushTarget::fromUrl(receiver.webhookUrl(u"/hook"_s));
    QVERIFY(std::holds_alternative<PushTarget>(target));
    QVERIFY(PushSettings::save({std::get<PushTarget>(target)}));

    // The child's clock, from a file read at every look.
    const QString clockFile = home.filePath(u"clock"_s);
    const auto setClock = [&clockFile](const QDateTime &at) {
        QFile file(clockFile);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(fakeTime(at).toUtf8() + '\n') > 0;
    };
    QVERIFY(setClock(afterLaunch));
    QProcessEnvironment env =
        frozenClockEnvironment(home.path(), shop.url().toString(), afterLaunch);
    env.remove(u"FAKETIME"_s);
    env.insert(u"FAKETIME_TIMESTAMP_FILE"_s, clockFile);
    env.insert(u"FAKETIME_NO_CACHE"_s, u"1"_s);
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address());

    // The window's side: its alerts and a tracker on the same cache, refreshed by hand.
    TestClock clock(instant(afterLaunch));
    QNetworkAccessManager network;
    Notifications notifications;
    Radar radar(network, shop.url(), home.filePath(u"data/Abholscout/stores-v2.json"_s),
                clock.clock());
    QWidget window;
    notifications.addWindow(&window, radar);
    // A refresh to its end, and what its news claimed in the record handed to the delivery.
    const auto windowRefresh = [&radar, &notifications] {
        QSignalSpy finished(&radar, &Radar::refreshFinished);
        return radar.refresh() && finished.wait(20000) && !radar.busy() &&
               notifications.pushSink().settle(10000);
    };

    offers = {a}; // for the child's first refresh, at its start
    QProcess watch;
    watch.setProcessEnvironment(env);
    watch.setProgram(QStringLiteral(ABHOLSCOUT_EXE));
    watch.setArguments({u"--watch"_s, u"--json"_s});
    watch.start();
    QVERIFY(watch.waitForStarted(30000));
    const auto cleanUp = qScopeGuard([&watch] {
        if (watch.state() != QProcess::NotRunning) {
            watch.kill();
            watch.waitForFinished(10000);
        }
    });
    int queries = 0; // the shop's requests so far, 16 a refresh
    const auto watchRefreshes = [&] {
        queries += 16;
        QTRY_COMPARE_WITH_TIMEOUT(shop.requestCount(), queries, 30000);
    };

    // 1: the child finds A first and pushes it; the window's refresh then finds it too.
    watchRefreshes();
    QTRY_COMPARE_WITH_TIMEOUT(receiver.requestCount(), 1, pushWaitMs);
    QVERIFY(windowRefresh());
    queries += 16;

    // 2, five minutes on: the window finds B first. The child's next automatic refresh comes
    // once the window's is an interval old (a younger one it would take in instead of asking)
    // and finds both, pushing neither.
    offers = {a, b};
    clock.set(instant(afterLaunch.addSecs(300)));
    QVERIFY(windowRefresh());
    queries += 16;
    QTRY_COMPARE_WITH_TIMEOUT(receiver.requestCount(), 2, pushWaitMs);
    QVERIFY(setClock(afterLaunch.addSecs(610)));
    watchRefreshes();

    // 3: A goes away (both see it), 4: it comes back, the child first.
    offers = {b};
    QVERIFY(setClock(afterLaunch.addSecs(920)));
    watchRefreshes();
    clock.set(instant(afterLaunch.addSecs(930)));
    QVERIFY(windowRefresh());
    queries += 16;
    offers = {a, b};
    QVERIFY(setClock(afterLaunch.addSecs(1240)));
    watchRefreshes();
    QTRY_COMPARE_WITH_TIMEOUT(receiver.requestCount(), 3, pushWaitMs);
    clock.set(instant(afterLaunch.addSecs(1250)));
    QVERIFY(windowRefresh());
    queries += 16;

    // The child ends with its claims settled and its pushes out; the window's were settled
    // after each of its refreshes.
    QSignalSpy ended(&watch, &QProcess::finished);
    QCOMPARE(::kill(pid_t(watch.processId()), SIGTERM), 0);
    QVERIFY(ended.wait(30000));
    QCOMPARE(watch.exitCode(), 0);
    QTRY_COMPARE(notifications.pushDelivery().finish(0), true);

    QCOMPARE(receiver.requestCount(), 3);
    QCOMPARE(cellsOf(receiver.request(0).body), QStringList{a});
    QCOMPARE(cellsOf(receiver.request(1).body), QStringList{b});
    QCOMPARE(cellsOf(receiver.request(2).body), QStringList{a});
    QCOMPARE(shop.requestCount(), queries);
}

QTEST_MAIN(tst_PushWatch)
#include "tst_pushwatch.moc"
