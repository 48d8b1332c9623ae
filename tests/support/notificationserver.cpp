#include "support/notificationserver.h"

#include <QDBusConnection>

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

NotificationServer::NotificationServer(const QString &address, QObject *parent)
    : QObject(parent),
      m_connectionName(QStringLiteral("notification-server-%1").arg(quintptr(this), 0, 16))
{
    QDBusConnection bus = QDBusConnection::connectToBus(address, m_connectionName);
    bus.registerObject(objectPath, this,
                       QDBusConnection::ExportScriptableSlots |
                           QDBusConnection::ExportScriptableSignals);
}

NotificationServer::~NotificationServer()
{
    QDBusConnection bus(m_connectionName);
    bus.unregisterObject(objectPath);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

QString NotificationServer::uniqueName() const
{
    return QDBusConnection(m_connectionName).baseService();
}

bool NotificationServer::registerService()
{
    return QDBusConnection(m_connectionName).registerService(serviceName);
}

void NotificationServer::unregisterService()
{
    QDBusConnection(m_connectionName).unregisterService(serviceName);
}

void NotificationServer::invokeAction(uint id, const QString &action, const QString &token)
{
    if (!token.isEmpty())
        Q_EMIT ActivationToken(id, token);
    Q_EMIT ActionInvoked(id, action);
}

void NotificationServer::holdBack()
{
    setDelayedReply(true);
    m_heldBack.append(message());
}

uint NotificationServer::Notify(const QString &appName, uint replacesId, const QString &appIcon,
                                const QString &summary, const QString &body,
                                const QStringList &actions, const QVariantMap &hints,
                                int expireTimeout)
{
    Notification notification{appName, replacesId, appIcon,       summary, body,
                              actions, hints,      expireTimeout, 0};
    // A notification that replaces one on screen keeps its id.
    bool replaces = false;
    for (const Notification &shown : std::as_const(m_notifications))
        replaces |= replacesId != 0 && shown.id == replacesId;
    notification.id = replaces ? replacesId : ++m_lastId;
    m_notifications.append(notification);
    if (!m_answering)
        holdBack();
    return notification.id;
}

QStringList NotificationServer::GetCapabilities()
{
    ++m_capabilityRequests;
    if (!m_answering)
        holdBack();
    return m_capabilities;
}

void NotificationServer::CloseNotification(uint id)
{
    Q_EMIT NotificationClosed(id, 3); // 3: closed by a call to CloseNotification
}

QString NotificationServer::GetServerInformation(QString &vendor, QString &version,
                                                 QString &specVersion)
{
    vendor = QStringLiteral("Abholscout tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("notificationserver");
}
