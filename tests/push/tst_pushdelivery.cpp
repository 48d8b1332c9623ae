// Pushes on the wire: the delivery thread posts to loopback receivers the test starts and
// runs command targets the test writes, with retries, time-outs and a bounded queue.
#include "push/pushdelivery.h"
#include "push/pushmessage.h"
#include "push/pushtarget.h"
#include "support/pushserver.h"
#include "support/stderrcapture.h"
#include "support/testcertificates.h"
#include "support/tlsfront.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSet>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

Q_DECLARE_METATYPE(TestCertificates::Server)

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

PushTarget parsed(const QString &url)
{
    auto result = PushTarget::fromUrl(url);
    if (auto *target = std::get_if<PushTarget>(&result))
        return *target;
    qFatal("not a target");
}

PushMessage availableMessage()
{
    PushMessage message;
    message.kind = PushMessage::Kind::available;
    message.title = u"iPhone Duo abholbar: 2 Treffer in 1 Stores"_s;
    message.lines = {u"Köln Schildergasse: Duo 256 GB Weiß"_s,
                     u"Köln Schildergasse: Duo 128 GB Schwarz"_s};
    message.click = QUrl(u"https://shop.example.com/de/shop/buy-duo"_s);
    message.document = QJsonObject{
        {u"event"_s, u"available"_s},
        {u"summary"_s, message.title},
        {u"lines"_s, QJsonArray::fromStringList(message.lines)},
        {u"store"_s, u"R100"_s},
    };
    return message;
}

PushDelivery::Options quick(std::vector<std::chrono::milliseconds> retryDelays = {},
                            std::chrono::milliseconds attemptTimeout = 5s)
{
    PushDelivery::Options options;
    options.attemptTimeout = attemptTimeout;
    options.retryDelays = std::move(retryDelays);
    return options;
}

// Every result a delivery gives, in order.
struct Results
{
    explicit Results(PushDelivery &delivery)
    {
        QObject::connect(&delivery, &PushDelivery::finished, &delivery,
                         [this](const PushDelivery::Result &result) { all.append(result); });
    }
    QList<PushDelivery::Result> finals() const
    {
        QList<PushDelivery::Result> found;
        for (const PushDelivery::Result &result : all) {
            if (result.final)
                found.append(result);
        }
        return found;
    }
    QList<PushDelivery::Result> all;
};

} // namespace

class tst_PushDelivery : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // An executable shell script in the temporary folder.
    QString script(const QString &name, const QByteArray &body)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        file.write("#!/bin/sh\n" + body + '\n');
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ExeOwner);
        return path;
    }

    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // What an ntfy server receives: one POST to the topic with the text and its headers.
    void ntfyPost()
    {
        PushServer server;
        QVERIFY(server.start());
        PushDelivery delivery(quick());
        Results results(delivery);
        const PushTarget target = parsed(server.ntfyUrl(u"duo-alarm-x7"_s, u"tk_Secret9"_s));
        const PushMessage message = availableMessage();

        const quint64 ticket = delivery.send(target, message);
        QTRY_COMPARE(results.all.size(), 1);

        const PushDelivery::Result result = results.all.constFirst();
        QVERIFY(result.delivered);
        QVERIFY(result.final);
        QCOMPARE(result.ticket, ticket);
        QCOMPARE(result.attempts, 1);
        QCOMPARE(result.targetId, target.id());
        QCOMPARE(result.target, target.displayName());
        QVERIFY(result.reason.isEmpty());
        QVERIFY(delivery.lastFailure(target.id()).isEmpty());

        QCOMPARE(server.requestCount(), 1);
        const PushServer::Request request = server.request(0);
        QCOMPARE(request.method, "POST");
        QCOMPARE(request.target, "/duo-alarm-x7"); // the token is not in the address
        QCOMPARE(request.header("Title"), message.title.toUtf8());
        QCOMPARE(request.header("Priority"), "4");
        QCOMPARE(request.header("Tags"), "iphone");
        QCOMPARE(request.header("Click"), "https://shop.example.com/de/shop/buy-duo");
        QCOMPARE(request.header("Actions"),
                 "=?UTF-8?B?" +
                     u"view, Im Shop öffnen, https://shop.example.com/de/shop/buy-duo"_s.toUtf8()
                         .toBase64() +
                     "?=");
        QCOMPARE(request.header("Authorization"), "Bearer tk_Secret9");
        QCOMPARE(request.header("Content-Type"), "text/plain; charset=utf-8");
        QCOMPARE(request.body, message.lines.join(u'\n').toUtf8());
    }

    // What a webhook receives: the document as JSON, with Basic credentials when given.
    void webhookPost()
    {
        PushServer server;
        QVERIFY(server.start());
        PushDelivery delivery(quick());
        Results results(delivery);
        const PushTarget target = parsed(
            u"json://hook:pw%21@127.0.0.1:%1/api/webhook/duo?src=abholscout"_s.arg(server.port()));
        const PushMessage message = availableMessage();

        delivery.send(target, message);
        QTRY_COMPARE(results.all.size(), 1);
        QVERIFY(results.all.constFirst().delivered);

        const PushServer::Request request = server.request(0);
        QCOMPARE(request.method, "POST");
        QCOMPARE(request.target, "/api/webhook/duo?src=abholscout");
        QCOMPARE(request.header("Content-Type"), "application/json");
        QCOMPARE(request.header("Authorization"), "Basic " + QByteArray("hook:pw!").toBase64());
        QCOMPARE(QJsonDocument::fromJson(request.body).object(), message.document);
    }

    // A command gets the document on standard input and nothing of the message in its
    // arguments; its exit status and the first line of its stderr are the result, and one
    // that hangs is killed after the attempt's time.
    void command_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<QString>("reason");
        QTest::newRow("exit 0") << QByteArray("exit 0") << true << QString();
        QTest::newRow("exit 3 with a reason")
            << QByteArray("echo 'sendmail: kein Postfach' >&2\necho 'more' >&2\nexit 3") << false
            << u"Status 3: sendmail: kein Postfach"_s;
        QTest::newRow("exit 1 silently") << QByteArray("exit 1") << false << u"Status 1"_s;
        QTest::newRow("killed by a signal") << QByteArray("kill -9 $$") << false << u"abgestürzt"_s;
        QTest::newRow("hangs") << QByteArray("exec sleep 60") << false << u"Zeitüberschreitung"_s;
    }
    void command()
    {
        QFETCH(QByteArray, tail);
        QFETCH(bool, delivered);
        QFETCH(QString, reason);
        const QString input =
            m_dir.filePath(u"stdin-%1"_s.arg(QLatin1StringView(QTest::currentDataTag())));
        const QString arguments =
            m_dir.filePath(u"args-%1"_s.arg(QLatin1StringView(QTest::currentDataTag())));
        const QString program =
            script(u"command-%1.sh"_s.arg(QLatin1StringView(QTest::currentDataTag())),
                   "cat > \"$1\"\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(arguments) +
                       "'\n" + tail);
        QVERIFY(!program.isEmpty());

        PushDelivery delivery(quick({}, 1500ms));
        Results results(delivery);
        const PushTarget target = *PushTarget::fromCommand({program, input, u"-t"_s});
        const PushMessage message = availableMessage();
        delivery.send(target, message);
        QTRY_COMPARE_WITH_TIMEOUT(results.all.size(), 1, 10'000);

        const PushDelivery::Result result = results.all.constFirst();
        QCOMPARE(result.delivered, delivered);
        QCOMPARE(result.reason, reason);
        QVERIFY(result.final);
        QCOMPARE(contents(input), PushRequest::standardInput(message));
        QCOMPARE(contents(arguments), QFile::encodeName(input) + "\n-t\n");
        QCOMPARE(delivery.lastFailure(target.id()), reason);
    }

    // An https target is verified as the shop is: a certificate that does not hold ends the
    // push at once, never ignored.
    void httpsVerified_data()
    {
        using Server = TestCertificates::Server;
        QTest::addColumn<Server>("server");
        QTest::addColumn<QString>("reason"); // empty: delivered
        QTest::newRow("good") << Server::good << QString();
        QTest::newRow("self-signed") << Server::selfSigned << u"Zertifikat ungültig"_s;
        QTest::newRow("expired") << Server::expired << u"Zertifikat ungültig"_s;
        QTest::newRow("other host") << Server::otherHost << u"Zertifikat ungültig"_s;
    }
    void httpsVerified()
    {
        QFETCH(TestCertificates::Server, server);
        QFETCH(QString, reason);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        TestCertificates certificates(folder.path());
        QVERIFY2(certificates.isValid(), qPrintable(certificates.error()));
        const TestCertificates::Identity identity = certificates.server(server);
        QVERIFY2(!identity.certificate.isNull(), qPrintable(certificates.error()));
        PushServer receiver;
        QVERIFY(receiver.start());
        TlsFront front;
        QVERIFY(front.start(receiver.port(), identity.certificate, identity.key));

        // The private CA is trusted the way a user's system would trust a real one.
        const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = before;
        trusting.setCaCertificates({certificates.ca()});
        QSslConfiguration::setDefaultConfiguration(trusting);
        const auto restore =
            qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(before); });

        PushDelivery delivery(quick({20ms}));
        Results results(delivery);
        delivery.send(parsed(u"jsons://127.0.0.1:%1/hook"_s.arg(front.url().port())),
                      availableMessage());
        QTRY_COMPARE_WITH_TIMEOUT(results.all.size(), 1, 10'000);
        QVERIFY(delivery.finish(1000));

        const PushDelivery::Result result = results.all.constFirst();
        QCOMPARE(result.delivered, reason.isEmpty());
        QCOMPARE(result.reason, reason);
        QVERIFY(result.final);
        QCOMPARE(results.all.size(), 1);
        QCOMPARE(receiver.requestCount(), reason.isEmpty() ? 1 : 0);
    }

    // A program that cannot be started is not tried again: it will not be there later either.
    void missingProgram()
    {
        PushDelivery delivery(quick({20ms, 20ms}));
        Results results(delivery);
        const PushTarget target =
            *PushTarget::fromCommand({m_dir.filePath(u"no-such-program"_s), u"-t"_s});
        delivery.send(target, availableMessage());
        QTRY_COMPARE(results.all.size(), 1);
        QVERIFY(delivery.finish(1000));
        QCOMPARE(results.all.size(), 1);
        QCOMPARE(results.all.constFirst().reason, u"nicht gestartet"_s);
        QVERIFY(results.all.constFirst().final);
        QCOMPARE(results.all.constFirst().attempts, 1);
    }

    // A server that fails twice, then answers, gets the push on the third try.
    void retriedUntilDelivered()
    {
        PushServer server;
        QVERIFY(server.start());
        server.enqueue({PushServer::status(500), PushServer::status(503), PushServer::ok()});
        PushDelivery delivery(quick({20ms, 20ms, 20ms}));
        Results results(delivery);
        const PushTarget target = parsed(server.ntfyUrl(u"retried"_s));

        QStringList failureShown; // lastFailure() as each result arrives
        connect(&delivery, &PushDelivery::finished, this,
                [&] { failureShown.append(delivery.lastFailure(target.id())); });

        delivery.send(target, availableMessage());
        QTRY_COMPARE(results.all.size(), 3);
        QCOMPARE(failureShown, QStringList({u"HTTP 500"_s, u"HTTP 503"_s, QString()}));

        QCOMPARE(server.requestCount(), 3);
        QCOMPARE(server.request(2).body, server.request(0).body);
        const QList<PushDelivery::Result> &all = results.all;
        QCOMPARE(all.at(0).reason, u"HTTP 500"_s);
        QVERIFY(!all.at(0).final);
        QCOMPARE(all.at(1).reason, u"HTTP 503"_s);
        QVERIFY(!all.at(1).final);
        QVERIFY(all.at(2).delivered);
        QVERIFY(all.at(2).final);
        QCOMPARE(all.at(2).attempts, 3);
        QVERIFY(delivery.lastFailure(target.id()).isEmpty());
        QVERIFY(delivery.finish(1000));
        QCOMPARE(server.requestCount(), 3);
    }

    // Answers that are not tried again: the target says so once on stderr, by host, without a
    // token or the topic. A redirect is not followed.
    void failsAtOnce_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::newRow("401") << 401 << u"HTTP 401"_s;
        QTest::newRow("404") << 404 << u"HTTP 404"_s;
        QTest::newRow("302") << 302 << u"Weiterleitung nicht gefolgt"_s;
        QTest::newRow("307") << 307 << u"Weiterleitung nicht gefolgt"_s;
    }
    void failsAtOnce()
    {
        QFETCH(int, status);
        QFETCH(QString, reason);
        PushServer server;
        QVERIFY(server.start());
        server.enqueue(status >= 300 && status < 400
                           ? PushServer::redirect(server.url(u"/elsewhere"_s).toEncoded(), status)
                           : PushServer::status(status));
        server.setDefault(PushServer::ok()); // what a followed redirect would find
        PushDelivery delivery(quick({20ms, 20ms}));
        Results results(delivery);
        const QString topic = u"secret-topic-%1"_s.arg(status);
        const PushTarget target = parsed(server.ntfyUrl(topic, u"tk_NeverShown"_s));

        StderrCapture capture;
        delivery.send(target, availableMessage());
        QTRY_COMPARE(results.all.size(), 1);
        QVERIFY(delivery.finish(1000));
        const QByteArray said = capture.text();

        const PushDelivery::Result result = results.all.constFirst();
        QVERIFY(!result.delivered);
        QVERIFY(result.final);
        QCOMPARE(result.attempts, 1);
        QCOMPARE(result.reason, reason);
        QCOMPARE(results.all.size(), 1);
        QCOMPARE(server.requestCount(), 1);
        QCOMPARE(server.request(0).target, "/" + topic.toUtf8());
        QCOMPARE(delivery.lastFailure(target.id()), reason);

        QCOMPARE(said, "abholscout: Push an 127.0.0.1 fehlgeschlagen: " + reason.toUtf8() + '\n');
        QVERIFY(!said.contains("tk_NeverShown"));
        QVERIFY(!said.contains(topic.toUtf8()));
    }

    // A 429 is tried again after its Retry-After when that is longer than the next delay.
    void retryAfterIsWaited()
    {
        PushServer server;
        QVERIFY(server.start());
        server.enqueue({PushServer::tooMany(1), PushServer::ok()});
        PushDelivery delivery(quick({10ms}));
        Results results(delivery);

        delivery.send(parsed(server.ntfyUrl(u"busy"_s)), availableMessage());
        QTRY_COMPARE_WITH_TIMEOUT(results.all.size(), 2, 10'000);
        QCOMPARE(results.all.at(0).reason, u"HTTP 429"_s);
        QVERIFY(!results.all.at(0).final);
        QVERIFY(results.all.at(1).delivered);
        QCOMPARE(server.requestCount(), 2);
        // Not after the 10 ms of the delays: after the second the server asked for.
        QVERIFY2(server.arrivedMs(1) - server.arrivedMs(0) >= 950,
                 QByteArray::number(server.arrivedMs(1) - server.arrivedMs(0)).constData());
    }

    // A server that never answers: the attempt ends after its time, and meanwhile the main
    // thread keeps turning its event loop (send() returned at once).
    void silentServerTimesOut()
    {
        PushServer server;
        QVERIFY(server.start());
        server.setDefault(PushServer::never());
        PushDelivery delivery(quick({}, 400ms));
        Results results(delivery);
        int ticks = 0;
        int ticksWhileOpen = 0;
        QTimer ticker;
        ticker.setInterval(10);
        connect(&ticker, &QTimer::timeout, this, [&] {
            ++ticks;
            if (server.requestCount() == 1 && results.all.isEmpty())
                ++ticksWhileOpen;
        });
        ticker.start();

        StderrCapture capture;
        QElapsedTimer clock;
        clock.start();
        delivery.send(parsed(server.ntfyUrl(u"silent"_s, u"tk_Hidden"_s)), availableMessage());
        QTRY_COMPARE_WITH_TIMEOUT(results.all.size(), 1, 10'000);
        const qint64 took = clock.elapsed();
        const QByteArray said = capture.text();

        QCOMPARE(results.all.constFirst().reason, u"Zeitüberschreitung"_s);
        QVERIFY(results.all.constFirst().final);
        QCOMPARE(server.requestCount(), 1);
        QVERIFY2(took >= 380, QByteArray::number(took).constData());
        QVERIFY2(ticksWhileOpen >= 10, QByteArray::number(ticksWhileOpen).constData());
        QCOMPARE(said, "abholscout: Push an 127.0.0.1 fehlgeschlagen: Zeitüberschreitung\n");
    }

    // Pushes to a dead target pile up no further than the bound: the oldest waiting ones are
    // dropped, each once, the newest stay.
    void queueBoundWithDeadTarget()
    {
        const quint16 port = PushServer::refusedPort();
        QVERIFY(port != 0);
        PushDelivery::Options options = quick({1h});
        options.queueBound = 10;
        PushDelivery delivery(options);
        Results results(delivery);
        const PushTarget target = parsed(u"ntfy://127.0.0.1:%1/dead"_s.arg(port));

        StderrCapture capture;
        QList<quint64> tickets;
        for (int i = 0; i < 1000; ++i)
            tickets.append(delivery.send(target, availableMessage()));
        // Each one either dropped or among the 10 waiting and the one under way.
        QTRY_VERIFY(results.finals().size() >= 1000 - 10 - 1);
        QVERIFY(!delivery.finish(50)); // the newest still wait for their next try
        const QByteArray said = capture.text();

        QSet<quint64> dropped;
        for (const PushDelivery::Result &result : results.finals()) {
            QCOMPARE(result.reason, u"verworfen"_s);
            QVERIFY(!dropped.contains(result.ticket));
            dropped.insert(result.ticket);
        }
        QVERIFY(dropped.contains(tickets.constFirst()));
        for (qsizetype i = tickets.size() - 10; i < tickets.size(); ++i)
            QVERIFY(!dropped.contains(tickets.at(i)));
        for (const PushDelivery::Result &result : results.all) {
            if (!result.final)
                QCOMPARE(result.reason, u"keine Verbindung"_s);
        }
        QCOMPARE(said.count('\n'), 1); // once per target and process
        QVERIFY(said.startsWith("abholscout: Push an 127.0.0.1 fehlgeschlagen: "));
    }

    // The end does not wait for what still runs: a command under way is killed and gone when
    // the delivery is.
    void endKillsWhatRuns()
    {
        const QString pidFile = m_dir.filePath(u"pid"_s);
        const QString program =
            script(u"long.sh"_s, "echo $$ > '" + QFile::encodeName(pidFile) + "'\nexec sleep 60");
        auto delivery = std::make_unique<PushDelivery>(quick({}, 60s));
        delivery->send(*PushTarget::fromCommand({program}), availableMessage());
        QTRY_VERIFY(!contents(pidFile).trimmed().isEmpty());
        const pid_t pid = pid_t(contents(pidFile).trimmed().toLongLong());
        QCOMPARE(::kill(pid, 0), 0);

        QElapsedTimer clock;
        clock.start();
        delivery.reset();
        QVERIFY2(clock.elapsed() < 5000, QByteArray::number(clock.elapsed()).constData());
        QCOMPARE(::kill(pid, 0), -1); // killed and reaped
    }
};

QTEST_GUILESS_MAIN(tst_PushDelivery)
#include "tst_pushdelivery.moc"
