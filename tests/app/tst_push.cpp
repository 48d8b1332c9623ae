#include "support/childenvironment.h"
#include "support/childrun.h"
#include "support/pushserver.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Secrets of the targets below: none may ever be printed. A failure message names which one
// turned up, never the output that holds it.
const QString password = u"Geheim-7xq"_s;
const QString token = u"tk_AgQdq7mVBoFD37zQ"_s;
const QString topic = u"abholscout-4f7c91"_s; // a topic is as good as a password

QStringList secrets()
{
    return {password, token, topic};
}

// Whether any secret is in `bytes`; `where` says where it was looked for.
void verifyNoSecret(const QByteArray &bytes, const char *where)
{
    for (const QString &secret : secrets())
        QVERIFY2(!bytes.contains(secret.toUtf8()),
                 qPrintable(u"a secret (%1 characters) appears in %2"_s.arg(secret.size())
                                .arg(QString::fromLatin1(where))));
}

} // namespace

// The push options (--push-add, --push-add-command, --push-list, --push-remove, --push-test) of
// the program run as a child process with a home of its own: the settings file they share, the
// usage errors, and the test messages to loopback receivers and a command.
class tst_Push : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void addListRemove_data();
    void addListRemove();
    void ownersFileAlone();
    void usageErrors_data();
    void usageErrors();
    void unreadableFileIsKept();
    void testDelivered();
    void testFailed_data();
    void testFailed();
    void testToCommand();
    void testWithoutTargets();

private:
    ChildRun run(const QStringList &arguments) const;
    QString pushFile() const;

    std::unique_ptr<QTemporaryDir> m_home;
};

void tst_Push::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
}

ChildRun tst_Push::run(const QStringList &arguments) const
{
    return runAbholscout(arguments, childEnvironment(m_home->path()));
}

// Beside the settings file, in the child's XDG_CONFIG_HOME.
QString tst_Push::pushFile() const
{
    return m_home->filePath(u"config/Abholscout/push.json"_s);
}

void tst_Push::addListRemove_data()
{
    QTest::addColumn<QList<QStringList>>("calls"); // each one run, in order, with status 0
    QTest::addColumn<QByteArray>("listed");        // --push-list after them

    const QString ntfy =
        u"ntfys://alice:%1@ntfy.example.org/%2?token=%3"_s.arg(password, topic, token);
    const QString webhook = u"json://hooks.example.org:8123/api/webhook/%1"_s.arg(topic);
    const QStringList sendmail{u"--push-add-command"_s, u"/usr/sbin/sendmail"_s, u"-t"_s};

    QTest::newRow("none") << QList<QStringList>{} << "Kein Push-Ziel eingerichtet.\n"_ba;
    QTest::newRow("ntfy with password and token")
        << QList<QStringList>{{u"--push-add"_s, ntfy}} << "1  ntfy     ntfy.example.org/ab…\n"_ba;
    QTest::newRow("each kind, failures on two")
        << QList<QStringList>{{u"--push-add"_s, ntfy},
                              {u"--push-failures"_s, u"--push-add"_s, webhook},
                              QStringList{u"--push-failures"_s} + sendmail}
        << "1  ntfy     ntfy.example.org/ab…\n"
           "2  Webhook  hooks.example.org:8123/ap… (auch Störungen)\n"
           "3  Befehl   sendmail (auch Störungen)\n"_ba;
    QTest::newRow("two in one call")
        << QList<QStringList>{{u"--push-add"_s, webhook, u"--push-add"_s, ntfy}}
        << "1  Webhook  hooks.example.org:8123/ap…\n"
           "2  ntfy     ntfy.example.org/ab…\n"_ba;
    QTest::newRow("removed from the middle, numbers follow")
        << QList<QStringList>{{u"--push-add"_s, ntfy, u"--push-add"_s, webhook},
                              sendmail,
                              {u"--push-remove"_s, u"2"_s}}
        << "1  ntfy     ntfy.example.org/ab…\n"
           "2  Befehl   sendmail\n"_ba;
    QTest::newRow("the last removed")
        << QList<QStringList>{{u"--push-add"_s, ntfy}, {u"--push-remove"_s, u"1"_s}}
        << "Kein Push-Ziel eingerichtet.\n"_ba;
    QTest::newRow("added again: kept in place, failures as now given")
        << QList<QStringList>{{u"--push-add"_s, ntfy},
                              {u"--push-add"_s, webhook},
                              {u"--push-failures"_s, u"--push-add"_s, ntfy}}
        << "1  ntfy     ntfy.example.org/ab… (auch Störungen)\n"
           "2  Webhook  hooks.example.org:8123/ap…\n"_ba;
    QTest::newRow("ten: numbers aligned")
        << QList<QStringList>{{u"--push-add"_s, u"ntfy://h1/aaaa"_s, u"--push-add"_s,
                               u"ntfy://h2/aaaa"_s, u"--push-add"_s, u"ntfy://h3/aaaa"_s,
                               u"--push-add"_s, u"ntfy://h4/aaaa"_s, u"--push-add"_s,
                               u"ntfy://h5/aaaa"_s, u"--push-add"_s, u"ntfy://h6/aaaa"_s,
                               u"--push-add"_s, u"ntfy://h7/aaaa"_s, u"--push-add"_s,
                               u"ntfy://h8/aaaa"_s, u"--push-add"_s, u"ntfy://h9/aaaa"_s},
                              {u"--push-add"_s, u"ntfy://h10/aaaa"_s},
                              {u"--push-remove"_s, u"2"_s},
                              {u"--push-add"_s, u"ntfy://h11/aaaa"_s}}
        << " 1  ntfy     h1/aa…\n 2  ntfy     h3/aa…\n 3  ntfy     h4/aa…\n"
           " 4  ntfy     h5/aa…\n 5  ntfy     h6/aa…\n 6  ntfy     h7/aa…\n"
           " 7  ntfy     h8/aa…\n 8  ntfy     h9/aa…\n 9  ntfy     h10/aa…\n"
           "10  ntfy     h11/aa…\n"_ba;
}

// What is added is listed by number, kind and a shortened name, and removed by that number;
// nothing printed ever holds a password, a token or the whole topic, and the file keeps them.
void tst_Push::addListRemove()
{
    QFETCH(QList<QStringList>, calls);
    QFETCH(QByteArray, listed);

    for (const QStringList &call : std::as_const(calls)) {
        const ChildRun done = run(call);
        QVERIFY(done.finished);
        QCOMPARE(done.status, QProcess::NormalExit);
        QCOMPARE(done.code, 0);
        QCOMPARE(done.err, QByteArray());
        QVERIFY(!done.out.isEmpty()); // says what was added or removed
        verifyNoSecret(done.out, "the output of an edit");
    }
    const ChildRun list = run({u"--push-list"_s});
    QVERIFY(list.finished);
    QCOMPARE(list.code, 0);
    QCOMPARE(list.err, QByteArray());
    verifyNoSecret(list.out, "the list");
    QCOMPARE(list.out, listed);

    // The secrets are kept for the pushes, in the file alone.
    if (listed.contains("ntfy.example.org")) {
        QFile file(pushFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray kept = file.readAll();
        for (const QString &secret : secrets())
            QVERIFY2(kept.contains(secret.toUtf8()), "a secret was not kept in push.json");
    }
}

// The file that holds the secrets is the owner's alone, also when it was not before.
void tst_Push::ownersFileAlone()
{
    const auto mode = [this] {
        struct stat info = {};
        return ::stat(QFile::encodeName(pushFile()).constData(), &info) == 0 ? info.st_mode & 07777
                                                                             : mode_t(-1);
    };
    QCOMPARE(run({u"--push-add"_s, u"ntfys://ntfy.example.org/%1"_s.arg(topic)}).code, 0);
    QCOMPARE(mode(), mode_t(0600));

    QVERIFY(QFile::setPermissions(pushFile(), QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ReadGroup | QFile::ReadOther));
    QCOMPARE(mode(), mode_t(0644));
    QCOMPARE(run({u"--push-add-command"_s, u"/bin/true"_s}).code, 0);
    QCOMPARE(mode(), mode_t(0600));
    QCOMPARE(run({u"--push-remove"_s, u"1"_s}).code, 0);
    QCOMPARE(mode(), mode_t(0600));
    QCOMPARE(run({u"--push-list"_s}).out, "1  Befehl   true\n"_ba);
}

void tst_Push::usageErrors_data()
{
    QTest::addColumn<QStringList>("before"); // run first, with status 0; empty: nothing
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("error"); // the one line on standard error

    const QByteArray help = "; siehe abholscout --help\n";
    const QByteArray otherScheme =
        "abholscout: Kein Push-Ziel: Nur ntfy://, ntfys://, json:// und jsons:// werden "
        "angenommen" +
        help;
    const QStringList two{u"--push-add"_s, u"ntfy://a.example/%1"_s.arg(topic), u"--push-add"_s,
                          u"json://b.example/hook"_s};

    QTest::newRow("https with password, token and topic")
        << QStringList{}
        << QStringList{u"--push-add"_s, u"https://alice:%1@ntfy.example.org/%2?token=%3"_s.arg(
                                            password, topic, token)}
        << otherScheme;
    QTest::newRow("file") << two
                          << QStringList{u"--push-add"_s, u"file:///home/alice/%1"_s.arg(topic)}
                          << otherScheme;
    QTest::newRow("ntfy without a topic, with a token")
        << QStringList{}
        << QStringList{u"--push-add"_s, u"ntfys://ntfy.example.org/?token="_s + token}
        << "abholscout: Kein Push-Ziel: Die ntfy-Adresse nennt kein Thema" + help;
    QTest::newRow("no host") << two << QStringList{u"--push-add"_s, u"json:///%1"_s.arg(topic)}
                             << "abholscout: Kein Push-Ziel: Die Adresse nennt keinen Host" + help;
    QTest::newRow("a good one, then a bad one: neither added")
        << two
        << QStringList{u"--push-add"_s, u"ntfy://c.example/ok"_s, u"--push-add"_s,
                       u"ftp://c.example/%1"_s.arg(topic)}
        << otherScheme;
    QTest::newRow("a command without its program")
        << two << QStringList{u"--push-add-command"_s}
        << "abholscout: Option \"--push-add-command\" braucht ein Programm" + help;
    QTest::newRow("number zero") << two << QStringList{u"--push-remove"_s, u"0"_s}
                                 << "abholscout: Option \"--push-remove\" braucht eine Zahl ab 1" +
                                        help;
    QTest::newRow("number beyond the list")
        << two << QStringList{u"--push-remove"_s, u"3"_s}
        << "abholscout: kein Push-Ziel mit der Nummer 3 (eingerichtet: 1 bis 2); siehe "
           "abholscout --push-list\n"_ba;
    QTest::newRow("a number, and no target")
        << QStringList{} << QStringList{u"--push-remove"_s, u"1"_s}
        << "abholscout: kein Push-Ziel eingerichtet, auch keines mit der Nummer 1\n"_ba;
}

// A URL that is no target and a number that names none end with status 2 and one line that
// names no secret; the file is neither made nor changed.
void tst_Push::usageErrors()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, error);

    if (!before.isEmpty())
        QCOMPARE(run(before).code, 0);
    QFile file(pushFile());
    QByteArray kept;
    if (!before.isEmpty()) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        kept = file.readAll();
        file.close();
    }

    const ChildRun refused = run(arguments);
    QVERIFY(refused.finished);
    QCOMPARE(refused.status, QProcess::NormalExit);
    QCOMPARE(refused.code, 2);
    QCOMPARE(refused.out, QByteArray());
    verifyNoSecret(refused.err, "the usage error");
    QCOMPARE(refused.err, error);

    if (before.isEmpty()) {
        QVERIFY(!QFileInfo::exists(pushFile()));
    } else {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), kept);
    }
}

// A file that cannot be read as targets may still hold the user's: an edit leaves it as it is.
void tst_Push::unreadableFileIsKept()
{
    QVERIFY(QDir().mkpath(QFileInfo(pushFile()).absolutePath()));
    const QByteArray damaged = R"({"targets": [{"url": "ntfys://ntfy.example.org/)" +
                               topic.toUtf8() + R"(", "failures": tr)";
    QFile file(pushFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(damaged), damaged.size());
    file.close();

    const ChildRun added = run({u"--push-add"_s, u"json://hooks.example.org/x"_s});
    QVERIFY(added.finished);
    QCOMPARE(added.code, 6);
    QCOMPARE(added.out, QByteArray());
    verifyNoSecret(added.err, "the lines about the damaged file");
    QVERIFY2(added.err.contains("nicht gelesen"), added.err.constData());
    QVERIFY2(added.err.contains("bleiben, wie sie sind"), added.err.constData());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), damaged);
}

// Every target answers 200: status 0, a line for each, one test message each, the ntfy one with
// its token as a header.
void tst_Push::testDelivered()
{
    PushServer server;
    QVERIFY(server.start());
    QCOMPARE(run({u"--push-add"_s, server.ntfyUrl(topic, token), u"--push-add"_s,
                  server.webhookUrl(u"hook"_s)})
                 .code,
             0);

    const ChildRun tested = run({u"--push-test"_s});
    QVERIFY(tested.finished);
    QCOMPARE(tested.code, 0);
    QCOMPARE(tested.err, QByteArray());
    verifyNoSecret(tested.out, "the test's output");
    const QByteArray port = QByteArray::number(server.port());
    QCOMPARE(tested.out, "Test an 127.0.0.1:" + port +
                             "/ab… angekommen\nTest an 127.0.0.1:" + port + "/ho… angekommen\n");

    QCOMPARE(server.requestCount(), 2);
    const QList<PushServer::Request> requests = server.requests();
    const auto to = [&requests](const QByteArray &path) {
        for (const PushServer::Request &request : requests) {
            if (request.target == path)
                return request;
        }
        return PushServer::Request();
    };
    const PushServer::Request ntfy = to('/' + topic.toUtf8());
    QCOMPARE(ntfy.method, "POST"_ba);
    QVERIFY2(ntfy.header("Authorization") == "Bearer " + token.toUtf8(),
             "the token did not go as the ntfy request's Authorization header");
    QVERIFY(!ntfy.body.isEmpty());
    const PushServer::Request webhook = to("/hook");
    QCOMPARE(webhook.method, "POST"_ba);
    QCOMPARE(QJsonDocument::fromJson(webhook.body).object().value(u"event"_s).toString(),
             u"test"_s);
}

void tst_Push::testFailed_data()
{
    QTest::addColumn<int>("status"); // what the second receiver answers
    QTest::addColumn<QByteArray>("reason");

    QTest::newRow("401") << 401 << "HTTP 401"_ba;
    QTest::newRow("404") << 404 << "HTTP 404"_ba;
    // Tried once only: a test tells at once, where a push would be tried again later.
    QTest::newRow("500, not tried again") << 500 << "HTTP 500"_ba;
}

// One of two targets refuses: status 1, its one line on standard error with the host alone,
// the other one's arrival on standard output.
void tst_Push::testFailed()
{
    QFETCH(int, status);
    QFETCH(QByteArray, reason);

    PushServer good;
    PushServer refusing;
    QVERIFY(good.start());
    QVERIFY(refusing.start());
    refusing.setDefault(PushServer::status(status));
    QCOMPARE(run({u"--push-add"_s, good.webhookUrl(u"hook"_s), u"--push-add"_s,
                  refusing.ntfyUrl(topic, token)})
                 .code,
             0);

    const ChildRun tested = run({u"--push-test"_s});
    QVERIFY(tested.finished);
    QCOMPARE(tested.code, 1);
    verifyNoSecret(tested.err, "the failure line");
    verifyNoSecret(tested.out, "the test's output");
    QCOMPARE(tested.err, "abholscout: Push an 127.0.0.1 fehlgeschlagen: " + reason + '\n');
    QCOMPARE(tested.out,
             "Test an 127.0.0.1:" + QByteArray::number(good.port()) + "/ho… angekommen\n");
    QCOMPARE(good.requestCount(), 1);
    QCOMPARE(refusing.requestCount(), 1);
}

// A command target gets the test message as JSON on its standard input; one that fails is
// named by its file name with its status and the first line of its standard error.
void tst_Push::testToCommand()
{
    const QString script = m_home->filePath(u"keep-push.sh"_s);
    const QString failing = m_home->filePath(u"fail-push.sh"_s);
    const QString received = m_home->filePath(u"received.json"_s);
    for (const auto &[path, text] :
         {std::pair{script, QByteArray("#!/bin/sh\ncat > \"$1\"\n")},
          std::pair{failing, QByteArray("#!/bin/sh\ncat >/dev/null\necho 'kein Netz' >&2\n"
                                        "echo 'zweite Zeile' >&2\nexit 3\n")}}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(text), text.size());
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QCOMPARE(run({u"--push-add-command"_s, script, received}).code, 0);

    ChildRun tested = run({u"--push-test"_s});
    QVERIFY(tested.finished);
    QCOMPARE(tested.err, QByteArray());
    QCOMPARE(tested.code, 0);
    QCOMPARE(tested.out, "Test an keep-push.sh angekommen\n"_ba);
    QFile file(received);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonParseError error;
    const QJsonObject document = QJsonDocument::fromJson(file.readAll(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(document.value(u"event"_s).toString(), u"test"_s);
    QVERIFY(!document.value(u"summary"_s).toString().isEmpty());
    QVERIFY(!document.value(u"lines"_s).toArray().isEmpty());

    QCOMPARE(run({u"--push-add-command"_s, failing}).code, 0);
    tested = run({u"--push-test"_s});
    QVERIFY(tested.finished);
    QCOMPARE(tested.code, 1);
    QCOMPARE(tested.err,
             "abholscout: Push an fail-push.sh fehlgeschlagen: Status 3: kein Netz\n"_ba);
    QCOMPARE(tested.out, "Test an keep-push.sh angekommen\n"_ba);
}

// Nothing to test: a status of its own and one line saying how to add a target.
void tst_Push::testWithoutTargets()
{
    const ChildRun tested = run({u"--push-test"_s});
    QVERIFY(tested.finished);
    QCOMPARE(tested.status, QProcess::NormalExit);
    QCOMPARE(tested.code, 3);
    QCOMPARE(tested.out, QByteArray());
    QCOMPARE(
        tested.err,
        "abholscout: Kein Push-Ziel eingerichtet; hinzufügen mit abholscout --push-add URL\n"_ba);
    QVERIFY(!QFileInfo::exists(pushFile()));
}

QTEST_GUILESS_MAIN(tst_Push)
#include "tst_push.moc"
