/*
 * Holds one cell per store and variant and keeps it in step with the radar, whose three signals
 * each lead to their own take method. Those methods go through updateCells(), which lets a small
 * function change each cell and then announces the changed ones row by row. takeState() is the one
 * place where a state is worked out again after construction, and it also drops the cached
 * tooltip. Time texts and tooltips are cached in the cells and made when asked for, so whatever
 * changes their input has to clear the matching flag. The radar is held by reference and has to
 * outlive the model's use of it.
 */
#include "ui/matrix/matrixmodel.h"

#include "display/matrixlayout.h"
#include "display/storeorder.h"
#include "history/history.h"
#include "history/historytext.h"
#include "model/freshness.h"
#include "tracker/radar.h"

#include <algorithm>

MatrixModel::MatrixModel(Radar &radar, QObject *parent)
    : QAbstractTableModel(parent), m_radar(radar), m_stores(StoreOrder::forDisplay(radar.stores())),
      m_variants(MatrixLayout::columns(radar.catalogue()))
{
    // The keys are laid down first, in the order that cell() computes, because the readings below
    // are looked up by key.
    m_cells.resize(m_stores.size() * m_variants.size());
    std::size_t at = 0;
    for (const Store &store : m_stores) {
        for (const Variant &variant : m_variants)
            m_cells.at(at++).key = readingKey(store, variant);
    }
    const ReadingMap &pickups = radar.pickups();
    const bool busy = radar.busy();
    const Instant now = radar.now();
    // The first fill sends no signal: nobody can be connected to the model while it is being
    // constructed.
    for (Cell &cell : m_cells) {
        if (const auto it = pickups.constFind(cell.key); it != pickups.constEnd())
            cell.reading = *it;
        cell.state = cellState(cell.reading, busy, now);
    }
    connect(&radar, &Radar::pickupsChanged, this, &MatrixModel::takeReadings);
    connect(&radar, &Radar::busyChanged, this, &MatrixModel::takeBusy);
    connect(&radar, &Radar::nowChanged, this, &MatrixModel::takeNow);
}

MatrixModel::~MatrixModel() = default;

int MatrixModel::rowCount(const QModelIndex &parent) const
{
    // A table has no rows below its cells, so a valid parent gets 0, as Qt expects of table
    // models.
    return parent.isValid() ? 0 : int(m_stores.size());
}

int MatrixModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_variants.size());
}

QVariant MatrixModel::data(const QModelIndex &index, int role) const
{
    // Turns away indexes of other models, out of range or with a parent, so that the lookups below
    // get the valid rows and columns they need.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return cellLook(state(row, column)).text;
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        return toolTipText(row, column);
    case Qt::AccessibleTextRole:
        return accessibleName(row, column);
    case StateRole:
        return int(state(row, column));
    case TimeRole:
        return timeText(row, column);
    case KeyRole:
        return key(row, column);
    default:
        return {};
    }
}

QVariant MatrixModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= columnCount())
            return {};
        const Variant &shown = variant(section);
        return shown.color + u' ' + shown.storage;
    }
    if (section < 0 || section >= rowCount())
        return {};
    return storeAccessibleName(store(section));
}

void MatrixModel::setHistory(History *history)
{
    // Without this, a replaced history that is still alive would go on clearing the tooltips.
    // m_history is a QPointer, so a history destroyed in the meantime reads as null here and in
    // toolTipText().
    if (m_history)
        m_history->disconnect(this);
    m_history = history;
    if (history)
        connect(history, &History::summaryChanged, this, &MatrixModel::toolTipsChanged);
    toolTipsChanged();
}

History *MatrixModel::history() const
{
    return m_history;
}

const Store &MatrixModel::store(int row) const
{
    return m_stores.at(std::size_t(row));
}

const Variant &MatrixModel::variant(int column) const
{
    return m_variants.at(std::size_t(column));
}

int MatrixModel::row(const QString &storeId) const
{
    const auto it = std::find_if(m_stores.begin(), m_stores.end(),
                                 [&storeId](const Store &store) { return store.id == storeId; });
    return it == m_stores.end() ? -1 : int(it - m_stores.begin());
}

int MatrixModel::column(const QString &variantId) const
{
    const auto it =
        std::find_if(m_variants.begin(), m_variants.end(),
                     [&variantId](const Variant &variant) { return variant.id == variantId; });
    return it == m_variants.end() ? -1 : int(it - m_variants.begin());
}

const MatrixModel::Cell &MatrixModel::cell(int row, int column) const
{
    // With six variants, row 2 and column 3 give cell 2 * 6 + 3 = 15. at() checks only the sum:
    // column 6 of row 0 would silently be the first cell of row 1, so callers have to pass a valid
    // column.
    return m_cells.at(std::size_t(row) * m_variants.size() + std::size_t(column));
}

CellState MatrixModel::state(int row, int column) const
{
    return cell(row, column).state;
}

const std::optional<Reading> &MatrixModel::reading(int row, int column) const
{
    return cell(row, column).reading;
}

const QString &MatrixModel::key(int row, int column) const
{
    return cell(row, column).key;
}

QString MatrixModel::timeText(int row, int column) const
{
    const Cell &shown = cell(row, column);
    if (!shown.reading)
        return {};
    // Formatted when first asked for: the cells not yet made wait for it until they are.
    if (!shown.timeCurrent) {
        // Kept until takeReadings() sees another check time, or the reading appears or goes away.
        shown.timeText = cellTimeText(shown.reading->checked);
        shown.timeCurrent = true;
    }
    return shown.timeText;
}

QString MatrixModel::toolTipText(int row, int column) const
{
    const Cell &shown = cell(row, column);
    // An empty tooltip is cached as well, so a cell without a reading is not worked out again on
    // each call.
    if (shown.toolTipCurrent)
        return shown.toolTip;
    QString toolTip;
    if (shown.reading) {
        toolTip = cellToolTipText(*shown.reading);
        // The line depends on the state and on the history, which is why takeState() and
        // toolTipsChanged() both clear toolTipCurrent. The instant is that of the moment the text
        // is made; a tick that leaves the state alone keeps the text.
        if (m_history) {
            const QString line = HistoryText::toolTipLine(
                m_history->cell(shown.key), shown.state == CellState::available, m_radar.now());
            if (!line.isEmpty())
                toolTip += u'\n' + line;
        }
    }
    shown.toolTip = toolTip;
    shown.toolTipCurrent = true;
    return shown.toolTip;
}

QString MatrixModel::accessibleName(int row, int column) const
{
    return cellAccessibleName(store(row), variant(column), state(row, column));
}

// Taking a limit of 60 seconds and a reading checked at 1000: at 900 the answer is 940, at 950 it
// is 1060, and from 1060 on it is the maximum, since a stale reading stays stale until another one
// arrives.
Instant MatrixModel::stateHoldsUntil(int row, int column, Instant now) const
{
    const std::optional<Reading> &shown = reading(row, column);
    if (!shown)
        return Instant::max();
    const Seconds limit(Freshness::limitSeconds);
    if (now < shown->checked - limit)
        return shown->checked - limit; // stamped too far ahead: fresh from then on
    if (now < shown->checked + limit)
        return shown->checked + limit; // fresh: stale from then on
    return Instant::max();
}

bool MatrixModel::takeState(Cell &cell, bool busy, Instant now)
{
    const CellState state = cellState(cell.reading, busy, now);
    if (state == cell.state)
        return false;
    cell.state = state;
    cell.toolTipCurrent = false; // "Abholbar seit" holds only while the cell is available
    return true;
}

// Marks of yes, yes, no, yes are told as two ranges, columns 0 to 1 and column 3 alone. No roles
// are named, which in Qt means that any of them may have changed.
void MatrixModel::tellRow(int row, const std::vector<bool> &changed)
{
    const int columns = int(changed.size());
    for (int first = 0; first < columns; ++first) {
        if (!changed.at(std::size_t(first)))
            continue;
        int last = first;
        while (last + 1 < columns && changed.at(std::size_t(last + 1)))
            ++last;
        Q_EMIT dataChanged(index(row, first), index(row, last));
        // The loop's own increment then steps past the run that was just told.
        first = last;
    }
}

// Each row is announced as soon as it is done, so a slot that reads the model during the signal
// may find later rows still in their old state. The vector of marks is reused; every entry is
// written again before it is read.
template<typename Update> void MatrixModel::updateCells(Update update)
{
    const std::size_t columns = m_variants.size();
    std::vector<bool> changed(columns);
    for (std::size_t row = 0; row < m_stores.size(); ++row) {
        bool any = false;
        for (std::size_t column = 0; column < columns; ++column) {
            const bool cellChanged =
                update(m_cells.at(row * columns + column), int(row), int(column));
            changed.at(column) = cellChanged;
            any = any || cellChanged;
        }
        if (any)
            tellRow(int(row), changed);
    }
}

void MatrixModel::takeReadings()
{
    // A new reading may reach its limit sooner than those the quiet time was computed from.
    m_quietUntil = Instant::min(); // asked again at the next tick
    const ReadingMap &pickups = m_radar.pickups();
    const bool busy = m_radar.busy();
    const Instant now = m_radar.now();
    updateCells([&](Cell &cell, int, int) {
        std::optional<Reading> reading;
        if (const auto it = pickups.constFind(cell.key); it != pickups.constEnd())
            reading = *it;
        bool cellChanged = false;
        // A reading can differ while its check time is the same; the time text then stays valid
        // and only the tooltip is dropped.
        if (reading != cell.reading) {
            if (!reading || !cell.reading || reading->checked != cell.reading->checked)
                cell.timeCurrent = false;
            cell.reading = std::move(reading);
            cell.toolTipCurrent = false;
            cellChanged = true;
        }
        // takeState() has to stand on the left: with the operands swapped, a changed reading would
        // skip it and the cell would keep its old state.
        return takeState(cell, busy, now) || cellChanged;
    });
}

void MatrixModel::takeBusy()
{
    // Busy turns only the cells without a reading (checking or no data).
    const bool busy = m_radar.busy();
    const Instant now = m_radar.now();
    updateCells([&](Cell &cell, int, int) { return !cell.reading && takeState(cell, busy, now); });
}

void MatrixModel::takeNow()
{
    const Instant now = m_radar.now();
    // The quiet time holds only for a clock that moves forward. After a step back, a stale reading
    // may be fresh again, so all cells are looked at.
    const bool forward = now >= m_now;
    m_now = now;
    if (forward && now < m_quietUntil)
        return;
    // Starts at the maximum and is lowered to the earliest turn of any cell: turns at 1060 and
    // 1200 leave 1060, and forward ticks before that return above. If no cell has a turn ahead, it
    // stays at the maximum until the readings change or the clock goes back.
    m_quietUntil = Instant::max();
    const bool busy = m_radar.busy();
    updateCells([&](Cell &cell, int row, int column) {
        // The clock turns only the cells with a reading (fresh or stale).
        const bool cellChanged = cell.reading && takeState(cell, busy, now);
        m_quietUntil = std::min(m_quietUntil, stateHoldsUntil(row, column, now));
        return cellChanged;
    });
}

void MatrixModel::toolTipsChanged()
{
    for (const Cell &cell : m_cells)
        cell.toolTipCurrent = false;
    // Without stores or variants there is no valid first or last index to announce. The two roles
    // let receivers such as MatrixRows::takeData() tell this from a change of state.
    if (!m_cells.empty()) {
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                           {Qt::ToolTipRole, Qt::AccessibleDescriptionRole});
    }
}
