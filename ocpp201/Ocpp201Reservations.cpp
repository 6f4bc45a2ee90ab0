/*
 * Judges ReserveNow and CancelReservation in the receive handlers, which change the reservation
 * table and the guns' records at once and post only a status with the request's id; the encoders
 * later turn that block into the answer. A reservation for an EVSE lives in that gun's record. One
 * without EVSE lives in two records, slot 0's and the picked gun's, both with connectorId 0. A new
 * row is written before its records are published, and only then is the same id taken off other
 * slots. ReservationStatusUpdate runs the other way: its encoder takes a whole record from the
 * block and sends a call.
 */
#include "Ocpp201Reservations.h"

#include "CDb.h"
#include "COcpp201Util.h"
#include "COcpp20PlatFormReadThread.h"
#include "COcpp20PlatFormWriteThread.h"
#include "Ocpp201Components.h"
#include "Ocpp201Log.h"
#include "Ocpp201RemoteRecords.h"
#include "OcppAnswerBlock.h"
#include "gun/Charge_RunStopThread.h"
#include "records/GunRecords.h"
#include "records/SysPileParam.h"
#include "records/TextField.h"
#include "runtime/My_Timestamp.h"

#include <algorithm>
#include <cstring>

namespace ocpp201reservations {

namespace {

// Connector states of COcpp201Util::translateWorkStatusToOcppStatus.
constexpr int kAvailable = ocpp201connector::AVAILABLE;
constexpr int kReserved = ocpp201connector::RESERVED;
constexpr int kUnavailable = ocpp201connector::UNAVAILABLE;
constexpr int kFaulted = ocpp201connector::FAULTED;

// Clamped to 0..MAX_GUNS because callers use the result as the upper bound of slot loops and EVSE
// checks. A negative parameter gives 0, which leaves only slot 0.
int gunCount(int pile) { return std::min(std::max(int(g_SYS_pileparam[pile].Qun_Cnt), 0), MAX_GUNS); }

bool isOn(const Ocpp201Var &v) { return v.boolValue.load() != 0; }

// The encoder finds the block by slot and action, so both must match what it is registered for.
// The status travels as one byte, next to the raw id that ties the answer to its request.
void answer(COcpp20PlatFormReadThread &r, const OcppMessage &m, int slot, int action, int32_t status)
{
    const SignalArgBlock b = ocpp::answerBlock(m.rawId, uint8_t(status));
    r.OCPP20_SendSignal_Post(uint8_t(slot), uint8_t(action), b.bytes);
}

// Returns a copy that can be outdated at once, which is why release and cancel test the id again
// under the lock. A missing thread gives a default record, so callers test the pointer themselves.
_RESERVE_DATA heldReservation(const Charge_RunStopThread *t) { return t ? t->gunDataCopy().Reserve : _RESERVE_DATA(); }

// The gun's state as a reservation sees it: a record stored a moment ago
// counts as reserved before the gun's next pass shows it, and one cleared a
// moment ago as gone.
int gunState(Charge_RunStopThread *t)
{
    if (!t)
        return kUnavailable;
    const Gun_Data_struct d = t->gunDataCopy();
    const int s = COcpp201Util::translateWorkStatusToOcppStatus(d.Work_Status, d.R_GunLink, d.SuspendedEVSE,
                                                                d.SuspendedEV, t->CCM_Charging_Stus.load());
    // Only Available and Reserved are corrected from the record. A charging or faulted gun keeps
    // its state even while it holds an active reservation (status 1).
    if (s == kAvailable && d.Reserve.status == 1)
        return kReserved;
    if (s == kReserved && d.Reserve.status != 1)
        return kAvailable;
    return s;
}

// The gun's thread reads the record only under its lock: it sees the old
// record or the new one whole.
void publish(Charge_RunStopThread *t, const _RESERVE_DATA &record)
{
    t->updateGunData([&record](Gun_Data_struct &d) { d.Reserve = record; });
}

// On false both callers answer Rejected and publish nothing, so the guns never show a reservation
// that the table does not hold.
bool store(int pile, const _RESERVE_DATA &record)
{
    if (CDb::updateReserve(pile, record))
        return true;
    ocpp201::logPlatform(QStringLiteral("Recv/Cmd/47"), QStringLiteral("updateReserve"),
                         QStringLiteral("failed, connector %1").arg(record.connectorId));
    return false;
}

// Takes the record by value with the request's fields filled in and adds those that depend on the
// gun. Nothing is changed unless the result is Accepted.
int32_t reserveGun(int pile, int gun, const _OCPP201_CMD47_ReserveNowRequest &req, _RESERVE_DATA record)
{
    Charge_RunStopThread *t = chargeThread(pile, gun);
    if (!t)
        return OCPP201_RESERVE_REJECTED;
    const _RESERVE_DATA held = heldReservation(t);
    switch (gunState(t)) {
    case kAvailable:
        break;
    // With id 7 held, a request with id 7 goes on and replaces token and expiry, while one with id
    // 8 is answered Occupied.
    case kReserved:
        // the same reservation again updates it
        if (held.reservationId != uint32_t(req.id))
            return OCPP201_RESERVE_OCCUPIED;
        break;
    case kFaulted:
        return OCPP201_RESERVE_FAULTED;
    case kUnavailable:
        return OCPP201_RESERVE_UNAVAILABLE;
    default:
        return OCPP201_RESERVE_OCCUPIED;
    }
    record.connectorId = uint32_t(gun);
    record.reservedGun = held.reservedGun;
    record.status = 1;
    // the row first: an accepted reservation survives a restart, a failed
    // store leaves an earlier one as it was
    if (!store(pile, record))
        return OCPP201_RESERVE_REJECTED;
    publish(t, record);
    return OCPP201_RESERVE_ACCEPTED;
}

// Reserves the lowest free gun for a request without EVSE and returns it in chosen, which the
// caller needs to keep that gun's record when it releases the id elsewhere. On a refusal chosen
// may already be set, so it counts only together with Accepted.
int32_t reserveAnyGun(int pile, _RESERVE_DATA record, int &chosen)
{
    chosen = 0;
    const int guns = gunCount(pile);
    if (!isOn(ocpp20_Components[pile].ReservationCtrlr.NonEvseSpecific))
        return OCPP201_RESERVE_REJECTED;
    if (guns <= 0)
        return OCPP201_RESERVE_FAULTED;
    Charge_RunStopThread *station = chargeThread(pile, 0);
    int faulted = 0;
    int unavailable = 0;
    // The first free gun ends the loop, so the two counters are complete only when none was found,
    // which is the one case that reads them.
    for (int g = 1; g <= guns && chosen == 0; ++g) {
        const int s = gunState(chargeThread(pile, g));
        if (s == kAvailable)
            chosen = g;
        faulted += s == kFaulted ? 1 : 0;
        unavailable += s == kUnavailable ? 1 : 0;
    }
    // Faulted or Unavailable needs all guns to agree. With two guns, one faulted and one charging
    // gives Occupied, and so does one faulted and one unavailable.
    if (chosen == 0) {
        if (faulted == guns)
            return OCPP201_RESERVE_FAULTED;
        if (unavailable == guns)
            return OCPP201_RESERVE_UNAVAILABLE;
        return OCPP201_RESERVE_OCCUPIED;
    }
    // Tested before the store, so that no row is written for a reservation whose pile record has
    // nowhere to go.
    if (!station)
        return OCPP201_RESERVE_REJECTED;
    record.connectorId = 0;
    // The pile's half keeps id, tokens and expiry but is not active. If gun 2 is chosen, slot 0
    // gets status 0 and reservedGun 0, and gun 2 gets status 1 and reservedGun 2.
    _RESERVE_DATA pileRecord = record;
    pileRecord.reservedGun = 0;
    pileRecord.status = 0;
    record.reservedGun = uint32_t(chosen);
    record.status = 1;
    // both records are kept under connectorId 0: the row holds the gun's
    if (!store(pile, record))
        return OCPP201_RESERVE_REJECTED;
    publish(station, pileRecord);
    // The thread exists here: gunState reports a missing one as Unavailable, so such a gun is
    // never chosen.
    publish(chargeThread(pile, chosen), record);
    return OCPP201_RESERVE_ACCEPTED;
}

// A reservation id names one reservation: once it is stored on the kept
// slots (row under rowConnector), the same id held on any other slot is
// taken off there, its row first unless the new row replaced it.
void releaseElsewhere(int pile, uint32_t id, uint32_t rowConnector, int keepA, int keepB)
{
    // Slot 0 is included because it may hold the pile's half of a reservation without EVSE. Kept
    // slots are turned into a null thread and skipped below.
    for (int s = 0; s <= gunCount(pile); ++s) {
        Charge_RunStopThread *t = s == keepA || s == keepB ? nullptr : chargeThread(pile, s);
        const _RESERVE_DATA held = heldReservation(t);
        // Status 0 with an expiry is the pile's half and has to be released too. Status 0 without
        // an expiry counts as empty, even if the id matches.
        if (!t || held.reservationId != id || (held.status != 1 && held.expiryDate == 0))
            continue;
        // When id 7 moves from gun 1 to gun 2, the new row is 2, so row 1 is deleted and then gun
        // 1 cleared. A held record with the new row's connector must not be deleted, as that would
        // take away the row just stored.
        if (held.connectorId != rowConnector && !CDb::DeleteReserve(pile, held)) {
            ocpp201::logPlatform(QStringLiteral("Recv/Cmd/47"), QStringLiteral("DeleteReserve"),
                                 QStringLiteral("failed, connector %1").arg(held.connectorId));
            // If the row stays, the record stays with it, so table and gun still agree.
            continue;
        }
        // The id is tested again under the lock, because the gun may have got another reservation
        // since the copy was taken.
        t->updateGunData([id](Gun_Data_struct &d) {
            if (d.Reserve.reservationId == id)
                d.Reserve.clear();
        });
    }
}

} // namespace

// Checks what does not depend on a gun first, builds the record once, then leaves the gun's state
// and the store to reserveGun or reserveAnyGun. Refusals on the way are posted on slot 0.
void handleRecvBuf47(COcpp20PlatFormReadThread &r, const OcppMessage &m)
{
    const int pile = r.pileIndex();
    if (pile < 0 || pile >= PILE_COUNT)
        return;
    _OCPP201_CMD47_ReserveNowRequest req;
    COcpp201Util::parseJson47(m.payload, req);
    // A negative EVSE, such as the record's default -1, becomes 0 and asks for any gun.
    const int evse = std::max(req.evseId, 0);
    if (evse > gunCount(pile)) {
        answer(r, m, 0, OCPP_201_CMD_ReserveNow, OCPP201_RESERVE_REJECTED);
        return;
    }
    const _SYS_pile_PARAM &p = g_SYS_pileparam[pile];
    char normalised[40] = {};
    COcpp201Util::transUTCtimeToStdtime(req.expiryDateTime, normalised, 0);
    My_Timestamp ts;
    const uint32_t expiry = ts.Get_MY_timestamp(p.SYS_officetime, normalised);
    const uint32_t now = ts.Getlocalcurrenttimestamp();

    _RESERVE_DATA record;
    record.expiryDate = expiry;
    copyText(record.idTag, req.idToken.idToken);
    // A missing group token is stored as the text "0", not as an empty field.
    copyText(record.parentIdTag, req.groupIdToken.idToken[0] ? req.groupIdToken.idToken : "0");
    record.reservationId = uint32_t(req.id);
    // ReservationStatusUpdate reports 1 as "Removed" and any other value as "Expired", so the
    // record must be given another value before it is posted as expired.
    record.updateStatus = 1;
    ts.MY_timestamp_to_time(expiry, record.expiryText);

    const _OCPP201_ReservationCtrlr &c = ocpp20_Components[pile].ReservationCtrlr;
    // a token the record cannot hold whole would reserve for another one
    const bool tokensFit = req.idTokenBytes < ID_TOKEN_SIZE && req.groupIdTokenBytes < ID_TOKEN_SIZE;
    // An expiry equal to now still passes, and a token of exactly ID_TOKEN_SIZE bytes is refused.
    // Nothing has been stored yet, so a refusal leaves an earlier reservation with this id in
    // force.
    if (!isOn(c.Enabled) || !isOn(c.Available) || expiry < now || !tokensFit || !record.idTag[0]) {
        answer(r, m, 0, OCPP_201_CMD_ReserveNow, OCPP201_RESERVE_REJECTED);
        return;
    }
    if (evse == 0) {
        int chosen = 0;
        // On success slot 0 and the chosen gun are kept, with the row under connector 0.
        const int32_t status = reserveAnyGun(pile, record, chosen);
        if (status == OCPP201_RESERVE_ACCEPTED)
            releaseElsewhere(pile, record.reservationId, 0, 0, chosen);
        answer(r, m, 0, OCPP_201_CMD_ReserveNow, status);
        return;
    }
    const int32_t status = reserveGun(pile, evse, req, record);
    if (status == OCPP201_RESERVE_ACCEPTED)
        releaseElsewhere(pile, record.reservationId, uint32_t(evse), evse, evse);
    answer(r, m, evse, OCPP_201_CMD_ReserveNow, status);
}

void encodeSendBuf47(COcpp20PlatFormWriteThread &w, int slot)
{
    SignalArgBlock b = w.argBlockCopy(slot, OCPP_201_CMD_ReserveNow);
    _OCPP201_CMD47_ReserveNowResponse a;
    a.status = b.bytes[0];
    w.writeCallResult(OCPP_201_CMD_ReserveNow, ocpp::blockRawId(b), COcpp201Util::encodeJson47(a));
}

// Clears the id from all slots that hold it and answers Accepted if at least one of these records
// was active.
void handleRecvBuf03(COcpp20PlatFormReadThread &r, const OcppMessage &m)
{
    const int pile = r.pileIndex();
    if (pile < 0 || pile >= PILE_COUNT)
        return;
    _OCPP201_CMD03_CancelReservationRequest req;
    COcpp201Util::parseJson03(m.payload, req);
    const uint32_t id = uint32_t(req.reservationId);
    bool active = false;
    // The loop does not stop at the first match, since a reservation without EVSE sits in slot 0
    // and in a gun. Slot 0 comes first and is not active, so stopping there would give the wrong
    // answer.
    for (int s = 0; s <= gunCount(pile); ++s) {
        Charge_RunStopThread *t = chargeThread(pile, s);
        const _RESERVE_DATA held = heldReservation(t);
        if (!t || held.reservationId != id || (held.status != 1 && held.expiryDate == 0))
            continue;
        // the pile's record of a reservation without EVSE is never active itself
        active = active || held.status == 1;
        if (!CDb::DeleteReserve(pile, held))
            ocpp201::logPlatform(QStringLiteral("Recv/Cmd/03"), QStringLiteral("DeleteReserve"),
                                 QStringLiteral("failed, connector %1").arg(held.connectorId));
        t->updateGunData([id](Gun_Data_struct &d) {
            if (d.Reserve.reservationId != id)
                return;
            d.Reserve.clear();
        });
    }
    // If only the pile's half is left, it is cleared but the answer is Rejected, as no gun was
    // reserved.
    answer(r, m, 0, OCPP_201_CMD_CancelReservation, active ? 0 : 1);
}

void encodeSendBuf03(COcpp20PlatFormWriteThread &w, int slot)
{
    SignalArgBlock b = w.argBlockCopy(slot, OCPP_201_CMD_CancelReservation);
    _OCPP201_CMD03_CancelReservationResponse a;
    a.status = b.bytes[0];
    w.writeCallResult(OCPP_201_CMD_CancelReservation, ocpp::blockRawId(b), COcpp201Util::encodeJson03(a));
}

uint8_t encodeSendBuf46(COcpp20PlatFormWriteThread &w, int gun)
{
    const int pile = w.pileIndex();
    // Slot 0 passes this test. Each path that gives up before the send clears the signal, so that
    // the call does not stay posted.
    if (pile < 0 || pile >= PILE_COUNT || gun > gunCount(pile)) {
        w.OCPP20_SendSignal_Clear(uint8_t(gun), OCPP_201_CMD_ReservationStatusUpdate);
        return 1;
    }
    SignalArgBlock b = w.argBlockCopy(gun, OCPP_201_CMD_ReservationStatusUpdate);
    _RESERVE_DATA ended;
    // A raw copy: whoever posts the signal must put a whole _RESERVE_DATA at the start of the
    // block, and the record must stay plain data that fits into it.
    std::memcpy(static_cast<void *>(&ended), b.bytes, sizeof ended);
    _OCPP201_CMD46_ReservationStatusUpdateRequest req;
    req.reservationId = int32_t(ended.reservationId);
    req.reservationUpdateStatus = int32_t(ended.updateStatus);
    if (!w.encodeCall(gun, OCPP_201_CMD_ReservationStatusUpdate, COcpp201Util::encodeJson46(req))) {
        w.OCPP20_SendSignal_Clear(uint8_t(gun), OCPP_201_CMD_ReservationStatusUpdate);
        return 1;
    }
    return w.Ocpp20SendBuf(OCPP_201_CMD_ReservationStatusUpdate, uint8_t(gun), false);
}

void registerHandlers()
{
    using R = COcpp20PlatFormReadThread;
    using W = COcpp20PlatFormWriteThread;
    // Handler and encoder of a request are registered under the same action, which is also the one
    // the handler posts. ReservationStatusUpdate has no request handler because the station itself
    // starts it.
    R::setRequestHandler(OCPP_201_CMD_ReserveNow, handleRecvBuf47);
    W::setAnswerEncoder(OCPP_201_CMD_ReserveNow, encodeSendBuf47);
    R::setRequestHandler(OCPP_201_CMD_CancelReservation, handleRecvBuf03);
    W::setAnswerEncoder(OCPP_201_CMD_CancelReservation, encodeSendBuf03);
    W::setStationEncoder(OCPP_201_CMD_ReservationStatusUpdate, [](W &w, int slot) { return encodeSendBuf46(w, slot); });
}

} // namespace ocpp201reservations
