/*
 * Keeps one shared Timing behind a mutex and hands out copies, so no caller sees it half changed.
 */
#include "modbus/ModbusTcpTiming.h"

#include <QMutex>
#include <QMutexLocker>

namespace modbus {

namespace {

QMutex g_lock;
Timing g_timing;

} // namespace

Timing timing()
{
    QMutexLocker lock(&g_lock);
    return g_timing;
}

void setTiming(const Timing &t)
{
    QMutexLocker lock(&g_lock);
    g_timing = t;
}

} // namespace modbus
