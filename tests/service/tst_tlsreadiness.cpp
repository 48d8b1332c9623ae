#include "service/tlsreadiness.h"

#include <QDir>
#include <QLibraryInfo>
#include <QProcess>
#include <QTest>

#include <optional>

namespace {

// Runs the probe with `shopAddress`; `hidden` (a folder) is covered by an empty tmpfs in a
// mount namespace of the probe's own, so that this machine lacks what the folder held.
struct ProbeRun
{
    int exitCode = -1;
    QByteArray standardError;
};

ProbeRun runProbe(const QString &hidden, const QStringList &probeArguments)
{
    QProcess probe;
    const QString program = QStringLiteral(TLS_PROBE);
    if (hidden.isEmpty()) {
        probe.start(program, probeArguments);
    } else {
        // "$0" is the folder, the rest is the probe's command line.
        probe.start(QStringLiteral("unshare"),
                    QStringList{QStringLiteral("--mount"), QStringLiteral("sh"),
                                QStringLiteral("-c"),
                                QStringLiteral("mount -t tmpfs none \"$0\" && exec \"$@\""), hidden,
                                program} +
                        probeArguments);
    }
    if (!probe.waitForFinished(30000))
        return {};
    return {probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1,
            probe.readAllStandardError()};
}

bool canHideFolders()
{
    QProcess unshare;
    unshare.start(QStringLiteral("unshare"), {QStringLiteral("--mount"), QStringLiteral("true")});
    return unshare.waitForFinished(10000) && unshare.exitStatus() == QProcess::NormalExit &&
           unshare.exitCode() == 0;
}

} // namespace

class tst_TlsReadiness : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void problem_data();
    void problem();
    void thisMachineCanSpeakHttps();
    void reportsTheMachinesCause_data();
    void reportsTheMachinesCause();
};

void tst_TlsReadiness::problem_data()
{
    QTest::addColumn<bool>("backend");
    QTest::addColumn<qsizetype>("certificates");
    QTest::addColumn<QString>("cause"); // empty: no problem

    QTest::newRow("ready") << true << qsizetype(140) << QString();
    QTest::newRow("one certificate is enough") << true << qsizetype(1) << QString();
    QTest::newRow("no certificates")
        << true << qsizetype(0) << QStringLiteral("das Paket ca-certificates installieren");
    QTest::newRow("no backend") << false << qsizetype(140) << QStringLiteral("TLS-Backend");
    // Without a backend the certificates cannot be read either: the backend is the cause.
    QTest::newRow("neither") << false << qsizetype(0) << QStringLiteral("TLS-Backend");
}

void tst_TlsReadiness::problem()
{
    QFETCH(bool, backend);
    QFETCH(qsizetype, certificates);
    QFETCH(QString, cause);

    const std::optional<QString> message = TlsReadiness::problem({backend, certificates});
    QCOMPARE(message.has_value(), !cause.isEmpty());
    if (message) {
        QVERIFY2(message->contains(cause), qPrintable(*message));
        QVERIFY(message->startsWith(
            QStringLiteral("abholscout: HTTPS kann auf diesem Rechner nicht funktionieren: ")));
        QVERIFY(!message->contains(u'\n'));
    }
}

void tst_TlsReadiness::thisMachineCanSpeakHttps()
{
    // The dependency script installs the run-time packages; this is what they are for.
    const TlsReadiness::Capability capability = TlsReadiness::ofThisMachine();
    QVERIFY(capability.tlsBackend);
    QVERIFY(capability.caCertificates > 0);
    QVERIFY(!TlsReadiness::problem(capability));
}

void tst_TlsReadiness::reportsTheMachinesCause_data()
{
    QTest::addColumn<QString>("hidden");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("cause"); // empty: standard error stays empty

    const QString https = QStringLiteral("https://127.0.0.1:1");
    const QString certificates = QStringLiteral("/etc/ssl/certs");
    const QString backends = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/tls");

    QTest::newRow("machine as it is") << QString() << QStringList{https} << QString();
    QTest::newRow("no CA certificates")
        << certificates << QStringList{https} << QStringLiteral("keine CA-Zertifikate gefunden");
    QTest::newRow("no CA certificates, asked in the background")
        << certificates << QStringList{QStringLiteral("--background"), https}
        << QStringLiteral("keine CA-Zertifikate gefunden");
    QTest::newRow("no CA certificates, http shop")
        << certificates << QStringList{QStringLiteral("http://127.0.0.1:1")} << QString();
    QTest::newRow("no TLS backend")
        << backends << QStringList{https} << QStringLiteral("kein funktionierendes TLS-Backend");
    // A query asks only once TLS has failed it, and the line comes once for two failures. Port
    // 0: the probe's own listener, where every handshake fails; on port 1 nothing listens, the
    // connection is refused before TLS has a say, and nothing is asked.
    const QString query = QStringLiteral("--query");
    const QString failingTls = QStringLiteral("https://127.0.0.1:0");
    QTest::newRow("failed handshakes, machine as it is")
        << QString() << QStringList{query, failingTls} << QString();
    QTest::newRow("failed handshakes, no CA certificates")
        << certificates << QStringList{query, failingTls}
        << QStringLiteral("keine CA-Zertifikate gefunden");
    QTest::newRow("failed queries, no TLS backend")
        << backends << QStringList{query, failingTls}
        << QStringLiteral("kein funktionierendes TLS-Backend");
    QTest::newRow("refused connections, no CA certificates")
        << certificates << QStringList{query, https} << QString();
    QTest::newRow("failed queries, no CA certificates, http shop")
        << certificates << QStringList{query, QStringLiteral("http://127.0.0.1:1")} << QString();
}

void tst_TlsReadiness::reportsTheMachinesCause()
{
    QFETCH(QString, hidden);
    QFETCH(QStringList, arguments);
    QFETCH(QString, cause);

    if (!hidden.isEmpty()) {
        if (!QDir(hidden).exists())
            QSKIP("this machine has no such folder to hide");
        if (!canHideFolders())
            QSKIP("needs a mount namespace (unshare --mount as root)");
    }
    const ProbeRun run = runProbe(hidden, arguments);
    const QString errors = QString::fromLocal8Bit(run.standardError);
    // What the probe wrote says why it failed (a sanitizer's report, say).
    QVERIFY2(run.exitCode == 0, qPrintable(QStringLiteral("exit %1, standard error:\n%2")
                                               .arg(QString::number(run.exitCode), errors)));
    if (cause.isEmpty()) {
        QCOMPARE(errors, QString());
        return;
    }
    // Exactly one line of ours, however often the app asks (Qt may add a warning of its own).
    QStringList ours;
    for (const QString &line : errors.split(u'\n')) {
        if (line.startsWith(QLatin1String("abholscout: ")))
            ours.append(line);
    }
    QCOMPARE(ours.size(), 1);
    QVERIFY2(ours.first().contains(cause), qPrintable(errors));
    QVERIFY2(!errors.contains(QLatin1String("QObject::")), qPrintable(errors));
}

QTEST_GUILESS_MAIN(tst_TlsReadiness)
#include "tst_tlsreadiness.moc"
