// Requests an hour that one account sends the shop: two windows, the tray (which adds no tracker
// of its own) and --watch, each a tracker with its RefreshLoop, and a cron --once every five
// minutes, over one hour of a faked clock ticked second by second, against one loopback shop
// that counts the requests.
//
// "separate": each tracker on a cache of its own, so that none sees another's refresh (the
// requests the set-up sent when every window and process refreshed on its own); "shared": all on
// one cache, the cron run as `--once`; "shared, --max-age 300": the cron run as
// `--once --max-age 300`. Each loop's refresh runs to its end before the next tracker ticks (a
// refresh takes milliseconds against the loopback shop, a tick is a second). The windows open at
// 0 s and 7 s, --watch at 13 s (each opening asks), the cron runs at 150 s and every 300 s after.
//
// Usage: bench_budget [--minutes N] (default 60)

#include "benchsupport.h"

#include "model/launch.h"
#include "support/shopanswers.h"
#include "support/testclock.h"
#include "support/testshop.h"
#include "tracker/radar.h"
#include "tracker/refreshloop.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

constexpr int waitLimitMs = 60000;

enum class Cron { asks, maxAge };

struct Tracker
{
    std::unique_ptr<Radar> radar;
    std::unique_ptr<RefreshLoop> loop;
    double opensAt = 0;
    bool started = false;
};

int requestsAnHour(QNetworkAccessManager &network, const QString &folder, bool shared, Cron cron,
                   int minutes)
{
    TestShop shop;
    if (!shop.start())
        Bench::fail(QStringLiteral("the test shop cannot listen on 127.0.0.1"));
    shop.setHandler(ShopAnswers::complete());
    const Instant start = Launch::date() + Seconds(3600);
    TestClock clock(start);
    const auto cacheOf = [&](const QString &name) {
        return folder + u'/' + (shared ? QStringLiteral("shared") : name) +
               QStringLiteral("/stores-v2.json");
    };
    const auto settle = [](Radar &radar) {
        Bench::processUntil([&radar] { return !radar.busy(); }, waitLimitMs);
    };

    std::vector<Tracker> trackers;
    const QStringList names{QStringLiteral("window1"), QStringLiteral("window2"),
                            QStringLiteral("watch")};
    const double opening[] = {0, 7, 13};
    for (int i = 0; i < 3; ++i) {
        Tracker tracker;
        tracker.radar =
            std::make_unique<Radar>(network, shop.url(), cacheOf(names.at(i)), clock.clock());
        tracker.loop = std::make_unique<RefreshLoop>(*tracker.radar, [] { return true; });
        tracker.loop->setTickInterval(0);
        tracker.opensAt = opening[i];
        trackers.push_back(std::move(tracker));
    }

    for (int second = 0; second < minutes * 60; ++second) {
        clock.set(start + Seconds(second));
        for (Tracker &tracker : trackers) {
            if (!tracker.started && second >= tracker.opensAt) {
                tracker.started = true;
                tracker.loop->start();
            } else if (tracker.started) {
                tracker.loop->tick();
            }
            settle(*tracker.radar);
        }
        if (second % 300 == 150) {
            // A new process each time, as cron starts it.
            Radar once(network, shop.url(), cacheOf(QStringLiteral("cron")), clock.clock());
            const std::optional<Instant> recent =
                cron == Cron::maxAge && shared ? once.completeRefreshWithin(300) : std::nullopt;
            if (!(recent && once.adoptRefresh(*recent)) && once.refresh())
                settle(once);
        }
    }
    for (Tracker &tracker : trackers)
        tracker.loop->stop();
    return shop.requestCount();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int minutes =
        Bench::intArgument(QCoreApplication::arguments(), QStringLiteral("--minutes"), 60);
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);

    struct Case
    {
        const char *id;
        bool shared;
        Cron cron;
        const char *label;
    };
    const Case cases[] = {
        {"budget.separate", false, Cron::asks,
         "requests an hour, two windows, --watch and cron --once every 5 min, each tracker on a "
         "cache of its own (every one refreshing on its own)"},
        {"budget.shared", true, Cron::asks,
         "the same on one cache: one automatic refresh per account, cron --once asking"},
        {"budget.shared_max_age", true, Cron::maxAge, "the same with cron --once --max-age 300"},
    };
    for (const Case &setUp : cases) {
        QTemporaryDir folder;
        if (!folder.isValid())
            Bench::fail(QStringLiteral("no temporary folder"));
        const int requests =
            requestsAnHour(network, folder.path(), setUp.shared, setUp.cron, minutes);
        Bench::figure(setUp.id, requests * 60.0 / minutes, "requests/h",
                      QString::fromLatin1(setUp.label));
    }
    return 0;
}
