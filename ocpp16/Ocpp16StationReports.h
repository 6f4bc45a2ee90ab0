// Records of the customer station reports that the OCPP 1.6 writer sends as
// DataTransfer CALLs (vendorId = the station's chargePointVendor): station
// meters after a Heartbeat, the state of a connector's charge after its
// MeterValues or StopTransaction, the completed charge after a
// StopTransaction, and the station status after a StatusNotification.
//
// Per-connector arrays are indexed by connector number (0..12); a report
// carries the entries 1..connectors, or 0..connectors where the station
// itself has an entry. The texts built from them go whole, never cut.
#pragma once

#include "records/Constants.h"

#include <cstdint>

namespace ocpp16 {

constexpr int kReportEntries = MAX_GUNS + 1;
constexpr int kReportTimeSize = 20; // "yyyy-MM-ddThh:mm:ss"
constexpr int kReportAlarmTimeSize = 32;
constexpr int kReportEvIdMax = 17;

// The report kinds of encodeSendBuf06Ext, in the order of their records.
enum StationReportKind : int { StationMeters = 0, SessionStatus = 1, SessionComplete = 2, StationStatus = 3 };

// The messageId of a report kind; "" for any other number.
const char *stationReportMessageId(int kind);

} // namespace ocpp16

// "stationMeters"
struct _OCPP16_DATA_06Data_mID00 {
    int connectors = 0;
    uint32_t consumedEnergyDailyWh = 0;
    uint32_t consumedEnergyWh = 0;
    uint32_t deliveredEnergyDailyWh[ocpp16::kReportEntries] = {};
    uint32_t deliveredEnergyWh[ocpp16::kReportEntries] = {};
    int32_t inputVoltageV = 0;
    uint32_t uptime = 0;
    uint32_t uptimeDaily = 0;
    uint32_t uptimeCurrent = 0;
    uint32_t successfulSession[ocpp16::kReportEntries] = {};
    uint32_t successfulSessionDaily[ocpp16::kReportEntries] = {};
    uint32_t sessionCount[ocpp16::kReportEntries] = {};
    uint32_t sessionCountDaily[ocpp16::kReportEntries] = {};
    int32_t voltageToContactorV[ocpp16::kReportEntries] = {};
    int32_t voltageAftrContactorV[ocpp16::kReportEntries] = {};
    char timestamp[ocpp16::kReportTimeSize] = {};
};

// "sessionStatus" of one connector
struct _OCPP16_DATA_06Data_mID01 {
    int32_t connectorId = 0;
    int32_t sessionId = 0;
    char evId[ocpp16::kReportEvIdMax + 1] = {};
    int32_t outputVoltageV = 0;
    int32_t sessionTimeS = 0;
    int32_t requestedCurrentA = 0;
    int32_t requestedVoltageV = 0;
    int32_t signalLevel = 0;
    int32_t startBatteryLevel = 0;
    char timestamp[ocpp16::kReportTimeSize] = {};
};

// "sessionComplete" of one connector
struct _OCPP16_DATA_06Data_mID02 {
    int32_t sessionId = 0;
    int32_t maxCurrentA = 0;
    int32_t maxVoltageV = 0;
    int32_t maxPowerW = 0;
};

// "stationStatus"
struct _OCPP16_DATA_06Data_mID03 {
    int connectors = 0;
    int32_t errorId = 0;
    char failureStart[ocpp16::kReportEntries][ocpp16::kReportAlarmTimeSize] = {};
    char failureEnd[ocpp16::kReportEntries][ocpp16::kReportAlarmTimeSize] = {};
    char maintenanceStart[ocpp16::kReportEntries][ocpp16::kReportAlarmTimeSize] = {};
    char maintenanceEnd[ocpp16::kReportEntries][ocpp16::kReportAlarmTimeSize] = {};
    int32_t failureDurationS[ocpp16::kReportEntries] = {};
    int32_t maintenanceDurationS[ocpp16::kReportEntries] = {};
    int32_t failureDurationMonthlyS[ocpp16::kReportEntries] = {};
    int32_t maintenanceDurationMonthlyS[ocpp16::kReportEntries] = {};
    int32_t switchOperationCounter = 0;
    int32_t currentSetByStationA = 0;
    int32_t voltageSetByStationV = 0;
    bool fanOK = false;
    bool doorOpen = false;
    bool controlModulPowerON = false;
    bool outputContactorClose = false;
    char timestamp[ocpp16::kReportTimeSize] = {};
};
