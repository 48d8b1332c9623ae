#pragma once

#include "model/store.h"
#include "ui/style.h"

#include <QFrame>
#include <QString>

#include <vector>

class Radar;

// The availability matrix: a header of colour groups and sizes that stays put while the store
// rows scroll vertically, and moves with them when the whole matrix scrolls horizontally.
// One row per store is made once; the filter only shows, hides and re-tints rows, and every
// cell follows the tracker by itself.
class MatrixView : public QFrame
{
    Q_OBJECT
public:
    static constexpr int cornerRadius = 16;
    static constexpr int columnCount = 8;
    static constexpr int sidePadding = 16;      // points left and right of the header and rows
    static constexpr int rowMinimumHeight = 57; // points, without the divider under the row
    static constexpr int dividerHeight = 1;     // points, the line under the header and each row
    static constexpr int storeSymbolWidth = 24; // points, the frame of the store symbol
    static constexpr int storeSpacing = 12;     // points between the symbol and the names

    // The store column: the larger of Style::storeWidth and what the longest city or store name
    // of the catalogue needs beside the symbol, in the fonts in use.
    static int storeColumnWidth();
    // The store column, the variant columns (CellView::columnWidth()) and the padding on each
    // side; the content is centred in the card when the card is wider.
    static int contentWidth();

    explicit MatrixView(Radar &radar, QWidget *parent = nullptr);
    ~MatrixView() override;

    void setSearch(const QString &search);
    void setOnlyAvailable(bool onlyAvailable);
    QString search() const;
    bool onlyAvailable() const;

    // The stores listed now, in order.
    std::vector<Store> shownStores() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Private;
    Private *d;
};
