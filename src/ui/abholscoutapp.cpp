#include "ui/abholscoutapp.h"

#include "desktop/appicon.h"
#include "desktop/quitsignals.h"
#include "desktop/singleinstance.h"
#include "display/cellstate.h"
#include "history/history.h"
#include "model/appidentity.h"
#include "service/boundedcookiejar.h"
#include "service/diagnostics.h"
#include "tracker/cachefile.h"
#include "ui/abholscouttray.h"
#include "ui/abholscoutwindows.h"
#include "ui/automaticsetting.h"
#include "ui/notifications.h"
#include "ui/style.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QTranslator>

#ifdef ABHOLSCOUT_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace AbholscoutApp {

bool installQtTranslations()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || app->findChild<QTranslator *>(QStringLiteral("qtTranslations")))
        return app != nullptr;
    // The bundle's own copy first (macOS), then Qt's installed translations.
    const QStringList folders{QDir(QCoreApplication::applicationDirPath())
                                  .filePath(QStringLiteral("../Resources/translations")),
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    auto *translator = new QTranslator(app);
    translator->setObjectName(QStringLiteral("qtTranslations"));
    for (const QString &folder : folders) {
        if (translator->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                             QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator);
            return true;
        }
    }
    delete translator;
    return false;
}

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
    // The window is German: so are Qt's own texts in it (a text field's context menu, the scroll
    // bars' menus, standard buttons).
    installQtTranslations();
    // Our icon in the title bar and taskbar; the desktop entry's name (without ".desktop")
    // lets the desktop match the windows to that entry (Wayland app id, startup notification).
    QApplication::setWindowIcon(AppIcon::icon());
    QGuiApplication::setDesktopFileName(QString::fromLatin1(AppIdentity::id));
}

EarlyFontConfig::EarlyFontConfig()
{
#ifdef ABHOLSCOUT_FONTCONFIG
    // Qt's own FcInit() finds it done; had it begun first, fontconfig's would simply be the one
    // kept.
    m_done = std::async(std::launch::async, [] { FcInit(); }).share();
#endif
}

EarlyFontConfig::~EarlyFontConfig()
{
    wait();
}

void EarlyFontConfig::wait() const
{
    if (m_done.valid())
        m_done.wait();
}

StartWarmUp::StartWarmUp(const EarlyFontConfig *early)
    : m_fonts([early] {
          if (early)
              early->wait();
          QFontDatabase::families();
      }),
      m_dates([] { prepareCellDateFormats(); })
{
}

StartWarmUp::~StartWarmUp()
{
    m_fonts.join();
    m_dates.join();
}

int run(int argc, char **argv, const QUrl &shop, bool background)
{
    // Read before the QApplication takes the launch's tokens out of the environment.
    SingleInstance::Activation activation = SingleInstance::Activation::fromEnvironment();
    activation.showWindow = !background;
    const EarlyFontConfig fontConfig;
    QApplication app(argc, argv);
    // First, so that a signal from here on ends the program through the orderly path.
    QuitSignals quitSignals;
    AbholscoutWindows *running = nullptr; // once there are windows, they end with the app
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app, [&running] {
        if (running)
            running->quit();
        else
            QCoreApplication::quit();
    });
    prepare();
    SingleInstance instance;
    switch (instance.claim(activation)) {
    case SingleInstance::Role::first:
        break;
    case SingleInstance::Role::forwarded:
        return 0;
    case SingleInstance::Role::failed:
        Diagnostics::write(QStringLiteral("Abholscout läuft schon, antwortet aber nicht."));
        return 1;
    case SingleInstance::Role::unguarded: {
        const QString lock = SingleInstance::lockPath();
        Diagnostics::write(
            QStringLiteral("Die Sperre gegen einen zweiten Start lässt sich nicht anlegen (%1); "
                           "Abholscout startet trotzdem.")
                .arg(lock.isEmpty() ? QStringLiteral("kein Laufzeitordner") : lock));
        break;
    }
    }
    // The first instance: its window is to come.
    const StartWarmUp warmUp(&fontConfig);

    QNetworkAccessManager network;
    BoundedCookieJar::installOn(network); // the shop's cookies, bounded per host
    AutomaticSetting automatic;
    Notifications notifications;
    // Before the windows, so that it outlives every tracker and records their last refreshes.
    History history;
    AbholscoutWindows windows(network, automatic,
                              {shop, CacheFile::defaultPath(), Instants::systemClock(),
                               Dashboard::LoopStart::whenShown, &notifications, &history});
    running = &windows;
    // Hidden at login until the tray turns out to be missing (the tray shows it then): whether
    // there is one is asked without waiting, so that the window is never held up by it.
    windows.openWindow(!background);
    AbholscoutTray tray(windows, notifications);
    QObject::connect(
        &instance, &SingleInstance::activationRequested, &tray,
        [&tray](const SingleInstance::Activation &later) { tray.activate(later.activationToken); });
    return windows.exec();
}

} // namespace AbholscoutApp
