#include "display/cellstate.h"
#include "display/filtercases.h"
#include "display/storefilter.h"
#include "display/storeorder.h"
#include "model/launch.h"
#include "model/reading.h"
#include "model/store.h"
#include "model/variant.h"
#include "support/radartestaccess.h"
#include "support/testclock.h"
#include "tracker/radar.h"
#include "ui/dashboard.h"
#include "ui/duomark.h"
#include "ui/linkbutton.h"
#include "ui/matrix/cellview.h"
#include "ui/matrix/matrixmodel.h"
#include "ui/matrix/matrixview.h"
#include "ui/style.h"
#include "ui/symbols.h"
#include "ui/uihelpers.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QMap>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>

Q_DECLARE_METATYPE(Reading)
Q_DECLARE_METATYPE(CellState)
Q_DECLARE_METATYPE(Store)
Q_DECLARE_METATYPE(Variant)
Q_DECLARE_METATYPE(std::optional<Reading>)

using namespace Qt::StringLiterals;

using namespace FilterCases;

namespace {

// A tracker that never goes to the network: the shop address is a closed local port and no
// test calls refresh(). Its clock stands still where the test puts it.
struct Tracker
{
    explicit Tracker(Instant start = Launch::date() + Seconds(3600),
                     const QUrl &shop = QUrl(QStringLiteral("http://127.0.0.1:9")))
        : clock(start),
          radar(network, shop, dir.filePath(QStringLiteral("stores-v2.json")), clock.clock())
    {
    }

    QTemporaryDir dir;
    QNetworkAccessManager network;
    TestClock clock;
    Radar radar;
};

template<typename T> T *child(QObject *parent, const QString &name)
{
    T *found = parent->findChild<T *>(name);
    if (!found)
        qWarning("no child %s", qPrintable(name));
    return found;
}

// The colour a widget paints a few points inside its top-left corner.
QRgb paintedAt(QWidget *widget, QPoint point = {4, 4})
{
    return widget->grab().toImage().pixel(point);
}

// How Qt's tooltip shows a tooltip text: as rich text when it looks like markup.
QString toolTipAsShown(const QString &toolTip)
{
    QTextDocument document;
    if (Qt::mightBeRichText(toolTip))
        document.setHtml(toolTip);
    else
        document.setPlainText(toolTip);
    return document.toPlainText();
}

// Where Qt draws each character of `part` in the tooltip as it shows it: the x of its glyph,
// laid out as one long line per paragraph. Empty if `part` is not there.
int colourDistance(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

// The pixel of `rect` that stands out most from `background`.
QColor mostInked(const QImage &image, const QRect &rect, const QColor &background)
{
    QColor most = background;
    const QRect inside = rect.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (colourDistance(pixel, background) > colourDistance(most, background))
                most = pixel;
        }
    }
    return most;
}

// How far, in percent, the pixel of `rect` that stands out most has gone from `background`
// towards `ink` (drawn over the background, with its alpha): 100 where it is the ink, 0 where
// nothing is drawn, negative where it is some other colour.
int inkShare(const QImage &image, const QRect &rect, const QColor &background, const QColor &ink)
{
    const qreal alpha = ink.alphaF();
    const QColor over = QColor::fromRgbF(background.redF() * (1 - alpha) + ink.redF() * alpha,
                                         background.greenF() * (1 - alpha) + ink.greenF() * alpha,
                                         background.blueF() * (1 - alpha) + ink.blueF() * alpha);
    const int whole = colourDistance(background, over);
    return whole == 0
               ? 0
               : 100 - 100 * colourDistance(mostInked(image, rect, background), over) / whole;
}

QList<qreal> drawnAt(const QString &toolTip, const QString &part)
{
    QTextDocument document;
    document.setHtml(toolTip);
    document.setTextWidth(100000);
    document.size(); // lays the document out
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const qsizetype at = block.text().indexOf(part);
        if (at < 0)
            continue;
        QList<qreal> xs;
        for (qsizetype i = 0; i < part.size(); ++i) {
            const QList<QGlyphRun> runs = block.layout()->glyphRuns(int(at + i), 1);
            xs.append(runs.isEmpty() || runs.first().positions().isEmpty()
                          ? -1.0
                          : runs.first().positions().first().x());
        }
        return xs;
    }
    return {};
}

QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(widget);
    return interface ? interface->text(QAccessible::Name) : QString();
}

// Counts the paint events of a widget and, unless told otherwise, of everything inside it.
class PaintCounter : public QObject
{
public:
    enum Scope { withChildren, widgetOnly };
    explicit PaintCounter(QWidget *root, Scope scope = withChildren)
    {
        root->installEventFilter(this);
        if (scope == withChildren) {
            for (QWidget *widget : root->findChildren<QWidget *>())
                widget->installEventFilter(this);
        }
    }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// The cells that the model's dataChanged signals in `spy` covered, by reading key, with the
// number of times each was told.
QMap<QString, int> toldCells(const MatrixModel &model, const QSignalSpy &spy)
{
    QMap<QString, int> told;
    for (const QList<QVariant> &signal : spy) {
        const auto topLeft = signal.at(0).value<QModelIndex>();
        const auto bottomRight = signal.at(1).value<QModelIndex>();
        for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
            for (int column = topLeft.column(); column <= bottomRight.column(); ++column)
                ++told[model.key(row, column)];
        }
    }
    return told;
}

} // namespace

// Takes the addresses that the application hands to the desktop, instead of a browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

class tst_Matrix : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filter_data();
    void filter();

    void cell_data();
    void cell();
    void cellTypeface();
    void wrappedText_data();
    void wrappedText();
    void toolTipText();
    void shopTextStaysPlain();
    void toolTipIsolatesShopText_data();
    void toolTipIsolatesShopText();
    void toolTipIsBounded_data();
    void toolTipIsBounded();
    void cellFollowsTracker();
    void rowsInViewFirst();
    void everyCellFollowsTheClock();
    void steadyTickPaintsNothing();

    void columnsStandUnderTheirHeader();
    void widthAndSidewaysScrolling();
    void rowTintsFollowTheFilter();
    void filterFollowsTracker();
    void storeLinks();
    void linksLeaveCredentialsOut();
    void launchGate();
    void emptyState();
    void accessibleNames();
    void cellCursorKeys_data();
    void cellCursorKeys();
    void cellCursor();
    void accessibleTable();
    void modelRoles_data();
    void modelRoles();
    void modelTellsChangedCellsOnly();
    void accessibleTableReadsModel();

    void duoMarkFallback();
    void duoMarkPicture_data();
    void duoMarkPicture();
};

void tst_Matrix::filter_data()
{
    FilterCases::addCases();
}

void tst_Matrix::filter()
{
    QFETCH(QString, search);
    QFETCH(bool, onlyAvailable);
    QFETCH(double, sinceLaunch);
    QFETCH(ReadingMap, pickups);
    QFETCH(QStringList, expected);

    // The matrix lists the rows of the filter (tst_Display), in the same order.
    const Instant now = Launch::date() + Seconds(sinceLaunch);
    Tracker tracker(now);
    RadarTestAccess(tracker.radar).setPickups(pickups);
    MatrixView matrix(tracker.radar);
    matrix.setSearch(search);
    matrix.setOnlyAvailable(onlyAvailable);
    QCOMPARE(ids(matrix.shownStores()), expected);
    for (const QString &id : allIds())
        QCOMPARE(!child<QWidget>(&matrix, QStringLiteral("storeRow_") + id)->isHidden(),
                 expected.contains(id));
}

void tst_Matrix::cell_data()
{
    QTest::addColumn<bool>("hasReading");
    QTest::addColumn<bool>("available");
    QTest::addColumn<double>("age"); // seconds from checked to now
    QTest::addColumn<bool>("busy");
    QTest::addColumn<CellState>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QColor>("color");

    QTest::newRow("no reading, busy")
        << false << false << 0.0 << true << CellState::checking << QStringLiteral("Wird geprüft")
        << QStringLiteral("ellipsis.circle") << Style::secondary();
    QTest::newRow("no reading, idle")
        << false << false << 0.0 << false << CellState::noData << QStringLiteral("Unbekannt")
        << QStringLiteral("questionmark.circle") << Style::secondary();
    QTest::newRow("available at 599 s")
        << true << true << 599.0 << false << CellState::available << QStringLiteral("Abholbar")
        << QStringLiteral("checkmark.circle.fill") << Style::green();
    QTest::newRow("available at 599.9 s")
        << true << true << 599.9 << false << CellState::available << QStringLiteral("Abholbar")
        << QStringLiteral("checkmark.circle.fill") << Style::green();
    QTest::newRow("available at 600 s")
        << true << true << 600.0 << false << CellState::stale << QStringLiteral("Veraltet")
        << QStringLiteral("clock") << Style::orange();
    QTest::newRow("not available, fresh")
        << true << false << 10.0 << false << CellState::notAvailable
        << QStringLiteral("Nicht verfügbar") << QStringLiteral("minus.circle")
        << Style::systemSecondary();
    QTest::newRow("not available, stale")
        << true << false << 900.0 << false << CellState::stale << QStringLiteral("Veraltet")
        << QStringLiteral("clock") << Style::orange();
    QTest::newRow("checked after now")
        << true << true << -120.0 << false << CellState::available << QStringLiteral("Abholbar")
        << QStringLiteral("checkmark.circle.fill") << Style::green();
    QTest::newRow("reading while busy")
        << true << false << 5.0 << true << CellState::notAvailable
        << QStringLiteral("Nicht verfügbar") << QStringLiteral("minus.circle")
        << Style::systemSecondary();
}

void tst_Matrix::cell()
{
    QFETCH(bool, hasReading);
    QFETCH(bool, available);
    QFETCH(double, age);
    QFETCH(bool, busy);
    QFETCH(CellState, state);
    QFETCH(QString, text);
    QFETCH(QString, symbol);
    QFETCH(QColor, color);

    Tracker tracker;
    const Instant now = tracker.radar.now();
    std::optional<Reading> input;
    if (hasReading)
        input = reading(available, now - Seconds(age));

    if (input)
        RadarTestAccess(tracker.radar).setPickup(rosenWhite256, *input);
    RadarTestAccess(tracker.radar).setBusy(busy);
    const Store &rosen = *std::find_if(Store::all().begin(), Store::all().end(),
                                       [](const Store &s) { return s.id == u"rosen"; });
    MatrixModel model(tracker.radar);
    CellView cell(model, model.row(rosen.id.toString()), model.column(Variant::all().front().id));
    QCOMPARE(cell.objectName(), QStringLiteral("cell_rosen_MK2D4ZD/A"));
    QCOMPARE(cell.width(), CellView::columnWidth());
    QCOMPARE(cell.state(), state);
    QCOMPARE(cell.text(), text);
    QCOMPARE(cell.textColor(), color);
    QCOMPARE(cell.textFont().weight(),
             hasReading ? Style::availableWeight(Style::systemFont(10), QFont::DemiBold)
                        : QFont::Normal);
    QCOMPARE(cell.symbol(), symbol);

    // What it draws: symbol and text in the state's colour, inside the cell, and the time line
    // only with a reading.
    const CellView::Parts parts = cell.parts();
    QVERIFY(cell.rect().contains(parts.symbol) && cell.rect().contains(parts.text));
    QCOMPARE(parts.time.isNull(), !hasReading);
    QVERIFY(!parts.symbol.intersects(parts.text) && !parts.text.intersects(parts.time));
    const QImage drawn = cell.grab().toImage();
    const QColor background = drawn.pixelColor(0, 0);
    const int symbolInk = inkShare(drawn, parts.symbol, background, color);
    QVERIFY2(symbolInk > 50, qPrintable(QString::number(symbolInk)));
    const int textInk = inkShare(drawn, parts.text, background, color);
    QVERIFY2(textInk > 70, qPrintable(QString::number(textInk)));
    if (hasReading) {
        const int timeInk = inkShare(drawn, parts.time, background, Style::secondary());
        QVERIFY2(timeInk > 50, qPrintable(QString::number(timeInk)));
    }
    const QRect below(0, parts.text.bottom() + 1, cell.width(),
                      cell.height() - parts.text.bottom() - 1);
    if (!hasReading)
        QCOMPARE(mostInked(drawn, below, background), background);

    // Time line and tooltip belong to the three states with a reading, the stale one included.
    QCOMPARE(cell.timeText().isEmpty(), !hasReading);
    QCOMPARE(cell.toolTipMarkup().isEmpty(), !hasReading);
    if (input) {
        QCOMPARE(cell.timeText(), cellTimeText(input->checked));
        QCOMPARE(cell.toolTipText(), cellToolTipText(*input));
    }
}

// All five states in one family and one weight scheme, none narrowed, every line of the state
// text inside the column; every cell as tall as every other.
void tst_Matrix::cellTypeface()
{
    Tracker tracker;
    const Instant now = tracker.radar.now();
    const std::vector<Variant> &variants = Variant::all();
    RadarTestAccess(tracker.radar)
        .setPickup(readingKey(u"rosen", variants.at(0).id), reading(true, now));
    RadarTestAccess(tracker.radar)
        .setPickup(readingKey(u"rosen", variants.at(1).id), reading(false, now));
    RadarTestAccess(tracker.radar)
        .setPickup(readingKey(u"rosen", variants.at(2).id), reading(true, now - Seconds(900)));
    MatrixView matrix(tracker.radar);
    matrix.resize(1100, 700);
    matrix.show();
    QVERIFY(QTest::qWaitForWindowExposed(&matrix));
    const auto cellOf = [&](int variant) {
        return child<CellView>(&matrix, u"cell_rosen_"_s + variants.at(variant).id);
    };

    const QFont regular = Style::systemFont(10);
    const QFont::Weight emphasis = Style::availableWeight(regular, QFont::DemiBold);
    QVERIFY(emphasis > QFont::Normal);
    // A weight the family really has, not one the renderer makes up.
    const QString family = QFontInfo(regular).family();
    QList<int> weights;
    for (const QString &styleName : QFontDatabase::styles(family))
        weights.append(QFontDatabase::weight(family, styleName));
    QVERIFY2(weights.isEmpty() || weights.contains(int(emphasis)), qPrintable(family));

    const int height = cellOf(0)->height();
    const auto check = [&](CellView *cell, CellState state) {
        QCOMPARE(cell->state(), state);
        const QFont font = cell->textFont();
        QCOMPARE(QFontInfo(font).family(), family);
        QVERIFY2(font.stretch() == QFont::AnyStretch || font.stretch() == QFont::Unstretched,
                 qPrintable(cell->text()));
        QCOMPARE(font.pixelSize(), 10);
        QCOMPARE(font.weight(), hasReading(state) ? emphasis : QFont::Normal);
        // On one line in the font in use, nothing elided; inside the cell.
        QCOMPARE(cell->shownText(), cell->text());
        const QFontMetricsF metrics(font);
        const QRect text = cell->parts().text;
        for (const QString &line : cell->shownText().split(u'\n'))
            QVERIFY2(metrics.horizontalAdvance(line) <= text.width(), qPrintable(line));
        QVERIFY2(cell->rect().contains(text), qPrintable(cell->text()));
        QCOMPARE(cell->height(), height);
    };
    check(cellOf(0), CellState::available);
    check(cellOf(1), CellState::notAvailable);
    check(cellOf(2), CellState::stale);
    check(cellOf(3), CellState::noData);
    RadarTestAccess(tracker.radar).setBusy(true);
    QCoreApplication::processEvents();
    check(cellOf(3), CellState::checking);
    // The time line is in the same family.
    QCOMPARE(QFontInfo(CellView::timeFont()).family(), family);
}

void tst_Matrix::wrappedText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width"); // in widths of "n"
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<QStringList>("lines"); // an entry ending in "…" is elided
    QTest::newRow("fits") << u"nn nn"_s << 10 << 2 << QStringList{u"nn nn"_s};
    QTest::newRow("wraps at the blank")
        << u"nnn nnnn"_s << 6 << 2 << QStringList{u"nnn"_s, u"nnnn"_s};
    QTest::newRow("greedy") << u"nn nn nnnn"_s << 6 << 2 << QStringList{u"nn nn"_s, u"nnnn"_s};
    QTest::newRow("long word elided") << u"nnnnnnnnnn"_s << 6 << 2 << QStringList{u"…"_s};
    QTest::newRow("rest on the last line")
        << u"nnnn nnnn nnnn"_s << 6 << 2 << QStringList{u"nnnn"_s, u"…"_s};
    QTest::newRow("one line only") << u"nnn nnn"_s << 6 << 1 << QStringList{u"…"_s};
}

void tst_Matrix::wrappedText()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(int, maxLines);
    QFETCH(QStringList, lines);
    const QFont font = Style::systemFont(10);
    const QFontMetricsF metrics(font);
    // A little more than `width` letters, so that rounding of the advances plays no part.
    const int pixels = int(metrics.horizontalAdvance(QString(width, u'n')) + 0.5);
    const QStringList shown = UiHelpers::wrapped(text, font, pixels, maxLines).split(u'\n');
    QCOMPARE(shown.size(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QVERIFY(metrics.horizontalAdvance(shown.at(i)) <= pixels);
        if (lines.at(i).endsWith(u'…'))
            QVERIFY2(shown.at(i).endsWith(u'…') && shown.at(i).size() > 1, qPrintable(shown.at(i)));
        else
            QCOMPARE(shown.at(i), lines.at(i));
    }
}

void tst_Matrix::toolTipText()
{
    // 2026-10-23 09:41:07 local time.
    const QDateTime local(QDate(2026, 10, 23), QTime(9, 41, 7));
    const Instant checked = Instants::fromDateTime(local);
    const Reading heute = reading(true, checked, QStringLiteral("Heute abholbar"));

    const QString expected = cellToolTipText(heute);
    QVERIFY(expected.startsWith(QStringLiteral("\u2068Heute abholbar\u2069 \u00B7 ")));
    QVERIFY2(expected.contains(QStringLiteral(":07")), qPrintable(expected)); // seconds
    QVERIFY(cellTimeText(checked).contains(QStringLiteral("41")));
    QVERIFY(!cellTimeText(checked).contains(QStringLiteral(":07")));

    Tracker tracker(checked + Seconds(60));
    RadarTestAccess(tracker.radar).setPickup(rosenWhite256, heute);
    MatrixModel model(tracker.radar);
    CellView cell(model, model.row(Store::all()[2].id.toString()),
                  model.column(Variant::all().front().id));
    QCOMPARE(toolTipAsShown(cell.toolTipMarkup()), expected);

    // What the pointer resting on the cell brings up.
    cell.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cell));
    QHelpEvent hover(QEvent::ToolTip, QPoint(4, 4), cell.mapToGlobal(QPoint(4, 4)));
    QCoreApplication::sendEvent(&cell, &hover);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(toolTipAsShown(QToolTip::text()), expected);
    QToolTip::hideText();
}

void tst_Matrix::shopTextStaysPlain()
{
    Tracker tracker;
    const QString markup = QStringLiteral("<b>x</b> & <i>y</i>");
    RadarTestAccess(tracker.radar)
        .setPickup(rosenWhite256, reading(true, tracker.radar.now(), markup));
    MatrixView matrix(tracker.radar);
    auto *cell = child<CellView>(&matrix, QStringLiteral("cell_rosen_MK2D4ZD/A"));
    QVERIFY(toolTipAsShown(cell->toolTipMarkup()).startsWith(u'\u2068' + markup + u"\u2069 · "_s));
    QVERIFY(cell->toolTipText().startsWith(u'\u2068' + markup));

    // Every label of the matrix shows plain text (the cells draw theirs as plain text): the
    // stores' and the header's.
    const QList<QLabel *> labels = matrix.findChildren<QLabel *>();
    QVERIFY(labels.size() > 16 * 2);
    for (QLabel *label : labels)
        QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->text()));
}

void tst_Matrix::toolTipIsolatesShopText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << u"Heute abholbar"_s;
    QTest::newRow("right-to-left override left open") << u"\u202EHeute abholbar"_s;
    QTest::newRow("Hebrew, then an override") << u"\u05D4\u05D9\u05D5\u05DD \u202E"_s;
    // The text's own end of an isolate cannot end the one it stands in.
    QTest::newRow("closing the isolate, then an override") << u"x\u2069\u202E"_s;
    QTest::newRow("override over several lines")
        << u"\u202E"_s + QString(70, u'a') + u' ' + QString(70, u'b');
}

// Whatever bidi controls the shop's text holds, the date and time beside it in the tooltip are
// drawn left to right, as written.
void tst_Matrix::toolTipIsolatesShopText()
{
    QFETCH(QString, text);

    Tracker tracker;
    RadarTestAccess(tracker.radar)
        .setPickup(rosenWhite256, reading(true, tracker.radar.now(), text));
    MatrixModel model(tracker.radar);
    CellView cell(model, model.row(Store::all()[2].id.toString()),
                  model.column(Variant::all().front().id));
    const QString toolTip = cell.toolTipText();
    const QString when = toolTip.mid(toolTip.lastIndexOf(u" · "_s) + 3);
    QVERIFY2(when.size() > 10, qPrintable(toolTip));

    const QList<qreal> xs = drawnAt(cell.toolTipMarkup(), when);
    QCOMPARE(xs.size(), when.size());
    for (qsizetype i = 1; i < xs.size(); ++i)
        QVERIFY2(xs.at(i) > xs.at(i - 1), qPrintable(u"reordered at \""_s + when.mid(i) + u'"'));
}

void tst_Matrix::toolTipIsBounded_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines"); // the shop's text as the tooltip's lines show it

    const QString word = u"Abholung"_s;
    QStringList words;
    for (int i = 0; i < 1000; ++i)
        words.append(word);
    const QString sixty = QString(60, u'x');

    QTest::newRow("short") << u"Heute abholbar"_s << QStringList{u"Heute abholbar"_s};
    QTest::newRow("60 characters on one line") << sixty << QStringList{sixty};
    QTest::newRow("61 characters on two lines") << sixty + u" y"_s << QStringList{sixty, u"y"_s};
    // Lines of 6 words (6 x 8 + 5 blanks = 53); three at most, the last ended by "…".
    const QString six = QStringList(words.mid(0, 6)).join(u' ');
    QTest::newRow("1000 words") << words.join(u' ') << QStringList{six, six, six + u'\u2026'};
    QTest::newRow("one word of 5000 characters")
        << QString(5000, u'w')
        << QStringList{QString(60, u'w'), QString(60, u'w'), QString(59, u'w') + u'\u2026'};
    QTest::newRow("line breaks and runs of blanks") << u"Heute\n\nabholbar \r\n  im\u2028Store\t!"_s
                                                    << QStringList{u"Heute abholbar im Store !"_s};
    QTest::newRow("exactly three full lines")
        << QStringList{sixty, sixty, sixty}.join(u' ') << QStringList{sixty, sixty, sixty};
}

// The shop's text in the tooltip is wrapped into at most three lines of at most 60 characters,
// the rest elided, so that no answer can make a tooltip larger than the screen.
void tst_Matrix::toolTipIsBounded()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);

    const Reading shopReading = reading(true, Launch::date(), text);
    const QString toolTip = cellToolTipText(shopReading);
    const QString shopPart = toolTip.left(toolTip.lastIndexOf(u" · "_s));
    QStringList shown = shopPart.split(u'\n');
    for (QString &line : shown) {
        QVERIFY2(line.startsWith(u'\u2068') && line.endsWith(u'\u2069'), qPrintable(line));
        line = line.mid(1, line.size() - 2);
        QVERIFY(line.size() <= cellToolTipLineLength);
    }
    QCOMPARE(shown, lines);
    QVERIFY(shown.size() <= cellToolTipLines);

    // So it shows, one line each.
    Tracker tracker;
    RadarTestAccess(tracker.radar).setPickup(rosenWhite256, shopReading);
    MatrixModel model(tracker.radar);
    CellView cell(model, model.row(Store::all()[2].id.toString()),
                  model.column(Variant::all().front().id));
    QCOMPARE(toolTipAsShown(cell.toolTipMarkup()).split(u'\n').size(), lines.size());
}

// A window's matrix makes the rows it shows as it is laid out for its first frame, the others
// after it; whatever asks for a row before then gets it made.
void tst_Matrix::rowsInViewFirst()
{
    Tracker tracker;
    const Instant now = tracker.radar.now();
    // In the order of the rows.
    const Store last = StoreOrder::all().back();
    const Store top = StoreOrder::all().front();
    RadarTestAccess(tracker.radar)
        .setPickup(readingKey(last.id, Variant::all().front().id), reading(true, now));
    const int allCells = int(Store::all().size()) * int(Variant::all().size());

    {
        // Asked for before anything is shown: made on demand, with its reading.
        MatrixView matrix(tracker.radar, nullptr, MatrixView::Rows::inViewFirst);
        QVERIFY(matrix.findChildren<CellView *>().size() < allCells);
        QCOMPARE(matrix.rowCount(), int(Store::all().size()));
        auto *cell = qobject_cast<CellView *>(matrix.cellWidget(matrix.rowCount() - 1, 1));
        QVERIFY(cell);
        QCOMPARE(cell->objectName(), u"cell_%1_%2"_s.arg(last.id, Variant::all().front().id));
        QCOMPARE(cell->state(), CellState::available);
    }

    MatrixView matrix(tracker.radar, nullptr, MatrixView::Rows::inViewFirst);
    matrix.resize(1100, 400);
    matrix.show();
    // Shown: every row in the rows' area has its cells, on screen and in their places.
    auto *area = child<QScrollArea>(&matrix, u"matrixRows"_s);
    const QRect view(QPoint(0, 0), area->viewport()->size());
    QVERIFY(view.height() > 100);
    int inView = 0;
    for (const Store &store : Store::all()) {
        auto *row = child<QWidget>(&matrix, u"storeRow_"_s + store.id.toString());
        if (!QRect(row->mapTo(area->viewport(), QPoint(0, 0)), row->size()).intersects(view))
            continue;
        ++inView;
        const QList<CellView *> cells = row->findChildren<CellView *>();
        QCOMPARE(cells.size(), matrix.columnCount());
        for (CellView *cell : cells)
            QVERIFY(cell->isVisible() && cell->width() == CellView::columnWidth());
    }
    QVERIFY(inView > 1 && inView < int(Store::all().size()));
    QVERIFY(matrix.findChildren<CellView *>().size() < allCells);

    // After the first frame, the rest, laid out like the first row.
    QVERIFY(QTest::qWaitForWindowExposed(&matrix));
    QTRY_COMPARE(matrix.findChildren<CellView *>().size(), allCells);
    auto *first = child<CellView>(&matrix, u"cell_%1_%2"_s.arg(top.id, Variant::all().front().id));
    auto *latest =
        child<CellView>(&matrix, u"cell_%1_%2"_s.arg(last.id, Variant::all().front().id));
    QVERIFY(latest->isVisible());
    QVERIFY(child<QWidget>(&matrix, u"storeColumn_"_s + last.id.toString())->isVisible());
    QTRY_COMPARE(latest->mapTo(&matrix, QPoint(0, 0)).x(), first->mapTo(&matrix, QPoint(0, 0)).x());
    QCOMPARE(latest->state(), CellState::available);
    QCOMPARE(latest->parentWidget()->parentWidget()->height(),
             first->parentWidget()->parentWidget()->height());
}

void tst_Matrix::cellFollowsTracker()
{
    Tracker tracker;
    MatrixView matrix(tracker.radar);
    auto *cell = child<CellView>(&matrix, QStringLiteral("cell_rosen_MK2D4ZD/A"));
    auto *other = child<CellView>(&matrix, QStringLiteral("cell_oez_MK2D4ZD/A"));
    QCOMPARE(cell->text(), QStringLiteral("Unbekannt"));

    RadarTestAccess(tracker.radar).setBusy(true);
    QCOMPARE(cell->text(), QStringLiteral("Wird geprüft"));

    const Instant checked = tracker.radar.now();
    RadarTestAccess(tracker.radar).setPickup(rosenWhite256, reading(true, checked));
    QCOMPARE(cell->state(), CellState::available);
    QCOMPARE(cell->timeText(), cellTimeText(checked));
    QVERIFY(!cell->toolTipText().isEmpty());
    QCOMPARE(other->text(), QStringLiteral("Wird geprüft"));

    RadarTestAccess(tracker.radar).setBusy(false);
    QCOMPARE(cell->state(), CellState::available);
    QCOMPARE(other->text(), QStringLiteral("Unbekannt"));

    RadarTestAccess(tracker.radar).setNow(checked + Seconds(599));
    QCOMPARE(cell->text(), QStringLiteral("Abholbar"));
    RadarTestAccess(tracker.radar).setNow(checked + Seconds(600));
    QCOMPARE(cell->text(), QStringLiteral("Veraltet"));
    QCOMPARE(cell->timeText(), cellTimeText(checked));

    // A newer reading replaces the stale one; a whole new map replaces everything.
    const Instant later = checked + Seconds(600);
    RadarTestAccess(tracker.radar)
        .setPickup(rosenWhite256, reading(false, later, QStringLiteral("Keine Abholung")));
    QCOMPARE(cell->text(), QStringLiteral("Nicht verfügbar"));
    QVERIFY(cell->toolTipText().startsWith(QStringLiteral("\u2068Keine Abholung\u2069 · ")));
    RadarTestAccess(tracker.radar).setPickups({});
    QCOMPARE(cell->text(), QStringLiteral("Unbekannt"));
    QVERIFY(cell->toolTipMarkup().isEmpty());
    QVERIFY(cell->timeText().isEmpty());
}

void tst_Matrix::everyCellFollowsTheClock()
{
    // The matrix tells its cells of a new now only when one of them can change: every cell must
    // still turn at its own instant, forward and after the clock was set back.
    Tracker tracker;
    MatrixView matrix(tracker.radar);
    const Instant start = tracker.radar.now();
    ReadingMap pickups;
    int i = 0;
    for (const Store &store : Store::all()) {
        for (const Variant &variant : Variant::all()) {
            // Ages spread over -700 s to +900 s, so that some turn fresh and others stale.
            const Instant checked = start - Seconds(double((i * 37) % 1600) - 700.0);
            pickups.insert(readingKey(store, variant), reading(i % 3 != 0, checked));
            ++i;
        }
    }
    RadarTestAccess(tracker.radar).setPickups(pickups);
    const QList<CellView *> cells = matrix.findChildren<CellView *>();
    QCOMPARE(cells.size(), 128);
    const auto allMatch = [&] {
        for (const CellView *cell : cells) {
            const CellState expected = cellState(cell->reading(), false, tracker.radar.now());
            if (cell->state() != expected) {
                qWarning("%s at %+.0f s", qPrintable(cell->objectName()),
                         (tracker.radar.now() - start).count());
                return false;
            }
        }
        return true;
    };
    QVERIFY(allMatch());
    // A second at a time over twenty minutes, then back in steps, then a jump past everything.
    for (int s = 1; s <= 1200; ++s) {
        RadarTestAccess(tracker.radar).setNow(start + Seconds(s));
        QVERIFY(allMatch());
    }
    for (int s = 1200; s >= -300; s -= 50) {
        RadarTestAccess(tracker.radar).setNow(start + Seconds(s));
        QVERIFY(allMatch());
    }
    RadarTestAccess(tracker.radar).setNow(start + Seconds(5000));
    QVERIFY(allMatch());
    // New readings mid-way are taken at the next tick as well.
    RadarTestAccess(tracker.radar).setPickup(rosenWhite256, reading(true, start + Seconds(5000)));
    RadarTestAccess(tracker.radar).setNow(start + Seconds(5599));
    QVERIFY(allMatch());
    RadarTestAccess(tracker.radar).setNow(start + Seconds(5600));
    QVERIFY(allMatch());
}

void tst_Matrix::steadyTickPaintsNothing()
{
    Tracker tracker;
    const Instant checked = tracker.radar.now();
    RadarTestAccess(tracker.radar).setPickup(rosenWhite256, reading(true, checked));
    MatrixView matrix(tracker.radar);
    matrix.resize(1100, 500);
    matrix.show();
    QVERIFY(QTest::qWaitForWindowExposed(&matrix));
    auto *cell = child<CellView>(&matrix, QStringLiteral("cell_rosen_MK2D4ZD/A"));
    child<QScrollArea>(&matrix, QStringLiteral("matrixRows"))->ensureWidgetVisible(cell);
    QCoreApplication::processEvents();

    PaintCounter counter(&matrix);
    for (int second = 1; second <= 5; ++second) {
        RadarTestAccess(tracker.radar).setNow(checked + Seconds(second));
        RadarTestAccess(tracker.radar)
            .setBusy(second % 2 == 1); // the rosen cell has a reading: busy is not its concern
        QCoreApplication::processEvents();
    }
    RadarTestAccess(tracker.radar).setBusy(false);
    // Cells without a reading toggled between "Wird geprüft" and "Unbekannt" and repainted;
    // the cell with a reading did not.
    PaintCounter cellCounter(cell);
    RadarTestAccess(tracker.radar).setNow(checked + Seconds(6));
    RadarTestAccess(tracker.radar)
        .setPickup(rosenWhite256, reading(true, checked)); // the same reading again
    QCoreApplication::processEvents();
    QCOMPARE(cellCounter.count, 0);

    // The first tick at 600 s turns it stale and repaints it, once: the new, wider text is
    // laid out before the cell paints, not in a second pass.
    PaintCounter cellItself(cell, PaintCounter::widgetOnly);
    RadarTestAccess(tracker.radar).setNow(checked + Seconds(600));
    QTRY_VERIFY(cellCounter.count > 0);
    QCOMPARE(cell->text(), QStringLiteral("Veraltet"));
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    QCOMPARE(cellItself.count, 1);

    // Ticks after that repaint nothing at all, once the new text has been laid out and drawn.
    for (int round = 0; round < 3; ++round)
        QCoreApplication::processEvents();
    PaintCounter all(&matrix);
    for (int second = 601; second <= 605; ++second) {
        RadarTestAccess(tracker.radar).setNow(checked + Seconds(second));
        QCoreApplication::processEvents();
    }
    QCOMPARE(all.count, 0);
    QVERIFY(counter.count > 0);
}

void tst_Matrix::columnsStandUnderTheirHeader()
{
    Tracker tracker;
    MatrixView matrix(tracker.radar);
    matrix.resize(1200, 700);
    matrix.show();
    QVERIFY(QTest::qWaitForWindowExposed(&matrix));
    QWidget *column = child<QWidget>(&matrix, QStringLiteral("matrixColumn"));

    const QStringList expected{QStringLiteral("MK2D4ZD/A"), QStringLiteral("MK2F4ZD/A"),
                               QStringLiteral("MK2H4ZD/A"), QStringLiteral("MK2K4ZD/A"),
                               QStringLiteral("MK2E4ZD/A"), QStringLiteral("MK2G4ZD/A"),
                               QStringLiteral("MK2J4ZD/A"), QStringLiteral("MK2L4ZD/A")};
    for (const QString &storeId : {QStringLiteral("augsburg"), QStringLiteral("rosen")}) {
        QList<CellView *> cells =
            child<QWidget>(&matrix, QStringLiteral("cells_") + storeId)->findChildren<CellView *>();
        std::sort(cells.begin(), cells.end(),
                  [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
        QCOMPARE(cells.size(), 8);
        for (int i = 0; i < 8; ++i) {
            CellView *cell = cells.at(i);
            QCOMPARE(cell->objectName(), QStringLiteral("cell_%1_%2").arg(storeId, expected.at(i)));
            const auto variant =
                std::find_if(Variant::all().begin(), Variant::all().end(),
                             [&](const Variant &v) { return v.id == expected.at(i); });
            auto *label = child<QLabel>(
                &matrix,
                QStringLiteral("headerStorage_%1_%2").arg(variant->color, variant->storage));
            QCOMPARE(label->text(), variant->storage);
            const QRect labelRect(label->mapTo(column, QPoint(0, 0)), label->size());
            const QRect cellRect(cell->mapTo(column, QPoint(0, 0)), cell->size());
            QCOMPARE(cellRect.left(), labelRect.left());
            QCOMPARE(cellRect.width(), labelRect.width());
            // and the colour name is above its four columns
            auto *group = child<QWidget>(&matrix, QStringLiteral("headerGroup_") + variant->color);
            const QRect groupRect(group->mapTo(column, QPoint(0, 0)), group->size());
            QVERIFY(groupRect.contains(cellRect.center().x(), groupRect.center().y()));
        }
    }
}

void tst_Matrix::widthAndSidewaysScrolling()
{
    Tracker tracker;
    MatrixView matrix(tracker.radar);
    matrix.resize(1200, 600);
    matrix.show();
    QVERIFY(QTest::qWaitForWindowExposed(&matrix));
    QWidget *column = child<QWidget>(&matrix, QStringLiteral("matrixColumn"));
    QWidget *header = child<QWidget>(&matrix, QStringLiteral("matrixHeader"));
    QWidget *row = child<QWidget>(&matrix, QStringLiteral("storeRow_rosen"));
    // The columns are at least as wide as the catalogue's 240 and 94 points, wider where the
    // font in use needs it; the content is 1024 points wide at the least.
    QVERIFY(MatrixView::storeColumnWidth() >= Style::storeWidth);
    QVERIFY(CellView::columnWidth() >= Style::cellWidth);
    const int width = MatrixView::contentWidth();
    QCOMPARE(width, MatrixView::storeColumnWidth() + 8 * CellView::columnWidth() + 32);
    QCOMPARE(column->width(), width);
    QCOMPARE(header->width(), width);
    auto *outer = child<QScrollArea>(&matrix, QStringLiteral("matrixScroll"));
    QVERIFY(!outer->horizontalScrollBar()->isVisible());
    // Centred in the card: as much room on the left as on the right.
    const int left = column->mapTo(&matrix, QPoint(0, 0)).x();
    QVERIFY(left > 0);
    QVERIFY(qAbs(left - (matrix.width() - left - width)) <= 1);
    // Every city and store name fits its column on one line.
    for (const QString &id : allIds()) {
        auto *link = child<LinkButton>(&matrix, QStringLiteral("storeLink_") + id);
        QVERIFY2(link->width() >= link->sizeHint().width(), qPrintable(id));
        auto *city = child<QLabel>(&matrix, QStringLiteral("storeCity_") + id);
        QVERIFY2(city->width() >= city->sizeHint().width(), qPrintable(id));
    }

    // Narrower than the content: the whole table scrolls sideways, header and rows together.
    matrix.resize(700, 600);
    QTRY_VERIFY(outer->horizontalScrollBar()->isVisible());
    QCOMPARE(column->width(), width);
    const int headerX = header->mapTo(&matrix, QPoint(0, 0)).x();
    const int rowX = row->mapTo(&matrix, QPoint(0, 0)).x();
    outer->horizontalScrollBar()->setValue(200);
    QCOMPARE(header->mapTo(&matrix, QPoint(0, 0)).x(), headerX - 200);
    QCOMPARE(row->mapTo(&matrix, QPoint(0, 0)).x(), rowX - 200);

    // Rows scroll up and down under a header that stays.
    auto *inner = child<QScrollArea>(&matrix, QStringLiteral("matrixRows"));
    QTRY_VERIFY(inner->verticalScrollBar()->maximum() > 0);
    const int headerY = header->mapTo(&matrix, QPoint(0, 0)).y();
    inner->verticalScrollBar()->setValue(100);
    QCOMPARE(header->mapTo(&matrix, QPoint(0, 0)).y(), headerY);
    QVERIFY(row->minimumHeight() >= 57);
}

void tst_Matrix::rowTintsFollowTheFilter()
{
    Tracker tracker;
    MatrixView matrix(tracker.radar);
    matrix.resize(1100, 1200);
    matrix.show();
    QVERIFY(QTest::qWaitForWindowExposed(&matrix));
    const QRgb white = Style::white().rgb();
    const QRgb odd = Style::oddRow().rgb();
    auto tint = [&](const QString &id) {
        return paintedAt(child<QWidget>(&matrix, QStringLiteral("storeRow_") + id));
    };

    const QStringList all = allIds();
    for (int i = 0; i < all.size(); ++i)
        QCOMPARE(tint(all.at(i)), i % 2 == 0 ? white : odd);

    matrix.setSearch(QStringLiteral("Kurfürstendamm"));
    QCOMPARE(ids(matrix.shownStores()), QStringList{QStringLiteral("kudamm")});
    QCOMPARE(tint(QStringLiteral("kudamm")), white);

    matrix.setSearch(QStringLiteral("rosen"));
    QCOMPARE(tint(QStringLiteral("rosenthal")), white);
    QCOMPARE(tint(QStringLiteral("rosen")), odd);

    matrix.setSearch(QString());
    QCOMPARE(tint(QStringLiteral("kudamm")), odd);
    QCOMPARE(tint(QStringLiteral("rosen")), white);
}

void tst_Matrix::filterFollowsTracker()
{
    Tracker tracker;
    MatrixView matrix(tracker.radar);
    matrix.setOnlyAvailable(true);
    QVERIFY(matrix.onlyAvailable());
    QVERIFY(matrix.shownStores().empty());

    const Instant checked = tracker.radar.now();
    RadarTestAccess(tracker.radar).setPickup(rosenWhite256, reading(true, checked));
    QCOMPARE(ids(matrix.shownStores()), QStringList{QStringLiteral("rosen")});
    QVERIFY(child<QWidget>(&matrix, QStringLiteral("emptyState"))->isHidden());

    RadarTestAccess(tracker.radar).setNow(checked + Seconds(599));
    QCOMPARE(ids(matrix.shownStores()), QStringList{QStringLiteral("rosen")});
    RadarTestAccess(tracker.radar).setNow(checked + Seconds(600));
    QVERIFY(matrix.shownStores().empty());
    QVERIFY(!child<QWidget>(&matrix, QStringLiteral("emptyState"))->isHidden());

    // Before the launch the switch has no effect.
    RadarTestAccess(tracker.radar).setNow(Launch::date() - Seconds(1));
    QCOMPARE(ids(matrix.shownStores()), allIds());
    matrix.setOnlyAvailable(false);
    matrix.setSearch(QStringLiteral("Hamburg"));
    QCOMPARE(matrix.search(), QStringLiteral("Hamburg"));
    QCOMPARE(ids(matrix.shownStores()),
             (QStringList{QStringLiteral("alstertal"), QStringLiteral("jungfernstieg")}));
}

void tst_Matrix::storeLinks()
{
    Tracker tracker;
    MatrixView matrix(tracker.radar);
    matrix.resize(1100, 600);
    matrix.show();
    QVERIFY(QTest::qWaitForWindowExposed(&matrix));

    auto *rosen = child<LinkButton>(&matrix, QStringLiteral("storeLink_rosen"));
    QCOMPARE(rosen->text(), QStringLiteral("Rosenstraße"));
    QCOMPARE(rosen->property("url").toUrl(),
             QUrl(QStringLiteral("http://127.0.0.1:9/de/retail/rosenstrasse/")));
    QCOMPARE(child<LinkButton>(&matrix, QStringLiteral("storeLink_dresden"))->url(),
             QUrl(QStringLiteral("http://127.0.0.1:9/de/retail/altmarktgalerie/")));
    for (const Store &store : Store::all()) {
        auto *link = child<LinkButton>(&matrix, QStringLiteral("storeLink_%1").arg(store.id));
        QCOMPARE(link->url().path(), QStringLiteral("/de/retail/%1/").arg(store.slug));
        QCOMPARE(link->text(), store.name.toString());
    }
    QCOMPARE(child<QLabel>(&matrix, QStringLiteral("storeCity_rosen"))->text(),
             QStringLiteral("München"));

    // Opened by click and, the matrix being one Tab stop, from the keyboard by Enter or
    // Return on the store column of its row.
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    QTest::mouseClick(rosen, Qt::LeftButton);
    QCOMPARE(catcher.opened, QList<QUrl>{rosen->url()});
    QVERIFY(!(rosen->focusPolicy() & Qt::TabFocus));
    matrix.setFocus(Qt::TabFocusReason);
    matrix.setCellCursor(int(allIds().indexOf(u"rosen"_s)), 0);
    QTest::keyClick(&matrix, Qt::Key_Return);
    QTest::keyClick(&matrix, Qt::Key_Enter);
    matrix.setCellCursor(int(allIds().indexOf(u"rosen"_s)), 1);
    QTest::keyClick(&matrix, Qt::Key_Return); // a cell: nothing to open
    QCOMPARE(catcher.opened, QList<QUrl>(3, rosen->url()));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

// A user name and password in the shop address are for the requests only: no link shows them
// in its tooltip or hands them to the browser.
void tst_Matrix::linksLeaveCredentialsOut()
{
    Tracker tracker(Launch::date() + Seconds(3600),
                    QUrl(u"http://kunde:geheim@127.0.0.1:9/basis"_s));
    QCOMPARE(tracker.radar.shop().password(), u"geheim"_s);
    MatrixView matrix(tracker.radar);
    matrix.resize(1100, 600);
    matrix.show();
    QVERIFY(QTest::qWaitForWindowExposed(&matrix));

    auto *rosen = child<LinkButton>(&matrix, QStringLiteral("storeLink_rosen"));
    QCOMPARE(rosen->url(), QUrl(u"http://127.0.0.1:9/basis/de/retail/rosenstrasse/"_s));
    const QUrl product = Dashboard::productUrl(tracker.radar.shop());
    QCOMPARE(product, QUrl(u"http://127.0.0.1:9/basis/de/shop/buy-iphone/iphone-duo"_s));
    LinkButton direct(u"Direkt"_s, QUrl(u"https://kunde:geheim@shop.example/x"_s));

    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    QTest::mouseClick(rosen, Qt::LeftButton);
    direct.click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(catcher.opened.size(), 2);

    const QList<LinkButton *> links = matrix.findChildren<LinkButton *>() << &direct;
    QCOMPARE(links.size(), 16 + 1);
    for (const LinkButton *link : links) {
        QVERIFY2(!link->toolTip().contains(u"geheim"_s) && !link->toolTip().contains(u"kunde"_s),
                 qPrintable(link->toolTip()));
        QCOMPARE(link->url().userInfo(), QString());
    }
    for (const QUrl &opened : std::as_const(catcher.opened))
        QVERIFY2(opened.userInfo().isEmpty(), qPrintable(opened.toString()));
}

void tst_Matrix::launchGate()
{
    Tracker tracker(Launch::date() - Seconds(1));
    MatrixView matrix(tracker.radar);
    for (const QString &id : allIds()) {
        QVERIFY(!child<QWidget>(&matrix, QStringLiteral("prelaunchBand_") + id)->isHidden());
        QVERIFY(child<QWidget>(&matrix, QStringLiteral("cells_") + id)->isHidden());
    }
    auto *band = child<QWidget>(&matrix, QStringLiteral("prelaunchBand_rosen"));
    QCOMPARE(band->width(), 8 * CellView::columnWidth());
    QStringList texts;
    for (QLabel *label : band->findChildren<QLabel *>())
        texts.append(label->text());
    QCOMPARE(texts, (QStringList{QStringLiteral("Verfügbarkeitsprüfung ab 23.10.2026"),
                                 QStringLiteral("Wartet auf Verkaufsstart")}));
    QCOMPARE(band->findChild<SymbolView *>()->symbol(), QStringLiteral("calendar"));
    // The header is the same before the launch.
    for (const QString &colour : {QStringLiteral("Sternenweiß"), QStringLiteral("Nachthimmel")}) {
        QCOMPARE(child<QLabel>(&matrix, QStringLiteral("headerColour_") + colour)->text(), colour);
        for (const QString &storage : {QStringLiteral("256 GB"), QStringLiteral("512 GB"),
                                       QStringLiteral("1 TB"), QStringLiteral("2 TB")})
            QVERIFY(
                child<QLabel>(&matrix, QStringLiteral("headerStorage_%1_%2").arg(colour, storage)));
    }
    QCOMPARE(child<QLabel>(&matrix, QStringLiteral("headerStore"))->text(),
             QStringLiteral("APPLE STORE"));

    // The launch instant itself is live: cells, no band, without any call but the clock.
    RadarTestAccess(tracker.radar).setNow(Launch::date());
    for (const QString &id : allIds()) {
        QVERIFY(child<QWidget>(&matrix, QStringLiteral("prelaunchBand_") + id)->isHidden());
        QVERIFY(!child<QWidget>(&matrix, QStringLiteral("cells_") + id)->isHidden());
    }
}

void tst_Matrix::emptyState()
{
    Tracker tracker;
    MatrixView matrix(tracker.radar);
    auto *empty = child<QLabel>(&matrix, QStringLiteral("emptyState"));
    QVERIFY(empty->isHidden());
    matrix.setSearch(QStringLiteral("Rhein Köln"));
    QVERIFY(!empty->isHidden());
    QCOMPARE(empty->text(), QStringLiteral("Keine passenden Stores."));
    QCOMPARE(empty->margin(), 30);
    QVERIFY(!child<QWidget>(&matrix, QStringLiteral("matrixHeader"))->isHidden());
    for (const QString &id : allIds())
        QVERIFY(child<QWidget>(&matrix, QStringLiteral("storeRow_") + id)->isHidden());
    matrix.setSearch(QStringLiteral("Köln Rhein"));
    QVERIFY(empty->isHidden());
}

void tst_Matrix::accessibleNames()
{
    Tracker tracker;
    RadarTestAccess(tracker.radar).setPickup(rosenWhite256, reading(true, tracker.radar.now()));
    MatrixView matrix(tracker.radar);
    matrix.show();
    QVERIFY(QTest::qWaitForWindowExposed(&matrix));
    auto *cell = child<CellView>(&matrix, QStringLiteral("cell_rosen_MK2D4ZD/A"));
    QCOMPARE(accessibleName(cell), QStringLiteral("Rosenstraße, Sternenweiß 256 GB: Abholbar"));
    auto *black = child<CellView>(&matrix, QStringLiteral("cell_dresden_MK2L4ZD/A"));
    QCOMPARE(accessibleName(black),
             QStringLiteral("Altmarkt-Galerie, Nachthimmel 2 TB: Unbekannt"));
    RadarTestAccess(tracker.radar).setNow(tracker.radar.now() + Seconds(600));
    QCOMPARE(accessibleName(cell), QStringLiteral("Rosenstraße, Sternenweiß 256 GB: Veraltet"));
    QCOMPARE(accessibleName(child<QWidget>(&matrix, QStringLiteral("storeLink_rosen"))),
             QStringLiteral("Rosenstraße"));
}

void tst_Matrix::cellCursorKeys_data()
{
    QTest::addColumn<QPoint>("start"); // x the column (0 the store column), y the row
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QPoint>("expected");
    QTest::newRow("right") << QPoint(1, 0) << QStringList{u"Right"_s} << QPoint(2, 0);
    QTest::newRow("left onto the store column")
        << QPoint(1, 3) << QStringList{u"Left"_s} << QPoint(0, 3);
    QTest::newRow("left stops at the store column")
        << QPoint(0, 3) << QStringList{u"Left"_s} << QPoint(0, 3);
    QTest::newRow("right stops at the last cell")
        << QPoint(8, 3) << QStringList{u"Right"_s} << QPoint(8, 3);
    QTest::newRow("down, down, up")
        << QPoint(3, 0) << QStringList{u"Down"_s, u"Down"_s, u"Up"_s} << QPoint(3, 1);
    QTest::newRow("up stops at the first row")
        << QPoint(3, 0) << QStringList{u"Up"_s} << QPoint(3, 0);
    QTest::newRow("down stops at the last row")
        << QPoint(3, 15) << QStringList{u"Down"_s} << QPoint(3, 15);
    QTest::newRow("Home: the store column")
        << QPoint(6, 5) << QStringList{u"Home"_s} << QPoint(0, 5);
    QTest::newRow("End: the last cell") << QPoint(2, 5) << QStringList{u"End"_s} << QPoint(8, 5);
    QTest::newRow("Ctrl+Home: the first row")
        << QPoint(6, 5) << QStringList{u"Ctrl+Home"_s} << QPoint(0, 0);
    QTest::newRow("Ctrl+End: the last row")
        << QPoint(2, 5) << QStringList{u"Ctrl+End"_s} << QPoint(8, 15);
    QTest::newRow("page down and up again")
        << QPoint(4, 1) << QStringList{u"PgDown"_s, u"PgUp"_s} << QPoint(4, 1);
    QTest::newRow("page down at the end")
        << QPoint(4, 14) << QStringList{u"PgDown"_s} << QPoint(4, 15);
}

void tst_Matrix::cellCursorKeys()
{
    QFETCH(QPoint, start);
    QFETCH(QStringList, keys);
    QFETCH(QPoint, expected);
    Tracker tracker;
    MatrixView matrix(tracker.radar);
    matrix.resize(1200, 500);
    matrix.show();
    QVERIFY(QTest::qWaitForWindowExposed(&matrix));
    matrix.setFocus(Qt::TabFocusReason);
    QVERIFY(matrix.hasFocus());
    matrix.setCellCursor(start.y(), start.x());
    for (const QString &key : keys)
        QTest::keySequence(&matrix, QKeySequence::fromString(key));
    QCOMPARE(QPoint(matrix.cellCursorColumn(), matrix.cellCursorRow()), expected);
}

void tst_Matrix::cellCursor()
{
    Tracker tracker;
    const Reading heute = reading(true, tracker.radar.now());
    RadarTestAccess(tracker.radar).setPickup(readingKey(u"augsburg", u"MK2F4ZD/A"), heute);
    MatrixView matrix(tracker.radar);
    matrix.resize(1200, 400);
    matrix.show();
    QVERIFY(QTest::qWaitForWindowExposed(&matrix));
    auto *ring = child<QWidget>(&matrix, u"cellCursor"_s);
    auto *rows = child<QScrollArea>(&matrix, u"matrixRows"_s);
    matrix.clearFocus();
    QVERIFY(!ring->isVisible());

    // Tabbed into, on the first cell of the first row, with a ring in the focus colour over it.
    matrix.setFocus(Qt::TabFocusReason);
    QCOMPARE(QPoint(matrix.cellCursorColumn(), matrix.cellCursorRow()), QPoint(1, 0));
    QWidget *first = matrix.cellWidget(0, 1);
    QCOMPARE(first->objectName(), u"cell_augsburg_MK2D4ZD/A"_s);
    QTRY_VERIFY(ring->isVisible());
    QCOMPARE(ring->parentWidget(), first->parentWidget());
    QCOMPARE(ring->geometry(), first->geometry());
    const QImage drawn = matrix.grab().toImage();
    const QPoint edge = first->mapTo(&matrix, QPoint(1, first->height() / 2));
    QCOMPARE(QColor(drawn.pixel(edge)).name(), Style::focus().name());

    // To the next cell, which has a reading: its tooltip text comes up with it.
    QTest::keyClick(&matrix, Qt::Key_Right);
    QWidget *withReading = matrix.cellWidget(0, 2);
    QCOMPARE(withReading->objectName(), u"cell_augsburg_MK2F4ZD/A"_s);
    QTRY_COMPARE(ring->geometry(), withReading->geometry());
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), qobject_cast<CellView *>(withReading)->toolTipMarkup());
    QVERIFY(QToolTip::text().contains(u"Heute abholbar"_s));
    QTest::keyClick(&matrix, Qt::Key_Right); // no reading: no tooltip
    QTRY_VERIFY(!QToolTip::isVisible());

    // The rows scroll to the cursor: the last row is in view after Ctrl+End.
    QTest::keyClick(&matrix, Qt::Key_End, Qt::ControlModifier);
    QWidget *last = matrix.cellWidget(15, 8);
    const QRect seen(last->mapTo(rows->viewport(), QPoint(0, 0)), last->size());
    QVERIFY(rows->viewport()->rect().contains(seen));

    // The filter: the cursor stays on its store while it is listed, else goes to the row now
    // in its place; with no row listed it is on none.
    matrix.setCellCursor(int(allIds().indexOf(u"rosen"_s)), 3);
    matrix.setSearch(u"München"_s);
    QCOMPARE(matrix.cellCursorRow(), 1); // oez, rosen
    QCOMPARE(matrix.cellWidget(1, 3)->objectName(), u"cell_rosen_MK2H4ZD/A"_s);
    matrix.setSearch(u"oez"_s);
    QCOMPARE(QPoint(matrix.cellCursorColumn(), matrix.cellCursorRow()), QPoint(3, 0));
    matrix.setSearch(u"Rhein Köln"_s);
    QCOMPARE(matrix.cellCursorRow(), -1);
    QTRY_VERIFY(!ring->isVisible());
    matrix.setSearch(QString());
    QVERIFY(matrix.cellCursorRow() >= 0);

    // The Menu key (the platform turns it into a context menu event from the keyboard) and
    // Shift+F10 open the menu of the cursor's cell, at that cell; the store column has none.
    const auto openMenu = [&](bool menuKey) -> QMenu * {
        if (menuKey) {
            QContextMenuEvent fromKeyboard(QContextMenuEvent::Keyboard, QPoint(1, 1),
                                           matrix.mapToGlobal(QPoint(1, 1)));
            QApplication::sendEvent(&matrix, &fromKeyboard);
        } else {
            QTest::keyClick(&matrix, Qt::Key_F10, Qt::ShiftModifier);
        }
        return qobject_cast<QMenu *>(QApplication::activePopupWidget());
    };
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    for (const bool menuKey : {true, false}) {
        matrix.setCellCursor(0, 2);
        const QRect cellOnScreen(withReading->mapToGlobal(QPoint(0, 0)), withReading->size());
        QMenu *menu = openMenu(menuKey);
        QVERIFY2(menu, menuKey ? "Menu key" : "Shift+F10");
        QCOMPARE(menu->objectName(), u"cellMenu"_s);
        QVERIFY(cellOnScreen.contains(menu->pos()));
        menu->findChild<QAction *>(u"openStorePage"_s)->trigger();
        menu->close();
        QTRY_VERIFY(!QApplication::activePopupWidget());
        matrix.setCellCursor(0, 0);
        QVERIFY(!openMenu(menuKey));
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    const QUrl augsburg(u"http://127.0.0.1:9/de/retail/citygalerie/"_s);
    QCOMPARE(catcher.opened, QList<QUrl>(2, augsburg));

    // Without the focus, no ring.
    matrix.clearFocus();
    QTRY_VERIFY(!ring->isVisible());
}

// The matrix is one table to assistive technology: the listed rows, the store column and the
// eight variants, headers, each cell's name and description, the cursor as its focused cell.
void tst_Matrix::accessibleTable()
{
    Tracker tracker;
    const Reading heute = reading(true, tracker.radar.now());
    RadarTestAccess(tracker.radar).setPickup(rosenWhite256, heute);
    MatrixView matrix(tracker.radar);
    matrix.setAccessibleName(u"Stores & Modelle"_s);
    matrix.resize(1200, 600);
    matrix.show();
    QVERIFY(QTest::qWaitForWindowExposed(&matrix));

    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(&matrix);
    QCOMPARE(table->role(), QAccessible::Table);
    QCOMPARE(table->text(QAccessible::Name), u"Stores & Modelle"_s);
    QAccessibleTableInterface *grid = table->tableInterface();
    QVERIFY(grid);
    QCOMPARE(grid->rowCount(), 16);
    QCOMPARE(grid->columnCount(), 9);
    QCOMPARE(grid->columnDescription(0), u"APPLE STORE"_s);
    QCOMPARE(grid->columnDescription(1), u"Sternenweiß 256 GB"_s);
    QCOMPARE(grid->columnDescription(4), u"Sternenweiß 2 TB"_s);
    QCOMPARE(grid->columnDescription(5), u"Nachthimmel 256 GB"_s);
    QCOMPARE(grid->rowDescription(0), u"Augsburg, City-Galerie"_s);

    const auto checkRosen = [&](int row) {
        QAccessibleInterface *cell = grid->cellAt(row, 1);
        QVERIFY(cell);
        QCOMPARE(cell->role(), QAccessible::Cell);
        QCOMPARE(cell->text(QAccessible::Name), u"Rosenstraße, Sternenweiß 256 GB: Abholbar"_s);
        QCOMPARE(cell->text(QAccessible::Description), cellToolTipText(heute));
        QCOMPARE(cell->childCount(), 0);
        QCOMPARE(cell->parent(), table);
        QAccessibleTableCellInterface *place = cell->tableCellInterface();
        QVERIFY(place);
        QCOMPARE(place->rowIndex(), row);
        QCOMPARE(place->columnIndex(), 1);
        QCOMPARE(place->table(), table);
        QCOMPARE(place->columnHeaderCells().size(), 1);
        QCOMPARE(place->columnHeaderCells().first()->role(), QAccessible::ColumnHeader);
        QCOMPARE(place->columnHeaderCells().first()->text(QAccessible::Name),
                 u"Sternenweiß 256 GB"_s);
        QCOMPARE(place->rowHeaderCells().size(), 1);
        QCOMPARE(place->rowHeaderCells().first()->role(), QAccessible::RowHeader);
        QCOMPARE(place->rowHeaderCells().first()->text(QAccessible::Name),
                 u"München, Rosenstraße"_s);
        // The tree: the headers, then the cells row by row, each found where it is listed.
        QCOMPARE(table->childCount(), 9 * (1 + grid->rowCount()));
        for (int i = 0; i < table->childCount(); ++i)
            QCOMPARE(table->indexOfChild(table->child(i)), i);
        QCOMPARE(table->child(9 * (1 + row) + 1), cell);
    };
    checkRosen(int(allIds().indexOf(u"rosen"_s)));
    if (QTest::currentTestFailed())
        return;
    matrix.setSearch(u"Rosen"_s); // Rosenstraße and Rosenthal
    QCOMPARE(grid->rowCount(), 2);
    checkRosen(1);
    if (QTest::currentTestFailed())
        return;
    matrix.setSearch(u"Rhein Köln"_s);
    QCOMPARE(grid->rowCount(), 0);
    QCOMPARE(table->text(QAccessible::Description), u"Keine passenden Stores."_s);
    matrix.setSearch(QString());

    // The cursor is the focused and selected cell. (That it announces its moves is seen on
    // the accessibility bus, tst_atspi: offscreen, Qt sends no accessibility events.)
    QApplication::setActiveWindow(&matrix);
    QVERIFY(QTest::qWaitForWindowActive(&matrix));
    matrix.setFocus(Qt::TabFocusReason);
    QVERIFY(matrix.hasFocus());
    matrix.setCellCursor(0, 1);
    QTest::keyClick(&matrix, Qt::Key_Down);
    QAccessibleInterface *cursor = grid->cellAt(1, 1);
    QCOMPARE(cursor->text(QAccessible::Name), u"Kurfürstendamm, Sternenweiß 256 GB: Unbekannt"_s);
    QVERIFY(cursor->state().selected);
    QVERIFY(cursor->state().focused);
    QVERIFY(!grid->cellAt(0, 1)->state().selected);
    QCOMPARE(grid->selectedCells(), QList<QAccessibleInterface *>{cursor});
    QCOMPARE(table->focusChild(), cursor);
}

void tst_Matrix::modelRoles_data()
{
    QTest::addColumn<std::optional<Reading>>("input");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<qint64>("age"); // seconds of the reading at the tracker's now
    QTest::addColumn<CellState>("state");

    const Instant checked = Launch::date() + Seconds(3600);
    QTest::newRow("no reading") << std::optional<Reading>() << false << qint64(0)
                                << CellState::noData;
    QTest::newRow("no reading, busy")
        << std::optional<Reading>() << true << qint64(0) << CellState::checking;
    QTest::newRow("available") << std::optional<Reading>(reading(true, checked)) << true
                               << qint64(30) << CellState::available;
    QTest::newRow("not available") << std::optional<Reading>(reading(false, checked)) << false
                                   << qint64(0) << CellState::notAvailable;
    QTest::newRow("stale") << std::optional<Reading>(reading(true, checked)) << false << qint64(601)
                           << CellState::stale;
}

// Every role of a cell is what display/cellstate says of its reading, and the headers name
// the columns and rows as the matrix shows them.
void tst_Matrix::modelRoles()
{
    QFETCH(std::optional<Reading>, input);
    QFETCH(bool, busy);
    QFETCH(qint64, age);
    QFETCH(CellState, state);

    Tracker tracker(Launch::date() + Seconds(3600 + age));
    RadarTestAccess(tracker.radar).setNow(tracker.clock.now());
    if (input)
        RadarTestAccess(tracker.radar).setPickup(rosenWhite256, *input);
    RadarTestAccess(tracker.radar).setBusy(busy);
    const MatrixModel model(tracker.radar);
    QCOMPARE(model.rowCount(), int(tracker.radar.stores().size()));
    QCOMPARE(model.columnCount(), int(Variant::all().size()));

    const int row = model.row(u"rosen"_s);
    const int column = model.column(u"MK2D4ZD/A"_s);
    QVERIFY(row >= 0 && column >= 0);
    const QModelIndex index = model.index(row, column);
    const Store store = StoreOrder::forDisplay(tracker.radar.stores()).at(std::size_t(row));
    const Variant &variant = model.variant(column);
    QCOMPARE(model.store(row).id, store.id);
    QCOMPARE(index.data(MatrixModel::KeyRole).toString(), rosenWhite256);
    QCOMPARE(cellState(input, busy, tracker.radar.now()), state);
    QCOMPARE(index.data(MatrixModel::StateRole).toInt(), int(state));
    QCOMPARE(index.data(Qt::DisplayRole).toString(), cellLook(state).text);
    QCOMPARE(index.data(Qt::AccessibleTextRole).toString(),
             cellAccessibleName(store, variant, state));
    QCOMPARE(index.data(MatrixModel::TimeRole).toString(),
             input ? cellTimeText(input->checked) : QString());
    QCOMPARE(index.data(Qt::ToolTipRole).toString(), input ? cellToolTipText(*input) : QString());
    QCOMPARE(index.data(Qt::AccessibleDescriptionRole), index.data(Qt::ToolTipRole));

    QCOMPARE(model.headerData(column, Qt::Horizontal).toString(), u"Sternenweiß 256 GB"_s);
    QCOMPARE(model.headerData(row, Qt::Vertical).toString(), storeAccessibleName(store));
    QCOMPARE(model.headerData(row, Qt::Vertical, Qt::AccessibleTextRole).toString(),
             u"München, Rosenstraße"_s);
    QVERIFY(!model.headerData(model.columnCount(), Qt::Horizontal).isValid());
    QVERIFY(!model.index(row, column, index).isValid()); // a table: no children
}

// The model tells of a cell only when its state or reading really changes: the same readings
// again, or a tick that turns no reading, tell of none; a tick that turns one tells of that one.
void tst_Matrix::modelTellsChangedCellsOnly()
{
    Tracker tracker;
    const Instant now = tracker.radar.now();
    const QString rosenBlack = readingKey(u"rosen", Variant::all().back().id);
    const QString otherStore =
        readingKey(tracker.radar.stores().front().id, Variant::all().front().id);
    const ReadingMap readings{{rosenWhite256, reading(true, now)},
                              {rosenBlack, reading(false, now - Seconds(300))},
                              {otherStore, reading(true, now - Seconds(100))}};
    RadarTestAccess(tracker.radar).setPickups(readings);
    MatrixModel model(tracker.radar);
    QSignalSpy changed(&model, &MatrixModel::dataChanged);

    // The same readings once more, and ticks within every reading's freshness.
    RadarTestAccess(tracker.radar).setPickups(readings);
    RadarTestAccess(tracker.radar).setNow(now + Seconds(1));
    RadarTestAccess(tracker.radar).setNow(now + Seconds(299));
    QCOMPARE(changed.size(), 0);

    // One reading's text changes: that cell only, though its state stays.
    ReadingMap next = readings;
    next[rosenWhite256] = reading(true, now, u"Morgen abholbar"_s);
    RadarTestAccess(tracker.radar).setPickups(next);
    QCOMPARE(toldCells(model, changed), (QMap<QString, int>{{rosenWhite256, 1}}));
    QVERIFY(model.toolTipText(model.row(u"rosen"_s), model.column(u"MK2D4ZD/A"_s))
                .contains(u"Morgen abholbar"_s));
    changed.clear();

    // The tick at which the oldest turns stale: that one, the others hold.
    RadarTestAccess(tracker.radar).setNow(now + Seconds(Radar::freshSeconds - 300 + 1));
    QCOMPARE(toldCells(model, changed), (QMap<QString, int>{{rosenBlack, 1}}));
    const QModelIndex black =
        model.index(model.row(u"rosen"_s), model.column(Variant::all().back().id));
    QCOMPARE(black.data(MatrixModel::StateRole).toInt(), int(CellState::stale));
    changed.clear();
    RadarTestAccess(tracker.radar).setNow(now + Seconds(Radar::freshSeconds - 300 + 2));
    QCOMPARE(changed.size(), 0);

    // Busy turns the cells without a reading, each once, and none with one.
    RadarTestAccess(tracker.radar).setBusy(true);
    const QMap<QString, int> told = toldCells(model, changed);
    QCOMPARE(told.size(), model.rowCount() * model.columnCount() - int(readings.size()));
    for (auto it = told.cbegin(); it != told.cend(); ++it) {
        QVERIFY2(!readings.contains(it.key()), qPrintable(it.key()));
        QCOMPARE(it.value(), 1);
    }
    // Told in runs of neighbouring cells of a row, not cell by cell: one per row, as the cells
    // with a reading stand at the ends of their rows (the first and the last column).
    QCOMPARE(model.column(Variant::all().back().id), model.columnCount() - 1);
    QCOMPARE(changed.size(), model.rowCount());
}

// What assistive technology reads of a cell, a row and a column is the model's, and follows
// it when a reading changes.
void tst_Matrix::accessibleTableReadsModel()
{
    Tracker tracker;
    const Instant now = tracker.radar.now();
    RadarTestAccess(tracker.radar).setPickup(rosenWhite256, reading(true, now));
    MatrixView matrix(tracker.radar);
    matrix.setSearch(u"Rosenstraße"_s); // listed alone: the table's row 0, not the model's
    const MatrixModel &model = matrix.model();
    QAccessibleTableInterface *grid =
        QAccessible::queryAccessibleInterface(&matrix)->tableInterface();
    QVERIFY(grid);
    QCOMPARE(grid->rowCount(), 1);
    const int row = model.row(u"rosen"_s);
    QVERIFY(row > 0);
    QCOMPARE(matrix.modelRow(0), row);
    QCOMPARE(grid->rowDescription(0),
             model.headerData(row, Qt::Vertical, Qt::AccessibleTextRole).toString());
    for (int column = 0; column < model.columnCount(); ++column) {
        QCOMPARE(grid->columnDescription(column + 1),
                 model.headerData(column, Qt::Horizontal, Qt::AccessibleTextRole).toString());
        QAccessibleInterface *cell = grid->cellAt(0, column + 1);
        QVERIFY(cell);
        const QModelIndex index = model.index(row, column);
        QCOMPARE(cell->text(QAccessible::Name), index.data(Qt::AccessibleTextRole).toString());
        QCOMPARE(cell->text(QAccessible::Description),
                 index.data(Qt::AccessibleDescriptionRole).toString());
    }

    const int column = model.column(u"MK2D4ZD/A"_s);
    QAccessibleInterface *cell = grid->cellAt(0, column + 1);
    RadarTestAccess(tracker.radar).setPickup(rosenWhite256, reading(false, now, u"Nicht da"_s));
    const QModelIndex index = model.index(row, column);
    QCOMPARE(index.data(MatrixModel::StateRole).toInt(), int(CellState::notAvailable));
    QCOMPARE(cell->text(QAccessible::Name), u"Rosenstraße, Sternenweiß 256 GB: Nicht verfügbar"_s);
    QCOMPARE(cell->text(QAccessible::Name), index.data(Qt::AccessibleTextRole).toString());
    QVERIFY(cell->text(QAccessible::Description).contains(u"Nicht da"_s));
    QCOMPARE(cell->text(QAccessible::Description),
             index.data(Qt::AccessibleDescriptionRole).toString());
}

void tst_Matrix::duoMarkFallback()
{
    QTemporaryDir dir;
    DuoMark standard;
    QCOMPARE(standard.markSize(), 60.0);
    QCOMPARE(standard.size(), QSize(60, 60));
    QCOMPARE(accessibleName(&standard), QStringLiteral("iPhone Duo"));

    QWidget header; // the mark is drawn on whatever lies behind it
    DuoMark mark(72, dir.filePath(QStringLiteral("DuoProduct.png")), &header);
    QVERIFY(!mark.showsPicture());
    QCOMPARE(mark.size(), QSize(72, 72));
    QCOMPARE(accessibleName(&mark), QStringLiteral("iPhone Duo"));

    // The symbol keeps inside the inner 0.6 x size square (inset 14.4 of 72) and is drawn there.
    const QImage image = mark.grab().toImage();
    int inside = 0;
    for (int y = 0; y < 72; ++y) {
        for (int x = 0; x < 72; ++x) {
            const bool opaque = image.pixelColor(x, y).alpha() > 0;
            const bool inner = x >= 14 && x < 58 && y >= 14 && y < 58;
            if (!inner)
                QVERIFY2(!opaque, qPrintable(QStringLiteral("painted at %1,%2").arg(x).arg(y)));
            else if (opaque && image.pixelColor(x, y).rgb() == Style::ink().rgb())
                ++inside;
        }
    }
    QVERIFY(inside > 50);

    // A file that is not an image gives the symbol too.
    QFile broken(dir.filePath(QStringLiteral("broken.png")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    QVERIFY(!DuoMark(60, broken.fileName()).showsPicture());
}

void tst_Matrix::duoMarkPicture_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRect>("expected"); // where the picture lands in a 60 x 60 mark

    QTest::newRow("wide") << QSize(40, 20) << QRect(0, 15, 60, 30);
    QTest::newRow("tall") << QSize(30, 120) << QRect(22, 0, 15, 60); // 15 wide, at 22.5
    QTest::newRow("square, small") << QSize(12, 12) << QRect(0, 0, 60, 60);
}

void tst_Matrix::duoMarkPicture()
{
    QFETCH(QSize, picture);
    QFETCH(QRect, expected);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DuoProduct.png"));
    QImage image(picture, QImage::Format_ARGB32);
    image.fill(QColor(200, 30, 40));
    QVERIFY(image.save(path));

    QWidget header;
    DuoMark mark(60, path, &header);
    QVERIFY(mark.showsPicture());
    QCOMPARE(accessibleName(&mark), QStringLiteral("iPhone Duo"));
    const QImage shown = mark.grab().toImage();
    QCOMPARE(shown.size(), QSize(60, 60));
    // Inside the fitted rectangle the picture, outside it empty strips; the edge pixels of a
    // rectangle at half-point positions are blended, so they are not looked at.
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 60; ++x) {
            const QColor color = shown.pixelColor(x, y);
            if (expected.adjusted(1, 1, -1, -1).contains(x, y))
                QVERIFY2(color.rgb() == QColor(200, 30, 40).rgb() && color.alpha() == 255,
                         qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            else if (!expected.adjusted(-1, -1, 1, 1).contains(x, y))
                QVERIFY2(color.alpha() == 0, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
    }
}

QTEST_MAIN(tst_Matrix)
#include "tst_matrix.moc"
