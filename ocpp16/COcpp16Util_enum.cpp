// Enumeration texts of OCPP 1.6 and the mappings from the station's own codes.
#include "COcpp16Util.h"

#include "clients/ChargingClients.h"
#include "records/GunRecords.h"
#include "records/SysPileParam.h"

#include <cstring>
#include <strings.h>

namespace {

// Numbers count from 1, so 4 in kPhase gives N. Anything outside 1 to N leaves the buffer as it
// was, so the caller should preset it. The copy knows no buffer size: the longest measurand has 31
// characters and needs 32 bytes.
template <size_t N>
void pick(const char *const (&list)[N], int n, char *out)
{
    if (out && n >= 1 && n <= int(N))
        std::strcpy(out, list[n - 1]);
}

// The inverse of pick: the index plus 1, which keeps 0 free to mean null or unknown text.
template <size_t N>
int find(const char *const (&list)[N], const char *text)
{
    if (!text)
        return 0;
    for (size_t i = 0; i < N; ++i)
        if (strcasecmp(list[i], text) == 0)
            return int(i) + 1;
    return 0;
}

// In this and the following lists the position is the code, so inserting or reordering entries
// changes what existing numbers mean.
const char *const kReadingContext[] = {"Interruption.Begin", "Interruption.End",  "Other",           "Sample.Clock",
                                       "Sample.Periodic",    "Transaction.Begin", "Transaction.End", "Trigger"};
const char *const kPhase[] = {"L1", "L2", "L3", "N", "L1-N", "L2-N", "L3-N", "L1-L2", "L2-L3", "L3-L1"};
const char *const kLocation[] = {"Body", "Cable", "EV", "Inlet", "Outlet"};
const char *const kUnit[] = {"Wh",  "kWh",  "varh", "kvarh", "W",       "kW",         "VA", "kVA",
                             "var", "kvar", "A",    "V",     "Celsius", "Fahrenheit", "K",  "Percent"};
const char *const kAcceptedRejected[] = {"Accepted", "Rejected"};
const char *const kStatus[] = {"Available", "Preparing", "Charging",    "SuspendedEVSE", "SuspendedEV",
                               "Finishing", "Reserved",  "Unavailable", "Faulted"};
// translateStopReasonToCocppReason returns positions in this list, for example 3 for
// EVDisconnected and 7 for PowerLoss; change both together.
const char *const kReason[] = {"DeAuthorized", "EmergencyStop", "EVDisconnected", "HardReset", "Local",        "Other",
                               "PowerLoss",    "Reboot",        "Remote",         "SoftReset", "UnlockCommand"};
const char *const kMeasurand[] = {"Current.Export",
                                  "Current.Import",
                                  "Current.Offered",
                                  "Energy.Active.Export.Register",
                                  "Energy.Active.Import.Register",
                                  "Energy.Reactive.Export.Register",
                                  "Energy.Reactive.Import.Register",
                                  "Energy.Active.Export.Interval",
                                  "Energy.Active.Import.Interval",
                                  "Energy.Reactive.Export.Interval",
                                  "Energy.Reactive.Import.Interval",
                                  "Frequency",
                                  "Power.Active.Export",
                                  "Power.Active.Import",
                                  "Power.Factor",
                                  "Power.Offered",
                                  "Power.Reactive.Export",
                                  "Power.Reactive.Import",
                                  "RPM",
                                  "SoC",
                                  "Temperature",
                                  "Voltage",
                                  "Current.Requested",
                                  "Voltage.Requested"};
// Voltage is number 22, the last standard measurand; the two entries after it need
// allowExtensions.
constexpr int kStandardMeasurands = 22;
// translateErrorCodeToOcppErrorCode returns positions in this list, so the two must be kept in
// step.
const char *const kErrorCode[] = {"ConnectorLockFailure",
                                  "EVCommunicationError",
                                  "GroundFailure",
                                  "HighTemperature",
                                  "InternalError",
                                  "LocalListConflict",
                                  "NoError",
                                  "OtherError",
                                  "OverCurrentFailure",
                                  "OverVoltage",
                                  "PowerMeterFailure",
                                  "PowerSwitchFailure",
                                  "ReaderFailure",
                                  "ResetFailure",
                                  "UnderVoltage",
                                  "WeakSignal",
                                  "EmergencyStop",
                                  "SmokeAlarm",
                                  "DoorOpen",
                                  "SPDFault",
                                  "PowerLoss"};
// WeakSignal is number 16; the entries from 17 on are the customer codes.
constexpr int kStandardErrorCodes = 16;

} // namespace

void COcpp16Util::transReadingContextToString(int n, char *out) { pick(kReadingContext, n, out); }
void COcpp16Util::transPhaseToString(int n, char *out) { pick(kPhase, n, out); }
void COcpp16Util::transLocationToString(int n, char *out) { pick(kLocation, n, out); }
void COcpp16Util::transUnitOfMeasureToString(int n, char *out) { pick(kUnit, n, out); }
void COcpp16Util::transRemoteStartStopStatusToString(int n, char *out) { pick(kAcceptedRejected, n, out); }
void COcpp16Util::transCompositeScheduleStatusToString(int n, char *out) { pick(kAcceptedRejected, n, out); }
void COcpp16Util::transChargePointStatusToString(int n, char *out) { pick(kStatus, n, out); }

void COcpp16Util::transReasonToString(int n, char *out)
{
    if (!out)
        return;
    // Unlike pick, an out-of-range number still writes a text: 0 and 12 both give Other, the same
    // as the regular number 6.
    if (n >= 1 && n <= int(sizeof kReason / sizeof kReason[0]))
        std::strcpy(out, kReason[n - 1]);
    else
        std::strcpy(out, "Other");
}

void COcpp16Util::transMeasurandToString(int n, char *out, bool allowExtensions)
{
    // Number 23 without the permission returns here with the buffer unchanged, so the caller can
    // tell a skipped measurand just by what it preset.
    if (n > kStandardMeasurands && !allowExtensions)
        return;
    pick(kMeasurand, n, out);
}

// Numbers 17 to 21 are written without a check here; the kyb option is applied earlier, when the
// fault code is translated.
void COcpp16Util::transChargePointErrorCodeToString(int n, char *out) { pick(kErrorCode, n, out); }

int COcpp16Util::chargePointStatusFromString(const char *text) { return find(kStatus, text); }

int COcpp16Util::chargePointErrorCodeFromString(const char *text)
{
    const int n = find(kErrorCode, text);
    // Customer texts are written but not accepted when read: SmokeAlarm is found at 18 and becomes
    // 0.
    return n <= kStandardErrorCodes ? n : 0;
}

// The work status decides first. The plug state refines idle, reserved and failed starts; the two
// suspension flags count only while charging, and ccm only while idle.
int COcpp16Util::translateWorkStatusToOcppStatus(int w, int plugged, int evse, int ev, uint8_t ccm)
{
    using namespace ocpp16status;
    switch (w) {
    case WORK_IDLE:
        // Tested before the plug state, so a ccm status of 3 reports finishing with or without a
        // cable.
        if (ccm == 3)
            return FINISHING;
        return plugged ? PREPARING : AVAILABLE;
    case WORK_STARTING:
        return PREPARING;
    case WORK_CHARGING:
        // With both flags set the station's own suspension wins over the vehicle's.
        if (evse)
            return SUSPENDED_EVSE;
        return ev ? SUSPENDED_EV : CHARGING;
    case WORK_FINISHED:
        return FINISHING;
    case WORK_RESERVED:
        // A plugged connector leaves the reserved state in the report even though the work status
        // still says reserved.
        return plugged ? PREPARING : RESERVED;
    case WORK_START_FAILED:
        // After a failed start the connector stays at finishing until the plug is out, then
        // becomes available.
        return plugged ? FINISHING : AVAILABLE;
    case WORK_FAULT:
        return FAULTED;
    case WORK_UNAVAILABLE:
        return PREPARING;
    case WORK_OUT_OF_SERVICE:
        return UNAVAILABLE;
    default:
        return PREPARING;
    }
}

int COcpp16Util::translateErrorCodeToOcppErrorCode(int code)
{
    // Read at each call, so a changed option applies from the next translation; pile 0's setting
    // counts for every connector.
    const bool kyb = g_SYS_pileparam[0].kyb_ocpp16_addition != 0;
    switch (code) {
    case 0:
    // Both codes report NoError, number 7.
    case 19:
        return 7;
    case 1:
        // With the option on this is EmergencyStop, otherwise InternalError; codes 13, 21, 40 and
        // 231 below choose in the same way between a customer text and InternalError.
        return kyb ? 17 : 5;
    case 3:
    case 5:
    case 11:
    case 20:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
    case 29:
    case 31:
    case 32:
    case 42:
    case 43:
    case 248:
    case 249:
    case 250:
    case 251:
    case 253:
    case 254:
        return 5;
    case 4:
    case 30:
        return 11;
    case 8:
        return 4;
    case 13:
        return kyb ? 19 : 5;
    case 21:
        return kyb ? 20 : 5;
    case 40:
        return kyb ? 18 : 5;
    case 231:
        return kyb ? 21 : 5;
    case 243:
        return 9;
    case 244:
    case 246:
        return 15;
    case 245:
        return 10;
    case 252:
        return 2;
    default:
        // A fault code not listed above is reported as OtherError, so a new code still reaches the
        // central system as a fault.
        return 8;
    }
}

int COcpp16Util::translateStopReasonToCocppReason(int, const Gun_Data_record &record)
{
    const uint16_t stop = record.Stop_Code;
    const uint16_t fail = record.Fail_Code;
    // The fail code counts only when there is no stop code. Stop 0 with fail 246 gives 7,
    // PowerLoss; stop 32 with fail 246 gives 9, Remote.
    if (stop == 0) {
        switch (fail) {
        case 13:
            return 3;
        case 21:
            return 1;
        case 100:
            return 2;
        case 246:
            return 7;
        default:
            return 6;
        }
    }
    // Stop codes have their own table: a lost vehicle connection is 35 or 37 here but 13 among the
    // fail codes, while 100 and 246 give the same reason in both.
    switch (stop) {
    case 25:
    case 34:
        return 5;
    case 27:
    case 232:
    case 233:
        return 1;
    case 32:
        return 9;
    case 35:
    case 37:
        return 3;
    case 100:
        return 2;
    case 237:
        return 4;
    case 238:
        return 10;
    case 246:
    case 253:
        return 7;
    default:
        // Unlisted codes end as Other, the same fallback transReasonToString uses for unknown
        // numbers.
        return 6;
    }
}
