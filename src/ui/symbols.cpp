/*
 * Draws named SVG symbols in a single colour, as pixmaps, icons or a widget. icon() and
 * SymbolView::paintEvent() both go through Symbols::pixmap(), which renders a symbol on first use
 * and answers from its cache afterwards. That cache has no lock, so the drawing belongs on the GUI
 * thread. Every path comes from pathOf(), which registers the resource before the first lookup.
 */
#include "ui/symbols.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QSizePolicy>
#include <QSvgRenderer>

// The icons live in a static library, so their resource is registered by hand.
static void registerIcons()
{
    // The macro declares a function of the global namespace, so it must not be used inside a named
    // or unnamed one.
    Q_INIT_RESOURCE(icons);
}

namespace {

QString pathOf(const QString &name)
{
    // The comma expression runs the registration once, when the first path is asked for.
    static const bool registered = (registerIcons(), true);
    Q_UNUSED(registered);
    return QStringLiteral(":/icons/") + name + QStringLiteral(".svg");
}

} // namespace

namespace Symbols {

bool exists(const QString &name)
{
    return QFile::exists(pathOf(name));
}

QPixmap pixmap(const QString &name, const QColor &color, int size, qreal devicePixelRatio)
{
    // Rendered once per name, colour, size and ratio; the window asks for the same few often.
    static QHash<QString, QPixmap> cache;
    // HexArgb keeps the alpha in the key, so a dimmed colour does not share an entry with its
    // opaque form.
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(name, color.name(QColor::HexArgb))
                            .arg(size)
                            .arg(devicePixelRatio);
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;

    // 17 points at a ratio of 1.5 are 25.5, rounded to 26 pixels. At least one pixel is kept,
    // since QPainter cannot paint on an empty image.
    const int pixels = qMax(1, qRound(size * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(pathOf(name));
    if (renderer.isValid()) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
        // SourceIn keeps the fill only where the symbol left alpha, so the file's own colours are
        // replaced and its smooth edges stay. A name without a valid file skips this and gives a
        // transparent pixmap.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    QPixmap result = QPixmap::fromImage(image);
    // Marks the pixmap as dense: 34 pixels at a ratio of 2 are drawn 17 points wide.
    result.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, result);
    return result;
}

QIcon icon(const QString &name, const QColor &color, int size)
{
    QIcon icon;
    // One pixmap each for normal and doubled density; QIcon picks the one that suits the screen.
    icon.addPixmap(pixmap(name, color, size, 1.0));
    icon.addPixmap(pixmap(name, color, size, 2.0));
    return icon;
}

} // namespace Symbols

SymbolView::SymbolView(const QString &name, const QColor &color, int size, QWidget *parent)
    : QWidget(parent), m_name(name), m_color(color), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setSymbol(const QString &name, const QColor &color)
{
    if (name == m_name && color == m_color)
        return;
    m_name = name;
    m_color = color;
    update();
}

QSize SymbolView::sizeHint() const
{
    return {m_size, m_size};
}

void SymbolView::paintEvent(QPaintEvent *)
{
    // Without a name nothing is painted, but the widget keeps its place in the layout.
    if (m_name.isEmpty())
        return;
    QPainter painter(this);
    const QPixmap pixmap = Symbols::pixmap(m_name, m_color, m_size, devicePixelRatioF());
    // Centred, so that a widget given a wider or taller box keeps the symbol in its middle.
    painter.drawPixmap(QPoint((width() - m_size) / 2, (height() - m_size) / 2), pixmap);
}
