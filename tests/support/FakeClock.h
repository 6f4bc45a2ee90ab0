// A clock for tests. Sleeping advances the clock by the time asked and yields
// for a moment of real time, so code that waits minutes runs in milliseconds.
#pragma once

#include "runtime/Clock.h"

#include <atomic>

namespace testsupport {

class FakeClock : public tcu::Clock {
public:
    explicit FakeClock(qint64 startMs = 1700000000000LL, unsigned realYieldMs = 1)
        : m_now(startMs), m_yield(realYieldMs) {}

    qint64 nowMs() override { return m_now.load(); }
    void sleepMs(quint32 ms) override;

    void setNowMs(qint64 ms) { m_now.store(ms); }
    void advanceMs(qint64 ms) { m_now.fetch_add(ms); }
    void setNowSecs(qint64 s) { m_now.store(s * 1000); }
    quint64 totalSleptMs() const { return m_slept.load(); }

private:
    std::atomic<qint64> m_now;
    std::atomic<quint64> m_slept{0};
    unsigned m_yield;
};

// Installs a clock for the life of the object.
class ScopedClock {
public:
    explicit ScopedClock(tcu::Clock &clock) : m_previous(tcu::setClock(&clock)) {}
    ~ScopedClock() { tcu::setClock(m_previous); }
    ScopedClock(const ScopedClock &) = delete;
    ScopedClock &operator=(const ScopedClock &) = delete;

private:
    tcu::Clock *m_previous;
};

} // namespace testsupport
