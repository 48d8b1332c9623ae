#include "history/history.h"

#include "model/launch.h"
#include "model/store.h"
#include "model/variant.h"
#include "support/shopanswers.h"
#include "support/shopfixture.h"
#include "support/stderrcapture.h"
#include "tracker/cachefile.h"
#include "tracker/radar.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The folder's immutable attribute, which holds for root too; false where it cannot be set.
bool setImmutable(const QString &folder, bool on)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    bool ok = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (fd >= 0)
        ::close(fd);
    return ok;
}

} // namespace

class tst_History : public QObject, public ShopFixture
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void followsRefreshes();
    void neverInTheWay_data();
    void neverInTheWay();
    void agreesWithTheCacheAfterTheClockIsSetBack();
    void endWaitsBoundedForTheWriter();

private:
    QString historyPath() const
    {
        return QFileInfo(cachePath()).absolutePath() + u"/history.sqlite"_s;
    }
    bool refreshToEnd(Radar &radar);
    // The threads of this process, from /proc/self/status.
    static int threadCount();
};

int tst_History::threadCount()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    }
    return -1;
}

void tst_History::init()
{
    startShop(Launch::date() + Seconds(3600));
    m_shop->setHandler(ShopAnswers::complete());
}

void tst_History::cleanup()
{
    m_shop.reset();
}

bool tst_History::refreshToEnd(Radar &radar)
{
    QSignalSpy finished(&radar, &Radar::refreshFinished);
    if (!radar.refresh())
        return false;
    return (!finished.isEmpty() || finished.wait(20000)) && !radar.busy();
}

void tst_History::followsRefreshes()
{
    Radar radar(m_network, m_shop->url(), cachePath(), m_clock.clock());
    History history(historyPath());
    history.watch(radar);
    QSignalSpy recorded(&history, &History::recorded);

    QVERIFY(refreshToEnd(radar));
    QVERIFY(recorded.wait(10000));
    QCOMPARE(recorded.last().at(0).value<HistoryProblem>(), HistoryProblem::none);
    QCOMPARE(history.summary().size(), 128);

    // Five minutes on, Rosenstraße has nothing any more and every other store all: Rosenstraße's
    // available runs end, Sulzbach's go on.
    m_clock.advance(300);
    m_shop->setHandler([](const TestShop::Request &request) {
        const QString location = ShopAnswers::locationOf(request);
        return TestShop::Answer::json(ShopAnswers::answerWith(
            location, [](const Store &store, int) { return store.id != u"rosen"; }));
    });
    QVERIFY(refreshToEnd(radar));
    QVERIFY(recorded.wait(10000));
    const Instant first = m_clock.now() - Seconds(300);
    int ended = 0;
    for (const Variant &variant : Variant::all()) {
        const std::optional<CellHistory> rosen = history.cell(readingKey(u"rosen", variant.id));
        QVERIFY(rosen && rosen->latest);
        const CellHistory &cell = *rosen;
        QVERIFY(!cell.latest->available);
        QCOMPARE(cell.latest->last, m_clock.now());
        QCOMPARE(cell.latest->first, cell.lastAvailable ? m_clock.now() : first);
        if (cell.lastAvailable) {
            QCOMPARE(cell.lastAvailable->first, first);
            QCOMPARE(cell.lastAvailable->last, first);
            ++ended;
        }
        const std::optional<CellHistory> other = history.cell(readingKey(u"mtz", variant.id));
        QVERIFY(other && other->latest);
        QVERIFY(other->latest->available);
        QCOMPARE(other->latest->last, m_clock.now());
    }
    QVERIFY(ended > 0);

    // The timeline's question, answered from the writer.
    QSignalSpy runs(&history, &History::runsReady);
    const quint64 request = history.requestRuns(u"rosen"_s, first - Seconds(1));
    QVERIFY(runs.wait(10000));
    QCOMPARE(runs.last().at(0).toULongLong(), request);
    QCOMPARE(runs.last().at(1).value<std::vector<HistoryRun>>().size(), std::size_t(8 + ended));
}

void tst_History::neverInTheWay_data()
{
    QTest::addColumn<HistoryProblem>("problem");
    QTest::newRow("corrupt file") << HistoryProblem::corrupt;
    QTest::newRow("read-only folder") << HistoryProblem::readOnly;
    QTest::newRow("locked by another process") << HistoryProblem::locked;
}

void tst_History::neverInTheWay()
{
    // Whatever the history meets, the refresh ends, the matrix has its readings and the cache
    // is saved as always; the problem is said once however often it comes back.
    QFETCH(HistoryProblem, problem);
    // The read-only folder is the history's own, so that the cache beside it can still be saved.
    const QString path = problem == HistoryProblem::readOnly
                             ? m_home->filePath(u"locked/history.sqlite"_s)
                             : historyPath();
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    QProcess holder;
    if (problem == HistoryProblem::corrupt) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("no database here\n").repeated(100));
    } else if (problem == HistoryProblem::readOnly) {
        if (!setImmutable(folder, true))
            QSKIP("cannot make the folder read-only");
    } else {
        holder.start(QStringLiteral(HISTORY_WRITER), {u"--hold"_s, path});
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine(), QByteArray("held\n"));
    }

    StderrCapture stderrText;
    Radar radar(m_network, m_shop->url(), cachePath(), m_clock.clock());
    auto history = std::make_unique<History>(path);
    history->watch(radar);
    QSignalSpy recorded(history.get(), &History::recorded);
    QVERIFY(refreshToEnd(radar));
    QCOMPARE(radar.pickups().size(), 128);
    QVERIFY(recorded.wait(20000));
    // A corrupt file was moved aside when the history opened it, and the refresh went into the
    // new one.
    QCOMPARE(recorded.last().at(0).value<HistoryProblem>(),
             problem == HistoryProblem::corrupt ? HistoryProblem::none : problem);
    if (problem != HistoryProblem::corrupt) { // a second refresh meets it again
        m_clock.advance(300);
        QVERIFY(refreshToEnd(radar));
        QVERIFY(recorded.wait(20000));
        QCOMPARE(recorded.last().at(0).value<HistoryProblem>(), problem);
    }
    history.reset();
    if (problem == HistoryProblem::readOnly)
        setImmutable(folder, false);
    holder.closeWriteChannel();
    QVERIFY(holder.state() == QProcess::NotRunning || holder.waitForFinished(10000));
    const QByteArray said = stderrText.text();

    QCOMPARE(CacheFile::load(cachePath())->size(), 128); // the cache's own save
    QCOMPARE(said.count('\n'), 1);
    QVERIFY2(said.startsWith("abholscout: Der Verlauf "), said.constData());
    if (problem == HistoryProblem::corrupt) {
        const QString aside = path + u".defekt-"_s + QDate::currentDate().toString(Qt::ISODate);
        QVERIFY(QFile::exists(aside));
        QVERIFY(said.contains(QFile::encodeName(aside)));
        QCOMPARE(HistoryDatabase(path).summary().size(), 128); // the new file has the refresh
    }
}

void tst_History::agreesWithTheCacheAfterTheClockIsSetBack()
{
    // The clock ran an hour fast and is set right: the tracker's new readings replace those it
    // dated in the future, and the history takes them as they are, not only once the clock has
    // caught up with its old end.
    Radar radar(m_network, m_shop->url(), cachePath(), m_clock.clock());
    History history(historyPath());
    history.watch(radar);
    QSignalSpy recorded(&history, &History::recorded);
    QVERIFY(refreshToEnd(radar));
    QVERIFY(recorded.wait(10000));
    // Five minutes on, Rosenstraße has nothing.
    m_clock.advance(300);
    m_shop->setHandler([](const TestShop::Request &request) {
        return TestShop::Answer::json(
            ShopAnswers::answerWith(ShopAnswers::locationOf(request),
                                    [](const Store &store, int) { return store.id != u"rosen"; }));
    });
    QVERIFY(refreshToEnd(radar));
    QVERIFY(recorded.wait(10000));

    m_clock.advance(-3600);
    m_shop->setHandler(ShopAnswers::complete());
    QVERIFY(refreshToEnd(radar));
    QVERIFY(recorded.wait(10000));
    QCOMPARE(recorded.last().at(0).value<HistoryProblem>(), HistoryProblem::none);
    QCOMPARE(radar.pickups().size(), 128);
    for (auto it = radar.pickups().constBegin(); it != radar.pickups().constEnd(); ++it) {
        QVERIFY(it->checked <= m_clock.now());
        const std::optional<CellHistory> cell = history.cell(it.key());
        QVERIFY2(cell && cell->latest, qPrintable(it.key()));
        // The newest run ends at the cache's reading, in its state, and nothing lies ahead.
        QCOMPARE(cell->latest->last, it->checked);
        QCOMPARE(cell->latest->available, it->available);
        QVERIFY(cell->latest->first <= it->checked);
        QVERIFY(!it->available || cell->lastAvailable == cell->latest);
        QVERIFY2(!cell->lastAvailable || cell->lastAvailable->last <= m_clock.now(),
                 qPrintable(it.key()));
    }
}

void tst_History::endWaitsBoundedForTheWriter()
{
    // Another process holds the file's write lock and never lets go, and the writer has many
    // refreshes still to write, each waiting busyTimeoutMs for the lock: the end does not wait
    // for all of them, only endWaitMs, and what was still queued is dropped.
    const QString path = historyPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess holder;
    holder.start(QStringLiteral(HISTORY_WRITER), {u"--hold"_s, path});
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(holder.readLine(), QByteArray("held\n"));

    const int threadsBefore = threadCount();
    auto history = std::make_unique<History>(path);
    QSignalSpy recorded(history.get(), &History::recorded);
    ReadingMap pickups;
    for (const Store &store : Store::all()) {
        for (const Variant &variant : Variant::all())
            pickups.insert(readingKey(store, variant), Reading{u"Heute"_s, true, m_clock.now()});
    }
    // 40 refreshes: 160 s of waiting for the lock, would the end wait for every one.
    constexpr int queued = 40;
    for (int i = 0; i < queued; ++i) {
        m_clock.advance(300);
        for (Reading &reading : pickups)
            reading.checked = m_clock.now();
        history->record(pickups, m_clock.now());
    }
    // The first has met the lock: the writer is waiting.
    QVERIFY(recorded.wait(20000));
    QCOMPARE(recorded.first().at(0).value<HistoryProblem>(), HistoryProblem::locked);

    QElapsedTimer ending;
    ending.start();
    history.reset();
    const qint64 endedMs = ending.elapsed();
    // Bounded by endWaitMs, with room for a slow machine; far below the 156 s left in the queue.
    QVERIFY2(endedMs < 3 * History::endWaitMs, qPrintable(QString::number(endedMs)));

    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(10000));
    // Once the file is free, the writer left behind drops what was queued and its thread ends:
    // nothing of it outlives its queue (nor runs on into the program's end).
    QTRY_COMPARE_WITH_TIMEOUT(threadCount(), threadsBefore, 20000);
    // The file is not held by the writer left behind: a new one writes the next refresh.
    m_clock.advance(300);
    for (Reading &reading : pickups)
        reading.checked = m_clock.now();
    History next(path);
    QSignalSpy nextRecorded(&next, &History::recorded);
    next.record(pickups, m_clock.now());
    QVERIFY(nextRecorded.wait(20000));
    QCOMPARE(nextRecorded.last().at(0).value<HistoryProblem>(), HistoryProblem::none);
    QCOMPARE(next.summary().size(), 128);
    QCOMPARE(next.summary().constBegin()->latest->last, m_clock.now());
}

QTEST_GUILESS_MAIN(tst_History)
#include "tst_history.moc"
