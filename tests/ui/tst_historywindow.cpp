#include "history/history.h"
#include "history/historytext.h"
#include "model/store.h"
#include "model/variant.h"
#include "support/radartestaccess.h"
#include "support/testclock.h"
#include "tracker/radar.h"
#include "ui/historywindow.h"
#include "ui/matrix/cellview.h"
#include "ui/matrix/matrixview.h"

#include <QAccessible>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QLocale german(QLocale::German, QLocale::Germany);

// A Wednesday; the tables give local times of this day ("09:41") or days before it.
Instant local(int daysBefore, const QString &time)
{
    return Instants::fromDateTime(
        QDateTime(QDate(2026, 11, 4).addDays(-daysBefore), QTime::fromString(time, u"HH:mm"_s)));
}

HistoryRun run(bool available, Instant first, Instant last)
{
    return {u"rosen"_s, Variant::all().front().id, available, first, last};
}

const Store &rosen()
{
    for (const Store &store : Store::all()) {
        if (store.id == u"rosen")
            return store;
    }
    return Store::all().front();
}

// Readings of one cell every five minutes from `from` to `to` (local times of the day).
QList<Observation> every5Minutes(int daysBefore, const QString &from, const QString &to,
                                 bool available)
{
    QList<Observation> readings;
    for (Instant at = local(daysBefore, from); at <= local(daysBefore, to); at += Seconds(300))
        readings.append({u"rosen"_s, Variant::all().front().id, available, at});
    return readings;
}

} // namespace

class tst_HistoryWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void toolTipLine_data();
    void toolTipLine();
    void cellToolTipAndMenu();
    void timeline();

private:
    QString path() const { return m_dir->filePath(u"history.sqlite"_s); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_HistoryWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_HistoryWindow::toolTipLine_data()
{
    QTest::addColumn<std::optional<CellHistory>>("cell");
    QTest::addColumn<bool>("availableNow");
    QTest::addColumn<QString>("line");

    const HistoryRun morning = run(true, local(0, u"09:41"_s), local(0, u"10:01"_s));
    const HistoryRun after = run(false, local(0, u"10:06"_s), local(0, u"11:55"_s));
    QTest::newRow("available since this morning")
        << std::optional(CellHistory{morning, morning}) << true << u"Abholbar seit 09:41"_s;
    const HistoryRun overnight = run(true, local(1, u"22:10"_s), local(0, u"11:55"_s));
    QTest::newRow("available since yesterday") << std::optional(CellHistory{overnight, overnight})
                                               << true << u"Abholbar seit gestern 22:10"_s;
    QTest::newRow("gone again today") << std::optional(CellHistory{after, morning}) << false
                                      << u"Zuletzt abholbar: heute 09:41, 20 min lang"_s;
    // The newest run is available, but its reading has gone stale: no "seit".
    QTest::newRow("available run gone stale")
        << std::optional(CellHistory{morning, morning}) << false
        << u"Zuletzt abholbar: heute 09:41, 20 min lang"_s;
    QTest::newRow("yesterday, over an hour")
        << std::optional(CellHistory{after, run(true, local(1, u"07:55"_s), local(1, u"09:20"_s))})
        << false << u"Zuletzt abholbar: gestern 07:55, 1 h 25 min lang"_s;
    QTest::newRow("days ago, one reading")
        << std::optional(CellHistory{after, run(true, local(3, u"08:00"_s), local(3, u"08:00"_s))})
        << false << u"Zuletzt abholbar: 1. Nov. 08:00, unter 1 min lang"_s;
    QTest::newRow("never") << std::optional(CellHistory{after, std::nullopt}) << false
                           << u"Seit Beobachtungsbeginn nie abholbar"_s;
    QTest::newRow("no history") << std::optional<CellHistory>() << true << QString();
}

void tst_HistoryWindow::toolTipLine()
{
    QFETCH(std::optional<CellHistory>, cell);
    QFETCH(bool, availableNow);
    QFETCH(QString, line);
    QCOMPARE(HistoryText::toolTipLine(cell, availableNow, local(0, u"12:00"_s), german), line);
}

void tst_HistoryWindow::cellToolTipAndMenu()
{
    QNetworkAccessManager network;
    TestClock clock(local(0, u"09:41"_s));
    Radar radar(network, QUrl(u"http://127.0.0.1:9"_s), m_dir->filePath(u"stores-v2.json"_s),
                clock.clock());
    RadarTestAccess(radar).setNow(clock.now());
    const Variant &variant = Variant::all().front();
    const QString key = readingKey(rosen(), variant);
    const ReadingMap pickups{{key, Reading{u"Heute abholbar"_s, true, clock.now()}}};
    RadarTestAccess(radar).setPickups(pickups);

    QWidget host;
    auto *matrix = new MatrixView(radar, &host);
    auto *cell = host.findChild<CellView *>(u"cell_%1_%2"_s.arg(rosen().id, variant.id));
    QVERIFY(cell);
    // The cell's context menu, as the matrix builds it, offers no history before it has one.
    QMenu *withoutHistory = matrix->cellMenu(rosen(), variant);
    QVERIFY(!withoutHistory->findChild<QAction *>(u"historyEntry"_s));
    History history(path());
    QSignalSpy changed(&history, &History::summaryChanged);
    matrix->setHistory(&history);
    QVERIFY(!cell->toolTipText().contains(u'\n')); // nothing recorded yet
    history.record(pickups, clock.now());
    QVERIFY(changed.wait(10000));
    // The shop's line first, then the history's.
    QVERIFY(cell->toolTipText().section(u'\n', 0, 0).contains(u"Heute abholbar"_s));
    QCOMPARE(cell->toolTipText().section(u'\n', 1), u"Abholbar seit 09:41"_s);

    // Once the reading is stale the line says when it was last available.
    clock.advance(601);
    RadarTestAccess(radar).setNow(clock.now());
    QVERIFY(cell->toolTipText().section(u'\n', 1).startsWith(u"Zuletzt abholbar: heute "_s));
    QVERIFY(cell->toolTipText().endsWith(u", unter 1 min lang"_s));

    // With a history the menu ends with the entry once the window takes the requests; the
    // entry asks the window for the store's timeline, which opens once per store.
    QVERIFY(!matrix->cellMenu(rosen(), variant)->findChild<QAction *>(u"historyEntry"_s));
    QStringList requested;
    matrix->setHistoryRequest([&](History &shown, const Store &store) {
        QCOMPARE(&shown, &history);
        requested.append(store.id.toString());
        HistoryWindow::showFor(shown, store, clock.clock(), &host);
    });
    QMenu *menu = matrix->cellMenu(rosen(), variant);
    QCOMPARE(menu->actions().last()->text(), u"Verlauf …"_s);
    QVERIFY(menu->actions().at(menu->actions().size() - 2)->isSeparator());
    QAction *entry = menu->findChild<QAction *>(u"historyEntry"_s);
    QVERIFY(entry);
    entry->trigger();
    entry->trigger();
    QCOMPARE(requested, QStringList({rosen().id.toString(), rosen().id.toString()}));
    const QList<HistoryWindow *> windows = host.findChildren<HistoryWindow *>();
    QCOMPARE(windows.size(), 1);
    QVERIFY(windows.front()->isVisible());
    QCOMPARE(windows.front()->windowTitle(), u"Verlauf – München Rosenstraße"_s);

    // Escape closes it, and it goes.
    QPointer<HistoryWindow> window = windows.front();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Escape);
    QTRY_VERIFY(!window);
}

void tst_HistoryWindow::timeline()
{
    {
        // A morning of this day, and an afternoon three days before.
        HistoryDatabase database(path());
        QList<Observation> readings = every5Minutes(3, u"14:00"_s, u"14:20"_s, true);
        readings += every5Minutes(0, u"08:52"_s, u"09:07"_s, false);
        readings += every5Minutes(0, u"09:12"_s, u"09:32"_s, true);
        readings += {{u"rosen"_s, Variant::all().front().id, true, local(0, u"09:33"_s)}};
        readings += every5Minutes(0, u"09:38"_s, u"09:58"_s, false);
        for (const Observation &reading : readings)
            QCOMPARE(database.record({reading}, reading.checked), HistoryProblem::none);
    }
    History history(path());
    TestClock clock(local(0, u"10:00"_s));
    HistoryWindow window(history, rosen(), clock.clock());
    QSignalSpy shown(&window, &HistoryWindow::runsShown);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY_WITH_TIMEOUT(window.loaded(), 10000);

    TimelineRow *row = window.rows().front();
    QCOMPARE(window.rows().size(), Variant::all().size());
    const QString name = row->variant().color + u' ' + row->variant().storage;
    const QStringList day{u"08:52–09:07 nicht abholbar"_s, u"09:12–09:33 abholbar"_s,
                          u"09:38–09:58 nicht abholbar"_s};
    QCOMPARE(row->stretchTexts(), day);
    QVERIFY(window.rows().back()->stretchTexts().isEmpty());

    // A screen reader hears every stretch, and the one in focus by name.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(row);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Description), day.join(u"; "_s));
    row->setFocus();
    QTRY_VERIFY(row->hasFocus());
    QCOMPARE(accessible->text(QAccessible::Name), name + u": 09:38–09:58 nicht abholbar"_s);
    QTest::keyClick(row, Qt::Key_Left);
    QCOMPARE(accessible->text(QAccessible::Name), name + u": 09:12–09:33 abholbar"_s);
    QTest::keyClick(row, Qt::Key_Home);
    QCOMPARE(row->current(), 0);
    QTest::keyClick(row, Qt::Key_Down);
    QVERIFY(window.rows().at(1)->hasFocus());

    // The pointer's time and state.
    const auto xAt = [row](const QString &time) {
        const double share = (local(0, time) - local(1, u"10:00"_s)).count() / (24 * 3600.0);
        const double left = TimelineRow::labelWidth, width = row->width() - left - 6;
        return int(std::lround(left + share * width));
    };
    QVERIFY(row->textAt(xAt(u"09:20"_s)).endsWith(u" · abholbar"_s));
    QVERIFY(row->textAt(xAt(u"09:00"_s)).endsWith(u" · nicht abholbar"_s));
    QVERIFY(row->textAt(xAt(u"05:00"_s)).endsWith(u" · keine Abfrage"_s));

    // The week holds the afternoon three days before as well.
    window.findChild<QRadioButton *>(u"spanWeek"_s)->click();
    QCOMPARE(window.span(), HistoryWindow::Span::week);
    const QString older =
        HistoryText::stretch(run(true, local(3, u"14:00"_s), local(3, u"14:20"_s)), clock.now());
    QCOMPARE(row->stretchTexts(), QStringList{older} + day);
    QVERIFY(older.endsWith(u"14:00–14:20 abholbar"_s));
}

QTEST_MAIN(tst_HistoryWindow)
#include "tst_historywindow.moc"
