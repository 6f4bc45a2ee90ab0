// The register map: gun 1's records turned into the values of mbDataSave.
#include "modbus/CModbusTCPPlatFormThread.h"

#include "CDb.h"
#include "gun/Charge_RunStopThread.h"
#include "records/Constants.h"
#include "records/GunRecords.h"
#include "records/QunParam.h"
#include "records/SmartChargeData.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/Clock.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace {

// Words of the battery block come from the module's report, low byte first.
uint16_t blockWord(const Gun_Data_struct &d, int offset)
{
    // Low byte first: 0x2C then 0x01 gives 0x012C, or 300. The word takes offset and offset + 1,
    // so both must lie inside R_BMS_Block.
    return uint16_t(d.R_BMS_Block[offset] | (d.R_BMS_Block[offset + 1] << 8));
}

// Fits only codes that have the same number in all three fields; where the numbers differ per
// field, the callers compare the fields themselves.
bool anyCode(const Gun_Data_struct &d, uint16_t code)
{
    return d.Fault_Code == code || d.Fail_Code == code || d.Stop_Code == code;
}

// A 32-bit value fills two registers, high word at the lower address: 0x00012345 goes out as
// 0x0001, then 0x2345.
uint16_t high(uint32_t v) { return uint16_t(v >> 16); }
uint16_t low(uint32_t v) { return uint16_t(v & 0xFFFF); }

// UTC epoch of a local time text of the charge record; 0 when it is none.
uint32_t utcOfText(const char *text, size_t size, qint64 offsetSecs)
{
    // The length is bounded by the field's size, so a text that fills its array without a closing
    // zero is not read past its end.
    const QString s = QString::fromLatin1(text, int(qstrnlen(text, uint(size))));
    QDateTime t = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!t.isValid())
        t = QDateTime::fromString(s, QStringLiteral("yyyy-MM-ddThh:mm:ss"));
    if (!t.isValid())
        return 0;
    // The same offset is taken off the clock in mapGunRatings, so the times in 8271 and 8279 can
    // be compared with the one in 8254.
    return uint32_t(t.toSecsSinceEpoch() - offsetSecs);
}

// Six colon-separated hexadecimal parts of a MAC-like identification, two
// per register; false when the text has five parts or fewer.
bool vinWords(const char *vin, uint16_t out[3])
{
    // Seventeen characters are six two-digit parts and five colons: "01:23:45:67:89:AB" becomes
    // 0x0123, 0x4567, 0x89AB.
    const QString text = QString::fromLatin1(vin, int(qstrnlen(vin, 17)));
    const QStringList parts = text.split(QLatin1Char(':'));
    // An identification without colons is one single part and ends here, with out left untouched.
    if (parts.size() <= 5)
        return false;
    for (int i = 0; i < 3; ++i) {
        // A part that is not hexadecimal converts to 0 and does not refuse the text; the mask
        // keeps the low byte of a longer part.
        const uint hi = parts.at(2 * i).toUInt(nullptr, 16) & 0xFF;
        const uint lo = parts.at(2 * i + 1).toUInt(nullptr, 16) & 0xFF;
        out[i] = uint16_t((hi << 8) | lo);
    }
    return true;
}

} // namespace

// Builds one word of status bits from the gun's data: which 0 is register 1, which 1 is register
// 2, and another value gives 0. The bits are independent, so several can be set at once.
uint16_t CModbusTCPPlatFormThread::DataProcess_BitAddrProc(unsigned char which, const Gun_Data_struct &d)
{
    uint16_t bits = 0;
    if (which == 0) {
        // All three words must be below 500; a single one at exactly 500 leaves bit 2 clear.
        if (blockWord(d, 76) < 500 && blockWord(d, 78) < 500 && blockWord(d, 80) < 500)
            bits |= 1u << 2;
        if (anyCode(d, 246))
            bits |= 1u << 3;
        if (anyCode(d, 245))
            bits |= 1u << 4;
        if (blockWord(d, 64) & (1u << 2))
            bits |= 1u << 6;
        // Fault_Code uses another number here than the other two fields, so anyCode does not fit.
        if (d.Fault_Code == 8 || d.Fail_Code == 132 || d.Stop_Code == 132)
            bits |= 1u << 7;
    } else if (which == 1) {
        const uint16_t signal = d.R_SignalBits;
        // Bit 15 of the same word also makes mapWorkState report 3 in register 8250.
        if ((signal & 0x8000) || (signal & (1u << 6)))
            bits |= 1u << 0;
        if (d.Fail_Code == 2 || d.Stop_Code == 38)
            bits |= 1u << 2;
        if (d.Fault_Code == 33 || d.Fail_Code == 122 || d.Stop_Code == 122)
            bits |= 1u << 3;
    }
    return bits;
}

// Gives the value of register 8257. It splits the states more finely than 8250: a finished or
// failed charge is 15 here but 2 there, and a state without a case gives 0.
uint16_t CModbusTCPPlatFormThread::getPileRunMode(const Gun_Data_struct *d)
{
    switch (d->Work_Status) {
    case WORK_IDLE:
        return 1;
    case WORK_CHARGING:
        return 2;
    case WORK_STARTING:
        // Only these two start steps count as 3; in the others the gun link decides between 2 and
        // 1.
        if (d->R_StartStep == MODULE_STEP_PARAMETER_EXCHANGE || d->R_StartStep == MODULE_STEP_VEHICLE_READY)
            return 3;
        return d->R_GunLink == 1 ? 2 : 1;
    case WORK_FINISHED:
    case WORK_START_FAILED:
        return 15;
    default:
        return 0;
    }
}

uint16_t CModbusTCPPlatFormThread::getPilePowerAndIBS_Stat(const Gun_Data_struct *d, unsigned short bits)
{
    // 0x1C selects bits 2, 3 and 4 of register 1's word. They win over the codes below: with bit 3
    // set the answer is 1 even if Stop_Code is 38.
    if (bits & 0x1C)
        return 1;
    if (anyCode(*d, 248) || anyCode(*d, 249) || anyCode(*d, 251) || d->Stop_Code == 38 || d->Fail_Code == 2)
        return 2;
    return 0;
}

// Refreshes the registers from copies of gun 1's records, so the helpers all work on the same d
// and rec. Without a gun thread the default-constructed records are mapped instead.
void CModbusTCPPlatFormThread::RegDataMapping()
{
    Gun_Data_struct d;
    Gun_Data_record rec;
    if (Charge_RunStopThread *gun = Charge_RunStop_Thread[gunIndex(m_pile, 1)]) {
        d = gun->gunDataCopy();
        rec = gun->chargeRecordCopy();
    }
    const _SYS_pile_PARAM &pile0 = g_SYS_pileparam[0];
    // The setting is in minutes: 480 gives 28800 seconds. Widening to qint64 comes before the
    // multiplication.
    const qint64 offsetSecs = qint64(pile0.SYS_officetime) * 60;

    const uint16_t bits1 = DataProcess_BitAddrProc(0, d);
    setMapped(1, bits1);
    setMapped(2, DataProcess_BitAddrProc(1, d));
    setMapped(8200, pile0.qor_PileID);

    // Has to run before 8250 is read back on the next line, because the charging flag is derived
    // from the register it sets.
    mapWorkState(d);
    // True for the starting, finished and failed states too, as 8250 is 2 for them all, so their
    // values stay visible. An emergency stop makes 8250 3 and thereby zeroes the charge values.
    const bool charging = mapped(8250) == 2;
    mapGunRatings(offsetSecs);
    setMapped(8257, getPileRunMode(&d));
    setMapped(8258, getPilePowerAndIBS_Stat(&d, bits1 & 0x1C));
    mapChargeValues(d, rec, charging, offsetSecs);
    mapMeterValues(d, charging);

    setMapped(24601, uint16_t(g_SYS_smart_Charge_Data[m_pile].powerLimit[1].load()));
    // The current limit is divided by 10, like the gun's maximum current in 8252; the power limit
    // goes out undivided.
    setMapped(24602, uint16_t(g_SYS_smart_Charge_Data[m_pile].currentLimit[1].load() / 10));
}

// Register 8250: 0 unavailable, 1 free, 2 busy, 3 emergency stop, 4 fault.
void CModbusTCPPlatFormThread::mapWorkState(const Gun_Data_struct &d)
{
    // Tested before Work_Status, so a gun that is still charging also reports 3 while this bit is
    // set.
    if (d.R_SignalBits & 0x8000) {
        setMapped(8250, 3);
        return;
    }
    switch (d.Work_Status) {
    case WORK_IDLE:
    case WORK_RESERVED:
        setMapped(8250, 1);
        break;
    case WORK_STARTING:
    case WORK_CHARGING:
    case WORK_FINISHED:
    case WORK_START_FAILED:
        setMapped(8250, 2);
        break;
    case WORK_FAULT:
    case WORK_OUT_OF_SERVICE:
        setMapped(8250, 4);
        break;
    case WORK_UNAVAILABLE:
        setMapped(8250, 0);
        break;
    default:
        break; // unknown states keep the last value
    }
}

// Registers 8251..8255: gun 1's ratings and the station's UTC clock.
void CModbusTCPPlatFormThread::mapGunRatings(qint64 offsetSecs)
{
    const _SYS_Qun_PARAM &qun = g_SYS_QunPARAM[gunIndex(m_pile, 1)];
    setMapped(8251, uint16_t(qun.Gun_Max_PW));
    setMapped(8252, uint16_t(qun.Gun_Max_Cur / 10));
    setMapped(8253, uint16_t(g_SYS_pileparam[0].gun1_max_voltage / 10));
    // Taken once and then split, so that both halves belong to the same second.
    const uint32_t now = uint32_t(tcu::nowSecs() - offsetSecs);
    setMapped(8254, high(now));
    setMapped(8255, low(now));
}

// Registers 8271..8301: the running charge's values, 0 while none runs.
void CModbusTCPPlatFormThread::mapChargeValues(const Gun_Data_struct &d, const Gun_Data_record &rec, bool charging,
                                               qint64 offsetSecs)
{
    const uint32_t start = charging ? utcOfText(rec.start_time, sizeof rec.start_time, offsetSecs) : 0;
    setMapped(8271, high(start));
    setMapped(8272, low(start));
    // The int16_t step keeps the sign in two's complement: a result of -12 goes out as 0xFFF4.
    const uint16_t current = charging ? uint16_t(int16_t(d.R_Current / 10)) : 0;
    const uint16_t voltage = charging ? uint16_t(d.R_Voltage / 10) : 0;
    const uint16_t power = charging ? uint16_t(int16_t(d.R_Power / 10)) : 0;
    setMapped(8275, current);
    setMapped(8276, voltage);
    setMapped(8277, power);
    // Integer division drops the remainder: 12999 gives 12.
    setMapped(8278, charging ? uint16_t(rec.used_charging_Energe / 1000) : 0);
    const uint32_t last = charging ? utcOfText(rec.End_Time, sizeof rec.End_Time, offsetSecs) : 0;
    setMapped(8279, high(last));
    setMapped(8280, low(last));
    setMapped(8281, charging ? d.Stop_Code : 0);

    uint16_t vin[3] = {0, 0, 0};
    // Without a charge, or with an identification that is not in colon form, all three registers
    // are cleared, so no earlier vehicle's words remain.
    if (!charging || !vinWords(d.R_VIN, vin))
        vin[0] = vin[1] = vin[2] = 0;
    for (int i = 0; i < 3; ++i)
        setMapped(uint16_t(8289 + i), vin[i]);
    setMapped(8292, charging ? rec.Start_Soc : 0);
    setMapped(8293, charging ? rec.SOC : 0);
    // Current, voltage and power repeat 8275..8277 from the same variables, so the two groups
    // agree within a refresh.
    setMapped(8294, current);
    setMapped(8295, voltage);
    setMapped(8296, power);
    const uint64_t serial = charging ? d.TransactionSerialNo : 0;
    // Four words, highest first, by shifts of 48, 32, 16 and 0: 0x0001000200030004 fills
    // 8297..8300 with 1, 2, 3, 4.
    for (int i = 0; i < 4; ++i)
        setMapped(uint16_t(8297 + i), uint16_t(serial >> (48 - 16 * i)));
    // Not tied to charging, so a fault code shows while no charge runs as well.
    setMapped(8301, d.Fault_Code);
}

// Registers 8320..8329: battery block values, the meter and today's energy.
void CModbusTCPPlatFormThread::mapMeterValues(const Gun_Data_struct &d, bool charging)
{
    setMapped(8320, uint16_t(blockWord(d, 76) / 10));
    setMapped(8321, uint16_t(blockWord(d, 68) * 10));
    const uint32_t meter = d.R_MeterEnergy / 1000;
    setMapped(8322, high(meter));
    setMapped(8323, low(meter));
    // The day is taken from the clock without the UTC offset, unlike the time in 8254.
    const QDate today = QDateTime::fromSecsSinceEpoch(tcu::nowSecs()).date();
    int yearEnergy = 0;
    int monthEnergy = 0;
    int dayEnergy = 0;
    // Only the day's figure is used; the year and month variables just fill the call's parameters.
    CDb::GetCalculate_Power(today.year(), today.month(), today.day(), 1, yearEnergy, monthEnergy, dayEnergy, 1);
    setMapped(8324, uint16_t(dayEnergy / 1000));
    setMapped(8325, uint16_t(blockWord(d, 78) / 10));
    setMapped(8326, uint16_t(blockWord(d, 80) / 10));
    setMapped(8327, charging ? uint16_t(blockWord(d, 27) / 10) : 0);
    const uint32_t seconds = charging ? uint32_t(d.ChargingSeconds) : 0;
    setMapped(8328, high(seconds));
    setMapped(8329, low(seconds));
}
