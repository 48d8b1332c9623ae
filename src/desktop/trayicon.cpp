/*
 * Builds the tray menu and icon once, then keeps both in step with the watch list, the autostart
 * entry and the summaries passed in. Menu choices and plain clicks leave as signals, except for
 * the two ticks, which act directly on the watch list and the autostart entry. Both versions of
 * the icon are drawn at construction, so a new summary only swaps between them. The state kept
 * between summaries is the mark flag and the tooltip held by the icon itself.
 */
#include "desktop/trayicon.h"

#include "alerts/watchlist.h"
#include "desktop/appicon.h"
#include "desktop/autostart.h"

#include <QAction>
#ifndef Q_OS_MACOS
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#endif
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>
#include <QSystemTrayIcon>

// The icon refers to the menu without owning it. Members are destroyed in reverse order of
// declaration, so the menu, declared first, outlives the icon.
TrayIcon::TrayIcon(WatchList &watchList, const QColor &dot, QObject *parent)
    : QObject(parent), m_menu(std::make_unique<QMenu>()),
      m_icon(std::make_unique<QSystemTrayIcon>()), m_plainIcon(iconWith(false, dot)),
      m_markedIcon(iconWith(true, dot))
{
    QAction *show = m_menu->addAction(QStringLiteral("Fenster zeigen"));
    show->setObjectName(QStringLiteral("trayShow"));
    connect(show, &QAction::triggered, this, &TrayIcon::showRequested);
    QAction *refresh = m_menu->addAction(QStringLiteral("Jetzt aktualisieren"));
    refresh->setObjectName(QStringLiteral("trayRefresh"));
    connect(refresh, &QAction::triggered, this, &TrayIcon::refreshRequested);
    m_menu->addSeparator();

    QAction *notify = m_menu->addAction(QStringLiteral("Benachrichtigen"));
    notify->setObjectName(QStringLiteral("trayNotify"));
    notify->setCheckable(true);
    notify->setChecked(watchList.enabled());
    // Connected after the initial setChecked(), so that building the menu does not write the
    // switch back to the watch list.
    connect(notify, &QAction::toggled, &watchList, &WatchList::setEnabled);
    // The bell of every window edits the same switch.
    connect(&watchList, &WatchList::changed, notify, [notify, &watchList] {
        // Without the blocker, setChecked() would emit toggled and call setEnabled() again from
        // within the list's own change signal.
        const QSignalBlocker blocker(notify);
        notify->setChecked(watchList.enabled());
    });

    if (AutoStart::supported()) {
        m_autoStart = m_menu->addAction(QStringLiteral("Beim Anmelden starten"));
        m_autoStart->setObjectName(QStringLiteral("trayAutoStart"));
        m_autoStart->setCheckable(true);
        m_autoStart->setChecked(AutoStart::enabled());
        // Uses triggered, which setChecked() does not emit, so undoing the tick cannot start
        // another write. If ticking fails, `on` is true and the tick goes back to false.
        connect(m_autoStart, &QAction::triggered, this, [this](bool on) {
            if (!AutoStart::setEnabled(on))
                m_autoStart->setChecked(!on); // not written: the tick shows what is
        });
        // The entry can be removed or switched off in the desktop's own settings meanwhile.
        connect(m_menu.get(), &QMenu::aboutToShow, this, [this] {
            const QSignalBlocker blocker(m_autoStart);
            m_autoStart->setChecked(AutoStart::enabled());
        });
    }
    m_menu->addSeparator();
    QAction *quit = m_menu->addAction(QStringLiteral("Beenden"));
    quit->setObjectName(QStringLiteral("trayQuit"));
    quit->setMenuRole(QAction::NoRole); // it ends the app, but stays in this menu on macOS
    connect(quit, &QAction::triggered, this, &TrayIcon::quitRequested);

    m_icon->setIcon(m_plainIcon);
    m_icon->setToolTip(TrayText::toolTip(TraySummary()));
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Other reasons, such as a double or middle click or a request for the context
                // menu, toggle nothing.
                if (reason == QSystemTrayIcon::Trigger)
                    Q_EMIT toggleRequested();
            });
#ifndef Q_OS_MACOS
    auto *watcher = new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                            QDBusConnection::sessionBus(),
                                            QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, &TrayIcon::trayLost);
#endif
    // Platforms without a desktop (offscreen, minimal) have no tray to appear later either, and
    // Qt's XEmbed fallback complains there.
    const QString platform = QGuiApplication::platformName();
    if (platform != u"offscreen" && platform != u"minimal")
        m_icon->show();
}

TrayIcon::~TrayIcon()
{
    m_icon->hide();
}

bool TrayIcon::available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

QString TrayIcon::toolTip() const
{
    return m_icon->toolTip();
}

void TrayIcon::setSummary(const TraySummary &summary)
{
    const QString text = TrayText::toolTip(summary);
    if (text != m_icon->toolTip())
        m_icon->setToolTip(text);
    // Hits count only while the summary is live: 3 hits with live false leave the plain icon.
    const bool marked = summary.live && summary.hits > 0;
    // The flag starts false, matching the plain icon set in the constructor, so the first marked
    // summary does swap it.
    if (marked != m_marked) {
        m_marked = marked;
        m_icon->setIcon(marked ? m_markedIcon : m_plainIcon);
    }
}

QIcon TrayIcon::iconWith(bool marked, const QColor &dot)
{
    const QIcon app = AppIcon::icon();
    if (!marked)
        return app;
    QIcon icon;
    // Each size is painted on its own rather than scaled, so the ring keeps its minimum width in
    // small icons.
    for (const int size : AppIcon::sizes()) {
        QImage image =
            app.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            continue;
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // A filled circle in the lower right quarter, ringed in white so that it stands out
        // from the icon and from a dark or light panel alike.
        const qreal diameter = size * 0.5;
        const QRectF circle(size - diameter, size - diameter, diameter, diameter);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(circle);
        // At least one pixel wide: size 64 gives a circle of 32 and a ring of 4.48, leaving a dot
        // 23.04 across; size 8 would give 0.56 and is raised to 1.
        const qreal ring = qMax(1.0, size * 0.07);
        painter.setBrush(dot);
        painter.drawEllipse(circle.adjusted(ring, ring, -ring, -ring));
        // Painting ends before the image is turned into a pixmap, so the finished drawing is what
        // gets copied.
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}
