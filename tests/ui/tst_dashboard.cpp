/*
 * Builds the main window's dashboard, either on its own through makeDashboard() or inside the
 * application's windows through AbholscoutWindows, and checks what a user would see: texts,
 * symbols, enabled states, focus, colours and files on disk. Time comes from a TestClock set
 * relative to the sales start, and the tracker's state is either set directly through
 * RadarTestAccess or produced by real requests to a local TestShop. The dashboard reads both from
 * its session's tracker, so tests change the tracker or the clock and then look up child widgets
 * by object name. Settings, cache folder and the shared AutomaticSetting are renewed by init()
 * before a test row and dropped by cleanup() after it.
 */
#include "display/cellstate.h"
#include "display/refreshnotice.h"
#include "history/history.h"
#include "model/catalogue.h"
#include "model/instant.h"
#include "model/launch.h"
#include "model/reading.h"
#include "model/store.h"
#include "model/variant.h"
#include "support/browsercatcher.h"
#include "support/radartestaccess.h"
#include "support/shopanswers.h"
#include "support/testcertificates.h"
#include "support/testclock.h"
#include "support/testsettings.h"
#include "support/testshop.h"
#include "support/tlsfront.h"
#include "support/unfitfile.h"
#include "tracker/cachefile.h"
#include "tracker/radar.h"
#include "tracker/refreshloop.h"
#include "tracker/settingsfiles.h"
#include "ui/abholscoutapp.h"
#include "ui/abholscoutwindows.h"
#include "ui/automaticsetting.h"
#include "ui/dashboard.h"
#include "ui/historywindow.h"
#include "ui/linkbutton.h"
#include "ui/matrix/cellview.h"
#include "ui/matrix/matrixview.h"
#include "ui/metrictile.h"
#include "ui/prominentbutton.h"
#include "ui/style.h"
#include "ui/symbollabel.h"
#include "ui/windowsession.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSaveFile>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <algorithm>
#include <functional>
#include <memory>

#include <sched.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Both types serve as columns of test data further down: Catalogue in followsCatalogue_data() and
// UnfitFile::Kind in automaticKeepsItsValueOverAnUnfitFile_data(). The macro makes them known to
// Qt's meta-type system, which carries a value from the row to QFETCH.
Q_DECLARE_METATYPE(UnfitFile::Kind)
Q_DECLARE_METATYPE(Catalogue)

namespace {

// Nothing listens here: a request to it would fail, and no test that uses it expects one.
const QUrl nowhere(u"http://127.0.0.1:9"_s);

// Times in the tests are offsets from the sales start, so that a result does not depend on the day
// the tests run. A negative offset lies before the start: launchPlus(-60) is one minute before it,
// launchPlus(3600) one hour after.
Instant launchPlus(double seconds)
{
    return Launch::date() + Seconds(seconds);
}

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject
{
public:
    // Starts the count at 0, also for a widget that was watched before. The filter sees the events
    // of this one widget and not those of its children, so a child whose painting matters has to
    // be watched by itself.
    void watch(QWidget *widget)
    {
        widget->installEventFilter(this);
        m_counts.insert(widget, 0);
    }
    // A widget that was not passed to watch() also gives 0 and so looks unpainted. A test that
    // expects no painting therefore has to watch the widget first.
    int count(QWidget *widget) const { return m_counts.value(widget); }
    // Sets the counts back but keeps the widgets watched, so the paint events of showing a window
    // can be dropped before the part that is measured.
    void reset()
    {
        for (auto it = m_counts.begin(); it != m_counts.end(); ++it)
            it.value() = 0;
    }

protected:
    // Counts and lets the event through. Returning true would swallow it, and the widget would
    // then not be painted at all.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_counts[watched];
        return false;
    }

private:
    // The pointers serve as keys and are not followed, so an entry may outlast its widget.
    QHash<QObject *, int> m_counts;
};

// Finds a tile by its object name, "tile1" to "tile4", and reads the label inside it that is named
// "value". An absent tile gives the text "(no tile)", so the comparison in the test fails with a
// readable message instead of following a null pointer.
QString tileValue(QWidget *dashboard, int tile)
{
    auto *widget = dashboard->findChild<MetricTile *>(u"tile%1"_s.arg(tile));
    return widget ? widget->findChild<QLabel *>(u"value"_s)->text() : u"(no tile)"_s;
}

// The counterpart of tileValue() for the label named "title". The third tile's title changes with
// the launch gate, so tests compare it as well as the value.
QString tileTitle(QWidget *dashboard, int tile)
{
    auto *widget = dashboard->findChild<MetricTile *>(u"tile%1"_s.arg(tile));
    return widget ? widget->findChild<QLabel *>(u"title"_s)->text() : u"(no tile)"_s;
}

// Three stores, one colour in two sizes, and a sales start in the winter (German time UTC+1).
Catalogue smallCatalogue()
{
    // Starts from the standard catalogue and overwrites fields one by one, so what is not set here
    // stays as it is in the standard one.
    Catalogue catalogue = Catalogue::standard();
    catalogue.product = u"Testphone"_s;
    // Three stores where the standard catalogue has sixteen: a count written into the window as a
    // constant would show up as a wrong text in followsCatalogue().
    catalogue.stores = {{u"kiel", u"Kiel", u"Holstenstraße", u"24103", u"holstenstrasse"},
                        {u"bonn", u"Bonn", u"Markt", u"53111", u"markt"},
                        {u"ulm", u"Ulm", u"Münsterplatz", u"89073", u"muensterplatz"}};
    catalogue.colours = {u"Grau"_s};
    catalogue.sizes = {u"128 GB"_s, u"256 GB"_s};
    // The variants repeat the names from the colours and sizes above, one colour times two sizes,
    // so two variants. Whoever changes one list has to keep the others in step.
    catalogue.variants = {{u"TP1A4ZD/A"_s, u"Grau"_s, u"128 GB"_s},
                          {u"TP1B4ZD/A"_s, u"Grau"_s, u"256 GB"_s}};
    // The offset is part of the text, so the instant does not depend on the machine's time zone.
    // It is 23:00 UTC on 4 March, while the expected texts say 5 March: a window that showed the
    // date in UTC would fail.
    catalogue.launch =
        Instants::fromDateTime(QDateTime::fromString(u"2027-03-05T00:00:00+01:00"_s, Qt::ISODate));
    return catalogue;
}

} // namespace

namespace {

// Writes the settings file as another process would: "replaced" by a new file renamed over it
// (as QSettings writes), else rewritten in place.
bool writeAsAnotherProcess(const QString &file, const QString &how, const QByteArray &content)
{
    // QSaveFile writes to a temporary file and renames it over the target in commit(), so the path
    // then leads to a different file. A watch on the old file does not carry over to the new one,
    // which is why this way is tested apart from writing in place.
    if (how == u"replaced") {
        QSaveFile other(file);
        return other.open(QIODevice::WriteOnly) && other.write(content) == content.size() &&
               other.commit();
    }
    // Any other value of "how" ends up here. The file stays the same one and gets new content, and
    // the local QFile is closed on return, so the caller can have the setting read again straight
    // away.
    QFile other(file);
    return other.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           other.write(content) == content.size();
}

} // namespace

// Qt Test calls the private slots: initTestCase() once, then init(), the test and cleanup() for
// each row of data. A function whose name ends in _data fills the table for the test of the same
// name, and QFETCH reads the current row by column name. Windows and dashboards are local to a
// test and are gone before cleanup() drops the AutomaticSetting they refer to.
class tst_Dashboard : public QObject
{
    Q_OBJECT

private:
    // A dashboard with the session it shows, which goes after it, as in a window.
    struct OwnDashboard
    {
        // Members are destroyed in reverse order of declaration, so the dashboard goes first. With
        // the two swapped, the dashboard would still refer to a session that is already gone.
        std::unique_ptr<WindowSession> session;
        std::unique_ptr<Dashboard> dashboard;
        Dashboard *get() const { return dashboard.get(); }
        Dashboard *operator->() const { return dashboard.get(); }
    };
    // Makes the session first, because the dashboard takes a reference to it. By default the
    // refresh loop waits to be started by the test, so nothing is requested behind its back. The
    // shop address, the clock and the catalogue all go to the session, and the dashboard learns
    // them from there.
    OwnDashboard makeDashboard(const QUrl &shop, const TestClock &clock,
                               Dashboard::LoopStart start = Dashboard::LoopStart::manually,
                               const Catalogue &catalogue = Catalogue::standard())
    {
        // The reference is to the AutomaticSetting itself and not to the unique_ptr that owns it.
        // A test that replaces m_automatic therefore has to do so before it makes its dashboard,
        // as automaticChangedByAnotherInstance() does.
        AutomaticSetting &automatic = *m_automatic;
        // The session gets a function and not a value for "automatic", so it sees the state at the
        // time it asks and follows a switch made later.
        auto session = std::make_unique<WindowSession>(
            m_network, shop, cachePath(), clock.clock(),
            [&automatic] { return automatic.current(); }, catalogue);
        auto dashboard = std::make_unique<Dashboard>(*session, automatic, start);
        // Moving the two pointers leaves the objects where they are on the heap, so the
        // dashboard's reference to its session stays good.
        return {std::move(session), std::move(dashboard)};
    }
    // Usable between init() and cleanup() only, while m_cacheDir exists. No test makes the folder
    // "Abholscout" below it, so a cache file found here also shows that saving makes its folder.
    QString cachePath() const { return m_cacheDir->filePath(u"Abholscout/stores-v2.json"_s); }
    // Keyboard tests need this and not a plain show(): QApplication::focusWidget() is null and
    // window shortcuts do not fire while no window of the application is active. Activation
    // arrives as an event, hence the wait.
    static void showActive(QWidget *window)
    {
        window->show();
        QApplication::setActiveWindow(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

    // One settings folder for the whole run, emptied by init(), while the cache folder below is a
    // new one for each test row.
    QTemporaryDir m_settingsDir;
    std::unique_ptr<QTemporaryDir> m_cacheDir;
    QNetworkAccessManager m_network;
    // Made anew in init(), after the settings were cleared, so a test starts with the default
    // value unless it stores another.
    std::unique_ptr<AutomaticSetting> m_automatic;

private Q_SLOTS:
    // Has to come before the first use of QSettings: init() clears the settings outright, and that
    // must hit the temporary folder.
    void initTestCase()
    {
        QVERIFY(m_settingsDir.isValid());
        useTestSettings(m_settingsDir.path());
    }

    // The order matters: AutomaticSetting takes its value from the settings when it is made, so a
    // value left by the test before has to be cleared first.
    void init()
    {
        QSettings().clear();
        m_cacheDir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_cacheDir->isValid());
        m_automatic = std::make_unique<AutomaticSetting>();
    }

    // The locals of the test, its dashboards and windows among them, are already destroyed here,
    // so nothing still uses the setting. Resetting m_cacheDir removes the folder with its files
    // from the disk.
    void cleanup()
    {
        m_automatic.reset();
        m_cacheDir.reset();
    }

    // The regions that follow the launch gate and the refresh state.
    void states_data()
    {
        // The inputs of a row are the offset, the busy flag and the number of finished stores; the
        // other columns are what the window has to show for them.
        QTest::addColumn<double>("offset"); // seconds after the launch instant
        QTest::addColumn<bool>("busy");
        QTest::addColumn<int>("completed");
        QTest::addColumn<QString>("headerText");
        QTest::addColumn<QString>("headerSymbol");
        QTest::addColumn<bool>("prelaunch");
        QTest::addColumn<bool>("filterEnabled");
        QTest::addColumn<bool>("refreshEnabled");
        QTest::addColumn<QString>("refreshText");
        QTest::addColumn<QString>("footerText");
        QTest::addColumn<QString>("footerSymbol");
        QTest::addColumn<QString>("tile3");

        // Header and footer have two forms each, one before the launch and one from the launch on.
        // The rows share these texts so that the table shows which form applies.
        const QString soon = u"Start am 23. Oktober"_s;
        const QString live = u"Store-Verfügbarkeit"_s;
        const QString waiting = u"Bereit · keine Abfragen vor dem 23.10."_s;
        const QString api = u"Apple API · Aktualisierung bei geöffneter App"_s;
        const QString radio = u"dot.radiowaves.left.and.right"_s;
        QTest::newRow("a day before")
            << -86400.0 << false << 0 << soon << u"calendar"_s << true << false << false
            << u"Aktualisieren"_s << waiting << u"checkmark.circle"_s << u"23.10."_s;
        QTest::newRow("one second before")
            << -1.0 << false << 0 << soon << u"calendar"_s << true << false << false
            << u"Aktualisieren"_s << waiting << u"checkmark.circle"_s << u"23.10."_s;
        // The gate includes its own instant: one second before it the window is still in its
        // waiting form, at offset 0 it is live, with the filter and the refresh button enabled and
        // a count in the third tile instead of the date.
        QTest::newRow("launch instant")
            << 0.0 << false << 0 << live << radio << false << true << true << u"Aktualisieren"_s
            << api << u"network"_s << u"0"_s;
        QTest::newRow("live, idle") << 3600.0 << false << 0 << live << radio << false << true
                                    << true << u"Aktualisieren"_s << api << u"network"_s << u"0"_s;
        // Sixteen finished stores but no refresh running: the button has to be back at its plain
        // label and not stay at "16 / 16".
        QTest::newRow("live, idle after a refresh")
            << 3600.0 << false << 16 << live << radio << false << true << true << u"Aktualisieren"_s
            << api << u"network"_s << u"0"_s;
        // A running refresh disables the button and puts the count in its label from the start, at
        // 0. The filter stays usable meanwhile.
        QTest::newRow("live, refresh starting")
            << 3600.0 << true << 0 << live << radio << false << true << false << u"0 / 16"_s << api
            << u"network"_s << u"0"_s;
        QTest::newRow("live, five stores done")
            << 3600.0 << true << 5 << live << radio << false << true << false << u"5 / 16"_s << api
            << u"network"_s << u"0"_s;
    }

    // "Verlauf …" in a cell's menu (offered once the window has a history) asks the window,
    // which opens the store's timeline beside itself, once per store.
    void cellMenuAsksWindowForHistory()
    {
        TestClock clock(launchPlus(3600));
        auto dashboard = makeDashboard(nowhere, clock);
        auto *matrix = dashboard->findChild<MatrixView *>(u"matrix"_s);
        QVERIFY(matrix);
        const Store store = dashboard->radar().stores().front();
        const Variant &variant = Variant::all().front();
        // The menu is built afresh at each call, so the same store and variant can be asked for
        // before and after the history is set.
        QVERIFY(!matrix->cellMenu(store, variant)->findChild<QAction *>(u"historyEntry"_s));

        History history(m_cacheDir->filePath(u"history.sqlite"_s));
        dashboard->setHistory(&history);
        QAction *entry = matrix->cellMenu(store, variant)->findChild<QAction *>(u"historyEntry"_s);
        QVERIFY(entry);
        // Triggered twice on purpose: the second time has to reuse the window that is open, so
        // exactly one HistoryWindow is expected below.
        entry->trigger();
        entry->trigger();
        // Direct children only: the dashboard itself has to be the parent, so that the timeline
        // goes with it. Being a window of its own and a child at the same time is what isWindow()
        // below confirms.
        const QList<HistoryWindow *> windows =
            dashboard->findChildren<HistoryWindow *>(Qt::FindDirectChildrenOnly);
        QCOMPARE(windows.size(), 1);
        QCOMPARE(windows.front()->objectName(), u"history_%1"_s.arg(store.id));
        QVERIFY(windows.front()->isWindow());
        QVERIFY(windows.front()->isVisible());
        // Nothing inside the matrix owns a window.
        QVERIFY(matrix->findChildren<HistoryWindow *>().isEmpty());
    }

    void states()
    {
        QFETCH(double, offset);
        QFETCH(bool, busy);
        QFETCH(int, completed);
        TestClock clock(launchPlus(offset));
        auto dashboard = makeDashboard(nowhere, clock);
        Radar &radar = dashboard->radar();
        // Sets the tracker's state without a refresh, so no request is sent and the state stays as
        // set while the widgets are compared.
        RadarTestAccess(radar).setCompleted(completed);
        RadarTestAccess(radar).setBusy(busy);

        auto *header = dashboard->findChild<SymbolLabel *>(u"headerLabel"_s);
        auto *footer = dashboard->findChild<SymbolLabel *>(u"footerLabel"_s);
        auto *notice = dashboard->findChild<QWidget *>(u"prelaunchNotice"_s);
        auto *filter = dashboard->findChild<QCheckBox *>(u"onlyAvailable"_s);
        auto *refresh = dashboard->findChild<QPushButton *>(u"refreshButton"_s);
        QVERIFY(header && footer && notice && filter && refresh);

        QTEST(header->text(), "headerText");
        QTEST(header->symbol(), "headerSymbol");
        QTEST(header->accessibleName(), "headerText");
        // The dashboard is not shown in this test, so isVisible() would be false for everything in
        // it. isVisibleTo() tells whether the notice would appear if the dashboard were shown.
        QTEST(notice->isVisibleTo(dashboard.get()), "prelaunch");
        QTEST(filter->isEnabled(), "filterEnabled");
        QTEST(refresh->isEnabled(), "refreshEnabled");
        QTEST(refresh->text(), "refreshText");
        QTEST(footer->text(), "footerText");
        QTEST(footer->symbol(), "footerSymbol");
        QTEST(tileValue(dashboard.get(), 3), "tile3");
        // Automatic refreshing can be switched in every row, also before the launch and during a
        // refresh, unlike the filter and the button.
        QCOMPARE(dashboard->findChild<QCheckBox *>(u"automatic"_s)->isEnabled(), true);
    }

    // The regions follow the tracker when its clock crosses the launch instant and back.
    void followsLaunchGate()
    {
        // Starts one second before the launch, then moves the tracker's time forward to it and
        // back again on the same dashboard. What states() checks on a new window is checked here
        // as a change in an existing one.
        TestClock clock(launchPlus(-1));
        auto dashboard = makeDashboard(nowhere, clock);
        Radar &radar = dashboard->radar();
        auto *header = dashboard->findChild<SymbolLabel *>(u"headerLabel"_s);
        auto *notice = dashboard->findChild<QWidget *>(u"prelaunchNotice"_s);
        auto *filter = dashboard->findChild<QCheckBox *>(u"onlyAvailable"_s);
        auto *refresh = dashboard->findChild<QPushButton *>(u"refreshButton"_s);
        auto *matrix = dashboard->findChild<MatrixView *>(u"matrix"_s);
        QVERIFY(matrix);

        // Switched on while disabled (before the launch): the value stays and reaches the matrix.
        QCOMPARE(filter->isChecked(), false);
        // A disabled check box can still be changed by code. The matrix has to take the value at
        // once, since no further signal comes when the box is enabled later.
        filter->setChecked(true);
        QCOMPARE(matrix->onlyAvailable(), true);

        // Moves the tracker's own time; the TestClock stays at one second before the launch. The
        // regions have to react to the tracker's change and not read a clock themselves.
        RadarTestAccess(radar).setNow(Launch::date());
        QCOMPARE(header->text(), u"Store-Verfügbarkeit"_s);
        QVERIFY(!notice->isVisibleTo(dashboard.get()));
        QVERIFY(filter->isEnabled());
        QVERIFY(filter->isChecked());
        QVERIFY(refresh->isEnabled());
        QCOMPARE(tileTitle(dashboard.get(), 3), u"Stores mit Abholung"_s);

        // The clock set back: the pre-launch form returns and the switch keeps its value.
        RadarTestAccess(radar).setNow(launchPlus(-30));
        QCOMPARE(header->text(), u"Start am 23. Oktober"_s);
        QVERIFY(notice->isVisibleTo(dashboard.get()));
        QVERIFY(!filter->isEnabled());
        QVERIFY(filter->isChecked());
        QCOMPARE(matrix->onlyAvailable(), true);
        QVERIFY(!refresh->isEnabled());
        QCOMPARE(tileValue(dashboard.get(), 3), u"23.10."_s);
        QCOMPARE(tileTitle(dashboard.get(), 3), u"Verfügbarkeitsprüfung ab"_s);
    }

    // Every count and date the window shows follows its catalogue: today's texts for the
    // standard one, byte for byte, and those of a smaller catalogue with another sales start.
    void followsCatalogue_data()
    {
        QTest::addColumn<Catalogue>("catalogue");
        QTest::addColumn<QStringList>("texts"); // header, caption, footer, tiles, notice
        QTest::addColumn<QString>("band");
        QTest::addColumn<QString>("refreshText");
        QTest::addColumn<QString>("productLink");
        // The count in refreshText is input as well as expectation: the test takes the 7 from "7 /
        // 16", sets it as the number of finished stores and then expects the whole text on the
        // button.
        QTest::newRow("standard")
            << Catalogue::standard()
            << QStringList{u"Start am 23. Oktober"_s,
                           u"Sternenweiß & Nachthimmel · 256 GB bis 2 TB"_s,
                           u"Bereit · keine Abfragen vor dem 23.10."_s,
                           u"16"_s,
                           u"08"_s,
                           u"23.10."_s,
                           u"Die Store-Abfrage startet automatisch am 23.10.2026."_s,
                           u"Bis dahin sind alle 16 Stores bereits sichtbar. Sobald Apple Bestände "
                           u"bereitstellt, erscheinen hier die acht Varianten je Store."_s}
            << u"Verfügbarkeitsprüfung ab 23.10.2026"_s << u"7 / 16"_s
            << u"iPhone Duo bei Apple ↗"_s;
        // The same figures appear in different forms. Three stores are "03" in the tile and "3" in
        // the sentence, two variants are "02" and "zwei", and the date is "5. März" in the header
        // but "05.03." in the tile.
        QTest::newRow("three stores, two variants")
            << smallCatalogue()
            << QStringList{u"Start am 5. März"_s,
                           u"Grau · 128 GB bis 256 GB"_s,
                           u"Bereit · keine Abfragen vor dem 05.03."_s,
                           u"03"_s,
                           u"02"_s,
                           u"05.03."_s,
                           u"Die Store-Abfrage startet automatisch am 05.03.2027."_s,
                           u"Bis dahin sind alle 3 Stores bereits sichtbar. Sobald Apple Bestände "
                           u"bereitstellt, erscheinen hier die zwei Varianten je Store."_s}
            << u"Verfügbarkeitsprüfung ab 05.03.2027"_s << u"2 / 3"_s << u"Testphone bei Apple ↗"_s;
    }

    void followsCatalogue()
    {
        QFETCH(Catalogue, catalogue);
        QFETCH(QStringList, texts);
        QFETCH(QString, refreshText);
        // One minute before this catalogue's own sales start, not the standard one. With the
        // smaller catalogue the two lie months apart, so a gate still tied to the standard date
        // would open at the wrong time.
        TestClock clock(catalogue.launch - Seconds(60));
        auto own = makeDashboard(nowhere, clock, Dashboard::LoopStart::manually, catalogue);
        Dashboard &dashboard = *own.dashboard;
        const int stores = int(catalogue.stores.size());
        const int variants = int(catalogue.variants.size());

        // The order is that of the "texts" column, so that one comparison covers the header,
        // caption, footer, tiles and notice.
        const QStringList shown{dashboard.findChild<SymbolLabel *>(u"headerLabel"_s)->text(),
                                dashboard.findChild<QLabel *>(u"headerCaption"_s)->text(),
                                dashboard.findChild<SymbolLabel *>(u"footerLabel"_s)->text(),
                                tileValue(&dashboard, 1),
                                tileValue(&dashboard, 2),
                                tileValue(&dashboard, 3),
                                dashboard.findChild<QLabel *>(u"prelaunchTitle"_s)->text(),
                                dashboard.findChild<QLabel *>(u"prelaunchText"_s)->text()};
        QCOMPARE(shown, texts);
        QTEST(dashboard.findChild<LinkButton *>(u"productLink"_s)->text(), "productLink");

        // The matrix: a row per store, a column per variant, and the band as wide as they are.
        auto *matrix = dashboard.findChild<MatrixView *>(u"matrix"_s);
        // The matrix counts its variants from 1, as column 0 belongs to the store names, and its
        // rows from 0. For the small catalogue cells exist in rows 0 to 2 and columns 1 and 2; the
        // checks below ask one column and one row further and expect null.
        QCOMPARE(matrix->rowCount(), stores);
        QCOMPARE(matrix->columnCount(), variants);
        for (int row = 0; row < stores; ++row)
            QVERIFY(qobject_cast<CellView *>(matrix->cellWidget(row, variants)));
        QVERIFY(!matrix->cellWidget(0, variants + 1));
        QVERIFY(!matrix->cellWidget(stores, 1));
        QVERIFY(matrix->headerWidget(variants));
        QVERIFY(!matrix->headerWidget(variants + 1));
        QCOMPARE(matrix->findChildren<CellView *>().size(), stores * variants);
        QAccessibleInterface *table = QAccessible::queryAccessibleInterface(matrix);
        // Seen through accessibility the store names are a column too, so there is one column more
        // than columnCount() of the matrix tells.
        QCOMPARE(table->tableInterface()->columnCount(), variants + 1);
        QCOMPARE(table->tableInterface()->rowCount(), stores);
        // The children include the line of column headers, which the row count leaves out. Small
        // catalogue: (2 + 1) * (3 + 1) = 12; standard one: (8 + 1) * (16 + 1) = 153.
        QCOMPARE(table->childCount(), (variants + 1) * (stores + 1));
        // The band's object name ends in a store id, so the test takes the first store from the
        // tracker and not a fixed name that would suit one catalogue only.
        const QString first = dashboard.radar().stores().front().id.toString();
        auto *band = matrix->findChild<QWidget *>(u"prelaunchBand_"_s + first);
        QVERIFY(band);
        // The width follows the number of variants. A band made for eight columns would reach far
        // past the two of the small catalogue.
        QCOMPARE(band->width(), variants * CellView::columnWidth());
        QTEST(band->findChild<QLabel *>()->text(), "band");

        // After the sales start, the refresh button counts the catalogue's stores.
        clock.set(catalogue.launch);
        // Setting the clock alone changes nothing in the window. The tracker has to read it, and
        // updateNow() makes it do so without waiting for a tick.
        dashboard.radar().updateNow();
        QVERIFY(dashboard.radar().live());
        // The part before the first space is the number of finished stores: 7 from "7 / 16", 2
        // from "2 / 3".
        RadarTestAccess(dashboard.radar()).setCompleted(refreshText.section(u' ', 0, 0).toInt());
        RadarTestAccess(dashboard.radar()).setBusy(true);
        auto *refresh = dashboard.findChild<QPushButton *>(u"refreshButton"_s);
        QCOMPARE(refresh->text(), refreshText);
        RadarTestAccess(dashboard.radar()).setBusy(false);
    }

    // For a complete refresh the text is empty because no notice is shown; the test does not
    // compare the label in that row.
    void errorNotice_data()
    {
        // The notice follows the outcome of the last refresh; its text is always plain text.
        QTest::addColumn<Radar::Outcome>("outcome");
        QTest::addColumn<QString>("text");
        QTest::newRow("complete: absent") << Radar::Outcome::complete << QString();
        QTest::newRow("no data") << Radar::Outcome::noData << RefreshNotice::noData;
        QTest::newRow("partial") << Radar::Outcome::partial << RefreshNotice::partial;
    }

    void errorNotice()
    {
        QFETCH(Radar::Outcome, outcome);
        QFETCH(QString, text);
        const bool present = outcome != Radar::Outcome::complete;
        TestClock clock(launchPlus(3600));
        auto dashboard = makeDashboard(nowhere, clock);
        auto *notice = dashboard->findChild<QWidget *>(u"errorNotice"_s);
        auto *label = dashboard->findChild<QLabel *>(u"errorText"_s);
        auto *symbol = dashboard->findChild<SymbolLabel *>(u"errorLabel"_s);
        QVERIFY(notice && label && symbol);
        // A new dashboard has no failed refresh behind it and shows no notice. This is also the
        // state the test returns to at its end.
        QVERIFY(!notice->isVisibleTo(dashboard.get()));

        RadarTestAccess(dashboard->radar()).setOutcome(outcome);
        QCOMPARE(notice->isVisibleTo(dashboard.get()), present);
        if (present) {
            QCOMPARE(label->text(), text);
            // With plain text fixed, characters that look like markup are shown as they are and
            // not interpreted, which QLabel's automatic format might do.
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QCOMPARE(symbol->symbol(), u"exclamationmark.triangle"_s);
        }
        // In the last step the notice has to go again after a complete refresh, whatever the row
        // showed before. In the "complete" row this sets the same outcome a second time.
        RadarTestAccess(dashboard->radar()).setOutcome(Radar::Outcome::complete);
        QVERIFY(!notice->isVisibleTo(dashboard.get()));
    }

    void tiles_data()
    {
        QTest::addColumn<double>("offset");
        QTest::addColumn<ReadingMap>("pickups");
        QTest::addColumn<QString>("tile3");

        // Turns an age in seconds into the instant of a reading, seen from one hour after the
        // launch: at(30) is launch + 3570 s. It fits only the rows with an offset of 3600.
        const auto at = [](double age) { return launchPlus(3600 - age); };
        const QString d4 = Variant::all().at(0).id;
        const QString e4 = Variant::all().at(1).id;
        QTest::newRow("live, no readings") << 3600.0 << ReadingMap{} << u"0"_s;
        // Four readings, two stores: the first store has two available variants but counts once,
        // the second is 599 s old and still fresh, and the third was read 5 s ago but is not
        // available.
        QTest::newRow("live, two stores")
            << 3600.0
            << ReadingMap{{readingKey(u"rosen", d4), {u"Heute"_s, true, at(30)}},
                          {readingKey(u"rosen", e4), {u"Heute"_s, true, at(30)}},
                          {readingKey(u"oez", e4), {u"Heute"_s, true, at(599)}},
                          {readingKey(u"mtz", e4), {u"Nicht"_s, false, at(5)}}}
            << u"2"_s;
        // Exactly 600 s old is already too old, while 599 s in the row above still counts. The
        // limit itself is outside.
        QTest::newRow("live, available but stale")
            << 3600.0 << ReadingMap{{readingKey(u"rosen", d4), {u"Heute"_s, true, at(600)}}}
            << u"0"_s;
        // The reading is 30 s old here and available, so it would count after the launch. Before
        // it, the tile shows the date whatever readings are held.
        QTest::newRow("before the launch, readings held")
            << -60.0 << ReadingMap{{readingKey(u"rosen", d4), {u"Heute"_s, true, launchPlus(-90)}}}
            << u"23.10."_s;
    }

    void tiles()
    {
        QFETCH(double, offset);
        QFETCH(ReadingMap, pickups);
        TestClock clock(launchPlus(offset));
        auto dashboard = makeDashboard(nowhere, clock);
        RadarTestAccess(dashboard->radar()).setPickups(pickups);

        QCOMPARE(tileValue(dashboard.get(), 1), u"16"_s);
        QCOMPARE(tileTitle(dashboard.get(), 1), u"Apple Stores"_s);
        QCOMPARE(dashboard->findChild<MetricTile *>(u"tile1"_s)->symbol(), u"building.2"_s);
        QCOMPARE(tileValue(dashboard.get(), 2), u"08"_s);
        QCOMPARE(tileTitle(dashboard.get(), 2), u"Modellvarianten"_s);
        QCOMPARE(dashboard->findChild<MetricTile *>(u"tile2"_s)->symbol(), u"square.grid.2x2"_s);
        QTEST(tileValue(dashboard.get(), 3), "tile3");
        QCOMPARE(dashboard->findChild<MetricTile *>(u"tile3"_s)->symbol(),
                 offset >= 0 ? u"checkmark.circle"_s : u"calendar"_s);
        // No refresh has been tried yet, so there is no time to show and a dash stands in its
        // place.
        QCOMPARE(tileValue(dashboard.get(), 4), u"—"_s);
        QCOMPARE(tileTitle(dashboard.get(), 4), u"Letzte API-Abfrage"_s);
        QCOMPARE(dashboard->findChild<MetricTile *>(u"tile4"_s)->symbol(), u"clock"_s);
    }

    // The third tile counts again when the readings change and when they age.
    void availableStoresFollowsTracker()
    {
        // Traced in ages: the first store starts at 0 s, the second is added at 100 s, which gives
        // 2. After 500 s more they are 500 s and 600 s old, so one is left; after another 100 s
        // the first reaches 600 s too and the count is 0. No reading changes in the last two
        // steps, only the time.
        TestClock clock(launchPlus(3600));
        auto dashboard = makeDashboard(nowhere, clock);
        Radar &radar = dashboard->radar();
        const QString d4 = Variant::all().at(0).id;
        RadarTestAccess(radar).setPickup(readingKey(u"rosen", d4), {u"Heute"_s, true, radar.now()});
        QCOMPARE(tileValue(dashboard.get(), 3), u"1"_s);
        RadarTestAccess(radar).setPickup(readingKey(u"dresden", d4),
                                         {u"Heute"_s, true, radar.now() - Seconds(100)});
        QCOMPARE(tileValue(dashboard.get(), 3), u"2"_s);
        RadarTestAccess(radar).setNow(radar.now() + Seconds(500));
        QCOMPARE(tileValue(dashboard.get(), 3), u"1"_s);
        RadarTestAccess(radar).setNow(radar.now() + Seconds(100));
        QCOMPARE(tileValue(dashboard.get(), 3), u"0"_s);
    }

    void lastAttemptTile_data()
    {
        QTest::addColumn<QDateTime>("attempt");
        QTest::addColumn<QString>("seconds"); // must not be shown
        QTest::newRow("same day") << Instants::toDateTime(launchPlus(3017)) << u"37"_s;
        QTest::newRow("an earlier day")
            << QDateTime(QDate(2026, 10, 20), QTime(8, 5, 42), Qt::LocalTime) << u"42"_s;
        QTest::newRow("a year earlier")
            << QDateTime(QDate(2025, 3, 1), QTime(23, 59, 47), Qt::LocalTime) << u"47"_s;
    }

    void lastAttemptTile()
    {
        QFETCH(QDateTime, attempt);
        QFETCH(QString, seconds);
        TestClock clock(launchPlus(3600));
        auto dashboard = makeDashboard(nowhere, clock);
        // The rows give local time, because the tile shows local time; the tracker holds the
        // attempt as an Instant, so it is converted first.
        const Instant instant = Instants::fromDateTime(attempt);
        RadarTestAccess(dashboard->radar()).setLastAttempt(instant);
        const QString shown = tileValue(dashboard.get(), 4);
        // The time of day alone, as the cells show theirs: no date, no seconds.
        QCOMPARE(shown, cellTimeText(instant));
        // Makes sure that a time is shown at all. The checks that follow look for what must be
        // absent and would pass on an empty text. For 08:05:42 the text must contain "05" and must
        // not contain "42" or "2026".
        QVERIFY2(shown.contains(attempt.toString(u"mm"_s)), qPrintable(shown));
        QVERIFY2(!shown.contains(seconds), qPrintable(shown));
        QVERIFY2(!shown.contains(QString::number(attempt.date().year())), qPrintable(shown));
        QVERIFY2(!shown.contains(
                     QLocale::system().monthName(attempt.date().month(), QLocale::ShortFormat)),
                 qPrintable(shown));
        // An attempt can also be taken away again; the tile then returns to the dash instead of
        // keeping the last time.
        RadarTestAccess(dashboard->radar()).setLastAttempt(std::nullopt);
        QCOMPARE(tileValue(dashboard.get(), 4), u"—"_s);
    }

    // A tick that changes nothing visible repaints none of the regions that did not change.
    void idleTickRepaintsNothing()
    {
        // The dashboard is shown for real here, since a hidden widget gets no paint events and the
        // counts would be 0 for the wrong reason.
        TestClock clock(launchPlus(3600));
        auto dashboard = makeDashboard(nowhere, clock);
        dashboard->resize(1300, 950);
        dashboard->show();
        QVERIFY(QTest::qWaitForWindowExposed(dashboard.get()));

        PaintCounter paints;
        QList<QWidget *> still;
        for (const QString &name : {u"headerLabel"_s, u"tile1"_s, u"tile2"_s, u"tile3"_s,
                                    u"footerLabel"_s, u"refreshButton"_s, u"onlyAvailable"_s}) {
            auto *widget = dashboard->findChild<QWidget *>(name);
            QVERIFY2(widget, qPrintable(name));
            paints.watch(widget);
            still.append(widget);
        }
        // Watched like the others but kept out of the list "still", because it is the one widget
        // expected to repaint.
        auto *tile4 = dashboard->findChild<QWidget *>(u"tile4"_s);
        paints.watch(tile4);
        auto *header = still.first();
        // Showing a window causes paint events of its own. They are let through first, and reset()
        // then drops them, so that the counts hold what the tick causes.
        QTRY_VERIFY(header->isVisible());
        QCoreApplication::processEvents();
        paints.reset();

        Radar &radar = dashboard->radar();
        RadarTestAccess(radar).setNow(radar.now() + Seconds(1));
        // Something that must repaint, so that the paint pass of the tick is known to be done.
        RadarTestAccess(radar).setLastAttempt(radar.now());
        QTRY_VERIFY(paints.count(tile4) > 0);
        for (QWidget *widget : std::as_const(still))
            QVERIFY2(paints.count(widget) == 0, qPrintable(widget->objectName()));

        // The counter does see a change: the launch gate flips the header and the footer.
        RadarTestAccess(radar).setNow(launchPlus(-5));
        // Without this part a filter that counts nothing would pass the check above. Five seconds
        // before the launch is a different form of the window, so both labels have to be painted
        // again.
        QTRY_VERIFY(paints.count(header) > 0);
        QTRY_VERIFY(paints.count(dashboard->findChild<QWidget *>(u"footerLabel"_s)) > 0);
    }

    // Command-R, and the platform's Refresh key F5, refresh exactly when the refresh button
    // could be pressed.
    void refreshShortcut_data()
    {
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<double>("offset");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("refreshes");
        // Both keys go through the same three states, which makes six rows. The key is part of the
        // row's name, so a failure tells which of the two did not work.
        for (const QKeySequence &key :
             {QKeySequence(Qt::CTRL | Qt::Key_R), QKeySequence(Qt::Key_F5)}) {
            const QByteArray name = key.toString().toLatin1();
            QTest::newRow(("before the launch, " + name).constData())
                << key << -60.0 << false << false;
            QTest::newRow(("live, idle, " + name).constData()) << key << 60.0 << false << true;
            QTest::newRow(("live, refresh running, " + name).constData())
                << key << 60.0 << true << false;
        }
    }

    void refreshShortcut()
    {
        QFETCH(QKeySequence, key);
        QFETCH(double, offset);
        QFETCH(bool, busy);
        QFETCH(bool, refreshes);
        TestShop shop;
        QVERIFY(shop.start());
        shop.setDefault(TestShop::Answer::silent()); // keeps every refresh running
        TestClock clock(launchPlus(offset));
        auto dashboard = makeDashboard(shop.url(), clock);
        Radar &radar = dashboard->radar();
        auto *button = dashboard->findChild<QPushButton *>(u"refreshButton"_s);
        dashboard->resize(1300, 950);
        showActive(dashboard.get());

        // The refresh is started by a click, so that the state is a real one. None of the silent
        // requests finishes, so the number of requests stops at the limit for simultaneous ones
        // and can be compared safely afterwards.
        if (busy) {
            QTest::mouseClick(button, Qt::LeftButton);
            QVERIFY(radar.busy());
            QTRY_COMPARE(shop.requestCount(), Radar::maxInFlight);
            QCOMPARE(button->text(), u"0 / 16"_s);
            QVERIFY(!button->isEnabled());
        }
        const int requestsBefore = shop.requestCount();
        const Instant nowBefore = radar.now();
        // Any call of refresh() would move the tracker's clock to this.
        clock.set(radar.now() + Seconds(1));
        // The spies are made after the set-up, so they count what the key press causes and not
        // what the click before it did.
        QSignalSpy nowSpy(&radar, &Radar::nowChanged);
        QSignalSpy busySpy(&radar, &Radar::busyChanged);

        QTest::keySequence(dashboard.get(), key);

        if (refreshes) {
            QVERIFY(radar.busy());
            // A refresh takes the time from the clock when it starts. The clock was moved by one
            // second above, so equal times show that it really was this key press that started
            // one.
            QCOMPARE(radar.now(), clock.clock()());
            QTRY_COMPARE(shop.requestCount(), Radar::maxInFlight);
            QCOMPARE(shop.request(0).path(), u"/de/shop/fulfillment-messages"_s);
        } else {
            // Nothing may have moved: no new time, no change of the busy state. Then pending
            // events are handled, so that a request wrongly sent would have its chance to reach
            // the shop before the requests are counted again.
            QCOMPARE(nowSpy.count(), 0);
            QCOMPARE(busySpy.count(), 0);
            QCOMPARE(radar.now(), nowBefore);
            QCoreApplication::processEvents();
            QCOMPARE(shop.requestCount(), requestsBefore);
        }
    }

    // While a refresh runs the button counts the finished stores. Closing the window winds the
    // loop's refresh down (requests aborted, cache written, no further request); a refresh that
    // the button started is never cancelled and runs to its end, cache included.
    void closingDuringRefresh_data()
    {
        QTest::addColumn<bool>("byButton");
        QTest::newRow("refresh of the loop") << false;
        QTest::newRow("refresh of the button") << true;
    }

    void closingDuringRefresh()
    {
        QFETCH(bool, byButton);
        TestShop shop;
        QVERIFY(shop.start());
        // Two stores answer at once (a server error: no data), the next four keep the refresh
        // going until the transfer time-out; later ones answer at once.
        shop.setHandler([](const TestShop::Request &request) {
            // The index counts requests in order of arrival. Requests 0 and 1 fail at once, 2 to 5
            // then fill the four places for simultaneous requests and hold them. That gives a
            // steady state of 6 requests and 2 finished stores, shown as "2 / 16".
            return request.index < 2 || request.index >= 6 ? TestShop::Answer::withStatus(500)
                                                           : TestShop::Answer::silent();
        });
        TestClock clock(launchPlus(3600));
        // In the loop's row the refresh starts by itself when the window appears; in the button's
        // row the loop stays off, so the click is the one source of requests.
        AbholscoutWindows windows(
            m_network, *m_automatic,
            {shop.url(), cachePath(), clock.clock(),
             byButton ? Dashboard::LoopStart::manually : Dashboard::LoopStart::whenShown});
        // The window deletes itself when closed. The QPointer turns null at that moment, which the
        // test waits for.
        QPointer<QWidget> window = windows.openWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        Dashboard *dashboard = AbholscoutWindows::dashboardOf(window);
        QVERIFY(dashboard);
        auto *button = dashboard->findChild<QPushButton *>(u"refreshButton"_s);
        if (byButton) {
            QCOMPARE(shop.requestCount(), 0);
            QTest::mouseClick(button, Qt::LeftButton);
        }
        QTRY_COMPARE(dashboard->radar().completed(), 2);
        QTRY_COMPARE(shop.requestCount(), 6);
        QCOMPARE(button->text(), u"2 / 16"_s);
        QVERIFY(!button->isEnabled());
        // Nothing has been saved up to here, so a cache file found after closing was written by
        // the closing or by what ran on after it.
        QVERIFY(!QFile::exists(cachePath()));

        // The tracker belongs to the window's session and not to the window, so its life is
        // followed by a pointer of its own: it may outlast the window or go together with it.
        QPointer<Radar> radar = &dashboard->radar();
        window->close();
        QTRY_VERIFY(window.isNull());
        QVERIFY(windows.windows().isEmpty());
        if (byButton) {
            QVERIFY(radar);
            QVERIFY(!QFile::exists(cachePath()));
            // The silent four end at the time-out, then the rest are asked; the tracker goes
            // away once the refresh has saved the cache.
            QTRY_VERIFY_WITH_TIMEOUT(radar.isNull(), 20000);
            // The refresh ran to its end without a window: the 6 requests so far and the 10 that
            // had not been sent yet.
            QCOMPARE(shop.requestCount(), 16);
        } else {
            // The loop's refresh does not outlive the window. The tracker is already gone, the
            // four open requests were dropped from the client's side, and the count stays at 6
            // after pending events are handled.
            QVERIFY(radar.isNull());
            for (int i = 2; i < 6; ++i)
                QTRY_COMPARE(shop.request(i).state, TestShop::State::closedByClient);
            QCoreApplication::processEvents();
            QCOMPARE(shop.requestCount(), 6);
        }
        QVERIFY(QFile::exists(cachePath()));
    }

    // A window's session outlives the window: closing one window while another stays open
    // ends its loop's refresh with what it had taken in saved; a refresh that the button
    // started runs on, saves every store's readings, and only then does the session go.
    void closingSavesTheRefresh_data()
    {
        QTest::addColumn<bool>("byButton");
        QTest::newRow("refresh of the loop") << false;
        QTest::newRow("refresh of the button") << true;
    }

    void closingSavesTheRefresh()
    {
        QFETCH(bool, byButton);
        TestShop shop;
        QVERIFY(shop.start());
        // The first eight locations answer at once, the others a while later.
        const QStringList early = ShopAnswers::sortedZips.mid(0, 8);
        // The handler answers by location and not by order of arrival, so which stores are in by
        // the time of closing is fixed. The delay holds back the other half long enough for the
        // window to be closed in between.
        shop.setHandler([early](const TestShop::Request &request) {
            const QString location = ShopAnswers::locationOf(request);
            TestShop::Answer answer = TestShop::Answer::json(ShopAnswers::answerFor(location));
            if (!early.contains(location))
                answer.delayed(3000);
            return answer;
        });
        TestClock clock(launchPlus(3600));
        AbholscoutWindows windows(
            m_network, *m_automatic,
            {shop.url(), cachePath(), clock.clock(), Dashboard::LoopStart::manually});
        QPointer<QWidget> window = windows.openWindow();
        // The second window keeps the application going. With a single window, closing it would
        // end everything, and even a refresh started by the button would be cancelled, as
        // endsInOrder() shows.
        QPointer<QWidget> other = windows.openWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        Dashboard *dashboard = AbholscoutWindows::dashboardOf(window);
        // The windows keep track of sessions apart from the dashboards; both have to mean the same
        // one, because the session is what stays behind when its window is closed.
        QCOMPARE(&dashboard->session(), windows.sessionOf(window));
        if (byButton)
            QTest::mouseClick(dashboard->findChild<QPushButton *>(u"refreshButton"_s),
                              Qt::LeftButton);
        else
            dashboard->startLoop();
        QTRY_COMPARE(shop.requestCount(), 12); // the twelfth starts when the eighth answer is in
        QPointer<Radar> radar = &dashboard->radar();
        QVERIFY(radar->busy());

        window->close();
        QTRY_VERIFY(window.isNull());
        QCOMPARE(windows.windows(), QList<QWidget *>({other.data()}));
        QStringList keys;
        if (byButton) {
            QVERIFY(radar);
            QVERIFY(radar->busy());
            // The session is kept although its window is gone, because its refresh still runs. It
            // leaves the count once the readings are saved, so 0 is expected at the end in both
            // rows.
            QCOMPARE(windows.keptCount(), 1);
            QVERIFY(!QFile::exists(cachePath()));
            QTRY_VERIFY_WITH_TIMEOUT(radar.isNull(), 20000);
            QCOMPARE(shop.requestCount(), 16);
            keys = ShopAnswers::keysAnsweredHalfway(16);
        } else {
            // Waiting requests are dropped and none is added, so it stays at 12. Eight of the
            // twelve had been answered, and the readings of those eight stores are what the cache
            // has to contain.
            QVERIFY(radar.isNull());
            QCOMPARE(shop.requestCount(), 12);
            keys = ShopAnswers::keysAnsweredHalfway(8);
        }
        QCOMPARE(windows.keptCount(), 0);
        const std::optional<ReadingMap> cached = CacheFile::load(cachePath());
        QVERIFY(cached);
        // Both lists are compared in sorted order, so the order in which the readings were taken
        // in or stored plays no part.
        QStringList saved = cached->keys();
        saved.sort();
        QCOMPARE(saved, keys);
        QVERIFY(other);
    }

    // However the application ends, a running button refresh is cancelled and saves what it
    // had taken in: the eight answers that arrived are in the cache file.
    void endsInOrder_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("last window closed") << u"close"_s;
        QTest::newRow("Ctrl+W") << u"ctrl+w"_s;
        QTest::newRow("Ctrl+Q") << u"ctrl+q"_s;
    }

    void endsInOrder()
    {
        QFETCH(QString, how);
        TestShop shop;
        QVERIFY(shop.start());
        shop.setHandler(ShopAnswers::halfway(8));
        TestClock clock(launchPlus(3600));
        AbholscoutWindows windows(
            m_network, *m_automatic,
            {shop.url(), cachePath(), clock.clock(), Dashboard::LoopStart::manually});
        QWidget *window = windows.openWindow();
        // Ctrl+W and Ctrl+Q are shortcuts, so the window has to be active before they are sent.
        showActive(window);
        Dashboard *dashboard = AbholscoutWindows::dashboardOf(window);
        QTest::mouseClick(dashboard->findChild<QPushButton *>(u"refreshButton"_s), Qt::LeftButton);
        QTRY_COMPARE(shop.requestCount(), 12); // the twelfth starts when the eighth answer is in
        QVERIFY(dashboard->radar().busy());

        // exec() does not return until the application ends, so the end has to be triggered from
        // within it. A timer of 0 ms fires once the event loop runs; with the window as its
        // context it does not fire if the window is gone.
        QTimer::singleShot(0, window, [window, how] {
            if (how == u"ctrl+w"_s)
                QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
            else if (how == u"ctrl+q"_s)
                QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
            else
                window->close();
        });
        // Returns when the application has ended in good order. Unlike in
        // closingSavesTheRefresh(), no window remains here, so the refresh of the button is not
        // waited for.
        QCOMPARE(windows.exec(), 0);

        QVERIFY(windows.windows().isEmpty());
        QCOMPARE(windows.keptCount(), 0);
        const std::optional<ReadingMap> cached = CacheFile::load(cachePath());
        QVERIFY(cached);
        QStringList keys = cached->keys();
        keys.sort();
        // Twelve requests were sent and eight answered. Had the refresh run on, all sixteen stores
        // would be in the file; had it been dropped without saving, load() would have returned
        // nothing.
        QCOMPARE(keys, ShopAnswers::keysAnsweredHalfway(8));
    }

    void windowFrame()
    {
        TestClock clock(launchPlus(-3600)); // the loop runs, and sends nothing before the launch
        AbholscoutWindows windows(m_network, *m_automatic, {nowhere, cachePath(), clock.clock()});
        QPointer<QWidget> window = windows.openWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->windowTitle(), u"Abholscout"_s);
        QCOMPARE(window->size(), QSize(1300, 950));
        QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));

        // Asks for less than the smallest size. Qt limits a resize to the minimum, so the window
        // ends at 1140 by 700 and not at 800 by 500.
        window->resize(800, 500);
        QCOMPARE(window->size(), QSize(1140, 700));
        Dashboard *dashboard = AbholscoutWindows::dashboardOf(window);
        QCOMPARE(dashboard->size(), QSize(1140, 700));
        // Four tiles of equal width in one row, even at the smallest size.
        QTRY_COMPARE(dashboard->width(), 1140);
        QList<QRect> tiles;
        // The positions are mapped to the dashboard, as the tiles may sit inside other widgets
        // whose coordinates start elsewhere.
        for (int i = 1; i <= 4; ++i) {
            auto *tile = dashboard->findChild<QWidget *>(u"tile%1"_s.arg(i));
            tiles.append(QRect(tile->mapTo(dashboard, QPoint(0, 0)), tile->size()));
        }
        for (int i = 1; i < 4; ++i) {
            // One pixel of difference is allowed, since the width left after margins and gaps need
            // not divide by four.
            QVERIFY2(qAbs(tiles[i].width() - tiles[0].width()) <= 1,
                     qPrintable(u"%1 vs %2"_s.arg(tiles[i].width()).arg(tiles[0].width())));
            QCOMPARE(tiles[i].top(), tiles[0].top());
            // QRect::right() is the last column inside the rectangle, left + width - 1. Hence the
            // + 1 before the gap is added, and again in the check of the right margin below.
            QCOMPARE(tiles[i].left(), tiles[i - 1].right() + 1 + Dashboard::tilesSpacing);
        }
        QCOMPARE(tiles[0].left(), 26);
        QCOMPARE(tiles[3].right() + 1, 1140 - 26);

        window->close();
        QTRY_VERIFY(window.isNull());
    }

    void productLink()
    {
        BrowserCatcher browser;
        // Takes over the opening of http addresses for the whole application, so a click is
        // recorded by the catcher and no browser is started.
        QDesktopServices::setUrlHandler(u"http"_s, &browser, "open");
        TestClock clock(launchPlus(3600));
        const QUrl shop(u"http://127.0.0.1:9"_s);
        auto dashboard = makeDashboard(shop, clock);
        auto *link = dashboard->findChild<LinkButton *>(u"productLink"_s);
        QVERIFY(link);
        // The address is built on the shop address given to the dashboard, which is why a local
        // one is expected here.
        const QUrl expected(u"http://127.0.0.1:9/de/shop/buy-iphone/iphone-duo"_s);
        QCOMPARE(link->text(), u"iPhone Duo bei Apple ↗"_s);
        QCOMPARE(link->url(), expected);
        QVERIFY(link->focusPolicy() & Qt::TabFocus);

        dashboard->resize(1300, 950);
        showActive(dashboard.get());
        QTest::mouseClick(link, Qt::LeftButton);
        // The link is used in three ways, by mouse, Space and Return, and each has to open the
        // address once. A way that opens it twice or not at all shows in the list's length.
        link->setFocus(Qt::TabFocusReason);
        QTest::keyClick(link, Qt::Key_Space);
        QTest::keyClick(link, Qt::Key_Return);
        // The handler is registered application-wide and points to a local object, so it is taken
        // back before the test ends.
        QDesktopServices::unsetUrlHandler(u"http"_s);
        QCOMPARE(browser.opened, QList<QUrl>({expected, expected, expected}));
    }

    // Qt's own texts in the window are German: the search field's context menu.
    void qtTextsInGerman()
    {
        // The translator stays with the application after this test. The second call must not add
        // another one, so the number of translators is checked after both.
        QVERIFY(AbholscoutApp::installQtTranslations());
        QVERIFY(AbholscoutApp::installQtTranslations()); // once per application, then kept
        QCOMPARE(qApp->findChildren<QTranslator *>().size(), 1);
        TestClock clock(launchPlus(3600));
        auto dashboard = makeDashboard(QUrl(u"http://127.0.0.1:9"_s), clock);
        auto *search = dashboard->findChild<QLineEdit *>(u"searchField"_s);
        QVERIFY(search);
        // createStandardContextMenu() hands the menu over to the caller, who has to delete it.
        const std::unique_ptr<QMenu> menu(search->createStandardContextMenu());
        QStringList texts;
        for (const QAction *action : menu->actions()) {
            if (!action->isSeparator())
                texts.append(action->text().section(u'\t', 0, 0)); // without the shortcut
        }
        QCOMPARE(texts,
                 QStringList({u"&Rückgängig"_s, u"Wieder&herstellen"_s, u"&Ausschneiden"_s,
                              u"&Kopieren"_s, u"Einf&ügen"_s, u"Löschen"_s, u"Alles auswählen"_s}));
    }

    // Tab runs search, "Nur verfügbar", "Alle 5 Minuten", refresh, the matrix (one Tab stop,
    // whatever rows it lists), the product link.
    void tabOrder()
    {
        TestClock clock(launchPlus(3600));
        auto dashboard = makeDashboard(nowhere, clock);
        dashboard->resize(1300, 950);
        showActive(dashboard.get());
        auto *search = dashboard->findChild<QLineEdit *>(u"searchField"_s);
        auto *matrix = dashboard->findChild<MatrixView *>(u"matrix"_s);
        auto *rows = dashboard->findChild<QScrollArea *>(u"matrixRows"_s);
        QVERIFY(matrix && rows);
        const QList<QWidget *> controls{search, dashboard->findChild<QWidget *>(u"onlyAvailable"_s),
                                        dashboard->findChild<QWidget *>(u"automatic"_s),
                                        dashboard->findChild<QWidget *>(u"refreshButton"_s)};
        auto *link = dashboard->findChild<QWidget *>(u"productLink"_s);

        // Once with the full list, once cut down by a search, and once with the full list again:
        // the matrix has to remain a single stop while its rows come and go.
        for (const QString &text : {QString(), u"rosen"_s, QString()}) {
            search->setText(text);
            QCoreApplication::processEvents();
            search->setFocus(Qt::OtherFocusReason);
            QTRY_COMPARE(QApplication::focusWidget(), search);
            QList<QWidget *> order{search};
            // Stops at 60 entries in case Tab runs in a circle that does not contain the link. The
            // comparison after the loop then fails, where the loop would otherwise not end.
            while (order.size() < 60 && order.last() != link) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                order.append(QApplication::focusWidget());
            }
            QCOMPARE(order, controls + QList<QWidget *>({matrix, link}));
            // And back again.
            QTest::keyClick(link, Qt::Key_Backtab);
            QCOMPARE(QApplication::focusWidget(), matrix);
            QTest::keyClick(matrix, Qt::Key_Backtab);
            QCOMPARE(QApplication::focusWidget(), controls.last());
        }
    }

    // Ctrl+F (the platform's Find) goes to the search field from anywhere in the window, its
    // text selected; Escape in the field empties it and lists every store again.
    void searchKeys()
    {
        TestClock clock(launchPlus(3600));
        auto dashboard = makeDashboard(nowhere, clock);
        dashboard->resize(1300, 950);
        showActive(dashboard.get());
        auto *search = dashboard->findChild<QLineEdit *>(u"searchField"_s);
        auto *matrix = dashboard->findChild<MatrixView *>(u"matrix"_s);
        search->setText(u"köln"_s);
        // Two stores match the search text. The number falls from 16 and has to be back at 16
        // after Escape.
        QCOMPARE(matrix->shownStores().size(), std::size_t(2));

        // The focus is moved away first, so the shortcut really has to bring it back. The key is
        // sent to whatever has the focus, as it would be when typed.
        matrix->setFocus(Qt::TabFocusReason);
        QTest::keySequence(QApplication::focusWidget(), QKeySequence::Find);
        QCOMPARE(QApplication::focusWidget(), search);
        QCOMPARE(search->selectedText(), u"köln"_s);

        QTest::keyClick(search, Qt::Key_Escape);
        QCOMPARE(search->text(), QString());
        QCOMPARE(dashboard->search(), QString());
        QCOMPARE(matrix->shownStores().size(), std::size_t(16));
        // Escape clears the text but leaves the focus in the field, so the user can type the next
        // search straight away.
        QCOMPARE(QApplication::focusWidget(), search);
    }

    // Links report the Link role and the product mark Graphic. Tiles, symbol labels, the notice
    // and the cells are announced once: no element of the tree repeats what an element around it
    // already says.
    void accessibility_data()
    {
        QTest::addColumn<double>("offset");
        QTest::newRow("before the launch") << -3600.0;
        QTest::newRow("live, with a reading") << 3600.0;
    }

    void accessibility()
    {
        QFETCH(double, offset);
        BrowserCatcher browser;
        QDesktopServices::setUrlHandler(u"http"_s, &browser, "open");
        TestClock clock(launchPlus(offset));
        auto dashboard = makeDashboard(nowhere, clock);
        Radar &radar = dashboard->radar();
        const Reading heute{u"Heute abholbar"_s, true, radar.now()};
        // The reading carries the tracker's present time and is therefore fresh. In the row after
        // the launch this makes the cell read "Abholbar"; before it the cell is not checked.
        RadarTestAccess(radar).setPickup(readingKey(u"rosen", Variant::all().at(0).id), heute);
        // Makes the error notice appear, so that it is part of the tree that is walked and its
        // name can be checked.
        RadarTestAccess(radar).setOutcome(Radar::Outcome::partial);
        dashboard->resize(1300, 950);
        dashboard->show();
        QVERIFY(QTest::qWaitForWindowExposed(dashboard.get()));

        const auto interfaceOf = [&](const QString &name) {
            QWidget *widget = dashboard->findChild<QWidget *>(name);
            return widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
        };

        // The whole tree, from the dashboard down.
        int links = 0;
        QStringList repeats;
        // Goes down the tree and carries along the texts of the elements around the current one.
        // It is a std::function and not a plain lambda because it calls itself by name.
        const std::function<void(QAccessibleInterface *, const QStringList &)> walk =
            [&](QAccessibleInterface *node, const QStringList &around) {
                const QString name = node->text(QAccessible::Name);
                // An empty name is left out, as every text contains the empty one. The search is
                // for a part and not for equality: a label "16" inside a tile "Apple Stores: 16"
                // would also be read twice.
                for (const QString &outer : around) {
                    if (!name.isEmpty() && outer.contains(name))
                        repeats.append(name + u" in "_s + outer);
                }
                if (qobject_cast<LinkButton *>(node->object())) {
                    ++links;
                    if (node->role() != QAccessible::Link)
                        repeats.append(name + u" is not a link"_s);
                }
                // A copy for the children of this element. Siblings are not added to each other's
                // list, so two cells with the same words do not count as a repeat. The line break
                // keeps a name from matching across the end of one text and the start of the next.
                QStringList inner = around;
                inner.append(name + u'\n' + node->text(QAccessible::Description));
                for (int i = 0; i < node->childCount(); ++i)
                    walk(node->child(i), inner);
            };
        walk(QAccessible::queryAccessibleInterface(dashboard.get()), {});
        QVERIFY2(repeats.isEmpty(), qPrintable(repeats.join(u"; "_s)));
        QCOMPARE(links, 1); // the product link; the store links are the table's row headers

        QAccessibleInterface *mark = interfaceOf(u"productMark"_s);
        QCOMPARE(mark->role(), QAccessible::Graphic);
        QCOMPARE(mark->text(QAccessible::Name), u"iPhone Duo"_s);

        QAccessibleInterface *tile = interfaceOf(u"tile1"_s);
        QCOMPARE(tile->text(QAccessible::Name), u"Apple Stores: 16"_s);
        // The tile's labels are not offered separately, since the tile's own name already contains
        // title and value.
        QCOMPARE(tile->childCount(), 0);
        QAccessibleInterface *header = interfaceOf(u"headerLabel"_s);
        QCOMPARE(header->text(QAccessible::Name),
                 offset < 0 ? u"Start am 23. Oktober"_s : u"Store-Verfügbarkeit"_s);
        QCOMPARE(header->childCount(), 0);
        QAccessibleInterface *error = interfaceOf(u"errorLabel"_s);
        QCOMPARE(error->text(QAccessible::Name), RefreshNotice::partial);
        QCOMPARE(error->childCount(), 0);
        if (offset < 0) {
            // The title becomes the name and the longer text the description, so both are read
            // while the notice has no children of its own.
            QAccessibleInterface *notice = interfaceOf(u"prelaunchNotice"_s);
            QCOMPARE(notice->text(QAccessible::Name),
                     u"Die Store-Abfrage startet automatisch am 23.10.2026."_s);
            QVERIFY(notice->text(QAccessible::Description).startsWith(u"Bis dahin sind alle 16"_s));
            QCOMPARE(notice->childCount(), 0);
        } else {
            QAccessibleInterface *cell = interfaceOf(u"cell_rosen_MK2D4ZD/A"_s);
            QCOMPARE(cell->text(QAccessible::Name), u"Rosenstraße, Sternenweiß 256 GB: Abholbar"_s);
            // The shop's wording and the time, as plain text.
            QCOMPARE(cell->text(QAccessible::Description), cellToolTipText(heute));
            QCOMPARE(cell->childCount(), 0);
        }

        // A store row's header opens the store's page through its interface, as its link does.
        auto *matrix = dashboard->findChild<MatrixView *>(u"matrix"_s);
        QAccessibleInterface *table = interfaceOf(u"matrix"_s);
        QCOMPARE(table->role(), QAccessible::Table);
        const std::vector<Store> stores = matrix->shownStores();
        // The table's row is the store's place in the shown list, so it is searched for and not
        // written as a number that another order of stores would change.
        const int rosen = int(std::find_if(stores.begin(), stores.end(),
                                           [](const Store &s) { return s.id == u"rosen"; }) -
                              stores.begin());
        // Column 0 of the table holds the store names as row headers; the variants follow from
        // column 1.
        QAccessibleInterface *link = table->tableInterface()->cellAt(rosen, 0);
        QCOMPARE(link->role(), QAccessible::RowHeader);
        QCOMPARE(link->text(QAccessible::Name), u"München, Rosenstraße"_s);
        QAccessibleActionInterface *actions = link->actionInterface();
        QVERIFY(actions &&
                actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        // Pressing through the interface is what a screen reader does. It must lead to the same
        // address as a click on the store's link.
        actions->doAction(QAccessibleActionInterface::pressAction());
        QDesktopServices::unsetUrlHandler(u"http"_s);
        QCOMPARE(browser.opened,
                 QList<QUrl>{QUrl(u"http://127.0.0.1:9/de/retail/rosenstrasse/"_s)});
    }

    // Why a refresh fell short is told under the notice and as its accessible description; the
    // notice's own text stays as it is.
    void reasonBesideNotice_data()
    {
        QTest::addColumn<QString>("shop"); // closed, refusing, oneFieldMissing, expired, complete
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("why"); // %1: the port of the shop's address
        // The port is picked when the shop starts and is not known here, so the text keeps a place
        // for it.
        QTest::newRow("port closed")
            << u"closed"_s << ShopAnswers::noDataNotice
            << u"16 von 16 Abfragen: keine Verbindung zu 127.0.0.1:%1 (Verbindung abgelehnt)"_s;
        // One location, 50667, is still answered. That is the difference between a partial result
        // and none.
        QTest::newRow("15 of 16 refused") << u"refusing"_s << ShopAnswers::partialNotice
                                          << u"15 von 16 Abfragen: vom Shop abgelehnt (503)"_s;
        QTest::newRow("one field unknown") << u"oneFieldMissing"_s << ShopAnswers::partialNotice
                                           << u"1 Feld ohne bekannten Zustand"_s;
        QTest::newRow("expired certificate")
            << u"expired"_s << ShopAnswers::noDataNotice
            << u"16 von 16 Abfragen: Zertifikat von 127.0.0.1 abgelehnt (abgelaufen)"_s;
        QTest::newRow("complete") << u"complete"_s << QString() << QString();
    }

    void reasonBesideNotice()
    {
        QFETCH(QString, shop);
        QFETCH(QString, notice);
        QFETCH(QString, why);

        TestShop testShop;
        QVERIFY(testShop.start());
        // The handler decides by location. In "refusing" one of sixteen gets through; in
        // "oneFieldMissing" one location's answer is made with another argument, which leaves one
        // field unknown; in the remaining cases the shop answers in full.
        testShop.setHandler([shop](const TestShop::Request &request) {
            const QString location = ShopAnswers::locationOf(request);
            if (shop == u"refusing" && location != u"50667")
                return TestShop::Answer::withStatus(503);
            return TestShop::Answer::json(ShopAnswers::answerFor(
                location, {}, shop == u"oneFieldMissing" && location == u"80993" ? 5 : -1));
        });
        // Read while the shop still runs. For "closed" it is then stopped, and the address points
        // to a port that refuses connections.
        QUrl address = testShop.url();
        QTemporaryDir folder;
        TlsFront front;
        // Kept so that it can be put back: the default configuration applies to the whole process,
        // and the later tests must not inherit the test authority.
        const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
        if (shop == u"closed") {
            testShop.stop();
        } else if (shop == u"expired") {
            TestCertificates certificates(folder.path());
            QVERIFY2(certificates.isValid(), qPrintable(certificates.error()));
            const auto identity = certificates.server(TestCertificates::Server::expired);
            QVERIFY(front.start(testShop.port(), identity.certificate, identity.key));
            address = front.url();
            // The test authority is made the trusted one, so the certificate cannot be turned down
            // for an unknown issuer. Its expiry is left as the cause, which the reason line has to
            // name.
            QSslConfiguration trusting = before;
            trusting.setCaCertificates({certificates.ca()});
            QSslConfiguration::setDefaultConfiguration(trusting);
        }
        // A guard and not a line at the end: a failed check returns from the test at once, and the
        // configuration has to be restored then too.
        const auto restore =
            qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(before); });

        TestClock clock(launchPlus(3600));
        auto dashboard = makeDashboard(address, clock);
        dashboard->resize(1300, 950);
        showActive(dashboard.get());
        auto *noticePanel = dashboard->findChild<QWidget *>(u"errorNotice"_s);
        auto *noticeText = dashboard->findChild<QLabel *>(u"errorText"_s);
        auto *reason = dashboard->findChild<QLabel *>(u"errorReason"_s);
        QVERIFY(noticePanel && noticeText && reason);

        QVERIFY(dashboard->radar().refresh());
        QTRY_VERIFY_WITH_TIMEOUT(!dashboard->radar().busy(), 20000);
        QCoreApplication::processEvents();
        if (notice.isEmpty()) {
            QVERIFY(!noticePanel->isVisible());
            return;
        }
        // arg() is called only where there is a place to fill, as Qt prints a warning when the
        // text has none.
        const QString expected = why.contains(u"%1") ? why.arg(address.port()) : why;
        QVERIFY(noticePanel->isVisible());
        QCOMPARE(noticeText->text(), notice);
        QVERIFY(reason->isVisible());
        QCOMPARE(reason->text(), expected);
        QCOMPARE(reason->textFormat(), Qt::PlainText);
        QAccessibleInterface *announced = QAccessible::queryAccessibleInterface(noticePanel);
        QCOMPARE(announced->text(QAccessible::Name), notice);
        QCOMPARE(announced->text(QAccessible::Description), expected);
        QCOMPARE(announced->childCount(), 0); // the notice and its reason are read once
        // The shop sits behind the TLS front. No request may get through to it when the handshake
        // ends over the certificate.
        if (shop == u"expired")
            QCOMPARE(testShop.requestCount(), 0); // the certificate check held
    }

    // After a refusal without a wait, the reason line says when the automatic refresh asks
    // again: twice five minutes after the refused one, in the time the window shows; not while
    // automatic refreshing is off; gone with the notice after a complete refresh.
    void reasonTellsTheNextAttempt()
    {
        TestShop shop;
        QVERIFY(shop.start());
        // Captured by reference, so that setting it to false further down changes the answers of
        // the running shop.
        bool refusing = true;
        shop.setHandler([&refusing](const TestShop::Request &request) {
            if (refusing)
                return TestShop::Answer::withStatus(403, "text/html", "<p>Gesperrt</p>");
            return TestShop::Answer::json(ShopAnswers::answerFor(ShopAnswers::locationOf(request)));
        });
        TestClock clock(launchPlus(3600));
        auto dashboard = makeDashboard(shop.url(), clock);
        dashboard->resize(1300, 950);
        showActive(dashboard.get());
        auto *noticePanel = dashboard->findChild<QWidget *>(u"errorNotice"_s);
        auto *reason = dashboard->findChild<QLabel *>(u"errorReason"_s);
        QVERIFY(noticePanel && reason);

        RefreshLoop &loop = dashboard->loop();
        // Ticks come without the usual pause. The clock is a TestClock and does not move by
        // itself, so quick ticks do not bring the next refresh any nearer.
        loop.setTickInterval(0);
        loop.start();
        QTRY_VERIFY_WITH_TIMEOUT(!dashboard->radar().busy(), 20000);
        QCoreApplication::processEvents();
        QVERIFY(noticePanel->isVisible());
        // The refused refresh was made at launch + 3600 s. The usual 300 s are doubled to 600 s,
        // so the next attempt is due at launch + 4200 s.
        const QString next =
            u"nächster automatischer Versuch um "_s + cellTimeText(launchPlus(3600 + 600));
        const QString failures = dashboard->radar().failures().summary();
        QVERIFY(failures.contains(u"vom Shop abgelehnt (403)"_s));
        QCOMPARE(reason->text(), failures + u"; "_s + next);
        QAccessibleInterface *announced = QAccessible::queryAccessibleInterface(noticePanel);
        QCOMPARE(announced->text(QAccessible::Description), reason->text());

        // Switching off takes away the second half of the line and leaves the failures, which are
        // still true. Switching on again brings back the same time, so the longer wait is not lost
        // by it.
        QTest::mouseClick(dashboard->findChild<QCheckBox *>(u"automatic"_s), Qt::LeftButton);
        QVERIFY(!m_automatic->value());
        QCOMPARE(reason->text(), failures);
        QTest::mouseClick(dashboard->findChild<QCheckBox *>(u"automatic"_s), Qt::LeftButton);
        QCOMPARE(reason->text(), failures + u"; "_s + next);

        // The button asks at once; complete, it restores the five minutes and the line goes.
        refusing = false;
        // One minute after the refusal and well before the 600 s are over, so the loop does not
        // yet ask. The refresh that follows is the one made by hand.
        clock.set(launchPlus(3660));
        QVERIFY(dashboard->radar().refresh());
        QTRY_VERIFY_WITH_TIMEOUT(!dashboard->radar().busy(), 20000);
        QCoreApplication::processEvents();
        QVERIFY(!noticePanel->isVisible());
        // Besides the line, the loop's own state has to be back: 300 s between refreshes and no
        // time to wait for. Otherwise the next automatic refresh would come late although the shop
        // answers.
        QCOMPARE(loop.interval(), 300.0);
        QCOMPARE(loop.backedOffUntil(), std::nullopt);
    }

    // A refusal with a wait: the reason line says until when the shop asked to wait, the button
    // still asks at once, and a complete refresh takes the line away with the notice.
    void reasonTellsTheShopsWait()
    {
        TestShop shop;
        QVERIFY(shop.start());
        bool refusing = true;
        shop.setHandler([&refusing](const TestShop::Request &request) {
            if (!refusing)
                return TestShop::Answer::json(
                    ShopAnswers::answerFor(ShopAnswers::locationOf(request)));
            TestShop::Answer answer =
                TestShop::Answer::withStatus(503, "text/html", "<p>Später</p>");
            // 600 seconds, counted from the refusal at launch + 3600 s. The line therefore names
            // the time of launch + 4200 s.
            answer.header("Retry-After", "600");
            return answer;
        });
        TestClock clock(launchPlus(3600));
        auto dashboard = makeDashboard(shop.url(), clock);
        dashboard->resize(1300, 950);
        showActive(dashboard.get());
        auto *noticePanel = dashboard->findChild<QWidget *>(u"errorNotice"_s);
        auto *reason = dashboard->findChild<QLabel *>(u"errorReason"_s);
        QVERIFY(noticePanel && reason);

        // The loop is not started here. The wait is learned from the answer to a refresh made by
        // hand and is shown all the same.
        QVERIFY(dashboard->radar().refresh());
        QTRY_VERIFY_WITH_TIMEOUT(!dashboard->radar().busy(), 20000);
        QCoreApplication::processEvents();
        QVERIFY(noticePanel->isVisible());
        const QString failures = dashboard->radar().failures().summary();
        QVERIFY(failures.contains(u"vom Shop abgelehnt (503"_s));
        QCOMPARE(reason->text(), failures + u"; der Shop bittet bis "_s +
                                     cellTimeText(launchPlus(3600 + 600)) + u" zu warten"_s);
        QAccessibleInterface *announced = QAccessible::queryAccessibleInterface(noticePanel);
        QCOMPARE(announced->text(QAccessible::Description), reason->text());

        refusing = false;
        // The difference is what counts, so the number of requests the refused refresh sent does
        // not matter.
        const int before = shop.requestCount();
        clock.set(launchPlus(3660));
        QVERIFY(dashboard->radar().refresh());
        QTRY_VERIFY_WITH_TIMEOUT(!dashboard->radar().busy(), 20000);
        QCoreApplication::processEvents();
        // All sixteen stores are asked at launch + 3660 s although the shop's wait lasts until
        // launch + 4200 s: the wait does not hold back a refresh made by hand.
        QCOMPARE(shop.requestCount(), before + 16);
        QVERIFY(!noticePanel->isVisible());
    }

    // While a refresh runs, the notice keeps what the last refresh left, so that the controls row
    // and the matrix stay where they are and the refresh button stays under the pointer; the
    // notice changes at most once, when the refresh ends. Started from the keyboard, the button
    // takes the focus back at the end, and no store link holds it meanwhile.
    void steadyDuringRefresh_data()
    {
        QTest::addColumn<QString>("second"); // how the shop answers the second refresh
        QTest::addColumn<QString>("after");  // the notice after it; empty for none
        QTest::newRow("ends without a notice") << u"answers"_s << QString();
        QTest::newRow("ends with the same notice") << u"errors"_s << ShopAnswers::noDataNotice;
        QTest::newRow("ends with another notice") << u"half"_s << ShopAnswers::partialNotice;
    }

    void steadyDuringRefresh()
    {
        QFETCH(QString, second);
        QFETCH(QString, after);
        TestShop shop;
        QVERIFY(shop.start());
        // The first refresh is refused everywhere; the second answers slowly, four at a time.
        shop.setHandler([second](const TestShop::Request &request) {
            constexpr int slowMs = 120;
            // The index runs on over both refreshes: 0 to 15 are the first, 16 to 31 the second.
            // For "half" requests 16 to 23 are answered and 24 to 31 fail, which makes the second
            // result a partial one.
            const bool answers =
                request.index >= 16 &&
                (second == u"answers"_s || (second == u"half"_s && request.index < 24));
            if (!answers)
                return TestShop::Answer::withStatus(500).delayed(request.index >= 16 ? slowMs : 0);
            return TestShop::Answer::json(ShopAnswers::answerFor(ShopAnswers::locationOf(request)))
                .delayed(slowMs);
        });
        TestClock clock(launchPlus(3600));
        auto dashboard = makeDashboard(shop.url(), clock);
        Radar &radar = dashboard->radar();
        dashboard->resize(1300, 950);
        showActive(dashboard.get());
        auto *button = dashboard->findChild<ProminentButton *>(u"refreshButton"_s);
        auto *notice = dashboard->findChild<QWidget *>(u"errorNotice"_s);
        auto *noticeText = dashboard->findChild<QLabel *>(u"errorText"_s);
        auto *matrix = dashboard->findChild<QWidget *>(u"matrix"_s);
        QVERIFY(button && notice && noticeText && matrix);

        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(!radar.busy());
        QTRY_VERIFY(notice->isVisible());
        QCOMPARE(noticeText->text(), ShopAnswers::noDataNotice);

        // The place in the dashboard and not in the parent, so that a move shows also when a whole
        // row is shifted.
        const auto place = [&](QWidget *widget) {
            return QRect(widget->mapTo(dashboard.get(), QPoint(0, 0)), widget->size());
        };
        const auto shown = [&] { return notice->isVisible() ? noticeText->text() : QString(); };
        // The notice has just appeared and pushed the rest down. The layout has to settle before
        // the places are noted, or the comparison would start from the old ones.
        QCoreApplication::processEvents();
        const QRect buttonBefore = place(button);
        const QRect matrixBefore = place(matrix);

        // The second refresh, from the keyboard.
        auto *automatic = dashboard->findChild<QCheckBox *>(u"automatic"_s);
        // The focus arrives at the button by a real Tab, because the ring is meant for the
        // keyboard. A click would start the refresh without testing that the focus comes back.
        automatic->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(automatic, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button);
        QVERIFY(button->showsFocusRing());
        QTest::keyClick(button, Qt::Key_Space);
        QVERIFY(radar.busy());
        QStringList notices{shown()};
        QList<QRect> buttonPlaces;
        QList<QString> texts;
        // Looks at the window about every 15 ms while the refresh runs. Sixteen answers of 120 ms,
        // four at a time, take around half a second, so there are many looks, and a short jump of
        // the layout has a good chance of being seen.
        while (radar.busy()) {
            QTest::qWait(15);
            // The refresh may have ended during the wait. What is shown then belongs to the end,
            // where the notice may change, and must not be noted as a state of the running
            // refresh.
            if (!radar.busy())
                break;
            if (notices.last() != shown())
                notices.append(shown());
            if (!buttonPlaces.contains(place(button)))
                buttonPlaces.append(place(button));
            if (!texts.contains(button->text()))
                texts.append(button->text());
            QCOMPARE(place(matrix), matrixBefore);
            // The disabled button cannot keep the focus. Having none meanwhile is fine, but it
            // must not land on a widget inside the matrix, where the next key would open a store's
            // page.
            QWidget *focus = QApplication::focusWidget();
            QVERIFY2(!focus || !matrix->isAncestorOf(focus),
                     qPrintable(focus ? focus->objectName() : QString()));
        }
        QCOMPARE(notices, QStringList{ShopAnswers::noDataNotice}); // unchanged while busy
        QCOMPARE(buttonPlaces, QList<QRect>{buttonBefore});
        QVERIFY2(texts.size() > 1, qPrintable(texts.join(u", "_s))); // the counter did count

        // The one change, at the end: with a notice still shown, nothing moves even then.
        QTRY_COMPARE(shown(), after);
        QCoreApplication::processEvents();
        // When the notice disappears, the rows below it move up, so the place is compared only if
        // a notice remains.
        if (!after.isEmpty())
            QCOMPARE(place(button), buttonBefore);
        QCOMPARE(button->text(), u"Aktualisieren"_s);
        // The button can take the focus again only after it has been enabled, which may need a
        // turn of the event loop. The ring has to come back too, as the refresh was started by the
        // keyboard.
        QTRY_COMPARE(QApplication::focusWidget(), button);
        QVERIFY(button->showsFocusRing());
    }

    // The focused refresh button is told apart from the unfocused one by a ring in the focus
    // colour around its fill.
    void refreshFocusRing()
    {
        TestClock clock(launchPlus(3600));
        auto dashboard = makeDashboard(nowhere, clock);
        dashboard->resize(1300, 950);
        showActive(dashboard.get());
        auto *button = dashboard->findChild<ProminentButton *>(u"refreshButton"_s);
        auto *automatic = dashboard->findChild<QCheckBox *>(u"automatic"_s);
        // As on screen: grab() of the button alone would fill its margin with its own background.
        const auto shot = [&] {
            return dashboard
                ->grab(QRect(button->mapTo(dashboard.get(), QPoint(0, 0)), button->size()))
                .toImage();
        };
        // The same button is pictured twice in one window, first without and then with the focus,
        // so the focus is the one difference between the images.
        automatic->setFocus(Qt::TabFocusReason);
        QVERIFY(!button->showsFocusRing());
        const QImage unfocused = shot();
        QTest::keyClick(automatic, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button);
        QVERIFY(button->showsFocusRing());
        const QImage focused = shot();
        QCOMPARE(focused.size(), unfocused.size());

        // Along the middle of the left and right edges: the ring when focused, nothing before.
        const qreal ratio = focused.devicePixelRatio();
        const int y = int(button->height() / 2 * ratio);
        // Two colours count as near if red, green and blue differ by less than 40 each, which
        // leaves room for smoothed edges. The first colour also has to be fairly opaque, so that a
        // transparent pixel does not pass as the ring.
        const auto near = [](QColor a, QColor b) {
            return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 &&
                   qAbs(a.blue() - b.blue()) < 40 && a.alpha() > 100;
        };
        for (const int x : {int(ratio), focused.width() - 1 - int(ratio)}) {
            QVERIFY2(near(focused.pixelColor(x, y), Style::focus()),
                     qPrintable(focused.pixelColor(x, y).name(QColor::HexArgb)));
            QVERIFY(!near(unfocused.pixelColor(x, y), Style::focus()));
        }
        // The gap between the ring and the fill keeps the two apart.
        const int gap = int((ProminentButton::ringWidth + 0.5) * ratio);
        QVERIFY2(!near(focused.pixelColor(gap, y), Style::focus()),
                 qPrintable(focused.pixelColor(gap, y).name(QColor::HexArgb)));
    }

    // Two windows: their own trackers, search texts and filters; one "Alle 5 Minuten".
    void twoWindows()
    {
        TestClock clock(launchPlus(3600));
        AbholscoutWindows windows(
            m_network, *m_automatic,
            {nowhere, cachePath(), clock.clock(), Dashboard::LoopStart::manually});
        QWidget *first = windows.openWindow();
        showActive(first);
        // Made after the first window was opened, so the count of 1 stands for the window that
        // Ctrl+N opens.
        QSignalSpy opened(&windows, &AbholscoutWindows::windowOpened);
        QTest::keyClick(first, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(windows.windows().size(), 2);
        QWidget *second = windows.windows().at(1);
        QVERIFY(second != first);
        QCOMPARE(second->windowTitle(), u"Abholscout"_s);
        QVERIFY(QTest::qWaitForWindowExposed(second));

        Dashboard *one = AbholscoutWindows::dashboardOf(first);
        Dashboard *two = AbholscoutWindows::dashboardOf(second);
        // Each window has a tracker of its own, so a state set in one through RadarTestAccess does
        // not reach the other.
        QVERIFY(one && two && &one->radar() != &two->radar());
        auto *matrixOne = one->findChild<MatrixView *>(u"matrix"_s);
        auto *matrixTwo = two->findChild<MatrixView *>(u"matrix"_s);

        QTest::keyClicks(one->findChild<QLineEdit *>(u"searchField"_s), u"rosen"_s);
        QCOMPARE(one->search(), u"rosen"_s);
        QCOMPARE(matrixOne->search(), u"rosen"_s);
        QCOMPARE(two->search(), QString());
        QCOMPARE(matrixTwo->search(), QString());

        QTest::mouseClick(two->findChild<QCheckBox *>(u"onlyAvailable"_s), Qt::LeftButton);
        QVERIFY(two->onlyAvailable());
        QVERIFY(matrixTwo->onlyAvailable());
        QVERIFY(!one->onlyAvailable());
        QVERIFY(!matrixOne->onlyAvailable());

        auto *automaticOne = one->findChild<QCheckBox *>(u"automatic"_s);
        auto *automaticTwo = two->findChild<QCheckBox *>(u"automatic"_s);
        QVERIFY(automaticOne->isChecked() && automaticTwo->isChecked());
        // One click in the first window: the box in the second follows, since both show the same
        // AutomaticSetting.
        QTest::mouseClick(automaticOne, Qt::LeftButton);
        QVERIFY(!automaticOne->isChecked());
        QVERIFY(!automaticTwo->isChecked());
        QVERIFY(!m_automatic->value());
        // The loops read it: at the next tick, 300 s after the last attempt, no refresh is due.
        RadarTestAccess(two->radar()).setLastAttempt(two->radar().now() - Seconds(400));
        QVERIFY(!RefreshLoop::refreshDue(true, two->radar(), m_automatic->value()));
        // Remembered across a restart.
        QCOMPARE(QSettings().value(u"automatic"_s).toBool(), false);
        // A second AutomaticSetting reads what is stored, as a newly started application would.
        // That tells the stored value apart from the one held in memory.
        QCOMPARE(AutomaticSetting().value(), false);

        QTest::mouseClick(automaticTwo, Qt::LeftButton);
        QVERIFY(automaticOne->isChecked());
        QCOMPARE(AutomaticSetting().value(), true);

        // Closing one window leaves the other.
        QPointer<QWidget> closing = first;
        first->close();
        QTRY_VERIFY(closing.isNull());
        QCOMPARE(windows.windows(), QList<QWidget *>{second});
    }

    // "Sparsam abfragen" sits in the controls' menu, off by default; every window's tracker
    // follows it, a window opened later too, and it is kept in the settings.
    void frugalSetting()
    {
        TestClock clock(launchPlus(3600));
        AbholscoutWindows windows(
            m_network, *m_automatic,
            {nowhere, cachePath(), clock.clock(), Dashboard::LoopStart::manually});
        Dashboard *one = AbholscoutWindows::dashboardOf(windows.openWindow());
        Dashboard *two = AbholscoutWindows::dashboardOf(windows.openWindow());
        QVERIFY(one && two);
        auto *controls = one->findChild<QWidget *>(u"controls"_s);
        QVERIFY(controls);
        // With this policy Qt builds the context menu from the widget's own actions, so finding
        // the action in actions() is enough to know that the menu offers it.
        QCOMPARE(controls->contextMenuPolicy(), Qt::ActionsContextMenu);
        QAction *frugal = one->frugalAction();
        QVERIFY(controls->actions().contains(frugal));
        QCOMPARE(frugal->text(), u"Sparsam abfragen"_s);
        QVERIFY(frugal->isCheckable() && !frugal->isChecked());
        QVERIFY(!one->radar().frugal() && !two->radar().frugal());

        frugal->trigger();
        QVERIFY(one->radar().frugal() && two->radar().frugal());
        QVERIFY(two->frugalAction()->isChecked());
        QCOMPARE(QSettings().value(u"frugal"_s), QVariant(true));
        // Opened after the switch: it cannot have seen the change as a signal and has to take the
        // present value when it is made.
        Dashboard *three = AbholscoutWindows::dashboardOf(windows.openWindow());
        QVERIFY(three && three->frugalAction()->isChecked() && three->radar().frugal());

        // The button counts the queries the refresh plans, fewer when it leaves some out.
        RadarTestAccess(two->radar()).setStatus({.busy = true, .completed = 2, .planned = 5});
        QCOMPARE(two->findChild<QPushButton *>(u"refreshButton"_s)->text(), u"2 / 5"_s);
        RadarTestAccess(two->radar()).setStatus({});

        // Switched off from another window than the one it was switched on in, so the setting is
        // shown to work both ways.
        two->frugalAction()->trigger();
        QVERIFY(!one->radar().frugal() && !two->radar().frugal() && !three->radar().frugal());
        QVERIFY(!frugal->isChecked());
        QCOMPARE(QSettings().value(u"frugal"_s), QVariant(false));
    }

    void automaticSetting()
    {
        // Default on, when nothing is stored.
        QCOMPARE(m_automatic->value(), true);
        QSignalSpy changed(m_automatic.get(), &AutomaticSetting::changed);
        // Setting the value it already has sends no signal. The windows answer this signal by
        // changing their boxes, so a needless one would run through all of them.
        m_automatic->setValue(true);
        QCOMPARE(changed.count(), 0);
        m_automatic->setValue(false);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toBool(), false);
        // Stored at once and not at the end of the program, so another instance can see it.
        QCOMPARE(QSettings().value(u"automatic"_s), QVariant(false));
    }

    // reload() reads the file only when it has changed, and must notice every way another
    // instance (or the user) can change it.
    void automaticFollowsTheFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("expected");

        // The test first stores "false", so a row that expects true can pass only if the file was
        // really read again.
        const QByteArray on("[General]\nautomatic=true\n");
        QTest::newRow("rewritten in place") << u"in place"_s << on << true;
        QTest::newRow("replaced by a new file, as QSettings writes") << u"replaced"_s << on << true;
        QTest::newRow("removed: the default") << u"removed"_s << QByteArray() << true;
        // The file differs in content and length but not in the value. It may be read again, yet
        // no change may be reported.
        QTest::newRow("rewritten with the same value")
            << u"in place"_s << QByteArray("[General]\nautomatic=false\n# other\n") << false;
    }

    void automaticFollowsTheFile()
    {
        QFETCH(QString, how);
        QFETCH(QByteArray, content);
        QFETCH(bool, expected);

        // Start from false, the opposite of the default. The removed file then also shows as a
        // change, back to true.
        m_automatic->setValue(false);
        QCOMPARE(m_automatic->reload(), false); // its own write, read back once
        QSignalSpy changed(m_automatic.get(), &AutomaticSetting::changed);
        QCOMPARE(m_automatic->reload(), false); // nothing changed
        QCOMPARE(changed.count(), 0);

        const QString file = QSettings().fileName();
        QVERIFY(QFileInfo::exists(file));
        if (how == u"removed")
            QVERIFY(QFile::remove(file));
        else
            QVERIFY(writeAsAnotherProcess(file, how, content));
        QCOMPARE(m_automatic->reload(), expected);
        // The value before was false, so one signal is expected exactly where the new value is
        // true, and none where it stays false.
        QCOMPARE(changed.count(), expected ? 1 : 0);
        QCOMPARE(m_automatic->value(), expected);
    }

    // Another running Abholscout, or the user, switches "Alle 5 Minuten" off and on again: the
    // window follows without being asked, however the file was written, also when its folder
    // did not exist when the window opened.
    void automaticChangedByAnotherInstance_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("folderAtStart");

        QTest::newRow("rewritten in place") << u"in place"_s << true;
        QTest::newRow("replaced by a new file, as QSettings writes") << u"replaced"_s << true;
        QTest::newRow("folder made after the start") << u"replaced"_s << false;
        QTest::newRow("folder made after the start, written in place") << u"in place"_s << false;
    }

    void automaticChangedByAnotherInstance()
    {
        QFETCH(QString, how);
        QFETCH(bool, folderAtStart);

        const QString file = QSettings().fileName();
        const QString folder = QFileInfo(file).absolutePath();
        // The setting made by init() goes first, so that the new one below meets the folder in the
        // state this row wants and sets up its watch on that.
        m_automatic.reset();
        if (folderAtStart)
            QVERIFY(QDir().mkpath(folder));
        else
            QVERIFY(QDir(folder).removeRecursively());
        m_automatic = std::make_unique<AutomaticSetting>();

        const TestClock clock(Launch::date() + Seconds(3600));
        const auto dashboard = makeDashboard(QUrl(u"http://127.0.0.1:9"_s), clock);
        auto *box = dashboard->findChild<QCheckBox *>(u"automatic"_s);
        QVERIFY(box->isChecked());
        dashboard->loop().setTickInterval(0);
        // One tick with nothing changed: an absent file or folder must leave the default standing.
        dashboard->loop().tick();
        QVERIFY(box->isChecked());

        // Makes the folder if it is not there, as another instance would on its first save.
        // mkpath() also succeeds when the folder exists, so one function serves all rows.
        const auto write = [&](const QByteArray &content) {
            return QDir().mkpath(folder) && writeAsAnotherProcess(file, how, content);
        };
        QVERIFY(write("[General]\nautomatic=false\n# written by another instance\n"));
        // The change arrives through the event loop, so the test waits for it and does not call
        // reload() itself.
        QTRY_VERIFY(!box->isChecked());
        QVERIFY(!m_automatic->value());
        QVERIFY(!m_automatic->current());

        // Again, once the first change has been taken in (a new file, its watch renewed).
        QVERIFY(write("[General]\nautomatic=true\n"));
        QTRY_VERIFY(box->isChecked());
        QVERIFY(m_automatic->current());
    }

    // Where the system refuses to watch the settings (no inotify watches left, or, as here, no
    // right to read their folder), the setting still follows a change made by another process,
    // tick by tick, and says so once; Qt's own warning (for a full table of watches it reads
    // "Kein freier Speicherplatz auf dem Gerät") is not said at every tick. In a second process
    // that may not read the folder; as root, in a user namespace of its own, where root's right
    // to read every folder does not hold.
    void automaticWhereNothingCanBeWatched_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("rewritten in place") << u"in place"_s;
        QTest::newRow("replaced by a new file, as QSettings writes") << u"replaced"_s;
    }

    void automaticWhereNothingCanBeWatched()
    {
        QFETCH(QString, how);
        // A settings folder of its own, apart from the one of the whole run, because its rights
        // are changed below and another process works in it.
        QTemporaryDir settings;
        QVERIFY(settings.isValid());
        const QString folder = settings.filePath(u"Abholscout"_s);
        const QString file = folder + u"/Abholscout.conf"_s;
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeAsAnotherProcess(file, how, "[General]\nautomatic=true\n"));
        // Written and searched, not read: a watch needs the right to read what it watches.
        QVERIFY(QFile::setPermissions(folder, QFile::WriteOwner | QFile::ExeOwner));
        // The right to read is given back at the end, also after a failed check, because the
        // temporary folder could not be listed and removed without it.
        const auto readable = qScopeGuard([&folder] {
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });

        QProcess watcher;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The message that is compared at the end is German, and so are the system's texts that a
        // warning of Qt would contain.
        environment.insert(u"LC_ALL"_s, u"de_DE.UTF-8"_s);
        watcher.setProcessEnvironment(environment);
        if (::geteuid() == 0) {
            // Runs in the child process after the fork and before the program starts, so the
            // test's own process keeps its rights. Exit code 77 is the sign that the namespace
            // could not be made; the test is then skipped.
            watcher.setChildProcessModifier([] {
                if (::unshare(CLONE_NEWUSER) != 0)
                    ::_exit(77);
            });
        }
        watcher.start(QStringLiteral(SETTING_WATCHER), {settings.path()});
        QVERIFY(watcher.waitForStarted(10000));
        // One line to the process stands for one tick, and it answers with one line, the value it
        // holds. The loop collects output until a line is complete, for at most 10 s per wait; an
        // empty answer means that none came.
        const auto tick = [&watcher] {
            watcher.write("\n");
            while (!watcher.canReadLine() && watcher.waitForReadyRead(10000)) {
            }
            return watcher.readLine().trimmed();
        };
        const QByteArray first = tick();
        if (first.isEmpty() && watcher.waitForFinished(10000) && watcher.exitCode() == 77)
            QSKIP("no user namespace of its own for the second process");
        QCOMPARE(first, QByteArray("true"));

        QVERIFY(writeAsAnotherProcess(file, how, "[General]\nautomatic=false\n# another\n"));
        QCOMPARE(tick(), QByteArray("false"));
        // Further ticks without a change. They give a message that is repeated tick by tick the
        // chance to show up in the error output compared below.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(tick(), QByteArray("false"));
        QVERIFY(writeAsAnotherProcess(file, how, "[General]\nautomatic=true\n"));
        QCOMPARE(tick(), QByteArray("true"));

        // The end of its input ends the process, and its exit code and complete error output can
        // then be read.
        watcher.closeWriteChannel();
        QVERIFY(watcher.waitForFinished(10000));
        QCOMPARE(watcher.exitCode(), 0);
        // The whole output is compared, so one message has to be there once. A second one or a
        // warning from Qt would make the texts differ.
        QCOMPARE(QString::fromLocal8Bit(watcher.readAllStandardError()),
                 u"abholscout: Die Einstellungen in %1 lassen sich nicht beobachten; Änderungen "
                 "von außen werden stattdessen jede Sekunde nachgesehen.\n"_s.arg(file));
    }

    void automaticKeepsItsValueOverAnUnfitFile_data()
    {
        QTest::addColumn<UnfitFile::Kind>("kind");
        QTest::newRow("FIFO") << UnfitFile::Kind::fifo;
        QTest::newRow("file over the size bound") << UnfitFile::Kind::oversized;
    }

    // The settings file replaced by what is no settings file while the window runs: the re-read
    // that the file's watch asks for does not read it (a FIFO would block the window for good, a
    // huge file cost seconds); "automatic" stays as last read, and a change lasts in this process
    // and leaves the file alone. A reader of the FIFO would be fed "automatic=true".
    void automaticKeepsItsValueOverAnUnfitFile()
    {
        QFETCH(UnfitFile::Kind, kind);
        m_automatic->setValue(false);
        QCOMPARE(m_automatic->reload(), false); // its own write, read back once
        QSignalSpy changed(m_automatic.get(), &AutomaticSetting::changed);
        const QString file = QSettings().fileName();
        {
            // One byte over the bound is enough for the oversized file. Its content says true
            // while the setting holds false, so a reading of either kind would be noticed. The
            // object lives until the end of the block.
            const UnfitFile unfit(file, kind, "[General]\nautomatic=true\n",
                                  SettingsFiles::maxBytes + 1);
            QVERIFY(unfit.made());
            const QFileInfo before(file);
            QCOMPARE(m_automatic->reload(), false); // as the watch calls it
            m_automatic->setValue(true);
            // The value set in this process has to survive a reload, although it could not be
            // stored in the file.
            QCOMPARE(m_automatic->reload(), true);
            const QFileInfo after(file);
            // A save would put a regular file in the place of the FIFO or change the length of the
            // large one. Type and size have to be the same as before.
            QCOMPARE(after.isFile(), before.isFile());
            QCOMPARE(after.size(), before.size());
        }
        QCOMPARE(changed.size(), 1); // the change made here, and nothing else
        QCOMPARE(m_automatic->value(), true);
    }
};

// Supplies main() with a QApplication, which widgets need, and runs the slots of the class. The
// class is declared in a .cpp file, so the code that moc makes for it has to be included here.
QTEST_MAIN(tst_Dashboard)
#include "tst_dashboard.moc"
