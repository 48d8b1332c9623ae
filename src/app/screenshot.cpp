// Renders a real window with a filled tracker offscreen and saves it as a PNG, for the
// documentation. Usage: abholscout-screenshot [--before-launch | --notifications] [output.png]
// (default docs/screenshot.png). With --before-launch the window shows the days before the
// sales start; with --notifications the picture is the bell's watch list popup, with three push
// targets, over the window's corner. Nothing is sent: the refresh loop is not started, there is
// no session bus, and the readings and push targets come from files written to a temporary
// folder first.

#include "model/instant.h"
#include "model/launch.h"
#include "model/reading.h"
#include "model/store.h"
#include "model/variant.h"
#include "push/pushsettings.h"
#include "push/pushtarget.h"
#include "service/shopaddress.h"
#include "tracker/cachefile.h"
#include "tracker/radar.h"
#include "tracker/settingsfiles.h"
#include "ui/abholscoutapp.h"
#include "ui/abholscoutwindows.h"
#include "ui/automaticsetting.h"
#include "ui/dashboard.h"
#include "ui/notifications.h"
#include "ui/style.h"
#include "ui/watchlistbutton.h"
#include "ui/watchlistpopup.h"

#include <QApplication>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>

namespace {

// A morning two days after the launch; the last refresh started two minutes earlier.
QDateTime localTime(int hour, int minute, int second)
{
    return QDateTime(QDate(2026, 10, 24), QTime(hour, minute, second), Qt::LocalTime);
}

// What the shop said for each store, by variant position in Variant::all() (alternating
// colours, 256 GB first): 'a' available, 'n' not available, 's' stale (an older answer),
// '-' no reading at all.
struct StoreFixture
{
    QStringView id;
    const char *states; // 8 letters
};

constexpr StoreFixture fixture[] = {
    {u"augsburg", "aannnnnn"},    {u"kudamm", "aaaannna"},        {u"rosenthal", "an--nnnn"},
    {u"dresden", "--------"},     {u"duesseldorf", "aaanannn"},   {u"frankfurt", "aaaaanan"},
    {u"alstertal", "ssssssss"},   {u"jungfernstieg", "aanannna"}, {u"hannover", "nannnnnn"},
    {u"rheincenter", "aaannnnn"}, {u"schildergasse", "aaaannnn"}, {u"oez", "nnnnnnnn"},
    {u"rosen", "aaaaaana"},       {u"centro", "annnnnnn"},        {u"sindelfingen", "ssnnssnn"},
    {u"mtz", "aa--nnnn"},
};

ReadingMap fixtureReadings()
{
    const Instant fresh = Instants::fromDateTime(localTime(10, 40, 12));
    const Instant old = Instants::fromDateTime(localTime(9, 55, 3));
    ReadingMap readings;
    for (const StoreFixture &store : fixture) {
        for (int v = 0; v < 8; ++v) {
            const Variant &variant = Variant::all().at(size_t(v));
            const QString key = readingKey(store.id, variant.id);
            switch (store.states[v]) {
            case 'a':
                readings.insert(key, {QStringLiteral("Heute abholbar"), true, fresh + Seconds(v)});
                break;
            case 'n':
                readings.insert(
                    key, {QStringLiteral("Derzeit nicht verfügbar"), false, fresh + Seconds(v)});
                break;
            case 's':
                readings.insert(key, {QStringLiteral("Heute abholbar"), v % 2 == 0, old});
                break;
            default:
                break;
            }
        }
    }
    return readings;
}

// Push targets as a user sets them up: a topic on a public ntfy server, a home automation's
// webhook and mail through sendmail. Written to the temporary settings folder, never sent to.
bool writePushTargets()
{
    std::vector<PushTarget> targets;
    for (const QString &url : {QStringLiteral("ntfys://ntfy.sh/abholscout-anna-7f3kq2"),
                               QStringLiteral("json://homeassistant.local:8123/api/webhook/duo")}) {
        const auto target = PushTarget::fromUrl(url);
        if (!std::holds_alternative<PushTarget>(target))
            return false;
        targets.push_back(std::get<PushTarget>(target));
    }
    targets.front().failures = true;
    const std::optional<PushTarget> mail =
        PushTarget::fromCommand({QStringLiteral("/usr/sbin/sendmail"), QStringLiteral("-t")});
    if (!mail)
        return false;
    targets.push_back(*mail);
    return PushSettings::save(targets);
}

} // namespace

// Some choices made in the watch list, as a user would leave it.
void chooseSome(WatchList &watchList)
{
    watchList.setVariantsWatched({Variant::all().at(7).id}, false);
    watchList.setStoresWatched(
        {QStringLiteral("centro"), QStringLiteral("sindelfingen"), QStringLiteral("mtz")}, false);
}

// The popup under the bell, drawn over the window, and the corner of the window around both.
QPixmap popupPicture(QWidget *window)
{
    auto *bell = window->findChild<WatchListButton *>(QStringLiteral("watchListButton"));
    bell->openPopup();
    WatchListPopup *popup = bell->popup();
    // The offscreen screen is smaller than the window: placed under the bell by hand.
    popup->move(bell->mapToGlobal(QPoint(bell->width() - popup->width(), bell->height() + 6)));
    QCoreApplication::processEvents();
    QPixmap picture = window->grab();
    const QPoint at = window->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0)));
    {
        QPainter painter(&picture);
        painter.drawPixmap(at, popup->grab());
    }
    // From the bell to the refresh button, and the popup under them.
    auto *refresh = window->findChild<QWidget *>(QStringLiteral("refreshButton"));
    const QRect controls(bell->mapTo(window, QPoint(0, 0)),
                         refresh->mapTo(window, QPoint(refresh->width(), refresh->height())));
    const QRect area = QRect(at, popup->size()).united(controls).adjusted(-40, -28, 28, 28);
    return picture.copy(area & picture.rect());
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // No bus: nothing is announced, and no notification leaves the process.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    QApplication app(argc, argv);
    AbholscoutApp::prepare();

    QStringList arguments = QCoreApplication::arguments().mid(1);
    const bool beforeLaunch = arguments.removeAll(QStringLiteral("--before-launch")) > 0;
    const bool notificationsPopup = arguments.removeAll(QStringLiteral("--notifications")) > 0;
    const QString output =
        arguments.isEmpty() ? QStringLiteral("docs/screenshot.png") : arguments.first();

    // Keep the user's own settings and cache out of it.
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    SettingsFiles::setUserFolder(folder.path());
    const QString cache = folder.filePath(QStringLiteral("stores-v2.json"));
    if (!beforeLaunch && !CacheFile::save(cache, fixtureReadings()))
        return 1;
    if (notificationsPopup && !writePushTargets())
        return 1;

    const Instant now = beforeLaunch ? Launch::date() - Seconds(2 * 86400 + 3600)
                                     : Instants::fromDateTime(localTime(10, 42, 30));
    QNetworkAccessManager network;
    AutomaticSetting automatic;
    Notifications notifications;
    if (notificationsPopup)
        chooseSome(notifications.watchList());
    AbholscoutWindows windows(network, automatic,
                              {QUrl(QString::fromLatin1(ShopAddress::defaultAddress)), cache,
                               [now] { return now; }, Dashboard::LoopStart::manually,
                               &notifications});
    QWidget *window = windows.openWindow();
    Dashboard *dashboard = AbholscoutWindows::dashboardOf(window);
    Radar &radar = dashboard->radar();
    if (!beforeLaunch) {
        // The cached readings as they are, after a refresh that fell short.
        RefreshStatus status;
        status.outcome = RefreshStatus::Outcome::partial;
        status.completed = 16;
        status.lastAttempt = Instants::fromDateTime(localTime(10, 40, 9));
        if (!radar.restore(ReadingMap(radar.pickups()), status))
            return 1;
    }

    window->resize(Style::defaultWidth, Style::defaultHeight);
    QCoreApplication::processEvents();
    // No text cursor in the picture: the window gives the search field the focus when shown.
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    const QPixmap picture = notificationsPopup ? popupPicture(window) : window->grab();
    if (!picture.save(output, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(output));
        return 1;
    }
    std::printf("%s\n", qPrintable(output));
    return 0;
}
