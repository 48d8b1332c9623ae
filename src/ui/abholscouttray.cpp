#include "ui/abholscouttray.h"

#include "desktop/activationtoken.h"
#include "desktop/notifier.h"
#include "model/launch.h"
#include "tracker/radar.h"
#include "tracker/settingsfiles.h"
#include "ui/abholscoutwindows.h"
#include "ui/notifications.h"
#include "ui/style.h"

#include <QAction>
#include <QCoreApplication>
#include <QSettings>
#include <QWidget>

#include <algorithm>

AbholscoutTray::AbholscoutTray(AbholscoutWindows &windows, Notifications &notifications,
                               QObject *parent)
    : QObject(parent), m_windows(windows), m_notifications(notifications)
{
    m_update.setSingleShot(true);
    m_update.setInterval(0);
    connect(&m_update, &QTimer::timeout, this, &AbholscoutTray::update);
    connect(&notifications.watchList(), &WatchList::changed, this, &AbholscoutTray::scheduleUpdate);

    // Asked only where there is an icon, whose tray has answered: Qt's question is then answered
    // at once.
    m_windows.setKeepLastWindow([this] { return m_icon && TrayIcon::available(); });
    connect(&m_windows, &AbholscoutWindows::lastWindowHidden, this, &AbholscoutTray::windowHidden);
    connect(&m_windows, &AbholscoutWindows::windowOpened, this, &AbholscoutTray::follow);
    for (QWidget *window : m_windows.windows())
        follow(window);
    update();
    if (m_probe.answer() == TrayProbe::Answer::pending)
        connect(&m_probe, &TrayProbe::answered, this, &AbholscoutTray::trayAnswered);
    else
        trayAnswered();
}

void AbholscoutTray::trayAnswered()
{
    if (m_probe.answer() == TrayProbe::Answer::answered) {
        m_icon = std::make_unique<TrayIcon>(m_notifications.watchList(), Style::green());
        connect(m_icon.get(), &TrayIcon::toggleRequested, this, &AbholscoutTray::toggle);
        connect(m_icon.get(), &TrayIcon::showRequested, this, [this] { activate(); });
        connect(m_icon.get(), &TrayIcon::refreshRequested, this, &AbholscoutTray::refreshAll);
        // The orderly end, as Ctrl+Q: the event loop ends, then the windows shut down and save.
        connect(m_icon.get(), &TrayIcon::quitRequested, &m_windows, &AbholscoutWindows::quit);
        // A window hidden in a tray that is gone could only come back by starting the app again.
        connect(m_icon.get(), &TrayIcon::trayLost, this, [this] {
            const QList<QWidget *> open = m_windows.windows();
            if (std::none_of(open.cbegin(), open.cend(),
                             [](const QWidget *w) { return w->isVisible(); }))
                activate();
        });
        m_icon->setSummary(m_summary);
        if (TrayIcon::available())
            return;
    }
    // No tray to hold them: windows opened hidden (at login) come out.
    const QList<QWidget *> open = m_windows.windows();
    if (!open.isEmpty() &&
        std::none_of(open.cbegin(), open.cend(), [](const QWidget *w) { return w->isVisible(); }))
        activate();
}

AbholscoutTray::~AbholscoutTray()
{
    m_windows.setKeepLastWindow({});
}

void AbholscoutTray::follow(QWidget *window)
{
    Dashboard *dashboard = AbholscoutWindows::dashboardOf(window);
    if (!dashboard)
        return;
    Radar *radar = &dashboard->radar();
    connect(radar, &Radar::pickupsChanged, this, &AbholscoutTray::scheduleUpdate);
    connect(radar, &Radar::pickupChanged, this, &AbholscoutTray::scheduleUpdate);
    connect(radar, &Radar::destroyed, this, &AbholscoutTray::scheduleUpdate);
    // Every second a tick moves `now`: only a hit going stale or the sales start changes the
    // summary then, so the tick costs one comparison.
    connect(radar, &Radar::nowChanged, this, [this, radar] {
        const Instant now = radar->now();
        if ((m_summary.staleAt && now >= *m_summary.staleAt) ||
            Launch::isLive(now) != m_summary.live)
            scheduleUpdate();
    });
    scheduleUpdate();
}

void AbholscoutTray::scheduleUpdate()
{
    if (!m_update.isActive())
        m_update.start();
}

void AbholscoutTray::update()
{
    QList<const ReadingMap *> pickups;
    std::optional<Instant> now;
    for (QWidget *window : m_windows.windows()) {
        if (Dashboard *dashboard = AbholscoutWindows::dashboardOf(window)) {
            const Radar &radar = dashboard->radar();
            pickups.append(&radar.pickups());
            if (!now || radar.now() > *now)
                now = radar.now();
        }
    }
    m_summary = TrayText::summarize(pickups, now.value_or(ReferenceClock::now()),
                                    m_notifications.watchList());
    if (m_icon)
        m_icon->setSummary(m_summary);
}

void AbholscoutTray::activate(const QString &activationToken)
{
    QList<QWidget *> windows = m_windows.windows();
    if (windows.isEmpty())
        windows.append(m_windows.openWindow());
    for (QWidget *window : std::as_const(windows)) {
        if (window->isMinimized())
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
    }
    QWidget *front = windows.last();
    // The window system lets the window come to the front with it.
    ActivationToken::handOver(activationToken);
    front->raise();
    front->activateWindow();
}

void AbholscoutTray::toggle()
{
    const QList<QWidget *> windows = m_windows.windows();
    const bool anyShown = std::any_of(windows.cbegin(), windows.cend(), [](const QWidget *w) {
        return w->isVisible() && !w->isMinimized();
    });
    if (!anyShown) {
        activate();
        return;
    }
    for (QWidget *window : windows)
        window->hide();
}

void AbholscoutTray::refreshAll()
{
    for (QWidget *window : m_windows.windows()) {
        if (Dashboard *dashboard = AbholscoutWindows::dashboardOf(window))
            dashboard->refreshAction()->trigger(); // does nothing while that refresh runs
    }
}

void AbholscoutTray::windowHidden()
{
    // Said once: once for good in the settings, once in this process while they are not fit
    // to be read.
    if (m_noticeShown)
        return;
    m_noticeShown = true;
    if (SettingsFiles::fit()) {
        QSettings settings;
        if (settings.value(QLatin1String(noticeShownKey), false).toBool())
            return;
        settings.setValue(QLatin1String(noticeShownKey), true);
    }
    Notifier::notice(QStringLiteral("Abholscout beobachtet im Hintergrund weiter"),
                     QStringLiteral("Das Symbol in der Leiste zeigt das Fenster wieder; "
                                    "„Beenden“ in seinem Menü beendet Abholscout."));
}
