// The record of what was pushed, shared by the processes of one account: its rules through the
// file in a temporary folder, two processes claiming the same cells at once, damaged and unfit
// files, and the keeper that runs the edits off the main thread.

#include "push/pushrecord.h"
#include "support/unfitfile.h"
#include "tracker/cachefile.h"

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr double t0 = 814399200.0; // some instant after the sales start, in seconds since 2001

Instant at(double seconds)
{
    return Instants::fromSeconds(t0 + seconds);
}

// One edit of the record: a claim of `key` (checked at `checked`) for `target`, or the readings
// of a refresh that hold `key` (available or not, checked at `checked`); both at `now`.
struct Step
{
    enum Op { claim, keep };
    Op op = claim;
    QByteArray target = "t1";
    QString key;
    double checked = 0;
    double now = 0;
    bool available = true; // keep: the reading's
    QStringList claimed;   // claim: what it must return
};

Step claim(const QString &key, double checked, double now, QStringList claimed,
           QByteArray target = "t1")
{
    return {Step::claim, std::move(target), key, checked, now, true, std::move(claimed)};
}

Step keep(const QString &key, double checked, double now, bool available)
{
    return {Step::keep, "t1", key, checked, now, available, {}};
}

} // namespace

Q_DECLARE_METATYPE(Step)

class tst_PushRecord : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;

    QString cachePath() const { return m_dir->filePath(u"Abholscout/stores-v2.json"_s); }

    QStringList claimOnce(const QByteArray &target, const QString &key, double now)
    {
        QStringList claimed;
        const bool written = PushRecord::edit(cachePath(), [&](PushRecord::State &state) {
            claimed = state.claim(target, {{key, at(now)}}, at(now));
        });
        if (!written)
            return {u"not written"_s};
        return claimed;
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // Edit by edit through the file: a cell is claimed once per target while it stays
    // available; again after a later reading said it was not, or once its latest available
    // reading has gone stale (600 s), and not before.
    void rules_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        const QString a = u"augsburgMK2D4ZD/A"_s;
        const QString b = u"kudammMK2E4ZD/A"_s;
        QTest::newRow("newly available: once")
            << QList<Step>{claim(a, 0, 0, {a}), claim(a, 60, 60, {}), claim(a, 300, 300, {})};
        QTest::newRow("two cells, each once")
            << QList<Step>{claim(a, 0, 0, {a}), claim(b, 60, 60, {b}), claim(a, 60, 60, {})};
        QTest::newRow("once per target") << QList<Step>{
            claim(a, 0, 0, {a}), claim(a, 0, 0, {a}, "t2"), claim(a, 9, 9, {}, "t2")};
        QTest::newRow("contradicted by a later reading: pushed again when back")
            << QList<Step>{claim(a, 0, 0, {a}), keep(a, 60, 60, false), claim(a, 120, 120, {a})};
        QTest::newRow("an earlier reading that is not available changes nothing") << QList<Step>{
            claim(a, 100, 100, {a}), keep(a, 50, 110, false), claim(a, 120, 120, {})};
        QTest::newRow("another cell's reading changes nothing")
            << QList<Step>{claim(a, 0, 0, {a}), keep(b, 60, 60, false), claim(a, 120, 120, {})};
        QTest::newRow("confirmed available: not stale by its first reading")
            << QList<Step>{claim(a, 0, 0, {a}), keep(a, 500, 500, true), keep(b, 900, 900, false),
                           claim(a, 900, 900, {})};
        QTest::newRow("stale at 600 s: dropped, pushed again")
            << QList<Step>{claim(a, 0, 0, {a}), keep(b, 600, 600, false), claim(a, 600, 600, {a})};
        QTest::newRow("fresh at 599 s")
            << QList<Step>{claim(a, 0, 0, {a}), keep(b, 599, 599, false), claim(a, 599, 599, {})};
        QTest::newRow("stale without a refresh between: claimed again")
            << QList<Step>{claim(a, 0, 0, {a}), claim(a, 700, 700, {a})};
    }

    void rules()
    {
        QFETCH(QList<Step>, steps);
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const Step &step = steps.at(i);
            const QString where = u"step %1"_s.arg(i + 1);
            QStringList claimed;
            const bool written = PushRecord::edit(cachePath(), [&](PushRecord::State &state) {
                if (step.op == Step::claim) {
                    claimed =
                        state.claim(step.target, {{step.key, at(step.checked)}}, at(step.now));
                } else {
                    const ReadingMap pickups{
                        {step.key, Reading{u"Heute"_s, step.available, at(step.checked)}}};
                    state.keepCurrent(pickups, at(step.now));
                }
            });
            QVERIFY2(written, qPrintable(where));
            if (step.op == Step::claim)
                QCOMPARE(claimed, step.claimed);
        }
        // Keyed by the target's id, never by an address.
        const QByteArray file = [this] {
            QFile f(PushRecord::pathFor(cachePath()));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QVERIFY(!file.contains("http"));
    }

    // Two processes of the account find the same cells at the same time, each claiming them one
    // edit at a time: every cell is claimed by exactly one of them.
    void twoProcesses()
    {
        QStringList keys;
        for (int i = 0; i < 60; ++i)
            keys.append(u"store%1MK2D4ZD/A"_s.arg(i));
        const QStringList arguments =
            QStringList{cachePath(), u"t1"_s, QString::number(t0, 'f', 3)} + keys;
        QProcess first, second;
        first.start(QStringLiteral(RECORD_CLAIMER), arguments);
        second.start(QStringLiteral(RECORD_CLAIMER), arguments);
        QVERIFY(first.waitForFinished(60000));
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exitCode(), 0);
        const auto cells = [](QProcess &process) {
            const QStringList lines =
                QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
            return QSet<QString>(lines.begin(), lines.end());
        };
        const QSet<QString> one = cells(first);
        const QSet<QString> other = cells(second);
        QCOMPARE(QSet<QString>(one).intersect(other), QSet<QString>());
        QCOMPARE(one + other, QSet<QString>(keys.begin(), keys.end()));
        // And a third user of the record after both: nothing is left to claim.
        QCOMPARE(claimOnce("t1", keys.first(), 10), QStringList());
    }

    // The failure of the watch is pushed once, across users of the record, and its recovery
    // once after it; then a new failure is news again. Per target.
    void failureOnce()
    {
        const auto run = [this](bool failing, const QByteArray &target) {
            bool mine = false;
            PushRecord::edit(cachePath(), [&](PushRecord::State &state) {
                mine = failing ? state.claimFailing(target) : state.claimRecovered(target);
            });
            return mine;
        };
        QCOMPARE(run(false, "t1"), false); // nothing to recover from
        QCOMPARE(run(true, "t1"), true);
        QCOMPARE(run(true, "t1"), false); // the other process: already told
        QCOMPARE(run(true, "t2"), true);  // another target
        QCOMPARE(run(false, "t1"), true);
        QCOMPARE(run(false, "t1"), false);
        QCOMPARE(run(true, "t1"), true);
        // The cells of a target and its failure are kept apart.
        QCOMPARE(claimOnce("t1", u"augsburgMK2D4ZD/A"_s, 0), QStringList{u"augsburgMK2D4ZD/A"_s});
        QCOMPARE(run(true, "t1"), false);
    }

    // A file that is no record, or no fit file, counts as empty: the cells are claimed, and the
    // record written afterwards is a good one.
    void damaged_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("unfit"); // -1: a regular file of `content`; else UnfitFile::Kind
        QTest::newRow("not JSON") << QByteArray("{\"targets\":{\"t1\":") << -1;
        QTest::newRow("an array") << QByteArray("[]") << -1;
        QTest::newRow("targets of the wrong type") << QByteArray("{\"targets\":[]}") << -1;
        QTest::newRow("a checked that is no number")
            << QByteArray(
                   R"({"targets":{"t1":{"cells":{"augsburgMK2D4ZD/A":"x"},"failing":false}}})")
            << -1;
        QTest::newRow("no failing member")
            << QByteArray(R"({"targets":{"t1":{"cells":{"augsburgMK2D4ZD/A":814399200}}}})") << -1;
        QByteArray many = "{\"targets\":{";
        for (int i = 0; i <= PushRecord::maxTargets; ++i)
            many += QByteArray(i ? "," : "") + "\"t" + QByteArray::number(i) +
                    "\":{\"cells\":{},\"failing\":true}";
        many += "}}";
        QTest::newRow("more targets than bounded") << many << -1;
        const QByteArray good =
            R"({"targets":{"t1":{"cells":{"augsburgMK2D4ZD/A":814399200},"failing":false}}})";
        QTest::newRow("a FIFO") << good << int(UnfitFile::Kind::fifo);
        QTest::newRow("a link to a FIFO") << good << int(UnfitFile::Kind::linkToFifo);
        QTest::newRow("oversized") << good << int(UnfitFile::Kind::oversized);
    }

    void damaged()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, unfit);
        const QString path = PushRecord::pathFor(cachePath());
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        std::unique_ptr<UnfitFile> placed;
        if (unfit < 0) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        } else {
            placed = std::make_unique<UnfitFile>(path, UnfitFile::Kind(unfit), content,
                                                 PushRecord::maxBytes + 1);
            QVERIFY(placed->made());
        }
        QCOMPARE(PushRecord::load(cachePath()), PushRecord::State());
        QCOMPARE(claimOnce("t1", u"augsburgMK2D4ZD/A"_s, 0), QStringList{u"augsburgMK2D4ZD/A"_s});
        const PushRecord::State kept = PushRecord::load(cachePath());
        QCOMPARE(kept.targets.value("t1").cells.keys(), QStringList{u"augsburgMK2D4ZD/A"_s});
    }

    // The keeper runs the edits on a thread of its own, in the order asked for, and tells of
    // each on the thread that asked; settle() waits for them.
    void keeper()
    {
        PushRecordKeeper keeper(cachePath());
        QThread *const main = QThread::currentThread();
        auto log = std::make_shared<QStringList>();
        std::atomic_bool offMain = true;
        const QString a = u"augsburgMK2D4ZD/A"_s;
        const auto claimA = [&, a](double now) {
            auto claimed = std::make_shared<QStringList>();
            keeper.edit(
                [&offMain, main, claimed, a, now](PushRecord::State &state) {
                    if (QThread::currentThread() == main)
                        offMain = false;
                    *claimed = state.claim("t1", {{a, at(now)}}, at(now));
                },
                [log, claimed, main] {
                    log->append(QThread::currentThread() == main ? u"main:"_s + claimed->join(u',')
                                                                 : u"elsewhere"_s);
                });
        };
        claimA(0);
        claimA(10);
        keeper.edit([](PushRecord::State &state) {
            state.keepCurrent({{u"augsburgMK2D4ZD/A"_s, Reading{{}, false, at(20)}}}, at(20));
        });
        claimA(30);
        QTRY_COMPARE(log->size(), 3);
        QCOMPARE(*log, (QStringList{u"main:"_s + a, u"main:"_s, u"main:"_s + a}));
        QVERIFY(offMain);

        claimA(40);
        QVERIFY(keeper.settle(10000));
        QCOMPARE(log->size(), 4); // its answer given within settle()
        QCOMPARE(log->last(), u"main:"_s);
    }
};

QTEST_GUILESS_MAIN(tst_PushRecord)
#include "tst_pushrecord.moc"
