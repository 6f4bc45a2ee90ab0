// BootNotification, Heartbeat and StatusNotification requests of the writer.
#include "COcpp16PlatFormWritThread.h"

#include "Ocpp16Reservation.h"
#include "OcppGunState.h"
#include "clients/ChargingClients.h"
#include "records/GunRecords.h"
#include "records/PileData.h"
#include "records/SysPileParam.h"
#include "runtime/Clock.h"
#include "json/CJsonObject.h"

#include <QString>

#include <cstring>

namespace {

// A pile parameter text cut to the length the message schema allows
// (characters, so a multi-byte character is never split).
std::string schemaText(const char *field, size_t fieldSize, int maxChars)
{
    // strnlen stops at the field's size, so a field filled to its last byte without a terminator
    // is not read past its end.
    const QString s = QString::fromUtf8(field, int(::strnlen(field, fieldSize)));
    return s.left(maxChars).toStdString();
}

// Takes the size from the array type, so a call cannot pass a wrong one. It accepts only real
// arrays, not pointers.
template <size_t N>
std::string schemaText(const char (&field)[N], int maxChars)
{
    return schemaText(field, N, maxChars);
}

} // namespace

// Builds the BootNotification on slot 0, which stands for the whole pile. The period flag is
// cleared first, so it is also down when encoding fails.
uint8_t COcpp16PlatFormWritThread::encodeSendBuf02()
{
    m_cmd02PeriodFlag = false;
    const _SYS_pile_PARAM &p = g_SYS_pileparam[m_pile];
    std::string boxSerial, model, serial, vendor, meterSerial, meterType, iccid, imsi;
    {
        // the identity texts are copied whole, under their lock
        QMutexLocker lock(&g_SYS_pileTextLocker);
        boxSerial = schemaText(p.chargeBoxSerialNumber, 25);
        model = schemaText(p.chargePointModel, 20);
        serial = schemaText(p.pileCode, 25);
        vendor = schemaText(p.chargePointVendor, 20);
        meterSerial = schemaText(p.meterSerialNumber, 25);
        meterType = schemaText(p.meterType, 25);
        iccid = schemaText(p.iccid, 20);
        imsi = schemaText(p.imsi, 20);
    }
    ocpp::CJsonObject payload;
    payload.add("chargeBoxSerialNumber", boxSerial);
    payload.add("chargePointModel", model);
    payload.add("chargePointSerialNumber", serial);
    payload.add("chargePointVendor", vendor);
    // This cut counts bytes, unlike schemaText, which counts characters.
    payload.add("firmwareVersion", std::string(TCU_VER).substr(0, 50));
    payload.add("iccid", iccid);
    payload.add("imsi", imsi);
    payload.add("meterSerialNumber", meterSerial);
    payload.add("meterType", meterType);
    if (!encodeCall(0, OCPP16_BootNotification, QByteArray::fromStdString(payload.toString())))
        return 1;
    // Reset only once the message is encoded, but before it is sent, so the send itself cannot
    // have its own timeout mark wiped afterwards.
    g_SYS_pileData[m_pile].platformTimeoutFlag = 0;
    return Ocpp16SendBuf(OCPP16_BootNotification, 0, false);
}

// Heartbeat carries no fields, so the payload is an empty object.
uint8_t COcpp16PlatFormWritThread::encodeSendBuf08()
{
    if (!encodeCall(0, OCPP16_Heartbeat, QByteArrayLiteral("{}")))
        return 1;
    return Ocpp16SendBuf(OCPP16_Heartbeat, 0, false);
}

// Reports either a status forced through Post_SendBuf14_Flag, with its stored time, or the gun's
// present state with the current time. Slot 0 speaks for the pile.
uint8_t COcpp16PlatFormWritThread::encodeSendBuf14(int slot)
{
    if (!validSlot(slot))
        return 1;
    // Taken and cleared in one step, so a forced status is used for one message only; 0 means none
    // is waiting.
    const uint8_t forced = m_sendBuf14Flag[slot].exchange(0);
    if (forced != 0)
        m_wake.post(); // Post_SendBuf14_Flag waits for it to be taken
    const _SYS_pile_PARAM &p = g_SYS_pileparam[m_pile];
    const int n = slotCount();

    uint8_t fault = 0;
    if (slot > 0) {
        fault = uint8_t(ocpp::gunState(m_pile, slot).faultCode & 0xFF);
    } else {
        // Slot 0 takes the first non-zero code among the guns: codes 0, 12 and 7 on guns 1 to 3
        // give 12.
        for (int s = 1; s < n && !fault; ++s)
            fault = uint8_t(ocpp::gunState(m_pile, s).faultCode & 0xFF);
    }

    const OcppGunState g = ocpp::gunState(m_pile, slot);
    int status;
    int errorCode;
    char utc[32] = {};
    if (forced != 0) {
        status = forced;
        // The gun's fault is named only with a forced FAULTED; other forced statuses are
        // translated from code 0.
        errorCode = COcpp16Util::translateErrorCodeToOcppErrorCode(forced == ocpp16status::FAULTED ? fault : 0);
        COcppTime::transLocalTimeToUTCtime(m_sendBuf14Time[slot], utc, p.SYS_officetime);
    } else {
        const int work = ocpp::reportedWorkStatus(g);
        // The fault code counts only for work states above WORK_RESERVED, so an idle or reserved
        // gun does not report it. This relies on the numeric order of the work states.
        errorCode = COcpp16Util::translateErrorCodeToOcppErrorCode(work > WORK_RESERVED ? fault : 0);
        status = ocpp16::withReservation(COcpp16Util::translateWorkStatusToOcppStatus(
                                             work, g.plugged, g.suspendedEVSE, g.suspendedEV, g.ccmChargingStatus),
                                         g.reserveStatus);
        char now[32] = {};
        COcppTime::getCurrentTime(now);
        COcppTime::transLocalTimeToUTCtime(now, utc, p.SYS_officetime);
    }
    if (!utc[0]) {
        // a forced time that was no date-time: report the time of sending
        char now[32] = {};
        COcppTime::getCurrentTime(now);
        COcppTime::transLocalTimeToUTCtime(now, utc, p.SYS_officetime);
    }
    char statusText[32] = {};
    char errorText[32] = {};
    COcpp16Util::transChargePointStatusToString(status, statusText);
    COcpp16Util::transChargePointErrorCodeToString(errorCode, errorText);
    // Both fields need a text, so a number the translation leaves empty is sent with a default
    // instead of an empty string.
    if (!statusText[0])
        std::strcpy(statusText, "Available");
    if (!errorText[0])
        std::strcpy(errorText, "NoError");

    ocpp::CJsonObject payload;
    payload.add("connectorId", slot);
    payload.add("errorCode", std::string(errorText));
    payload.add("status", std::string(statusText));
    payload.add("timestamp", std::string(utc));
    std::string vendorId;
    {
        QMutexLocker lock(&g_SYS_pileTextLocker);
        vendorId = schemaText(p.chargePointVendor, 255);
    }
    payload.add("vendorId", vendorId);
    if (!encodeCall(slot, OCPP16_StatusNotification, QByteArray::fromStdString(payload.toString())))
        return 1;
    // Taken as reported once written: the central system may hold it even
    // without an answer. Set before the write, so that no one asking while
    // the answer is awaited reads the status before it.
    const uint8_t before = m_reportedStatus[slot].exchange(uint8_t(status));
    // Starts as NotWritten, so a send that returns without setting an outcome also counts as
    // unreported.
    SendOutcome outcome = SendOutcome::NotWritten;
    const uint8_t result = Ocpp16SendBuf(OCPP16_StatusNotification, uint8_t(slot), false, &outcome);
    // The central system did not get this status, so the previous one is put back. Example:
    // Available was reported and Charging is dropped; finishingMayFollow sees Available again.
    // Other outcomes, such as a missing answer, keep the new status.
    if (outcome == SendOutcome::NotWritten || outcome == SendOutcome::Dropped)
        m_reportedStatus[slot].store(before);
    return result;
}

// Tells whether a Finishing may be sent after the status last reported for the slot. After
// Available, Reserved or Unavailable it may not; any other value, and an invalid slot, allows it.
// The status may belong to a message still awaiting its answer.
bool COcpp16PlatFormWritThread::finishingMayFollow(int slot) const
{
    if (!validSlot(slot))
        return true;
    switch (m_reportedStatus[slot].load()) {
    case ocpp16status::AVAILABLE:
    case ocpp16status::RESERVED:
    case ocpp16status::UNAVAILABLE:
        return false;
    default:
        return true;
    }
}

// Leaves a status for encodeSendBuf14 to send in place of the gun's own. Only status 6 also posts
// the signal and waits; others stay in the flag until the next StatusNotification of the slot is
// encoded. The result is 0 in every case, so a caller cannot tell a timeout from success.
int COcpp16PlatFormWritThread::Post_SendBuf14_Flag(int slot, uint8_t status, const char *localTime)
{
    if (!validSlot(slot))
        return 0;
    if (status == ocpp16status::FINISHING) {
        // Zeroed first and copied to at most one byte less than the buffer, so the text stays
        // terminated. A null localTime leaves it empty.
        std::memset(m_sendBuf14Time[slot], 0, sizeof m_sendBuf14Time[slot]);
        if (localTime)
            std::memcpy(m_sendBuf14Time[slot], localTime, ::strnlen(localTime, sizeof m_sendBuf14Time[slot] - 1));
    }
    // Set after the time, because the writer reads the time once it has seen the flag.
    m_sendBuf14Flag[slot] = status;
    if (status != 6)
        return 0;
    OCPP16_SendSignal_Post(uint8_t(slot), OCPP16_StatusNotification);
    // Until the writer took it (about 30 s at the most).
    m_wake.waitUntil([&] { return m_sendBuf14Flag[slot].load() == 0 || m_stop.load(); }, tcu::monoMs() + 299 * 100,
                     100);
    return 0;
}
