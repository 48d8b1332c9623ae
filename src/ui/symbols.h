#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QWidget>

class QPaintEvent;

// Our own line symbols (":/icons/<name>.svg"), drawn in one colour.
namespace Symbols {
// The symbol `name` tinted to `color`, `size` points square, for the given device pixel ratio.
QPixmap pixmap(const QString &name, const QColor &color, int size, qreal devicePixelRatio = 1.0);
QIcon icon(const QString &name, const QColor &color, int size);
bool exists(const QString &name);
} // namespace Symbols

// One of our line symbols as a widget, drawn in one colour at the widget's own device pixel
// ratio and centred in its box. Mouse events pass through to the widget beneath.
class SymbolView : public QWidget
{
    Q_OBJECT
public:
    SymbolView(const QString &name, const QColor &color, int size, QWidget *parent = nullptr);

    // Repaints only when name or colour differ from the current ones.
    void setSymbol(const QString &name, const QColor &color);
    QString symbol() const { return m_name; }
    QColor color() const { return m_color; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    QColor m_color;
    int m_size; // points, square
};
