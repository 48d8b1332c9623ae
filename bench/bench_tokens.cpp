// Memory under a flood of the notification server's ActivationToken signals.
//
// A Notifier on a private bus (its own dbus-daemon) posts one notification to a test server;
// then `--tokens N` ActivationToken signals of `--bytes B` each arrive for that notification's
// id from the server that owns the service's name, and as many again from another connection
// on the bus that does not own it. Reported: this process's resident memory before the flood,
// after each half, and its peak. The user never chose the notification, so no token is for an
// activation that follows.
//
// Usage: bench_tokens [--tokens N] [--bytes B]   (defaults: 2000 tokens of 100000 bytes)

#include "benchsupport.h"

#include "desktop/notifier.h"
#include "display/notificationtext.h"
#include "support/notificationserver.h"
#include "support/testbus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

namespace {

const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

// Returns once every signal that `service` sent before has been dispatched here: the answer to
// a call arrives after them.
void syncWith(const QString &service)
{
    bool answered = false;
    auto *watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
            service, path, interface, QStringLiteral("GetServerInformation"))));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [&answered](QDBusPendingCallWatcher *w) {
                         answered = true;
                         w->deleteLater();
                     });
    Bench::processUntil([&] { return answered; }, 120000);
}

} // namespace

int main(int argc, char **argv)
{
    TestBus bus;
    if (!bus.start() || !bus.becomeSessionBus())
        Bench::fail(QStringLiteral("no private dbus-daemon"));
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const int tokens = Bench::intArgument(arguments, QStringLiteral("--tokens"), 2000);
    const int bytes = Bench::intArgument(arguments, QStringLiteral("--bytes"), 100000);

    NotificationServer server(bus.address());
    if (!server.registerService())
        Bench::fail(QStringLiteral("cannot own the notification service's name"));
    // Another client on the bus, sending the same signal without owning the name; it answers
    // GetServerInformation under its unique name, so that syncWith() can wait for its signals.
    NotificationServer stranger(bus.address());

    Notifier notifier;
    notifier.show(NotificationText::compose({QStringLiteral("Hannover: Nachthimmel 1 TB")}, 1));
    Bench::processUntil([&] { return !server.notifications().isEmpty(); }, 30000);
    syncWith(QStringLiteral("org.freedesktop.Notifications"));
    const uint id = server.notifications().constFirst().id;

    // Every token differs (a server makes a new one each time), so none can share the memory of
    // one seen before.
    QString token(bytes, u'x');
    const auto nextToken = [&token](int i) {
        token.replace(0, 8, QStringLiteral("%1").arg(i, 8, 16, QLatin1Char('0')));
        return token;
    };
    const qint64 before = Bench::rssKb();
    for (int i = 0; i < tokens; ++i) {
        Q_EMIT server.ActivationToken(id, nextToken(i));
        if (i % 100 == 99) // keep the daemon's queue short
            syncWith(QStringLiteral("org.freedesktop.Notifications"));
    }
    syncWith(QStringLiteral("org.freedesktop.Notifications"));
    const qint64 afterOwner = Bench::rssKb();

    for (int i = 0; i < tokens; ++i) {
        Q_EMIT stranger.ActivationToken(id, nextToken(tokens + i));
        if (i % 100 == 99)
            syncWith(stranger.uniqueName());
    }
    syncWith(stranger.uniqueName());
    const qint64 afterStranger = Bench::rssKb();

    Bench::figure("tokens.rss_before", double(before) / 1024.0, "MB",
                  QStringLiteral("resident memory before the flood"));
    Bench::figure("tokens.rss_owner", double(afterOwner) / 1024.0, "MB",
                  QStringLiteral("after %1 tokens of %2 KB from the service's owner")
                      .arg(tokens)
                      .arg(bytes / 1000));
    Bench::figure("tokens.rss_stranger", double(afterStranger) / 1024.0, "MB",
                  QStringLiteral("after as many again from a client that does not own the name"));
    Bench::figure("tokens.rss_peak", double(Bench::peakRssKb()) / 1024.0, "MB",
                  QStringLiteral("peak resident memory"));
    return 0;
}
