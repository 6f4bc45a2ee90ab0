// Payloads of the charger module's reports. Each parser reads the payload as
// the station's frame buffer holds it: bytes past the received length read as
// 0, so a short report never reads outside its frame.
#pragma once

#include "records/Constants.h"
#include "records/ModuleInfo.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace ccm {

enum Report : uint8_t {
    REP_PARAMS_ACCEPTED = 0x02,
    REP_PARAM_READBACK = 0x04,
    REP_IGNORED_06 = 0x06,
    REP_IGNORED_08 = 0x08,
    REP_START_STOP_ACCEPTED = 0x10,
    REP_REAL_DATA = 0x12,
    REP_BLIND_ACCEPTED = 0x14,
    REP_CARD_SWIPE = 0x16,
    REP_VEHICLE_ID = 0x18,
    REP_ANSWER_20 = 0x20,
    REP_CHARGE_END_ACCEPTED = 0x22,
    REP_CHARGE_RECORD = 0x24,
    REP_PAGE_RESULT = 0x28,
    REP_PILE_INFO = 0x48,
    REP_MODULE_INFO = 0x50,
};

// Whether the station handles the code; other reports are dropped.
bool isKnownReport(uint8_t code);
// Answer bit a report sets; 0 for reports that answer nothing.
int reportAnswerBit(uint8_t code);

struct ParamReadback {
    uint16_t maxCurrent = 0;
    uint16_t maxPower = 0;
    uint16_t lowCurrentStop = 0;
    uint8_t meterMaker[MAX_GUNS] = {};
    QString meterAddress[MAX_GUNS]; // 12 upper-case digits
};
ParamReadback parseRep04(const QByteArray &payload);

// 0x10: the gun number.
uint8_t parseRep10(const QByteArray &payload);

constexpr int REAL_DATA_BLOCK = 90;

struct RealData {
    uint16_t version = 0;
    uint8_t subVersion = 0;
    uint8_t gun = 0;
    uint8_t status = 0; // 0 idle, 1 starting, 2 charging, 3 stopped, 5 start failed, 6 fault
    uint8_t subStatus = 0;
    bool plugged = false; // plug byte 2
    int16_t code = 0;
    uint16_t voltage = 0; // 0.1 V
    int16_t current = 0; // 0.1 A
    uint32_t meterWh = 0;
    QByteArray block; // the 90-byte battery and gun block
    uint8_t soc() const { return uint8_t(block.at(0)); }
    uint16_t currentMerge() const; // payload 69-70
    uint16_t signalBits() const; // payload 71-72
    uint16_t doubleGunMode() const; // payload 83-84
};
RealData parseRep12(const QByteArray &payload);

constexpr int CARD_TEXT_WIDTH = 32;

struct CardSwipe {
    uint8_t slot = 0;
    QByteArray cardNumber; // text up to its first NUL, at most 32
    QByteArray physicalNumber;
    uint8_t cardType = 0;
    uint8_t cardMode = 0;
};
CardSwipe parseRep16(const QByteArray &payload);

struct VehicleId {
    uint8_t gun = 0;
    QByteArray text; // at most 17 characters
};
VehicleId parseRep18(const QByteArray &payload);
// Text stored for a vehicle identification. With the vehicle-MAC option a text
// of six or more colon-separated parts is a MAC ("MAC:" and the text without
// colons), anything else a VIN ("VIN:" and the text); both at most 21
// characters. Without the option the text itself.
QByteArray vehicleIdText(const QByteArray &raw, bool macOption);

struct ChargeRecordReport {
    uint8_t gun = 0;
    uint8_t stopCode = 0;
    QByteArray batchId; // at most 46 characters
    QByteArray userId; // at most 32 characters
    uint8_t startMode = 0;
};
ChargeRecordReport parseRep24(const QByteArray &payload);

struct PageResult {
    uint16_t page = 0;
    uint8_t result = 0; // 0 next, 1 repeat the named page, 2 end
};
PageResult parseRep28(const QByteArray &payload);

struct PileInfo {
    uint16_t values[6] = {};
    uint8_t pileByte = 0;
    uint8_t gunByte[GUN_SLOTS] = {}; // by gun number
};
PileInfo parseRep48(const QByteArray &payload, int gunCount);

struct ModuleReport {
    uint8_t cabinetTemp1 = 0;
    uint8_t cabinetTemp2 = 0;
    uint8_t fanCount = 0;
    uint64_t fanAlarm = 0;
    uint8_t moduleCount = 0; // as reported; valid only 1..39
    _SYS_PowerModule modules[MODULE_RECORDS_REPORTED] = {};
    uint8_t meterWire[AC_METER_WIRE_SIZE] = {};
    uint8_t meterEnable = 0;
    uint8_t meterResolution = 0;
    uint16_t meterTransRate = 0;
    QString meterAddress; // 12 digits
};
ModuleReport parseRep50(const QByteArray &payload);
// Stores the cabinet, fan and module data; a count outside 1..39 leaves no
// module: count 0 and every record cleared.
void applyModuleReport(const ModuleReport &r, _SYS_ModuleInfo &info);
// Stores the meter measurements (the settings stay with the caller).
void applyMeterMeasurements(const ModuleReport &r, _SYS_ACMeter_info &meter);

} // namespace ccm
