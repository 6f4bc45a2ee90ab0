// Power-module and AC-meter information reported by the DC charger module
// (report 0x50) and the AC-meter settings sent back to it (command 0x49).
// These records mirror frame bytes and are filled by byte copies, so they are
// packed and hold plain fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#pragma pack(push, 1)

// One power module, 17 bytes as reported. Bytes 11 and 12 are temperatures
// (degrees + 50), the last two words are status words.
struct _SYS_PowerModule {
    uint8_t byte0;
    uint8_t byte1;
    uint16_t word2;
    uint16_t word4;
    uint16_t word6;
    uint16_t word8;
    uint8_t byte10;
    uint8_t temp1;
    uint8_t temp2;
    uint16_t status1;
    uint16_t status2;
};

constexpr int MODULE_RECORDS = 40;
constexpr int MODULE_RECORDS_REPORTED = 39;

// Bytes 1 onwards follow the report layout (cabinet data, then the modules).
struct _SYS_ModuleInfo {
    uint8_t ACContactor; // AC contactor command, sent in 0x49 byte 0
    uint8_t CabinetTemp1; // degrees + 50
    uint8_t CabinetTemp2; // degrees + 50
    uint8_t FanNum;
    uint64_t FanAlarmPos; // fan alarm bit mask
    uint8_t moduleCount; // valid module records, 0..39
    _SYS_PowerModule modules[MODULE_RECORDS];

    _SYS_ModuleInfo();
};

constexpr int AC_METER_ADDR_DIGITS = 12;

struct _SYS_ACMeter_ctrlInfo {
    uint8_t Ctrl_ACMeterWrite; // 1: send the settings to the module
    uint8_t Ctrl_ACMeterEnable;
    uint8_t Ctrl_ACMeterResoluRatio; // display resolution selector, 0 or 1
    uint16_t Ctrl_ACMeterCurrentTransRate; // current transformer ratio
    char Ctrl_ACMeterComAddr[AC_METER_ADDR_DIGITS + 1]; // 12 digits, right-justified with "0"

    _SYS_ACMeter_ctrlInfo();
};

// The first 29 bytes (power .. current) are the wire layout of the meter
// measurements in report 0x50.
struct _SYS_ACMeter_info {
    uint16_t power[3]; // L1..L3, value / 10
    uint16_t powerFactor[3]; // L1..L3, value / 1000
    uint8_t meterStatus; // 0 working, 1 fault
    uint32_t energy; // Wh
    uint16_t voltage[3]; // 0.1 V
    uint16_t current[3]; // 0.1 A
    _SYS_ACMeter_ctrlInfo ctrlInfo; // settings last reported by the module or read at start-up

    _SYS_ACMeter_info();
};

#pragma pack(pop)

constexpr int AC_METER_WIRE_SIZE = 29;
static_assert(sizeof(_SYS_PowerModule) == 17, "power-module record is 17 bytes on the wire");
static_assert(offsetof(_SYS_ACMeter_info, ctrlInfo) == AC_METER_WIRE_SIZE,
              "meter measurements are 29 bytes on the wire");

extern _SYS_ModuleInfo g_SYS_ModuleInfo;
// The module records (g_SYS_ModuleInfo, g_SYS_ACMeterInfo and the pending
// meter settings g_SYS_ACMeter_ctrlInfo) share one leaf lock: the module
// link's reader rewrites them from report 0x50 while the writer and the
// screens read them. Every change goes through an ...Update function and
// every reader takes a ...Copy; the lock is never held across a file write,
// a wait or another lock (except inside the writer's own send lock, which
// always comes first).
std::mutex &moduleRecordsLock();

extern _SYS_ACMeter_info g_SYS_ACMeterInfo;
void acMeterInfoUpdate(const std::function<void(_SYS_ACMeter_info &)> &change);
_SYS_ACMeter_info acMeterInfoCopy();

extern _SYS_ACMeter_ctrlInfo g_SYS_ACMeter_ctrlInfo;
void acMeterCtrlUpdate(const std::function<void(_SYS_ACMeter_ctrlInfo &)> &change);
_SYS_ACMeter_ctrlInfo acMeterCtrlCopy();

void moduleInfoUpdate(const std::function<void(_SYS_ModuleInfo &)> &change);
_SYS_ModuleInfo moduleInfoCopy();
