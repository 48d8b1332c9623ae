#pragma once

#include <QUrl>

// The application: opens the first window and one more on every New Window request.
namespace AbholscoutApp {
// Names the application (settings and data folders) and gives it its light look: Fusion with
// our palette (macOS keeps its native style). Needs the QApplication to exist.
void prepare();
int run(int argc, char **argv, const QUrl &shop);
} // namespace AbholscoutApp
