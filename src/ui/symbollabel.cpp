/*
 * Sets a symbol beside a text and presents the pair to assistive technology as one static text.
 * The constructor builds the two children and their row; the setters later change those children
 * in place. The text is held by the inner label and repeated as the accessible name, so setText()
 * has to update both.
 */
#include "ui/symbollabel.h"

#include "ui/accessibility.h"
#include "ui/symbols.h"
#include "ui/uihelpers.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

using UiHelpers::plainLabel;

SymbolLabel::SymbolLabel(const QString &symbol, const QString &text, const QFont &font,
                         const QColor &color, QWidget *parent)
    : QWidget(parent)
{
    // Announced once, by its text; the symbol says nothing more.
    Accessibility::presentAsOne(this, QAccessible::StaticText);
    const int size = UiHelpers::symbolSize(font);
    const int lineHeight = QFontMetrics(font).height();
    m_icon = new SymbolView(symbol, color, size, this);
    m_icon->setObjectName(QStringLiteral("symbol"));
    // As tall as one line of text, so that the symbol sits on the first line when wrapping.
    m_icon->setFixedSize(size, qMax(size, lineHeight));
    m_text = plainLabel(text, font, color, this);
    m_text->setObjectName(QStringLiteral("text"));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // The gap grows with the text: 12 pixels give 5.4, rounded to 5. The font needs a size in
    // pixels, since pixelSize() is -1 for one set in points.
    row->setSpacing(qRound(font.pixelSize() * 0.45));
    row->addWidget(m_icon, 0, Qt::AlignTop);
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    setAccessibleName(text);
}

QString SymbolLabel::symbol() const
{
    return m_icon->symbol();
}

QString SymbolLabel::text() const
{
    return m_text->text();
}

void SymbolLabel::setSymbol(const QString &symbol)
{
    // The view takes name and colour together, so its current colour is passed back to keep it.
    m_icon->setSymbol(symbol, m_icon->color());
}

void SymbolLabel::setText(const QString &text)
{
    if (m_text->text() == text)
        return;
    m_text->setText(text);
    setAccessibleName(text);
}

void SymbolLabel::setWordWrap(bool wrap)
{
    m_text->setWordWrap(wrap);
    // Wrapped text starts at the top, level with the symbol's line; a single line is centred in
    // the row.
    if (QLayout *row = layout())
        row->setAlignment(m_text, wrap ? Qt::AlignTop : Qt::AlignVCenter);
}
