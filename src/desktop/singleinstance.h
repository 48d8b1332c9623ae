#pragma once

#include "model/appidentity.h"

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

// One running window per user and session. The first start claims the application's name on
// the session bus (com.abholscout.Abholscout, serving org.freedesktop.Application at
// /com/abholscout/Abholscout); where no session bus is reachable (macOS, a shell without one) it
// takes a lock file in the runtime folder and listens on a local socket beside it. A later start
// finds the name or the lock taken and hands its activation over to the running one instead of
// starting a second watcher. A lock left by a process that was killed belongs to no living
// process and is taken over, as is anything else in its place that names no living process (an
// empty or garbled file); where no lock can be made at all, the start goes ahead unguarded.
//
// The socket is open to every process of the user, so what it takes is bounded: one request line
// of at most maxRequestBytes, sent within idleMs of connecting, and at most maxPeers connections
// at a time (any beyond are closed at once). A server that stopped listening (Qt closes it when
// accepting fails, as when the process is out of descriptors) listens again within checkMs.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Role {
        first,     // this process is the running one: activationRequested() follows later starts
        forwarded, // another one runs and has taken this start's activation
        failed,    // another one runs but did not answer within a second
        unguarded, // no lock could be made (a directory in its place, a full or read-only
                   // runtime folder): this process runs, unaware of any other
    };

    // What a start hands over: the launcher's token that lets a window come to the front
    // (XDG_ACTIVATION_TOKEN on Wayland, DESKTOP_STARTUP_ID on X11), read before the
    // QApplication consumes them, and whether the start wants the window shown at all.
    struct Activation
    {
        QString activationToken;
        QString startupId;
        bool showWindow = true;

        // The tokens of this process's launch, from the environment.
        static Activation fromEnvironment();
    };

    static constexpr const char *busName = AppIdentity::id; // com.abholscout.Abholscout
    static constexpr const char *objectPath = "/com/abholscout/Abholscout";

    // The bounds of the local socket (see above).
    static constexpr qsizetype maxRequestBytes = 4096;
    static constexpr int idleMs = 3000;
    static constexpr int maxPeers = 8;
    static constexpr int checkMs = 5000;

    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // Becomes the running instance, or hands `activation` to the one that runs (waiting at most
    // a second for its answer). Call once, with the QCoreApplication made.
    Role claim(const Activation &activation);
    // Which of the two ways this process holds its claim ("bus" or "lock"); empty before.
    QString mechanism() const { return m_mechanism; }

    // Where the lock file and the socket live when there is no session bus.
    static QString lockPath();
    static QString socketPath();

Q_SIGNALS:
    // A later start asked to be shown (with its token, empty where the platform gave none), or
    // only started in the background while this one runs (showWindow false).
    void activationRequested(const SingleInstance::Activation &activation);

private:
    bool claimBus(const Activation &activation, Role &role);
    Role claimLock(const Activation &activation);
    // Listens on the socket (again), serving the requests of later starts.
    void listen();
    void serve();

    QString m_mechanism;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    int m_peers = 0; // connections open now
};
