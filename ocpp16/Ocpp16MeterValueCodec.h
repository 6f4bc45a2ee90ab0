// The MeterValues payload of a stored sample: which of the fixed slots go on
// the wire (selected by the configuration keys and the customer options) and
// their texts.
#pragma once

#include "Ocpp16MeterValueReq.h"

#include <QByteArray>

namespace ocpp16 {

// Measurand numbers of the sample slots that the station fills.
enum Measurand : int32_t {
    MeasCurrentExport = 1,
    MeasCurrentImport = 2,
    MeasCurrentOffered = 3,
    MeasEnergyImportRegister = 5,
    MeasEnergyImportInterval = 9,
    MeasPowerActiveExport = 13,
    MeasPowerActiveImport = 14,
    MeasPowerOffered = 16,
    MeasSoC = 20,
    MeasTemperature = 21,
    MeasVoltage = 22,
    MeasCurrentRequested = 23,
    MeasVoltageRequested = 24,
};

// The JSON payload of the record for the pile's keys.
QByteArray meterValuesPayload(const _OCPP16_DATA_09_REQ &record, int pile);

} // namespace ocpp16
