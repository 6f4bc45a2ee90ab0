// OCPP 1.6 smart-charging requests of the central system: SetChargingProfile,
// ClearChargingProfile and GetCompositeSchedule. The OCPP 1.6 client hands
// the request payload here and sends back what the answer says, on the
// answer's slot; the envelope and the unique id stay with the client.
#pragma once

#include "OcppProfileRecords.h"
#include "json/CJsonObject.h"

#include <cstdint>
#include <string>

namespace smart16 {

// Enumeration texts, recognised by case-insensitive substring tests in this
// order, the first match winning; 0 for anything else.
int getChargingProfilePurpose(const std::string &text); // 1 ChargePointMax, 2 TxDefault, 3 Tx
int getChargingProfileKindType(const std::string &text); // 1 Absolute, 2 Recurring, 3 Relative
int getRecurrencyKindType(const std::string &text); // 1 Daily, 2 Weekly
int getChargingRateUnitType(const std::string &text); // 1 W, 2 A
std::string transChargingRateUnitToString(int unit); // "W", "A", else ""
std::string transChargingProfileStatusToString(int status); // 1 Accepted, 2 Rejected, 3 NotSupported

struct _OCPP16_DATA_27_REQ { // SetChargingProfile
    char uniqueId[65] = {};
    int32_t connectorId = -1;
    bool connectorValid = false; // a 32-bit integer was given
    _OCPP16_CHARGINGPROFILE csChargingProfiles;
};

struct _OCPP16_DATA_25_REQ { // ClearChargingProfile; -1 absent
    char uniqueId[65] = {};
    int32_t id = -1;
    int32_t connectorId = -1;
    bool connectorValid = true; // false: given but not a 32-bit integer
    int32_t chargingProfilePurpose = 0;
    int32_t stackLevel = -1;
};

struct _OCPP16_DATA_26_REQ { // GetCompositeSchedule
    char uniqueId[65] = {};
    int32_t connectorId = 0;
    bool connectorValid = false;
    int32_t duration = 0;
    int32_t chargingRateUnit = 0;
};

struct _OCPP16_DATA_26_CONF {
    int32_t status = 1; // 1 Accepted, 2 Rejected
    int32_t connectorId = 0;
    char scheduleStart[32] = {};
    _OCPP16_CHARGINGSCHEDULE chargingSchedule;
};

void parseJson27(const ocpp::CJsonObject &payload, _OCPP16_DATA_27_REQ &req);
void parseJson25(const ocpp::CJsonObject &payload, _OCPP16_DATA_25_REQ &req);
void parseJson26(const ocpp::CJsonObject &payload, _OCPP16_DATA_26_REQ &req);
// The GetCompositeSchedule payload; limits with exactly one decimal.
std::string encodeJson26(const _OCPP16_DATA_26_CONF &conf);

// What to send back.
struct SmartAnswer {
    bool send = true; // false: the request gets no answer
    int slot = 0; // 0 the charge point, 1..12 the guns
    bool callError = false; // answer with a CALLERROR of errorCode
    std::string errorCode;
    std::string payload; // CALLRESULT payload
};

// Stores a profile for one gun and rebuilds the gun's limit tables for the
// given time, whether or not the store worked; false when it was not stored.
// Shared by every request that installs a profile for a single gun.
bool storeGunProfile(int pile, int gun, _OCPP16_CHARGINGPROFILE &profile, uint32_t now);

// Handle one request of the pile's central system. Stores and clears
// profiles and rebuilds the affected guns' limit tables.
SmartAnswer handleSetChargingProfile(int pile, const ocpp::CJsonObject &payload);
SmartAnswer handleClearChargingProfile(int pile, const ocpp::CJsonObject &payload);
SmartAnswer handleGetCompositeSchedule(int pile, const ocpp::CJsonObject &payload);

} // namespace smart16
