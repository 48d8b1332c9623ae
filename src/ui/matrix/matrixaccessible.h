#pragma once

class MatrixTable;
class QWidget;

// The matrix as assistive technology sees it: one table (role Table) of the listed store rows
// and nine columns, the store column and the eight variants in column order. Its children are
// the nine column headers ("APPLE STORE", "Sternenweiß 256 GB", ...), then the cells row by
// row: the store column as the row's header ("München, Rosenstraße"), then each variant cell
// with its name ("Rosenstraße, Sternenweiß 256 GB: Abholbar") and, with a reading, the shop's
// text and time as its description. The cell cursor is the table's one selected and focused
// cell. Nothing inside the cells is listed again. The names and descriptions are the roles of
// the matrix's model (MatrixModel).
namespace MatrixAccessible {

// Installs the accessible factory for the matrix (a widget that is a MatrixTable), its headers
// and cells (once per process).
void install();
// Marks `label` as the header of `column` (0 the store column) and `storeColumn` as a row's
// header (an interface Qt made for them before is dropped).
void markColumnHeader(QWidget *label, int column);
void markRowHeader(QWidget *storeColumn);
// Tells assistive technology that the cell cursor of `matrix` is on a new cell.
void cursorMoved(MatrixTable *matrix);

} // namespace MatrixAccessible
