#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A private D-Bus session bus for a test: its own dbus-daemon, with a configuration that
// activates no services (so no notification daemon installed on the machine can start on it),
// listening on a socket in a temporary folder and ended with the object. Never the user's bus.
class TestBus
{
public:
    TestBus();
    ~TestBus();

    // Starts the daemon and reads its address; false when it cannot be started.
    bool start();
    QString address() const { return m_address; }

    // Makes it the process's session bus (DBUS_SESSION_BUS_ADDRESS), then checks that
    // QDBusConnection::sessionBus() reaches this daemon. Call it before anything in the process
    // has connected to the session bus: false when the session bus is another one.
    bool becomeSessionBus();

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
};
