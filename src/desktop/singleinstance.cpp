#include "desktop/singleinstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QVariantMap>

#include <optional>

#ifndef Q_OS_MACOS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#endif

namespace {

// A later start waits this long for the running one's answer.
constexpr int answerMs = 1000;

// The keys of the platform data of org.freedesktop.Application.
const QString activationTokenKey = QStringLiteral("activation-token");
const QString startupIdKey = QStringLiteral("desktop-startup-id");

QString fileName(const char *suffix)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return {};
    return QDir(folder).filePath(QString::fromLatin1(SingleInstance::busName) +
                                 QLatin1String(suffix));
}

// The local socket's one request, a line of tab-separated fields, and its answer. A token
// longer than any launcher's (a KiB) is sent empty, so that the line stays within the server's
// bound.
QByteArray request(const SingleInstance::Activation &activation)
{
    const auto field = [](const QString &text) {
        const QByteArray bytes = text.toUtf8();
        if (bytes.size() > 1024)
            return QByteArray();
        return QByteArray(bytes).replace('\t', ' ').replace('\n', ' ');
    };
    return "activate\t" + field(activation.activationToken) + '\t' + field(activation.startupId) +
           '\n';
}
constexpr QByteArrayView answer = "ok\n";

// Hands `activation` to the process listening on `socket`, trying again until the second is
// over (the holder of the lock listens a moment after taking it): forwarded when it answered,
// failed when it took the connection but gave no answer, nothing when no one listens. A start
// that shows no window only makes sure that someone listens.
std::optional<SingleInstance::Role> handOver(const QString &socket,
                                             const SingleInstance::Activation &activation)
{
    const QDeadlineTimer deadline(answerMs);
    QLocalSocket peer;
    do {
        peer.connectToServer(socket);
        if (peer.waitForConnected(int(deadline.remainingTime()))) {
            if (!activation.showWindow)
                return SingleInstance::Role::forwarded;
            peer.write(request(activation));
            while (peer.bytesAvailable() < answer.size() &&
                   peer.waitForReadyRead(int(deadline.remainingTime()))) {
            }
            return peer.readAll().startsWith(answer) ? SingleInstance::Role::forwarded
                                                     : SingleInstance::Role::failed;
        }
        QThread::msleep(20);
    } while (!deadline.hasExpired());
    return std::nullopt;
}

} // namespace

#ifndef Q_OS_MACOS
// org.freedesktop.Application on the bus: what a later start (or a desktop that knows the
// interface) calls to have the running instance show its window.
class ApplicationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit ApplicationService(SingleInstance &owner) : QObject(&owner), m_owner(owner) {}

public Q_SLOTS:
    Q_SCRIPTABLE void Activate(const QVariantMap &platformData) { activate(platformData); }
    // Abholscout opens no files and has no actions: both still bring the window forward.
    Q_SCRIPTABLE void Open(const QStringList &, const QVariantMap &platformData)
    {
        activate(platformData);
    }
    Q_SCRIPTABLE void ActivateAction(const QString &, const QVariantList &,
                                     const QVariantMap &platformData)
    {
        activate(platformData);
    }

private:
    void activate(const QVariantMap &platformData)
    {
        SingleInstance::Activation activation;
        activation.activationToken = platformData.value(activationTokenKey).toString();
        activation.startupId = platformData.value(startupIdKey).toString();
        Q_EMIT m_owner.activationRequested(activation);
    }

    SingleInstance &m_owner;
};
#endif

SingleInstance::Activation SingleInstance::Activation::fromEnvironment()
{
    Activation activation;
    activation.activationToken = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    activation.startupId = qEnvironmentVariable("DESKTOP_STARTUP_ID");
    return activation;
}

SingleInstance::SingleInstance(QObject *parent) : QObject(parent) {}

SingleInstance::~SingleInstance()
{
#ifndef Q_OS_MACOS
    if (m_mechanism == u"bus")
        QDBusConnection::sessionBus().unregisterService(QString::fromLatin1(busName));
#endif
}

QString SingleInstance::lockPath()
{
    return fileName(".lock");
}

QString SingleInstance::socketPath()
{
    return fileName(".socket");
}

SingleInstance::Role SingleInstance::claim(const Activation &activation)
{
    Role role = Role::first;
    if (claimBus(activation, role))
        return role;
    return claimLock(activation);
}

bool SingleInstance::claimBus(const Activation &activation, Role &role)
{
#ifdef Q_OS_MACOS
    Q_UNUSED(activation);
    Q_UNUSED(role);
    return false;
#else
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString name = QString::fromLatin1(busName);
    const QString path = QString::fromLatin1(objectPath);
    // The object first, so that a call arriving the moment the name is ours finds it.
    auto *service = new ApplicationService(*this);
    bus.registerObject(path, service, QDBusConnection::ExportScriptableSlots);
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> registered =
        bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (registered.isValid() && registered.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_mechanism = QStringLiteral("bus");
        role = Role::first;
        return true;
    }
    bus.unregisterObject(path);
    delete service;
    if (!registered.isValid())
        return false; // a bus that refuses the call: try the lock
    if (!activation.showWindow) {
        role = Role::forwarded; // a background start while one runs: nothing to show
        return true;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        name, path, QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
    QVariantMap platformData;
    if (!activation.activationToken.isEmpty())
        platformData.insert(activationTokenKey, activation.activationToken);
    if (!activation.startupId.isEmpty())
        platformData.insert(startupIdKey, activation.startupId);
    call << platformData;
    const QDBusMessage reply = bus.call(call, QDBus::Block, answerMs);
    role = reply.type() == QDBusMessage::ReplyMessage ? Role::forwarded : Role::failed;
    return true;
#endif
}

SingleInstance::Role SingleInstance::claimLock(const Activation &activation)
{
    const QString lock = lockPath();
    if (lock.isEmpty())
        return Role::unguarded; // no private folder to meet in
    m_lock = std::make_unique<QLockFile>(lock);
    // Only a lock of a living process counts, however old: QLockFile takes over one whose
    // process is gone (kill -9, a crash).
    m_lock->setStaleLockTime(0);
    bool locked = m_lock->tryLock(0);
    qint64 pid = 0;
    QString host;
    QString application;
    const auto namesItsHolder = [&] { return m_lock->getLockInfo(&pid, &host, &application); };
    // A file that names no process at all (empty, garbled) is no one's lock: it is removed, unless
    // another process holds it open locked (a lock being written this moment), and taken.
    if (!locked && m_lock->error() == QLockFile::LockFailedError && !namesItsHolder() &&
        m_lock->removeStaleLockFile())
        locked = m_lock->tryLock(0);
    if (locked) {
        m_mechanism = QStringLiteral("lock");
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::serve);
        listen();
        auto *check = new QTimer(this);
        check->setTimerType(Qt::VeryCoarseTimer);
        connect(check, &QTimer::timeout, this, [this] {
            if (!m_server->isListening() || !QFileInfo::exists(m_server->fullServerName()))
                listen();
        });
        check->start(checkMs);
        return Role::first;
    }
    const bool living = m_lock->error() == QLockFile::LockFailedError && namesItsHolder();
    // Still a file there, naming no one: perhaps a lock being written, whose process listens a
    // moment later. Anything else in the way (a directory, a full or read-only folder) guards
    // nothing.
    const bool maybe = !living && QFileInfo(lock).isFile();
    m_lock.reset();
    if (living && !activation.showWindow)
        return Role::forwarded; // a background start while one runs: nothing to show
    if (!living && !maybe)
        return Role::unguarded;
    const std::optional<Role> role = handOver(socketPath(), activation);
    if (living)
        return role.value_or(Role::failed);
    return role.value_or(Role::unguarded);
}

void SingleInstance::listen()
{
    const QString socket = socketPath();
    m_server->close();
    // A socket left by a process that ended without cleaning up; the lock is ours now.
    QLocalServer::removeServer(socket);
    m_server->listen(socket);
}

void SingleInstance::serve()
{
    while (QLocalSocket *peer = m_server->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        if (m_peers >= maxPeers) {
            peer->abort();
            peer->deleteLater();
            continue;
        }
        ++m_peers;
        connect(peer, &QObject::destroyed, this, [this] { --m_peers; });
        // Its read buffer holds the longest line there may be, and no more.
        peer->setReadBufferSize(maxRequestBytes);
        const auto drop = [peer] {
            peer->abort();
            peer->deleteLater();
        };
        QTimer::singleShot(idleMs, peer, drop);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer, drop] {
            if (peer->state() != QLocalSocket::ConnectedState)
                return; // answered already: one request a connection
            if (!peer->canReadLine()) {
                if (peer->bytesAvailable() >= maxRequestBytes)
                    drop();
                return;
            }
            // Within the read buffer, so at most maxRequestBytes long.
            const QList<QByteArray> fields = peer->readLine().chopped(1).split('\t');
            peer->write(answer.data(), answer.size());
            peer->disconnectFromServer();
            if (fields.size() != 3 || fields.at(0) != "activate")
                return;
            Activation later;
            later.activationToken = QString::fromUtf8(fields.at(1));
            later.startupId = QString::fromUtf8(fields.at(2));
            Q_EMIT activationRequested(later);
        });
    }
}

#include "singleinstance.moc"
