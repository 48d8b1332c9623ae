/*
 * Builds the matrix's nested scroll areas and ties the model, the filter, the rows and the cell
 * cursor together. The tracker's signals and the search setters end in showLive() or
 * applyFilter(), which change the rows first and then have the cursor follow. Row numbers come in
 * two kinds: the model's, which the filter works with, and those of the listed rows, which the
 * table methods and the cursor use; modelRow() leads from the second to the first. Rows may be
 * made late, so the event filter fills them around the first frame, and asking for a cell's widget
 * makes its row's contents earlier.
 */
#include "ui/matrix/matrixview.h"

#include "tracker/radar.h"
#include "ui/linkbutton.h"
#include "ui/matrix/cellmenu.h"
#include "ui/matrix/cellview.h"
#include "ui/matrix/matrixaccessible.h"
#include "ui/matrix/matrixcursor.h"
#include "ui/matrix/matrixfilter.h"
#include "ui/matrix/matrixheader.h"
#include "ui/matrix/matrixmodel.h"
#include "ui/matrix/matrixrows.h"
#include "ui/style.h"
#include "ui/uihelpers.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <array>
#include <optional>

namespace {

using MatrixParts::bareScrollArea;
using MatrixParts::CornerMask;
using Style::TextStyle;

// The model's stores, in its row order.
std::vector<Store> modelStores(const MatrixModel &model)
{
    // The filter is handed this list and later asked by model row, so the order here has to stay
    // that of the model.
    std::vector<Store> stores;
    stores.reserve(std::size_t(model.rowCount()));
    for (int row = 0; row < model.rowCount(); ++row)
        stores.push_back(model.store(row));
    return stores;
}

} // namespace

// The order of the members matters: `filter` is initialised from `model`, and `rows` keeps a
// reference to it, so `model` has to be declared before both. Destruction runs the other way,
// cursor and rows first.
struct MatrixView::Private
{
    Private(MatrixView &matrix, Radar &tracker)
        : view(matrix), radar(tracker), model(tracker), filter(modelStores(model))
    {
    }

    MatrixView &view;
    Radar &radar;
    MatrixModel model;
    MatrixFilter filter;
    WatchList *watchList = nullptr;
    History *history = nullptr;
    HistoryRequest historyRequest;

    QWidget *header = nullptr;
    // Both are empty until the constructor's body has made the widgets that they are given.
    std::optional<MatrixRows> rows;
    std::optional<MatrixCursor> cursor;
    QLabel *empty = nullptr;
    std::array<CornerMask *, 4> corners{};
    QScrollArea *outer = nullptr;
    QScrollArea *inner = nullptr;

    void showLive(bool live);
    void applyFilter();
};

void MatrixView::Private::showLive(bool live)
{
    // The rows go first: the switch changes the last column the cursor can reach, for instance
    // from the last variant column to 0 when the sales are not running.
    rows->showLive(live);
    cursor->keep();
}

void MatrixView::Private::applyFilter()
{
    // Read once, so that every row of this pass is judged by the same moment.
    const Instant now = radar.now();
    const ReadingMap &pickups = radar.pickups();
    const int listed =
        rows->list([this, now, &pickups](int row) { return filter.listed(row, now, pickups); });
    const bool none = listed == 0;
    // isHidden() tells the label's own state even while the matrix is not on screen, where
    // isVisible() would be false regardless. With no row listed and the label hidden, both sides
    // are true and it is shown; with 3 rows listed and the label hidden they differ and nothing is
    // done.
    if (empty->isHidden() == none)
        empty->setVisible(none);
    cursor->keep();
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
    // Vertical scrolling belongs to the inner area alone; a bar here would move the header away
    // with the rows.
    outer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outerLayout->addWidget(outer);

    auto *canvas = new QWidget;
    canvas->setAutoFillBackground(false);
    auto *canvasLayout = new QHBoxLayout(canvas);
    canvasLayout->setContentsMargins(0, 0, 0, 0);
    canvasLayout->setSpacing(0);

    auto *column = new QWidget(canvas);
    column->setObjectName(QStringLiteral("matrixColumn"));
    // Header and rows share this one fixed width, which keeps their columns aligned. In a narrower
    // window the outer area scrolls to the rest.
    column->setFixedWidth(contentWidth(columnCount()));
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    // Centred in the card: what a wider window adds goes to both sides alike.
    canvasLayout->addStretch(1);
    canvasLayout->addWidget(column);
    canvasLayout->addStretch(1);

    d->header = MatrixHeader::make(storeColumnWidth(), radar.catalogue(), column);
    columnLayout->addWidget(d->header);
    columnLayout->addWidget(new MatrixParts::Divider(1.0, column));

    // Inner area: scrolls the rows up and down under the fixed header.
    QScrollArea *inner = d->inner = bareScrollArea(column);
    inner->setObjectName(QStringLiteral("matrixRows"));
    // Sideways movement is left to the outer area, which moves header and rows together.
    inner->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    inner->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    columnLayout->addWidget(inner, 1);

    auto *rowsWidget = new QWidget;
    rowsWidget->setObjectName(QStringLiteral("matrixRowsContent"));
    MatrixParts::fillWhite(rowsWidget);
    auto *rowsLayout = new QVBoxLayout(rowsWidget);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    d->rows.emplace(d->model, rowsWidget, rowsLayout,
                    [this](const CellView &cell, const QPoint &at) {
                        openCellMenu(cell.store(), cell.variant(), at);
                    });
    d->empty = UiHelpers::plainLabel(QStringLiteral("Keine passenden Stores."),
                                     Style::font(TextStyle::Body), Style::secondary(), rowsWidget);
    d->empty->setObjectName(QStringLiteral("emptyState"));
    d->empty->setMargin(30);
    // Hidden explicitly, since applyFilter() compares against isHidden().
    d->empty->hide();
    rowsLayout->addWidget(d->empty, 0, Qt::AlignHCenter);
    // Takes up the spare height, so that a few listed rows stay at the top instead of spreading
    // out.
    rowsLayout->addStretch(1);
    inner->setWidget(rowsWidget);
    outer->setWidget(canvas);
    // setWidget() makes the canvas fill itself; the card's white is to show through it.
    canvas->setAutoFillBackground(false);

    for (const Qt::Corner corner :
         {Qt::TopLeftCorner, Qt::TopRightCorner, Qt::BottomLeftCorner, Qt::BottomRightCorner}) {
        // Made after the outer area and as its siblings, so the masks lie above it. The corner's
        // enum value, 0 to 3, is the index.
        d->corners[std::size_t(corner)] = new CornerMask(corner, this);
    }

    d->cursor.emplace(*this, *d->rows, outer, inner, rowsWidget,
                      [this] { Q_EMIT cellCursorMoved(); });
    if (rows == Rows::atOnce)
        d->rows->fillAll();
    else {
        // Two triggers for eventFilter(): the viewport's resize makes the rows in view, the
        // content's first paint schedules the others.
        inner->viewport()->installEventFilter(this);
        rowsWidget->installEventFilter(this);
    }
    // The signals connected below report later changes only, so the starting state is put in by
    // hand here.
    d->showLive(radar.live());
    d->applyFilter();

    // Connected after the two calls above, so cursor moves during construction are not passed on
    // to the accessible interface.
    connect(this, &MatrixView::cellCursorMoved, this,
            [this] { MatrixAccessible::cursorMoved(this); });
    // The model has followed the tracker first: its cells are told of what changed.
    connect(&d->model, &MatrixModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight,
                   const QList<int> &roles) { d->rows->takeData(topLeft, bottomRight, roles); });
    connect(&radar, &Radar::nowChanged, this, [this] {
        // The clock can start or end the sales, and it can change which stores count as available.
        // The switch comes first, so that the list is then made for the right state; without the
        // availability filter the list is left alone.
        const bool live = d->radar.live();
        if (live != d->rows->live())
            d->showLive(live);
        if (d->filter.onlyAvailable())
            d->applyFilter();
    });
    connect(&radar, &Radar::pickupsChanged, this, [this] {
        // Changes that arrive before the sales run can be skipped: the nowChanged handler lists
        // the rows anew when they start, if the filter is still on.
        if (d->filter.onlyAvailable() && d->rows->live())
            d->applyFilter();
    });
}

// Defined here because the unique_ptr needs the complete Private to delete it. The child widgets
// still exist at that point; QFrame's destructor deletes them afterwards.
MatrixView::~MatrixView() = default;

const MatrixModel &MatrixView::model() const
{
    return d->model;
}

int MatrixView::storeColumnWidth()
{
    return MatrixRows::storeColumnWidth();
}

int MatrixView::contentWidth(int columns)
{
    // For example, a store column of 200, 8 columns of 90 and a padding of 16 give 200 + 720 + 32
    // = 952.
    return storeColumnWidth() + columns * CellView::columnWidth() + 2 * sidePadding;
}

const Catalogue &MatrixView::catalogue() const
{
    return d->radar.catalogue();
}

int MatrixView::columnCount() const
{
    return d->model.columnCount();
}

void MatrixView::setSearch(const QString &search)
{
    if (d->filter.setSearch(search))
        d->applyFilter();
}

void MatrixView::setOnlyAvailable(bool onlyAvailable)
{
    if (d->filter.setOnlyAvailable(onlyAvailable))
        d->applyFilter();
}

QString MatrixView::search() const
{
    return d->filter.search();
}

bool MatrixView::onlyAvailable() const
{
    return d->filter.onlyAvailable();
}

void MatrixView::setWatchList(WatchList *watchList)
{
    // Read each time a menu is built, so a new list takes effect with the next menu. The matrix
    // does not delete it.
    d->watchList = watchList;
}

void MatrixView::setHistory(History *history)
{
    d->history = history;
    d->model.setHistory(history);
}

void MatrixView::setHistoryRequest(HistoryRequest request)
{
    d->historyRequest = std::move(request);
}

QMenu *MatrixView::cellMenu(const Store &store, const Variant &variant)
{
    // A menu can be asked for before the deferred rows exist; this completes them.
    d->rows->fillAll();
    QMenu *menu =
        CellMenu::build(d->radar.shop(), d->watchList, store, variant, this, d->radar.catalogue());
    if (d->history && d->historyRequest) {
        // The store's timeline, shown by the window.
        menu->addSeparator();
        QAction *entry = menu->addAction(QStringLiteral("Verlauf …"));
        entry->setObjectName(QStringLiteral("historyEntry"));
        // `store` is captured by value because the caller's reference may be gone when the entry
        // is chosen. History and request are tested again, as the setters may have changed them
        // while the menu was open.
        connect(entry, &QAction::triggered, this, [this, store] {
            if (d->history && d->historyRequest)
                d->historyRequest(*d->history, store);
        });
    }
    return menu;
}

void MatrixView::openCellMenu(const Store &store, const Variant &variant, const QPoint &globalPos)
{
    // popup() returns at once, so the menu outlives this call.
    cellMenu(store, variant)->popup(globalPos);
}

std::vector<Store> MatrixView::shownStores() const
{
    std::vector<Store> stores;
    for (const MatrixRows::Row *row : d->rows->shown())
        stores.push_back(row->store);
    return stores;
}

int MatrixView::rowCount() const
{
    return int(d->rows->shown().size());
}

int MatrixView::modelRow(int row) const
{
    const std::vector<const MatrixRows::Row *> shown = d->rows->shown();
    // `row` counts listed rows only. If model rows 1 and 4 are listed, row 1 gives 4 and row 2
    // gives -1.
    if (row < 0 || row >= int(shown.size()))
        return -1;
    return shown.at(std::size_t(row))->modelRow;
}

QWidget *MatrixView::cellWidget(int row, int column) const
{
    const std::vector<const MatrixRows::Row *> shown = d->rows->shown();
    if (row < 0 || row >= int(shown.size()))
        return nullptr;
    // The column is checked by widgetAt(), which also makes the row's contents if they are still
    // missing.
    return d->rows->widgetAt(*shown.at(std::size_t(row)), column);
}

QWidget *MatrixView::headerWidget(int column) const
{
    return MatrixHeader::columnLabel(d->header, d->radar.catalogue(), column);
}

std::pair<int, int> MatrixView::cellPosition(const QWidget *widget) const
{
    int row = 0;
    for (const MatrixRows::Row &candidate : d->rows->all()) {
        // Hidden rows are passed over without being counted, so the result matches the numbering
        // of shown(). With model rows 1 and 4 listed, a cell of model row 4 is found at row 1.
        if (candidate.widget->isHidden())
            continue;
        // Up to and including columnCount(), as column 0 is the store column. The search makes the
        // contents of each listed row it goes through.
        for (int column = 0; column <= columnCount(); ++column) {
            if (d->rows->widgetAt(candidate, column) == widget)
                return {row, column};
        }
        ++row;
    }
    return {-1, -1};
}

QString MatrixView::emptyText() const
{
    return d->empty->text();
}

int MatrixView::cellCursorRow() const
{
    if (!d->cursor || !d->cursor->target())
        return -1;
    // The row is worked out from the target widget on each call, not stored, because filtering
    // renumbers the listed rows.
    return cellPosition(d->cursor->target()).first;
}

int MatrixView::cellCursorColumn() const
{
    // The cursor has a column even while no row is listed; callers get -1 for it then.
    return cellCursorRow() < 0 ? -1 : d->cursor->column();
}

void MatrixView::setCellCursor(int row, int column)
{
    d->cursor->move(row, column, hasFocus());
}

void MatrixView::keyPressEvent(QKeyEvent *event)
{
    // Raised to 0 only to give moveByKey() a valid start. Where it matters that no row is listed,
    // the code below asks cellCursorRow() again.
    const int row = qMax(0, cellCursorRow());
    const int column = d->cursor->column();
    if (d->cursor->moveByKey(*event, row)) {
        event->accept();
        return;
    }
    switch (event->key()) {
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
        const std::vector<const MatrixRows::Row *> shown = d->rows->shown();
        // The test for a missing cursor row has to come first: with nothing listed `row` is 0, and
        // at(0) on the empty list would throw. An ignored key goes on to the parent widget.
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
    d->cursor->setShown(true);
    // Runs before move(), whose row is read from the cursor as keep() leaves it. With no row
    // listed, -1 becomes 0.
    d->cursor->keep();
    d->cursor->move(qMax(0, cellCursorRow()), d->cursor->column(), true);
}

void MatrixView::focusOutEvent(QFocusEvent *event)
{
    QFrame::focusOutEvent(event);
    d->cursor->setShown(false);
}

void MatrixView::contextMenuEvent(QContextMenuEvent *event)
{
    // From the keyboard (the Menu key) the menu of the cursor's cell; a cell under the mouse
    // opens its own (CellView::menuRequested).
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // Left unaccepted where the cursor is not on a variant cell, so that the parent can still
        // handle it.
        event->setAccepted(requestMenu(cellCursorRow(), d->cursor->column()));
        return;
    }
    event->ignore();
}

bool MatrixView::requestMenu(int row, int column)
{
    // The cast gives null for the store column as well as for a null widget, so a cursor row of -1
    // needs no test of its own.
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
    const int rows = int(d->rows->all().size()) * (rowMinimumHeight + dividerHeight);
    // Counts all rows, listed or not, so the hint stays the same while the user filters.
    return {contentWidth(columnCount()), d->header->sizeHint().height() + dividerHeight + rows};
}

QSize MatrixView::minimumSizeHint() const
{
    // Room for the two corner curves side by side, and for the header with two rows; scrolling
    // reaches the rest.
    return {2 * cornerRadius, d->header->sizeHint().height() + dividerHeight +
                                  2 * (rowMinimumHeight + dividerHeight)};
}

void MatrixView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Style::white());
    // The card's background: the scroll area and the canvas above it leave themselves unfilled, so
    // this white shows through.
    painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
}

void MatrixView::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // The masks are in no layout, so each resize has to put them back in their corners.
    for (CornerMask *corner : d->corners)
        corner->place();
}

bool MatrixView::eventFilter(QObject *watched, QEvent *event)
{
    // Once all rows are made, events pass straight through. Before that the filter only adds work
    // and consumes nothing. It sees the paint event before the content draws itself, which is why
    // fillAfterFrame() puts off its work by a turn of the event loop.
    if (!d->rows->allFilled()) {
        // The rows' area has its height for the first frame: the rows it shows are made now,
        // the others once that frame has been drawn.
        if (watched == d->inner->viewport() && event->type() == QEvent::Resize)
            d->rows->fillInView(d->inner);
        else if (watched == d->inner->widget() && event->type() == QEvent::Paint)
            d->rows->fillAfterFrame(this);
    }
    return QFrame::eventFilter(watched, event);
}
