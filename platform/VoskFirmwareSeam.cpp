/*
 * Connects firmware update orders and status queries to a replaceable pair of callbacks. One mutex
 * guards both the callbacks and the last order, which is stored before any callback runs.
 */
#include "VoskFirmwareSeam.h"

#include <QMutex>
#include <QMutexLocker>

namespace vosk {

namespace {

constexpr int STATUS_IDLE = 4;

QMutex s_lock;
FirmwarePath s_path;
FirmwareOrder s_last;

} // namespace

void setFirmwarePath(const FirmwarePath &path)
{
    QMutexLocker lock(&s_lock);
    s_path = path;
}

int firmwareUpdateStatus()
{
    // The callback is copied under the lock and called after its release, because s_lock is not
    // recursive and a callback that used these functions would deadlock.
    std::function<int()> status;
    {
        QMutexLocker lock(&s_lock);
        status = s_path.status;
    }
    return status ? status() : STATUS_IDLE;
}

void orderFirmwareUpdate(const FirmwareOrder &order)
{
    std::function<void(const FirmwareOrder &)> take;
    {
        QMutexLocker lock(&s_lock);
        s_last = order;
        take = s_path.order;
    }
    if (take)
        take(order);
}

FirmwareOrder lastFirmwareOrder()
{
    QMutexLocker lock(&s_lock);
    return s_last;
}

void clearFirmwareOrder()
{
    QMutexLocker lock(&s_lock);
    s_last = FirmwareOrder();
}

} // namespace vosk
