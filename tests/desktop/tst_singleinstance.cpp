// The single instance without a session bus, in process: the running instance's lock file and
// local socket in a runtime folder of the test's own, later starts made as the program makes
// them (on a thread of their own, since they wait), and other processes of the user played by
// plain QLocalSocket clients: what is in the lock's place, an oversized request, idle
// connections by the dozen, and a server that Qt closed when accepting failed.
#include "desktop/singleinstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(SingleInstance::Role)

namespace {

// A later start, as the program makes it: on a thread of its own, since it waits for the
// answer, while this thread serves the running instance.
SingleInstance::Role laterStart(const QString &token = u"later-token"_s)
{
    SingleInstance::Activation activation;
    activation.activationToken = token;
    std::future<SingleInstance::Role> role = std::async(std::launch::async, [activation] {
        SingleInstance later;
        return later.claim(activation);
    });
    // The start gives up within a second; this waits on for a slow machine, then for good.
    [[maybe_unused]] const bool done =
        QTest::qWaitFor([&role] { return role.wait_for(0ms) == std::future_status::ready; }, 30000);
    return role.get();
}

// The descriptors this process has open now.
int openDescriptors()
{
    return int(QDir(u"/proc/self/fd"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

// This process's limit of open descriptors lowered for the guard's lifetime.
class DescriptorLimit
{
public:
    explicit DescriptorLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = soft;
        m_set = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    DescriptorLimit(const DescriptorLimit &) = delete;
    DescriptorLimit &operator=(const DescriptorLimit &) = delete;
    bool set() const { return m_set; }

private:
    rlimit m_saved{};
    bool m_set = false;
};

} // namespace

class tst_SingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void whatNamesNoLivingProcessHoldsNoStart_data();
    void whatNamesNoLivingProcessHoldsNoStart();
    void oversizedRequestIsDropped_data();
    void oversizedRequestIsDropped();
    void idleConnectionsHoldNoDescriptors();
    void listensAgainWhenAcceptingFailed();

private:
    QTemporaryDir m_runtime;
};

void tst_SingleInstance::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    // The runtime folder (0700, as QTemporaryDir makes it) where lock and socket meet; the
    // session bus named by CTest does not exist, so that the lock is used.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    QCOMPARE(QFileInfo(SingleInstance::lockPath()).absolutePath(), m_runtime.path());
    if (!QFileInfo::exists(u"/proc/self/fd"_s))
        QSKIP("counting descriptors needs /proc");
}

void tst_SingleInstance::cleanup()
{
    QDir(SingleInstance::lockPath()).removeRecursively();
    QFile::remove(SingleInstance::lockPath());
    QFile::remove(SingleInstance::socketPath());
}

void tst_SingleInstance::whatNamesNoLivingProcessHoldsNoStart_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<SingleInstance::Role>("role");
    // Taken over: the lock is this start's, and a later start finds it.
    QTest::newRow("empty file") << u"empty"_s << SingleInstance::Role::first;
    QTest::newRow("garbled file") << u"garbled"_s << SingleInstance::Role::first;
    QTest::newRow("the lock of a process that is gone") << u"gone"_s << SingleInstance::Role::first;
    // Nothing to take over: the start goes ahead without a lock, and says so.
    QTest::newRow("directory") << u"directory"_s << SingleInstance::Role::unguarded;
}

void tst_SingleInstance::whatNamesNoLivingProcessHoldsNoStart()
{
    QFETCH(QString, kind);
    QFETCH(SingleInstance::Role, role);
    const QString lock = SingleInstance::lockPath();
    if (kind == u"directory") {
        QVERIFY(QDir().mkpath(lock + u"/inside"_s));
    } else {
        QFile file(lock);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (kind == u"garbled")
            file.write("\x01\xfe no lock here\n\n");
        else if (kind == u"gone") // a pid that no process has (above the kernel's maximum)
            file.write("2147483600\nabholscout\n" + QSysInfo::machineHostName().toUtf8() + '\n');
    }

    SingleInstance first;
    QSignalSpy activations(&first, &SingleInstance::activationRequested);
    QCOMPARE(first.claim({}), role);
    if (role == SingleInstance::Role::unguarded) {
        QVERIFY(QFileInfo(lock).isDir()); // not ours to remove
        QCOMPARE(laterStart(), SingleInstance::Role::unguarded);
        return;
    }
    QCOMPARE(first.mechanism(), u"lock"_s);
    QCOMPARE(laterStart(), SingleInstance::Role::forwarded);
    QTRY_COMPARE(activations.size(), 1);
    QCOMPARE(activations.first().first().value<SingleInstance::Activation>().activationToken,
             u"later-token"_s);
}

void tst_SingleInstance::oversizedRequestIsDropped_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("a line just over the bound")
        << "activate\t" + QByteArray(SingleInstance::maxRequestBytes, 'x') + "\t\n";
    QTest::newRow("a gigabyte's start, no newline") << QByteArray(8 << 20, 'x');
}

// A line longer than any request is never taken in whole: the connection is dropped without an
// answer, and the running instance still answers a proper start afterwards.
void tst_SingleInstance::oversizedRequestIsDropped()
{
    QFETCH(QByteArray, sent);
    SingleInstance first;
    QSignalSpy activations(&first, &SingleInstance::activationRequested);
    QCOMPARE(first.claim({}), SingleInstance::Role::first);

    QLocalSocket peer;
    QByteArray answered;
    connect(&peer, &QLocalSocket::readyRead, this, [&] { answered += peer.readAll(); });
    peer.connectToServer(SingleInstance::socketPath());
    QVERIFY(peer.waitForConnected(5000));
    peer.write(sent);
    QTRY_COMPARE_WITH_TIMEOUT(peer.state(), QLocalSocket::UnconnectedState, 20000);
    QCOMPARE(answered, QByteArray());
    QCOMPARE(activations.size(), 0);

    QCOMPARE(laterStart(), SingleInstance::Role::forwarded);
    QTRY_COMPARE(activations.size(), 1);
}

// Idle connections are dropped, and those beyond the few served at a time closed at once, so
// that they cannot use up the process's descriptors: Qt closes a server whose accept() fails,
// and every later start would find no one. Here the limit leaves room for each client's own
// descriptor and a few more, not for a second one for each client on the server's side. (While
// they last, a later start finds no room either: it is answered once they are gone.)
void tst_SingleInstance::idleConnectionsHoldNoDescriptors()
{
    SingleInstance first;
    QSignalSpy activations(&first, &SingleInstance::activationRequested);
    QCOMPARE(first.claim({}), SingleInstance::Role::first);

    constexpr int clients = 60;
    std::vector<std::unique_ptr<QLocalSocket>> peers;
    int connected = 0;
    {
        const DescriptorLimit limit(rlim_t(openDescriptors() + clients + 30));
        QVERIFY(limit.set());
        for (int i = 0; i < clients; ++i) {
            auto &peer = peers.emplace_back(std::make_unique<QLocalSocket>());
            peer->connectToServer(SingleInstance::socketPath());
            connected += peer->waitForConnected(5000);
            QCoreApplication::processEvents(); // the server takes each one in before the next
        }
    }
    QCOMPARE(connected, clients);
    const auto open = [&peers] {
        return int(std::count_if(peers.cbegin(), peers.cend(), [](const auto &peer) {
            return peer->state() != QLocalSocket::UnconnectedState;
        }));
    };
    QTRY_COMPARE_WITH_TIMEOUT(open(), 0, 20000);
    QCOMPARE(laterStart(), SingleInstance::Role::forwarded);
    QTRY_COMPARE(activations.size(), 1);
}

// When accepting a connection fails for want of descriptors, Qt closes the server and removes
// its socket: the running instance listens again, and a later start finds it.
void tst_SingleInstance::listensAgainWhenAcceptingFailed()
{
    SingleInstance first;
    QSignalSpy activations(&first, &SingleInstance::activationRequested);
    QCOMPARE(first.claim({}), SingleInstance::Role::first);
    const QString socket = SingleInstance::socketPath();
    QVERIFY(QFileInfo::exists(socket));

    QLocalSocket peer;
    {
        // Every descriptor taken but one, which the client's socket takes: the server's
        // accept() then fails.
        const DescriptorLimit limit(rlim_t(openDescriptors() + 16));
        QVERIFY(limit.set());
        std::vector<int> held;
        for (int fd = ::dup(STDIN_FILENO); fd >= 0; fd = ::dup(STDIN_FILENO))
            held.push_back(fd);
        QVERIFY(!held.empty());
        ::close(held.back());
        held.pop_back();
        peer.connectToServer(socket);
        QVERIFY(peer.waitForConnected(5000));
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(socket), 20000);
        for (const int fd : held)
            ::close(fd);
    }
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 4 * SingleInstance::checkMs);
    QCOMPARE(laterStart(), SingleInstance::Role::forwarded);
    QTRY_COMPARE(activations.size(), 1);
}

QTEST_GUILESS_MAIN(tst_SingleInstance)
#include "tst_singleinstance.moc"
