#include "ui/abholscoutwindows.h"

#include "desktop/macwindow.h"
#include "history/history.h"
#include "tracker/cachesaver.h"
#include "tracker/radar.h"
#include "ui/notifications.h"
#include "ui/style.h"
#include "ui/windowplacement.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeySequence>
#include <QMainWindow>
#ifdef Q_OS_MACOS
#include <QMenu>
#include <QMenuBar>
#endif

#include <algorithm>

namespace {

// The platform's keys for a standard command, with Ctrl+`key` (Command on macOS) first where the
// platform's list lacks it: Ctrl+W and Ctrl+Q are what people press everywhere.
QList<QKeySequence> standardKeysWith(QKeySequence::StandardKey command, Qt::Key key)
{
    QList<QKeySequence> keys = QKeySequence::keyBindings(command);
    const QKeySequence withControl(Qt::CTRL | key);
    if (!keys.contains(withControl))
        keys.prepend(withControl);
    return keys;
}

} // namespace

AbholscoutWindows::AbholscoutWindows(QNetworkAccessManager &network, AutomaticSetting &automatic,
                                     Setup setup, QObject *parent)
    : QObject(parent), m_network(network), m_automatic(automatic), m_setup(std::move(setup))
{
}

AbholscoutWindows::~AbholscoutWindows()
{
    shutDown();
}

QWidget *AbholscoutWindows::openWindow(bool shown)
{
    auto *window = new QMainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(QStringLiteral("abholscoutWindow"));
    window->setWindowTitle(QStringLiteral("Abholscout"));
    Style::applyLightPalette(window);

    Notifications *notifications = m_setup.notifications;
    auto *dashboard = new Dashboard(m_network, m_setup.shop, m_setup.cachePath, m_setup.clock,
                                    m_automatic, m_setup.loopStart,
                                    notifications ? &notifications->watchList() : nullptr, window);
    if (notifications)
        notifications->addWindow(window, dashboard->radar());
    if (m_setup.history) {
        m_setup.history->watch(dashboard->radar());
        dashboard->setHistory(m_setup.history);
    }
    dashboard->setHandOver(
        [this](std::unique_ptr<Radar> radar) { keepUntilSaved(std::move(radar)); });
    window->setCentralWidget(dashboard);
    // The default size on the screen it opens on, or cascaded from the window in front.
    WindowPlacement::place(window, dashboard, frontWindow());

    // The standard commands, each by its platform's key sequence: New Window (a further window
    // with a dashboard of its own), Close Window and Quit.
    auto *newWindow = new QAction(QStringLiteral("Neues Fenster"), window);
    newWindow->setObjectName(QStringLiteral("newWindow"));
    newWindow->setShortcut(QKeySequence::New);
    newWindow->setShortcutContext(Qt::WindowShortcut);
    connect(newWindow, &QAction::triggered, this, [this] { openWindow(); });
    window->addAction(newWindow);

    auto *closeWindow = new QAction(QStringLiteral("Fenster schließen"), window);
    closeWindow->setObjectName(QStringLiteral("closeWindow"));
    closeWindow->setShortcuts(standardKeysWith(QKeySequence::Close, Qt::Key_W));
    closeWindow->setShortcutContext(Qt::WindowShortcut);
    connect(closeWindow, &QAction::triggered, window, &QWidget::close);
    window->addAction(closeWindow);

    auto *quit = new QAction(QStringLiteral("Abholscout beenden"), window);
    quit->setObjectName(QStringLiteral("quit"));
    quit->setShortcuts(standardKeysWith(QKeySequence::Quit, Qt::Key_Q));
    quit->setShortcutContext(Qt::WindowShortcut);
    quit->setMenuRole(QAction::QuitRole);
    // Ends the event loop; exec() then shuts down in order.
    connect(quit, &QAction::triggered, this, &AbholscoutWindows::quit);
    window->addAction(quit);

#ifdef Q_OS_MACOS
    // The commands in the system's menu bar, where their shortcuts can be found; Qt moves the
    // bar out of the window, so the layout stays as it is.
    QMenu *commands = window->menuBar()->addMenu(QStringLiteral("Ablage"));
    commands->addAction(newWindow);
    commands->addAction(dashboard->refreshAction());
    commands->addSeparator();
    commands->addAction(closeWindow);
    commands->addAction(quit); // QuitRole: Qt puts it into the application menu
#endif

    m_windows.append(window);
    connect(window, &QObject::destroyed, this,
            [this] { m_windows.removeIf([](const QPointer<QWidget> &w) { return w.isNull(); }); });
    window->installEventFilter(this);
    if (shown) {
        window->show();
    } else if (m_setup.loopStart == Dashboard::LoopStart::whenShown) {
        dashboard->startLoop(); // watching while hidden, as a shown window does
    }
    MacWindow::hideTitleBar(window);
    Q_EMIT windowOpened(window);
    return window;
}

QWidget *AbholscoutWindows::frontWindow() const
{
    const QList<QWidget *> open = windows();
    if (QWidget *active = QApplication::activeWindow(); active && open.contains(active))
        return active;
    // A window kept hidden (in the tray) is not in front of anything.
    for (auto it = open.crbegin(); it != open.crend(); ++it) {
        if ((*it)->isVisible())
            return *it;
    }
    return nullptr;
}

QList<QWidget *> AbholscoutWindows::windows() const
{
    QList<QWidget *> open;
    for (const QPointer<QWidget> &window : m_windows) {
        if (window)
            open.append(window.data());
    }
    return open;
}

Dashboard *AbholscoutWindows::dashboardOf(QWidget *window)
{
    if (auto *main = qobject_cast<QMainWindow *>(window))
        return qobject_cast<Dashboard *>(main->centralWidget());
    return nullptr;
}

void AbholscoutWindows::keepUntilSaved(std::unique_ptr<Radar> radar)
{
    if (!radar)
        return;
    Radar *kept = radar.get();
    m_kept.push_back(std::move(radar));
    if (!kept->busy()) {
        release(kept);
        return;
    }
    // Deleted from the event loop: refreshFinished is emitted from inside the tracker.
    connect(
        kept, &Radar::refreshFinished, this, [this, kept] { release(kept); }, Qt::QueuedConnection);
}

void AbholscoutWindows::release(Radar *radar)
{
    const auto it =
        std::find_if(m_kept.begin(), m_kept.end(),
                     [radar](const std::unique_ptr<Radar> &r) { return r.get() == radar; });
    if (it != m_kept.end())
        m_kept.erase(it);
}

bool AbholscoutWindows::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Close || !m_keepLastWindow || m_quitting)
        return false;
    auto *window = qobject_cast<QWidget *>(watched);
    const QList<QWidget *> open = windows();
    if (!window || open.size() != 1 || open.first() != window || !m_keepLastWindow())
        return false;
    event->ignore(); // not closed, so not deleted
    window->hide();
    Q_EMIT lastWindowHidden(window);
    return true;
}

void AbholscoutWindows::quit()
{
    m_quitting = true;
    QCoreApplication::quit();
}

int AbholscoutWindows::exec()
{
    const int status = QApplication::exec();
    shutDown();
    return status;
}

void AbholscoutWindows::shutDown()
{
    // Each deletion shortens m_windows, so go over a copy. A window's dashboard cancels its
    // loop's refresh (which saves) and hands a button refresh over to keepUntilSaved().
    const QList<QWidget *> open = windows();
    qDeleteAll(open);
    // Cancelling winds a refresh down at once: what it had taken in is saved.
    for (const std::unique_ptr<Radar> &radar : m_kept)
        radar->cancelRefresh();
    m_kept.clear();
    // Every tracker has gone: the thread of their saves ends now, not among the exit handlers.
    CacheSaver::drain();
}
