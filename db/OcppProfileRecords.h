// Charging-profile records of the central-system clients: the OCPP 1.6
// profile with its periods, the Qor day-plan entry with its SOC slot, and the
// OCPP 2.0.1 profile with its schedules and sales tariff. Declared here, with
// the profile store, because the store is the lowest code that needs them;
// the clients fill and send them and the smart-charging calculation reads them.
// Texts are NUL-terminated and empty when the message lacks them.
#pragma once

#include <QList>
#include <cstdint>
#include <vector>

// ---- OCPP 1.6 ---------------------------------------------------------------

struct _OCPP16_CHARGINGSCHEDULEPERIOD {
    int32_t startPeriod = 0; // seconds from the schedule start
    float limit = 0; // in the schedule's unit (W or A)
    int32_t numberPhases = 0; // 0 when absent in a request
};

struct _OCPP16_CHARGINGSCHEDULE {
    int32_t duration = 0;
    char startSchedule[40] = {};
    int32_t chargingRateUnit = 0; // 1 W, 2 A, 0 absent
    QList<_OCPP16_CHARGINGSCHEDULEPERIOD> chargingSchedulePeriod;
    float minChargingRate = 0;
};

// One profile with the fields of its single schedule.
struct _OCPP16_CHARGINGPROFILE {
    int32_t chargingProfileId = -1;
    int64_t transactionId = -1; // -1 none
    int32_t stackLevel = -1;
    int32_t chargingProfilePurpose = 0; // 1 ChargePointMax, 2 TxDefault, 3 Tx
    int32_t chargingProfileKind = 0; // 1 Absolute, 2 Recurring, 3 Relative
    int32_t recurrencyKind = 0; // 0 none, 1 Daily, 2 Weekly
    char validFrom[40] = {};
    char validTo[40] = {};
    int32_t duration = 0; // seconds, 1..86400 once stored
    char startSchedule[40] = {};
    int32_t chargingRateUnit = 0; // 1 W, 2 A
    QList<_OCPP16_CHARGINGSCHEDULEPERIOD> chargingSchedulePeriod;
    float minChargingRate = 0;
};

enum : int32_t {
    PROFILE16_CHARGE_POINT_MAX = 1,
    PROFILE16_TX_DEFAULT = 2,
    PROFILE16_TX = 3,
};
enum : int32_t { RATE_UNIT_W = 1, RATE_UNIT_A = 2 };

// One entry of the Qor day plan (data transfer "setChargingProfiles").
struct _OCPP16_DATA_06Data_mID04 {
    int32_t chargingProfileId = 0;
    int32_t maxPowerW = 0;
    int32_t maxConnectorPW1 = 0;
    int32_t maxConnectorPW2 = 0;
    int32_t maxConnectorPW3 = 0;
    int32_t maxConnectorPW4 = 0;
    int32_t maxConnectorPW5 = 0;
    int32_t maxConnectorPW6 = 0;
    int32_t maxConnectorPW7 = 0;
    int32_t maxConnectorPW8 = 0;
    int32_t maxConnectorPW9 = 0;
    int32_t maxConnectorPW10 = 0;
    int32_t maxConnectorPW11 = 0;
    int32_t maxConnectorPW12 = 0;
    char startDateTime[10] = {}; // "hh:mm:ss"
    int32_t duration = 0; // seconds
    int32_t maxBattery = 0; // SOC limit, percent
    int32_t reserved[2] = {}; // not stored

    // Connector 1..12; the station's value for any other number.
    int32_t &maxConnectorPW(int connector);
};

// One SOC slot of a gun's strategy table.
struct _QOR_SOC_strategy_Type {
    int32_t socLimit = 0; // percent
    int32_t startSec = 0; // seconds after midnight
    int32_t endSec = 0; // startSec + duration; may pass 86400
};

// ---- OCPP 2.0.1 -------------------------------------------------------------

constexpr int OCPP201_SCHEDULES_MAX = 3;
constexpr int OCPP201_PERIODS_MAX = 1024;
constexpr int OCPP201_TARIFF_ENTRIES_MAX = 1024;
constexpr int OCPP201_CONSUMPTION_COSTS_MAX = 3;
constexpr int OCPP201_COSTS_MAX = 3;
constexpr int OCPP201_TRANSACTION_ID_SIZE = 37;

struct _OCPP201_ChargingSchedulePeriodType {
    int32_t startPeriod = -1; // below 0: absent, ends the periods
    float limit = 0;
    int32_t numberPhases = -1;
    int32_t phaseToUse = -1;
};

struct _OCPP201_CostType {
    int32_t costKind = -1; // -1 ends the costs
    int32_t amount = 0;
    int32_t amountMultiplier = 0;
};

struct _OCPP201_ConsumptionCostType {
    float startValue = -1; // below 0 ends the consumption costs
    _OCPP201_CostType cost[OCPP201_COSTS_MAX];
};

struct _OCPP201_RelativeTimeIntervalType {
    int32_t start = -1; // below 0 ends the tariff entries
    int32_t duration = -1;
};

struct _OCPP201_SalesTariffEntryType {
    int32_t ePriceLevel = -1;
    _OCPP201_RelativeTimeIntervalType relativeTimeInterval;
    _OCPP201_ConsumptionCostType consumptionCost[OCPP201_CONSUMPTION_COSTS_MAX];
};

struct _OCPP201_SalesTariffType {
    int32_t id = 0; // 0 or below: no tariff
    char salesTariffDescription[33] = {};
    int32_t numEPriceLevels = -1;
    // At most OCPP201_TARIFF_ENTRIES_MAX entries are stored; the list also
    // ends at an entry whose interval start is negative.
    std::vector<_OCPP201_SalesTariffEntryType> salesTariffEntry;
};

struct _OCPP201_ChargingScheduleType {
    int32_t id = -1; // below 0: absent, ends the schedules
    char startSchedule[40] = {};
    int32_t duration = -1;
    int32_t chargingRateUnit = -1; // 1 W, 2 A
    _OCPP201_ChargingSchedulePeriodType chargingSchedulePeriod[OCPP201_PERIODS_MAX];
    float minChargingRate = -1;
    _OCPP201_SalesTariffType salesTariff;
};

struct _OCPP201_ChargingProfileType {
    int32_t id = -1;
    int32_t stackLevel = -1;
    int32_t chargingProfilePurpose = -1; // 0 ExternalConstraints, 1 StationMax, 2 TxDefault, 3 Tx
    int32_t chargingProfileKind = -1; // 0 Absolute, 1 Recurring, 2 Relative
    int32_t recurrencyKind = -1; // 0 Daily, 1 Weekly, -1 none
    char validFrom[40] = {};
    char validTo[40] = {};
    char transactionId[OCPP201_TRANSACTION_ID_SIZE] = {};
    _OCPP201_ChargingScheduleType chargingSchedule[OCPP201_SCHEDULES_MAX];
};

enum : int32_t {
    PROFILE201_EXTERNAL_CONSTRAINTS = 0,
    PROFILE201_STATION_MAX = 1,
    PROFILE201_TX_DEFAULT = 2,
    PROFILE201_TX = 3,
};

// ChargingLimitSourceEnumType: 0 EMS, 1 Other, 2 SO, 3 CSO.
struct _OCPP201_CMD43_ReportChargingProfilesRequest {
    int32_t requestId = -1; // of the GetChargingProfiles it answers
    int32_t chargingLimitSource = -1;
    bool tbc = false; // more reports follow
    int32_t evseId = -1;
    _OCPP201_ChargingProfileType chargingProfile;
};

constexpr int OCPP201_PROFILE_IDS_MAX = 200;
constexpr int OCPP201_LIMIT_SOURCES_MAX = 4;
