/*
 * Runs the built program as a child with many command lines and shop addresses, and judges each
 * run by its exit code and by the exact text on its two output streams. An argument that is
 * exactly --self-test makes it print one pass line and exit with 0. Near misses go down the normal
 * start, which a bad shop address ends with status 2, so the two paths can be told apart without a
 * window. The last test calls the deciding function directly on hand-built argument vectors,
 * covering cases a started child cannot easily show, such as an empty argv.
 */
#include "app/entry.h"
#include "support/childenvironment.h"
#include "support/childrun.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace {

// Compared byte for byte with the child's standard output, line break included, so any change to
// the program's wording must be made here too.
const QByteArray passLine = "PASS: launch boundary, 16 stores, 8 variants, pickup parsing, unknown "
                            "states, HTML rejection\n";

} // namespace

class tst_SelfTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with the _data slot of the same name plus that suffix and runs it once
    // per row, so the two must be renamed together.
    void selfTestRuns_data();
    void selfTestRuns();
    void otherSpellingsStartTheApp_data();
    void otherSpellingsStartTheApp();
    void badAddressOnOneLine_data();
    void badAddressOnOneLine();
    void selfTestLeavesHomeAlone();
    void wantsSelfTest_data();
    void wantsSelfTest();
};

void tst_SelfTest::selfTestRuns_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("alone") << QStringList{QStringLiteral("--self-test")};
    QTest::newRow("first") << QStringList{QStringLiteral("--self-test"),
                                          QStringLiteral("--verbose"), QStringLiteral("x")};
    QTest::newRow("among others") << QStringList{
        QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--self-test"),
        QStringLiteral("--Self-Test")};
    // The near miss and the empty argument come first: the search has to go on past them to the
    // exact match.
    QTest::newRow("last") << QStringList{QStringLiteral("--self-test=1"), QStringLiteral(""),
                                         QStringLiteral("--self-test")};
    QTest::newRow("twice") << QStringList{QStringLiteral("--self-test"),
                                          QStringLiteral("--self-test")};
}

void tst_SelfTest::selfTestRuns()
{
    QFETCH(QStringList, arguments);
    const ChildRun run = runAbholscout(arguments, QProcessEnvironment());
    QVERIFY(run.finished);
    // Checked before the exit code, which means nothing after a crash. Standard error comes before
    // standard output so that a failing child's own message is what the report shows.
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.out, passLine);
    QCOMPARE(run.code, 0);
}

void tst_SelfTest::otherSpellingsStartTheApp_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("capitals") << QStringList{QStringLiteral("--Self-Test")};
    QTest::newRow("all capitals") << QStringList{QStringLiteral("--SELF-TEST")};
    QTest::newRow("with a value") << QStringList{QStringLiteral("--self-test=1")};
    QTest::newRow("one dash") << QStringList{QStringLiteral("-self-test")};
    QTest::newRow("trailing blank") << QStringList{QStringLiteral("--self-test ")};
    QTest::newRow("leading blank") << QStringList{QStringLiteral(" --self-test")};
    // Neighbouring arguments are not joined before the comparison.
    QTest::newRow("two words") << QStringList{QStringLiteral("--self"), QStringLiteral("-test")};
    QTest::newRow("no arguments") << QStringList{};
}

// A normal start resolves the shop address first; a bad one ends the program with status 2
// before any window exists, which shows that the self-test did not run.
void tst_SelfTest::otherSpellingsStartTheApp()
{
    QFETCH(QStringList, arguments);
    const QString badAddress = QStringLiteral("not a url");
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("ABHOLSCOUT_SHOP_URL"), badAddress);

    const ChildRun run = runAbholscout(arguments, environment);
    QVERIFY(run.finished);
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(run.err.endsWith('\n'), run.err.constData());
    // Together with the line break at the end, a count of one makes standard error a single
    // complete line; an extra warning from the child would fail here too.
    QCOMPARE(run.err.count('\n'), 1);
    QVERIFY2(run.err.contains("ABHOLSCOUT_SHOP_URL"), run.err.constData());
    QVERIFY2(run.err.contains(badAddress.toUtf8()), run.err.constData());
    QCOMPARE(run.code, 2);
}

void tst_SelfTest::badAddressOnOneLine_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("shown"); // how the value stands in the message
    QTest::newRow("no scheme") << QStringLiteral("www.apple.com")
                               << QByteArray("\"www.apple.com\"");
    QTest::newRow("other scheme") << QStringLiteral("ftp://x") << QByteArray("\"ftp://x\"");
    // A variable that is set but empty counts as a bad address and is shown as a pair of quotes.
    QTest::newRow("empty") << QString() << QByteArray("\"\"");
    // The value holds a real line break; the message must hold a backslash and the letter n
    // instead.
    QTest::newRow("line break") << QStringLiteral("https://a\nb")
                                << QByteArray("\"https://a\\nb\"");
    QTest::newRow("escape character")
        << QStringLiteral("http://\x1b[2Jx") << QByteArray("\"http://\\u001b[2Jx\"");
}

// Whatever the configured value holds, the message stays one line with the value escaped.
void tst_SelfTest::badAddressOnOneLine()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, shown);
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("ABHOLSCOUT_SHOP_URL"), value);

    const ChildRun run = runAbholscout({}, environment);
    QVERIFY(run.finished);
    QCOMPARE(run.code, 2);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(run.err.count('\n'), 1);
    // Start and end are pinned and the wording between them is left free. For the "line break"
    // row, an unescaped value would already have failed the count above with 2.
    QVERIFY2(run.err.endsWith(shown + '\n'), run.err.constData());
    QVERIFY2(run.err.startsWith("abholscout: ABHOLSCOUT_SHOP_URL "), run.err.constData());
}

// The self-test reads and writes no file under the user's folders.
void tst_SelfTest::selfTestLeavesHomeAlone()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QProcessEnvironment environment = childEnvironment(home.path());

    const ChildRun run = runAbholscout({QStringLiteral("--self-test")}, environment);
    QVERIFY(run.finished);
    QCOMPARE(run.out, passLine);
    QCOMPARE(run.code, 0);
    // Nothing but the (still empty) runtime folder that the environment made.
    const auto left = [](const QString &path) {
        // Hidden entries are listed because a stray dot file would count as well; "." and ".." are
        // left out, or no folder would ever look empty.
        return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    QCOMPARE(left(home.path()), QStringList({QStringLiteral("runtime")}));
    // The listing above does not descend, so the runtime folder needs a look of its own.
    QCOMPARE(left(environment.value(QStringLiteral("XDG_RUNTIME_DIR"))), QStringList());
}

void tst_SelfTest::wantsSelfTest_data()
{
    QTest::addColumn<QByteArrayList>("arguments"); // argv, the program's path included
    QTest::addColumn<bool>("wanted");

    QTest::newRow("program only") << QByteArrayList{"abholscout"} << false;
    // Gives argc 0 and an argv holding only the closing null pointer.
    QTest::newRow("nothing at all") << QByteArrayList{} << false;
    QTest::newRow("alone") << QByteArrayList{"abholscout", "--self-test"} << true;
    QTest::newRow("first of several")
        << QByteArrayList{"abholscout", "--self-test", "-v", "x"} << true;
    QTest::newRow("last of several")
        << QByteArrayList{"abholscout", "-v", "x", "--self-test"} << true;
    // The search starts at index 0, so the program's own name counts like any other argument.
    QTest::newRow("in argv[0]") << QByteArrayList{"--self-test"} << true;
    QTest::newRow("capitals") << QByteArrayList{"abholscout", "--Self-Test"} << false;
    QTest::newRow("with a value") << QByteArrayList{"abholscout", "--self-test=1"} << false;
    QTest::newRow("one dash") << QByteArrayList{"abholscout", "-self-test"} << false;
    QTest::newRow("trailing blank") << QByteArrayList{"abholscout", "--self-test "} << false;
    QTest::newRow("prefix only") << QByteArrayList{"abholscout", "--self-tes"} << false;
    QTest::newRow("empty argument") << QByteArrayList{"abholscout", ""} << false;
    // After --push-add-command every argument is the command's.
    QTest::newRow("a command's argument")
        << QByteArrayList{"abholscout", "--push-add-command", "/bin/x", "--self-test"} << false;
    // Order decides: the search meets --self-test before it reaches the option that ends it.
    QTest::newRow("before a command")
        << QByteArrayList{"abholscout", "--self-test", "--push-add-command", "/bin/x"} << true;
    QTest::newRow("the command's program")
        << QByteArrayList{"abholscout", "--push-add-command", "--self-test"} << false;
}

void tst_SelfTest::wantsSelfTest()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(bool, wanted);

    // argv needs writable char pointers, so the arguments are copied here. The pointers lead into
    // these arrays, which must outlive argv and stay unchanged while it is used; hence also the
    // loop by reference, as pointers into a loop copy would dangle.
    std::vector<QByteArray> storage(arguments.cbegin(), arguments.cend());
    std::vector<char *> argv;
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    // Taken before the null pointer is added, which argc must not count: "abholscout" and
    // "--self-test" give argc 2 and an argv of three entries.
    const int argc = int(argv.size());
    argv.push_back(nullptr); // as the C runtime passes it
    QCOMPARE(Entry::wantsSelfTest(argc, argv.data()), wanted);
}

// A core application is enough, since windows could only appear in the child; the test itself
// needs no display.
QTEST_GUILESS_MAIN(tst_SelfTest)
#include "tst_selftest.moc"
