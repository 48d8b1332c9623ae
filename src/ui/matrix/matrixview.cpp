#include "ui/matrix/matrixview.h"

#include "display/cellstate.h"
#include "display/matrixlayout.h"
#include "display/storefilter.h"
#include "model/variant.h"
#include "tracker/radar.h"
#include "ui/linkbutton.h"
#include "ui/matrix/cellmenu.h"
#include "ui/matrix/cellview.h"
#include "ui/matrix/matrixaccessible.h"
#include "ui/style.h"
#include "ui/symbols.h"
#include "ui/uihelpers.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using Style::TextStyle;
using UiHelpers::plainLabel;

constexpr int sidePadding = MatrixView::sidePadding;
constexpr int rowMinimumHeight = MatrixView::rowMinimumHeight;
constexpr int dividerHeight = MatrixView::dividerHeight;
constexpr int headerPaddingV = 14; // points above and below the header's texts
constexpr int rowPaddingV = 10;    // points above and below a row's content

void fillWhite(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Style::white());
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// A filled circle of 9 by 9 points.
class Dot : public QWidget
{
public:
    Dot(const QColor &color, QWidget *parent) : QWidget(parent), m_color(color)
    {
        setFixedSize(9, 9);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_color;
};

// The standard divider line, one point high.
class Divider : public QWidget
{
public:
    Divider(qreal opacity, QWidget *parent) : QWidget(parent), m_opacity(opacity)
    {
        setFixedHeight(dividerHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Style::white());
        painter.fillRect(rect(), Style::withAlpha(Style::divider(), m_opacity));
    }

private:
    qreal m_opacity;
};

// One store row: white or tinted by its position among the listed rows, with the divider
// under it drawn in its last point.
class StoreRow : public QWidget
{
public:
    explicit StoreRow(QWidget *parent) : QWidget(parent)
    {
        setMinimumHeight(rowMinimumHeight + dividerHeight);
    }

    void setOdd(bool odd)
    {
        if (odd == m_odd)
            return;
        m_odd = odd;
        update();
    }
    bool odd() const { return m_odd; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect line(0, height() - dividerHeight, width(), dividerHeight);
        painter.fillRect(rect().adjusted(0, 0, 0, -dividerHeight),
                         m_odd ? Style::oddRow() : Style::white());
        painter.fillRect(line, Style::white());
        painter.fillRect(line, Style::withAlpha(Style::divider(), 0.45));
    }

private:
    bool m_odd = false;
};

// Paints what lies outside the card's rounded corner in the colour behind the card, so that
// the card's content appears clipped to the rounded shape.
class CornerMask : public QWidget
{
public:
    CornerMask(Qt::Corner corner, QWidget *parent) : QWidget(parent), m_corner(corner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(MatrixView::cornerRadius, MatrixView::cornerRadius);
    }

    void place()
    {
        const QSize outer = parentWidget()->size();
        const int r = MatrixView::cornerRadius;
        const bool right = m_corner == Qt::TopRightCorner || m_corner == Qt::BottomRightCorner;
        const bool bottom = m_corner == Qt::BottomLeftCorner || m_corner == Qt::BottomRightCorner;
        move(right ? outer.width() - r : 0, bottom ? outer.height() - r : 0);
        raise();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const qreal r = MatrixView::cornerRadius;
        // The full circle of the corner, centred on the inner corner of this square.
        const bool right = m_corner == Qt::TopRightCorner || m_corner == Qt::BottomRightCorner;
        const bool bottom = m_corner == Qt::BottomLeftCorner || m_corner == Qt::BottomRightCorner;
        const QPointF centre(right ? 0 : r, bottom ? 0 : r);
        QPainterPath outside;
        outside.addRect(QRectF(0, 0, r, r));
        QPainterPath circle;
        circle.addEllipse(centre, r, r);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(outside.subtracted(circle),
                         parentWidget()->palette().color(QPalette::Window));
    }

private:
    Qt::Corner m_corner;
};

// The keyboard's cell cursor: a ring in the focus colour over the cell or store column it is
// on, as its sibling, following that widget when the layout moves it.
class FocusRing : public QWidget
{
public:
    static constexpr int ringWidth = 2; // points

    explicit FocusRing(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("cellCursor"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

    void setTarget(QWidget *target)
    {
        if (target == m_target)
            return;
        if (m_target)
            m_target->removeEventFilter(this);
        m_target = target;
        if (!target) {
            hide();
            return;
        }
        setParent(target->parentWidget());
        target->installEventFilter(this);
        follow();
    }
    QWidget *target() const { return m_target; }

    void setShown(bool shown)
    {
        m_shown = shown;
        follow();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            follow();
            break;
        default:
            break;
        }
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Style::focus(), ringWidth));
        painter.setBrush(Qt::NoBrush);
        const qreal inset = ringWidth / 2.0;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 6, 6);
    }

private:
    void follow()
    {
        const bool visible = m_shown && m_target && !m_target->isHidden();
        if (visible) {
            setGeometry(m_target->geometry());
            raise();
        }
        if (isHidden() == visible)
            setVisible(visible);
    }

    QPointer<QWidget> m_target; // a cell or store column, gone with its row
    bool m_shown = false;
};

QScrollArea *bareScrollArea(QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    // Not a Tab stop: it would show no focus, and the rows are reached through their links.
    area->setFocusPolicy(Qt::NoFocus);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
#ifndef Q_OS_MACOS
    // Slim indicators in the manner of the card; macOS draws its own overlay indicators.
    const QString ink = Style::css(Style::withAlpha(Style::ink(), 0.28));
    const QString inkHover = Style::css(Style::withAlpha(Style::ink(), 0.45));
    const QString sheet =
        QStringLiteral("QScrollBar { background: transparent; border: none; }"
                       "QScrollBar:vertical { width: 10px; margin: 4px 2px 4px 0; }"
                       "QScrollBar:horizontal { height: 10px; margin: 0 16px 2px 16px; }"
                       "QScrollBar::handle { background: %1; border-radius: 4px; }"
                       "QScrollBar::handle:hover { background: %2; }"
                       "QScrollBar::handle:vertical { min-height: 32px; }"
                       "QScrollBar::handle:horizontal { min-width: 32px; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: "
                       "none; background: none; }"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
            .arg(ink, inkHover);
    // Set on the bars themselves, so that nothing else in the table takes the style sheet.
    area->verticalScrollBar()->setStyleSheet(sheet);
    area->horizontalScrollBar()->setStyleSheet(sheet);
#endif
    return area;
}

} // namespace

struct MatrixView::Private
{
    // A store's row. Its widget is made at once (the filter shows and hides it, and it keeps
    // the row's place and height); what is inside (store column, cells, band) is made by
    // fill(), at once or when the row comes into view.
    struct Row
    {
        Store store;
        StoreRow *widget = nullptr;
        bool filled = false;
        QWidget *storeColumn = nullptr;
        LinkButton *link = nullptr; // none without a usable shop address
        QWidget *cells = nullptr;
        std::array<CellView *, MatrixView::columnCount> cellViews{};
        QWidget *band = nullptr;
        bool matchesSearch = true;
    };

    Private(MatrixView &matrix, Radar &tracker) : view(matrix), radar(tracker) {}

    MatrixView &view;
    Radar &radar;
    WatchList *watchList = nullptr;
    QString search;
    bool onlyAvailable = false;
    bool live = false;

    QWidget *header = nullptr;
    std::vector<Row> rows;
    std::vector<CellView *> allCells; // told of changes of now from here, in row order
    // Until this instant no cell's state can change with the clock (nor after a clock set back
    // to before `cellsNow`): a quiet tick then touches no cell. Reset when the readings change.
    Instant cellsQuietUntil = Instant::min();
    Instant cellsNow = Instant::min();

    void tellCellsNow();
    QLabel *empty = nullptr;
    std::array<CornerMask *, 4> corners{};
    QScrollArea *outer = nullptr;
    QScrollArea *inner = nullptr;
    FocusRing *ring = nullptr;
    // The cell cursor: the store of its row and its column (0 the store column, 1 to 8 the
    // cells); kept by store, so that it stays on its store when the filter changes.
    QString cursorStore;
    int cursorColumn = 1;

    std::vector<const Row *> shownRows() const;
    int lastColumn() const { return live ? MatrixView::columnCount : 0; }
    QWidget *widgetAt(const Row &row, int column) const;
    // Puts the cursor on a listed row and column (clamped), scrolls it into view and tells
    // assistive technology; `announce` also shows the cell's tooltip text.
    void moveCursor(int row, int column, bool announce);
    // After the rows or the launch state changed: the cursor on a listed row, or on none.
    void keepCursor();

    QWidget *makeHeader(QWidget *parent);
    Row makeRow(const Store &store, QWidget *parent);
    // Makes what is inside the row, once.
    void fill(Row &row);
    // The same for a row handed out as const: its contents are made on first need.
    void ensureFilled(const Row &row) const
    {
        const_cast<Private *>(this)->fill(const_cast<Row &>(row));
    }
    // The listed rows from the top that the rows' area shows at its height, then (after the
    // frame they are drawn in) all the others.
    void fillInView();
    void fillAfterFrame();
    void fillAll();
    bool allFilled = false;
    bool restScheduled = false;
    int rowHeight = 0;          // of a filled row; the height an unfilled one keeps free
    History *history = nullptr; // handed to every cell, also those made later
    void showLive(bool live);
    void applyFilter();
};

QWidget *MatrixView::Private::makeHeader(QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("matrixHeader"));
    fillWhite(box);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(sidePadding, headerPaddingV, sidePadding, headerPaddingV);
    row->setSpacing(0);

    QLabel *caption =
        plainLabel(QStringLiteral("APPLE STORE"), Style::font(TextStyle::Caption, QFont::Bold),
                   Style::secondary(), box);
    caption->setObjectName(QStringLiteral("headerStore"));
    MatrixAccessible::markColumnHeader(caption, 0);
    caption->setFixedWidth(MatrixView::storeColumnWidth());
    caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(caption);

    int headerColumn = 1; // the columns of MatrixLayout::columns(), colour by colour
    for (const QString &colour : MatrixLayout::colours()) {
        auto *group = new QWidget(box);
        group->setObjectName(QStringLiteral("headerGroup_") + colour);
        group->setFixedWidth(int(MatrixLayout::storages().size()) * CellView::columnWidth());
        auto *column = new QVBoxLayout(group);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(9);

        auto *title = new QWidget(group);
        auto *titleRow = new QHBoxLayout(title);
        titleRow->setContentsMargins(0, 0, 0, 0);
        titleRow->setSpacing(7);
        const QColor dot = colour == MatrixLayout::colours().front()
                               ? Style::withAlpha(Style::gray(), 0.25)
                               : Style::ink();
        titleRow->addWidget(new Dot(dot, title), 0, Qt::AlignVCenter);
        QLabel *name =
            plainLabel(colour, Style::font(TextStyle::Callout, QFont::Bold), Style::ink(), title);
        name->setObjectName(QStringLiteral("headerColour_") + colour);
        titleRow->addWidget(name, 0, Qt::AlignVCenter);
        column->addWidget(title, 0, Qt::AlignHCenter);

        auto *sizes = new QHBoxLayout;
        sizes->setContentsMargins(0, 0, 0, 0);
        sizes->setSpacing(0);
        for (const QString &storage : MatrixLayout::storages()) {
            QLabel *label = plainLabel(storage, Style::font(TextStyle::Caption, QFont::Medium),
                                       Style::secondary(), group);
            label->setObjectName(QStringLiteral("headerStorage_") + colour + u'_' + storage);
            MatrixAccessible::markColumnHeader(label, headerColumn++);
            label->setFixedWidth(CellView::columnWidth());
            label->setAlignment(Qt::AlignCenter);
            sizes->addWidget(label);
        }
        column->addLayout(sizes);
        row->addWidget(group);
    }
    row->addStretch(1);
    return box;
}

MatrixView::Private::Row MatrixView::Private::makeRow(const Store &store, QWidget *parent)
{
    Row result{store, new StoreRow(parent)};
    StoreRow *row = result.widget;
    row->setObjectName(QStringLiteral("storeRow_") + store.id.toString());
    auto *layout = new QHBoxLayout(row);
    // The divider that the row draws in its last point lies under the bottom padding.
    layout->setContentsMargins(sidePadding, rowPaddingV, sidePadding, rowPaddingV + dividerHeight);
    layout->setSpacing(0);
    if (rowHeight > 0)
        row->setMinimumHeight(rowHeight);
    return result;
}

void MatrixView::Private::fill(Row &result)
{
    if (result.filled)
        return;
    result.filled = true;
    const Store &store = result.store;
    const QString id = store.id.toString();
    StoreRow *row = result.widget;
    auto *layout = static_cast<QHBoxLayout *>(row->layout());

    // Store column.
    auto *storeColumn = new QWidget(row);
    storeColumn->setObjectName(QStringLiteral("storeColumn_") + id);
    MatrixAccessible::markRowHeader(storeColumn);
    storeColumn->setAccessibleName(storeAccessibleName(store));
    result.storeColumn = storeColumn;
    storeColumn->setFixedWidth(MatrixView::storeColumnWidth());
    auto *storeLayout = new QHBoxLayout(storeColumn);
    storeLayout->setContentsMargins(0, 0, 0, 0);
    storeLayout->setSpacing(MatrixView::storeSpacing);
    auto *building = new SymbolView(QStringLiteral("building.2"),
                                    Style::withAlpha(Style::blue(), 0.7), 18, storeColumn);
    building->setFixedSize(MatrixView::storeSymbolWidth, 18);
    storeLayout->addWidget(building, 0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout;
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(3);
    QLabel *city =
        plainLabel(store.city.toString(), Style::font(TextStyle::Callout, QFont::DemiBold),
                   Style::ink(), storeColumn);
    city->setObjectName(QStringLiteral("storeCity_") + id);
    names->addWidget(city, 0, Qt::AlignLeft);
    const QUrl url = MatrixLayout::storePage(radar.shop(), store);
    if (!url.isEmpty()) {
        auto *link = new LinkButton(store.name.toString(), url, storeColumn);
        link->setObjectName(QStringLiteral("storeLink_") + id);
        link->setFont(Style::font(TextStyle::Caption));
        // The matrix is one Tab stop; from the keyboard, Enter on the store column opens it.
        link->setFocusPolicy(Qt::NoFocus);
        result.link = link;
        names->addWidget(link, 0, Qt::AlignLeft);
    } else {
        // Without a usable shop address the name is shown as plain text.
        QLabel *name = plainLabel(store.name.toString(), Style::font(TextStyle::Caption),
                                  Style::ink(), storeColumn);
        name->setObjectName(QStringLiteral("storeName_") + id);
        names->addWidget(name, 0, Qt::AlignLeft);
    }
    storeLayout->addLayout(names, 1);
    layout->addWidget(storeColumn, 0, Qt::AlignVCenter);

    // The eight cells, in column order.
    result.cells = new QWidget(row);
    result.cells->setObjectName(QStringLiteral("cells_") + id);
    auto *cells = new QHBoxLayout(result.cells);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(0);
    std::size_t column = 0;
    for (const Variant &variant : MatrixLayout::columns()) {
        auto *cell =
            new CellView(radar, store, variant, result.cells, CellView::FollowsNow::throughOwner);
        allCells.push_back(cell);
        result.cellViews.at(column++) = cell;
        QObject::connect(cell, &CellView::menuRequested, &view, [this, cell](const QPoint &at) {
            view.openCellMenu(cell->store(), cell->variant(), at);
        });
        cells->addWidget(cell, 0, Qt::AlignVCenter);
    }
    layout->addWidget(result.cells, 0, Qt::AlignVCenter);

    // The pre-launch band, as wide as the eight cells.
    result.band = new QWidget(row);
    result.band->setObjectName(QStringLiteral("prelaunchBand_") + id);
    result.band->setFixedWidth(MatrixView::columnCount * CellView::columnWidth());
    auto *band = new QHBoxLayout(result.band);
    band->setContentsMargins(sidePadding, 0, sidePadding, 0);
    band->setSpacing(8);
    band->addWidget(new SymbolView(QStringLiteral("calendar"), Style::blue(), 14, result.band), 0,
                    Qt::AlignVCenter);
    band->addWidget(plainLabel(QStringLiteral("Verfügbarkeitsprüfung ab 23.10.2026"),
                               Style::font(TextStyle::Callout), Style::ink(), result.band),
                    0, Qt::AlignVCenter);
    band->addStretch(1);
    band->addWidget(plainLabel(QStringLiteral("Wartet auf Verkaufsstart"),
                               Style::font(TextStyle::Caption), Style::secondary(), result.band),
                    0, Qt::AlignVCenter);
    layout->addWidget(result.band, 0, Qt::AlignVCenter);
    layout->addStretch(1);

    result.cells->setVisible(live);
    result.band->setVisible(!live);
    if (history) {
        for (CellView *cell : result.cellViews)
            cell->setHistory(history);
    }
    // The new cells have not been asked when the clock will next change one of them.
    cellsQuietUntil = Instant::min();
    if (row->isVisible()) {
        // Made into a row already on screen: shown now and laid out before it is painted.
        storeColumn->show();
        layout->activate();
    }
    if (rowHeight == 0) {
        rowHeight = qMax(row->sizeHint().height(), row->minimumHeight());
        for (const Row &other : rows) {
            if (!other.filled)
                other.widget->setMinimumHeight(rowHeight);
        }
    }
}

void MatrixView::Private::fillInView()
{
    int room = inner->viewport()->height() + inner->verticalScrollBar()->value();
    for (Row &row : rows) {
        if (room <= 0)
            break;
        if (row.widget->isHidden())
            continue;
        fill(row);
        room -= qMax(row.widget->sizeHint().height(), row.widget->minimumHeight());
    }
}

void MatrixView::Private::fillAfterFrame()
{
    if (restScheduled)
        return;
    restScheduled = true;
    // Asked while the rows are painted for the first time: one turn of the event loop later the
    // frame is on screen and whatever else that paint has posted has run.
    QTimer::singleShot(0, &view, [this] { QTimer::singleShot(0, &view, [this] { fillAll(); }); });
}

void MatrixView::Private::fillAll()
{
    if (allFilled)
        return;
    allFilled = true;
    for (Row &row : rows)
        fill(row);
}

void MatrixView::Private::tellCellsNow()
{
    const Instant now = radar.now();
    const bool forward = now >= cellsNow;
    cellsNow = now;
    if (forward && now < cellsQuietUntil)
        return;
    cellsQuietUntil = Instant::max();
    for (CellView *cell : allCells) {
        cell->takeNow();
        cellsQuietUntil = std::min(cellsQuietUntil, cell->stateHoldsUntil(now));
    }
}

void MatrixView::Private::showLive(bool isLive)
{
    live = isLive;
    for (const Row &row : rows) {
        if (!row.filled)
            continue; // made in the state of then
        row.band->setVisible(!live);
        row.cells->setVisible(live);
    }
    keepCursor();
}

std::vector<const MatrixView::Private::Row *> MatrixView::Private::shownRows() const
{
    std::vector<const Row *> shown;
    for (const Row &row : rows) {
        if (!row.widget->isHidden())
            shown.push_back(&row);
    }
    return shown;
}

QWidget *MatrixView::Private::widgetAt(const Row &row, int column) const
{
    ensureFilled(row);
    if (column == 0)
        return row.storeColumn;
    if (column < 1 || column > MatrixView::columnCount)
        return nullptr;
    return row.cellViews.at(std::size_t(column - 1));
}

void MatrixView::Private::moveCursor(int row, int column, bool announce)
{
    const std::vector<const Row *> shown = shownRows();
    if (shown.empty()) {
        ring->setTarget(nullptr);
        return;
    }
    row = std::clamp(row, 0, int(shown.size()) - 1);
    column = std::clamp(column, 0, lastColumn());
    const Row &target = *shown.at(std::size_t(row));
    const bool moved = target.store.id != cursorStore || column != cursorColumn;
    cursorStore = target.store.id.toString();
    cursorColumn = column;
    QWidget *widget = widgetAt(target, column);
    ring->setTarget(widget);
    if (!view.hasFocus())
        return;
    // In view: the row in the rows' area (which only scrolls up and down), the column in the
    // sideways scrolling.
    inner->ensureWidgetVisible(target.widget, 0, 0);
    inner->horizontalScrollBar()->setValue(0);
    outer->ensureWidgetVisible(widget, FocusRing::ringWidth, 0);
    if (announce) {
        // The cell's tooltip (the shop's text and the time), within reach of the keyboard.
        const auto *cell = qobject_cast<const CellView *>(widget);
        const QString toolTip = cell ? cell->toolTipMarkup() : QString();
        if (column > 0 && !toolTip.isEmpty())
            QToolTip::showText(widget->mapToGlobal(QPoint(0, widget->height())), toolTip, widget);
        else
            QToolTip::hideText();
    }
    if (moved || announce)
        Q_EMIT view.cellCursorMoved();
}

void MatrixView::Private::keepCursor()
{
    if (!ring)
        return;
    // The same store if it is still listed, else the row that now stands where it stood; the
    // first row before the cursor has been anywhere.
    int at = 0;
    for (const Row &row : rows) {
        if (cursorStore.isEmpty() || row.store.id == cursorStore)
            break;
        if (!row.widget->isHidden())
            ++at;
    }
    moveCursor(at, cursorColumn, false);
}

void MatrixView::Private::applyFilter()
{
    const Instant now = radar.now();
    const ReadingMap &pickups = radar.pickups();
    int position = 0;
    for (const Row &row : rows) {
        const bool listed = row.matchesSearch &&
                            StoreFilter::passesAvailability(row.store, onlyAvailable, now, pickups);
        if (listed)
            row.widget->setOdd(position++ % 2 == 1);
        if (row.widget->isHidden() == listed)
            row.widget->setVisible(listed);
    }
    const bool none = position == 0;
    if (empty->isHidden() == none)
        empty->setVisible(none);
    keepCursor();
}

MatrixView::MatrixView(Radar &radar, QWidget *parent, Rows rows)
    : QFrame(parent), d(std::make_unique<Private>(*this, radar))
{
    setObjectName(QStringLiteral("matrix"));
    setFrameShape(QFrame::NoFrame);
    // One Tab stop: the keys move the cell cursor inside it.
    setFocusPolicy(Qt::StrongFocus);
    MatrixAccessible::install();

    auto *outerLayout = new QVBoxLayout(this);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    outerLayout->setSpacing(0);

    // Outer area: scrolls the whole table sideways.
    QScrollArea *outer = d->outer = bareScrollArea(this);
    outer->setObjectName(QStringLiteral("matrixScroll"));
    outer->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outerLayout->addWidget(outer);

    auto *canvas = new QWidget;
    canvas->setAutoFillBackground(false);
    auto *canvasLayout = new QHBoxLayout(canvas);
    canvasLayout->setContentsMargins(0, 0, 0, 0);
    canvasLayout->setSpacing(0);

    auto *column = new QWidget(canvas);
    column->setObjectName(QStringLiteral("matrixColumn"));
    column->setFixedWidth(contentWidth());
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    // Centred in the card: what a wider window adds goes to both sides alike.
    canvasLayout->addStretch(1);
    canvasLayout->addWidget(column);
    canvasLayout->addStretch(1);

    d->header = d->makeHeader(column);
    columnLayout->addWidget(d->header);
    columnLayout->addWidget(new Divider(1.0, column));

    // Inner area: scrolls the rows up and down under the fixed header.
    QScrollArea *inner = d->inner = bareScrollArea(column);
    inner->setObjectName(QStringLiteral("matrixRows"));
    inner->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    inner->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    columnLayout->addWidget(inner, 1);

    auto *rowsWidget = new QWidget;
    rowsWidget->setObjectName(QStringLiteral("matrixRowsContent"));
    fillWhite(rowsWidget);
    auto *rowsLayout = new QVBoxLayout(rowsWidget);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    for (const Store &store : radar.stores()) {
        d->rows.push_back(d->makeRow(store, rowsWidget));
        rowsLayout->addWidget(d->rows.back().widget);
    }
    d->empty = plainLabel(QStringLiteral("Keine passenden Stores."), Style::font(TextStyle::Body),
                          Style::secondary(), rowsWidget);
    d->empty->setObjectName(QStringLiteral("emptyState"));
    d->empty->setMargin(30);
    d->empty->hide();
    rowsLayout->addWidget(d->empty, 0, Qt::AlignHCenter);
    rowsLayout->addStretch(1);
    inner->setWidget(rowsWidget);
    outer->setWidget(canvas);
    // setWidget() makes the canvas fill itself; the card's white is to show through it.
    canvas->setAutoFillBackground(false);

    for (const Qt::Corner corner :
         {Qt::TopLeftCorner, Qt::TopRightCorner, Qt::BottomLeftCorner, Qt::BottomRightCorner}) {
        d->corners[std::size_t(corner)] = new CornerMask(corner, this);
    }

    d->ring = new FocusRing(rowsWidget);
    d->live = radar.live();
    if (rows == Rows::atOnce)
        d->fillAll();
    else {
        inner->viewport()->installEventFilter(this);
        rowsWidget->installEventFilter(this);
    }
    d->showLive(d->live);
    d->applyFilter();

    connect(this, &MatrixView::cellCursorMoved, this,
            [this] { MatrixAccessible::cursorMoved(this); });
    connect(&radar, &Radar::nowChanged, this, [this] {
        d->tellCellsNow();
        const bool live = d->radar.live();
        if (live != d->live)
            d->showLive(live);
        if (d->onlyAvailable)
            d->applyFilter();
    });
    connect(&radar, &Radar::pickupsChanged, this, [this] {
        d->cellsQuietUntil = Instant::min(); // the cells have taken their new readings
        if (d->onlyAvailable && d->live)
            d->applyFilter();
    });
}

MatrixView::~MatrixView() = default;

int MatrixView::storeColumnWidth()
{
    // Measured once, like the cells: the fonts are those of the application, fixed at its start.
    static const int width = [] {
        const QFontMetricsF cityMetrics(Style::font(TextStyle::Callout, QFont::DemiBold));
        const QFontMetricsF nameMetrics(Style::font(TextStyle::Caption));
        qreal widest = QFontMetricsF(Style::font(TextStyle::Caption, QFont::Bold))
                           .horizontalAdvance(QStringLiteral("APPLE STORE"));
        for (const Store &store : Store::all()) {
            const qreal names = qMax(cityMetrics.horizontalAdvance(store.city.toString()),
                                     nameMetrics.horizontalAdvance(store.name.toString()));
            widest = qMax(widest, storeSymbolWidth + storeSpacing + names);
        }
        // The same spacing again between the longest name and the first cell.
        return qMax(Style::storeWidth, int(std::ceil(widest)) + storeSpacing);
    }();
    return width;
}

int MatrixView::contentWidth()
{
    return storeColumnWidth() + columnCount * CellView::columnWidth() + 2 * sidePadding;
}

void MatrixView::setSearch(const QString &search)
{
    if (search == d->search)
        return;
    d->search = search;
    // The search text changes by typing only, so the stores are matched here once per edit.
    for (Private::Row &row : d->rows)
        row.matchesSearch = StoreFilter::matchesSearch(row.store, search);
    d->applyFilter();
}

void MatrixView::setOnlyAvailable(bool onlyAvailable)
{
    if (onlyAvailable == d->onlyAvailable)
        return;
    d->onlyAvailable = onlyAvailable;
    d->applyFilter();
}

QString MatrixView::search() const
{
    return d->search;
}

bool MatrixView::onlyAvailable() const
{
    return d->onlyAvailable;
}

void MatrixView::setWatchList(WatchList *watchList)
{
    d->watchList = watchList;
}

QMenu *MatrixView::cellMenu(const Store &store, const Variant &variant)
{
    d->fillAll();
    QMenu *menu = CellMenu::build(d->radar.shop(), d->watchList, store, variant, this);
    if (auto *cell = findChild<CellView *>(QStringLiteral("cell_%1_%2").arg(store.id, variant.id)))
        cell->addHistoryEntry(*menu);
    return menu;
}

void MatrixView::openCellMenu(const Store &store, const Variant &variant, const QPoint &globalPos)
{
    cellMenu(store, variant)->popup(globalPos);
}

std::vector<Store> MatrixView::shownStores() const
{
    std::vector<Store> stores;
    for (const Private::Row &row : d->rows) {
        if (!row.widget->isHidden())
            stores.push_back(row.store);
    }
    return stores;
}

int MatrixView::rowCount() const
{
    return int(d->shownRows().size());
}

QWidget *MatrixView::cellWidget(int row, int column) const
{
    const std::vector<const Private::Row *> shown = d->shownRows();
    if (row < 0 || row >= int(shown.size()))
        return nullptr;
    return d->widgetAt(*shown.at(std::size_t(row)), column);
}

QWidget *MatrixView::headerWidget(int column) const
{
    if (column == 0)
        return d->header->findChild<QWidget *>(QStringLiteral("headerStore"));
    if (column < 1 || column > columnCount)
        return nullptr;
    const Variant variant = MatrixLayout::columns().at(std::size_t(column - 1));
    return d->header->findChild<QWidget *>(QStringLiteral("headerStorage_") + variant.color + u'_' +
                                           variant.storage);
}

std::pair<int, int> MatrixView::cellPosition(const QWidget *widget) const
{
    int row = 0;
    for (const Private::Row &candidate : d->rows) {
        if (candidate.widget->isHidden())
            continue;
        for (int column = 0; column <= columnCount; ++column) {
            if (d->widgetAt(candidate, column) == widget)
                return {row, column};
        }
        ++row;
    }
    return {-1, -1};
}

int MatrixView::cellCursorRow() const
{
    if (!d->ring || !d->ring->target())
        return -1;
    return cellPosition(d->ring->target()).first;
}

int MatrixView::cellCursorColumn() const
{
    return cellCursorRow() < 0 ? -1 : d->cursorColumn;
}

void MatrixView::setCellCursor(int row, int column)
{
    d->moveCursor(row, column, hasFocus());
}

void MatrixView::keyPressEvent(QKeyEvent *event)
{
    const int row = qMax(0, cellCursorRow());
    const int column = d->cursorColumn;
    const bool control = event->modifiers() & Qt::ControlModifier;
    // Rows of a page: as many as the rows' area shows whole.
    const int page = qMax(1, d->inner->viewport()->height() / (rowMinimumHeight + dividerHeight));
    switch (event->key()) {
    case Qt::Key_Left:
        d->moveCursor(row, column - 1, true);
        break;
    case Qt::Key_Right:
        d->moveCursor(row, column + 1, true);
        break;
    case Qt::Key_Up:
        d->moveCursor(row - 1, column, true);
        break;
    case Qt::Key_Down:
        d->moveCursor(row + 1, column, true);
        break;
    case Qt::Key_Home:
        d->moveCursor(control ? 0 : row, 0, true);
        break;
    case Qt::Key_End:
        d->moveCursor(control ? rowCount() - 1 : row, d->lastColumn(), true);
        break;
    case Qt::Key_PageUp:
        d->moveCursor(row - page, column, true);
        break;
    case Qt::Key_PageDown:
        d->moveCursor(row + page, column, true);
        break;
    case Qt::Key_F10:
        // Shift+F10, the other key for a context menu; the Menu key comes as a context menu
        // event from the platform.
        if (event->modifiers() != Qt::ShiftModifier) {
            QFrame::keyPressEvent(event);
            return;
        }
        requestMenu(cellCursorRow(), column);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const std::vector<const Private::Row *> shown = d->shownRows();
        if (cellCursorRow() < 0 || column != 0 || !shown.at(std::size_t(row))->link) {
            event->ignore();
            return;
        }
        shown.at(std::size_t(row))->link->click();
        break;
    }
    default:
        QFrame::keyPressEvent(event);
        return;
    }
    event->accept();
}

void MatrixView::focusInEvent(QFocusEvent *event)
{
    QFrame::focusInEvent(event);
    d->ring->setShown(true);
    d->keepCursor();
    d->moveCursor(qMax(0, cellCursorRow()), d->cursorColumn, true);
}

void MatrixView::focusOutEvent(QFocusEvent *event)
{
    QFrame::focusOutEvent(event);
    d->ring->setShown(false);
}

void MatrixView::contextMenuEvent(QContextMenuEvent *event)
{
    // From the keyboard (the Menu key) the menu of the cursor's cell; a cell under the mouse
    // opens its own (CellView::menuRequested).
    if (event->reason() == QContextMenuEvent::Keyboard) {
        event->setAccepted(requestMenu(cellCursorRow(), d->cursorColumn));
        return;
    }
    event->ignore();
}

bool MatrixView::requestMenu(int row, int column)
{
    const auto *cell = qobject_cast<const CellView *>(cellWidget(row, column));
    if (!cell)
        return false;
    // At the cell, under its text, as the cell opens it from the keyboard.
    openCellMenu(cell->store(), cell->variant(), cell->mapToGlobal(cell->rect().center()));
    return true;
}

QSize MatrixView::sizeHint() const
{
    // All rows at their least height under the header.
    const int rows = int(d->rows.size()) * (rowMinimumHeight + dividerHeight);
    return {contentWidth(), d->header->sizeHint().height() + dividerHeight + rows};
}

QSize MatrixView::minimumSizeHint() const
{
    return {2 * cornerRadius, d->header->sizeHint().height() + dividerHeight +
                                  2 * (rowMinimumHeight + dividerHeight)};
}

void MatrixView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Style::white());
    painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
}

void MatrixView::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    for (CornerMask *corner : d->corners)
        corner->place();
}

void MatrixView::setHistory(History *history)
{
    d->history = history;
    for (const Private::Row &row : d->rows) {
        if (!row.filled)
            continue;
        for (CellView *cell : row.cellViews)
            cell->setHistory(history);
    }
}

bool MatrixView::eventFilter(QObject *watched, QEvent *event)
{
    if (!d->allFilled) {
        // The rows' area has its height for the first frame: the rows it shows are made now,
        // the others once that frame has been drawn.
        if (watched == d->inner->viewport() && event->type() == QEvent::Resize)
            d->fillInView();
        else if (watched == d->inner->widget() && event->type() == QEvent::Paint)
            d->fillAfterFrame();
    }
    return QFrame::eventFilter(watched, event);
}
