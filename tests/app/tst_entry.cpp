#include "app/childsetup.h"
#include "support/shopanswers.h"
#include "support/testshop.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;
using namespace ChildSetup;

// The program's start as a child process: which front end a start without a display takes.
class tst_Entry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void windowWithANamedPlatform_data();
    void windowWithANamedPlatform();

private:
    std::unique_ptr<TestShop> m_shop;
    std::unique_ptr<QTemporaryDir> m_home;
};

void tst_Entry::init()
{
    if (QByteArrayLiteral(ABHOLSCOUT_FAKETIME).isEmpty())
        QSKIP("libfaketime.so.1 not found (Debian package faketime, installed by tools/deps.sh)");
    QVERIFY(germany.isValid());
    m_shop = std::make_unique<TestShop>();
    QVERIFY(m_shop->start());
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
}

void tst_Entry::windowWithANamedPlatform_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM, or none
    QTest::newRow("-platform") << QStringList{u"-platform"_s, u"offscreen"_s} << QString();
    QTest::newRow("--platform") << QStringList{u"--platform"_s, u"offscreen"_s} << QString();
    QTest::newRow("QT_QPA_PLATFORM") << QStringList{} << u"offscreen"_s;
}

// Without a display but with a platform named, the window starts as it did: it makes its
// first refresh, and a signal ends it in order.
void tst_Entry::windowWithANamedPlatform()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, platform);
    m_shop->setHandler(ShopAnswers::complete());
    QProcessEnvironment env =
        frozenClockEnvironment(m_home->path(), m_shop->url().toString(), afterLaunch);
    if (!platform.isEmpty())
        env.insert(u"QT_QPA_PLATFORM"_s, platform);

    QProcess process;
    process.setProcessEnvironment(env);
    process.setProgram(QStringLiteral(ABHOLSCOUT_EXE));
    process.setArguments(arguments);
    QSignalSpy finished(&process, &QProcess::finished);
    process.start();
    QVERIFY(process.waitForStarted(30000));
    QTRY_COMPARE_WITH_TIMEOUT(m_shop->requestCount(), 16, 30000);
    QVERIFY(finished.isEmpty());
    QCOMPARE(::kill(pid_t(process.processId()), SIGTERM), 0);
    QVERIFY(finished.wait(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // Whatever Qt says there carries the program's name, as every line on stderr does.
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(!err.contains("kein Bildschirm"), err.constData());
    for (const QByteArray &line : err.split('\n')) {
        if (!line.isEmpty())
            QVERIFY2(line.startsWith("abholscout: "), err.constData());
    }
}

QTEST_GUILESS_MAIN(tst_Entry)
#include "tst_entry.moc"
