#pragma once

#include "model/instant.h"
#include "model/reading.h"
#include "support/testshop.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <vector>

struct Store;

// Helpers shared by the benchmark programs. Every program prints its figures as lines of the
// form
//   figure<TAB>id<TAB>value<TAB>unit<TAB>label
// which tools/bench.sh collects over repeated runs (median, min, max); lines starting with
// "#" are commentary for a reader.
namespace Bench {

// Statistics
double median(std::vector<double> values);

// Command line: the text after `name`, or nothing / `fallback`.
QString argument(const QStringList &arguments, const QString &name);
int intArgument(const QStringList &arguments, const QString &name, int fallback);

// Processes events until `done` holds; fails after `limitMs`.
void processUntil(const std::function<bool()> &done, int limitMs);

// Output
void figure(const char *id, double value, const char *unit, const QString &label);
void note(const QString &text);
[[noreturn]] void fail(const QString &text); // prints to stderr and exits with 1
// Fails unless the real clock is past the launch: the window and the refresh need it.
void requireLiveClock();

// Process measures
qint64 rssKb();       // VmRSS of this process
qint64 peakRssKb();   // VmHWM of this process: the most it has been resident so far
double cpuSeconds();  // CPU time of this process, all threads (CLOCK_PROCESS_CPUTIME_ID)
qint64 monotonicNs(); // CLOCK_MONOTONIC, comparable between processes
// CPU time per thread of this process in ns (/proc/self/task/*/schedstat), by "tid name".
QHash<QString, qint64> threadCpuNs();
// Milliseconds since this process was started by the kernel, from /proc/self/stat (start time
// in clock ticks, so the resolution is one tick, usually 10 ms); -1 when unreadable.
double msSinceProcessStart();

// Data
QByteArray readFile(const QString &path); // fails when missing or empty
QByteArray realisticFixture();            // tests/fixtures/realistic-answer.json

// The realistic answer (twelve stores, all eight parts, about 160 KB) as the shop would send
// it for `store`'s postal code: when the fixture names no store matching `store`, its first
// entry is renamed to it, so every location's own store is in its answer.
QByteArray realisticAnswerFor(const QByteArray &fixture, const Store &store);
// Postal code -> realisticAnswerFor() of the catalogue store there.
QHash<QString, QByteArray> realisticAnswers(const QByteArray &fixture);

// A small, complete answer: every catalogue store with all eight parts, some available.
QByteArray completeAnswer();

// `answer` (a JSON object) grown to about `bytes` with a member that the reader ignores: an
// array of strings of 1022 letters ahead of everything else.
QByteArray paddedTo(const QByteArray &answer, qsizetype bytes);

// The longest time the main thread went without turning its event loop: a 5 ms timer is
// armed while the probe runs, and the worst gap between two of its timeouts is kept. What the
// program does outside the event loop (or inside a slot) shows as a longer gap.
class StallProbe
{
public:
    StallProbe();
    void start();
    void stop();
    double worstGapMs() const { return double(m_worstNs) / 1e6; }
    int timeouts() const { return m_timeouts; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_worstNs = 0;
    int m_timeouts = 0;
};

// All 128 readings of the catalogue, checked at `checked`; every third one available.
ReadingMap fullReadings(Instant checked);

// A TestShop that runs in a thread of its own, the way a remote shop works apart from the
// client: what the shop spends on answering is then not taken from the client's thread.
class ShopThread
{
public:
    explicit ShopThread(TestShop::Handler handler);
    ~ShopThread(); // the shop is destroyed in its thread, then the thread ends

    ShopThread(const ShopThread &) = delete;
    ShopThread &operator=(const ShopThread &) = delete;

    QUrl url() const { return m_url; }
    // Runs `work` with the shop in the shop's thread and waits for it.
    template<typename Work> void call(Work work)
    {
        QMetaObject::invokeMethod(
            m_context, [this, &work] { work(*m_shop); }, Qt::BlockingQueuedConnection);
    }
    int maxOpen();

private:
    QThread m_thread;
    QObject *m_context = nullptr;
    TestShop *m_shop = nullptr;
    QUrl m_url;
};

} // namespace Bench
