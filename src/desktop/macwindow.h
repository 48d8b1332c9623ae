#pragma once

class QWidget;

namespace MacWindow {
// On macOS: the content reaches up under a transparent title bar that shows no title, with the
// window buttons over the content. Elsewhere the window manager's own title bar stays and this
// does nothing.
void hideTitleBar(QWidget *window);
} // namespace MacWindow
