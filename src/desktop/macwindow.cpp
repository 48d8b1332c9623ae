#include "desktop/macwindow.h"

namespace MacWindow {

void hideTitleBar(QWidget *) {}

} // namespace MacWindow
