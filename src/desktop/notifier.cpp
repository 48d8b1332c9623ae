// Notifications on Linux and other freedesktop systems: the org.freedesktop.Notifications
// service on the session bus, spoken to only with asynchronous calls.

#include "desktop/notifier.h"

#include "desktop/appicon.h"
#include "display/notificationtext.h"
#include "model/appidentity.h"
#include "tracker/radar.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <utility>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");
const QString defaultAction = QStringLiteral("default");
const QString shopAction = QStringLiteral("shop");
// The freedesktop sound theme's name for a message that wants attention now.
const QString soundName = QStringLiteral("message-new-instant");
constexpr uint dismissedByUser = 2; // NotificationClosed's reason
// Ids of closed or replaced notifications are dropped beyond this many.
constexpr qsizetype keptSources = 16;

// For a server that reads the body as markup: every character it could take for markup
// becomes an entity, so the text shows as it is.
QString escaped(const QString &plain)
{
    // toHtmlEscaped() covers &, <, > and "; the apostrophe is the one more that markup knows.
    return plain.toHtmlEscaped().replace(u'\'', QStringLiteral("&apos;"));
}

QDBusMessage methodCall(const QString &method)
{
    return QDBusMessage::createMethodCall(service, objectPath, interfaceName, method);
}

} // namespace

// The conversation with the notification server. Its capabilities are asked for once per
// server (and again after a failed attempt); an announcement waits for them, then goes out
// with the id of the notification on screen, so that the server replaces it. Only the newest
// waiting request (an announcement, or closing the one on screen) is kept; a close waits for
// the answer to a Notify on its way, whose id it needs.
//
// The server's signals count only when they come from the current owner of the service's name
// (any client on the bus may send signals of that interface), and an activation token only for
// a notification of ours, right before the ActionInvoked that it belongs to.
class NotifierBackend : public QObject, protected QDBusContext
{
    Q_OBJECT
public:
    explicit NotifierBackend(Notifier &owner);

    void show(const Announcement &announcement);
    void withdraw();

public Q_SLOTS:
    // The server's signals. Qt D-Bus hands signals only to slots named by their signature.
    void actionInvoked(uint id, const QString &action);
    void activationToken(uint id, const QString &token);
    void notificationClosed(uint id, uint reason);

private:
    enum class Server { unknown, asking, known };
    // What waits to go out: an announcement, or (close) the end of the one on screen.
    struct Request
    {
        bool close = false;
        Announcement announcement;
    };
    // What the user can do with a notification of ours.
    struct Shown
    {
        QPointer<Radar> source;
        QUrl shopPage;
    };

    void askCapabilities();
    void send();
    void forgetServer();
    // Whether the signal being delivered comes from the server we speak to.
    bool fromServer() const;

    Notifier &m_owner;
    QDBusConnection m_bus;
    QDBusServiceWatcher m_watcher;
    Server m_server = Server::unknown;
    quint64 m_generation = 0; // counts server changes; answers of an earlier server are dropped
    bool m_actions = false;
    bool m_markup = false;
    bool m_sound = false;
    std::optional<Request> m_pending;
    bool m_sending = false;
    uint m_shown = 0; // the server's id of our notification on screen; 0 for none
    QHash<uint, Shown> m_sources;
    const AppIcon::NotificationIcon m_icon = AppIcon::notificationIcon();
    QString m_serverName; // the unique bus name of the service's owner; empty while unknown
    // The token of the server's last signal, when it was ActivationToken for one of ours.
    std::optional<std::pair<uint, QString>> m_token;
};

NotifierBackend::NotifierBackend(Notifier &owner)
    : m_owner(owner), m_bus(QDBusConnection::sessionBus()),
      m_watcher(service, m_bus, QDBusServiceWatcher::WatchForOwnerChange)
{
    if (!m_bus.isConnected())
        return;
    connect(&m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                forgetServer();
                m_serverName = newOwner;
            });
    // From any sender: naming the service here would make Qt look up its owner with a blocking
    // call. The ids tell our notifications from others.
    m_bus.connect(QString(), objectPath, interfaceName, QStringLiteral("ActionInvoked"), this,
                  SLOT(actionInvoked(uint, QString)));
    m_bus.connect(QString(), objectPath, interfaceName, QStringLiteral("ActivationToken"), this,
                  SLOT(activationToken(uint, QString)));
    m_bus.connect(QString(), objectPath, interfaceName, QStringLiteral("NotificationClosed"), this,
                  SLOT(notificationClosed(uint, uint)));
    // Early, so that the first announcement need not wait for the answer.
    askCapabilities();
}

void NotifierBackend::show(const Announcement &announcement)
{
    if (!m_bus.isConnected())
        return;
    m_pending = Request{false, announcement};
    switch (m_server) {
    case Server::known:
        if (!m_sending)
            send();
        break;
    case Server::unknown:
        askCapabilities();
        break;
    case Server::asking:
        break;
    }
}

void NotifierBackend::withdraw()
{
    if (m_shown == 0 && !m_sending) {
        m_pending.reset(); // nothing on screen, nothing on its way
        return;
    }
    m_pending = Request{true, {}};
    if (!m_sending)
        send();
}

void NotifierBackend::askCapabilities()
{
    m_server = Server::asking;
    auto *call = new QDBusPendingCallWatcher(
        m_bus.asyncCall(methodCall(QStringLiteral("GetCapabilities"))), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, generation = m_generation](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                if (generation != m_generation)
                    return;
                const QDBusPendingReply<QStringList> reply = *finished;
                if (reply.isError()) {
                    // No server, or none that answers: nothing is shown, the next one asks again.
                    m_server = Server::unknown;
                    m_pending.reset();
                    return;
                }
                m_server = Server::known;
                // The one that answered is the name's owner: its signals are the server's.
                m_serverName = finished->reply().service();
                const QStringList capabilities = reply.value();
                m_actions = capabilities.contains(QStringLiteral("actions"));
                m_markup = capabilities.contains(QStringLiteral("body-markup"));
                m_sound = capabilities.contains(QStringLiteral("sound"));
                if (m_pending && !m_sending)
                    send();
            });
}

void NotifierBackend::send()
{
    const Request request = *std::exchange(m_pending, std::nullopt);
    if (request.close) {
        if (m_shown == 0)
            return;
        QDBusMessage close = methodCall(QStringLiteral("CloseNotification"));
        close << m_shown;
        m_bus.asyncCall(close); // answered with nothing worth waiting for
        m_sources.remove(m_shown);
        m_shown = 0;
        return;
    }

    const Announcement &announcement = request.announcement;
    const QString body = m_markup ? escaped(announcement.body()) : announcement.body();
    QStringList actions;
    if (m_actions) {
        actions << defaultAction << QStringLiteral("Anzeigen");
        if (!announcement.shopPage.isEmpty())
            actions << shopAction << QStringLiteral("Im Shop öffnen");
    }
    QVariantMap hints{{QStringLiteral("desktop-entry"), QString::fromLatin1(AppIdentity::id)}};
    if (!m_icon.file.isEmpty())
        hints.insert(QStringLiteral("image-path"), m_icon.file);
    if (!announcement.sound)
        hints.insert(QStringLiteral("suppress-sound"), true);
    else if (m_sound)
        hints.insert(QStringLiteral("sound-name"), soundName);
    QDBusMessage notify = methodCall(QStringLiteral("Notify"));
    // Expire timeout 0: a pickup slot is gone within minutes, the notification stays until the
    // user closes it (or it is withdrawn).
    notify << QString::fromLatin1(AppIdentity::name) << m_shown << m_icon.name
           << announcement.summary << body << actions << hints << 0;

    m_sending = true;
    auto *call = new QDBusPendingCallWatcher(m_bus.asyncCall(notify), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, generation = m_generation,
             shown = Shown{announcement.source, announcement.shopPage}](
                QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                if (generation != m_generation)
                    return;
                m_sending = false;
                const QDBusPendingReply<uint> reply = *finished;
                if (!reply.isError()) {
                    if (m_sources.size() >= keptSources)
                        m_sources.clear();
                    m_shown = reply.value();
                    m_sources.insert(m_shown, shown);
                }
                if (m_pending)
                    send();
            });
}

void NotifierBackend::forgetServer()
{
    // Another server (or none): its capabilities and ids are not those we knew.
    ++m_generation;
    m_server = Server::unknown;
    m_sending = false;
    m_shown = 0;
    m_sources.clear();
    m_serverName.clear();
    m_token.reset();
    if (m_pending)
        askCapabilities();
}

bool NotifierBackend::fromServer() const
{
    return calledFromDBus() && !m_serverName.isEmpty() && message().service() == m_serverName;
}

void NotifierBackend::actionInvoked(uint id, const QString &action)
{
    if (!fromServer())
        return;
    const std::optional<std::pair<uint, QString>> token = std::exchange(m_token, std::nullopt);
    const auto found = m_sources.constFind(id);
    if (found == m_sources.constEnd() || (action != defaultAction && action != shopAction))
        return;
    const Shown shown = *found;
    Q_EMIT m_owner.seen();
    if (action == defaultAction)
        Q_EMIT m_owner.activated(shown.source.data(),
                                 token && token->first == id ? token->second : QString());
    else
        Q_EMIT m_owner.shopRequested(shown.shopPage);
}

void NotifierBackend::activationToken(uint id, const QString &token)
{
    if (!fromServer())
        return;
    // Kept in memory until the ActionInvoked that follows it: a token that is too long, or for
    // a notification that is not ours, leaves none.
    if (m_sources.contains(id) && !token.isEmpty() && token.size() <= Notifier::maxTokenLength)
        m_token.emplace(id, token);
    else
        m_token.reset();
}

void NotifierBackend::notificationClosed(uint id, uint reason)
{
    if (!fromServer())
        return;
    if (!m_sources.remove(id))
        return;
    if (id == m_shown)
        m_shown = 0;
    if (reason == dismissedByUser)
        Q_EMIT m_owner.seen();
}

Notifier::Notifier(QObject *parent)
    : QObject(parent), m_backend(std::make_unique<NotifierBackend>(*this))
{
}

Notifier::~Notifier() = default;

void Notifier::show(const Announcement &announcement)
{
    m_backend->show(announcement);
}

void Notifier::notice(const QString &summary, const QString &body)
{
    // Sent once, replacing nothing, and its answer is not waited for: there is no one to tell
    // when it does not arrive. Our own texts hold nothing that markup would read.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), QString::fromLatin1(AppIdentity::id)}};
    QDBusMessage notify = methodCall(QStringLiteral("Notify"));
    notify << QString::fromLatin1(AppIdentity::name) << uint(0)
           << QString::fromLatin1(AppIdentity::id) << summary << body << QStringList() << hints
           << -1;
    bus.asyncCall(notify);
}

void Notifier::withdraw()
{
    m_backend->withdraw();
}

#include "notifier.moc"
