/*
 * Answers UnlockConnector and ChangeAvailability. The receive handlers judge a request from the
 * guns' work states and post the verdict on slot 0; the encoders in the send thread write the
 * answer. For UnlockConnector the verdict is the whole result. For ChangeAvailability the block
 * also carries the wanted status and the EVSE, and the encoder writes the disable flags just
 * before it answers, so a refused request changes nothing.
 */
#include "Ocpp201StationControl.h"

#include "CDb.h"
#include "COcpp201Util.h"
#include "COcpp20PlatFormReadThread.h"
#include "COcpp20PlatFormWriteThread.h"
#include "Ocpp201StationControlRecords.h"
#include "OcppAnswerBlock.h"
#include "OcppEnvelope.h"
#include "OcppGunState.h"
#include "records/GunRecords.h"
#include "records/GunRuntime.h"
#include "records/QunParam.h"
#include "json/CJsonObject.h"

#include <string>

namespace {

// Slot 0 is not a gun, so three slots give two guns. Without a writer the result is 0 and every
// EVSE number from 1 up is refused.
int gunCount(const COcpp20PlatFormReadThread &r)
{
    const COcpp20PlatFormWriteThread *w = r.writer();
    return w ? w->slotCount() - 1 : 0;
}

int workStatus(int pile, int gun) { return ocpp::gunState(pile, gun).workStatus; }

bool startingOrCharging(int status) { return status == WORK_STARTING || status == WORK_CHARGING; }
bool idleFaultedOrOutOfService(int status)
{
    return status == WORK_IDLE || status == WORK_FAULT || status == WORK_OUT_OF_SERVICE;
}

// ---- UnlockConnector (62) --------------------------------------------------------

void handleRecvBuf62(COcpp20PlatFormReadThread &r, const OcppMessage &m)
{
    _OCPP201_CMD62_UnlockConnectorRequest request;
    COcpp201Util::parseJson62(m.payload, request);
    // Stands unless the EVSE is one of the guns and the connector is -1 or 1. With two guns, EVSE
    // 3 or connector 2 is answered as unknown, without a look at any gun's state.
    int32_t status = OCPP201_UNLOCK_UNKNOWN_CONNECTOR;
    if (request.evseId >= 1 && request.evseId <= gunCount(r)
        && (request.connectorId == -1 || request.connectorId == 1)) {
        // the module protocol has no unlock command: nothing is unlocked
        status = startingOrCharging(workStatus(r.pileIndex(), request.evseId)) ? OCPP201_UNLOCK_ONGOING_TX
                                                                               : OCPP201_UNLOCK_FAILED;
    }
    // The verdict is posted on slot 0 even for a single EVSE, so the encoder learns nothing of the
    // gun and only sends the status.
    const SignalArgBlock b = ocpp::answerBlock(m.rawId, uint8_t(status));
    r.OCPP20_SendSignal_Post(0, OCPP_201_CMD_UnlockConnector, b.bytes);
}

void encodeSendBuf62(COcpp20PlatFormWriteThread &w, int slot)
{
    SignalArgBlock b = w.argBlockCopy(slot, OCPP_201_CMD_UnlockConnector);
    _OCPP201_CMD62_UnlockConnectorResponse answer;
    answer.status = b.bytes[0];
    w.writeCallResult(OCPP_201_CMD_UnlockConnector, ocpp::blockRawId(b), COcpp201Util::encodeJson62(answer));
}

// ---- ChangeAvailability (05) -------------------------------------------------------
// Block: [0] verdict, [1] operationalStatus (0xFF none), [2] EVSE (0 the station).

constexpr uint8_t kNoStatus = 0xFF;

// Works out what the answer will be without changing a gun. The flags are left to encodeSendBuf05,
// which gets the wanted status and the EVSE through the block.
void handleRecvBuf05(COcpp20PlatFormReadThread &r, const OcppMessage &m)
{
    _OCPP201_CMD05_ChangeAvailabilityRequest request;
    COcpp201Util::parseJson05(m.payload, request);
    const int guns = gunCount(r);
    const int pile = r.pileIndex();
    const int evse = request.evseId > 0 ? request.evseId : 0;
    // EVSE 2 gives the range 2 to 2. EVSE 0, the station, gives 1 to the number of guns.
    const int first = evse > 0 ? evse : 1;
    const int last = evse > 0 ? evse : guns;
    int32_t verdict = OCPP201_AVAILABILITY_SCHEDULED;
    // Stays 0xFF unless one of the two known statuses is accepted for a valid target, and the
    // encoder then leaves the flags alone.
    uint8_t op = kNoStatus;
    // an EVSE has its one connector; a request naming another names nothing
    const bool noSuchConnector = request.connectorId != -1 && request.connectorId != 1;
    if (evse > guns || noSuchConnector) {
        // no gun to write: refused, nothing changes
        verdict = OCPP201_AVAILABILITY_REJECTED;
    } else if (request.operationalStatus == OCPP201_OPERATIONAL_OPERATIVE) {
        op = uint8_t(request.operationalStatus);
        verdict = OCPP201_AVAILABILITY_ACCEPTED;
        // One gun in another state is enough for Scheduled: with gun 1 idle and gun 2 finished,
        // Operative is Scheduled for the station but Accepted for EVSE 1.
        for (int g = first; g <= last; ++g)
            if (!idleFaultedOrOutOfService(workStatus(pile, g)))
                verdict = OCPP201_AVAILABILITY_SCHEDULED;
    } else if (request.operationalStatus == OCPP201_OPERATIONAL_INOPERATIVE) {
        op = uint8_t(request.operationalStatus);
        verdict = OCPP201_AVAILABILITY_ACCEPTED;
        // Only a starting or charging gun delays going out of service. A finished one does not,
        // unlike in the Operative case above.
        for (int g = first; g <= last; ++g)
            if (startingOrCharging(workStatus(pile, g)))
                verdict = OCPP201_AVAILABILITY_SCHEDULED;
    }
    SignalArgBlock b = ocpp::answerBlock(m.rawId, uint8_t(verdict));
    b.bytes[1] = op;
    b.bytes[2] = uint8_t(evse);
    r.OCPP20_SendSignal_Post(0, OCPP_201_CMD_ChangeAvailability, b.bytes);
}

// The flag is set before the gun is woken, so that its next pass finds the new value. The save
// comes last and stores the value under the gun's parameter name.
void setGunDisable(int pile, int gun, uint8_t value)
{
    g_SYS_QunPARAM[gunIndex(pile, gun)].Gun_Disable = value;
    wakeGun(pile, gun);
    CDb::saveGun_SYS_PARAM(gun, pile, QStringLiteral("Gun_Disable"), value);
}

// Scheduled and Accepted are treated alike: in both cases the flag is written now, and only the
// text of the answer differs.
void encodeSendBuf05(COcpp20PlatFormWriteThread &w, int slot)
{
    SignalArgBlock b = w.argBlockCopy(slot, OCPP_201_CMD_ChangeAvailability);
    _OCPP201_CMD05_ChangeAvailabilityResponse answer;
    answer.status = b.bytes[0];
    const uint8_t op = b.bytes[1];
    const int evse = b.bytes[2];
    const int guns = w.slotCount() - 1;
    // a charging gun is flagged now; charging control takes it out of service once the charge ends
    if (answer.status != OCPP201_AVAILABILITY_REJECTED && op != kNoStatus && evse <= guns) {
        // Disable is the reverse of the request: Inoperative writes 1, Operative writes 0.
        const uint8_t value = op == OCPP201_OPERATIONAL_INOPERATIVE ? 1 : 0;
        for (int g = evse > 0 ? evse : 1; g <= (evse > 0 ? evse : guns); ++g)
            setGunDisable(w.pileIndex(), g, value);
    }
    w.writeCallResult(OCPP_201_CMD_ChangeAvailability, ocpp::blockRawId(b), COcpp201Util::encodeJson05(answer));
}

} // namespace

void COcpp201Util::parseJson62(const ocpp::CJsonObject &payload, _OCPP201_CMD62_UnlockConnectorRequest &request)
{
    int v = 0;
    if (payload.get("evseId", v))
        request.evseId = v;
    if (payload.get("connectorId", v))
        request.connectorId = v;
}

// The status is the index into the texts, so their order must follow the unlock constants. Any
// value outside 0 to 2 is sent as "UnknownConnector", which also keeps the index within the array.
QByteArray COcpp201Util::encodeJson62(const _OCPP201_CMD62_UnlockConnectorResponse &answer)
{
    static const char *const texts[] = {"Unlocked", "UnlockFailed", "OngoingAuthorizedTransaction"};
    return encodeStatusAnswer(answer.status >= 0 && answer.status < 3 ? texts[answer.status] : "UnknownConnector",
                              answer.statusInfo);
}

void COcpp201Util::parseJson05(const ocpp::CJsonObject &payload, _OCPP201_CMD05_ChangeAvailabilityRequest &request)
{
    // enumIndex returns the position in this list, so the order must match the operational
    // constants that the handler and the encoder compare with.
    static const char *const texts[] = {"Inoperative", "Operative"};
    std::string text;
    // A field that is absent leaves the record's default in place.
    if (payload.get("operationalStatus", text))
        request.operationalStatus = enumIndex(text, texts, 2);
    parseEvse(payload, request.evseId, request.connectorId);
}

// Any status other than Accepted and Scheduled is sent as "Rejected".
QByteArray COcpp201Util::encodeJson05(const _OCPP201_CMD05_ChangeAvailabilityResponse &answer)
{
    return encodeStatusAnswer(answer.status == OCPP201_AVAILABILITY_ACCEPTED    ? "Accepted"
                              : answer.status == OCPP201_AVAILABILITY_SCHEDULED ? "Scheduled"
                                                                                : "Rejected",
                              answer.statusInfo);
}

void ocpp201RegisterStationControl()
{
    using R = COcpp20PlatFormReadThread;
    using W = COcpp20PlatFormWriteThread;
    // The handlers and encoders are local to this file, so these calls are the only way to reach
    // them. Each request needs both: the handler only posts, and the encoder for the same action
    // sends the answer.
    R::setRequestHandler(OCPP_201_CMD_UnlockConnector, handleRecvBuf62);
    R::setRequestHandler(OCPP_201_CMD_ChangeAvailability, handleRecvBuf05);
    W::setAnswerEncoder(OCPP_201_CMD_UnlockConnector, encodeSendBuf62);
    W::setAnswerEncoder(OCPP_201_CMD_ChangeAvailability, encodeSendBuf05);
}
