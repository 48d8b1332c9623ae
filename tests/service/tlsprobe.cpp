// Asks TlsReadiness about the shop address given as the last argument, twice, and exits 0:
// whatever it reports goes to standard error. With --background the two asks run on Qt's
// thread pool, as a failed query does it. With --query it asks nothing itself: it runs two
// queries of that shop, one after the other, and leaves the asking to them, as the program does;
// port 0 in the address stands for a listener of its own that answers every TLS handshake with
// plain HTTP, so that the handshake fails whatever the machine has.
// tst_tlsreadiness starts it on this machine as it is and with the CA certificates or the TLS
// backend hidden. It returns from main() only once its other threads have ended (exit 4 when
// one is still there after 20 s).
#include "service/fetch.h"
#include "service/tlsreadiness.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <cstring>

#ifdef Q_OS_LINUX
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef PIDFD_THREAD
#define PIDFD_THREAD O_EXCL // Linux 6.9: the pidfd of one thread, readable once it has exited
#endif

namespace {

// Whether thread `tid` of this process has exited before `deadline`.
bool threadEnded(const QString &tid, const QDeadlineTimer &deadline)
{
    // By its system call: Debian 12's C library declares pidfd_open() for C only.
    const int fd = int(::syscall(SYS_pidfd_open, tid.toInt(), PIDFD_THREAD));
    if (fd >= 0) {
        pollfd exited{fd, POLLIN, 0};
        int ready;
        do {
            ready = ::poll(&exited, 1, int(deadline.remainingTime()));
        } while (ready < 0 && errno == EINTR);
        ::close(fd);
        return ready == 1;
    }
    if (errno == ESRCH)
        return true; // gone already
    // A kernel before 6.9 has no pidfd of a thread and nothing else to wait on: the thread's
    // entry in /proc goes once it has exited.
    const QString entry = QStringLiteral("/proc/self/task/") + tid;
    while (QFileInfo::exists(entry)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(1);
    }
    return true;
}

// Returns once every other thread of this process has exited, or false (naming those left)
// after 20 s. QThread::wait() returns before a thread's very end: the destructors of its
// thread-specific data run after it, and there OpenSSL frees what it keeps for that thread
// (the error queue of the failed handshakes on Qt's network thread). Returned from main()
// before then, the exit handlers race that thread: OpenSSL's clean-up at exit drops its hook
// for threads still running, and LeakSanitizer, which looks last, reports their state as leaked.
bool otherThreadsEnded()
{
    const QDeadlineTimer deadline(20000);
    const QString self = QString::number(::getpid()); // the main thread
    const QStringList tasks =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    bool ended = true;
    for (const QString &tid : tasks) {
        if (tid != self && !threadEnded(tid, deadline)) {
            std::fprintf(stderr, "tlsprobe: thread %s is still running\n", qPrintable(tid));
            ended = false;
        }
    }
    return ended;
}

} // namespace
#endif

namespace {

int probe(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const char *mode = argc == 3 ? argv[1] : "";
    QUrl shop(QString::fromLocal8Bit(argv[argc - 1]));
    if (std::strcmp(mode, "--query") == 0) {
        QTcpServer plainHttp;
        if (shop.port() == 0) {
            if (!plainHttp.listen(QHostAddress::LocalHost))
                return 3;
            shop.setPort(plainHttp.serverPort());
            QObject::connect(&plainHttp, &QTcpServer::newConnection, &plainHttp, [&plainHttp] {
                while (QTcpSocket *socket = plainHttp.nextPendingConnection()) {
                    socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
                    socket->disconnectFromHost();
                }
            });
        }
        QNetworkAccessManager network;
        for (int i = 0; i < 2; ++i) {
            Fetch *fetch = StoreAPI::fetch(network, shop, QStringLiteral("01067"), &app);
            QObject::connect(fetch, &Fetch::finished, &app, &QCoreApplication::quit,
                             Qt::QueuedConnection);
            app.exec();
        }
        TlsReadiness::waitForReport();
        return 0;
    }
    for (int i = 0; i < 2; ++i) {
        if (std::strcmp(mode, "--background") == 0)
            TlsReadiness::reportOnceInBackground(shop);
        else
            TlsReadiness::reportOnce(shop);
    }
    return 0; // the application waits for the pool's tasks when it goes
}

} // namespace

int main(int argc, char **argv)
{
    const int status = probe(argc, argv);
#ifdef Q_OS_LINUX
    if (!otherThreadsEnded())
        return 4;
#endif
    return status;
}
