/*
 * Handles ReserveNow and CancelReservation and keeps a reservation in two places: a database row
 * and the Reserve record in the data of the gun's thread, with slot 0 standing for the station.
 * The row is changed first and the record only once that worked. ReserveNow checks range, expiry
 * and the station's setting, decides by the gun's status and the reservation it holds, and finally
 * takes the same id off other slots. All of this happens in the reader's handlers; the encoders
 * merely translate the status in byte 0 into the reply.
 */
#include "Ocpp16Reservation.h"

#include "CDb.h"
#include "COcpp16PlatFormReadThread.h"
#include "COcpp16PlatFormWritThread.h"
#include "COcpp16Util.h"
#include "Ocpp16KeyStore.h"
#include "OcppAnswerBlock.h"
#include "OcppGunState.h"
#include "OcppLog.h"
#include "clients/ChargingClients.h"
#include "gun/Charge_RunStopThread.h"
#include "records/SysPileParam.h"
#include "runtime/My_Timestamp.h"

#include <string>

namespace {

// The values index the text table in encodeSendBuf24, so both have to change together.
enum ReserveStatus : uint8_t { kAccepted = 1, kFaulted = 2, kOccupied = 3, kRejected = 4, kUnavailable = 5 };
enum CancelStatus : uint8_t { kCancelAccepted = 1, kCancelRejected = 2 };

// Also the highest connector number: loops over all slots run from 0, the station, up to and
// including this value. It is 0 when there is no writer.
int gunCount(COcpp16PlatFormReadThread &r)
{
    COcpp16PlatFormWritThread *w = r.writer();
    return w ? w->slotCount() - 1 : 0;
}

// A member that is missing or cannot be read as text leaves the field as it was created, which is
// how handleRecvBuf24 can recognise an absent parentIdTag.
template <size_t N>
void copyMember(const ocpp::CJsonObject &o, const char *key, char (&field)[N])
{
    std::string text;
    if (o.get(key, text))
        copyText(field, text.c_str(), text.size());
}

void parseJson24(const OcppMessage &m, _OCPP16_DATA_24_REQ &req)
{
    copyText(req.head.uniqueId, m.uniqueId);
    copyText(req.head.action, "ReserveNow");
    m.payload.get("connectorId", req.connectorId);
    copyMember(m.payload, "expiryDate", req.expiryDate);
    copyMember(m.payload, "idTag", req.idTag);
    copyMember(m.payload, "parentIdTag", req.parentIdTag);
    m.payload.get("reservationId", req.reservationId);
}

void parseJson23(const OcppMessage &m, _OCPP16_DATA_23_REQ &req)
{
    copyText(req.head.uniqueId, m.uniqueId);
    copyText(req.head.action, "CancelReservation");
    m.payload.get("reservationId", req.reservationId);
}

// The slot's OCPP status as the reservation sees it, from the record the
// caller copied: a second request right after a reservation was stored must
// not find the gun free.
int reservationView(int pile, int slot, const _RESERVE_DATA &held)
{
    // Work status and plug state are read fresh, while the reservation comes from the caller's
    // copy. The status and the id that the caller compares next thus rest on the same record.
    const OcppGunState g = ocpp::gunState(pile, slot);
    return ocpp16::withReservation(COcpp16Util::translateWorkStatusToOcppStatus(ocpp::reportedWorkStatus(g), g.plugged,
                                                                                g.suspendedEVSE, g.suspendedEV,
                                                                                g.ccmChargingStatus),
                                   held.status);
}

// Works on a copy, so status and id can be compared without the record changing in between. A null
// thread gives a default record, which is why callers that act on the slot test the thread too.
_RESERVE_DATA heldReservation(Charge_RunStopThread *t) { return t ? t->gunDataCopy().Reserve : _RESERVE_DATA(); }

// Stores the reservation row first and publishes the record only once the
// row is there: an accepted reservation survives a restart, and a failed
// store leaves an earlier reservation as it was.
bool store(int pile, Charge_RunStopThread *target, const _RESERVE_DATA &record)
{
    if (!CDb::updateReserve(pile, record)) {
        ocpp::logPlatform(QStringLiteral("Recv/Cmd/24"), QStringLiteral("updateReserve"),
                          QStringLiteral("failed, connector %1").arg(record.connectorId));
        return false;
    }
    // The record is replaced as a whole, so that id, tags and expiry of two reservations are not
    // mixed.
    target->updateGunData([&record](Gun_Data_struct &d) { d.Reserve = record; });
    return true;
}

uint8_t reserveGun(int pile, int gun, const _OCPP16_DATA_24_REQ &req, const _RESERVE_DATA &record)
{
    Charge_RunStopThread *t = chargeThread(pile, gun);
    if (!t)
        return kRejected;
    const _RESERVE_DATA held = heldReservation(t);
    // The OCPP status decides the answer; only an available gun, or one that already holds this
    // very reservation, gets as far as the store.
    switch (reservationView(pile, gun, held)) {
    case ocpp16status::AVAILABLE:
        return store(pile, t, record) ? kAccepted : kRejected;
    // With id 7 held, a new request for id 7 stores its expiry and tags over the old ones, while
    // id 8 is refused as occupied.
    case ocpp16status::RESERVED:
        // the same reservation again replaces it
        if (held.reservationId != uint32_t(req.reservationId))
            return kOccupied;
        return store(pile, t, record) ? kAccepted : kRejected;
    case ocpp16status::FAULTED:
        return kFaulted;
    case ocpp16status::PREPARING:
        return kOccupied;
    case ocpp16status::UNAVAILABLE:
        return kUnavailable;
    // Any other status, Charging for example, is answered with Rejected.
    default:
        return kRejected;
    }
}

// Both conditions must hold: the key has the accessibility OCPP16_ACCESS_R and its text is exactly
// "true". The comparison is case-sensitive, so "True" does not count.
bool connectorZeroSupported(int pile)
{
    return Ocpp16KeyStore::getKeysAccessibility("ReserveConnectorZeroSupported") == OCPP16_ACCESS_R
           && Ocpp16KeyStore::valueText(pile, "ReserveConnectorZeroSupported") == "true";
}

uint8_t reserveStation(int pile, int guns, const _OCPP16_DATA_24_REQ &req, const _RESERVE_DATA &record)
{
    if (!connectorZeroSupported(pile))
        return kRejected;
    // Settled before the counting, which would otherwise compare 0 faulted guns with 0 guns.
    if (guns <= 0)
        return kFaulted;
    // A reservation for the whole station lives on slot 0, apart from those of the guns.
    Charge_RunStopThread *station = chargeThread(pile, 0);
    if (!station)
        return kRejected;
    // a station reservation is replaced only by the same reservation
    const _RESERVE_DATA held = heldReservation(station);
    if (held.status == 1 && held.reservationId != uint32_t(req.reservationId))
        return kOccupied;
    int faulted = 0;
    int unavailable = 0;
    bool available = false;
    // Each gun is judged with its own reservation, so an idle gun that is reserved for itself does
    // not count as available.
    for (int g = 1; g <= guns; ++g) {
        const int s = reservationView(pile, g, heldReservation(chargeThread(pile, g)));
        available = available || s == ocpp16status::AVAILABLE;
        faulted += s == ocpp16status::FAULTED ? 1 : 0;
        unavailable += s == ocpp16status::UNAVAILABLE ? 1 : 0;
    }
    // One free gun is enough. The reservation goes to slot 0 and leaves the records of the guns
    // alone.
    if (available)
        return store(pile, station, record) ? kAccepted : kRejected;
    if (faulted == guns)
        return kFaulted;
    if (unavailable == guns)
        return kUnavailable;
    // Mixed states end here: with 3 guns, one faulted and two charging, neither count reaches 3
    // and the answer is Occupied.
    return kOccupied;
}

// A reservation id names one reservation: once it is stored on the slot
// keep, the same id held on any other slot is taken off there (row first).
void releaseElsewhere(int pile, int guns, int keep, uint32_t id)
{
    for (int s = 0; s <= guns; ++s) {
        // The slot to keep gets a null thread here and is then skipped by the test below.
        Charge_RunStopThread *t = s == keep ? nullptr : chargeThread(pile, s);
        const _RESERVE_DATA held = heldReservation(t);
        if (!t || held.status != 1 || held.reservationId != id)
            continue;
        if (!CDb::DeleteReserve(pile, held)) {
            ocpp::logPlatform(QStringLiteral("Recv/Cmd/24"), QStringLiteral("DeleteReserve"),
                              QStringLiteral("failed, connector %1").arg(s));
            // When the row cannot be deleted the record stays as well, so memory and database
            // still agree about this slot.
            continue;
        }
        // The copy was taken earlier, so status and id are tested again inside the update. A
        // reservation that took its place in the meantime stays untouched.
        t->updateGunData([id](Gun_Data_struct &d) {
            if (d.Reserve.status == 1 && d.Reserve.reservationId == id)
                d.Reserve.status = 0;
        });
    }
}

// ---- ReserveNow (24) ------------------------------------------------------------

void handleRecvBuf24(COcpp16PlatFormReadThread &r, const OcppMessage &m)
{
    _OCPP16_DATA_24_REQ req;
    parseJson24(m, req);
    const int pile = r.pileIndex();
    const int guns = gunCount(r);
    // Checked before the casts below, where a connectorId of -1 would become 4294967295 in the
    // record and 255 as the slot.
    if (req.connectorId < 0 || req.connectorId > guns) {
        ocpp::logPlatform(QStringLiteral("Recv/Cmd/24"), QStringLiteral("Gun_Num Error"),
                          QStringLiteral("Err_Gun_Num = %1").arg(req.connectorId));
        r.writeCallError(m.rawId, "PropertyConstraintViolation", "connectorId out of range");
        return;
    }

    const _SYS_pile_PARAM &p = g_SYS_pileparam[pile];
    // the expiry as a UTC text (a zone offset applied), then on the station clock
    char expiryText[32] = {};
    COcppTime::transUTCtimeToStdtime(req.expiryDate, expiryText, 0);
    My_Timestamp ts;
    const uint32_t expiry = ts.Get_MY_timestamp(p.SYS_officetime, expiryText);
    const uint32_t now = ts.Getlocalcurrenttimestamp();

    _RESERVE_DATA record;
    record.connectorId = uint32_t(req.connectorId);
    record.expiryDate = expiry;
    copyText(record.idTag, req.idTag);
    // An absent parent tag is stored as "0", so code that reads the record has to take "0" as no
    // parent tag.
    copyText(record.parentIdTag, req.parentIdTag[0] != '\0' ? req.parentIdTag : "0");
    // The id is kept unsigned, and a negative one wraps: -1 becomes 4294967295. Comparisons
    // elsewhere apply the same cast to the request's id, so they still match.
    record.reservationId = uint32_t(req.reservationId);
    record.status = 1;

    // an expiry that cannot be read cannot be kept: nothing is reserved
    int64_t readable = 0;
    // Stays Rejected unless the expiry can be read, the station takes reservations and the time
    // has not passed. An expiry equal to the present second is still accepted.
    uint8_t status = kRejected;
    if (COcppTime::parseReceivedTime(req.expiryDate, readable) && p.CanAcceptReservations != 0 && now <= expiry)
        status = req.connectorId == 0 ? reserveStation(pile, guns, req, record)
                                      : reserveGun(pile, req.connectorId, req, record);
    // Runs only after the new reservation is stored; releasing first would lose the old one
    // whenever the new one is refused. If id 7 moves from gun 1 to gun 2, it is stored on 2 and
    // then taken off 1.
    if (status == kAccepted)
        releaseElsewhere(pile, guns, req.connectorId, record.reservationId);
    SignalArgBlock b = ocpp::answerBlock(m.rawId, status);
    r.OCPP16_SendSignal_Post(uint8_t(req.connectorId), OCPP16_ReserveNow, &b);
}

void encodeSendBuf24(COcpp16PlatFormWritThread &w, int slot)
{
    SignalArgBlock &b = w.argBlock(slot, OCPP16_ReserveNow);
    // Follows the order of ReserveStatus, with an empty text for 0. The bound of 5 keeps a larger
    // value from reading past the table.
    static const char *const texts[] = {"", "Accepted", "Faulted", "Occupied", "Rejected", "Unavailable"};
    const uint8_t s = b.bytes[0];
    w.writeCallResult(OCPP16_ReserveNow, ocpp::blockRawId(b), ocpp::statusPayload(s <= 5 ? texts[s] : ""));
}

// ---- CancelReservation (23) -----------------------------------------------------

void handleRecvBuf23(COcpp16PlatFormReadThread &r, const OcppMessage &m)
{
    _OCPP16_DATA_23_REQ req;
    parseJson23(m, req);
    const int pile = r.pileIndex();
    const uint32_t id = uint32_t(req.reservationId);
    uint8_t status = kCancelRejected;
    // Begins at slot 0, as the station can hold a reservation too. The loop goes on after a hit,
    // so an id held on several slots is looked for on all of them, and one successful release
    // makes the answer Accepted.
    for (int s = 0; s <= gunCount(r); ++s) {
        Charge_RunStopThread *t = chargeThread(pile, s);
        const _RESERVE_DATA held = heldReservation(t);
        if (!t || held.status != 1 || held.reservationId != id)
            continue;
        // the row goes first: a cancelled reservation never returns after a restart
        if (!CDb::DeleteReserve(pile, held)) {
            ocpp::logPlatform(QStringLiteral("Recv/Cmd/23"), QStringLiteral("DeleteReserve"),
                              QStringLiteral("failed, connector %1").arg(s));
            // The reservation stays held when its row could not be deleted, and the answer remains
            // Rejected unless another slot releases the same id.
            continue;
        }
        // Status and id are tested again because the record may have been replaced since it was
        // copied.
        t->updateGunData([id](Gun_Data_struct &d) {
            if (d.Reserve.status == 1 && d.Reserve.reservationId == id)
                d.Reserve.status = 0;
        });
        status = kCancelAccepted;
    }
    SignalArgBlock b = ocpp::answerBlock(m.rawId, status);
    // The request names no connector, so its answer is posted under slot 0 whichever slot held the
    // reservation.
    r.OCPP16_SendSignal_Post(0, OCPP16_CancelReservation, &b);
}

void encodeSendBuf23(COcpp16PlatFormWritThread &w, int slot)
{
    SignalArgBlock &b = w.argBlock(slot, OCPP16_CancelReservation);
    w.writeCallResult(OCPP16_CancelReservation, ocpp::blockRawId(b),
                      ocpp::statusPayload(b.bytes[0] == kCancelAccepted ? "Accepted" : "Rejected"));
}

} // namespace

namespace ocpp16 {

// Corrects an OCPP status by the state of the reservation, where 1 means held. Available with 1
// becomes Reserved, and Reserved without it goes back to Available. Other statuses pass unchanged,
// so a reservation never hides a fault or a running charge.
int withReservation(int ocppStatus, int reserveStatus)
{
    if (ocppStatus == ocpp16status::AVAILABLE && reserveStatus == 1)
        return ocpp16status::RESERVED;
    if (ocppStatus == ocpp16status::RESERVED && reserveStatus != 1)
        return ocpp16status::AVAILABLE;
    return ocppStatus;
}

void registerReservation()
{
    using R = COcpp16PlatFormReadThread;
    using W = COcpp16PlatFormWritThread;
    // The handler posts under the same action code by which the encoder fetches the block, so each
    // pair is installed together.
    R::setRequestHandler(OCPP16_ReserveNow, handleRecvBuf24);
    W::setAnswerEncoder(OCPP16_ReserveNow, encodeSendBuf24);
    R::setRequestHandler(OCPP16_CancelReservation, handleRecvBuf23);
    W::setAnswerEncoder(OCPP16_CancelReservation, encodeSendBuf23);
}

} // namespace ocpp16
