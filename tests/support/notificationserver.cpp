/*
 * Plays the desktop's notification service over a named connection to a given bus. Incoming calls
 * are recorded in lists, and an id counts as open from Notify until it is closed. While answering
 * is switched off, the replies to Notify and GetCapabilities are prepared and kept until
 * answerHeldBack() sends them. The object is exported on construction, the service name is taken
 * separately.
 */
#include "support/notificationserver.h"

#include <QDBusConnection>

#include <utility>

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

// The connection name holds this object's address in hexadecimal, so two servers alive at once do
// not share a connection.
NotificationServer::NotificationServer(const QString &address, QObject *parent)
    : QObject(parent),
      m_connectionName(QStringLiteral("notification-server-%1").arg(quintptr(this), 0, 16))
{
    QDBusConnection bus = QDBusConnection::connectToBus(address, m_connectionName);
    // Of the slots and signals, those marked Q_SCRIPTABLE go on the bus.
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
    // The token goes first, so that a client has it when the action arrives.
    if (!token.isEmpty())
        Q_EMIT ActivationToken(id, token);
    Q_EMIT ActionInvoked(id, action);
}

void NotificationServer::closeNotification(uint id, uint reason)
{
    // Once removed, the id is no longer reused by a Notify that wants to replace it.
    m_open.removeAll(id);
    Q_EMIT NotificationClosed(id, reason);
}

void NotificationServer::holdBack(const QVariant &answer)
{
    // Keeps Qt from sending the slot's return value. The reply is created now because message() is
    // valid only while the call is being handled.
    setDelayedReply(true);
    m_heldBack.append(message().createReply(answer));
}

void NotificationServer::answerHeldBack()
{
    QDBusConnection bus(m_connectionName);
    // The list is emptied before sending, so no call is answered twice.
    for (const QDBusMessage &reply : std::exchange(m_heldBack, {}))
        bus.send(reply);
}

uint NotificationServer::Notify(const QString &appName, uint replacesId, const QString &appIcon,
                                const QString &summary, const QString &body,
                                const QStringList &actions, const QVariantMap &hints,
                                int expireTimeout)
{
    Notification notification{appName, replacesId, appIcon,       summary, body,
                              actions, hints,      expireTimeout, 0};
    // A notification that replaces one on screen keeps its id.
    const bool replaces = replacesId != 0 && m_open.contains(replacesId);
    // With ids 1 and 2 open and 2 the last given, replacesId 1 yields 1 again, while 0 or 9 yields
    // 3.
    notification.id = replaces ? replacesId : ++m_lastId;
    if (!replaces)
        m_open.append(notification.id);
    m_notifications.append(notification);
    if (!m_answering)
        holdBack(notification.id);
    return notification.id;
}

QStringList NotificationServer::GetCapabilities()
{
    ++m_capabilityRequests;
    if (!m_answering)
        holdBack(m_capabilities);
    return m_capabilities;
}

void NotificationServer::CloseNotification(uint id)
{
    m_closed.append(id);
    closeNotification(id, 3); // 3: closed by a call to CloseNotification
}

// On the bus the return value comes first, then the reference parameters in their order.
QString NotificationServer::GetServerInformation(QString &vendor, QString &version,
                                                 QString &specVersion)
{
    vendor = QStringLiteral("Abholscout tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("notificationserver");
}
