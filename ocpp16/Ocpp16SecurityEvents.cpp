#include "Ocpp16SecurityEvents.h"

#include "COcpp16PlatFormReadThread.h"
#include "COcpp16PlatFormWritThread.h"

namespace {

uint8_t sendOldestEvent(COcpp16PlatFormWritThread &w, int)
{
    char raisedAt[32] = {};
    char techInfo[COcpp16Util::kSecurityTechInfoSize] = {};
    const int id = w.util().getSecurityEventHas(raisedAt, techInfo);
    if (id == 0)
        return 0;
    // taken once: a failed send leaves it in the security log only
    return w.encodeSendBuf54(id, raisedAt, techInfo);
}

// The answer carries nothing; nobody waits for it.
void handleRecvBuf54(COcpp16PlatFormReadThread &, const OcppMessage &) {}

} // namespace

namespace ocpp16 {

void registerSecurityEvents()
{
    COcpp16PlatFormWritThread::setStationEncoder(OCPP16_SecurityEventNotification, sendOldestEvent);
    COcpp16PlatFormReadThread::setAnswerHandler(OCPP16_SecurityEventNotification, handleRecvBuf54);
}

} // namespace ocpp16
