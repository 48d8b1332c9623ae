#pragma once

#include "model/instant.h"

#include <memory>

// A clock that stands still until the test moves it. Every Clock handed out by clock() reads
// the same shared instant, so a tracker built with it sees each set() or advance() at once,
// also when the TestClock object itself has gone out of scope.
class TestClock
{
public:
    explicit TestClock(Instant start = Instant{}) : m_now(std::make_shared<Instant>(start)) {}

    Instant now() const { return *m_now; }
    void set(Instant at) { *m_now = at; }
    void advance(double seconds) { *m_now += Seconds(seconds); }

    Clock clock() const
    {
        return [now = m_now] { return *now; };
    }

private:
    std::shared_ptr<Instant> m_now;
};
