#include "model/instant.h"
#include "model/launch.h"
#include "support/childenvironment.h"
#include "support/shopanswers.h"
#include "support/testshop.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The application keeps the shop's cookies in a bounded store: run as it is started, against a
// shop whose every answer sets 40 new cookies of 1 KB, every query of its first refresh still
// reaches the shop with at most 50 cookies and 16 KB of them.
class tst_AppCookies : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cookieFloodStaysBounded();
};

void tst_AppCookies::cookieFloodStaysBounded()
{
    if (!Launch::isLive(ReferenceClock::now()))
        QSKIP("the clock is before the launch: the application sends nothing");

    TestShop shop;
    QVERIFY(shop.start());
    shop.setHandler([](const TestShop::Request &request) {
        TestShop::Answer answer =
            TestShop::Answer::json(ShopAnswers::answerFor(ShopAnswers::locationOf(request)));
        for (int i = 0; i < 40; ++i)
            answer.header("Set-Cookie", 'r' + QByteArray::number(request.index) + 'c' +
                                            QByteArray::number(i) + '=' + QByteArray(1000, 'f') +
                                            "; Path=/");
        answer.header("Set-Cookie", "session=s3cr3t; Path=/");
        return answer;
    });

    // Nothing inherited: a home of its own, no display, the loopback shop, no proxy.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment environment = childEnvironment(home.path());
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"ABHOLSCOUT_SHOP_URL"_s, shop.url().toString());

    QProcess app;
    app.setProcessEnvironment(environment);
    app.setProgram(QStringLiteral(ABHOLSCOUT_EXE));
    app.start();
    QVERIFY(app.waitForStarted(30000));
    const auto stop = qScopeGuard([&app] {
        app.kill();
        app.waitForFinished(10000);
    });
    // The refresh on show: 16 queries. A query whose Cookie header grew past what the shop reads
    // (64 KB) is refused unrecorded, so then fewer than 16 arrive.
    QTRY_VERIFY_WITH_TIMEOUT(shop.requestCount() >= 16, 30000);

    QSet<QString> asked;
    bool carried = false;
    for (const TestShop::Request &request : shop.requests()) {
        asked.insert(ShopAnswers::locationOf(request));
        const QByteArray sent = request.header("Cookie");
        if (sent.isEmpty())
            continue;
        carried = true;
        QVERIFY2(sent.split(';').size() <= 50, qPrintable(ShopAnswers::locationOf(request)));
        QVERIFY2(sent.size() <= 16 * 1024 + 3 * 50, qPrintable(ShopAnswers::locationOf(request)));
        QVERIFY(sent.contains("session=s3cr3t"));
    }
    QVERIFY(carried); // the shop's cookies are kept and sent back
    QCOMPARE(asked.size(), 16);
}

QTEST_GUILESS_MAIN(tst_AppCookies)
#include "tst_appcookies.moc"
