/*
 * Makes the matrix's rows in two steps: the constructor creates an empty widget for each store,
 * and fill() later puts the store column, the cells and the pre-launch band into it. Rows in view
 * are filled first through fillInView(), the rest through fillAfterFrame() once a frame has been
 * shown. Since a row may be filled late, showLive() and takeData() skip the unfilled ones, and
 * fill() takes the mode and the model's data as they are at that time. Filtering hides row widgets
 * and leaves m_rows alone, so an index into it is always the model's row.
 */
#include "ui/matrix/matrixrows.h"

#include "display/cataloguetext.h"
#include "display/matrixlayout.h"
#include "tracker/radar.h"
#include "ui/linkbutton.h"
#include "ui/matrix/cellview.h"
#include "ui/matrix/matrixaccessible.h"
#include "ui/matrix/matrixmodel.h"
#include "ui/matrix/matrixparts.h"
#include "ui/style.h"
#include "ui/symbols.h"
#include "ui/uihelpers.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace {

using MatrixParts::dividerHeight;
using MatrixParts::sidePadding;
using Style::TextStyle;
using UiHelpers::plainLabel;

constexpr int rowPaddingV = 10; // points above and below a row's content

} // namespace

// Measures all known stores, not just those of the model, so the width is the same whatever is
// listed. The caption counts too, because it stands in a column of this width in the header.
int MatrixRows::storeColumnWidth()
{
    using MatrixParts::storeSpacing;
    // Measured once, like the cells: the fonts are those of the application, fixed at its start.
    static const int width = [] {
        const QFontMetricsF cityMetrics(Style::font(TextStyle::Callout, QFont::DemiBold));
        const QFontMetricsF nameMetrics(Style::font(TextStyle::Caption));
        qreal widest = QFontMetricsF(Style::font(TextStyle::Caption, QFont::Bold))
                           .horizontalAdvance(QStringLiteral("APPLE STORE"));
        for (const Store &store : Store::all()) {
            const qreal names = qMax(cityMetrics.horizontalAdvance(store.city.toString()),
                                     nameMetrics.horizontalAdvance(store.name.toString()));
            // A longest name of 150.2 points gives 24 + 12 + 150.2 = 186.2, rounded up to 187;
            // with the closing 12 that makes 199, unless Style::storeWidth is larger.
            widest = qMax(widest, MatrixParts::storeSymbolWidth + storeSpacing + names);
        }
        // The same spacing again between the longest name and the first cell.
        return qMax(Style::storeWidth, int(std::ceil(widest)) + storeSpacing);
    }();
    return width;
}

MatrixRows::MatrixRows(const MatrixModel &model, QWidget *content, QVBoxLayout *layout,
                       MenuRequest menuRequest)
    : m_model(model), m_menuRequest(std::move(menuRequest)), m_live(model.radar().live())
{
    // Rows are added in model order without gaps, which lets cell() and takeData() use a model row
    // directly as an index into m_rows.
    for (int modelRow = 0; modelRow < model.rowCount(); ++modelRow) {
        const Store &store = model.store(modelRow);
        Row result{store, modelRow, new MatrixParts::StoreRow(content)};
        MatrixParts::StoreRow *row = result.widget;
        row->setObjectName(QStringLiteral("storeRow_") + store.id.toString());
        auto *rowLayout = new QHBoxLayout(row);
        // The divider that the row draws in its last point lies under the bottom padding.
        rowLayout->setContentsMargins(sidePadding, rowPaddingV, sidePadding,
                                      rowPaddingV + dividerHeight);
        rowLayout->setSpacing(0);
        m_rows.push_back(result);
        layout->addWidget(row);
    }
}

void MatrixRows::fill(Row &result)
{
    if (result.filled)
        return;
    // Set before the end of this method, where the loop over the other rows has to pass over this
    // one.
    result.filled = true;
    const Store &store = result.store;
    const QString id = store.id.toString();
    MatrixParts::StoreRow *row = result.widget;
    // Holds because the constructor gives every row a QHBoxLayout; another kind of layout there
    // would break this cast.
    auto *layout = static_cast<QHBoxLayout *>(row->layout());

    // Store column.
    auto *storeColumn = new QWidget(row);
    storeColumn->setObjectName(QStringLiteral("storeColumn_") + id);
    MatrixAccessible::markRowHeader(storeColumn);
    storeColumn->setAccessibleName(
        m_model.headerData(result.modelRow, Qt::Vertical, Qt::AccessibleTextRole).toString());
    result.storeColumn = storeColumn;
    storeColumn->setFixedWidth(storeColumnWidth());
    auto *storeLayout = new QHBoxLayout(storeColumn);
    storeLayout->setContentsMargins(0, 0, 0, 0);
    storeLayout->setSpacing(MatrixParts::storeSpacing);
    auto *building = new SymbolView(QStringLiteral("building.2"),
                                    Style::withAlpha(Style::blue(), 0.7), 18, storeColumn);
    building->setFixedSize(MatrixParts::storeSymbolWidth, 18);
    storeLayout->addWidget(building, 0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout;
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(3);
    QLabel *city =
        plainLabel(store.city.toString(), Style::font(TextStyle::Callout, QFont::DemiBold),
                   Style::ink(), storeColumn);
    city->setObjectName(QStringLiteral("storeCity_") + id);
    names->addWidget(city, 0, Qt::AlignLeft);
    const QUrl url =
        MatrixLayout::storePage(m_model.radar().shop(), store, m_model.radar().catalogue());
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

    // The cells, in column order.
    result.cells = new QWidget(row);
    result.cells->setObjectName(QStringLiteral("cells_") + id);
    auto *cells = new QHBoxLayout(result.cells);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(0);
    // The views are stored from index 0, while widgetAt() counts the store column as 0 and
    // therefore subtracts one.
    result.cellViews.reserve(std::size_t(m_model.columnCount()));
    for (int column = 0; column < m_model.columnCount(); ++column) {
        auto *cell = new CellView(m_model, result.modelRow, column, result.cells);
        result.cellViews.push_back(cell);
        // The cell is also the context of the connection, which ends with it. The function still
        // uses this object, so the object has to live as long as its cells can send the signal.
        QObject::connect(cell, &CellView::menuRequested, cell, [this, cell](const QPoint &at) {
            if (m_menuRequest)
                m_menuRequest(*cell, at);
        });
        cells->addWidget(cell, 0, Qt::AlignVCenter);
    }
    layout->addWidget(result.cells, 0, Qt::AlignVCenter);

    // The pre-launch band, as wide as the cells.
    result.band = new QWidget(row);
    result.band->setObjectName(QStringLiteral("prelaunchBand_") + id);
    result.band->setFixedWidth(m_model.columnCount() * CellView::columnWidth());
    auto *band = new QHBoxLayout(result.band);
    band->setContentsMargins(sidePadding, 0, sidePadding, 0);
    band->setSpacing(8);
    band->addWidget(new SymbolView(QStringLiteral("calendar"), Style::blue(), 14, result.band), 0,
                    Qt::AlignVCenter);
    band->addWidget(plainLabel(QStringLiteral("Verfügbarkeitsprüfung ab ") +
                                   CatalogueText::date(m_model.radar().catalogue().launch),
                               Style::font(TextStyle::Callout), Style::ink(), result.band),
                    0, Qt::AlignVCenter);
    band->addStretch(1);
    band->addWidget(plainLabel(QStringLiteral("Wartet auf Verkaufsstart"),
                               Style::font(TextStyle::Caption), Style::secondary(), result.band),
                    0, Qt::AlignVCenter);
    layout->addWidget(result.band, 0, Qt::AlignVCenter);
    layout->addStretch(1);

    // One of the two is shown, the other hidden. m_live follows showLive(), so a row filled after
    // a switch comes out in the current mode.
    result.cells->setVisible(m_live);
    result.band->setVisible(!m_live);
    if (row->isVisible()) {
        // Made into a row already on screen: shown now and laid out before it is painted.
        storeColumn->show();
        layout->activate();
    }
    // A height of 0 means that no row has been measured yet. The first filled row lends its height
    // to the empty ones, for instance 64 where their own minimum is 58, so that the scroll range
    // and the positions of the rows hardly move when the rest is filled.
    if (m_rowHeight == 0) {
        m_rowHeight = qMax(row->sizeHint().height(), row->minimumHeight());
        for (const Row &other : m_rows) {
            if (!other.filled)
                other.widget->setMinimumHeight(m_rowHeight);
        }
    }
}

// Counts from the top of the content, not of the viewport, so rows scrolled out above are filled
// as well. With a viewport of 300 scrolled by 100 and rows of 60, the room of 400 fills seven
// rows: after six there are still 40 left.
void MatrixRows::fillInView(const QScrollArea *area)
{
    int room = area->viewport()->height() + area->verticalScrollBar()->value();
    for (Row &row : m_rows) {
        if (room <= 0)
            break;
        // isHidden() is true for rows that were filtered out, but not for rows that merely wait
        // for their window to appear; isVisible() would leave out those too.
        if (row.widget->isHidden())
            continue;
        fill(row);
        room -= qMax(row.widget->sizeHint().height(), row.widget->minimumHeight());
    }
}

void MatrixRows::fillAfterFrame(QObject *context)
{
    // Called from painting and so possibly many times; only the first call schedules the work.
    if (m_restScheduled)
        return;
    // The timers end with the context, but their functions use this object, so the context must
    // not outlive it.
    m_restScheduled = true;
    // Asked while the rows are painted for the first time: one turn of the event loop later the
    // frame is on screen and whatever else that paint has posted has run.
    QTimer::singleShot(0, context,
                       [this, context] { QTimer::singleShot(0, context, [this] { fillAll(); }); });
}

void MatrixRows::fillAll()
{
    if (m_allFilled)
        return;
    m_allFilled = true;
    // Rows hidden by the filter are filled too, so listing them later needs no further work. Those
    // already filled return at once from fill().
    for (Row &row : m_rows)
        fill(row);
}

void MatrixRows::showLive(bool live)
{
    m_live = live;
    for (const Row &row : m_rows) {
        if (!row.filled)
            continue; // made in the state of then
        row.band->setVisible(!live);
        row.cells->setVisible(live);
    }
}

// The pointers lead into m_rows and hold as long as that vector is not resized. Rows come in model
// order, and unfilled ones are included.
std::vector<const MatrixRows::Row *> MatrixRows::shown() const
{
    std::vector<const Row *> listed;
    for (const Row &row : m_rows) {
        if (!row.widget->isHidden())
            listed.push_back(&row);
    }
    return listed;
}

// Tints by the position among the listed rows, so the stripes alternate whatever is filtered out:
// if model rows 0, 2 and 5 are listed, row 2 is the tinted one. Returns how many rows are listed,
// 0 if none.
int MatrixRows::list(const std::function<bool(int modelRow)> &listed)
{
    int position = 0;
    for (const Row &row : m_rows) {
        const bool shown = listed(row.modelRow);
        if (shown)
            row.widget->setOdd(position++ % 2 == 1);
        // Equal values mean that the row is in the opposite state of the wanted one; rows that are
        // already right are left alone.
        if (row.widget->isHidden() == shown)
            row.widget->setVisible(shown);
    }
    return position;
}

QWidget *MatrixRows::widgetAt(const Row &row, int column) const
{
    // Has to come first, since storeColumn and cellViews are set by fill().
    ensureFilled(row);
    if (column == 0)
        return row.storeColumn;
    if (column < 1 || column > m_model.columnCount())
        return nullptr;
    return row.cellViews.at(std::size_t(column - 1));
}

int MatrixRows::lastColumn() const
{
    // Before the launch the band stands in place of the cells, which leaves the store column as
    // the only one to go to.
    return m_live ? m_model.columnCount() : 0;
}

// Columns count from 0 here, as in the model: cell(row, 0) is the view that widgetAt() gives for
// column 1. Unlike widgetAt(), this does not fill the row but returns null for an unfilled one.
CellView *MatrixRows::cell(int row, int column) const
{
    const Row &at = m_rows.at(std::size_t(row));
    return at.filled ? at.cellViews.at(std::size_t(column)) : nullptr;
}

// An empty list of roles means in Qt that everything may have changed, so it takes the full path;
// the state changes sent by the model arrive that way. Its tooltip signal names two roles, neither
// of them the text or the state, and takes the short one.
void MatrixRows::takeData(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                          const QList<int> &roles)
{
    // Only the tooltips: the cells tell assistive technology; else each cell takes its data.
    const bool toolTipsOnly = !roles.isEmpty() && !roles.contains(Qt::DisplayRole) &&
                              !roles.contains(int(MatrixModel::StateRole));
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        if (!m_rows.at(std::size_t(row)).filled)
            continue; // made with the model's data of then
        for (int column = topLeft.column(); column <= bottomRight.column(); ++column) {
            // Not null here, as unfilled rows were passed over above.
            CellView *shown = cell(row, column);
            if (toolTipsOnly)
                shown->toolTipChanged();
            else
                shown->takeData();
        }
    }
}
