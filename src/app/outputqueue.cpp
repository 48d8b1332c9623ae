#include "app/outputqueue.h"

#include "app/console.h"

#include <QMetaObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include <csignal>
#include <pthread.h>

struct OutputQueue::State
{
    std::mutex mutex;
    std::condition_variable queued;  // a result queued, or the end
    std::condition_variable drained; // nothing left to write
    std::deque<QByteArray> results;  // not yet taken by the thread
    qsizetype pending = 0;           // bytes of `results` and of the one being written
    bool writing = false;            // the thread is in a write
    bool ended = false;              // the owner has gone
    bool broken = false;             // a write failed
    int dropped = 0;                 // results dropped since the queue last drained
    // Called by the thread with the mutex held; cleared when the owner goes.
    std::function<void(int dropped)> onDrained;
    std::function<void()> onFailed;
};

namespace {

QString droppedLine(int dropped)
{
    return dropped == 1 ? QStringLiteral("Ausgabe wird wieder gelesen; 1 Ergebnis wurde verworfen.")
                        : QStringLiteral("Ausgabe wird wieder gelesen; %1 Ergebnisse wurden "
                                         "verworfen.")
                              .arg(dropped);
}

} // namespace

void OutputQueue::writeResults(const std::shared_ptr<State> &state)
{
    // The quit signals are the main thread's, whose event loop reads them (QuitSignals).
    sigset_t quit;
    sigemptyset(&quit);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&quit, signal);
    pthread_sigmask(SIG_BLOCK, &quit, nullptr);

    std::unique_lock lock(state->mutex);
    for (;;) {
        state->queued.wait(lock, [&state] { return state->ended || !state->results.empty(); });
        if (state->ended)
            return;
        const QByteArray result = std::move(state->results.front());
        state->results.pop_front();
        state->writing = true;
        lock.unlock();
        const bool written = Console::writeOut(result);
        lock.lock();
        state->writing = false;
        if (state->ended)
            return;
        state->pending -= result.size();
        if (!written) {
            state->broken = true;
            state->results.clear();
            state->pending = 0;
            state->drained.notify_all();
            state->onFailed();
            return;
        }
        if (state->results.empty()) {
            if (state->dropped > 0)
                state->onDrained(std::exchange(state->dropped, 0));
            state->drained.notify_all();
        }
    }
}

OutputQueue::OutputQueue(QObject *parent) : QObject(parent), m_state(std::make_shared<State>())
{
    // Posted events are safe from any thread, and the ones still queued when this object goes
    // are discarded with it.
    m_state->onDrained = [this](int dropped) {
        QMetaObject::invokeMethod(
            this, [dropped] { Console::error(droppedLine(dropped)); }, Qt::QueuedConnection);
    };
    m_state->onFailed = [this] {
        QMetaObject::invokeMethod(this, &OutputQueue::failed, Qt::QueuedConnection);
    };
    m_thread = std::thread(writeResults, m_state);
}

OutputQueue::~OutputQueue()
{
    bool inWrite = false;
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->ended = true;
        m_state->results.clear();
        m_state->onDrained = nullptr;
        m_state->onFailed = nullptr;
        inWrite = m_state->writing;
    }
    m_state->queued.notify_all();
    // A thread that is not in a write ends at once; one in a write may never come back.
    if (inWrite)
        m_thread.detach();
    else
        m_thread.join();
}

void OutputQueue::write(const QByteArray &bytes)
{
    std::unique_lock lock(m_state->mutex);
    if (m_state->broken)
        return;
    // Once one is dropped, so is every later one until the queue has drained: the reader
    // misses one stretch of results, whose size the line at its end tells.
    if (m_state->dropped > 0 || (m_state->pending > 0 && m_state->pending + bytes.size() > limit)) {
        const bool first = m_state->dropped++ == 0;
        lock.unlock();
        if (first)
            Console::error(QStringLiteral("Ausgabe wird nicht gelesen; neue Ergebnisse werden "
                                          "verworfen, bis wieder gelesen wird."));
        return;
    }
    m_state->results.push_back(bytes);
    m_state->pending += bytes.size();
    lock.unlock();
    m_state->queued.notify_one();
}

void OutputQueue::finish(int ms)
{
    std::unique_lock lock(m_state->mutex);
    m_state->drained.wait_for(lock, std::chrono::milliseconds(ms), [this] {
        return m_state->broken || (m_state->results.empty() && !m_state->writing);
    });
}
