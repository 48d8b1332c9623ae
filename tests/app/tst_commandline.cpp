/*
 * Checks the command line in two ways: the built program runs as a child for its help text, and
 * CommandLine::parse is called directly, in this process, for the rest. A table pairs argument
 * lists, given without the program's name, with the mode and, for usage errors, the exact German
 * complaint. What the table cannot show, the values that options leave in the result, is checked
 * apart with a few lists of its own. The tests share no state, so each can run alone.
 */
#include "app/commandline.h"
#include "support/childenvironment.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The command line's own words: the whole --help text as the program prints it, and what each
// argument list is taken for, with the exact line of every usage error.
class tst_CommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void helpText();
    // Qt Test pairs this with parse() by name and does not run it as a test itself; renaming one
    // without the other would leave parse() without rows.
    void parse_data();
    void parse();
    void values();
};

// `abholscout --help` as a child: the text on standard output, byte for byte the committed one.
void tst_CommandLine::helpText()
{
    // Opened without QIODevice::Text, so no line ending is translated and the bytes compare as
    // they lie in the file.
    QFile expectedFile(QStringLiteral(ABHOLSCOUT_HELP_EXPECTED));
    QVERIFY2(expectedFile.open(QIODevice::ReadOnly), qPrintable(expectedFile.fileName()));
    const QByteArray expected = expectedFile.readAll();

    // Declared before the process and so destroyed after it: the directory outlasts the child even
    // when a check returns early.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcess program;
    program.setProcessEnvironment(childEnvironment(home.path()));
    program.start(QStringLiteral(ABHOLSCOUT_EXE), {u"--help"_s});
    // False on a timeout and also when the program could not be started, so this one check covers
    // both.
    QVERIFY(program.waitForFinished(30000));
    // Checked before the exit code, which means something only after a normal exit.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.readAllStandardError(), QByteArray());
    const QByteArray printed = program.readAllStandardOutput();
    // Line by line first, so that a difference names its line.
    const QList<QByteArray> printedLines = printed.split('\n');
    const QList<QByteArray> expectedLines = expected.split('\n');
    // Stops at the end of the shorter text, so a text that merely breaks off passes here: "a\nb"
    // against "a\nb\n" compares two equal lines and leaves the third, empty one unseen. The whole
    // comparison below catches that.
    for (qsizetype i = 0; i < std::min(printedLines.size(), expectedLines.size()); ++i)
        QCOMPARE(printedLines.at(i), expectedLines.at(i));
    QCOMPARE(printed, expected);
    // Ties the function to what the program printed, so the two cannot drift apart.
    QCOMPARE(CommandLine::usage().toUtf8(), expected);
}

void tst_CommandLine::parse_data()
{
    using Mode = CommandLine::Mode;
    // Column names and types must match the QFETCH lines in parse(). Mode is a mere alias, so
    // fetching a CommandLine::Mode finds the same type.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Mode>("mode");
    // Empty where the list is accepted.
    QTest::addColumn<QString>("problem"); // without "abholscout: " and the help hint

    // Left to the window and Qt.
    QTest::newRow("nothing") << QStringList{} << Mode::window << QString();
    QTest::newRow("Qt's options") << QStringList{u"-platform"_s, u"offscreen"_s} << Mode::window
                                  << QString();
    QTest::newRow("background") << QStringList{u"--background"_s} << Mode::window << QString();
    // The same option is an error once a mode stands beside it, see the row "unknown option";
    // without one, strange arguments are left alone, the bare "x" too.
    QTest::newRow("unknown, not ours")
        << QStringList{u"--bogus"_s, u"x"_s} << Mode::window << QString();

    // The modes.
    QTest::newRow("once") << QStringList{u"--once"_s, u"--background"_s} << Mode::once << QString();
    // --store takes the next argument as its value even if it looks like an option, so "-x" is not
    // reported as unknown. --color comes in both spellings, with a blank and with '='.
    QTest::newRow("watch with its options")
        << QStringList{u"--watch"_s,   u"--json"_s,    u"--store"_s,       u"-x"_s,
                       u"--quiet"_s,   u"--color"_s,   u"never"_s,         u"--only-available"_s,
                       u"--watched"_s, u"--changed"_s, u"--color=always"_s}
        << Mode::watch << QString();
    // An option may stand before its mode. 90 and 1 are the two ends of the range accepted for
    // --days.
    QTest::newRow("history with its options")
        << QStringList{u"--days"_s,       u"90"_s,       u"--history"_s,
                       u"--store=Köln"_s, u"--days=1"_s, u"--json"_s}
        << Mode::history << QString();
    QTest::newRow("help") << QStringList{u"--help"_s} << Mode::help << QString();
    QTest::newRow("short help") << QStringList{u"-h"_s} << Mode::help << QString();
    // --once and --watch would exclude each other, but help is settled before modes are compared.
    QTest::newRow("help wins over modes")
        << QStringList{u"--once"_s, u"--watch"_s, u"--help"_s, u"--version"_s} << Mode::help
        << QString();
    // --days without --history is misplaced, which help passes over. A bad value is not passed
    // over, see "days= no number".
    QTest::newRow("help wins over a misplaced option")
        << QStringList{u"--days=3"_s, u"-h"_s} << Mode::help << QString();
    QTest::newRow("version") << QStringList{u"--version"_s, u"--json"_s} << Mode::version
                             << QString();
    QTest::newRow("push-add") << QStringList{u"--push-add"_s, u"ntfy://h/t"_s} << Mode::pushAdd
                              << QString();
    QTest::newRow("push-add= twice, failures last")
        << QStringList{u"--push-add=ntfy://h/t"_s, u"--push-add"_s, u"json://h/p"_s,
                       u"--push-failures"_s}
        << Mode::pushAdd << QString();
    // Everything after the program belongs to the command, so --help asks for no help here and
    // --bogus is not unknown. An option meant for the target has to stand before
    // --push-add-command.
    QTest::newRow("push-add-command takes the rest, options too")
        << QStringList{u"--push-failures"_s, u"--push-add-command"_s,
                       u"/bin/mailer"_s,     u"--once"_s,
                       u"--help"_s,          u"--bogus"_s}
        << Mode::pushAdd << QString();
    // Both options mean the same mode, so they do not exclude each other.
    QTest::newRow("push-add and push-add-command together")
        << QStringList{u"--push-add"_s, u"ntfy://h/t"_s, u"--push-add-command"_s, u"x"_s}
        << Mode::pushAdd << QString();
    QTest::newRow("push-list") << QStringList{u"--push-list"_s} << Mode::pushList << QString();
    QTest::newRow("push-remove") << QStringList{u"--push-remove"_s, u"2"_s} << Mode::pushRemove
                                 << QString();
    QTest::newRow("push-test") << QStringList{u"--push-test"_s, u"--background"_s} << Mode::pushTest
                               << QString();
    QTest::newRow("help wins over push options")
        << QStringList{u"--push-test"_s, u"--push-list"_s, u"-h"_s} << Mode::help << QString();

    // Usage errors, in the order they are found.
    QTest::newRow("unknown option") << QStringList{u"--once"_s, u"--bogus"_s} << Mode::usage
                                    << u"unbekannte Option \"--bogus\""_s;
    // Control characters come back escaped, the line feed as the two characters \n, which keeps
    // this message on one line. An unknown option also outranks --help.
    QTest::newRow("unknown option, unprintable")
        << QStringList{u"--help"_s, u"--bogus\n\x1b"_s} << Mode::usage
        << u"unbekannte Option \"--bogus\\n\\u001b\""_s;
    QTest::newRow("unexpected argument")
        << QStringList{u"--once"_s, u"x"_s} << Mode::usage << u"unerwartetes Argument \"x\""_s;
    QTest::newRow("store without a value") << QStringList{u"--once"_s, u"--store"_s} << Mode::usage
                                           << u"Option \"--store\" braucht einen Wert"_s;
    // A missing value outranks --help as well.
    QTest::newRow("color without a value") << QStringList{u"--help"_s, u"--color"_s} << Mode::usage
                                           << u"Option \"--color\" braucht einen Wert"_s;
    QTest::newRow("color of no name")
        << QStringList{u"--once"_s, u"--color"_s, u"blue"_s} << Mode::usage
        << u"\"blue\" ist kein Wert für --color (auto, always oder never)"_s;
    // The names are case-sensitive.
    QTest::newRow("color= of no name")
        << QStringList{u"--once"_s, u"--color=Auto"_s} << Mode::usage
        << u"\"Auto\" ist kein Wert für --color (auto, always oder never)"_s;
    // With '=' there is a value, the empty one, so the complaint is about the value and not about
    // a missing one.
    QTest::newRow("color= empty") << QStringList{u"--color="_s, u"--once"_s} << Mode::usage
                                  << u"\"\" ist kein Wert für --color (auto, always oder never)"_s;
    // For a number, a missing value gets the same words as a bad one: the range.
    QTest::newRow("days without a value") << QStringList{u"--history"_s, u"--days"_s} << Mode::usage
                                          << u"Option \"--days\" braucht eine Zahl von 1 bis 90"_s;
    QTest::newRow("days zero") << QStringList{u"--history"_s, u"--days"_s, u"0"_s} << Mode::usage
                               << u"Option \"--days\" braucht eine Zahl von 1 bis 90"_s;
    // 0 above and 91 here are the nearest numbers outside 1 to 90.
    QTest::newRow("days= too many") << QStringList{u"--days=91"_s, u"--history"_s} << Mode::usage
                                    << u"Option \"--days\" braucht eine Zahl von 1 bis 90"_s;
    QTest::newRow("days= no number") << QStringList{u"--days=x"_s, u"--help"_s} << Mode::usage
                                     << u"Option \"--days\" braucht eine Zahl von 1 bis 90"_s;
    // The two are named in a fixed order, --once first, although --watch was typed first.
    QTest::newRow("two modes") << QStringList{u"--watch"_s, u"--once"_s} << Mode::usage
                               << u"\"--once\" und \"--watch\" schließen einander aus"_s;
    // Only two of the three are named, by the same fixed order; --history goes unmentioned.
    QTest::newRow("three modes") << QStringList{u"--history"_s, u"--watch"_s, u"--once"_s}
                                 << Mode::usage
                                 << u"\"--once\" und \"--watch\" schließen einander aus"_s;
    QTest::newRow("watch and history") << QStringList{u"--history"_s, u"--watch"_s} << Mode::usage
                                       << u"\"--watch\" und \"--history\" schließen einander aus"_s;
    // An option of the program's own is not left to the window, even when no mode is given.
    QTest::newRow("json without a mode")
        << QStringList{u"--json"_s} << Mode::usage
        << u"\"--json\" gilt nur mit --once, --watch oder --history"_s;
    // The complaint names the option without its value.
    QTest::newRow("store= without a mode")
        << QStringList{u"--store=x"_s} << Mode::usage
        << u"\"--store\" gilt nur mit --once, --watch oder --history"_s;
    // --background does not count as a mode that --store could belong to.
    QTest::newRow("store without a mode")
        << QStringList{u"--background"_s, u"--store"_s, u"x"_s} << Mode::usage
        << u"\"--store\" gilt nur mit --once, --watch oder --history"_s;
    for (const QString &option :
         {u"--only-available"_s, u"--changed"_s, u"--watched"_s, u"--quiet"_s, u"--color=auto"_s}) {
        // Cuts "--color=auto" to "--color", as the complaint names it; a string without '=' stays
        // whole.
        const QString name = option.section(u'=', 0, 0);
        QTest::addRow("%s with history", qPrintable(option))
            << QStringList{u"--history"_s, option} << Mode::usage
            << u"\"%1\" gilt nur mit --once oder --watch"_s.arg(name);
    }
    // 86400 seconds are one day, 24 * 60 * 60, so 86401 below is the first number refused.
    const QString maxAgeProblem =
        u"Option \"--max-age\" braucht eine Zahl von Sekunden von 0 bis 86400"_s;
    QTest::newRow("max-age without a value")
        << QStringList{u"--once"_s, u"--max-age"_s} << Mode::usage << maxAgeProblem;
    // "-5" is taken as the value and fails as a number; it is not reported as an unknown option.
    QTest::newRow("max-age negative")
        << QStringList{u"--once"_s, u"--max-age"_s, u"-5"_s} << Mode::usage << maxAgeProblem;
    QTest::newRow("max-age= no number")
        << QStringList{u"--max-age=5m"_s, u"--once"_s} << Mode::usage << maxAgeProblem;
    QTest::newRow("max-age= over a day")
        << QStringList{u"--max-age=86401"_s, u"--once"_s} << Mode::usage << maxAgeProblem;
    QTest::newRow("max-age with watch") << QStringList{u"--watch"_s, u"--max-age"_s, u"300"_s}
                                        << Mode::usage << u"\"--max-age\" gilt nur mit --once"_s;
    QTest::newRow("frugal with history")
        << QStringList{u"--history"_s, u"--frugal"_s} << Mode::usage
        << u"\"--frugal\" gilt nur mit --once oder --watch"_s;
    // "never" is used up as the value, so what remains wrong is the missing mode, not an
    // unexpected argument.
    QTest::newRow("color with a value, without a mode")
        << QStringList{u"--color"_s, u"never"_s} << Mode::usage
        << u"\"--color\" gilt nur mit --once oder --watch"_s;
    QTest::newRow("days with once") << QStringList{u"--once"_s, u"--days"_s, u"3"_s} << Mode::usage
                                    << u"\"--days\" gilt nur mit --history"_s;
    QTest::newRow("days= with watch") << QStringList{u"--days=3"_s, u"--watch"_s} << Mode::usage
                                      << u"\"--days\" gilt nur mit --history"_s;
    // --days fits --history; of the two options that do not, the one typed first is named.
    QTest::newRow("the first misplaced option is named")
        << QStringList{u"--history"_s, u"--days=2"_s, u"--quiet"_s, u"--changed"_s} << Mode::usage
        << u"\"--quiet\" gilt nur mit --once oder --watch"_s;
    // "-x" stands last and is still reported first: every argument is looked at before the modes
    // are compared.
    QTest::newRow("an unknown option before two modes")
        << QStringList{u"--once"_s, u"--watch"_s, u"-x"_s} << Mode::usage
        << u"unbekannte Option \"-x\""_s;
    QTest::newRow("push-add without a value") << QStringList{u"--push-add"_s} << Mode::usage
                                              << u"Option \"--push-add\" braucht einen Wert"_s;
    // The target's own reason, and nothing of the URL (its user, password, token, topic).
    QTest::newRow("push-add of another scheme")
        << QStringList{u"--push-add"_s, u"https://user:pw@h/topic?token=tk"_s} << Mode::usage
        << u"Kein Push-Ziel: Nur ntfy://, ntfys://, json:// und jsons:// werden angenommen"_s;
    // The path is a bare "/", so no topic is left; the token in the query does not stand in for
    // one.
    QTest::newRow("push-add without a topic")
        << QStringList{u"--push-add=ntfys://user:pw@h/?token=tk"_s} << Mode::usage
        << u"Kein Push-Ziel: Die ntfy-Adresse nennt kein Thema"_s;
    // The target is checked while the arguments are read, so a refused one comes before --help.
    QTest::newRow("a bad push-add before help")
        << QStringList{u"--push-add"_s, u"file:///etc/passwd"_s, u"--help"_s} << Mode::usage
        << u"Kein Push-Ziel: Nur ntfy://, ntfys://, json:// und jsons:// werden angenommen"_s;
    QTest::newRow("push-add-command without a program")
        << QStringList{u"--push-add-command"_s} << Mode::usage
        << u"Option \"--push-add-command\" braucht ein Programm"_s;
    // An empty program counts as none, even with an argument after it.
    QTest::newRow("push-add-command with an empty program")
        << QStringList{u"--push-add-command"_s, QString(), u"-t"_s} << Mode::usage
        << u"Option \"--push-add-command\" braucht ein Programm"_s;
    // The numbers start at 1. "-1" is read as the value, and the empty string is refused like a
    // word.
    for (const QString &number : {u"0"_s, u"-1"_s, u"x"_s, QString()}) {
        QTest::addRow("push-remove %s", qPrintable(number))
            << QStringList{u"--push-remove"_s, number} << Mode::usage
            << u"Option \"--push-remove\" braucht eine Zahl ab 1"_s;
    }
    QTest::newRow("push-remove at the end") << QStringList{u"--push-remove"_s} << Mode::usage
                                            << u"Option \"--push-remove\" braucht eine Zahl ab 1"_s;
    QTest::newRow("push-failures alone")
        << QStringList{u"--push-failures"_s} << Mode::usage
        << u"\"--push-failures\" gilt nur mit --push-add oder --push-add-command"_s;
    QTest::newRow("push-failures with push-list")
        << QStringList{u"--push-list"_s, u"--push-failures"_s} << Mode::usage
        << u"\"--push-failures\" gilt nur mit --push-add oder --push-add-command"_s;
    // --push-failures here is an argument of the command "x", so it is not misplaced; the clash of
    // the two modes is what remains.
    QTest::newRow("push-failures after push-add-command is the command's")
        << QStringList{u"--push-list"_s, u"--push-add-command"_s, u"x"_s, u"--push-failures"_s}
        << Mode::usage << u"\"--push-add-command\" und \"--push-list\" schließen einander aus"_s;
    QTest::newRow("json with push-test")
        << QStringList{u"--push-test"_s, u"--json"_s} << Mode::usage
        << u"\"--json\" gilt nur mit --once, --watch oder --history"_s;
    QTest::newRow("quiet with push-list")
        << QStringList{u"--push-list"_s, u"--quiet"_s} << Mode::usage
        << u"\"--quiet\" gilt nur mit --once oder --watch"_s;
    QTest::newRow("watch and push-test")
        << QStringList{u"--push-test"_s, u"--watch"_s} << Mode::usage
        << u"\"--watch\" und \"--push-test\" schließen einander aus"_s;
    QTest::newRow("push-add-command and push-remove")
        << QStringList{u"--push-remove"_s, u"1"_s, u"--push-add-command"_s, u"x"_s} << Mode::usage
        << u"\"--push-add-command\" und \"--push-remove\" schließen einander aus"_s;
    // --days=2 is misplaced too, but the clash of modes is reported before misplaced options.
    QTest::newRow("two modes before a misplaced option")
        << QStringList{u"--days=2"_s, u"--once"_s, u"--watch"_s} << Mode::usage
        << u"\"--once\" und \"--watch\" schließen einander aus"_s;
}

// Runs once for each row of parse_data().
void tst_CommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Mode, mode);
    QFETCH(QString, problem);

    const CommandLine parsed = CommandLine::parse(arguments);
    QCOMPARE(parsed.mode, mode);
    // Without a problem the result must be wholly empty, not the bare prefix and hint. With one,
    // `-x` gives: abholscout: unbekannte Option "-x"; siehe abholscout --help
    QCOMPARE(parsed.problem, problem.isEmpty()
                                 ? QString()
                                 : u"abholscout: %1; siehe abholscout --help"_s.arg(problem));
}

// What the options set; a repeated value keeps the last one.
void tst_CommandLine::values()
{
    const CommandLine plain = CommandLine::parse({u"--once"_s});
    QVERIFY(!plain.json && !plain.onlyAvailable && !plain.changed && !plain.watched &&
            !plain.quiet && !plain.background);
    QCOMPARE(plain.store, QString());
    QCOMPARE(plain.colour, CommandLine::Colour::automatic);
    // Compared with the constant, so a new default needs no change here.
    QCOMPARE(plain.days, CommandLine::defaultDays);
    QVERIFY(!plain.frugal);
    // No value differs from 0, which is an accepted age.
    QCOMPARE(plain.maxAge, std::nullopt);

    const CommandLine all = CommandLine::parse(
        {u"--store"_s, u"-x"_s, u"--once"_s, u"--color"_s, u"never"_s, u"--json"_s, u"--quiet"_s,
         u"--changed"_s, u"--watched"_s, u"--only-available"_s, u"--background"_s});
    QCOMPARE(all.mode, CommandLine::Mode::once);
    QVERIFY(all.json && all.onlyAvailable && all.changed && all.watched && all.quiet &&
            all.background);
    QCOMPARE(all.store, u"-x"_s);
    QCOMPARE(all.colour, CommandLine::Colour::never);

    const CommandLine last =
        CommandLine::parse({u"--watch"_s, u"--store=Köln"_s, u"--store"_s, u"Rosen"_s,
                            u"--color=never"_s, u"--color=always"_s, u"--store="_s});
    // The third --store wins with its empty value: unlike --color=, an empty --store= is accepted
    // and clears "Rosen".
    QCOMPARE(last.store, QString());
    QCOMPARE(last.colour, CommandLine::Colour::always);
    QCOMPARE(CommandLine::parse({u"--watch"_s, u"--color"_s, u"auto"_s}).colour,
             CommandLine::Colour::automatic);

    const CommandLine days =
        CommandLine::parse({u"--history"_s, u"--days"_s, u"5"_s, u"--days=12"_s});
    QCOMPARE(days.mode, CommandLine::Mode::history);
    // The later value wins across the two spellings.
    QCOMPARE(days.days, 12);
    QCOMPARE(CommandLine::parse({u"--days"_s, u"90"_s, u"--history"_s}).days, 90);

    // The targets in the order given, --push-failures on each wherever it stands, and the
    // command with every argument after its program.
    const CommandLine added =
        CommandLine::parse({u"--push-add"_s, u"ntfys://h/t?token=tk"_s, u"--push-failures"_s,
                            u"--push-add=json://h/p"_s, u"--push-add-command"_s, u"/bin/mailer"_s,
                            u"-t"_s, u"--self-test"_s, u"--push-list"_s});
    QCOMPARE(added.mode, CommandLine::Mode::pushAdd);
    // Checked before the indexing below: a failed QCOMPARE leaves the method, so no missing
    // element is read.
    QCOMPARE(added.pushAdded.size(), std::size_t(3));
    QCOMPARE(added.pushAdded[0].kind, PushTarget::Kind::ntfy);
    // Taken from the query of the address, "?token=tk".
    QCOMPARE(added.pushAdded[0].token, u"tk"_s);
    QCOMPARE(added.pushAdded[1].kind, PushTarget::Kind::webhook);
    // The program itself is the first entry. --push-list is among its arguments and so sets no
    // second mode.
    QCOMPARE(added.pushAdded[2].command,
             QStringList({u"/bin/mailer"_s, u"-t"_s, u"--self-test"_s, u"--push-list"_s}));
    // --push-failures stood after the first target and before the other two, and holds for all
    // three.
    for (const PushTarget &target : added.pushAdded)
        QVERIFY(target.failures);
    QVERIFY(!CommandLine::parse({u"--push-add"_s, u"ntfy://h/t"_s}).pushAdded.at(0).failures);

    const CommandLine removed =
        CommandLine::parse({u"--push-remove"_s, u"3"_s, u"--push-remove=12"_s});
    QCOMPARE(removed.mode, CommandLine::Mode::pushRemove);
    // One number is kept, the last; 3 is dropped, not collected.
    QCOMPARE(removed.pushNumber, 12);
    const CommandLine budget =
        CommandLine::parse({u"--max-age"_s, u"300"_s, u"--once"_s, u"--frugal"_s});
    QCOMPARE(budget.mode, CommandLine::Mode::once);
    QVERIFY(budget.frugal);
    QCOMPARE(budget.maxAge, std::optional(300));
    QCOMPARE(CommandLine::parse({u"--once"_s, u"--max-age=0"_s, u"--max-age=60"_s}).maxAge,
             std::optional(60));
    // Allowed with --watch, where --max-age is refused.
    QVERIFY(CommandLine::parse({u"--watch"_s, u"--frugal"_s}).frugal);
}

// A QCoreApplication is enough, as no window is opened here. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
