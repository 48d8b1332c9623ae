#pragma once

#include <QByteArray>
#include <QObject>

#include <memory>
#include <thread>

// The way of --watch's results to standard output, so that a reader who does not read (a full
// pipe, a terminal on hold) never stops the watch: the results wait in a bounded queue and a
// thread of their own writes them, each whole, through Console::writeOut(). A result that does
// not fit is dropped whole, and so is every later one until the queue has drained; the first
// one dropped says so on standard error, and the drained queue says how many were lost. A
// write that fails (the reader gone, a full disk, a closed standard output) ends the writing,
// and failed() says so.
//
// A thread rather than a non-blocking standard output: O_NONBLOCK belongs to the open file
// description, which a pipe or a terminal shares with the shell and the programs beside this
// one, and it would outlive this program there.
class OutputQueue : public QObject
{
    Q_OBJECT
public:
    // The most bytes that wait, those of the result being written included, before results
    // are dropped. A result alone in the queue is taken whatever its size.
    static constexpr qsizetype limit = 1024 * 1024;

    explicit OutputQueue(QObject *parent = nullptr);
    // Drops what still waits. Never waits for a write that blocks: the thread stuck in it is
    // left to the end of the process.
    ~OutputQueue() override;
    OutputQueue(const OutputQueue &) = delete;
    OutputQueue &operator=(const OutputQueue &) = delete;

    // Queues one result (a JSON line, a table), or drops it when it does not fit.
    void write(const QByteArray &bytes);

    // Waits at most `ms` milliseconds for what is queued to be written (or to fail).
    void finish(int ms);

Q_SIGNALS:
    // A write failed: nothing is written from now on. Emitted once, on this object's thread.
    void failed();

private:
    struct State;
    static void writeResults(const std::shared_ptr<State> &state); // the thread

    std::shared_ptr<State> m_state; // shared with the thread, which may outlive this object
    std::thread m_thread;
};
