/*
 * Compares the column counting and the word wrapping of TerminalText with tables of expected
 * results. Qt Test runs each test once per row of the `_data` slot that shares its name. A row's
 * values must follow the order and types of the declared columns, since QFETCH looks them up by
 * name and type.
 */
#include "report/terminaltext.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The columns a text takes on a terminal, and its wrapping by them: what the tables of --once and
// --history align by and what keeps the help within 80 columns.
class tst_TerminalText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void displayWidth_data();
    void displayWidth();
    void wrapped_data();
    void wrapped();
};

void tst_TerminalText::displayWidth_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");

    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("ASCII") << u"Köln Schildergasse"_s << 18;
    QTest::newRow("ß and composed ü") << u"Straße Düsseldorf"_s << 17;
    // Eleven UTF-16 units but ten columns: the combining diaeresis adds none to its u.
    QTest::newRow("decomposed ü") << u"Du\u0308sseldorf"_s << 10;
    QTest::newRow("enclosing mark") << u"1\u20e3"_s << 1;
    QTest::newRow("soft hyphen and zero width space") << u"Ab\u00adhol\u200bscout"_s << 10;
    // Tab and escape count as nothing, so only a and b remain; a tab is not expanded.
    QTest::newRow("control characters") << u"a\tb\x1b"_s << 2;
    QTest::newRow("wide") << u"日本"_s << 4;
    QTest::newRow("fullwidth") << u"ＡＢ"_s << 4;
    // The surrogate pair is one character of two columns, and the exclamation mark adds the third.
    QTest::newRow("emoji beyond the BMP") << u"\U0001F600!"_s << 3;
    QTest::newRow("dashes and dots") << u"– · …"_s << 5;
}

void tst_TerminalText::displayWidth()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QCOMPARE(TerminalText::displayWidth(text), width);
}

void tst_TerminalText::wrapped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("indent");
    QTest::addColumn<QStringList>("lines");

    // The width is inclusive: 4 + 1 + 4 columns just fill 9.
    QTest::newRow("fits") << u"eins zwei"_s << 9 << 0 << QStringList{u"eins zwei"_s};
    QTest::newRow("broken before the word that does not fit")
        << u"eins zwei drei"_s << 9 << 0 << QStringList{u"eins zwei"_s, u"drei"_s};
    QTest::newRow("a word wider than the room stays whole")
        << u"a Verkaufsstart b"_s << 5 << 0 << QStringList{u"a"_s, u"Verkaufsstart"_s, u"b"_s};
    // The indent comes on top of the width: the second line has 3 + 5 = 8 columns.
    QTest::newRow("later lines indented")
        << u"aa bb cc dd"_s << 5 << 3 << QStringList{u"aa bb"_s, u"   cc dd"_s};
    QTest::newRow("blanks between words become one")
        << u"  eins   zwei  "_s << 20 << 0 << QStringList{u"eins zwei"_s};
    // Empty text gives one empty line without indent, not an empty list.
    QTest::newRow("empty") << QString() << 10 << 2 << QStringList{QString()};
    // Two words take 2 + 1 + 2 = 5 columns but 7 code units, so counting units would break after
    // the first.
    QTest::newRow("measured in columns, not code units")
        << u"Du\u0308 Du\u0308 Du\u0308"_s << 6 << 0
        << QStringList{u"Du\u0308 Du\u0308"_s, u"Du\u0308"_s};
    // 4 + 1 + 4 = 9 columns exceed 8, though the text has only five code units.
    QTest::newRow("wide characters take two")
        << u"日本 日本"_s << 8 << 0 << QStringList{u"日本"_s, u"日本"_s};
}

void tst_TerminalText::wrapped()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(int, indent);
    QFETCH(QStringList, lines);
    QCOMPARE(TerminalText::wrapped(text, width, indent), lines);
}

QTEST_GUILESS_MAIN(tst_TerminalText)
#include "tst_terminaltext.moc"
