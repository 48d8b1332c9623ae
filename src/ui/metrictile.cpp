/*
 * Lays out a value label above a title label, with an empty fixed-size square at the far end that
 * only reserves room in the layout. The labels hold the two texts, so the getters read them back
 * from there, while the symbol is kept in m_symbol and painted into the square by paintEvent(). A
 * text setter passes a real change to its label and then rebuilds the accessible name; the symbol
 * setter just asks for a repaint.
 */
#include "ui/metrictile.h"

#include "ui/accessibility.h"
#include "ui/style.h"
#include "ui/symbols.h"
#include "ui/uihelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSizePolicy>
#include <QVBoxLayout>

using UiHelpers::setTextColor;

MetricTile::MetricTile(const QString &value, const QString &title, const QString &symbol,
                       QWidget *parent)
    : QWidget(parent), m_value(new QLabel(value, this)), m_title(new QLabel(title, this)),
      m_symbolBox(new QWidget(this)), m_symbol(symbol)
{
    // Announced once, as "<title>: <value>"; its labels only draw that.
    Accessibility::presentAsOne(this, QAccessible::StaticText);
    m_value->setObjectName(QStringLiteral("value"));
    m_value->setTextFormat(Qt::PlainText);
    m_value->setFont(Style::systemFont(27, QFont::DemiBold, true));
    setTextColor(m_value, Style::ink());

    m_title->setObjectName(QStringLiteral("title"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(Style::font(Style::TextStyle::Caption));
    setTextColor(m_title, Style::secondary());

    m_symbolBox->setObjectName(QStringLiteral("symbol"));
    const int symbolSize = UiHelpers::symbolSize(Style::font(Style::TextStyle::Title2));
    m_symbolBox->setFixedSize(symbolSize, symbolSize);

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(textSpacing);
    texts->addWidget(m_value, 0, Qt::AlignLeft);
    texts->addWidget(m_title, 0, Qt::AlignLeft);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(padding, padding, padding, padding);
    row->addLayout(texts);
    // Takes up the spare width, which keeps the texts at the leading edge and the square at the
    // trailing one.
    row->addStretch(1);
    row->addWidget(m_symbolBox, 0, Qt::AlignVCenter);

    // Equally flexible: the row's width is shared by stretch alone, whatever the texts.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The constructor fills the labels directly rather than through the setters, so the first name
    // has to be built here.
    updateAccessibleName();
}

QString MetricTile::value() const
{
    return m_value->text();
}

QString MetricTile::title() const
{
    return m_title->text();
}

void MetricTile::setValue(const QString &value)
{
    if (m_value->text() == value)
        return;
    m_value->setText(value);
    updateAccessibleName();
}

void MetricTile::setTitle(const QString &title)
{
    if (m_title->text() == title)
        return;
    m_title->setText(title);
    updateAccessibleName();
}

void MetricTile::setSymbol(const QString &symbol)
{
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    // The geometry is in the tile's own coordinates, as update() expects, so only the symbol's
    // square is repainted.
    update(m_symbolBox->geometry());
}

void MetricTile::updateAccessibleName()
{
    // Value "12" with title "Stores" gives "Stores: 12".
    setAccessibleName(m_title->text() + QStringLiteral(": ") + m_value->text());
}

void MetricTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    // The background goes first: the symbol is drawn over it, and Qt paints the child labels after
    // this method.
    painter.fillPath(path, Style::white());
    // Drawn here rather than by a child, so that the symbol follows the screen's pixel ratio.
    const QRect box = m_symbolBox->geometry();
    painter.drawPixmap(box, Symbols::pixmap(m_symbol, Style::withAlpha(Style::blue(), 0.65),
                                            box.width(), devicePixelRatioF()));
}
