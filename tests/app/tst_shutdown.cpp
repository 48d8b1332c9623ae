// The program ends in order when the desktop session or a shell asks it to: a child process
// running the real window gets SIGTERM, SIGINT or SIGHUP while half of its first refresh's
// answers are in, exits with status 0, and its cache file holds the readings of those answers;
// also with a FIFO where its settings file would be, or beside its history.
#include "history/historydatabase.h"
#include "model/reading.h"
#include "support/childenvironment.h"
#include "support/shopanswers.h"
#include "support/testshop.h"
#include "tracker/cachefile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>

#include <signal.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

class tst_Shutdown : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void quitSignalSaves_data();
    void quitSignalSaves();
};

void tst_Shutdown::quitSignalSaves_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("fifoSettings"); // a FIFO in place of the settings file
    QTest::addColumn<bool>("fifoJournal");  // a history from before, a FIFO as its -journal
    QTest::newRow("SIGTERM") << int(SIGTERM) << false << false;
    QTest::newRow("SIGINT") << int(SIGINT) << false << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << false << false;
    // Opened, the FIFO would block the start for good: it is not read, the settings start
    // from their defaults.
    QTest::newRow("SIGTERM, FIFO as the settings file") << int(SIGTERM) << true << false;
    // SQLite would wait on it for ever, and the end for the history's writer: the history is not
    // used this time.
    QTest::newRow("SIGTERM, FIFO as the history's -journal") << int(SIGTERM) << false << true;
}

void tst_Shutdown::quitSignalSaves()
{
    QFETCH(int, signal);
    QFETCH(bool, fifoSettings);
    QFETCH(bool, fifoJournal);
    TestShop shop;
    QVERIFY(shop.start());
    shop.setHandler(ShopAnswers::halfway(8));
    QTemporaryDir home;
    QVERIFY(home.isValid());
    if (fifoSettings) {
        QVERIFY(QDir().mkpath(home.filePath(u"config/Abholscout"_s)));
        QVERIFY(::mkfifo(QFile::encodeName(home.filePath(u"config/Abholscout/Abholscout.conf"_s))
                             .constData(),
                         0600) == 0);
    }
    const QString history = home.filePath(u"data/Abholscout/history.sqlite"_s);
    if (fifoJournal) {
        QCOMPARE(HistoryDatabase(history).open(), HistoryProblem::none);
        QVERIFY(::mkfifo(QFile::encodeName(history + u"-journal"_s).constData(), 0600) == 0);
    }

    // The window's own start-up refresh, offscreen, with the real clock (after the launch).
    QProcessEnvironment environment = childEnvironment(home.path());
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"ABHOLSCOUT_SHOP_URL"_s, shop.url().toString());
    QProcess app;
    app.setProcessEnvironment(environment);
    app.setProgram(QStringLiteral(ABHOLSCOUT_EXE));
    app.start();
    QVERIFY2(app.waitForStarted(30000), qPrintable(app.errorString()));

    // The twelfth request starts when the eighth answer has been taken in.
    QTRY_COMPARE_WITH_TIMEOUT(shop.requestCount(), 12, 30000);
    QCOMPARE(::kill(pid_t(app.processId()), signal), 0);
    QVERIFY(app.waitForFinished(30000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
    const QByteArray err = app.readAllStandardError();
    if (fifoJournal)
        QVERIFY2(err.contains("abholscout: Der Verlauf " + QFile::encodeName(history) +
                              " wird diesmal nicht verwendet: " + QFile::encodeName(history) +
                              "-journal ist keine gew\xc3\xb6hnliche Datei.\n"),
                 err.constData());

    const std::optional<ReadingMap> cached =
        CacheFile::load(home.filePath(u"data/Abholscout/stores-v2.json"_s));
    QVERIFY2(cached, err.constData());
    QStringList keys = cached->keys();
    keys.sort();
    QCOMPARE(keys, ShopAnswers::keysAnsweredHalfway(8));
}

QTEST_GUILESS_MAIN(tst_Shutdown)
#include "tst_shutdown.moc"
