#pragma once

class QWidget;
struct Catalogue;

// The matrix's header: "APPLE STORE" over the store column, then per colour its dot and name
// over the sizes of that colour, one label per variant column. The labels are the column
// headers of the accessible table.
namespace MatrixHeader {

// A new header of the catalogue's colours and sizes, its store caption `storeColumnWidth` wide.
QWidget *make(int storeColumnWidth, const Catalogue &catalogue, QWidget *parent);
// The label over `column` (0 the store column, 1 onwards the catalogue's variants in column
// order); null outside them.
QWidget *columnLabel(const QWidget *header, const Catalogue &catalogue, int column);

} // namespace MatrixHeader
