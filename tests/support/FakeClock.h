// A clock for tests. Sleeping advances the clock by the time asked and yields
// for a moment of real time, so code that waits minutes runs in milliseconds.
#pragma once

#include "runtime/Clock.h"

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace testsupport {

class FakeClock : public tcu::Clock {
public:
    explicit FakeClock(qint64 startMs = 1700000000000LL, unsigned realYieldMs = 1)
        : m_now(startMs), m_yield(realYieldMs)
    {
    }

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

// Clocks a test installs for a while, kept until the fixture ends: a thread
// of the fixture may still be inside a wait of one when the test puts the
// previous clock back, and only the fixture's tear-down ends the threads.
class HeldClocks {
public:
    template <class C, class... Args>
    C &make(Args &&...args)
    {
        m_clocks.push_back(std::make_unique<C>(std::forward<Args>(args)...));
        return static_cast<C &>(*m_clocks.back());
    }

private:
    std::vector<std::unique_ptr<tcu::Clock>> m_clocks;
};

} // namespace testsupport
