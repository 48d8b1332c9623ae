#include "model/launch.h"
#include "support/testclock.h"
#include "support/testsettings.h"
#include "ui/abholscoutwindows.h"
#include "ui/automaticsetting.h"
#include "ui/dashboard.h"
#include "ui/style.h"
#include "ui/windowplacement.h"

#include <QApplication>
#include <QCursor>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {

const QUrl nowhere(u"http://127.0.0.1:9"_s);
const QMargins noFrame;
const QMargins titleBar(1, 22, 1, 1); // a window manager's frame: a title bar and thin borders

} // namespace

class tst_WindowPlacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_settings.isValid());
        useTestSettings(m_settings.path());
        // Two screens side by side, from screens-two.json.
        QCOMPARE(QGuiApplication::screens().size(), 2);
    }

    // A new window, then one cascaded from it: size, place and minimum size on a screen.
    void geometry_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("active"); // a null rect: the first window
        QTest::addColumn<QRect>("expected");
        QTest::addColumn<QSize>("minimum");

        const QSize standardMinimum(1140, 700);
        const QRect fullHd(0, 0, 1920, 1080);
        QTest::newRow("first, centred at the default size")
            << fullHd << noFrame << QRect() << QRect(310, 65, 1300, 950) << standardMinimum;
        QTest::newRow("first, the frame counted")
            << fullHd << titleBar << QRect() << QRect(310, 75, 1300, 950) << standardMinimum;
        // 1366 x 768 less a panel of 32 at the top: the height yields, the minimum holds.
        const QRect laptop(0, 32, 1366, 736);
        QTest::newRow("first, shorter than the default")
            << laptop << titleBar << QRect() << QRect(33, 54, 1300, 713) << standardMinimum;
        // A screen smaller than the minimum: both yield to it.
        const QRect netbook(1920, 0, 1024, 600);
        QTest::newRow("first, smaller than the minimum")
            << netbook << titleBar << QRect() << QRect(1921, 22, 1022, 577) << QSize(1022, 577);
        QTest::newRow("second, one step right and down")
            << fullHd << titleBar << QRect(310, 75, 1300, 950) << QRect(338, 103, 1300, 950)
            << standardMinimum;
        // Where the default size would leave the screen, the window gets smaller, down to the
        // minimum size; below that it starts again at the screen's edge.
        QTest::newRow("cascade shortened at the bottom")
            << fullHd << titleBar << QRect(338, 103, 1300, 950) << QRect(366, 131, 1300, 948)
            << standardMinimum;
        // Already at the top, and no room below for one more step at the minimum height.
        QTest::newRow("cascade sideways only") << laptop << titleBar << QRect(33, 54, 1300, 713)
                                               << QRect(61, 54, 1300, 713) << standardMinimum;
        QTest::newRow("cascade back to the left and the top")
            << laptop << titleBar << QRect(200, 70, 1140, 700) << QRect(1, 54, 1300, 713)
            << standardMinimum;
        // A screen no larger than the minimum has no room for a step: the window fills it.
        QTest::newRow("no room for a step") << netbook << titleBar << QRect(1921, 22, 1022, 577)
                                            << QRect(1921, 22, 1022, 577) << QSize(1022, 577);
    }

    void geometry()
    {
        QFETCH(QRect, available);
        QFETCH(QMargins, frame);
        QFETCH(QRect, active);
        QFETCH(QRect, expected);
        QFETCH(QSize, minimum);
        const QRect placed = active.isNull() ? WindowPlacement::first(available, frame)
                                             : WindowPlacement::cascaded(active, available, frame);
        QCOMPARE(placed, expected);
        QCOMPARE(WindowPlacement::minimumSize(available, frame), minimum);
        // Always wholly on the screen, frame included.
        QVERIFY(available.contains(placed.marginsAdded(frame)));
    }

    // The real windows: the screen under the mouse, the window in front.
    void windowsOnTheirScreens()
    {
        QTemporaryDir cache;
        QNetworkAccessManager network;
        AutomaticSetting automatic;
        TestClock clock(Launch::date() + Seconds(3600));
        AbholscoutWindows windows(network, automatic,
                                  {nowhere, cache.filePath(u"stores-v2.json"_s), clock.clock(),
                                   Dashboard::LoopStart::manually});

        QScreen *wide = screenNamed(u"wide"_s);
        QScreen *small = screenNamed(u"small"_s);
        QVERIFY(wide && small);
        QCursor::setPos(wide, wide->geometry().center());
        QCOMPARE(QGuiApplication::screenAt(QCursor::pos()), wide);
        QWidget *first = windows.openWindow();
        QVERIFY(QTest::qWaitForWindowExposed(first));
        QCOMPARE(first->screen(), wide);
        QCOMPARE(first->size(), QSize(Style::defaultWidth, Style::defaultHeight));
        QCOMPARE(first->minimumSize(), QSize(Style::minimumWidth, Style::minimumHeight));
        const QRect frame = first->frameGeometry();
        QVERIFY(wide->availableGeometry().contains(frame));
        // Centred, frame and all.
        QVERIFY(qAbs(frame.center().x() - wide->availableGeometry().center().x()) <= 1);
        QVERIFY(qAbs(frame.center().y() - wide->availableGeometry().center().y()) <= 1);

        // "Neues Fenster" from it: beside it, not on top of it, and still on the screen.
        QApplication::setActiveWindow(first);
        QVERIFY(QTest::qWaitForWindowActive(first));
        QTest::keyClick(first, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(windows.windows().size(), 2);
        QWidget *second = windows.windows().at(1);
        QVERIFY(QTest::qWaitForWindowExposed(second));
        QCOMPARE(second->pos(),
                 first->pos() + QPoint(WindowPlacement::cascadeStep, WindowPlacement::cascadeStep));
        QVERIFY(wide->availableGeometry().contains(second->frameGeometry()));

        // With none open, the next one opens on the screen under the mouse. On the small screen
        // the window and its minimum yield to the screen, so that nothing of the window, its
        // footer included, lies outside it.
        QPointer<QWidget> closing = second;
        first->close();
        second->close();
        QTRY_VERIFY(closing.isNull());
        QTRY_VERIFY(windows.windows().isEmpty());
        QCursor::setPos(small, small->geometry().center());
        QWidget *third = windows.openWindow();
        QVERIFY(QTest::qWaitForWindowExposed(third));
        QCOMPARE(third->screen(), small);
        QVERIFY(small->availableGeometry().contains(third->frameGeometry()));
        QVERIFY(third->width() < Style::minimumWidth && third->height() < Style::minimumHeight);
        QCOMPARE(third->minimumSize(), third->size());
        Dashboard *dashboard = AbholscoutWindows::dashboardOf(third);
        QCOMPARE(dashboard->minimumSize(), third->size());
        const QWidget *footer = dashboard->findChild<QWidget *>(u"footer"_s);
        QVERIFY(footer->isVisible());
        QVERIFY(third->rect().contains(QRect(footer->mapTo(third, QPoint(0, 0)), footer->size())));
    }

private:
    static QScreen *screenNamed(const QString &name)
    {
        for (QScreen *screen : QGuiApplication::screens()) {
            if (screen->name() == name)
                return screen;
        }
        return nullptr;
    }

    QTemporaryDir m_settings;
};

QTEST_MAIN(tst_WindowPlacement)
#include "tst_windowplacement.moc"
