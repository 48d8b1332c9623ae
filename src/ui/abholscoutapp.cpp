#include "ui/abholscoutapp.h"

#include "model/appidentity.h"
#include "tracker/cachefile.h"
#include "ui/abholscoutwindows.h"
#include "ui/automaticsetting.h"
#include "ui/style.h"

#include <QApplication>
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
}

int run(int argc, char **argv, const QUrl &shop)
{
    QApplication app(argc, argv);
    prepare();

    QNetworkAccessManager network;
    AutomaticSetting automatic;
    AbholscoutWindows windows(network, automatic,
                              {shop, CacheFile::defaultPath(), Instants::systemClock()});
    windows.openWindow();
    return app.exec();
}

} // namespace AbholscoutApp
