#include "ui/abholscoutapp.h"

#include "model/appidentity.h"
#include "service/boundedcookiejar.h"
#include "tracker/cachefile.h"
#include "tracker/quitsignals.h"
#include "ui/abholscoutwindows.h"
#include "ui/appicon.h"
#include "ui/automaticsetting.h"
#include "ui/notifications.h"
#include "ui/style.h"

#include <QApplication>
#include <QGuiApplication>
#include <QNetworkAccessManager>

namespace AbholscoutApp {

void prepare()
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(AppIdentity::name));
    QCoreApplication::setApplicationName(QString::fromLatin1(AppIdentity::name));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(AppIdentity::version));
#ifndef Q_OS_MACOS
    // Fusion and our own palette: the same light look whatever the system theme. macOS keeps
    // its native controls.
    QApplication::setStyle(QStringLiteral("Fusion"));
#endif
    QApplication::setPalette(Style::lightPalette());
    // Our icon in the title bar and taskbar; the desktop entry's name (without ".desktop")
    // lets the desktop match the windows to that entry (Wayland app id, startup notification).
    QApplication::setWindowIcon(AppIcon::icon());
    QGuiApplication::setDesktopFileName(QString::fromLatin1(AppIdentity::id));
}

int run(int argc, char **argv, const QUrl &shop)
{
    QApplication app(argc, argv);
    // First, so that a signal from here on ends the program through the orderly path.
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app,
                     [] { QCoreApplication::quit(); });
    prepare();

    QNetworkAccessManager network;
    BoundedCookieJar::installOn(network); // the shop's cookies, bounded per host
    AutomaticSetting automatic;
    Notifications notifications;
    AbholscoutWindows windows(network, automatic,
                              {shop, CacheFile::defaultPath(), Instants::systemClock(),
                               Dashboard::LoopStart::whenShown, &notifications});
    windows.openWindow();
    return windows.exec();
}

} // namespace AbholscoutApp
