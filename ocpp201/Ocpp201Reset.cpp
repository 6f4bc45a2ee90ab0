/*
 * Carries out a Reset in two steps joined by a small argument block. The receive handler checks
 * only the reset type and the EVSE number and posts verdict, kind and EVSE on slot 0. The encoder
 * then looks at the guns' work states, hands the request to the charge threads and may change the
 * verdict to Scheduled or Rejected before it answers. The states are thus those at the time of the
 * answer, so a charge that began in between still counts.
 */
#include "Ocpp201Reset.h"

#include "CIniRW.h"
#include "COcpp201Util.h"
#include "COcpp20PlatFormReadThread.h"
#include "COcpp20PlatFormWriteThread.h"
#include "Ocpp201Components.h"
#include "Ocpp201Log.h"
#include "Ocpp201ResetRecords.h"
#include "OcppAnswerBlock.h"
#include "OcppGunState.h"
#include "gun/Charge_RunStopThread.h"
#include "json/CJsonObject.h"

#include <string>

namespace {

// Block: [0] verdict, [1] kind (1 Immediate, 2 OnIdle), [2] EVSE (0 the station).
constexpr uint8_t kImmediate = 1;
constexpr uint8_t kOnIdle = 2;

// Request values handed to charging control.
constexpr uint8_t kHardReboot = 1;
constexpr uint8_t kRebootOnIdle = 2;
constexpr uint8_t kStopNow = 1;

int workStatus(int pile, int gun) { return ocpp::gunState(pile, gun).workStatus; }
bool startingOrCharging(int status) { return status == WORK_STARTING || status == WORK_CHARGING; }
// A finished gun counts as busy here but not in startingOrCharging: it delays a reset on idle, yet
// has no charge left that an immediate reset would need to stop.
bool busy(int status) { return status == WORK_STARTING || status == WORK_CHARGING || status == WORK_FINISHED; }

void storeBootReason(int pile, BootReasonEnumType reason)
{
    // read at the next start; a failed write leaves the reason it had
    if (!CIniRW().set_OCPP201_BootReason(uint8_t(pile), reason))
        ocpp201::logPlatform(QStringLiteral("Reset"), QStringLiteral("BootReason"),
                             QStringLiteral("not stored: %1").arg(int(reason)));
}

// One EVSE: only its charge ends, the station keeps running.
int32_t resetEvse(int pile, int gun, uint8_t kind)
{
    // Without support for resetting one EVSE the request is refused for both kinds, before any gun
    // is touched.
    if (int(ocpp20_Components[pile].SupportRebootEVSE) == 0)
        return OCPP201_RESET_REJECTED;
    const int status = workStatus(pile, gun);
    if (kind == kImmediate) {
        // an idle gun has nothing to stop; a request left on it would end its next charge
        if (startingOrCharging(status))
            if (Charge_RunStopThread *t = chargeThread(pile, gun))
                t->Set_sys_Rstboot_EVSE(kStopNow);
        return OCPP201_RESET_ACCEPTED;
    }
    return busy(status) ? OCPP201_RESET_SCHEDULED : OCPP201_RESET_ACCEPTED;
}

// Passes the request to slot 0 and all guns, busy or not, and derives answer and boot reason from
// whether one of them is busy. The loop must not end at the first busy gun, or the later ones
// would miss the request.
int32_t resetStation(int pile, int guns, uint8_t kind)
{
    bool anyBusy = false;
    for (int g = 0; g <= guns; ++g) {
        if (Charge_RunStopThread *t = chargeThread(pile, g)) {
            if (kind == kImmediate)
                t->Set_sys_Rstboot(kHardReboot);
            else
                t->Set_sys_Rstboot_OnIdle(kRebootOnIdle);
        }
        anyBusy = anyBusy || busy(workStatus(pile, g));
    }
    // With gun 2 charging, OnIdle gives Scheduled and stores BOOT_SCHEDULED_RESET. Immediate gives
    // Accepted and BOOT_REMOTE_RESET in the same situation, since it does not wait, and so does
    // OnIdle when all are idle.
    const bool scheduled = kind == kOnIdle && anyBusy;
    storeBootReason(pile, scheduled ? BOOT_SCHEDULED_RESET : BOOT_REMOTE_RESET);
    return scheduled ? OCPP201_RESET_SCHEDULED : OCPP201_RESET_ACCEPTED;
}

} // namespace

namespace ocpp201reset {

void handleRecvBuf48(COcpp20PlatFormReadThread &r, const OcppMessage &m)
{
    _OCPP201_CMD48_ResetRequest request;
    COcpp201Util::parseJson48(m.payload, request);
    const COcpp20PlatFormWriteThread *w = r.writer();
    // Slot 0 is the station, so three slots mean guns 1 and 2. Without a writer the count is 0 and
    // only a reset of the whole station can pass.
    const int guns = w ? w->slotCount() - 1 : 0;
    int32_t verdict = OCPP201_RESET_REJECTED;
    uint8_t kind = 0;
    // With two guns, EVSE 3 fails both tests and stays Rejected with kind 0. A type text that is
    // neither of the two gives -1 and ends the same way.
    if (request.evseId <= guns && request.type == OCPP201_RESET_IMMEDIATE) {
        verdict = OCPP201_RESET_ACCEPTED;
        kind = kImmediate;
    } else if (request.evseId <= guns && request.type == OCPP201_RESET_ON_IDLE) {
        verdict = OCPP201_RESET_ACCEPTED;
        kind = kOnIdle;
    }
    SignalArgBlock b = ocpp::answerBlock(m.rawId, uint8_t(verdict));
    b.bytes[1] = kind;
    // The block holds unsigned bytes, so the default -1 is turned into 0, the station, before it
    // is stored.
    b.bytes[2] = uint8_t(request.evseId > 0 ? request.evseId : 0);
    r.OCPP20_SendSignal_Post(0, OCPP_201_CMD_Reset, b.bytes);
}

void encodeSendBuf48(COcpp20PlatFormWriteThread &w, int slot)
{
    SignalArgBlock b = w.argBlockCopy(slot, OCPP_201_CMD_Reset);
    _OCPP201_CMD48_ResetResponse answer;
    answer.status = b.bytes[0];
    const uint8_t kind = b.bytes[1];
    const int evse = b.bytes[2];
    const int pile = w.pileIndex();
    const int guns = w.slotCount() - 1;
    // A verdict of Rejected skips this block and is answered as it came. The EVSE is compared with
    // the writer's own slot count again before it is used as a gun number.
    if (answer.status == OCPP201_RESET_ACCEPTED && evse <= guns) {
        // a new reset replaces the pile's pending hard reboot
        if (Charge_RunStopThread *t = chargeThread(pile, 0))
            t->Set_sys_Rstboot(0);
        // Must come after the clearing above: an immediate station reset sets the hard reboot on
        // slot 0 again, and the other order would wipe it.
        answer.status = evse > 0 ? resetEvse(pile, evse, kind) : resetStation(pile, guns, kind);
        ocpp201::logPlatform(QStringLiteral("Reset"), QStringLiteral("Reset"),
                             QStringLiteral("evse %1 kind %2 status %3").arg(evse).arg(kind).arg(answer.status));
    }
    w.writeCallResult(OCPP_201_CMD_Reset, ocpp::blockRawId(b), COcpp201Util::encodeJson48(answer));
}

} // namespace ocpp201reset

void COcpp201Util::parseJson48(const ocpp::CJsonObject &payload, _OCPP201_CMD48_ResetRequest &request)
{
    // The position in this list is the stored type, so the order must match
    // OCPP201_RESET_IMMEDIATE (0) and OCPP201_RESET_ON_IDLE (1).
    static const char *const texts[] = {"Immediate", "OnIdle"};
    std::string text;
    if (payload.get("type", text))
        request.type = enumIndex(text, texts, 2);
    int v = 0;
    if (payload.get("evseId", v))
        request.evseId = v;
}

// Any status besides Accepted and Scheduled is sent as "Rejected", including the record's default
// -1.
QByteArray COcpp201Util::encodeJson48(const _OCPP201_CMD48_ResetResponse &answer)
{
    return encodeStatusAnswer(answer.status == OCPP201_RESET_ACCEPTED    ? "Accepted"
                              : answer.status == OCPP201_RESET_SCHEDULED ? "Scheduled"
                                                                         : "Rejected",
                              answer.statusInfo);
}

void ocpp201RegisterReset()
{
    COcpp20PlatFormReadThread::setRequestHandler(OCPP_201_CMD_Reset, ocpp201reset::handleRecvBuf48);
    COcpp20PlatFormWriteThread::setAnswerEncoder(OCPP_201_CMD_Reset, ocpp201reset::encodeSendBuf48);
}
