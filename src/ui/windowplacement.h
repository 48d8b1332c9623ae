#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

// Where a window opens and how small it may become, as plain geometry: rectangles are the
// window's own area without the frame that the window manager draws around it (`frame`), and
// `available` is the screen's area that windows may use (without panels and docks).
namespace WindowPlacement {

// Points each further window is moved right and down from the active one: a title bar's height,
// so that the title of the window underneath stays in view.
inline constexpr int cascadeStep = 28;

// Style::minimumWidth x Style::minimumHeight where the screen has room for it with its frame;
// on a smaller screen, what the screen has.
QSize minimumSize(const QRect &available, const QMargins &frame);
// Style::defaultWidth x Style::defaultHeight, made smaller where the screen needs it, centred
// in `available`.
QRect first(const QRect &available, const QMargins &frame);
// Offset by cascadeStep from `active`, the default size as in first(). Where it would leave the
// screen on one side, the window is made smaller down to its minimum size there, and where that
// is not enough it starts again at that side's beginning of the screen.
QRect cascaded(const QRect &active, const QRect &available, const QMargins &frame);

// Gives a new top-level `window` its first geometry and minimum size on the screen under the
// mouse (or beside `active`, the window it was opened from, on that one's screen); `content`
// is the widget whose own minimum size holds the window's. The frame is taken from an open
// window, and measured again once the window manager has framed this one: the window is
// placed again then, unless it has been moved or resized meanwhile.
void place(QWidget *window, QWidget *content, const QWidget *active);

} // namespace WindowPlacement
