#include "desktop/notifications.h"

#include "desktop/activationtoken.h"

#include "display/matrixlayout.h"
#include "display/notificationtext.h"
#include "display/storeorder.h"
#include "tracker/radar.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

Notifications::Notifications(QObject *parent)
    : QObject(parent), m_announcer(m_watchList, StoreOrder::all(), MatrixLayout::columns())
{
    connect(&m_announcer, &Announcer::announced, this, &Notifications::show);
    connect(&m_announcer, &Announcer::withdrawn, &m_notifier, &Notifier::withdraw);
    connect(&m_notifier, &Notifier::activated, this, &Notifications::activate);
    connect(&m_notifier, &Notifier::shopRequested, this, [](const QUrl &page) {
        if (!page.isEmpty())
            QDesktopServices::openUrl(page);
    });
    connect(&m_notifier, &Notifier::seen, &m_announcer, &Announcer::markSeen);
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::focusWindowChanged, this, &Notifications::windowActivated);
        // The user is leaving: what the refreshes that the shutdown cancels still bring is not
        // news.
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            disconnect(&m_announcer, &Announcer::announced, this, &Notifications::show);
        });
    }
}

void Notifications::show(const NewlyAvailable &unseen)
{
    Announcement announcement = NotificationText::of(unseen);
    // The shop of the window that found the cells, else of any window still open.
    const Radar *shop = unseen.source.data();
    for (const Window &w : std::as_const(m_windows)) {
        if (!shop && w.radar)
            shop = w.radar;
    }
    if (shop)
        announcement.shopPage = MatrixLayout::productPage(shop->shop());
    // A sound for news only: a list that merely lost cells, or whose wording changed, is
    // replaced quietly.
    announcement.sound = m_watchList.sound() && unseen.grew;
    m_notifier.show(announcement);
}

void Notifications::windowActivated(QWindow *window)
{
    if (!window)
        return;
    for (const Window &w : std::as_const(m_windows)) {
        if (w.window && w.window->windowHandle() == window) {
            m_announcer.markSeen();
            return;
        }
    }
}

void Notifications::addWindow(QWidget *window, Radar &radar)
{
    m_announcer.watch(radar);
    m_windows.append({window, &radar});
}

void Notifications::activate(Radar *source, const QString &activationToken)
{
    m_windows.removeIf([](const Window &w) { return w.window.isNull(); });
    if (m_windows.isEmpty())
        return;
    QWidget *window = m_windows.last().window;
    for (const Window &w : std::as_const(m_windows)) {
        if (source && w.radar == source)
            window = w.window;
    }
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    // Once per chosen notification, right before the window asks to be activated.
    ActivationToken::handOver(activationToken);
    window->show();
    window->raise();
    window->activateWindow();
}
