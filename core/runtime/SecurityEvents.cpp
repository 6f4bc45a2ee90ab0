#include "runtime/SecurityEvents.h"

#include <QMutex>
#include <QMutexLocker>

namespace tcu {

namespace {

QMutex s_senderLock;
const void *s_owner = nullptr;
SecurityEventSender s_sender;

} // namespace

void raiseSecurityEvent(int id)
{
    QMutexLocker lock(&s_senderLock);
    if (s_sender)
        s_sender(id);
}

void installSecurityEventSender(const void *owner, SecurityEventSender sender)
{
    QMutexLocker lock(&s_senderLock);
    s_owner = owner;
    s_sender = std::move(sender);
}

void removeSecurityEventSender(const void *owner)
{
    QMutexLocker lock(&s_senderLock);
    if (s_owner != owner)
        return;
    s_owner = nullptr;
    s_sender = nullptr;
}

bool hasSecurityEventSender()
{
    QMutexLocker lock(&s_senderLock);
    return bool(s_sender);
}

} // namespace tcu
