#pragma once

#include <QUrl>

#include <thread>

// The application: names it, gives it its look, opens the first window and one more on every
// New Window request, and ends it in order.
namespace AbholscoutApp {
// Names the application (settings and data folders) and gives it its light look: Fusion with
// our palette (macOS keeps its native style), its icon and desktop entry name, and Qt's own
// texts in German. Needs the QApplication to exist.
void prepare();
// Installs Qt's German translations (qtbase_de) once per application; false when none is found,
// and Qt's texts stay English.
bool installQtTranslations();
// What the first frame needs but the main thread need not do itself: reading the system's fonts
// into Qt's font database (thread-safe; the main thread waits for it only if it needs a font
// before it is done) and making the cells' date formats. Begun on a thread of its own while the
// main thread sets up the rest; the destructor waits for it, so the object must not outlive the
// QApplication.
class StartWarmUp
{
public:
    StartWarmUp();
    ~StartWarmUp();
    StartWarmUp(const StartWarmUp &) = delete;
    StartWarmUp &operator=(const StartWarmUp &) = delete;

private:
    std::thread m_thread;
};
// Runs the application until it ends: the last window closed (where no tray keeps it), Ctrl+Q,
// "Beenden" in the tray, or SIGTERM, SIGINT or SIGHUP. Running refreshes are cancelled and save
// what they had taken in; returns 0. When the app already runs for this user, that one is asked
// to show its window and this returns 0 at once (1 when it did not answer). `background`:
// the window starts hidden where a tray exists.
int run(int argc, char **argv, const QUrl &shop, bool background = false);
} // namespace AbholscoutApp
