#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// Our own line symbols (":/icons/<name>.svg"), drawn in one colour.
namespace Symbols {
// The symbol `name` tinted to `color`, `size` points square, for the given device pixel ratio.
QPixmap pixmap(const QString &name, const QColor &color, int size, qreal devicePixelRatio = 1.0);
QIcon icon(const QString &name, const QColor &color, int size);
bool exists(const QString &name);
} // namespace Symbols
