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

private:
    QString historyPath() const
    {
        return QFileInfo(cachePath()).absolutePath() + u"/history.sqlite"_s;
    }
    bool refreshToEnd(Radar &radar);
};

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

QTEST_GUILESS_MAIN(tst_History)
#include "tst_history.moc"
