/*
 * Decodes the module's report payloads into plain structs and copies module data into the
 * station's records. Apart from the one-byte 0x10 report, each parser pads the payload with zeros
 * to the length it needs and then reads at fixed offsets, so missing bytes become zero fields. The
 * two apply functions take a parsed 0x50 report and fill the module table and the meter record
 * separately.
 */
#include "ccm/CcmReports.h"

#include "ccm/CcmFrame.h"

#include <QList>
#include <cstring>

namespace ccm {

namespace {

// The payload padded with zeros to at least n bytes.
QByteArray padded(const QByteArray &payload, int n)
{
    if (payload.size() >= n)
        return payload;
    QByteArray out = payload;
    out.append(QByteArray(n - payload.size(), '\0'));
    return out;
}

// The pointer borrows the array's storage, so the array must outlive it; the parsers keep the
// padded copy in a local for that reason.
const uint8_t *u8(const QByteArray &a) { return reinterpret_cast<const uint8_t *>(a.constData()); }

QByteArray textAt(const QByteArray &p, int offset, int width)
{
    // The caller must have padded p to at least offset + width bytes. A field that fills its whole
    // width without a NUL is cut at width.
    const char *s = p.constData() + offset;
    return QByteArray(s, int(::strnlen(s, size_t(width))));
}

} // namespace

bool isKnownReport(uint8_t code)
{
    switch (code) {
    case 0x02:
    case 0x04:
    case 0x06:
    case 0x08:
    case 0x10:
    case 0x12:
    case 0x14:
    case 0x16:
    case 0x18:
    case 0x20:
    case 0x22:
    case 0x24:
    case 0x28:
    case 0x48:
    case 0x50:
        return true;
    default:
        return false;
    }
}

int reportAnswerBit(uint8_t code)
{
    switch (code) {
    case 0x02:
    case 0x04:
    case 0x10:
    case 0x14:
    case 0x20:
    case 0x22:
    case 0x28:
        return code;
    default:
        return 0;
    }
}

ParamReadback parseRep04(const QByteArray &payload)
{
    const QByteArray p = padded(payload, 135);
    const uint8_t *b = u8(p);
    ParamReadback r;
    r.maxCurrent = getU16(b + 33);
    r.maxPower = getU16(b + 35);
    r.lowCurrentStop = getU16(b + 37);
    for (int g = 1; g <= MAX_GUNS; ++g) {
        r.meterMaker[g - 1] = b[51 + (g - 1)];
        // Addresses take six bytes apiece: gun 1 starts at byte 63, gun 2 at byte 69.
        r.meterAddress[g - 1] = meterAddrFromWire(b + 63 + 6 * (g - 1));
    }
    return r;
}

uint8_t parseRep10(const QByteArray &payload) { return payload.isEmpty() ? 0 : uint8_t(payload.at(0)); }

// Offsets are written as payload positions less the 17 bytes before the block, so payload byte 69
// is block byte 52. These getters need the block that parseRep12 fills.
uint16_t RealData::currentMerge() const { return getU16(u8(block) + 69 - 17); }
uint16_t RealData::signalBits() const { return getU16(u8(block) + 71 - 17); }
uint16_t RealData::doubleGunMode() const { return getU16(u8(block) + 83 - 17); }

RealData parseRep12(const QByteArray &payload)
{
    const QByteArray p = padded(payload, 17 + REAL_DATA_BLOCK);
    const uint8_t *b = u8(p);
    RealData r;
    r.version = getU16(b);
    r.subVersion = b[2];
    r.gun = b[3];
    r.status = b[4];
    r.subStatus = b[5];
    r.plugged = b[6] == 2;
    r.code = int16_t(getU16(b + 7));
    r.voltage = getU16(b + 9);
    // The cast restores the sign: raw 0xFF9C becomes -100, that is -10.0 A.
    r.current = int16_t(getU16(b + 11));
    r.meterWh = getU32(b + 13);
    r.block = p.mid(17, REAL_DATA_BLOCK);
    return r;
}

CardSwipe parseRep16(const QByteArray &payload)
{
    const QByteArray p = padded(payload, 67);
    CardSwipe c;
    c.slot = uint8_t(p.at(0));
    c.cardNumber = textAt(p, 1, CARD_TEXT_WIDTH);
    c.physicalNumber = textAt(p, 33, CARD_TEXT_WIDTH);
    c.cardType = uint8_t(p.at(65));
    c.cardMode = uint8_t(p.at(66));
    return c;
}

VehicleId parseRep18(const QByteArray &payload)
{
    const QByteArray p = padded(payload, 18);
    VehicleId v;
    v.gun = uint8_t(p.at(0));
    v.text = textAt(p, 1, 17);
    return v;
}

QByteArray vehicleIdText(const QByteArray &raw, bool macOption)
{
    if (!macOption)
        return raw.left(17);
    QByteArray out;
    // Six parts need five colons: AA:BB:CC:DD:EE:FF becomes MAC:AABBCCDDEEFF.
    if (raw.split(':').size() < 6) {
        out = "VIN:" + raw;
    } else {
        QByteArray bare = raw;
        bare.replace(":", "");
        out = "MAC:" + bare;
    }
    // The prefix takes four characters, which leaves 17 for the text, the same limit as without
    // the option.
    return out.left(21);
}

ChargeRecordReport parseRep24(const QByteArray &payload)
{
    const QByteArray p = padded(payload, 85);
    ChargeRecordReport r;
    r.gun = uint8_t(p.at(0));
    r.stopCode = uint8_t(p.at(2));
    r.batchId = textAt(p, 4, 46);
    r.userId = textAt(p, 52, 32);
    r.startMode = uint8_t(p.at(84));
    return r;
}

PageResult parseRep28(const QByteArray &payload)
{
    const QByteArray p = padded(payload, 3);
    PageResult r;
    r.page = getU16(u8(p));
    r.result = uint8_t(p.at(2));
    return r;
}

PileInfo parseRep48(const QByteArray &payload, int gunCount)
{
    const int guns = qBound(0, gunCount, MAX_GUNS);
    const QByteArray p = padded(payload, 14 + MAX_GUNS);
    const uint8_t *b = u8(p);
    PileInfo r;
    for (int i = 0; i < 6; ++i)
        r.values[i] = getU16(b + 2 * i);
    r.pileByte = b[12];
    // Byte 14 belongs to gun 1 and lands in gunByte[1]; entry 0 and those past gunCount stay 0.
    for (int g = 1; g <= guns; ++g)
        r.gunByte[g] = b[14 + (g - 1)];
    return r;
}

ModuleReport parseRep50(const QByteArray &payload)
{
    const QByteArray p = padded(payload, 719);
    const uint8_t *b = u8(p);
    ModuleReport r;
    r.cabinetTemp1 = b[0];
    r.cabinetTemp2 = b[1];
    r.fanCount = b[2];
    // The eight bytes are joined lowest first: b[4] = 0x01 gives 0x100. The cast must come before
    // the shift, since shifting a 32-bit int by 32 or more is undefined.
    uint64_t mask = 0;
    for (int i = 0; i < 8; ++i)
        mask |= uint64_t(b[3 + i]) << (8 * i);
    r.fanAlarm = mask;
    r.moduleCount = b[11];
    // Raw byte copy, so the memory layout of _SYS_PowerModule must match the wire.
    std::memcpy(static_cast<void *>(r.modules), b + 12, sizeof r.modules);
    std::memcpy(r.meterWire, b + 680, AC_METER_WIRE_SIZE);
    r.meterEnable = b[709];
    r.meterResolution = b[710];
    r.meterTransRate = getU16(b + 711);
    r.meterAddress = meterAddrFromWire(b + 713);
    return r;
}

void applyModuleReport(const ModuleReport &r, _SYS_ModuleInfo &info)
{
    info.CabinetTemp1 = r.cabinetTemp1;
    info.CabinetTemp2 = r.cabinetTemp2;
    info.FanNum = r.fanCount;
    info.FanAlarmPos = r.fanAlarm;
    // Cleared before the count is checked, so no old record survives a rejected count, nor any
    // beyond the reported ones when info.modules is larger.
    std::memset(static_cast<void *>(info.modules), 0, sizeof info.modules);
    if (r.moduleCount >= 1 && r.moduleCount <= MODULE_RECORDS_REPORTED) {
        info.moduleCount = r.moduleCount;
        std::memcpy(static_cast<void *>(info.modules), r.modules, sizeof r.modules);
    } else {
        info.moduleCount = 0;
    }
}

void applyMeterMeasurements(const ModuleReport &r, _SYS_ACMeter_info &meter)
{
    // Overwrites just the first AC_METER_WIRE_SIZE bytes, so the measurements must stay at the
    // start of the record in wire order.
    std::memcpy(static_cast<void *>(&meter), r.meterWire, AC_METER_WIRE_SIZE);
}

} // namespace ccm
