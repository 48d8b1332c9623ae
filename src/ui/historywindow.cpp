/*
 * Draws one store's past availability as a row of stretches per variant on a shared time scale.
 * requestRuns() asks the History for the last seven days whatever span is shown; the answer comes
 * back through runsReady, and showRuns() splits it by variant and gives the axis and the rows the
 * same start and end. Switching the span sends no request, it shows the runs at hand again. In a
 * row, drawnSpan() decides how far a run reaches, and both the painting and the tooltip go by it
 * so that they agree. The outline and the accessible name both follow m_current.
 */
#include "ui/historywindow.h"

#include "history/history.h"
#include "history/historytext.h"
#include "ui/style.h"
#include "ui/uihelpers.h"

#include <QAccessible>
#include <QAction>
#include <QButtonGroup>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// In seconds, the unit in which differences between instants are counted here.
constexpr double hour = 3600.0;
constexpr int barInset = 6;            // points above and below the bar inside its row
constexpr int axisHeight = 20;         // points, the row of hour labels
constexpr double minimumStretch = 2.0; // points: a single reading stays visible

Seconds spanLength(HistoryWindow::Span span)
{
    return Seconds(span == HistoryWindow::Span::day ? 24 * hour : 7 * 24 * hour);
}

// Where the lines of the grid fall: every hour over a day (labelled every third), every six
// hours over a week (labelled at midnight, with the day), on local time.
struct GridLine
{
    Instant at;
    bool major;
    QString label;
};

// Starts at the full hour at or before `from` and goes on to just before `to`. With `from` at
// 09:41 the first candidate is 09:00, which is dropped as too early, so the first line is at
// 10:00. An empty span gives no lines.
std::vector<GridLine> gridLines(Instant from, Instant to)
{
    std::vector<GridLine> lines;
    const bool week = (to - from).count() > 2 * 24 * hour;
    const int step = week ? 6 : 1;
    QDateTime at = Instants::toDateTime(from);
    at.setTime(QTime(at.time().hour(), 0));
    const QLocale locale = QLocale::system();
    // The step is one hour over a week too, and the test on the local hour picks 0, 6, 12 and 18.
    // Steps of six hours from a start such as 09:00 would miss them all.
    for (; Instants::fromDateTime(at) < to; at = at.addSecs(3600)) {
        const Instant instant = Instants::fromDateTime(at);
        if (instant < from || at.time().hour() % step != 0)
            continue;
        const bool midnight = at.time().hour() == 0;
        if (week) {
            lines.push_back(
                {instant, midnight,
                 midnight ? locale.toString(at.date(), QStringLiteral("ddd d.")) : QString()});
        } else {
            const bool labelled = at.time().hour() % 3 == 0;
            lines.push_back(
                {instant, midnight || labelled,
                 labelled ? locale.toString(at.time(), QStringLiteral("HH:mm")) : QString()});
        }
    }
    return lines;
}

// The hour labels over the rows, aligned with their bars.
class TimelineAxis : public QWidget
{
public:
    explicit TimelineAxis(QWidget *parent) : QWidget(parent)
    {
        setFixedHeight(axisHeight);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setSpan(Instant from, Instant to)
    {
        m_from = from;
        m_to = to;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setFont(Style::systemFont(9));
        painter.setPen(Style::secondary());
        // The same left edge and right margin as TimelineRow::barArea(); they must change
        // together, or the labels no longer stand over their lines. At a width of 980 the scale
        // runs from 150 to 974, which is 824 points.
        const double left = TimelineRow::labelWidth, width = this->width() - left - barInset;
        const double length = (m_to - m_from).count();
        // The length is a divisor below, so an empty span draws nothing.
        if (length <= 0 || width <= 0)
            return;
        for (const GridLine &line : gridLines(m_from, m_to)) {
            if (line.label.isEmpty())
                continue;
            // Six hours into a day on 824 points gives 150 + 0.25 * 824 = 356, and the label is
            // centred in a box from 316 to 396.
            const double x = left + (line.at - m_from).count() / length * width;
            painter.drawText(QRectF(x - 40, 0, 80, height()), Qt::AlignCenter, line.label);
        }
    }

private:
    Instant m_from, m_to;
};

} // namespace

TimelineRow::TimelineRow(const Variant &variant, QWidget *parent)
    : QWidget(parent), m_variant(variant)
{
    setObjectName(QStringLiteral("timeline_%1").arg(variant.id));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // Leaves 240 points less the right inset for the bar, so that barArea() keeps a positive
    // width.
    setMinimumWidth(labelWidth + 240);
    setFixedHeight(rowHeight);
    describe();
}

QSize TimelineRow::sizeHint() const
{
    return {labelWidth + 720, rowHeight};
}

// Takes the runs in time order, because drawnSpan() looks at the neighbours by index. A run that
// only partly lies in the span is kept whole, and xOf() cuts it off at the edge when it is drawn.
void TimelineRow::setRuns(std::vector<HistoryRun> runs, Instant from, Instant to, Instant now)
{
    std::erase_if(runs,
                  [from, to](const HistoryRun &run) { return run.last < from || run.first >= to; });
    m_runs = std::move(runs);
    m_from = from;
    m_to = to;
    m_now = now;
    // The focus is kept by index: with index 4 and only three runs left it moves to 2, the last.
    // No focus (-1) stays -1.
    m_current = m_runs.empty() ? -1 : std::min(m_current, int(m_runs.size()) - 1);
    // Comes after the assignments above, as the texts are made from m_runs, m_now and m_current.
    describe();
    update();
}

QStringList TimelineRow::stretchTexts() const
{
    QStringList texts;
    for (const HistoryRun &run : m_runs)
        texts << HistoryText::stretch(run, m_now);
    return texts;
}

QRectF TimelineRow::barArea() const
{
    return QRectF(labelWidth, barInset, width() - labelWidth - barInset, height() - 2 * barInset);
}

// Clamped to the bar, so a run that began before the span is drawn from the left edge. An empty
// span maps to the left edge as well.
double TimelineRow::xOf(Instant at) const
{
    const QRectF area = barArea();
    const double length = (m_to - m_from).count();
    if (length <= 0)
        return area.left();
    return area.left() + std::clamp((at - m_from).count() / length, 0.0, 1.0) * area.width();
}

// The inverse of xOf() but not clamped: a position beside the bar gives an instant outside the
// span, which textAt() answers with an empty text.
Instant TimelineRow::instantAt(int x) const
{
    const QRectF area = barArea();
    const double share = area.width() > 0 ? (x - area.left()) / area.width() : 0.0;
    return m_from + Seconds(share * (m_to - m_from).count());
}

// Both neighbours work out the same middle and so meet without a space. If one run ends at 10:00,
// the next begins at 10:04 and that is less than the gap, both are drawn to 10:02. From the gap
// upwards, each ends at its own reading and the track shows between them.
std::pair<Instant, Instant> TimelineRow::drawnSpan(std::size_t i) const
{
    // Between two runs that follow within the gap rule the change happened at some instant
    // between their readings; each is drawn to the middle.
    Instant first = m_runs[i].first, last = m_runs[i].last;
    const Seconds gap(HistoryDatabase::gapSeconds);
    if (i > 0 && m_runs[i].first - m_runs[i - 1].last < gap)
        first = m_runs[i].first - (m_runs[i].first - m_runs[i - 1].last) / 2.0;
    if (i + 1 < m_runs.size() && m_runs[i + 1].first - m_runs[i].last < gap)
        last = m_runs[i].last + (m_runs[i + 1].first - m_runs[i].last) / 2.0;
    return {first, last};
}

void TimelineRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = barArea();

    painter.setFont(Style::systemFont(10));
    painter.setPen(Style::ink());
    painter.drawText(QRectF(0, 0, labelWidth - 8, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(m_variant.color + u' ' + m_variant.storage,
                                              Qt::ElideRight, labelWidth - 8));

    // The track: a faint band where nothing was read, hour lines across it.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Style::withAlpha(Style::ink(), 0.035));
    painter.drawRoundedRect(area, 3, 3);
    for (const GridLine &line : gridLines(m_from, m_to)) {
        painter.setPen(QPen(Style::withAlpha(Style::ink(), line.major ? 0.22 : 0.09), 1));
        // Half a point off the whole number puts a line one point wide in the middle of a pixel,
        // where antialiasing does not smear it over two.
        const double x = std::round(xOf(line.at)) + 0.5;
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }

    painter.setPen(Qt::NoPen);
    for (std::size_t i = 0; i < m_runs.size(); ++i) {
        const auto [first, last] = drawnSpan(i);
        double left = xOf(first), right = xOf(last);
        // A run of a single reading has no width of its own. At x = 300 it is drawn from 299 to
        // 301, widened evenly so that it stays centred on its time.
        if (right - left < minimumStretch) {
            const double middle = (left + right) / 2;
            left = middle - minimumStretch / 2;
            right = middle + minimumStretch / 2;
        }
        // The states differ in height as well as in colour. In a bar 18 points high an unavailable
        // stretch starts 5.4 points down and is 7.2 high.
        const QRectF stretch(left, area.top() + (m_runs[i].available ? 0 : area.height() * 0.3),
                             right - left,
                             m_runs[i].available ? area.height() : area.height() * 0.4);
        painter.setBrush(m_runs[i].available ? Style::green()
                                             : Style::withAlpha(Style::gray(), 0.45));
        painter.drawRect(stretch);
        if (int(i) == m_current && hasFocus()) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(Style::focus(), 2));
            painter.drawRoundedRect(
                QRectF(left - 2, area.top() - 3, right - left + 4, area.height() + 6), 3, 3);
            // The next stretch is drawn with this painter too and would get the focus colour as
            // its border.
            painter.setPen(Qt::NoPen);
        }
    }
    // A focused row without a chosen stretch still has to show its focus. This happens with no
    // runs, or when runs arrive while the row already has the focus, since setRuns() chooses none.
    if (hasFocus() && m_current < 0) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Style::focus(), 2));
        painter.drawRoundedRect(area.adjusted(-2, -3, 2, 3), 3, 3);
    }
}

QString TimelineRow::textAt(int x) const
{
    const Instant at = instantAt(x);
    if (at < m_from || at > m_to)
        return {};
    QString state = QStringLiteral("keine Abfrage");
    for (std::size_t i = 0; i < m_runs.size(); ++i) {
        const auto [first, last] = drawnSpan(i);
        // A single reading is as wide as its smallest stretch on screen.
        const Seconds slack((m_to - m_from).count() * minimumStretch / barArea().width() / 2);
        // The slack is half of minimumStretch turned into time: over a day on 824 points about 105
        // seconds on either side, over a week about 12 minutes. It applies to longer stretches
        // too, and where two meet the earlier one wins.
        if (at >= first - slack && at <= last + slack) {
            state =
                m_runs[i].available ? QStringLiteral("abholbar") : QStringLiteral("nicht abholbar");
            break;
        }
    }
    return HistoryText::dayAndTime(at, m_now) + QStringLiteral(" · ") + state;
}

bool TimelineRow::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        // Over the variant's name there is no time to tell, so the empty text hides the tooltip.
        const QString text =
            help->pos().x() >= barArea().left() ? textAt(help->pos().x()) : QString();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}

// The arrows stop at the first and last stretch and do not wrap. With nothing chosen yet (-1),
// Left and Right both choose the first. Up and Down follow the window's tab order, so they can
// also leave the rows.
void TimelineRow::keyPressEvent(QKeyEvent *event)
{
    const int count = int(m_runs.size());
    switch (event->key()) {
    case Qt::Key_Left:
        if (count)
            setCurrent(m_current <= 0 ? 0 : m_current - 1);
        break;
    case Qt::Key_Right:
        if (count)
            setCurrent(std::min(m_current + 1, count - 1));
        break;
    case Qt::Key_Home:
        if (count)
            setCurrent(0);
        break;
    case Qt::Key_End:
        if (count)
            setCurrent(count - 1);
        break;
    case Qt::Key_Up:
        focusPreviousChild();
        break;
    case Qt::Key_Down:
        focusNextChild();
        break;
    default:
        // Keys not used here go to the base class, which lets them travel on to the parent.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TimelineRow::focusInEvent(QFocusEvent *event)
{
    // The newest stretch first: the one a user opening the window most likely asks about.
    if (m_current < 0 && !m_runs.empty())
        setCurrent(int(m_runs.size()) - 1);
    QWidget::focusInEvent(event);
    // The outline depends on the focus too, and setCurrent() repaints only when the index changes.
    update();
}

void TimelineRow::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

// Does not check the range; the callers pass an index only when there are runs.
void TimelineRow::setCurrent(int index)
{
    if (index == m_current)
        return;
    m_current = index;
    describe();
    update();
}

// Has to run after each change of the runs or of m_current, otherwise a screen reader is given the
// old stretch.
void TimelineRow::describe()
{
    const QString name = m_variant.color + u' ' + m_variant.storage;
    const QStringList texts = stretchTexts();
    if (m_current >= 0 && m_current < texts.size())
        setAccessibleName(QStringLiteral("%1: %2").arg(name, texts.at(m_current)));
    else
        setAccessibleName(name);
    setAccessibleDescription(texts.isEmpty() ? QStringLiteral("keine Abfragen")
                                             : texts.join(QStringLiteral("; ")));
}

HistoryWindow::HistoryWindow(History &history, const Store &store, Clock clock, QWidget *parent)
    : QWidget(parent, Qt::Window), m_history(&history), m_store(store), m_clock(std::move(clock))
{
    // showFor() finds an open window by this name, so both must build it in the same way.
    setObjectName(QStringLiteral("history_%1").arg(store.id));
    setAttribute(Qt::WA_DeleteOnClose);
    const QString place = QStringLiteral("%1 %2").arg(store.city, store.name);
    setWindowTitle(QStringLiteral("Verlauf – ") + place);
    Style::applyLightPalette(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(Style::spacing, Style::spacing, Style::spacing, Style::spacing);
    column->setSpacing(10);

    auto *top = new QHBoxLayout;
    auto *title =
        UiHelpers::plainLabel(place, Style::systemFont(15, QFont::DemiBold), Style::ink(), this);
    top->addWidget(title);
    top->addStretch(1);
    m_day = new QRadioButton(QStringLiteral("Letzte 24 Stunden"), this);
    m_week = new QRadioButton(QStringLiteral("Letzte 7 Tage"), this);
    m_day->setObjectName(QStringLiteral("spanDay"));
    m_week->setObjectName(QStringLiteral("spanWeek"));
    // Matches the initial m_span and is set before the signals are connected, so it does not reach
    // setSpan().
    m_day->setChecked(true);
    auto *group = new QButtonGroup(this);
    group->addButton(m_day);
    group->addButton(m_week);
    top->addWidget(m_day);
    top->addWidget(m_week);
    column->addLayout(top);

    m_axis = new TimelineAxis(this);
    column->addWidget(m_axis);
    for (const Variant &variant : Variant::all()) {
        auto *row = new TimelineRow(variant, this);
        m_rows.push_back(row);
        column->addWidget(row);
    }

    auto *legend = UiHelpers::plainLabel(
        QStringLiteral("Grün: abholbar · Grau: nicht abholbar · leer: keine Abfrage. "
                       "Pfeiltasten wählen einen Abschnitt."),
        Style::systemFont(9), Style::secondary(), this);
    column->addWidget(legend);
    column->addStretch(1);

    // Closed like any small window: Escape, or the platform's Close Window keys and Ctrl+W.
    auto *close = new QAction(QStringLiteral("Schließen"), this);
    close->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close),
                         QKeySequence(Qt::CTRL | Qt::Key_W)});
    close->setShortcutContext(Qt::WindowShortcut);
    connect(close, &QAction::triggered, this, &QWidget::close);
    addAction(close);

    // A switch toggles both buttons, one off and one on; only the one that goes on sets the span.
    connect(m_day, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            setSpan(Span::day);
    });
    connect(m_week, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            setSpan(Span::week);
    });
    connect(&history, &History::runsReady, this,
            [this](quint64 request, const std::vector<HistoryRun> &runs) {
                // Answers to an earlier request, or to one that another window made, carry a
                // different number and are dropped. The answer must arrive after requestRuns() has
                // returned, because m_request is set only then.
                if (request != m_request)
                    return;
                m_loaded = true;
                showRuns(runs);
            });
    connect(&history, &History::summaryChanged, this, &HistoryWindow::requestRuns);
    resize(980, sizeHint().height());
    requestRuns();
    // Gives the axis and the rows their span at once, so the grid shows while the runs are on
    // their way. loaded() stays false until they arrive.
    showRuns({});
}

// Looks only among the direct children of the anchor's window. Without an anchor there is no owner
// to search, so each call makes a new window. `history` and `clock` are used only for a new one.
HistoryWindow *HistoryWindow::showFor(History &history, const Store &store, Clock clock,
                                      QWidget *anchor)
{
    QWidget *owner = anchor ? anchor->window() : nullptr;
    HistoryWindow *window =
        owner ? owner->findChild<HistoryWindow *>(QStringLiteral("history_%1").arg(store.id),
                                                  Qt::FindDirectChildrenOnly)
              : nullptr;
    if (!window)
        window = new HistoryWindow(history, store, std::move(clock), owner);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void HistoryWindow::setSpan(Span span)
{
    if (span == m_span)
        return;
    // Set before the button is checked: its toggled signal calls setSpan() again, and that call
    // ends at the comparison above.
    m_span = span;
    (span == Span::day ? m_day : m_week)->setChecked(true);
    showRuns(m_runs);
}

// Always asks for the week, so that setSpan() can switch without waiting. The number kept is that
// of the newest request. Once the History is destroyed the QPointer is null and nothing is asked.
void HistoryWindow::requestRuns()
{
    if (m_history)
        m_request =
            m_history->requestRuns(m_store.id.toString(), m_clock() - spanLength(Span::week));
}

void HistoryWindow::showRuns(const std::vector<HistoryRun> &runs)
{
    // setSpan() passes m_runs itself; the assignment then leaves it as it is.
    m_runs = runs;
    // Read once for the axis and all rows, as a second reading of the clock would shift them
    // against each other.
    const Instant now = m_clock();
    const Instant from = now - spanLength(m_span);
    static_cast<TimelineAxis *>(m_axis)->setSpan(from, now);
    for (TimelineRow *row : m_rows) {
        std::vector<HistoryRun> own;
        // Keeps the order of the answer, which setRuns() relies on.
        for (const HistoryRun &run : m_runs) {
            if (run.variant == row->variant().id)
                own.push_back(run);
        }
        row->setRuns(std::move(own), from, now, now);
    }
    Q_EMIT runsShown();
}
