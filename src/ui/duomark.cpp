#include "ui/duomark.h"

#include "model/appidentity.h"
#include "model/catalogue.h"
#include "ui/accessibility.h"
#include "ui/style.h"
#include "ui/symbols.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QStandardPaths>

#include <cmath>

namespace {
const QString pictureName = QStringLiteral("DuoProduct.png");
}

DuoMark::DuoMark(qreal size, QWidget *parent) : DuoMark(size, picturePath(), parent) {}

DuoMark::DuoMark(qreal size, const QString &picture, QWidget *parent)
    : QWidget(parent), m_size(size)
{
    Accessibility::setRole(this, QAccessible::Graphic);
    if (!picture.isEmpty())
        m_picture.load(picture); // a missing or undecodable file leaves the image null
    const int edge = int(std::ceil(size));
    setFixedSize(edge, edge);
    setAccessibleName(Catalogue::standard().product);
    // The mark has no background of its own: around a picture that is not square, and around
    // the symbol, whatever lies behind it shows through (also in grab()).
    setAttribute(Qt::WA_NoSystemBackground);
}

QStringList DuoMark::pictureCandidates()
{
    QStringList candidates;
    const QString appDir = QCoreApplication::applicationDirPath();
#ifdef Q_OS_MACOS
    candidates.append(QDir::cleanPath(appDir + QStringLiteral("/../Resources/")) + u'/' +
                      pictureName);
#endif
    candidates.append(appDir + u'/' + pictureName);
    // Installed: the data folder share/abholscout/ beside the binary's bin/, then the same
    // folder under each data directory (~/.local/share, /usr/local/share, /usr/share, ...).
    const QString folder = QString::fromLatin1(AppIdentity::executable);
    const QString installed = appDir + QStringLiteral("/" ABHOLSCOUT_DATADIR_FROM_BINDIR "/");
    candidates.append(QDir::cleanPath(installed + folder) + u'/' + pictureName);
    for (const QString &dir :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        candidates.append(dir + u'/' + folder + u'/' + pictureName);
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::AppDataLocation))
        candidates.append(dir + u'/' + pictureName);
    return candidates;
}

QString DuoMark::picturePath()
{
    for (const QString &candidate : pictureCandidates()) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

QSize DuoMark::sizeHint() const
{
    const int edge = int(std::ceil(m_size));
    return {edge, edge};
}

void DuoMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(0, 0, m_size, m_size);
    if (!m_picture.isNull()) {
        // Scaled to fit: the whole picture at its own aspect ratio, centred in the square.
        const QSizeF fitted = QSizeF(m_picture.size()).scaled(square.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(0, 0), fitted);
        target.moveCenter(square.center());
        painter.drawImage(target, m_picture);
        return;
    }
    const qreal inset = symbolInset * m_size;
    const QRectF inner = square.adjusted(inset, inset, -inset, -inset);
    const qreal ratio = devicePixelRatioF();
    const QPixmap symbol = Symbols::pixmap(QStringLiteral("iphone.gen3"), Style::ink(),
                                           int(std::ceil(inner.width())), ratio);
    painter.drawPixmap(inner, symbol, QRectF(QPointF(0, 0), QSizeF(symbol.size())));
}
