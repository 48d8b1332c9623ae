/*
 * Registers a desktop sink and a push sink with m_alerts and ties them to the application's
 * windows. A chosen notification comes back through activate(), a shop request opens the page
 * found by shopPage(), and a focus change to a listed window marks the news as seen. m_windows
 * keeps the windows in the order they were added; its guarded pointers turn null when a window or
 * radar is destroyed, so readers check them first.
 */
#include "ui/notifications.h"

#include "desktop/activationtoken.h"
#include "desktop/notificationsink.h"
#include "display/matrixlayout.h"
#include "display/storeorder.h"
#include "push/pushsink.h"
#include "tracker/radar.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

Notifications::Notifications(QObject *parent)
    : QObject(parent), m_alerts(StoreOrder::all(), MatrixLayout::columns())
{
    NotificationSink &desktop = m_alerts.addSink(std::make_unique<NotificationSink>(
        m_alerts, [this](const Radar *source) { return shopPage(source); }));
    connect(&desktop.notifier(), &Notifier::activated, this, &Notifications::activate);
    connect(&desktop.notifier(), &Notifier::shopRequested, this, [](const QUrl &page) {
        // shopPage() gives an empty URL when there is neither a source nor a living radar.
        if (!page.isEmpty())
            QDesktopServices::openUrl(page);
    });
    m_push = &m_alerts.addSink(std::make_unique<PushSink>(m_pushDelivery));
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::focusWindowChanged, this, &Notifications::windowActivated);
        // The user is leaving: what the refreshes that the shutdown cancels still bring is not
        // news.
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { m_alerts.silence(); });
    }
}

QUrl Notifications::shopPage(const Radar *source) const
{
    const Radar *shop = source;
    for (const Window &w : std::as_const(m_windows)) {
        // A given source wins; otherwise the first radar still alive is taken.
        if (!shop && w.radar)
            shop = w.radar;
    }
    return shop ? MatrixLayout::productPage(shop->shop()) : QUrl();
}

void Notifications::windowActivated(QWindow *window)
{
    // Qt reports null when the focus leaves the application's windows, which does not count as
    // looking.
    if (!window)
        return;
    for (const Window &w : std::as_const(m_windows)) {
        if (w.window && w.window->windowHandle() == window) {
            m_alerts.announcer().markSeen();
            return;
        }
    }
}

void Notifications::addWindow(QWidget *window, Radar &radar)
{
    m_alerts.watch(radar);
    m_push->follow(radar);
    m_windows.append({window, &radar});
}

void Notifications::activate(Radar *source, const QString &activationToken)
{
    // Closed windows go first, so that last() below is a living window and `window` cannot be
    // null.
    m_windows.removeIf([](const Window &w) { return w.window.isNull(); });
    if (m_windows.isEmpty())
        return;
    QWidget *window = m_windows.last().window;
    for (const Window &w : std::as_const(m_windows)) {
        if (source && w.radar == source)
            window = w.window;
    }
    // Clearing just this one bit keeps a maximized window maximized.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    // Once per chosen notification, right before the window asks to be activated.
    ActivationToken::handOver(activationToken);
    window->show();
    window->raise();
    window->activateWindow();
}
