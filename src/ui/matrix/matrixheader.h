#pragma once

class QWidget;

// The matrix's header: "APPLE STORE" over the store column, then per colour its dot and name
// over the sizes of that colour, one label per variant column. The labels are the column
// headers of the accessible table.
namespace MatrixHeader {

// A new header, its store caption `storeColumnWidth` wide.
QWidget *make(int storeColumnWidth, QWidget *parent);
// The label over `column` (0 the store column, 1 to 8 the variants in column order); null
// outside them.
QWidget *columnLabel(const QWidget *header, int column);

} // namespace MatrixHeader
