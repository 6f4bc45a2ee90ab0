/*
 * Lays out each command payload as a byte block whose size matches commandLength for its code. The
 * longer builders start from a zeroed array, write fields at fixed offsets with low bytes first,
 * and return a copy, so whatever is not written goes out as 0. They keep no state between calls.
 * Firmware paging takes two steps: FirmwareImage::fromBytes prepares the padded image once, then
 * buildCmd27 cuts single pages from it.
 */
#include "ccm/CcmCommands.h"

#include "ccm/CcmFrame.h"

#include <cstring>

namespace ccm {

namespace {

// N comes from the array's type, so the payload length follows the declared size; passing a plain
// pointer would lose it.
template <std::size_t N>
QByteArray toBytes(const uint8_t (&b)[N])
{
    return QByteArray(reinterpret_cast<const char *>(b), int(N));
}

// Reads at most textMax bytes, so a record field without a terminator is not overrun. Text longer
// than width is cut and gets no terminator: 40 characters in a 32-byte field send the first 32.
// Shorter text relies on the caller's zeroed array for its fill.
void putText(uint8_t *payload, int offset, int width, const char *text, int textMax)
{
    const int n = int(::strnlen(text, size_t(textMax)));
    std::memcpy(payload + offset, text, size_t(n < width ? n : width));
}

} // namespace

int commandLength(uint8_t code)
{
    switch (code) {
    case CMD_PILE_PARAMS:
        return 300;
    case CMD_READ_PARAMS:
        return 1;
    case CMD_START_STOP:
        return 13;
    case CMD_STATUS:
        return 85;
    case CMD_BLIND_CHARGE:
        return 6;
    case CMD_CARD_ACK:
        return 1;
    case CMD_VIN_ACK:
        return 1;
    case CMD_CHARGE_END:
        return 85;
    case CMD_RECORD_ACK:
        return 1;
    case CMD_FIRMWARE_PAGE:
        return 524;
    case CMD_PILE_CONFIG:
        return 128;
    case CMD_AC_METER:
        return 30;
    default:
        return 0;
    }
}

int commandAnswerBit(uint8_t code)
{
    switch (code) {
    case CMD_PILE_PARAMS:
        return 0x02;
    case CMD_READ_PARAMS:
        return 0x04;
    case CMD_START_STOP:
        return 0x10;
    case CMD_BLIND_CHARGE:
        return 0x14;
    case CMD_CHARGE_END:
        return 0x22;
    case CMD_FIRMWARE_PAGE:
        return 0x28;
    default:
        return 0;
    }
}

QByteArray buildCmd01(const PileParams &p)
{
    uint8_t b[300] = {};
    // A shorter pile code leaves zeros up to byte 31; a longer one is cut at 32 bytes so it cannot
    // run into the gun count.
    std::memcpy(b, p.pileCode.constData(), size_t(qMin(32, p.pileCode.size())));
    b[32] = p.gunCount;
    putU16(b + 33, p.maxCurrent);
    putU16(b + 35, p.maxPower);
    putU16(b + 37, p.lowCurrentStop);
    for (int g = 1; g <= MAX_GUNS; ++g) {
        const MeterSetting &m = p.meters[g - 1];
        uint8_t addr[6];
        bool makerOk = false;
        const int maker = m.maker.trimmed().toInt(&makerOk);
        // A gun that fails one of these tests keeps its flag, maker and address bytes at 0, and
        // the other guns are not affected.
        if (!m.changed || m.maker.trimmed().isEmpty() || !makerOk || !meterAddrToWire(m.address, addr))
            continue;
        b[39 + (g - 1)] = 1;
        b[51 + (g - 1)] = uint8_t(maker);
        // The layout has room for 12 guns: flags at 39..50, makers at 51..62, addresses at
        // 63..134. Gun 2's address takes bytes 69..74.
        std::memcpy(b + 63 + 6 * (g - 1), addr, 6);
    }
    b[135] = p.socStrategy;
    b[136] = p.japCheck;
    return toBytes(b);
}

QByteArray buildCmd03() { return QByteArray(1, '\x01'); }

QByteArray buildCmd09(uint8_t gun, const Gun_Data_struct &gunData, uint8_t bmsMode)
{
    // Bytes 2..10 are not written and go out as 0.
    uint8_t b[13] = {};
    b[0] = gun;
    b[1] = gunData.W_Start_CMD;
    b[11] = gunData.W_Stop_CMD;
    b[12] = bmsMode;
    return toBytes(b);
}

QByteArray buildCmd11(const StationStatus &s)
{
    uint8_t b[85] = {};
    b[0] = s.platformLinkUp;
    putU32(b + 1, s.epochSeconds);
    b[5] = s.softReset;
    b[6] = s.hardReset;
    const int last = qBound(0, s.gunCount, MAX_GUNS);
    for (int slot = 0; slot <= last; ++slot) {
        b[7 + slot] = s.workStatus[slot];
        // Each slot takes five bytes from offset 20: slot 2 has its power limit at 30, current
        // limit at 32 and output control at 34. Slot 12 ends at byte 84, the last of the payload.
        putU16(b + 20 + 5 * slot, uint16_t(s.powerLimit[slot]));
        putU16(b + 22 + 5 * slot, uint16_t(s.currentLimit[slot]));
        b[24 + 5 * slot] = s.outputCtrl[slot];
    }
    return toBytes(b);
}

QByteArray buildCmd13(uint8_t gun, const Gun_Data_struct &gunData)
{
    uint8_t b[6] = {};
    b[0] = gun;
    b[1] = gunData.BlindCharge_Start;
    putU16(b + 2, gunData.W_BlindVoltage);
    putU16(b + 4, gunData.W_BlindCurrent);
    return toBytes(b);
}

QByteArray buildCmd15(uint8_t slot) { return QByteArray(1, char(slot)); }

QByteArray buildCmd17(uint8_t gun) { return QByteArray(1, char(gun)); }

QByteArray buildCmd21(uint8_t gun, uint8_t chargeLC, const Gun_Data_struct &gunData)
{
    uint8_t b[85] = {};
    // While the charge is not stopping both codes go out as 0, even if the record still holds old
    // ones.
    const bool stopping = chargeLC > 2;
    b[0] = gun;
    b[1] = stopping ? 1 : 0;
    b[2] = stopping ? uint8_t(gunData.Stop_Code & 0xFF) : 0;
    b[3] = stopping ? uint8_t(gunData.Fail_Code & 0xFF) : 0;
    putText(b, 4, 48, gunData.BatchID, int(sizeof gunData.BatchID));
    putText(b, 52, 32, gunData.USER_ID, int(sizeof gunData.USER_ID));
    b[84] = gunData.R_Startup;
    return toBytes(b);
}

QByteArray buildCmd23() { return QByteArray(1, '\0'); }

FirmwareImage FirmwareImage::fromBytes(const QByteArray &file)
{
    FirmwareImage img;
    img.size = file.size();
    img.pages = pageCount(img.size);
    // A 1000-byte file becomes 2 pages, 1024 bytes, of which the last 24 are 0xFF. The CRC below
    // covers this fill too.
    img.padded = QByteArray(img.pages * PAGE_SIZE, char(0xFF));
    std::memcpy(img.padded.data(), file.constData(), size_t(file.size()));
    img.crc = crc16(reinterpret_cast<const uint8_t *>(img.padded.constData()), img.padded.size());
    return img;
}

QByteArray buildCmd27(const FirmwareImage &image, int page)
{
    if (page < 1 || page > image.pages)
        return QByteArray();
    uint8_t b[524] = {};
    putU32(b, uint32_t(image.size));
    putU16(b + 4, uint16_t(image.pages));
    putU16(b + 6, image.crc);
    putU16(b + 8, uint16_t(page));
    // Pages count from 1, so page 3 starts at byte 1024. The range check above keeps this pointer
    // inside the padded image.
    const auto *data = reinterpret_cast<const uint8_t *>(image.padded.constData()) + (page - 1) * PAGE_SIZE;
    std::memcpy(b + 10, data, PAGE_SIZE);
    // The page's own CRC follows its 512 data bytes at 10..521, while bytes 6 and 7 carry the CRC
    // of the whole image.
    putU16(b + 522, crc16(data, PAGE_SIZE));
    return toBytes(b);
}

QByteArray buildCmd47(const PileConfig &c)
{
    uint8_t b[128] = {};
    b[0] = c.maintainCmd;
    putU32(b + 1, c.maintainValue);
    const int last = qBound(0, c.gunCount, MAX_GUNS);
    // Gun 1 goes to byte 6; byte 5 stays 0.
    for (int g = 1; g <= last; ++g)
        b[5 + g] = c.auxVoltage[g];
    return toBytes(b);
}

QByteArray buildCmd49(uint8_t acContactor, const _SYS_ACMeter_ctrlInfo &ctrl)
{
    uint8_t b[30] = {};
    b[0] = acContactor;
    b[1] = ctrl.Ctrl_ACMeterEnable;
    b[2] = ctrl.Ctrl_ACMeterResoluRatio;
    putU16(b + 3, ctrl.Ctrl_ACMeterCurrentTransRate);
    uint8_t addr[6];
    const QString text = QString::fromLatin1(ctrl.Ctrl_ACMeterComAddr,
                                             int(::strnlen(ctrl.Ctrl_ACMeterComAddr, sizeof ctrl.Ctrl_ACMeterComAddr)));
    // An address that does not convert leaves bytes 5..10 at zero while the other fields are still
    // sent.
    if (meterAddrToWire(text, addr))
        std::memcpy(b + 5, addr, 6);
    return toBytes(b);
}

} // namespace ccm
