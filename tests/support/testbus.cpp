/*
 * Runs a dbus-daemon as a child process, with its configuration, socket and log in one temporary
 * folder. start() writes the configuration, launches the daemon and reads the address from its
 * standard output; becomeSessionBus() needs that address, so it returns false until start() has
 * succeeded. The destructor ends the daemon before the folder is removed with the members.
 */
#include "support/testbus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>

namespace {

// The bus daemon's own id: the same on every connection to one bus.
QString busId(const QDBusConnection &bus)
{
    // An error or an empty reply gives an empty id, which becomeSessionBus() must not take for a
    // match.
    const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
               ? reply.arguments().first().toString()
               : QString();
}

} // namespace

TestBus::TestBus() = default;

TestBus::~TestBus()
{
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    // Asks first and kills after 5 seconds, then waits again so that the process is gone before
    // its QProcess is destroyed.
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(5000)) {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
}

bool TestBus::start()
{
    if (!m_folder.isValid())
        return false;
    const QString config = m_folder.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A session bus that anyone on it may use, with no service directories.
    file.write(
        QStringLiteral(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <type>session</type>\n"
            "  <listen>unix:dir=%1</listen>\n"
            "  <auth>EXTERNAL</auth>\n"
            "  <policy context=\"default\">\n"
            "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
            "    <allow eavesdrop=\"true\"/>\n"
            "    <allow own=\"*\"/>\n"
            "  </policy>\n"
            "</busconfig>\n")
            .arg(m_folder.path())
            .toUtf8());
    // Closing flushes the text to disk, where the daemon reads it at startup.
    file.close();

    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    // With --nofork the daemon stays the direct child of m_daemon, so the destructor can end it.
    // The printed address is the line read below.
    m_daemon.setArguments({QStringLiteral("--config-file=") + config,
                           QStringLiteral("--print-address"), QStringLiteral("--nofork")});
    // Its standard error goes to a file (it warns that it cannot raise its file limit when not
    // run as a system service), shown only when it fails to come up.
    const QString log = m_folder.filePath(QStringLiteral("daemon.log"));
    m_daemon.setStandardErrorFile(log);
    const auto logText = [log] {
        QFile written(log);
        return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
    };
    m_daemon.start();
    if (!m_daemon.waitForStarted(10000)) {
        qWarning("cannot start dbus-daemon: %s", qPrintable(m_daemon.errorString()));
        return false;
    }
    // Output can arrive in pieces, so this waits for a whole line. The wait also fails when the
    // daemon exits early, for example over a bad configuration.
    while (!m_daemon.canReadLine()) {
        if (!m_daemon.waitForReadyRead(10000)) {
            qWarning("dbus-daemon gave no address: %s", logText().constData());
            return false;
        }
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    return !m_address.isEmpty();
}

bool TestBus::becomeSessionBus()
{
    if (m_address.isEmpty())
        return false;
    // Qt reads the variable when it first opens the session bus and then keeps that connection, so
    // a later change would have no effect.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    const QString probeName = QStringLiteral("testbus-probe");
    QString ours;
    {
        // The block lets go of the probe handle before the connection is closed by name.
        const QDBusConnection probe = QDBusConnection::connectToBus(m_address, probeName);
        ours = busId(probe);
    }
    QDBusConnection::disconnectFromBus(probeName);
    const QDBusConnection session = QDBusConnection::sessionBus();
    // If both id lookups failed, two empty strings would be equal, so an empty id counts as
    // failure.
    return !ours.isEmpty() && session.isConnected() && busId(session) == ours;
}
