#include "ui/matrix/cellview.h"

#include "ui/matrix/matrixmodel.h"
#include "ui/style.h"
#include "ui/symbols.h"
#include "ui/uihelpers.h"

#include <QAccessible>
#include <QColor>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QRect>

#include <array>
#include <cmath>

namespace {

constexpr int lineSpacing = 4;  // points between symbol and text, and between the two lines
constexpr int textSize = 10;    // points, the state text
constexpr int timeSize = 9;     // points, the time line
constexpr int maxTextLines = 2; // a state text that does not fit on one line wraps once

constexpr CellState allStates[] = {CellState::checking, CellState::noData, CellState::available,
                                   CellState::notAvailable, CellState::stale};

// What all 128 cells share, worked out once for the application's font instead of in every
// cell: their fonts, the height of the symbol, the width of a column and each state text as
// laid out (measured and wrapped). Every cell text is in the one family of the window. The states
// without a reading are in the regular weight, those with one in semibold or, where the family has
// no semibold, in the weight nearest to it, the same for every cell.
struct SharedLayouts
{
    QFont regular;
    QFont reading;
    QFont time;
    int symbolHeight = 0;
    int columnWidth = 0;              // CellView::columnWidth()
    int timeHeight = 0;               // one line of the time font
    std::array<QString, 5> texts;     // by CellState
    std::array<QSize, 5> textSizes{}; // each text as laid out, in its font
};

const SharedLayouts &shared()
{
    static SharedLayouts layouts;
    static QFont basis; // the application font they were made for
    static bool made = false;
    const QFont application = QGuiApplication::font();
    if (!made || application != basis) {
        made = true;
        basis = application;
        layouts.regular = Style::systemFont(textSize);
        layouts.reading =
            Style::systemFont(textSize, Style::availableWeight(layouts.regular, QFont::DemiBold));
        layouts.time = Style::systemFont(timeSize);
        // As tall as one line of text, so that it stays beside the first line of a wrapped text.
        layouts.symbolHeight =
            qMax(int(CellView::symbolSize), QFontMetrics(layouts.reading).height());
        // The larger of the catalogue's width and what the widest state label needs on one
        // line: symbol, spacing, text and the padding on both sides.
        qreal widest = 0;
        for (const CellState state : allStates) {
            const QFontMetricsF metrics(hasReading(state) ? layouts.reading : layouts.regular);
            widest = qMax(widest, metrics.horizontalAdvance(cellLook(state).text));
        }
        layouts.columnWidth =
            qMax(Style::cellWidth, CellView::symbolSize + lineSpacing + int(std::ceil(widest)) +
                                       2 * CellView::cellPadding);
        const int room =
            layouts.columnWidth - CellView::symbolSize - lineSpacing - 2 * CellView::cellPadding;
        for (const CellState state : allStates) {
            const QFont &font = hasReading(state) ? layouts.reading : layouts.regular;
            QString &text = layouts.texts.at(std::size_t(state));
            text = UiHelpers::wrapped(cellLook(state).text, font, room, maxTextLines);
            layouts.textSizes.at(std::size_t(state)) =
                QFontMetrics(font)
                    .boundingRect(QRect(0, 0, room, 1000), Qt::AlignLeft | Qt::AlignTop, text)
                    .size();
        }
        layouts.timeHeight = QFontMetrics(layouts.time).height();
    }
    return layouts;
}

QFont textFont(bool stateHasReading)
{
    return stateHasReading ? shared().reading : shared().regular;
}

QFont timeFont()
{
    return shared().time;
}

// Room for the state text beside its symbol, in a column of `columnWidth()`.
int textRoom()
{
    return CellView::columnWidth() - CellView::symbolSize - lineSpacing - 2 * CellView::cellPadding;
}

// The state text as the cell shows it: whole on one line when it fits, else wrapped.
const QString &laidOutText(CellState state)
{
    return shared().texts.at(std::size_t(state));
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

CellView::CellView(const MatrixModel &model, int row, int column, QWidget *parent)
    : QWidget(parent), m_model(model), m_row(row), m_column(column)
{
    // Announced once, as a cell of the matrix's table (MatrixAccessible): "<store>, <variant>:
    // <state>", with the shop's wording and the time of the reading as its description; its
    // labels only draw that.
    setObjectName(QStringLiteral("cell_%1_%2").arg(store().id, variant().id));
    setFixedSize(columnWidth(), steadyHeight());
    // The cell draws its symbol, state text and time itself (paintEvent): 128 cells of four
    // widgets each cost more to make, lay out and show before the first frame than to draw.
    takeData();
}

const Store &CellView::store() const
{
    return m_model.store(m_row);
}

const Variant &CellView::variant() const
{
    return m_model.variant(m_column);
}

const QString &CellView::key() const
{
    return m_model.key(m_row, m_column);
}

const std::optional<Reading> &CellView::reading() const
{
    return m_model.reading(m_row, m_column);
}

void CellView::takeData()
{
    const CellState state = m_model.state(m_row, m_column);
    QString time = hasReading(state) ? m_model.timeText(m_row, m_column) : QString();
    const bool stateChanged = !m_shown || state != m_state;
    if (!stateChanged && time == m_timeText) {
        toolTipChanged(); // the shop's text may be new
        return;
    }
    m_state = state;
    m_shown = true;
    m_timeText = std::move(time);
    if (stateChanged)
        setAccessibleName(m_model.accessibleName(m_row, m_column));
    update();
    toolTipChanged();
}

QString CellView::text() const
{
    return cellLook(m_state).text;
}

QString CellView::shownText() const
{
    return m_shown ? laidOutText(m_state) : QString();
}

QString CellView::timeText() const
{
    return m_timeText;
}

QString CellView::symbol() const
{
    return m_shown ? cellLook(m_state).symbol : QString();
}

QColor CellView::textColor() const
{
    return Style::color(cellLook(m_state).tone);
}

QFont CellView::textFont() const
{
    return ::textFont(hasReading(m_state));
}

QFont CellView::timeFont()
{
    return ::timeFont();
}

CellView::Parts CellView::parts() const
{
    // Laid out as a column centred in the cell: the line of symbol and text (itself centred
    // across the cell), and with a reading the time line under it, lineSpacing between them.
    const QSize text = shared().textSizes.at(std::size_t(m_state));
    const int symbolHeight = shared().symbolHeight;
    const int lineWidth = symbolSize + lineSpacing + text.width();
    const int lineHeight = qMax(symbolHeight, text.height());
    const bool withTime = hasReading(m_state);
    const int timeHeight = shared().timeHeight;
    const int content = lineHeight + (withTime ? lineSpacing + timeHeight : 0);
    const int top = (height() - content) / 2;
    const int left = (width() - lineWidth) / 2;
    Parts parts;
    parts.symbol = QRect(left, top, symbolSize, symbolHeight);
    parts.text = QRect(left + symbolSize + lineSpacing, top, text.width(), text.height());
    if (withTime)
        parts.time = QRect(0, top + lineHeight + lineSpacing, width(), timeHeight);
    return parts;
}

void CellView::paintEvent(QPaintEvent *)
{
    if (!m_shown)
        return;
    const CellLook look = cellLook(m_state);
    const Parts where = parts();
    QPainter painter(this);
    // The symbol in the middle of its box, as tall as one line of the text.
    const QPixmap symbol =
        Symbols::pixmap(look.symbol, Style::color(look.tone), symbolSize, devicePixelRatioF());
    painter.drawPixmap(
        QPoint(where.symbol.x(), where.symbol.y() + (where.symbol.height() - symbolSize) / 2),
        symbol);
    painter.setFont(textFont());
    painter.setPen(Style::color(look.tone));
    painter.drawText(where.text, Qt::AlignLeft | Qt::AlignTop, laidOutText(m_state));
    if (!where.time.isNull()) {
        painter.setFont(::timeFont());
        painter.setPen(Style::secondary());
        painter.drawText(where.time, Qt::AlignHCenter | Qt::AlignTop, m_timeText);
    }
}

QSize CellView::sizeHint() const
{
    return {columnWidth(), steadyHeight()};
}

int CellView::columnWidth()
{
    return shared().columnWidth;
}

int CellView::steadyHeight()
{
    // The label line (symbol beside the text, as many lines as it takes) and, with a reading,
    // the time line under it; the tallest of the five states.
    static const int height = [] {
        int tallest = 0;
        for (const CellState state : allStates) {
            const QFontMetrics metrics(::textFont(hasReading(state)));
            const QRect text = metrics.boundingRect(
                QRect(0, 0, textRoom(), 1000), Qt::AlignLeft | Qt::AlignTop, laidOutText(state));
            int cell = qMax(text.height(), qMax(symbolSize, metrics.height()));
            if (hasReading(state))
                cell += lineSpacing + shared().timeHeight;
            tallest = qMax(tallest, cell);
        }
        return tallest;
    }();
    return height;
}

QString CellView::toolTipText() const
{
    return m_model.toolTipText(m_row, m_column);
}

QString CellView::toolTipMarkup() const
{
    return plainToolTip(toolTipText());
}

void CellView::toolTipChanged()
{
    // A screen reader that has read the description hears of a change; without one, nothing is
    // worked out.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    }
}

bool CellView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip)
        setToolTip(toolTipMarkup());
    return QWidget::event(event);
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
