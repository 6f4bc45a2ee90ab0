// The security-event queue of a writer's codec object. Raisers run in many
// threads; the lock is held only for the slot work.
#include "COcpp16Util.h"

#include <QMutexLocker>

#include <cstring>

QMutex COcpp16Util::SecurityWrite_Locket;

void COcpp16Util::setSecurityEventIDBuff(int id, const QString &techInfo)
{
    // event numbers are kept in one byte; 0 marks a free slot
    if (id <= 0 || id > 255)
        return;
    char now[32] = {};
    COcppTime::getCurrentTime(now);
    // whole characters only: the schema's limit is in characters, the slot's in bytes
    QString cut = techInfo.left(kSecurityTechInfoSize - 1);
    while (cut.toUtf8().size() > kSecurityTechInfoSize - 1)
        cut.chop(1);
    QMutexLocker lock(&SecurityWrite_Locket);
    _setSecurityEventIDBuff(id, now, cut.toUtf8());
}

void COcpp16Util::_setSecurityEventIDBuff(int id, const char *raisedAt, const QByteArray &techInfo)
{
    if (securityEventCount >= kSecurityEventSlots)
        return;
    SecurityEventSlot &slot = securityEventIDBuff[(securityEventHead + securityEventCount) % kSecurityEventSlots];
    slot.id = uint8_t(id);
    std::memset(slot.raisedAt, 0, sizeof slot.raisedAt);
    std::memcpy(slot.raisedAt, raisedAt, ::strnlen(raisedAt, sizeof slot.raisedAt - 1));
    std::memset(slot.techInfo, 0, sizeof slot.techInfo);
    std::memcpy(slot.techInfo, techInfo.constData(), qMin<size_t>(size_t(techInfo.size()), sizeof slot.techInfo - 1));
    ++securityEventCount;
}

int COcpp16Util::getSecurityEventHas(char *raisedAt, char *techInfo)
{
    QMutexLocker lock(&SecurityWrite_Locket);
    if (securityEventCount == 0)
        return 0;
    SecurityEventSlot &slot = securityEventIDBuff[securityEventHead];
    const int id = slot.id;
    if (raisedAt)
        std::memcpy(raisedAt, slot.raisedAt, sizeof slot.raisedAt);
    if (techInfo)
        std::memcpy(techInfo, slot.techInfo, sizeof slot.techInfo);
    slot = SecurityEventSlot();
    securityEventHead = (securityEventHead + 1) % kSecurityEventSlots;
    --securityEventCount;
    return id;
}

bool COcpp16Util::securityEventWaiting()
{
    QMutexLocker lock(&SecurityWrite_Locket);
    return securityEventCount > 0;
}
