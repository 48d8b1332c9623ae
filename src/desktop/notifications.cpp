#include "desktop/notifications.h"

#include "display/matrixlayout.h"
#include "display/notificationtext.h"
#include "tracker/radar.h"

#include <QCoreApplication>
#include <QWidget>

Notifications::Notifications(QObject *parent)
    : QObject(parent), m_announcer(m_watchList, MatrixLayout::columns())
{
    connect(&m_announcer, &Announcer::announced, this, &Notifications::show);
    connect(&m_notifier, &Notifier::activated, this, &Notifications::activate);
    // The user is leaving: what the refreshes that the shutdown cancels still bring is not news.
    if (const QCoreApplication *app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            disconnect(&m_announcer, &Announcer::announced, this, &Notifications::show);
        });
    }
}

void Notifications::show(const NewlyAvailable &found)
{
    m_notifier.show(NotificationText::of(found));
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
    // Qt's Wayland support reads the token from the environment when the window asks to be
    // activated (and then clears it): set here, once per chosen notification, right before that.
    if (!activationToken.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    window->show();
    window->raise();
    window->activateWindow();
}
