#include "desktop/appicon.h"

#include "model/appidentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QUrl>

// The icon lives in a static library, so its resource is registered by hand.
static void registerAppIcon()
{
    Q_INIT_RESOURCE(appicon);
}

namespace AppIcon {

QList<int> sizes()
{
    return {16, 22, 24, 32, 48, 64, 128, 256};
}

QIcon icon()
{
    static const bool registered = (registerAppIcon(), true);
    Q_UNUSED(registered);
    // Rendered here rather than left to Qt's SVG icon plugin, so that the window manager is
    // handed real pixmaps at every size whether that plugin is installed or not.
    QSvgRenderer renderer(QStringLiteral(":/appicon/appicon.svg"));
    if (!renderer.isValid())
        return {};
    QIcon icon;
    for (const int size : sizes()) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace AppIcon

namespace {

const QString themePath = QStringLiteral("icons/hicolor/128x128/apps/");

QString fileAddress(const QString &path)
{
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString();
}

} // namespace

namespace AppIcon {

QString notificationPngName()
{
    return QString::fromLatin1(AppIdentity::id) + QStringLiteral(".png");
}

NotificationIcon notificationIcon(const QString &binaryDir, const QStringList &dataDirs)
{
    const QString png = notificationPngName();
    for (const QString &dir : dataDirs) {
        const QString path = QDir(dir).filePath(themePath + png);
        if (!dir.isEmpty() && QFileInfo(path).isFile())
            return {QString::fromLatin1(AppIdentity::id), fileAddress(path)};
    }
    for (const QString &path :
         {QDir(binaryDir).filePath(QStringLiteral("../share/") + themePath + png),
          QDir(binaryDir).filePath(png)}) {
        if (!binaryDir.isEmpty() && QFileInfo(path).isFile()) {
            const QString address = fileAddress(QDir::cleanPath(path));
            return {address, address};
        }
    }
    // Nothing found: the name at least, for a server that looks further.
    return {QString::fromLatin1(AppIdentity::id), QString()};
}

NotificationIcon notificationIcon()
{
    // The XDG base directories as icon themes are looked up (the user's folder first).
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    if (system.isEmpty())
        system = QStringLiteral("/usr/local/share:/usr/share");
    QStringList dirs{home};
    dirs += system.split(u':', Qt::SkipEmptyParts);
    return notificationIcon(QCoreApplication::applicationDirPath(), dirs);
}

} // namespace AppIcon
