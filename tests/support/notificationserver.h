#pragma once

#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// A notification server for tests: serves org.freedesktop.Notifications on a bus of the test's
// own (over a connection of its own, so that its traffic really crosses the bus), records every
// call it receives and emits the server's signals on request.
class NotificationServer : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notification
    {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        uint id = 0; // what the server answered
    };

    // Connects to the bus at `address`; the service is not taken yet.
    explicit NotificationServer(const QString &address, QObject *parent = nullptr);
    ~NotificationServer() override;

    // The unique name of its connection (":1.5"), which also reaches it without the service name.
    QString uniqueName() const;

    // Takes the name org.freedesktop.Notifications (false when that fails), or gives it up.
    bool registerService();
    void unregisterService();

    // What GetCapabilities answers; by default "actions", "body" and "body-markup".
    void setCapabilities(const QStringList &capabilities) { m_capabilities = capabilities; }
    // false: calls are recorded but never answered, as by a server that hangs.
    void setAnswering(bool answering) { m_answering = answering; }
    // Sends the answers held back so far, as a server that was slow to answer.
    void answerHeldBack();

    const QList<Notification> &notifications() const { return m_notifications; }
    // The ids that CloseNotification was called with, in order.
    const QList<uint> &closed() const { return m_closed; }
    int capabilityRequests() const { return m_capabilityRequests; }

    // The user chose an action: ActivationToken (when `token` is given), then ActionInvoked.
    void invokeAction(uint id, const QString &action, const QString &token = QString());
    // The notification went away: NotificationClosed with `reason` (1 expired, 2 dismissed by
    // the user, 3 closed by a call).
    void closeNotification(uint id, uint reason);

public Q_SLOTS:
    // The D-Bus methods and signals of the service, named as on the bus.
    Q_SCRIPTABLE uint Notify(const QString &appName, uint replacesId, const QString &appIcon,
                             const QString &summary, const QString &body,
                             const QStringList &actions, const QVariantMap &hints,
                             int expireTimeout);
    Q_SCRIPTABLE QStringList GetCapabilities();
    Q_SCRIPTABLE void CloseNotification(uint id);
    Q_SCRIPTABLE QString GetServerInformation(QString &vendor, QString &version,
                                              QString &specVersion);

Q_SIGNALS:
    Q_SCRIPTABLE void NotificationClosed(uint id, uint reason);
    Q_SCRIPTABLE void ActionInvoked(uint id, const QString &actionKey);
    Q_SCRIPTABLE void ActivationToken(uint id, const QString &activationToken);

private:
    // A call that the server leaves unanswered for now; `answer` is what it would have answered.
    void holdBack(const QVariant &answer);

    QString m_connectionName;
    QStringList m_capabilities{QStringLiteral("actions"), QStringLiteral("body"),
                               QStringLiteral("body-markup")};
    bool m_answering = true;
    QList<Notification> m_notifications;
    QList<QDBusMessage> m_heldBack;
    QList<uint> m_closed;
    QList<uint> m_open; // ids on screen
    int m_capabilityRequests = 0;
    uint m_lastId = 0;
};
