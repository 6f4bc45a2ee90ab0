// Working records of smart charging: one day of limits at one-second
// resolution, and a schedule being composed from stored profiles.
#pragma once

#include "OcppProfileRecords.h"

#include <QList>
#include <cstdint>

constexpr int SMART_DAY_SECS = 86400;
constexpr int SMART_TABLE_ENTRIES = SMART_DAY_SECS + 1;

#pragma pack(push, 1)
struct struct_porfile_1S_table {
    int32_t duration; // 86400
    uint32_t startTime; // epoch seconds of entry 0
    uint32_t numberPhases;
    float minChargingRate;
    float limit[SMART_TABLE_ENTRIES]; // entries 0..86399 used, 86400 stays 0
    uint8_t chargingRateUnit; // 1 W, 2 A
};
#pragma pack(pop)

struct _OCPP16_CHARGINGSCHEDULE_Table {
    uint32_t duration = 0;
    uint32_t startTime = 0;
    uint32_t chargingRateUnit = 0;
    QList<_OCPP16_CHARGINGSCHEDULEPERIOD> chargingSchedulePeriod;
    float minChargingRate = 0;

    bool isEmpty() const { return chargingSchedulePeriod.isEmpty(); }
    qint64 end() const { return qint64(startTime) + duration; }
};
