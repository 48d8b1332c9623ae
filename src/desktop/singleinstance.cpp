#include "desktop/singleinstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QVariantMap>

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

// The local socket's one request, a line of tab-separated fields, and its answer.
QByteArray request(const SingleInstance::Activation &activation)
{
    const auto field = [](const QString &text) {
        return text.toUtf8().replace('\t', ' ').replace('\n', ' ');
    };
    return "activate\t" + field(activation.activationToken) + '\t' + field(activation.startupId) +
           '\n';
}
constexpr QByteArrayView answer = "ok\n";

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
    const QString socket = socketPath();
    if (lock.isEmpty())
        return Role::first; // no private folder to meet in: run unguarded
    m_lock = std::make_unique<QLockFile>(lock);
    // Only a lock of a living process counts, however old: QLockFile takes over one whose
    // process is gone (kill -9, a crash).
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        m_mechanism = QStringLiteral("lock");
        // A socket left by a process that ended without cleaning up; the lock is ours now.
        QLocalServer::removeServer(socket);
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *peer = m_server->nextPendingConnection()) {
                connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
                connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                    if (!peer->canReadLine())
                        return;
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
        });
        m_server->listen(socket);
        return Role::first;
    }
    m_lock.reset();
    if (!activation.showWindow)
        return Role::forwarded;

    // The holder listens a moment after it took the lock: try again until the second is over.
    const QDeadlineTimer deadline(answerMs);
    QLocalSocket peer;
    do {
        peer.connectToServer(socket);
        if (peer.waitForConnected(int(deadline.remainingTime()))) {
            peer.write(request(activation));
            while (peer.bytesAvailable() < answer.size() &&
                   peer.waitForReadyRead(int(deadline.remainingTime()))) {
            }
            return peer.readAll().startsWith(answer) ? Role::forwarded : Role::failed;
        }
        QThread::msleep(20);
    } while (!deadline.hasExpired());
    return Role::failed;
}

#include "singleinstance.moc"
