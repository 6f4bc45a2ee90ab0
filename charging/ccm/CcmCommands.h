// Payloads of the station's commands to the charger module. Each builder takes
// the values the command carries and returns its payload; buildCommandFrame
// (CcmFrame.h) wraps it for the wire.
#pragma once

#include "records/Constants.h"
#include "records/GunRecords.h"
#include "records/ModuleInfo.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace ccm {

enum Command : uint8_t {
    CMD_PILE_PARAMS = 0x01,
    CMD_READ_PARAMS = 0x03,
    CMD_START_STOP = 0x09,
    CMD_STATUS = 0x11,
    CMD_BLIND_CHARGE = 0x13,
    CMD_CARD_ACK = 0x15,
    CMD_VIN_ACK = 0x17,
    CMD_CHARGE_END = 0x21,
    CMD_RECORD_ACK = 0x23,
    CMD_FIRMWARE_PAGE = 0x27,
    CMD_PILE_CONFIG = 0x47,
    CMD_AC_METER = 0x49,
};

// Payload length of each command; 0 for a code that is no command.
int commandLength(uint8_t code);
// Answer bit a command waits for; 0 when it has no answer.
int commandAnswerBit(uint8_t code);

struct MeterSetting {
    bool changed = false; // the gun's meter was replaced since the last send
    QString maker; // maker code text from the settings ("" = none)
    QString address; // 12 hexadecimal digits
};

struct PileParams {
    QByteArray pileCode; // up to 32 bytes
    uint8_t gunCount = 0;
    uint16_t maxCurrent = 0; // 0.1 A
    uint16_t maxPower = 0; // kW
    uint16_t lowCurrentStop = 0; // 0.1 A
    MeterSetting meters[MAX_GUNS];
    uint8_t socStrategy = 0;
    uint8_t japCheck = 0;
};

// 0x01. A gun's meter data go only when it changed, has a maker and a valid address.
QByteArray buildCmd01(const PileParams &p);
// 0x03: byte 0 = 1.
QByteArray buildCmd03();
// 0x09: gun, the command block of the gun's live data, double-gun BMS mode.
QByteArray buildCmd09(uint8_t gun, const Gun_Data_struct &gunData, uint8_t bmsMode);

struct StationStatus {
    uint8_t platformLinkUp = 0;
    uint32_t epochSeconds = 0;
    uint8_t softReset = 0;
    uint8_t hardReset = 0;
    int gunCount = 0; // slots above it stay 0
    uint8_t workStatus[GUN_SLOTS] = {};
    int16_t powerLimit[GUN_SLOTS] = {}; // kW
    int16_t currentLimit[GUN_SLOTS] = {}; // 0.1 A
    uint8_t outputCtrl[GUN_SLOTS] = {};
};
// 0x11.
QByteArray buildCmd11(const StationStatus &s);
// 0x13: blind charge of the gun.
QByteArray buildCmd13(uint8_t gun, const Gun_Data_struct &gunData);
// 0x15: slot of the acknowledged card report.
QByteArray buildCmd15(uint8_t slot);
// 0x17: gun of the acknowledged vehicle identification.
QByteArray buildCmd17(uint8_t gun);
// 0x21: charge end information; stopping is Charge_LC > 2.
QByteArray buildCmd21(uint8_t gun, uint8_t chargeLC, const Gun_Data_struct &gunData);
// 0x23: byte 0 is always 0.
QByteArray buildCmd23();

// A module firmware image padded with 0xFF to whole pages.
struct FirmwareImage {
    int size = 0; // bytes of the file
    int pages = 0;
    uint16_t crc = 0; // CRC-16 of the padded image
    QByteArray padded;

    static FirmwareImage fromBytes(const QByteArray &file);
};
// 0x27: page 1..pages; an empty payload for a page outside the image.
QByteArray buildCmd27(const FirmwareImage &image, int page);

struct PileConfig {
    uint8_t maintainCmd = 0;
    uint32_t maintainValue = 0;
    int gunCount = 0;
    uint8_t auxVoltage[GUN_SLOTS] = {}; // by gun number
};
// 0x47.
QByteArray buildCmd47(const PileConfig &c);
// 0x49: the address goes only when it is exactly 12 hexadecimal digits.
QByteArray buildCmd49(uint8_t acContactor, const _SYS_ACMeter_ctrlInfo &ctrl);

} // namespace ccm
