#pragma once

#include <QUrl>

#include <future>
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
// Fontconfig's reading of its configuration and of the list of fonts, which needs no Qt and is
// most of what reading the system's fonts costs: begun before the QApplication, on a thread of
// its own, where Qt's fonts come from fontconfig (else it does nothing). Waits for it when
// destroyed; may outlive the QApplication.
class EarlyFontConfig
{
public:
    EarlyFontConfig();
    ~EarlyFontConfig();
    EarlyFontConfig(const EarlyFontConfig &) = delete;
    EarlyFontConfig &operator=(const EarlyFontConfig &) = delete;

    // Returns once it is done (at once where there is nothing to do). Any thread.
    void wait() const;

private:
    std::shared_future<void> m_done;
};

// What the first frame needs but the main thread need not do itself: reading the system's fonts
// into Qt's font database (thread-safe; the main thread waits for it only if it needs a font
// before it is done; after `early`, when given) and making the cells' date formats. Begun on
// two threads of their own while the main thread sets up the rest; the destructor waits for
// them, so the object must not outlive the QApplication.
class StartWarmUp
{
public:
    explicit StartWarmUp(const EarlyFontConfig *early = nullptr);
    ~StartWarmUp();
    StartWarmUp(const StartWarmUp &) = delete;
    StartWarmUp &operator=(const StartWarmUp &) = delete;

private:
    std::thread m_fonts;
    std::thread m_dates;
};
// Runs the application until it ends: the last window closed (where no tray keeps it), Ctrl+Q,
// "Beenden" in the tray, or SIGTERM, SIGINT or SIGHUP. Running refreshes are cancelled and save
// what they had taken in; returns 0. When the app already runs for this user, that one is asked
// to show its window and this returns 0 at once (1 when it did not answer). `background`:
// the window starts hidden where a tray exists.
int run(int argc, char **argv, const QUrl &shop, bool background = false);
} // namespace AbholscoutApp
