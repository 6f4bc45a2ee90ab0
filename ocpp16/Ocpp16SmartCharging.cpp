/*
 * Connects three smart-charging requests of the reader to the functions that carry them out. Each
 * handler passes the reader's pile number and the request payload on, gets a finished answer back,
 * and reply sends it under the request's own raw id.
 */
#include "Ocpp16SmartCharging.h"

#include "COcpp16PlatFormReadThread.h"
#include "COcpp16Util.h"
#include "smart/SmartChargingMessages.h"

namespace {

void reply(COcpp16PlatFormReadThread &r, int action, const OcppMessage &m, const smart16::SmartAnswer &a)
{
    // With send unset nothing is written, whatever the other fields of the answer hold.
    if (!a.send)
        return;
    // An error answer is built from errorCode; payload is read for a CALLRESULT alone.
    if (a.callError)
        r.writeCallError(m.rawId, a.errorCode.c_str(), "connectorId");
    else
        r.writeCallResult(action, m.rawId, QByteArray::fromStdString(a.payload));
}

} // namespace

void registerSmartChargingHandlers()
{
    COcpp16PlatFormReadThread::setRequestHandler(
        OCPP16_SetChargingProfile, [](COcpp16PlatFormReadThread &r, const OcppMessage &m) {
            reply(r, OCPP16_SetChargingProfile, m, smart16::handleSetChargingProfile(r.pileIndex(), m.payload));
        });
    COcpp16PlatFormReadThread::setRequestHandler(
        OCPP16_ClearChargingProfile, [](COcpp16PlatFormReadThread &r, const OcppMessage &m) {
            reply(r, OCPP16_ClearChargingProfile, m, smart16::handleClearChargingProfile(r.pileIndex(), m.payload));
        });
    COcpp16PlatFormReadThread::setRequestHandler(
        OCPP16_GetCompositeSchedule, [](COcpp16PlatFormReadThread &r, const OcppMessage &m) {
            reply(r, OCPP16_GetCompositeSchedule, m, smart16::handleGetCompositeSchedule(r.pileIndex(), m.payload));
        });
}
