#include "service/diagnostics.h"
#include "support/stderrcapture.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

class tst_Diagnostics : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { QLoggingCategory::setFilterRules(QString()); }

    // Every line starts with the program's name once, whichever way it came; each call is
    // whole lines in UTF-8.
    void lines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("one line") << u"Die Datei ließ sich nicht lesen."_s
                                  << "abholscout: Die Datei ließ sich nicht lesen.\n"_ba;
        QTest::newRow("already prefixed")
            << u"abholscout: schon benannt"_s << "abholscout: schon benannt\n"_ba;
        QTest::newRow("two lines, the second prefixed")
            << u"eins\nabholscout: zwei\n"_s << "abholscout: eins\nabholscout: zwei\n"_ba;
        QTest::newRow("an empty line between") << u"eins\n\nzwei"_s
                                               << "abholscout: eins\nabholscout: \n"
                                                  "abholscout: zwei\n"_ba;
    }

    void lines()
    {
        QFETCH(QString, text);
        StderrCapture errors;
        Diagnostics::say(text);
        QTEST(errors.text(), "written");
    }

    // Once per key and process, however many threads meet it at once; other keys are their
    // own, and write() is never held back.
    void oncePerKey()
    {
        StderrCapture errors;
        std::atomic_int said = 0;
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&said] {
                for (int round = 0; round < 50; ++round) {
                    if (Diagnostics::sayOnce(u"test.first"_s, u"zuerst"_s))
                        ++said;
                }
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        QVERIFY(!Diagnostics::sayOnce(u"test.first"_s, u"zuerst, noch einmal"_s));
        QVERIFY(Diagnostics::sayOnce(u"test.second"_s, u"danach"_s));
        QCOMPARE(said.load(), 1);
        QCOMPARE(errors.text(), "abholscout: zuerst\nabholscout: danach\n"_ba);
    }

    // The rules that hold every category's warnings back (the modes without a window) leave
    // these lines on with keepOnRule(); a rule of their own turns them off, write() goes on.
    void category()
    {
        QCOMPARE(QString::fromLatin1(Diagnostics::category().categoryName()),
                 u"abholscout.diagnostics"_s);
        StderrCapture errors;
        QLoggingCategory::setFilterRules(u"*.debug=false\n*.info=false\n*.warning=false\n"_s +
                                         Diagnostics::keepOnRule());
        Diagnostics::say(u"kept"_s);
        QLoggingCategory::setFilterRules(u"abholscout.diagnostics=false"_s);
        Diagnostics::say(u"silenced"_s);
        Diagnostics::write(u"always"_s);
        QCOMPARE(errors.text(), "abholscout: kept\nabholscout: always\n"_ba);
    }
};

QTEST_GUILESS_MAIN(tst_Diagnostics)
#include "tst_diagnostics.moc"
