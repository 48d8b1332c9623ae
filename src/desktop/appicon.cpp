#include "desktop/appicon.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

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
