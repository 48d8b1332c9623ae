#include "desktop/macwindow.h"

#include <QWidget>

#import <AppKit/AppKit.h>

namespace MacWindow {

void hideTitleBar(QWidget *window)
{
    NSView *view = reinterpret_cast<NSView *>(window->winId());
    NSWindow *native = view.window;
    if (!native)
        return;
    native.styleMask |= NSWindowStyleMaskFullSizeContentView;
    native.titlebarAppearsTransparent = YES;
    native.titleVisibility = NSWindowTitleHidden;
}

} // namespace MacWindow
