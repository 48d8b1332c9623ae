#include "ui/abholscoutwindows.h"

#include "desktop/macwindow.h"
#include "history/history.h"
#include "tracker/cachesaver.h"
#include "tracker/radar.h"
#include "ui/automaticsetting.h"
#include "ui/notifications.h"
#include "ui/style.h"
#include "ui/windowplacement.h"
#include "ui/windowsession.h"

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
    AutomaticSetting &automatic = m_automatic;
    auto session =
        std::make_unique<WindowSession>(m_network, m_setup.shop, m_setup.cachePath, m_setup.clock,
                                        [&automatic] { return automatic.current(); });
    WindowSession *ownSession = session.get();
    m_open.push_back({window, std::move(session)});
    auto *dashboard = new Dashboard(*ownSession, m_automatic, m_setup.loopStart,
                                    notifications ? &notifications->watchList() : nullptr, window);
    if (notifications) {
        notifications->addWindow(window, dashboard->radar());
        dashboard->setPushDelivery(&notifications->pushDelivery());
    }
    if (m_setup.history) {
        m_setup.history->watch(dashboard->radar());
        dashboard->setHistory(m_setup.history);
    }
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
    commands->addAction(dashboard->frugalAction());
    commands->addSeparator();
    commands->addAction(closeWindow);
    commands->addAction(quit); // QuitRole: Qt puts it into the application menu
#endif

    // Emitted once the window's widgets, its dashboard among them, have gone.
    connect(window, &QObject::destroyed, this, [this, ownSession] { release(ownSession); });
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
    for (const Open &entry : m_open) {
        if (entry.window)
            open.append(entry.window.data());
    }
    return open;
}

Dashboard *AbholscoutWindows::dashboardOf(QWidget *window)
{
    if (auto *main = qobject_cast<QMainWindow *>(window))
        return qobject_cast<Dashboard *>(main->centralWidget());
    return nullptr;
}

WindowSession *AbholscoutWindows::sessionOf(QWidget *window) const
{
    for (const Open &entry : m_open) {
        if (window && entry.window == window)
            return entry.session.get();
    }
    return nullptr;
}

qsizetype AbholscoutWindows::keptCount() const
{
    return qsizetype(std::count_if(m_open.cbegin(), m_open.cend(),
                                   [](const Open &entry) { return entry.window.isNull(); }));
}

void AbholscoutWindows::release(WindowSession *session)
{
    session->windowClosed();
    if (!session->radar().busy()) {
        erase(session);
        return;
    }
    // Ended from the event loop: refreshFinished is emitted from inside the tracker. One that
    // shutDown() has ended meanwhile is not looked for again.
    connect(
        &session->radar(), &Radar::refreshFinished, this,
        [this, ended = QPointer<WindowSession>(session)] {
            if (ended)
                erase(ended);
        },
        Qt::QueuedConnection);
}

void AbholscoutWindows::erase(WindowSession *session)
{
    const auto it = std::find_if(m_open.begin(), m_open.end(), [session](const Open &entry) {
        return entry.session.get() == session;
    });
    if (it == m_open.end())
        return;
    // Out of the list before it goes: its destructor may save, and saving emits signals.
    std::unique_ptr<WindowSession> ended = std::move(it->session);
    m_open.erase(it);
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
    // Each deletion releases a session, so go over a copy. A window's loop cancels its refresh
    // (which saves); a refresh that the user started runs on in its session.
    const QList<QWidget *> open = windows();
    qDeleteAll(open);
    // Ending a session cancels its refresh, which winds down at once: what it had taken in is
    // saved. Each goes in turn, out of the list first.
    while (!m_open.empty())
        erase(m_open.back().session.get());
    // Every tracker has gone: the thread of their saves ends now, not among the exit handlers.
    CacheSaver::drain();
}
