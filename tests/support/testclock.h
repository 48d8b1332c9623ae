#pragma once

#include "model/instant.h"

#include <atomic>
#include <memory>

// A clock that stands still until the test moves it. Every Clock handed out by clock() reads
// the same shared instant, so a tracker built with it sees each set() or advance() at once,
// also when the TestClock object itself has gone out of scope. The cache's saves read it on
// their worker thread while the test moves it, so the instant is atomic.
class TestClock
{
public:
    explicit TestClock(Instant start = Instant{})
        : m_now(std::make_shared<std::atomic<Instant>>(start))
    {
    }

    Instant now() const { return m_now->load(); }
    void set(Instant at) { m_now->store(at); }
    void advance(double seconds) { m_now->store(m_now->load() + Seconds(seconds)); }

    Clock clock() const
    {
        return [now = m_now] { return now->load(); };
    }

private:
    std::shared_ptr<std::atomic<Instant>> m_now;
};
