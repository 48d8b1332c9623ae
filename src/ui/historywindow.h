#pragma once

#include "history/historydatabase.h"
#include "model/instant.h"
#include "model/store.h"
#include "model/variant.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class History;
class QRadioButton;

// One variant's timeline in the history window: its name, then its runs over the shown span,
// available stretches in the cells' green, readings that were not available in grey, gaps
// without readings left empty, hour (or day) lines behind. Keyboard: Left and Right step
// through the stretches, Home and End go to the first and last; the stretch in focus is
// outlined and is the row's accessible name, every stretch is in its description.
class TimelineRow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int labelWidth = 150;
    static constexpr int rowHeight = 30;

    TimelineRow(const Variant &variant, QWidget *parent = nullptr);

    // The runs of this variant (ordered by time) over [from, to).
    void setRuns(std::vector<HistoryRun> runs, Instant from, Instant to, Instant now);

    const Variant &variant() const { return m_variant; }
    // Each stretch in the span as text ("09:12–09:33 abholbar"), in time order.
    QStringList stretchTexts() const;
    // The stretch in focus, -1 for none.
    int current() const { return m_current; }
    // What the pointer at `x` shows: its time and state ("Mi. 09:41 · abholbar").
    QString textAt(int x) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool event(QEvent *event) override;

private:
    QRectF barArea() const;
    double xOf(Instant at) const;
    Instant instantAt(int x) const;
    // The span from `runs[i]` is drawn over: to halfway to a neighbour within the gap rule.
    std::pair<Instant, Instant> drawnSpan(std::size_t i) const;
    void setCurrent(int index);
    void describe();

    Variant m_variant;
    std::vector<HistoryRun> m_runs;
    Instant m_from, m_to, m_now;
    int m_current = -1;
};

// The history of one store: a timeline per variant over the last 24 hours or the last 7 days
// (switchable), from the process's History. Follows the history's new refreshes while open.
class HistoryWindow : public QWidget
{
    Q_OBJECT
public:
    enum class Span { day, week };

    HistoryWindow(History &history, const Store &store, Clock clock, QWidget *parent = nullptr);

    // The window of `store` that is open beside `anchor`'s window, raised; or a new one.
    static HistoryWindow *showFor(History &history, const Store &store, Clock clock,
                                  QWidget *anchor);

    Span span() const { return m_span; }
    void setSpan(Span span);
    const std::vector<TimelineRow *> &rows() const { return m_rows; }
    // Whether the runs asked for have arrived.
    bool loaded() const { return m_loaded; }

Q_SIGNALS:
    void runsShown();

private:
    void requestRuns();
    void showRuns(const std::vector<HistoryRun> &runs);

    QPointer<History> m_history;
    Store m_store;
    Clock m_clock;
    Span m_span = Span::day;
    quint64 m_request = 0;
    bool m_loaded = false;
    std::vector<HistoryRun> m_runs; // the last 7 days
    QRadioButton *m_day = nullptr;
    QRadioButton *m_week = nullptr;
    QWidget *m_axis = nullptr;
    std::vector<TimelineRow *> m_rows;
};
