#pragma once

#include <QUrl>

// The application: names it, gives it its look, opens the first window and one more on every
// New Window request, and ends it in order.
namespace AbholscoutApp {
// Names the application (settings and data folders) and gives it its light look: Fusion with
// our palette (macOS keeps its native style), and its icon and desktop entry name. Needs the
// QApplication to exist.
void prepare();
// Runs the application until it ends: the last window closed, Ctrl+Q, or SIGTERM, SIGINT or
// SIGHUP. Running refreshes are cancelled and save what they had taken in; returns 0.
int run(int argc, char **argv, const QUrl &shop);
} // namespace AbholscoutApp
