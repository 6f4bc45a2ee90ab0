#include "runtime/Clock.h"

#include <QDateTime>
#include <QThread>
#include <atomic>

namespace tcu {

namespace {

class SystemClock : public Clock {
public:
    qint64 nowMs() override { return QDateTime::currentMSecsSinceEpoch(); }
    void sleepMs(quint32 ms) override { QThread::msleep(ms); }
};

SystemClock g_system;
std::atomic<Clock *> g_clock{nullptr};

} // namespace

Clock &clock()
{
    Clock *c = g_clock.load(std::memory_order_acquire);
    return c ? *c : g_system;
}

Clock *setClock(Clock *replacement)
{
    Clock *previous = g_clock.exchange(replacement, std::memory_order_acq_rel);
    return previous ? previous : &g_system;
}

} // namespace tcu
