#include "ui/cellview.h"

#include "history/history.h"
#include "history/historytext.h"
#include "model/freshness.h"
#include "tracker/radar.h"
#include "ui/historywindow.h"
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
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QRect>
#include <QVBoxLayout>

#include <array>
#include <cmath>

using UiHelpers::setTextColor;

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
    int columnWidth = 0;          // CellView::columnWidth()
    std::array<QString, 5> texts; // by CellState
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
            layouts.texts.at(std::size_t(state)) = UiHelpers::wrapped(
                cellLook(state).text, hasReading(state) ? layouts.reading : layouts.regular, room,
                maxTextLines);
        }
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

// A plain-text label whose size comes from the one measurement of its text in its font, shared
// by every cell label: the cells repeat a handful of texts (five states, a few times of day),
// and QLabel would otherwise measure and shape each one in each cell before the first frame.
// The texts are drawn by QLabel as before.
class CellLabel : public QLabel
{
public:
    using QLabel::QLabel;

    QSize sizeHint() const override { return sharedSize(false); }
    QSize minimumSizeHint() const override { return sharedSize(true); }

private:
    QSize sharedSize(bool minimum) const
    {
        // QFont::key() is costly; it is built again only when the label's font changes.
        if (m_keyFont != font() || m_key.isEmpty()) {
            m_keyFont = font();
            m_key = m_keyFont.key() + QChar(u'|') + QString::number(logicalDpiY());
        }
        static QHash<QString, QSize> sizes;
        const QString key = m_key + QChar(minimum ? u'm' : u's') + text();
        if (const auto it = sizes.constFind(key); it != sizes.constEnd())
            return *it;
        const QSize size = minimum ? QLabel::minimumSizeHint() : QLabel::sizeHint();
        if (sizes.size() > 1000) // a bound for a long day of changing times
            sizes.clear();
        sizes.insert(key, size);
        return size;
    }

    mutable QFont m_keyFont;
    mutable QString m_key;
};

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

CellView::CellView(Radar &radar, const Store &store, const Variant &variant, QWidget *parent,
                   FollowsNow followsNow)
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
    m_symbol->setFixedSize(symbolSize, shared().symbolHeight);
    m_text = new CellLabel(m_line);
    m_text->setObjectName(QStringLiteral("cellText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    line->addWidget(m_symbol, 0, Qt::AlignTop);
    line->addWidget(m_text, 0, Qt::AlignTop);
    column->addStretch(1);
    column->addWidget(m_line, 0, Qt::AlignHCenter);

    m_time = new CellLabel(this);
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
    if (followsNow == FollowsNow::itself)
        connect(&radar, &Radar::nowChanged, this, &CellView::takeNow);
    connect(&radar, &Radar::busyChanged, this, [this] {
        if (!m_reading)
            takeState();
    });
    takeReading();
}

void CellView::takeNow()
{
    if (m_reading)
        takeState();
}

Instant CellView::stateHoldsUntil(Instant now) const
{
    if (!m_reading)
        return Instant::max();
    const Seconds limit(Freshness::limitSeconds);
    if (now < m_reading->checked - limit)
        return m_reading->checked - limit; // stamped too far ahead: fresh from then on
    if (now < m_reading->checked + limit)
        return m_reading->checked + limit; // fresh: stale from then on
    return Instant::max();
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
    return shared().columnWidth;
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
    }
    takeState();
    toolTipChanged();
}

QString CellView::toolTipText() const
{
    if (m_toolTipCurrent)
        return m_toolTipText;
    QString toolTip;
    if (m_reading) {
        toolTip = cellToolTipText(*m_reading);
        if (m_history) {
            const QString line = HistoryText::toolTipLine(
                m_history->cell(m_key), m_state == CellState::available, m_radar.now());
            if (!line.isEmpty())
                toolTip += u'\n' + line;
        }
    }
    m_toolTipText = toolTip;
    m_toolTipCurrent = true;
    return m_toolTipText;
}

QString CellView::toolTipMarkup() const
{
    return plainToolTip(toolTipText());
}

void CellView::toolTipChanged()
{
    m_toolTipCurrent = false;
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

void CellView::setHistory(History *history)
{
    if (m_history)
        m_history->disconnect(this);
    m_history = history;
    if (history)
        connect(history, &History::summaryChanged, this, &CellView::toolTipChanged);
    toolTipChanged();
}

void CellView::addHistoryEntry(QMenu &menu)
{
    if (!m_history)
        return;
    menu.addSeparator();
    QAction *entry = menu.addAction(QStringLiteral("Verlauf …"));
    entry->setObjectName(QStringLiteral("historyEntry"));
    connect(entry, &QAction::triggered, this, [this] {
        if (m_history)
            HistoryWindow::showFor(
                *m_history, m_store, [radar = &m_radar] { return radar->currentTime(); }, this);
    });
}

void CellView::takeState()
{
    const CellState state = cellState(m_reading, m_radar.busy(), m_radar.now());
    if (m_shown && state == m_state)
        return;
    showState(state);
    toolTipChanged(); // "Abholbar seit" holds only while the cell is available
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
