#include "display/refreshnotice.h"
#include "model/instant.h"
#include "model/launch.h"
#include "model/store.h"
#include "model/variant.h"
#include "support/shopanswers.h"
#include "support/shopfixture.h"
#include "support/testshop.h"
#include "tracker/cachefile.h"
#include "tracker/radar.h"
#include "tracker/refreshloop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

Instant at(double secondsAfterLaunch)
{
    return Launch::date() + Seconds(secondsAfterLaunch);
}

using ShopAnswers::complete;

// An instant as the shop writes it in an HTTP date.
QByteArray httpDate(Instant instant)
{
    return QLocale::c()
        .toString(Instants::toDateTime(instant).toUTC(),
                  QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

} // namespace

class tst_RefreshLoop : public QObject, private ShopFixture
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void openedBeforeLaunch_data();
    void openedBeforeLaunch();
    void openedAfterLaunchWithAutomaticOff();
    void dueAfterTheInterval_data();
    void dueAfterTheInterval();
    void manualRefreshMovesTheNextOne();
    void automaticReadAtEveryTick();
    void waitsForRetryAfter_data();
    void waitsForRetryAfter();
    void buttonDoesNotWait();
    void backsOffOnRefusals_data();
    void backsOffOnRefusals();
    void clockSetBackEndsTheWait();
    void waitsForAnotherTrackersRetryAfter_data();
    void waitsForAnotherTrackersRetryAfter();
    void keptWaitOfAnotherShop_data();
    void keptWaitOfAnotherShop();

    void oneRefreshForTwoWindows();
    void keptRefreshOfAnother_data();
    void keptRefreshOfAnother();
    void partialRefreshIsNoOnesInterval();

    void ticksEverySecondButNotDuringARefresh();
    void stopDuringTheSleep();
    void stopDuringARefresh();

private:
    // Builds the tracker and its loop, driven by hand unless `realTimer`.
    void build(bool realTimer = false);
    enum class Tick { quiet, refreshed, broken };
    // One tick by hand at `instant`; a refresh that it starts is run to its end.
    Tick tickAt(Instant instant);
    bool awaitRefreshEnd();

    bool m_automatic = true;
    std::unique_ptr<Radar> m_radar;
    std::unique_ptr<RefreshLoop> m_loop;
    std::unique_ptr<QSignalSpy> m_finished;
    std::unique_ptr<QSignalSpy> m_ticked;
};

void tst_RefreshLoop::init()
{
    startShop(at(100));
    m_shop->setHandler(complete());
    m_automatic = true;
}

void tst_RefreshLoop::cleanup()
{
    m_ticked.reset();
    m_finished.reset();
    m_loop.reset();
    m_radar.reset();
    m_shop.reset();
}

void tst_RefreshLoop::build(bool realTimer)
{
    m_radar = std::make_unique<Radar>(m_network, m_shop->url(), cachePath(), m_clock.clock());
    m_loop = std::make_unique<RefreshLoop>(*m_radar, [this] { return m_automatic; });
    if (!realTimer)
        m_loop->setTickInterval(0);
    m_finished = std::make_unique<QSignalSpy>(m_radar.get(), &Radar::refreshFinished);
    m_ticked = std::make_unique<QSignalSpy>(m_loop.get(), &RefreshLoop::ticked);
}

bool tst_RefreshLoop::awaitRefreshEnd()
{
    const qsizetype before = m_finished->size();
    if (!m_radar->busy())
        return false;
    return m_finished->wait(20000) && m_finished->size() == before + 1 && !m_radar->busy();
}

tst_RefreshLoop::Tick tst_RefreshLoop::tickAt(Instant instant)
{
    m_clock.set(instant);
    const qsizetype ticks = m_ticked->size();
    m_loop->tick();
    if (m_ticked->size() != ticks + 1 || m_radar->now() != instant) {
        qWarning("the tick did not set now");
        return Tick::broken;
    }
    // A refresh that passes its guards marks itself busy before tick() returns.
    if (!m_radar->busy())
        return Tick::quiet;
    if (!awaitRefreshEnd() || m_radar->lastAttempt() != instant) {
        qWarning("the refresh did not end, or did not start at the tick");
        return Tick::broken;
    }
    return Tick::refreshed;
}

void tst_RefreshLoop::openedBeforeLaunch_data()
{
    QTest::addColumn<double>("firstLiveTick"); // seconds after the launch instant
    QTest::addColumn<bool>("automatic");

    QTest::newRow("tick at the launch instant") << 0.0 << false;
    QTest::newRow("tick 0.4 s after the launch") << 0.4 << false;
    QTest::newRow("automatic on") << 0.0 << true;
}

void tst_RefreshLoop::openedBeforeLaunch()
{
    QFETCH(double, firstLiveTick);
    QFETCH(bool, automatic);

    m_automatic = automatic;
    m_clock.set(at(-2.5));
    build();
    m_loop->start();
    QVERIFY(m_loop->isRunning());
    QCOMPARE(m_radar->busy(), false);
    QCOMPARE(m_radar->lastAttempt(), std::nullopt);

    // Before the launch the clock moves and nothing is asked.
    QSignalSpy now(m_radar.get(), &Radar::nowChanged);
    QCOMPARE(tickAt(at(-1.5)), Tick::quiet);
    QCOMPARE(tickAt(at(-0.5)), Tick::quiet);
    QCOMPARE(now.size(), 2);
    QCOMPARE(m_radar->lastAttempt(), std::nullopt);

    // The first tick at or after the launch refreshes, whatever automatic says.
    QCOMPARE(tickAt(at(firstLiveTick)), Tick::refreshed);
    QCOMPARE(m_radar->completed(), 16);
    QCOMPARE(m_shop->requestCount(), 16);

    // Once, not again at the next tick.
    QCOMPARE(tickAt(at(firstLiveTick + 1)), Tick::quiet);
    QCOMPARE(m_finished->size(), 1);
    QCOMPARE(m_shop->requestCount(), 16);
}

void tst_RefreshLoop::openedAfterLaunchWithAutomaticOff()
{
    m_automatic = false;
    build();
    m_loop->start();
    QVERIFY(awaitRefreshEnd()); // the refresh on opening
    QCOMPARE(m_radar->lastAttempt(), at(100));
    QCOMPARE(m_shop->requestCount(), 16);

    for (const double t : {101.0, 102.0, 400.0, 1100.0, 5000.0})
        QCOMPARE(tickAt(at(t)), Tick::quiet);
    QCOMPARE(m_radar->now(), at(5000));
    QCOMPARE(m_radar->lastAttempt(), at(100));
    QCOMPARE(m_finished->size(), 1);
    QCOMPARE(m_shop->requestCount(), 16);
}

void tst_RefreshLoop::dueAfterTheInterval_data()
{
    QTest::addColumn<double>("sinceLastAttempt");
    QTest::addColumn<bool>("due");

    QTest::newRow("1 s") << 1.0 << false;
    QTest::newRow("299.5 s") << 299.5 << false;
    QTest::newRow("299.999 s") << 299.999 << false;
    QTest::newRow("exactly 300 s") << 300.0 << true;
    QTest::newRow("300.5 s") << 300.5 << true;
    QTest::newRow("an hour") << 3600.0 << true;
    // The clock was set back after the last attempt: waiting for it to catch up would stall.
    QTest::newRow("clock set back 1 s") << -1.0 << true;
    QTest::newRow("clock set back 50 s") << -50.0 << true;
}

void tst_RefreshLoop::dueAfterTheInterval()
{
    QFETCH(double, sinceLastAttempt);
    QFETCH(bool, due);

    build();
    m_loop->start();
    QVERIFY(awaitRefreshEnd());
    QCOMPARE(m_radar->lastAttempt(), at(100));

    QCOMPARE(tickAt(at(100 + sinceLastAttempt)), due ? Tick::refreshed : Tick::quiet);
    QCOMPARE(m_shop->requestCount(), due ? 32 : 16);
}

void tst_RefreshLoop::manualRefreshMovesTheNextOne()
{
    build();
    m_loop->start();
    QVERIFY(awaitRefreshEnd());
    QCOMPARE(tickAt(at(200)), Tick::quiet);

    // The refresh button, 100 s after the automatic refresh.
    m_clock.set(at(200));
    QVERIFY(m_radar->refresh());
    QVERIFY(awaitRefreshEnd());
    QCOMPARE(m_radar->lastAttempt(), at(200));

    QCOMPARE(tickAt(at(400)), Tick::quiet); // 300 s after the automatic one, 200 s after the button
    QCOMPARE(tickAt(at(499.5)), Tick::quiet);
    QCOMPARE(tickAt(at(500)), Tick::refreshed);
    QCOMPARE(m_shop->requestCount(), 48);
}

void tst_RefreshLoop::automaticReadAtEveryTick()
{
    build();
    m_loop->start();
    QVERIFY(awaitRefreshEnd());

    m_automatic = false;
    QCOMPARE(tickAt(at(400)), Tick::quiet);
    QCOMPARE(tickAt(at(401)), Tick::quiet);
    m_automatic = true;
    QCOMPARE(tickAt(at(402)), Tick::refreshed);
    m_automatic = false;
    QCOMPARE(tickAt(at(702)), Tick::quiet);
    QCOMPARE(tickAt(at(5000)), Tick::quiet);
    m_automatic = true;
    QCOMPARE(tickAt(at(5001)), Tick::refreshed);
    QCOMPARE(m_radar->now(), at(5001));
    QCOMPARE(m_shop->requestCount(), 48);
}

void tst_RefreshLoop::waitsForRetryAfter_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("retryAfter"); // "date+N": an HTTP date N s after the answer
    QTest::addColumn<double>("due");            // the first tick that refreshes again

    // The refusal comes with the refresh on opening, at 100 s.
    QTest::newRow("429, 600 s") << 429 << QByteArray("600") << 700.0;
    QTest::newRow("429, HTTP date 1000 s ahead") << 429 << QByteArray("date+1000") << 1100.0;
    QTest::newRow("429, two hours: one at most") << 429 << QByteArray("7200") << 3700.0;
    QTest::newRow("503, 600 s") << 503 << QByteArray("600") << 700.0;
    QTest::newRow("429, 60 s: the interval still holds") << 429 << QByteArray("60") << 400.0;
    // Without a wait to go by, the refusal doubles the interval instead.
    QTest::newRow("429 without Retry-After: twice the interval") << 429 << QByteArray() << 700.0;
}

// A refusal with Retry-After: the loop sends nothing before that time, then refreshes as usual.
void tst_RefreshLoop::waitsForRetryAfter()
{
    QFETCH(int, status);
    QFETCH(QByteArray, retryAfter);
    QFETCH(double, due);

    if (retryAfter.startsWith("date+"))
        retryAfter = httpDate(at(100 + retryAfter.mid(5).toDouble()));
    bool refusing = true;
    m_shop->setHandler([&](const TestShop::Request &request) {
        if (!refusing)
            return complete()(request);
        TestShop::Answer answer =
            TestShop::Answer::withStatus(status, "text/html", "<p>Später</p>");
        if (!retryAfter.isEmpty())
            answer.header("Retry-After", retryAfter);
        return answer;
    });
    build();
    m_loop->start();
    QVERIFY(awaitRefreshEnd());
    const int refused = m_shop->requestCount();
    // A 503 that asks to wait ends the querying as a 429 does: the first wave only.
    QCOMPARE(refused, 4);
    refusing = false;

    for (const double t : {400.0, 401.0, due - 0.5}) {
        if (t < due)
            QCOMPARE(tickAt(at(t)), Tick::quiet);
    }
    QCOMPARE(m_shop->requestCount(), refused);
    QCOMPARE(tickAt(at(due)), Tick::refreshed);
    QCOMPARE(m_shop->requestCount(), refused + 16);
    QCOMPARE(RefreshNotice::of(m_radar->outcome()), std::nullopt);
}

void tst_RefreshLoop::backsOffOnRefusals_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("retryAfter");
    // The seconds from one refresh's start to the next: the first refused, each after the last
    // refused one, the last one after the refusals is answered completely.
    QTest::addColumn<QList<double>>("gaps");

    const QList<double> doubling{300, 600, 1200, 2400, 3600, 3600, 3600};
    QTest::newRow("403") << 403 << QByteArray() << doubling;
    QTest::newRow("429 without Retry-After") << 429 << QByteArray() << doubling;
    // A wait shorter than the interval: one refusal keeps the five minutes, the second in a row
    // doubles them.
    QTest::newRow("503, Retry-After 60 s")
        << 503 << QByteArray("60") << QList<double>{300, 300, 600, 1200, 2400, 3600, 3600};
    // The wait holds the refresh off longer than the interval: the later of both counts.
    QTest::newRow("503, Retry-After 600 s")
        << 503 << QByteArray("600") << QList<double>{300, 600, 600, 1200, 2400, 3600, 3600};
    QTest::newRow("429, Retry-After 600 s")
        << 429 << QByteArray("600") << QList<double>{300, 600, 600, 1200, 2400, 3600, 3600};
}

// Refusals that name no wait, or refusals in two refreshes in a row, double the automatic
// interval up to an hour; the first complete refresh brings back five minutes. Counted as
// requests at the shop, at clock instants stepped by hand.
void tst_RefreshLoop::backsOffOnRefusals()
{
    QFETCH(int, status);
    QFETCH(QByteArray, retryAfter);
    QFETCH(QList<double>, gaps);

    bool refusing = false;
    m_shop->setHandler([&](const TestShop::Request &request) {
        if (!refusing)
            return complete()(request);
        TestShop::Answer answer =
            TestShop::Answer::withStatus(status, "text/html", "<p>Zu viele Anfragen</p>");
        if (!retryAfter.isEmpty())
            answer.header("Retry-After", retryAfter);
        return answer;
    });
    build();
    QSignalSpy changed(m_loop.get(), &RefreshLoop::intervalChanged);
    m_loop->start();
    QVERIFY(awaitRefreshEnd());
    QCOMPARE(m_shop->requestCount(), 16);
    QCOMPARE(m_loop->interval(), 300.0);
    QCOMPARE(m_loop->backedOffUntil(), std::nullopt);

    refusing = true;
    double t = 100;
    double lastInterval = 300;
    for (qsizetype i = 0; i < gaps.size(); ++i) {
        const bool last = i == gaps.size() - 1;
        refusing = !last;
        const int before = m_shop->requestCount();
        QCOMPARE(tickAt(at(t + gaps.at(i) - 1)), Tick::quiet);
        QCOMPARE(m_shop->requestCount(), before);
        t += gaps.at(i);
        QCOMPARE(tickAt(at(t)), Tick::refreshed);
        // A refusal ends the querying with the first wave.
        QCOMPARE(m_shop->requestCount(), before + (last ? 16 : 4));
        if (last)
            break;
        // Told as the instant of the next refresh, once the interval is longer than five minutes.
        const double next = gaps.at(i + 1);
        if (m_loop->interval() > 300)
            QCOMPARE(m_loop->backedOffUntil(), std::optional<Instant>(at(t + next)));
        else
            QCOMPARE(m_loop->backedOffUntil(), std::nullopt);
        lastInterval = m_loop->interval();
    }
    QCOMPARE(lastInterval, 3600.0);
    QCOMPARE(RefreshNotice::of(m_radar->outcome()), std::nullopt);
    QCOMPARE(m_loop->interval(), 300.0);
    QCOMPARE(m_loop->backedOffUntil(), std::nullopt);
    // 300, 600, 1200, 2400, 3600 and back: five changes, none while the hour holds.
    QCOMPARE(changed.size(), 5);
    QCOMPARE(tickAt(at(t + 299)), Tick::quiet);
    QCOMPARE(tickAt(at(t + 300)), Tick::refreshed);
}

// The button asks the shop at once, whatever it asked for.
void tst_RefreshLoop::buttonDoesNotWait()
{
    m_shop->setDefault(TestShop::Answer::withStatus(429).header("Retry-After", "3600"));
    m_shop->setHandler({});
    build();
    m_loop->start();
    QVERIFY(awaitRefreshEnd());
    QCOMPARE(m_radar->notBefore(), std::optional<Instant>(at(3700)));

    m_shop->setHandler(complete());
    QCOMPARE(tickAt(at(500)), Tick::quiet);
    m_clock.set(at(501));
    QVERIFY(m_radar->refresh());
    QVERIFY(awaitRefreshEnd());
    QCOMPARE(RefreshNotice::of(m_radar->outcome()), std::nullopt);
    QCOMPARE(m_shop->requestCount(), 4 + 16);
    // The automatic loop still waits for the shop's hour.
    QCOMPARE(tickAt(at(1000)), Tick::quiet);
    QCOMPARE(tickAt(at(3700)), Tick::refreshed);
}

// After a refusal with the longest wait, the clock is set back by an hour: the wait's end, now
// two hours ahead, no longer holds the loop off (as a last attempt in the future does not).
void tst_RefreshLoop::clockSetBackEndsTheWait()
{
    m_shop->setDefault(TestShop::Answer::withStatus(429).header("Retry-After", "3600"));
    m_shop->setHandler({});
    m_clock.set(at(7300));
    build();
    m_loop->start();
    QVERIFY(awaitRefreshEnd());
    QCOMPARE(m_radar->notBefore(), std::optional<Instant>(at(10900)));

    m_shop->setHandler(complete());
    QCOMPARE(tickAt(at(7301)), Tick::quiet); // the shop's hour still runs
    QCOMPARE(tickAt(at(3701)), Tick::refreshed);
    QCOMPARE(RefreshNotice::of(m_radar->outcome()), std::nullopt);
}

void tst_RefreshLoop::waitsForAnotherTrackersRetryAfter_data()
{
    QTest::addColumn<bool>("openedAfter"); // the loop starts after the other's refusal
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<double>("refusedAt");
    QTest::addColumn<double>("due"); // the first tick that refreshes

    QTest::newRow("opened after the refusal") << true << true << 100.0 << 700.0;
    // The refresh on opening is owed, not dropped: it comes when the wait is over.
    QTest::newRow("opened after the refusal, automatic off") << true << false << 100.0 << 700.0;
    // Read when the next refresh is due, 300 s after the one on opening.
    QTest::newRow("running when the refusal came") << false << true << 150.0 << 750.0;
}

// Another tracker on the same cache (another window, --watch, a --once run from cron) was
// asked to wait: the shop's wait is kept beside the cache, and this loop sends nothing before
// it either, then refreshes as usual.
void tst_RefreshLoop::waitsForAnotherTrackersRetryAfter()
{
    QFETCH(bool, openedAfter);
    QFETCH(bool, automatic);
    QFETCH(double, refusedAt);
    QFETCH(double, due);

    bool refusing = false;
    m_shop->setHandler([&refusing](const TestShop::Request &request) {
        if (refusing)
            return TestShop::Answer::withStatus(503).header("Retry-After", "600");
        return complete()(request);
    });
    m_automatic = automatic;
    const auto refuseTheOther = [&] {
        refusing = true;
        m_clock.set(at(refusedAt));
        Radar other(m_network, m_shop->url(), cachePath(), m_clock.clock());
        QSignalSpy finished(&other, &Radar::refreshFinished);
        QVERIFY(other.refresh());
        QVERIFY(finished.wait(20000));
        QCOMPARE(other.outcome(), Radar::Outcome::noData);
        refusing = false;
    };

    int requests = 0;
    if (openedAfter) {
        refuseTheOther();
        if (QTest::currentTestFailed())
            return;
        requests = m_shop->requestCount();
        QCOMPARE(requests, 4);
        build();
        m_loop->start();
        QVERIFY(!m_radar->busy()); // no refresh on opening
    } else {
        build();
        m_loop->start();
        QVERIFY(awaitRefreshEnd());
        refuseTheOther();
        if (QTest::currentTestFailed())
            return;
        requests = m_shop->requestCount();
        QCOMPARE(requests, 16 + 4);
    }
    QCOMPARE(m_shop->requestCount(), requests);

    for (const double t : {400.0, 401.0, due - 0.5})
        QCOMPARE(tickAt(at(t)), Tick::quiet);
    QCOMPARE(m_shop->requestCount(), requests);
    QCOMPARE(tickAt(at(due)), Tick::refreshed);
    QCOMPARE(m_shop->requestCount(), requests + 16);
    QCOMPARE(RefreshNotice::of(m_radar->outcome()), std::nullopt);
}

void tst_RefreshLoop::keptWaitOfAnotherShop_data()
{
    QTest::addColumn<QString>("shop"); // whose wait is kept; %1: this shop's port
    QTest::addColumn<double>("ends");  // seconds after the launch
    QTest::addColumn<bool>("holds");

    QTest::newRow("this shop's") << u"http://127.0.0.1:%1"_s << 700.0 << true;
    QTest::newRow("another port's") << u"http://127.0.0.1:9"_s << 700.0 << false;
    QTest::newRow("another host's") << u"http://localhost:%1"_s << 700.0 << false;
    QTest::newRow("over") << u"http://127.0.0.1:%1"_s << 100.0 << false;
    // More than an hour ahead: the clock has been set back since.
    QTest::newRow("far ahead") << u"http://127.0.0.1:%1"_s << 3701.0 << false;
}

// A wait kept beside the cache holds off the refresh on opening only when this shop asked for
// it and it has neither passed nor lies more than an hour ahead.
void tst_RefreshLoop::keptWaitOfAnotherShop()
{
    QFETCH(QString, shop);
    QFETCH(double, ends);
    QFETCH(bool, holds);

    // As another process left it, whatever its clock said then.
    const CacheFile::ShopWait kept{shop.arg(m_shop->port()), at(ends)};
    QVERIFY(QDir().mkpath(QFileInfo(cachePath()).absolutePath()));
    QFile file(CacheFile::waitPath(cachePath()));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(CacheFile::encodeWait(kept)) > 0);
    file.close();
    QCOMPARE(CacheFile::loadWait(cachePath()), std::optional(kept));
    build();
    m_loop->start();
    QCOMPARE(m_radar->busy(), !holds);
    if (!holds)
        QVERIFY(awaitRefreshEnd());
    QCOMPARE(m_shop->requestCount(), holds ? 0 : 16);
}

namespace {

// A second window's tracker and loop on the same cache and clock, driven by hand.
struct SecondWindow
{
    SecondWindow(QNetworkAccessManager &network, const QUrl &shop, const QString &cache,
                 const Clock &clock)
        : radar(network, shop, cache, clock), loop(radar, [] { return true; }),
          finished(&radar, &Radar::refreshFinished)
    {
        loop.setTickInterval(0);
    }

    Radar radar;
    RefreshLoop loop;
    QSignalSpy finished;
};

} // namespace

// Two windows on one cache: each asks when it opens, then the first one due takes in the other's
// refresh, and from then on, in step, whichever loop comes first in an interval asks the shop and
// the other takes in what it brought. Over four intervals the shop sees 16 requests each, not 32.
void tst_RefreshLoop::oneRefreshForTwoWindows()
{
    build();
    SecondWindow second(m_network, m_shop->url(), cachePath(), m_clock.clock());
    QSignalSpy secondBusy(&second.radar, &Radar::busyChanged);

    m_clock.set(at(100));
    m_loop->start();
    QVERIFY(awaitRefreshEnd());
    QCOMPARE(m_radar->outcome(), Radar::Outcome::complete);
    QCOMPARE(m_shop->requestCount(), 16);
    QVERIFY(QFileInfo(CacheFile::refreshPath(cachePath())).isFile());

    // Opened a minute later, the second window asks: the user has just opened it.
    m_clock.set(at(160));
    second.loop.start();
    QVERIFY(second.radar.busy());
    QVERIFY(second.finished.wait(20000));
    QCOMPARE(m_shop->requestCount(), 32);

    // The first, due at 400, takes in the second's refresh of 160: no request, the second
    // window's readings and its start, and from then on both are due at the same instants.
    const qsizetype finishedBefore = m_finished->size();
    QCOMPARE(tickAt(at(400)), Tick::quiet);
    QCOMPARE(m_finished->size(),
             finishedBefore + 1); // ended at once, as a refresh that asks no one
    QCOMPARE(m_shop->requestCount(), 32);
    QCOMPARE(m_radar->pickups(), second.radar.pickups());
    QCOMPARE(m_radar->pickups().size(), 128);
    QCOMPARE(m_radar->lastAttempt(), std::optional(at(160)));
    QCOMPARE(m_radar->outcome(), Radar::Outcome::complete);
    QCOMPARE(m_radar->completed(), 0);

    // Due at the same instant, 300 s after the refresh both count: the one that ticks first
    // asks, the other ticks a second later and takes it in. The second window goes first in
    // every other interval.
    for (int interval = 1; interval <= 4; ++interval) {
        const double due = 160.0 + 300.0 * interval;
        const bool secondFirst = interval % 2 == 1;
        QCOMPARE(tickAt(at(due - 1)), Tick::quiet);
        second.loop.tick(); // at due - 1 as well: not due
        QVERIFY(!second.radar.busy());
        const qsizetype secondFinished = second.finished.size();
        const qsizetype secondBusyBefore = secondBusy.size();
        m_clock.set(at(due));
        if (secondFirst) {
            second.loop.tick();
            QVERIFY(second.radar.busy());
            QVERIFY(second.finished.wait(20000));
            QCOMPARE(second.radar.outcome(), Radar::Outcome::complete);
            QCOMPARE(tickAt(at(due + 1)), Tick::quiet);
            QCOMPARE(m_radar->lastAttempt(), std::optional(at(due)));
            QCOMPARE(m_radar->pickups(), second.radar.pickups());
        } else {
            QCOMPARE(tickAt(at(due)), Tick::refreshed);
            m_clock.set(at(due + 1));
            second.loop.tick();
            QCOMPARE(second.finished.size(), secondFinished + 1);
            QCOMPARE(secondBusy.size(), secondBusyBefore + 2); // busy and idle, for followers
            QVERIFY(!second.radar.busy());
            QCOMPARE(second.radar.lastAttempt(), std::optional(at(due)));
            QCOMPARE(second.radar.pickups(), m_radar->pickups());
        }
        QCOMPARE(m_shop->requestCount(), 32 + 16 * interval);
    }
    // The button always asks, whatever was refreshed a moment ago.
    m_clock.set(at(1361));
    QVERIFY(second.radar.refresh());
    QVERIFY(second.finished.wait(20000));
    QCOMPARE(m_shop->requestCount(), 32 + 16 * 5);
}

void tst_RefreshLoop::keptRefreshOfAnother_data()
{
    QTest::addColumn<QString>("shop");   // whose refresh is kept; %1: this shop's port
    QTest::addColumn<bool>("own");       // kept by the very tracker that ticks
    QTest::addColumn<double>("started"); // seconds after the launch; the loop is due at 400
    QTest::addColumn<bool>("cacheFile"); // the cache is there to be read
    QTest::addColumn<int>("requests");   // at the tick at 400

    const QString here = u"http://127.0.0.1:%1"_s;
    QTest::newRow("a second ago") << here << false << 399.0 << true << 0;
    QTest::newRow("299 s ago") << here << false << 101.0 << true << 0;
    QTest::newRow("300 s ago") << here << false << 100.0 << true << 16;
    QTest::newRow("another port's") << u"http://127.0.0.1:9"_s << false << 399.0 << true << 16;
    QTest::newRow("its own") << here << true << 399.0 << true << 16;
    // Dated ahead: the other's clock ran fast, or this one has been set back since.
    QTest::newRow("dated ahead") << here << false << 410.0 << true << 16;
    QTest::newRow("no cache to take in") << here << false << 399.0 << false << 16;
}

// The loop's due refresh is left to another tracker's complete refresh of this shop that
// started less than 300 s ago, as long as its readings can be read; the refresh on opening
// asks all the same.
void tst_RefreshLoop::keptRefreshOfAnother()
{
    QFETCH(QString, shop);
    QFETCH(bool, own);
    QFETCH(double, started);
    QFETCH(bool, cacheFile);
    QFETCH(int, requests);

    m_clock.set(at(100));
    build();
    m_loop->start();
    QVERIFY(awaitRefreshEnd());
    QCOMPARE(m_shop->requestCount(), 16);

    // What the other tracker left: one reading newer than this tracker's, and its mark.
    const QString key = readingKey(Store::all().front(), Variant::all().front());
    const Reading newer{u"Morgen verfügbar"_s, false, at(std::min(started, 399.0))};
    QVERIFY(m_radar->pickups().value(key) != newer);
    ReadingMap file = *CacheFile::load(cachePath());
    file.insert(key, newer);
    QVERIFY(CacheFile::save(cachePath(), file));
    if (!cacheFile)
        QVERIFY(QFile::remove(cachePath()));
    const CacheFile::RefreshMark kept{shop.arg(m_shop->port()),
                                      own ? m_radar->trackerId() : u"1-another-1"_s, at(started)};
    QFile mark(CacheFile::refreshPath(cachePath()));
    QVERIFY(mark.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(mark.write(CacheFile::encodeRefresh(kept)) > 0);
    mark.close();
    QCOMPARE(CacheFile::loadRefresh(cachePath()), std::optional(kept));

    m_clock.set(at(400));
    m_loop->tick();
    if (requests > 0)
        QVERIFY(awaitRefreshEnd());
    QCOMPARE(m_finished->size(), 2);
    QCOMPARE(m_shop->requestCount(), 16 + requests);
    QCOMPARE(m_radar->lastAttempt(), std::optional(requests ? at(400) : at(started)));
    if (requests == 0) {
        QCOMPARE(m_radar->pickups().value(key), newer);
        QCOMPARE(m_radar->pickups().size(), 128);
        // Counted as this interval's refresh: the next one is due 300 s after its start.
        QCOMPARE(tickAt(at(started + 299)), Tick::quiet);
        QCOMPARE(tickAt(at(started + 300)), Tick::refreshed);
        QCOMPARE(m_shop->requestCount(), 32);
    }
}

// Only a complete refresh is kept on record: after another tracker's partial one, the loop that
// falls due a minute later asks the shop itself.
void tst_RefreshLoop::partialRefreshIsNoOnesInterval()
{
    bool failing = false;
    m_shop->setHandler([&failing](const TestShop::Request &request) {
        if (failing && ShopAnswers::locationOf(request) == u"80331"_s)
            return TestShop::Answer::withStatus(500);
        return complete()(request);
    });
    m_clock.set(at(100));
    build();
    m_loop->start();
    QVERIFY(awaitRefreshEnd());
    QVERIFY(QFile::remove(CacheFile::refreshPath(cachePath())));
    failing = true;
    m_clock.set(at(340));
    {
        Radar other(m_network, m_shop->url(), cachePath(), m_clock.clock());
        QSignalSpy finished(&other, &Radar::refreshFinished);
        QVERIFY(other.refresh());
        QVERIFY(finished.wait(20000));
        QCOMPARE(other.outcome(), Radar::Outcome::partial);
    }
    failing = false;
    QCOMPARE(m_shop->requestCount(), 32);
    QVERIFY(!QFileInfo::exists(CacheFile::refreshPath(cachePath())));
    QCOMPARE(tickAt(at(400)), Tick::refreshed);
    QCOMPARE(m_shop->requestCount(), 48);
}

void tst_RefreshLoop::ticksEverySecondButNotDuringARefresh()
{
    // The refresh on opening takes 1.5 s; the loop waits for it and only then sleeps.
    m_shop->setHandler(complete(1500));
    build(true);
    m_loop->start();
    QVERIFY(m_radar->busy());
    QVERIFY(m_finished->wait(20000));
    QCOMPARE(m_ticked->size(), 0);

    QElapsedTimer sinceEnd;
    sinceEnd.start();
    QVERIFY(m_ticked->wait(5000));
    QVERIFY2(sinceEnd.elapsed() >= 900, "the first tick came before a second of sleep");
    QVERIFY(m_ticked->wait(5000));
    QCOMPARE(m_finished->size(), 1); // automatic on, but 300 s have not passed
    QVERIFY(m_loop->isRunning());
}

void tst_RefreshLoop::stopDuringTheSleep()
{
    build(true);
    m_loop->start();
    QVERIFY(awaitRefreshEnd());
    QVERIFY(m_ticked->wait(5000)); // the loop is ticking, and now sleeps until the next tick

    const qsizetype ticks = m_ticked->size();
    QSignalSpy now(m_radar.get(), &Radar::nowChanged);
    m_loop->stop();
    QVERIFY(!m_loop->isRunning());
    m_clock.advance(1); // a tick would now show in `now`
    QTest::qWait(1300);
    QCOMPARE(m_ticked->size(), ticks);
    QCOMPARE(now.size(), 0);
    QCOMPARE(m_finished->size(), 1);
}

void tst_RefreshLoop::stopDuringARefresh()
{
    m_shop->setHandler(complete(5000));
    build(true);
    m_loop->start();
    QVERIFY(m_radar->busy());
    QTRY_COMPARE(m_shop->requestCount(), 4);

    m_loop->stop();
    // Wound down before stop() returned: busy reset, cache saved, loop ended.
    QVERIFY(!m_loop->isRunning());
    QCOMPARE(m_radar->busy(), false);
    QCOMPARE(m_finished->size(), 1);
    QVERIFY(QFileInfo::exists(cachePath()));
    QCOMPARE(CacheFile::load(cachePath()), std::optional<ReadingMap>(ReadingMap{}));

    QTest::qWait(1300);
    QCOMPARE(m_ticked->size(), 0);
    QCOMPARE(m_shop->requestCount(), 4);
    QCOMPARE(m_finished->size(), 1);
    for (int i = 0; i < 4; ++i)
        QTRY_COMPARE(m_shop->request(i).state, TestShop::State::closedByClient);
}

QTEST_GUILESS_MAIN(tst_RefreshLoop)
#include "tst_refreshloop.moc"
