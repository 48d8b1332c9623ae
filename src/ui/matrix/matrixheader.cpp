/*
 * Builds the row of labels above the matrix and finds one of those labels again by its column.
 * make() gives each label an object name composed of its colour and storage, and columnLabel()
 * composes the same name from a variant to look it up, so the two have to stay alike. Both take
 * their order from MatrixLayout, and the widths come from the caller and from CellView, so that
 * the labels stand over the cells. Nothing is kept between calls; the widget tree is the only
 * record.
 */
#include "ui/matrix/matrixheader.h"

#include "display/matrixlayout.h"
#include "model/catalogue.h"
#include "model/variant.h"
#include "ui/matrix/cellview.h"
#include "ui/matrix/matrixaccessible.h"
#include "ui/matrix/matrixparts.h"
#include "ui/style.h"
#include "ui/uihelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

using Style::TextStyle;
using UiHelpers::plainLabel;

constexpr int headerPaddingV = 14; // points above and below the header's texts

} // namespace

namespace MatrixHeader {

QWidget *make(int storeColumnWidth, const Catalogue &catalogue, QWidget *parent)
{
    using MatrixParts::sidePadding;
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("matrixHeader"));
    MatrixParts::fillWhite(box);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(sidePadding, headerPaddingV, sidePadding, headerPaddingV);
    row->setSpacing(0);

    QLabel *caption =
        plainLabel(QStringLiteral("APPLE STORE"), Style::font(TextStyle::Caption, QFont::Bold),
                   Style::secondary(), box);
    caption->setObjectName(QStringLiteral("headerStore"));
    MatrixAccessible::markColumnHeader(caption, 0);
    caption->setFixedWidth(storeColumnWidth);
    caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(caption);

    // Runs on across the colours instead of starting again in each group: with two colours of
    // three sizes, the second colour's labels get 4, 5 and 6. Column 0 is already taken by the
    // store caption.
    int headerColumn = 1; // the columns of MatrixLayout::columns(), colour by colour
    for (const QString &colour : MatrixLayout::colours(catalogue)) {
        auto *group = new QWidget(box);
        group->setObjectName(QStringLiteral("headerGroup_") + colour);
        // Exactly the sum of the labels below, which are one column wide each and have no spacing:
        // three storages make three column widths.
        group->setFixedWidth(int(MatrixLayout::storages(catalogue).size()) *
                             CellView::columnWidth());
        auto *column = new QVBoxLayout(group);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(9);

        auto *title = new QWidget(group);
        auto *titleRow = new QHBoxLayout(title);
        titleRow->setContentsMargins(0, 0, 0, 0);
        titleRow->setSpacing(7);
        // The first colour in layout order gets the translucent grey dot, whatever its name is;
        // the others get the ink colour.
        const QColor dot = colour == MatrixLayout::colours(catalogue).front()
                               ? Style::withAlpha(Style::gray(), 0.25)
                               : Style::ink();
        titleRow->addWidget(new MatrixParts::Dot(dot, title), 0, Qt::AlignVCenter);
        QLabel *name =
            plainLabel(colour, Style::font(TextStyle::Callout, QFont::Bold), Style::ink(), title);
        name->setObjectName(QStringLiteral("headerColour_") + colour);
        titleRow->addWidget(name, 0, Qt::AlignVCenter);
        column->addWidget(title, 0, Qt::AlignHCenter);

        auto *sizes = new QHBoxLayout;
        sizes->setContentsMargins(0, 0, 0, 0);
        sizes->setSpacing(0);
        for (const QString &storage : MatrixLayout::storages(catalogue)) {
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
    // Takes the spare width, so that the groups keep to the left, next to the store column.
    row->addStretch(1);
    return box;
}

QWidget *columnLabel(const QWidget *header, const Catalogue &catalogue, int column)
{
    if (column == 0)
        return header->findChild<QWidget *>(QStringLiteral("headerStore"));
    const std::vector<Variant> columns = MatrixLayout::columns(catalogue);
    // With six variants, column 6 is the last valid one and reads index 5; column 7 gives null.
    if (column < 1 || column > int(columns.size()))
        return nullptr;
    const Variant &variant = columns.at(std::size_t(column - 1));
    // findChild() searches through all levels, so the label is found although it sits inside its
    // colour's group.
    return header->findChild<QWidget *>(QStringLiteral("headerStorage_") + variant.color + u'_' +
                                        variant.storage);
}

} // namespace MatrixHeader
