#pragma once

#include <QColor>
#include <QWidget>

class QScrollArea;

// The painted pieces of the matrix: the header's colour dot, the divider lines, a store row's
// background, the masks of the card's rounded corners, and the scroll areas with their slim bars.
namespace MatrixParts {

inline constexpr int cornerRadius = 16;
inline constexpr int rowMinimumHeight = 57; // points, without the divider under the row
inline constexpr int dividerHeight = 1;     // points, the line under the header and each row
inline constexpr int sidePadding = 16;      // points left and right of the header and rows
inline constexpr int storeSymbolWidth = 24; // points, the frame of the store symbol
inline constexpr int storeSpacing = 12;     // points between the symbol and the names

// A white background that the widget fills itself.
void fillWhite(QWidget *widget);

// A scroll area without frame, focus or background of its own; its bars (except on macOS,
// which draws its own overlay indicators) slim in the manner of the card.
QScrollArea *bareScrollArea(QWidget *parent);

// A filled circle of 9 by 9 points.
class Dot : public QWidget
{
public:
    Dot(const QColor &color, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

// The standard divider line, one point high.
class Divider : public QWidget
{
public:
    Divider(qreal opacity, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_opacity;
};

// One store row: white or tinted by its position among the listed rows, with the divider
// under it drawn in its last point.
class StoreRow : public QWidget
{
public:
    explicit StoreRow(QWidget *parent);

    void setOdd(bool odd);
    bool odd() const { return m_odd; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_odd = false;
};

// Paints what lies outside the card's rounded corner in the colour behind the card, so that
// the card's content appears clipped to the rounded shape.
class CornerMask : public QWidget
{
public:
    CornerMask(Qt::Corner corner, QWidget *parent);

    // Into its corner of the parent, above its siblings.
    void place();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::Corner m_corner;
};

} // namespace MatrixParts
