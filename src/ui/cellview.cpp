#include "ui/cellview.h"

#include "tracker/radar.h"
#include "ui/style.h"
#include "ui/symbols.h"
#include "ui/uihelpers.h"

#include <QColor>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QRect>
#include <QVBoxLayout>

#include <cmath>

using UiHelpers::setTextColor;

namespace {

constexpr int lineSpacing = 4;  // points between symbol and text, and between the two lines
constexpr int textSize = 10;    // points, the state text
constexpr int timeSize = 9;     // points, the time line
constexpr int maxTextLines = 2; // a state text that does not fit on one line wraps once

// Every cell text is in the one family of the window. The states without a reading are in the
// regular weight, those with one in semibold or, where the family has no semibold, in the
// weight nearest to it, the same for every cell.
QFont textFont(bool stateHasReading)
{
    const QFont regular = Style::systemFont(textSize);
    if (!stateHasReading)
        return regular;
    return Style::systemFont(textSize, Style::availableWeight(regular, QFont::DemiBold));
}

QFont timeFont()
{
    return Style::systemFont(timeSize);
}

constexpr CellState allStates[] = {CellState::checking, CellState::noData, CellState::available,
                                   CellState::notAvailable, CellState::stale};

// Room for the state text beside its symbol, in a column of `columnWidth()`.
int textRoom()
{
    return CellView::columnWidth() - CellView::symbolSize - lineSpacing - 2 * CellView::cellPadding;
}

// The state text as the cell shows it: whole on one line when it fits, else wrapped.
QString laidOutText(CellState state)
{
    return UiHelpers::wrapped(cellLook(state).text, textFont(hasReading(state)), textRoom(),
                              maxTextLines);
}

// Text from the shop, shown as plain text by the tooltip: Qt takes a tooltip that looks like
// markup for rich text, so the text is escaped and wrapped in a paragraph that keeps one line.
QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

} // namespace

CellView::CellView(Radar &radar, const Store &store, const Variant &variant, QWidget *parent)
    : QWidget(parent), m_radar(radar), m_store(store), m_variant(variant),
      m_key(readingKey(store, variant))
{
    // Announced once, as a cell of the matrix's table (MatrixAccessible): "<store>, <variant>:
    // <state>", with the shop's wording and the time of the reading as its description; its
    // labels only draw that.
    setObjectName(QStringLiteral("cell_%1_%2").arg(store.id, variant.id));
    setFixedSize(columnWidth(), steadyHeight());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(lineSpacing);

    m_line = new QWidget(this);
    auto *line = new QHBoxLayout(m_line);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(lineSpacing);
    m_symbol = new SymbolView(QString(), QColor(), symbolSize, m_line);
    // As tall as one line of text, so that it stays beside the first line of a wrapped text.
    m_symbol->setFixedSize(symbolSize, qMax(symbolSize, QFontMetrics(textFont(true)).height()));
    m_text = new QLabel(m_line);
    m_text->setObjectName(QStringLiteral("cellText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    line->addWidget(m_symbol, 0, Qt::AlignTop);
    line->addWidget(m_text, 0, Qt::AlignTop);
    column->addStretch(1);
    column->addWidget(m_line, 0, Qt::AlignHCenter);

    m_time = new QLabel(this);
    m_time->setObjectName(QStringLiteral("cellTime"));
    m_time->setTextFormat(Qt::PlainText);
    m_time->setAlignment(Qt::AlignCenter);
    m_time->setFont(timeFont());
    setTextColor(m_time, Style::secondary());
    m_time->hide();
    column->addWidget(m_time, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // The state reads busy only without a reading and now only with one.
    connect(&radar, &Radar::pickupsChanged, this, &CellView::takeReading);
    connect(&radar, &Radar::nowChanged, this, [this] {
        if (m_reading)
            takeState();
    });
    connect(&radar, &Radar::busyChanged, this, [this] {
        if (!m_reading)
            takeState();
    });
    takeReading();
}

QString CellView::text() const
{
    return cellLook(m_state).text;
}

QString CellView::shownText() const
{
    return m_text->text();
}

QString CellView::timeText() const
{
    return m_time->isHidden() ? QString() : m_time->text();
}

QSize CellView::sizeHint() const
{
    return {columnWidth(), steadyHeight()};
}

int CellView::columnWidth()
{
    // Measured once: the fonts of the cells are those of the application, fixed at its start.
    static const int width = [] {
        qreal widest = 0;
        for (const CellState state : allStates) {
            const QFontMetricsF metrics(textFont(hasReading(state)));
            widest = qMax(widest, metrics.horizontalAdvance(cellLook(state).text));
        }
        const int needed = symbolSize + lineSpacing + int(std::ceil(widest)) + 2 * cellPadding;
        return qMax(Style::cellWidth, needed);
    }();
    return width;
}

int CellView::steadyHeight()
{
    // The label line (symbol beside the text, as many lines as it takes) and, with a reading,
    // the time line under it; the tallest of the five states.
    static const int height = [] {
        int tallest = 0;
        for (const CellState state : allStates) {
            const QFontMetrics metrics(textFont(hasReading(state)));
            const QRect text = metrics.boundingRect(
                QRect(0, 0, textRoom(), 1000), Qt::AlignLeft | Qt::AlignTop, laidOutText(state));
            int cell = qMax(text.height(), qMax(symbolSize, metrics.height()));
            if (hasReading(state))
                cell += lineSpacing + QFontMetrics(timeFont()).height();
            tallest = qMax(tallest, cell);
        }
        return tallest;
    }();
    return height;
}

void CellView::takeReading()
{
    const ReadingMap &pickups = m_radar.pickups();
    const auto it = pickups.constFind(m_key);
    std::optional<Reading> reading;
    if (it != pickups.constEnd())
        reading = *it;
    if (m_shown && reading == m_reading)
        return;

    const bool checkedChanged = !m_reading || !reading || m_reading->checked != reading->checked;
    m_reading = std::move(reading);
    if (m_reading) {
        if (checkedChanged)
            m_time->setText(cellTimeText(m_reading->checked));
        const QString toolTip = cellToolTipText(*m_reading);
        if (toolTip != m_toolTipText) {
            m_toolTipText = toolTip;
            setToolTip(plainToolTip(toolTip));
            setAccessibleDescription(toolTip);
        }
    } else if (!m_toolTipText.isEmpty()) {
        m_toolTipText.clear();
        setToolTip(QString());
        setAccessibleDescription(QString());
    }
    takeState();
}

void CellView::takeState()
{
    const CellState state = cellState(m_reading, m_radar.busy(), m_radar.now());
    if (m_shown && state == m_state)
        return;
    showState(state);
}

void CellView::showState(CellState state)
{
    const bool stateHasReading = hasReading(state);
    const CellLook look = cellLook(state);
    m_symbol->setSymbol(look.symbol, Style::color(look.tone));
    if (!m_shown || hasReading(m_state) != stateHasReading) {
        m_text->setFont(textFont(stateHasReading));
        m_time->setVisible(stateHasReading);
    }
    m_text->setText(laidOutText(state));
    setTextColor(m_text, Style::color(look.tone));
    m_state = state;
    m_shown = true;
    setAccessibleName(cellAccessibleName(m_store, m_variant, state));
    // A new text changes the width of the centred line. Left to the queued layout requests,
    // which go up one nesting level per pass of the event loop, the cell would paint twice:
    // first the new text in the old place, then centred. Laid out now, it paints once.
    if (isVisible()) {
        m_line->layout()->activate();
        layout()->activate();
    }
}

void CellView::contextMenuEvent(QContextMenuEvent *event)
{
    // From the keyboard the event's position is the widget's centre or the mouse; the menu opens
    // at the cell then, under its text.
    const QPoint at = event->reason() == QContextMenuEvent::Mouse
                          ? event->globalPos()
                          : mapToGlobal(QPoint(width() / 2, height() / 2));
    Q_EMIT menuRequested(at);
    event->accept();
}
