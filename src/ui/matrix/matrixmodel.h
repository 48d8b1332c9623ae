#pragma once

#include "display/cellstate.h"
#include "model/instant.h"
#include "model/reading.h"
#include "model/store.h"
#include "model/variant.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

class History;
class Radar;

// What the matrix shows, as one table: a row per store of the tracker (in the display order,
// StoreOrder::forDisplay()), a column per variant of its catalogue (MatrixLayout::columns()). Each
// cell's roles come from display/cellstate: the state text (Qt::DisplayRole), the state
// (StateRole), the time of the reading (TimeRole), the tooltip as plain text (Qt::ToolTipRole, also
// Qt::AccessibleDescriptionRole) and the name for assistive technology (Qt::AccessibleTextRole).
// The headers: a column's "<colour> <storage>", a row's
// "<city>, <store name>".
//
// Follows the tracker by itself (readings, busy, the clock) and emits dataChanged only for the
// cells whose state or reading really changed; a tick of the clock that can turn no cell (none
// of the readings reaches its freshness limit) touches none. The time text and the tooltip are
// worked out when first asked for.
class MatrixModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Role {
        StateRole = Qt::UserRole + 1, // int(CellState)
        TimeRole,                     // the reading's time, empty without a reading
        KeyRole,                      // readingKey(store, variant)
    };

    explicit MatrixModel(Radar &radar, QObject *parent = nullptr);
    ~MatrixModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // With a history, the tooltip adds its line (when was the cell last available).
    void setHistory(History *history);
    History *history() const;
    Radar &radar() const { return m_radar; }

    // The same roles without a QVariant, for the cells that draw them. Rows and columns are
    // those of the model, valid.
    const Store &store(int row) const;
    const Variant &variant(int column) const;
    // The row of the store with `id`, -1 for none.
    int row(const QString &storeId) const;
    // The column of the variant with `id`, -1 for none.
    int column(const QString &variantId) const;
    CellState state(int row, int column) const;
    const std::optional<Reading> &reading(int row, int column) const;
    const QString &key(int row, int column) const;
    QString timeText(int row, int column) const;
    QString toolTipText(int row, int column) const;
    QString accessibleName(int row, int column) const;

    // The first instant after `now` at which the clock alone changes the state of the cell
    // (a fresh reading turns stale, one stamped far ahead turns fresh), as long as the clock
    // only moves forward; the maximum instant when none does.
    Instant stateHoldsUntil(int row, int column, Instant now) const;

private:
    struct Cell
    {
        QString key;
        std::optional<Reading> reading;
        CellState state = CellState::noData;
        mutable QString timeText;
        mutable bool timeCurrent = false;
        mutable QString toolTip;
        mutable bool toolTipCurrent = false;
    };

    const Cell &cell(int row, int column) const;
    void takeReadings();
    void takeBusy();
    void takeNow();
    // Tells of the cells of `row` marked in `changed`, in runs of neighbouring columns.
    void tellRow(int row, const std::vector<bool> &changed);
    // Calls `update(cell, row, column)` for every cell, row by row, and tells of those for which
    // it returned true.
    template<typename Update> void updateCells(Update update);
    // Works out the state of `cell` again; true when it changed.
    bool takeState(Cell &cell, bool busy, Instant now);
    void toolTipsChanged();

    Radar &m_radar;
    std::vector<Store> m_stores;
    std::vector<Variant> m_variants;
    std::vector<Cell> m_cells; // row by row
    QPointer<History> m_history;
    // Until this instant no cell's state can change with the clock (nor after a clock set back
    // to before `m_now`). Reset when the readings change.
    Instant m_quietUntil = Instant::min();
    Instant m_now = Instant::min();
};
