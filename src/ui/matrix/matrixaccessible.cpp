/*
 * Presents the matrix to assistive technology as one flat table, whatever widgets lie between the
 * matrix and its cells. Qt asks factory() for a widget's interface, and it chooses by the widget's
 * type or, for header labels and store columns, by a property set on them beforehand. The
 * interfaces keep no copy of texts or row positions: the table asks the matrix, and cells and
 * headers climb from their widget to the matrix at each call. When the cursor moves, cursorMoved()
 * reports the cell as focused, although the keyboard focus stays on the matrix widget.
 */
#include "ui/matrix/matrixaccessible.h"

#include "ui/linkbutton.h"
#include "ui/matrix/cellview.h"
#include "ui/matrix/matrixmodel.h"
#include "ui/matrix/matrixtable.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <QWidget>

namespace {

// These properties are the only link between the two mark functions and factory(), which knows a
// header label or store column by nothing else.
const char *const headerProperty = "abholscoutMatrixHeader";       // int: the column
const char *const rowHeaderProperty = "abholscoutMatrixRowHeader"; // bool

// The search starts at the parent, so a widget never counts as its own matrix. A widget outside a
// matrix gives null, which callers have to expect.
MatrixTable *matrixOf(const QWidget *widget)
{
    for (QWidget *up = widget ? widget->parentWidget() : nullptr; up; up = up->parentWidget()) {
        if (auto *matrix = dynamic_cast<MatrixTable *>(up))
            return matrix;
    }
    return nullptr;
}

// Null in gives null out, here and in interfaceOf(), so the parent() methods can chain the lookups
// without a check between them.
QWidget *widgetOf(MatrixTable *matrix)
{
    return dynamic_cast<QWidget *>(matrix);
}

bool hasFocus(const MatrixTable *matrix)
{
    const auto *widget = dynamic_cast<const QWidget *>(matrix);
    return widget && widget->hasFocus();
}

// Qt makes the interface at the first request and keeps it for the widget; callers must not delete
// what they get.
QAccessibleInterface *interfaceOf(QWidget *widget)
{
    return widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
}

class Table : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    Table(QWidget *widget, MatrixTable *matrix)
        : QAccessibleWidget(widget, QAccessible::Table), m_matrix(matrix)
    {
    }

    MatrixTable *matrix() const { return m_matrix; }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the table interface is a second base class at its own address, so a
        // plain `this` turned into void * would point at the wrong part of the object.
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        // Without rows, what the matrix shows in their place.
        if (t == QAccessible::Description && matrix()->rowCount() == 0)
            return matrix()->emptyText();
        return QAccessibleWidget::text(t);
    }

    // The column headers, then the cells row by row.
    int childCount() const override { return columnCount() * (1 + rowCount()); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0)
            return nullptr;
        // The first indexes are the headers. With nine columns, index 20 is the cell at row 20 / 9
        // - 1 = 1 and column 20 % 9 = 2, and index 9 is the store column of row 0.
        if (index < columnCount())
            return interfaceOf(matrix()->headerWidget(index));
        return cellAt(index / columnCount() - 1, index % columnCount());
    }
    // The inverse of child(), and the two must change together: row 1, column 2 of nine columns
    // gives 9 * (1 + 1) + 2 = 20. Anything that is neither a header nor a listed cell gives -1.
    int indexOfChild(const QAccessibleInterface *candidate) const override
    {
        if (!candidate || !candidate->object() || !candidate->object()->isWidgetType())
            return -1;
        const auto *widget = static_cast<const QWidget *>(candidate->object());
        for (int column = 0; column < columnCount(); ++column) {
            if (matrix()->headerWidget(column) == widget)
                return column;
        }
        const auto [row, column] = matrix()->cellPosition(widget);
        return row < 0 ? -1 : columnCount() * (1 + row) + column;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // The point is in screen coordinates, as is rect(). Children are tried in index order,
        // headers first, and invisible ones are passed over so that a hidden widget's old place
        // cannot match.
        for (int i = 0, n = childCount(); i < n; ++i) {
            QAccessibleInterface *candidate = child(i);
            if (candidate && !candidate->state().invisible && candidate->rect().contains(x, y))
                return candidate;
        }
        return nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        // The matrix widget itself holds the keyboard focus, so the cell under the cursor stands
        // in as the focused child, and only while the matrix has the focus.
        if (!widget()->hasFocus())
            return nullptr;
        return cellAt(matrix()->cellCursorRow(), matrix()->cellCursorColumn());
    }

    // QAccessibleTableInterface
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override
    {
        return interfaceOf(matrix()->cellWidget(row, column));
    }
    // A negative cursor row means that the cursor is on no row; otherwise the cursor's cell is the
    // whole selection.
    int selectedCellCount() const override { return matrix()->cellCursorRow() < 0 ? 0 : 1; }
    QList<QAccessibleInterface *> selectedCells() const override
    {
        QAccessibleInterface *cell =
            cellAt(matrix()->cellCursorRow(), matrix()->cellCursorColumn());
        return cell ? QList<QAccessibleInterface *>{cell} : QList<QAccessibleInterface *>{};
    }
    QString columnDescription(int column) const override
    {
        QAccessibleInterface *header = interfaceOf(matrix()->headerWidget(column));
        return header ? header->text(QAccessible::Name) : QString();
    }
    QString rowDescription(int row) const override
    {
        // `row` counts the listed rows only, while the model's headers count all stores, so it is
        // translated first. A negative result means no such row and gives an empty description.
        const int modelRow = matrix()->modelRow(row);
        if (modelRow < 0)
            return {};
        return matrix()
            ->model()
            .headerData(modelRow, Qt::Vertical, Qt::AccessibleTextRole)
            .toString();
    }
    // The matrix counts its variant columns alone; the store column in front makes one more, 8 + 1
    // = 9. Every index calculation in this class relies on this sum.
    int columnCount() const override { return matrix()->columnCount() + 1; }
    int rowCount() const override { return matrix()->rowCount(); }
    // One cell is selected at a time, the cursor's; whole rows and columns never are.
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Nothing to bring up to date: the table stores no children or counts, and each call asks the
    // matrix again.
    void modelChange(QAccessibleTableModelChangeEvent *) override {}

private:
    // The same object as widget(), kept under its other type to spare a cast at each call.
    MatrixTable *m_matrix;
};

// A column header: the label over the column, named by what the column holds.
class ColumnHeader : public QAccessibleWidget
{
public:
    ColumnHeader(QWidget *label, int column)
        : QAccessibleWidget(label, QAccessible::ColumnHeader), m_column(column)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        // The store column has no section in the model, so its name is the label's own text. The
        // other columns are shifted by one: table column 3 is model section 2.
        if (m_column == 0) {
            const auto *label = qobject_cast<const QLabel *>(widget());
            return label ? label->text() : QString();
        }
        const MatrixTable *matrix = matrixOf(widget());
        return matrix ? matrix->model()
                            .headerData(m_column - 1, Qt::Horizontal, Qt::AccessibleTextRole)
                            .toString()
                      : QString();
    }
    QAccessibleInterface *parent() const override
    {
        // The table is named as parent even if the label sits in a container of the matrix, so
        // that parent() agrees with the table's child().
        return interfaceOf(widgetOf(matrixOf(widget())));
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

private:
    // The table's column, 0 being the store column. It is fixed for the life of the interface;
    // marking the label again drops this one, and the next is made with the new column.
    int m_column;
};

// A cell of the table: a variant cell, or the store column as the header of its row.
class Cell : public QAccessibleWidget, public QAccessibleTableCellInterface
{
public:
    // The role tells the two kinds of cell apart later on: only a row header looks for a link to
    // press.
    Cell(QWidget *widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        // A variant cell's name and description are the model's; the description is the shop's
        // text and time as plain text, never the tooltip's markup.
        const auto *cell = qobject_cast<const CellView *>(widget());
        // Stays null for a store column, which then takes its texts from the widget below.
        const MatrixTable *matrix = cell ? matrixOf(widget()) : nullptr;
        if (matrix && (t == QAccessible::Name || t == QAccessible::Description)) {
            // The cell's own model row and column are used, not its place in the table, which
            // changes with the filter and counts the store column.
            const QModelIndex index = matrix->model().index(cell->modelRow(), cell->modelColumn());
            return index
                .data(t == QAccessible::Name ? Qt::AccessibleTextRole
                                             : Qt::AccessibleDescriptionRole)
                .toString();
        }
        // Answered here because QAccessibleWidget falls back to the tooltip when a widget has no
        // accessible description.
        if (t == QAccessible::Description)
            return widget()->accessibleDescription();
        return QAccessibleWidget::text(t);
    }

    QAccessibleInterface *parent() const override
    {
        return interfaceOf(widgetOf(matrixOf(widget())));
    }
    // Announced as one: what is inside only draws the cell's name.
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const MatrixTable *matrix = matrixOf(widget());
        // The cell widget does not take the focus itself, so the base class's answer is
        // overridden: a cell can be focused through the matrix, and is focused when the cursor is
        // on it and the matrix has the focus. Without that focus it remains selected only.
        state.selectable = true;
        state.focusable = true;
        state.selected = isSelected();
        state.focused = state.selected && hasFocus(matrix);
        return state;
    }

    // Focusing a cell puts the matrix's cursor on it; the row header opens its store's page,
    // as its link does.
    QStringList actionNames() const override
    {
        QStringList names{setFocusAction()};
        if (link())
            names.prepend(pressAction());
        return names;
    }
    void doAction(const QString &actionName) override
    {
        // A press on a cell without a link matches neither branch and does nothing.
        if (LinkButton *button = link(); button && actionName == pressAction()) {
            button->click();
        } else if (actionName == setFocusAction()) {
            MatrixTable *matrix = matrixOf(widget());
            const auto [row, column] = position();
            if (matrix && row >= 0) {
                // The cursor first, so that the focus arrives on this cell, announced once.
                matrix->setCellCursor(row, column);
                widgetOf(matrix)->setFocus(Qt::OtherFocusReason);
            }
        }
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override
    {
        const MatrixTable *matrix = matrixOf(widget());
        const auto [row, column] = position();
        // The check of the row is needed: a cell that is not listed has row -1, which could
        // otherwise equal the negative row of a matrix without a cursor.
        return matrix && row >= 0 && row == matrix->cellCursorRow() &&
               column == matrix->cellCursorColumn();
    }
    QList<QAccessibleInterface *> columnHeaderCells() const override
    {
        const MatrixTable *matrix = matrixOf(widget());
        QAccessibleInterface *header =
            matrix ? interfaceOf(matrix->headerWidget(columnIndex())) : nullptr;
        return header ? QList<QAccessibleInterface *>{header} : QList<QAccessibleInterface *>{};
    }
    QList<QAccessibleInterface *> rowHeaderCells() const override
    {
        const MatrixTable *matrix = matrixOf(widget());
        const auto [row, column] = position();
        if (!matrix || row < 0)
            return {};
        // The store column is its own row's header: asked for the row's header, the platform's
        // bridge asks the row's first cell.
        QAccessibleInterface *header = interfaceOf(matrix->cellWidget(row, 0));
        return header ? QList<QAccessibleInterface *>{header} : QList<QAccessibleInterface *>{};
    }
    int columnIndex() const override { return position().second; }
    int rowIndex() const override { return position().first; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

private:
    // Worked out at each call, since filtering changes a cell's row while its interface lives on.
    // The row is -1 when the cell is in no matrix.
    std::pair<int, int> position() const
    {
        const MatrixTable *matrix = matrixOf(widget());
        return matrix ? matrix->cellPosition(widget()) : std::pair<int, int>{-1, -1};
    }
    LinkButton *link() const
    {
        return role() == QAccessible::RowHeader ? widget()->findChild<LinkButton *>() : nullptr;
    }
};

// The class name Qt passes is ignored; the object alone decides. Null leaves the widget to Qt's
// other factories and its standard interfaces, and a new interface belongs to Qt from here on.
QAccessibleInterface *factory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (auto *matrix = dynamic_cast<MatrixTable *>(widget))
        return new Table(widget, matrix);
    if (qobject_cast<CellView *>(widget))
        return new Cell(widget, QAccessible::Cell);
    if (widget->property(rowHeaderProperty).toBool())
        return new Cell(widget, QAccessible::RowHeader);
    // Tested for being set, not for its value, because the store column's header carries 0.
    if (const QVariant column = widget->property(headerProperty); column.isValid())
        return new ColumnHeader(widget, column.toInt());
    return nullptr;
}

// Qt makes and keeps a widget's interface as soon as the widget reports a change, a label
// already when its text is set in its constructor: one made before the widget was marked is
// dropped, so that the next one asked for comes from the factory.
void forgetInterface(QWidget *widget)
{
    // If Qt has no interface yet, this call makes one, which is then dropped at once; the result
    // is the same.
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace

namespace MatrixAccessible {

// Has to run before Qt makes an interface for the matrix or a variant cell: Qt keeps the first it
// makes, and only the mark functions drop one. The static variable makes further calls do nothing.
void install()
{
    static const bool installed = (QAccessible::installFactory(factory), true);
    Q_UNUSED(installed);
}

void markColumnHeader(QWidget *label, int column)
{
    // The mark is set before the old interface goes, so that whichever is made next finds it.
    label->setProperty(headerProperty, column);
    forgetInterface(label);
}

void markRowHeader(QWidget *storeColumn)
{
    storeColumn->setProperty(rowHeaderProperty, true);
    forgetInterface(storeColumn);
}

void cursorMoved(MatrixTable *matrix)
{
    // Without the focus nothing is reported, or a change of filter would pull a screen reader away
    // from where the user is working.
    if (!hasFocus(matrix))
        return;
    QAccessibleInterface *cell =
        interfaceOf(matrix->cellWidget(matrix->cellCursorRow(), matrix->cellCursorColumn()));
    if (!cell)
        return;
    // Focus is reported before selection, both for the same cell, matching the focused and
    // selected states that Cell::state() gives.
    QAccessibleEvent focus(cell, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
    QAccessibleEvent selection(cell, QAccessible::Selection);
    QAccessible::updateAccessibility(&selection);
}

} // namespace MatrixAccessible
