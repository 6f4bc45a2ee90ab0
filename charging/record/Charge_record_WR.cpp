/*
 * Turns the gun's live data into the fields of its charge record, one rule for each moment of a
 * charge. The opening rule wipes the record and sets the start values that later rules build on:
 * the running rule takes the energy used from the start meter, and the closing rule applies the
 * running rule before it sets the stop fields. The rules keep nothing between calls and take no
 * lock, so the caller must keep the record and the live data steady while one runs.
 */
#include "record/Charge_record_WR.h"

#include "clients/ChargingClients.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "runtime/My_Timestamp.h"

#include <QtGlobal>
#include <cstring>

namespace {

// "yyyy-MM-ddThh:mm:ss" of now into a text field.
template <std::size_t N>
void stampNow(char (&field)[N])
{
    static_assert(N >= 20, "time field holds 19 characters and a terminator");
    char text[32] = {};
    My_Timestamp().Get_MY_localcurrenttime(text, 0);
    copyText(field, text);
}

} // namespace

uint16_t Charge_record_WR::gunTempHigh(const Gun_Data_struct &live)
{
    return uint16_t(qMax(uint16_t(live.positiveTemp), uint16_t(live.negativeTemp)));
}

uint16_t Charge_record_WR::gunTempLow(const Gun_Data_struct &live)
{
    return uint16_t(qMin(uint16_t(live.positiveTemp), uint16_t(live.negativeTemp)));
}

void Charge_record_WR::Write_Data_Befor_record(Gun_Data_record &r, const Gun_Data_struct &live, int gun)
{
    // Must come first: it wipes what the previous charge left, and everything below sets values on
    // the emptied record.
    r.clear();
    r.Gun_cn = uint8_t(gun);
    r.Authentication = 0;
    r.charger_OffLin_Flag = 0;
    // Stays 2 through the running rule; it becomes 1 when the charge is closed with stop type 0 or
    // by Updata_upload_record.
    r.upload = 2;
    r.upload_times = 0;
    r.Stop_Type = 0;
    r.Stop_Why = 1;
    r.charging_flag = 1;
    r.Startup = live.R_Startup;
    r.discharge = 0;
    r.reservation_startCharge = 0;
    r.reservation_ID = 0;
    copyText(r.parentIdTag, live.parentIdTag);
    stampNow(r.start_time);
    stampNow(r.End_Time);
    // Start and current meter begin equal, so a record that gets no running update shows no energy
    // used.
    r.start_Energe = live.R_Energy;
    r.Energe_NOW = live.R_Energy;
    // Zero stands for "not read yet": the running rule fills it with the first state of charge
    // that is not zero.
    r.Start_Soc = 0;
    r.periodCount = 0;
    stampNow(r.segmentStartTime);
    stampNow(r.segments[0].startTime);
    r.segments[0].startMeter = live.R_Energy;
    r.segments[0].nowMeter = live.R_Energy;
    r.segments[0].value = 0;
    // The fifth word of the platform account block is its offline-account flag.
    r.OfflineAccount = uint8_t(live.VoskAccount.chargeType & 0xFF);
    // Keeps the gun number within the range of the parameter table before it is used as an index.
    const int g = qBound(0, gun, MAX_GUNS);
    r.DblGunFlag = g_SYS_QunPARAM[gunIndex(0, g)].two_gun_mod ? 1 : 0;
    r.MaxGunTemp = gunTempHigh(live);
    r.MinGunTemp = gunTempLow(live);
    r.BatchIDLocal = uint32_t(live.TransactionSerialNo & 0xFFFFFFFFu);
}

void Charge_record_WR::Write_Data_Charging_record(Gun_Data_record &r, const Gun_Data_struct &live, int pile)
{
    const bool platform = selectedClient() == CentralSystemClient::Platform;
    if (platform) {
        if (IVoskChargingClient *vosk = ChargingClients::vosk(pile))
            r.reservation_startCharge = uint8_t(vosk->getCardType(r.Startup, live.VoskUserType, live.CardType));
    }
    r.upload_times = 0;
    r.Stop_Type = 1;
    stampNow(r.End_Time);
    // Taken once. While the live value is still 0 each pass tries again, so a late first reading
    // of 35 becomes the start value and a later 36 leaves it alone.
    if (r.Start_Soc == 0)
        r.Start_Soc = live.R_SOC;
    r.SOC = live.R_SOC;
    r.Energe_NOW = live.R_Energy;
    // With a start meter of 1000, a reading of 1250 gives 250 and a reading of 900 gives 0 instead
    // of a difference below zero.
    if (platform)
        r.used_charging_Energe = live.R_Energy > r.start_Energe ? live.R_Energy - r.start_Energe : 0;
    else
        r.used_charging_Energe = live.used_charging_Energe;
    r.used_charging_reverse_Energe = 0;
    // For the platform the fee fields are left as they stand in the record.
    if (!platform) {
        r.Charging_service_fee = 0;
        r.Charging_usage_fee = 0;
        r.Charging_fee = 0;
    }
    std::memcpy(r.BatchID, live.BatchID, sizeof r.BatchID);
    // With end 1 this touches only the parent id and an empty end user id, so the reservation
    // fields set at the start or above survive.
    Updata_UseID_record(r, live, 1);
    r.Fail_Code = live.Fail_Code;
    r.Stop_Code = live.Stop_Code;
    r.MaxGunTemp = qMax(uint16_t(r.MaxGunTemp), gunTempHigh(live)); // by value: the field is packed
}

void Charge_record_WR::Write_Data_ChargingEnd_record(int stopType, Gun_Data_record &r, const Gun_Data_struct &live,
                                                     int pile)
{
    // Has to run before the lines below, because it sets Stop_Type to 1 itself and would overwrite
    // the real stop type.
    Write_Data_Charging_record(r, live, pile);
    r.Stop_Type = uint8_t(stopType);
    r.Stop_Why = 0;
    r.charging_flag = 0;
    if (stopType == 0)
        r.upload = 1;
}

// With end 1 the live user id goes in as the one that ended the charge; any other value stores it
// as the one that started it, with the reservation.
void Charge_record_WR::Updata_UseID_record(Gun_Data_record &r, const Gun_Data_struct &live, int end)
{
    copyText(r.parentIdTag, live.parentIdTag);
    if (end == 1) {
        // a card that stopped the charge has put its own id there already
        if (r.End_USER_ID[0] == 0)
            copyText(r.End_USER_ID, live.USER_ID);
    } else {
        copyText(r.USER_ID, live.USER_ID);
        r.reservation_ID = live.Reserve.reservationId;
        r.reservation_startCharge = live.ReservationStarted;
    }
}

void Charge_record_WR::Updata_Auth_OffLin_record(int status, Gun_Data_record &r)
{
    r.Authentication = uint8_t(status);
    // The four listed codes clear the offline flag and every other status sets it: 13 gives 0, 14
    // gives 1.
    r.charger_OffLin_Flag = (status == 13 || status == 15 || status == 16 || status == 18) ? 0 : 1;
}

void Charge_record_WR::Updata_VIN_record(Gun_Data_record &r, const Gun_Data_struct &live)
{
    std::memcpy(r.VIN, live.R_VIN, sizeof r.VIN);
}

void Charge_record_WR::Updata_upload_record(Gun_Data_record &r) { r.upload = 1; }

// Writes the module's values into the live data as well as the record: the running rule copies
// BatchID and Stop_Code from the live data, so values set only in the record would be lost at the
// next pass.
void Charge_record_WR::Write_Data_Charging_record_terminal(Gun_Data_record &r, Gun_Data_struct &live)
{
    constexpr std::size_t MODULE_ID_CHARS = 46;
    live.R_Startup = live.CCM_RecStartup;
    live.Stop_Code = live.CCM_RecStopCode;
    // At most 46 characters of the module's id, with no stale tail behind them.
    const std::size_t idLen = ::strnlen(live.CCM_RecBatchID, MODULE_ID_CHARS);
    copyText(live.BatchID, live.CCM_RecBatchID, idLen);
    copyText(live.USER_ID, live.CCM_RecUserID);
    r.Startup = live.CCM_RecStartup;
    r.Stop_Code = live.CCM_RecStopCode;
    copyText(r.BatchID, live.CCM_RecBatchID, idLen);
    copyText(r.USER_ID, live.CCM_RecUserID);
    r.MaxGunTemp = qMax(uint16_t(r.MaxGunTemp), gunTempHigh(live)); // by value: the field is packed
}
