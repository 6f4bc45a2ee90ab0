// The built-in device model against the tables it is written from: every one
// of the 718 variables in its place, with type, unit, mutability, default,
// limits, value list and flag; the tail; the option-list texts.
#include "COcpp201Util.h"
#include "Ocpp201Components.h"

#include <QString>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// Codes as the last test reads them through unitText: -1 gives no text, 0 is s, 1 is Wh and 3 is
// kW. Code 2, W, is left out because no row here needs it.
enum Unit { NU = -1, SEC = 0, WH = 1, KW = 3 };
// The numbers follow the order mutabilityText uses, ReadOnly, WriteOnly, ReadWrite, since they are
// compared directly with the variable's mutability field.
enum Mut { R = 0, W = 1, RW = 2 };
constexpr int BOOL = DATA_BOOLEAN, INT = DATA_INTEGER, DEC = DATA_DECIMAL, STR = DATA_STRING, DT = DATA_DATETIME,
              OPT = DATA_OPTIONLIST, SEQ = DATA_SEQUENCELIST, MEM = DATA_MEMBERLIST;
// Stands for "no limit given" in the min and max columns and is itself compared with the stored
// limits, so an unlimited variable must really hold -1. A limit of 0 is a real one, as in the
// charging profile Entries row.
constexpr float NO = -1.0f;

// Serves as both default and value list in the measurand rows, so out of the box every listed
// measurand is selected. The text is 88 characters long, well inside the 512 given as its maximum.
const char kMeas[] = "Energy.Active.Import.Register,SoC,Voltage,Temperature,Current.Import,Power.Active.Import";
// Value list of TxStartPoint and TxStopPoint. Their defaults pick some of these names, so the two
// rows spell their defaults out instead of reusing this text.
const char kPoints[] = "ParkingBayOccupancy,EVConnected,Authorized,PowerPathClosed,EnergyTransfer,DataSigned";

// One row of the tables. def is the value as text in the slot the type
// chooses: "true"/"false", a number, or the text.
struct Row {
    // A bare pointer, like the other texts here. The rows outlive the function that builds them,
    // so they may point only at literals or static arrays, not at the buffer of a temporary
    // string.
    const char *name;
    const char *instance; // the variable's instance field
    int type;
    // One of the Unit codes, with NU rather than 0 for a variable without a unit, because 0
    // already means seconds.
    int unit;
    int mut;
    const char *def;
    // Compared exactly as floats. That works because the limits in use are whole numbers small
    // enough for a float to hold without rounding.
    float min, max;
    // Must match the stored list character for character, including uneven spacing such as "LRU,
    // LFU,FIFO, CUSTOM".
    const char *list;
    // Expected state of the variable's enabledFlag, as 1 or 0.
    bool flag;
};

// A row together with the position it must turn up in. The same Row can stand in several
// positions, so component, place instance and block are kept outside it.
struct Expected {
    std::string component;
    Row row;
    std::string placeInstance; // list entries carry their number
    // Index 0 to 12 for variables that are repeated in 13 blocks, and -1 for those that exist
    // once.
    int block;
};

// Collects the expectations in call order. That order is part of the test, because entry i is
// compared with place i of the device model.
class Table {
public:
    std::vector<Expected> rows;
    // An empty placeInstance falls back to the row's own instance field. ConnectedEV relies on
    // this: the row with instance "7" is passed with "" and is expected at place instance "7". A
    // row with a non-empty instance therefore can't be given an empty place instance.
    void add(const char *component, const Row &r, const std::string &placeInstance = std::string(), int block = -1)
    {
        rows.push_back({component, r, placeInstance.empty() ? r.instance : placeInstance, block});
    }
    // Adds single variables in the order written, each with block -1 and its own instance as the
    // place instance. Repeated or numbered entries have to go through add instead.
    void all(const char *component, std::initializer_list<Row> list)
    {
        for (const Row &r : list)
            add(component, r);
    }
};

// Builds the expected model from the first place to the last. Rows can't be regrouped for
// tidiness: a row moved, added or dropped shifts all that follow it, and the comparison stops at
// the first name that no longer fits.
std::vector<Expected> partTables()
{
    Table t;
    t.all("AlignedDataCtrlr", {
                                  {"Enabled", "", BOOL, NU, RW, "false", NO, NO, "", false},
                                  {"Available", "", BOOL, NU, R, "false", NO, NO, "", false},
                                  {"Measurands", "", MEM, NU, RW, kMeas, NO, 512, kMeas, true},
                                  {"Interval", "", INT, SEC, RW, "0", NO, NO, "", true},
                                  {"SendDuringIdle", "", BOOL, NU, RW, "false", NO, NO, "", false},
                                  {"SignReadings", "", BOOL, NU, RW, "false", NO, NO, "", false},
                                  {"TxEndedMeasurands", "", MEM, NU, RW, kMeas, NO, 512, kMeas, false},
                                  {"TxEndedInterval", "", INT, SEC, RW, "0", NO, NO, "", true},
                              });
    t.all("AuthCacheCtrlr", {
                                {"Enabled", "", BOOL, NU, RW, "false", NO, NO, "", false},
                                {"Available", "", BOOL, NU, R, "false", NO, NO, "", false},
                                {"LifeTime", "", INT, SEC, RW, "0", NO, NO, "", false},
                                {"Storage", "", INT, NU, R, "0", NO, 500000, "", false},
                                {"Policy", "", OPT, NU, RW, "2", NO, NO, "LRU, LFU,FIFO, CUSTOM", false},
                                {"DisablePostAuthorize", "", BOOL, NU, RW, "false", NO, NO, "", false},
                            });
    t.all("AuthCtrlr", {
                           {"Enabled", "", BOOL, NU, RW, "false", NO, NO, "", false},
                           {"AdditionalInfoItemsPerMessage", "", INT, NU, R, "20", NO, NO, "", false},
                           {"OfflineTxForUnknownIdEnabled", "", BOOL, NU, RW, "false", NO, NO, "", false},
                           {"AuthorizeRemoteStart", "", BOOL, NU, R, "false", NO, NO, "", true},
                           {"LocalAuthorizeOffline", "", BOOL, NU, RW, "true", NO, NO, "", true},
                           {"LocalPreAuthorize", "", BOOL, NU, RW, "true", NO, NO, "", true},
                           {"MasterPassGroupId", "", STR, NU, RW, "", NO, 36, "", false},
                           {"DisableRemoteAuthorization", "", BOOL, NU, RW, "false", NO, NO, "", false},
                       });
    t.all("ChargingStation", {{"AllowNewSessionsPendingFirmwareUpdate", "", BOOL, NU, RW, "false", NO, NO, "", false}});
    // The stored number counts from 0 through this list, so the default "0" reads Available, 3
    // reads Unavailable and 4 reads Faulted, which OptionListTexts checks.
    const char *states = "Available,Occupied,Reserved,Unavailable,Faulted";
    // These four rows are used twice in each block, first as numbered spares and then under their
    // own names, so a change here alters both expectations.
    const Row evse[] = {
        {"Available", "", BOOL, NU, R, "false", NO, NO, "", true},
        {"AvailabilityState", "", OPT, NU, R, "0", NO, NO, states, true},
        {"ConnectorType", "", STR, NU, R, "", NO, NO, "", true},
        {"SupplyPhases", "", INT, NU, R, "0", NO, NO, "", true},
    };
    // Each block takes 12 places: four spares, the four variables themselves, then live,
    // AllowReset, Power and ISO15118EvseId. With 23 rows before it, block n starts at place 23 +
    // 12 * n, so block 0 covers 23 to 34 and block 12 covers 167 to 178.
    for (int n = 0; n < 13; ++n) {
        // Spares are numbered from 1, so s = 2, the copy of ConnectorType, becomes place instance
        // "3". The defaults test looks for exactly that number when it expects an unusual integer
        // slot.
        for (int s = 0; s < 4; ++s) {
            // A copy, so that renaming it leaves the shared row intact for the loop below. Type,
            // default, list and flag stay those of the variable it was copied from.
            Row spare = evse[s];
            spare.name = "spare";
            t.add("EVSE", spare, std::to_string(s + 1), n);
        }
        for (const Row &r : evse)
            t.add("EVSE", r, "", n);
        // Has the same name as the option-list variable above but is a boolean. The place instance
        // "live" tells the two apart, while the variable's own instance field stays empty.
        t.add("EVSE", {"AvailabilityState", "", BOOL, NU, R, "false", NO, NO, "", false}, "live", n);
        t.add("EVSE", {"AllowReset", "", BOOL, NU, R, "false", NO, NO, "", false}, "", n);
        // The default is -1 in kilowatts, given as the text "-1" because valueText prints a whole
        // decimal without a fraction.
        t.add("EVSE", {"Power", "", DEC, KW, R, "-1", NO, NO, "", true}, "", n);
        t.add("EVSE", {"ISO15118EvseId", "", STR, NU, RW, "", NO, NO, "", false}, "", n);
    }
    t.add("ClockCtrlr", {"DateTime", "", DT, NU, R, "", NO, NO, "", true});
    // The default -1 is not a position in the list. OptionListTexts shows that it is read as DHCP.
    t.add("ClockCtrlr", {"NtpSource", "", OPT, NU, RW, "-1", NO, NO, "DHCP,manual", false});
    // Five entries with the same name and an empty instance field; just the place instance, "0" to
    // "4", separates them. Numbering starts at 0 here, unlike the EVSE spares.
    for (int i = 0; i < 5; ++i)
        t.add("ClockCtrlr", {"NtpServerUri", "", STR, NU, RW, "", NO, NO, "", false}, std::to_string(i));
    // TimeOffset occurs twice, and the second one is told apart by its instance NextTransition. It
    // has to stay after NextTimeOffsetTransitionDateTime to keep its place.
    t.all("ClockCtrlr", {
                            {"TimeOffset", "", STR, NU, RW, "+00:00", NO, NO, "", false},
                            {"NextTimeOffsetTransitionDateTime", "", DT, NU, RW, "", NO, NO, "", false},
                            {"TimeOffset", "NextTransition", STR, NU, RW, "+00:00", NO, NO, "", false},
                            {"TimeSource", "", SEQ, NU, RW, "Heartbeat,RealTimeClock", NO, NO,
                             "Heartbeat,NTP,GPS,RealTimeClock,MobileNetwork,RadioTimeTransmitter", true},
                            {"TimeZone", "", STR, NU, RW, "", NO, NO, "", false},
                            {"TimeAdjustmentReportingThreshold", "", INT, SEC, RW, "20", NO, NO, "", false},
                        });
    // Static texts because here the number goes into the variable's instance field, which a Row
    // keeps as a pointer. A std::to_string result would be gone by the time the test reads it.
    static const char *const numbers[] = {"0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9", "10",
                                          "11", "12", "13", "14", "15", "16", "17", "18", "19", "20"};
    // Each block gives 21 numbered protocols and then ProtocolAgreed, which makes 22 places per
    // block and 286 in all.
    for (int n = 0; n < 13; ++n) {
        for (int i = 0; i < 21; ++i)
            t.add("ConnectedEV", {"ProtocolSupportedByEV", numbers[i], STR, NU, R, "", NO, NO, "", false}, "", n);
        t.add("ConnectedEV", {"ProtocolAgreed", "", STR, NU, R, "", NO, NO, "", false}, "", n);
    }
    t.all("CustomizationCtrlr", {{"CustomImplementationEnabled", "KYB", BOOL, NU, RW, "false", NO, NO, "", false}});
    // The two SetVariables rows come last, after the value sizes, and not beside the other
    // ItemsPerMessage and BytesPerMessage rows. Sorting them together would break the match by
    // position.
    t.all("DeviceDataCtrlr", {
                                 {"ItemsPerMessage", "GetReport", INT, NU, R, "10", NO, NO, "", true},
                                 {"ItemsPerMessage", "GetVariables", INT, NU, R, "10", NO, NO, "", true},
                                 {"BytesPerMessage", "GetReport", INT, NU, R, "850", NO, NO, "", true},
                                 {"BytesPerMessage", "GetVariables", INT, NU, R, "850", NO, NO, "", true},
                                 {"ConfigurationValueSize", "", INT, NU, R, "-1", NO, 1000, "", false},
                                 {"ReportingValueSize", "", INT, NU, R, "-1", NO, 2500, "", false},
                                 {"ItemsPerMessage", "SetVariables", INT, NU, R, "10", NO, NO, "", true},
                                 {"BytesPerMessage", "SetVariables", INT, NU, R, "850", NO, NO, "", true},
                             });
    t.all("DisplayMessageCtrlr",
          {
              {"Enabled", "", BOOL, NU, RW, "false", NO, NO, "", false},
              {"Available", "", BOOL, NU, R, "false", NO, NO, "", false},
              {"DisplayMessages", "", INT, NU, R, "5", NO, 10, "", true},
              {"SupportedFormats", "", MEM, NU, R, "ASCII,UTF8", NO, NO, "ASCII,HTML,URI,UTF8", true},
              {"SupportedPriorities", "", MEM, NU, R, "AlwaysFront,InFront,NormalCycle", NO, NO,
               "AlwaysFront,InFront,NormalCycle", true},
          });
    t.all("ISO15118Ctrlr", {
                               {"CentralContractValidationAllowed", "", BOOL, NU, RW, "false", NO, NO, "", false},
                               {"ContractValidationOffline", "", BOOL, NU, RW, "false", NO, NO, "", true},
                               {"PnCEnabled", "", BOOL, NU, RW, "false", NO, NO, "", false},
                               {"V2GCertificateInstallationEnabled", "", BOOL, NU, RW, "false", NO, NO, "", false},
                               {"ContractCertificateInstallationEnabled", "", BOOL, NU, RW, "false", NO, NO, "", false},
                               {"RequestMeteringReceipt", "", BOOL, NU, RW, "false", NO, NO, "", false},
                           });
    // Here the name is the outer loop and the block the inner one, the reverse of EVSE and
    // ConnectedEV. All 13 SeccId entries come first, at places 498 to 510, then CountryName at 511
    // to 523 and OrganizationName at 524 to 536.
    for (const char *name : {"SeccId", "CountryName", "OrganizationName"})
        for (int n = 0; n < 13; ++n)
            t.add("ISO15118Ctrlr", {name, "", STR, NU, RW, "", NO, NO, "", false}, "", n);
    t.all("LocalAuthListCtrlr", {
                                    {"Enabled", "", BOOL, NU, RW, "false", NO, NO, "", false},
                                    {"Entries", "", INT, NU, R, "-1", NO, 2000, "", true},
                                    {"Available", "", BOOL, NU, R, "true", NO, NO, "", false},
                                    {"ItemsPerMessage", "", INT, NU, R, "50", NO, NO, "", true},
                                    {"BytesPerMessage", "", INT, NU, R, "850", NO, NO, "", true},
                                    {"Storage", "", INT, NU, R, "-1", NO, 64000, "", false},
                                    {"DisablePostAuthorize", "", BOOL, NU, RW, "false", NO, NO, "", false},
                                    {"SupportsExpiryDateTime", "", BOOL, NU, R, "false", NO, NO, "", false},
                                });
    // The ItemsPerMessage and BytesPerMessage pairs differ in their flag: it is set for
    // SetVariableMonitoring and clear for ClearVariableMonitoring.
    t.all("MonitoringCtrlr",
          {
              {"Enabled", "", BOOL, NU, RW, "false", NO, NO, "", false},
              {"Available", "", BOOL, NU, RW, "false", NO, NO, "", false},
              {"ItemsPerMessage", "ClearVariableMonitoring", INT, NU, R, "10", NO, NO, "", false},
              {"ItemsPerMessage", "SetVariableMonitoring", INT, NU, R, "10", NO, NO, "", true},
              {"BytesPerMessage", "ClearVariableMonitoring", INT, NU, R, "850", NO, NO, "", false},
              {"BytesPerMessage", "SetVariableMonitoring", INT, NU, R, "850", NO, NO, "", true},
              {"OfflineQueuingSeverity", "", INT, NU, RW, "5", NO, NO, "", false},
              {"ActiveMonitoringBase", "", OPT, NU, R, "2", NO, NO, "All,FactoryDefault,HardWiredOnly", false},
              {"ActiveMonitoringLevel", "", INT, NU, R, "5", NO, NO, "", false},
          });
    // The component is added in three parts because the 100 FieldLength entries sit in the middle
    // of it.
    t.all("OCPPCommCtrlr",
          {
              {"ActiveNetworkProfile", "", INT, NU, R, "-1", NO, NO, "", false},
              {"MessageTimeout", "Default", INT, SEC, R, "-1", NO, NO, "", true},
              {"FileTransferProtocols", "", MEM, NU, R, "FTP,FTPS", NO, NO, "FTP,FTPS,HTTP,HTTPS,SFTP", true},
              {"HeartbeatInterval", "", INT, SEC, RW, "30", 1, NO, "", false},
              {"NetworkConfigurationPriority", "", SEQ, NU, RW, "1,2,3", NO, NO, "1,2,3,4,5,6,7,8,9", true},
              {"NetworkProfileConnectionAttempts", "", INT, NU, RW, "-1", NO, NO, "", true},
              {"OfflineThreshold", "", INT, SEC, RW, "120", NO, NO, "", true},
              {"QueueAllMessages", "", BOOL, NU, RW, "false", NO, NO, "", false},
              {"MessageAttempts", "TransactionEvent", INT, NU, RW, "-1", NO, NO, "", true},
              {"MessageAttemptInterval", "TransactionEvent", INT, SEC, RW, "-1", NO, NO, "", true},
              {"UnlockOnEVSideDisconnect", "", BOOL, NU, R, "false", NO, NO, "", true},
              {"WebSocketPingInterval", "", INT, SEC, RW, "-1", NO, NO, "", true},
              {"ResetRetries", "", INT, NU, RW, "3", NO, NO, "", true},
          });
    // Takes places 567 to 666. The instance field is empty in all of them, so the entry number
    // shows up just in the place instance.
    for (int i = 0; i < 100; ++i)
        t.add("OCPPCommCtrlr", {"FieldLength", "", INT, NU, R, "-1", NO, NO, "", false}, std::to_string(i));
    t.all("OCPPCommCtrlr", {
                               {"PublicKeyWithSignedMeterValue", "", OPT, NU, RW, "0", NO, NO,
                                "Never,OncePerTransaction,EveryMeterValue", false},
                               {"RetryBackOffRepeatTimes", "", INT, NU, RW, "5", NO, NO, "", true},
                               {"RetryBackOffRandomRange", "", INT, SEC, RW, "120", NO, NO, "", true},
                               {"RetryBackOffWaitMinimum", "", INT, SEC, RW, "30", NO, NO, "", true},
                           });
    t.all("ReservationCtrlr", {
                                  {"Enabled", "", BOOL, NU, RW, "true", NO, NO, "", false},
                                  {"Available", "", BOOL, NU, RW, "true", NO, NO, "", false},
                                  {"NonEvseSpecific", "", BOOL, NU, R, "true", NO, NO, "", false},
                              });
    // TxEndedMeasurands and TxEndedInterval also exist in AlignedDataCtrlr. The measurand row
    // differs there: its flag is clear, while here it is set.
    t.all("SampledDataCtrlr", {
                                  {"Enabled", "", BOOL, NU, RW, "false", NO, NO, "", false},
                                  {"Available", "", BOOL, NU, R, "false", NO, NO, "", false},
                                  {"SignReadings", "", BOOL, NU, RW, "false", NO, NO, "", false},
                                  {"TxEndedMeasurands", "", MEM, NU, RW, kMeas, NO, 512, kMeas, true},
                                  {"TxEndedInterval", "", INT, SEC, RW, "0", NO, NO, "", true},
                                  {"TxStartedMeasurands", "", MEM, NU, RW, kMeas, NO, 512, kMeas, true},
                                  {"TxUpdatedMeasurands", "", MEM, NU, RW, kMeas, NO, 512, kMeas, true},
                                  {"TxUpdatedInterval", "", INT, SEC, RW, "15", NO, NO, "", true},
                                  {"RegisterValuesWithoutPhases", "", BOOL, NU, RW, "true", NO, NO, "", false},
                              });
    // BasicAuthPassword is the one write-only row of the tables. Its default can still be checked,
    // as the test reads the record directly.
    t.all("SecurityCtrlr", {
                               // the provisioned password is filled in by the component-file load
                               {"BasicAuthPassword", "", STR, NU, W, "", 16, 40, "", false},
                               {"Identity", "", STR, NU, RW, "", NO, 32, "", false},
                               {"OrganizationName", "", STR, NU, RW, "", NO, NO, "", true},
                               {"CertificateEntries", "", INT, NU, R, "-1", NO, 10, "", true},
                               {"SecurityProfile", "", INT, NU, R, "-1", NO, NO, "", true},
                               {"AdditionalRootCertificateCheck", "", BOOL, NU, R, "false", NO, NO, "", false},
                               {"MaxCertificateChainSize", "", INT, NU, R, "-1", NO, 10000, "", false},
                               {"CertSigningWaitMinimum", "", INT, SEC, RW, "-1", NO, NO, "", false},
                               {"CertSigningRepeatTimes", "", INT, NU, RW, "-1", NO, NO, "", false},
                           });
    // Entries has a real lower limit of 0 while its default is -1, so the default lies outside its
    // own range. It is also the row whose unused decimal slot holds 0 instead of -1.
    t.all("SmartChargingCtrlr", {
                                    {"Enabled", "", BOOL, NU, RW, "false", NO, NO, "", false},
                                    {"Available", "", BOOL, NU, RW, "false", NO, NO, "", false},
                                    {"ACPhaseSwitchingSupported", "", BOOL, NU, R, "false", NO, NO, "", false},
                                    {"ProfileStackLevel", "", INT, NU, R, "-1", NO, NO, "", true},
                                    {"RateUnit", "", MEM, NU, R, "A", NO, NO, "A,W", true},
                                    {"PeriodsPerSchedule", "", INT, NU, R, "20", NO, NO, "", true},
                                    {"ExternalControlSignalsEnabled", "", BOOL, NU, R, "false", NO, NO, "", false},
                                    {"NotifyChargingLimitWithSchedules", "", BOOL, NU, RW, "false", NO, NO, "", false},
                                    {"Phases3to1", "", BOOL, NU, R, "false", NO, NO, "", false},
                                    {"Entries", "ChargingProfiles", INT, NU, R, "-1", 0, 200, "", true},
                                    {"LimitChangeSignificance", "", DEC, NU, RW, "5", NO, NO, "", true},
                                });
    // Enabled and Available each appear twice, for Tariff and for Cost, so the instance is needed
    // to identify the row.
    t.all("TariffCostCtrlr", {
                                 {"Enabled", "Tariff", BOOL, NU, RW, "false", NO, NO, "", false},
                                 {"Available", "Tariff", BOOL, NU, R, "false", NO, NO, "", false},
                                 {"TariffFallbackMessage", "", STR, NU, RW, "", NO, 255, "", true},
                                 {"Enabled", "Cost", BOOL, NU, RW, "false", NO, NO, "", false},
                                 {"Available", "Cost", BOOL, NU, R, "false", NO, NO, "", false},
                                 {"TotalCostFallbackMessage", "", STR, NU, RW, "", NO, 255, "", true},
                                 {"Currency", "", STR, NU, RW, "", NO, 3, "", true},
                             });
    // For text the limits are lengths. The TxStartPoint default "Authorized" has 10 characters and
    // just meets the minimum of 10; the TxStopPoint default has 53, within the maximum of 100.
    t.all("TxCtrlr", {
                         {"EVConnectionTimeOut", "", INT, SEC, RW, "30", NO, NO, "", true},
                         {"StopTxOnEVSideDisconnect", "", BOOL, NU, RW, "true", NO, NO, "", true},
                         {"TxBeforeAcceptedEnabled", "", BOOL, NU, RW, "true", NO, NO, "", false},
                         {"TxStartPoint", "", MEM, NU, RW, "Authorized", 10, 100, kPoints, true},
                         {"TxStopPoint", "", MEM, NU, RW, "EVConnected,Authorized,PowerPathClosed,EnergyTransfer", 10,
                          100, kPoints, true},
                         {"MaxEnergyOnInvalidId", "", INT, WH, RW, "10000", NO, NO, "", false},
                         {"StopTxOnInvalidId", "", BOOL, NU, RW, "false", NO, NO, "", true},
                     });
    t.all("General", {{"PhaseRotation", "", STR, NU, R, "", NO, NO, "", false}});
    return t.rows;
}

// Reads the slot that belongs to the data type and writes it the way the def column does, so one
// comparison serves all types.
std::string valueText(const Ocpp201Var &v)
{
    switch (int(v.dataType)) {
    case DATA_BOOLEAN:
        return v.boolValue ? "true" : "false";
    case DATA_INTEGER:
    // An option list is compared by its stored number, not its text: Policy yields "2", which
    // OptionListTexts separately shows to mean FIFO.
    case DATA_OPTIONLIST:
        return std::to_string(int(v.intValue));
    case DATA_DECIMAL:
        // Six significant digits in the general format drop trailing zeros, so -1.0 becomes "-1"
        // and 5.0 becomes "5", matching the tables.
        return QString::number(double(v.decimalValue), 'g', 6).toStdString();
    // Covers plain text, date and time, sequence lists and member lists, which all keep their
    // value as text.
    default:
        return std::string(ocpp201Text(v).constData());
    }
}

} // namespace

// Walks the model and the tables side by side by index. Count, component and name are fatal checks
// because nothing after a shift would compare like with like; the other checks let the loop go on,
// so one run reports all wrong fields.
TEST(DeviceModelDefaults, EveryVariableInItsPlaceAsTheTablesSay)
{
    // A fresh record, not one of the global array, so the values seen are those it is built with.
    // It must stay alive through the loop, which reads the variables through the places.
    auto record = std::make_unique<_OCPP201_CV_Component_DataType>();
    const std::vector<Ocpp201VariablePlace> places = ocpp201VariablePlaces(*record);
    const std::vector<Expected> expected = partTables();
    ASSERT_EQ(places.size(), size_t(OCPP201_VARIABLE_COUNT));
    // Guards the tables, as the line above guards the model. Adding a variable means raising this
    // number as well as inserting its row at the right position in partTables.
    ASSERT_EQ(expected.size(), size_t(718));

    for (size_t i = 0; i < expected.size(); ++i) {
        const Expected &e = expected[i];
        const Ocpp201VariablePlace &p = places[i];
        const Ocpp201Var &v = *p.variable;
        const std::string where = "place " + std::to_string(i) + " " + e.component + "." + e.row.name + "["
                                  + e.placeInstance + "] block " + std::to_string(e.block);
        ASSERT_EQ(p.component, e.component) << where;
        ASSERT_EQ(p.name, std::string(e.row.name)) << where;
        // The place instance and the variable's instance field are checked separately, since they
        // differ for numbered entries: FieldLength 42 has place instance "42" and an empty field.
        EXPECT_EQ(p.instance.toStdString(), e.placeInstance) << where;
        EXPECT_EQ(p.block, e.block) << where;

        EXPECT_EQ(int(v.dataType), e.row.type) << where;
        EXPECT_EQ(int(v.unit), e.row.unit) << where;
        EXPECT_EQ(int(v.mutability), e.row.mut) << where;
        EXPECT_EQ(valueText(v), e.row.def) << where;
        EXPECT_EQ(float(v.minSetValue), e.row.min) << where;
        EXPECT_EQ(float(v.maxSetValue), e.row.max) << where;
        // The tables have no column for a target, so -1 is expected for every variable.
        EXPECT_EQ(float(v.targetValue), -1.0f) << where;
        EXPECT_STREQ(v.valuesList, e.row.list) << where;
        EXPECT_STREQ(v.instance, e.row.instance) << where;
        EXPECT_EQ(int(v.enabledFlag), e.row.flag ? 1 : 0) << where;
        // Monitoring support, persistence and evse have no column either and must start at 0
        // everywhere, including in the repeated EVSE blocks.
        EXPECT_EQ(int(v.supportsMonitoring), 0) << where;
        EXPECT_EQ(int(v.persistent), 0) << where;
        EXPECT_EQ(int(v.evse), 0) << where;

        // The slots the type does not use keep the record's own defaults,
        // except where the tables give a second value.
        const bool connectorType =
            e.component == "EVSE" && (std::string(e.row.name) == "ConnectorType" || e.placeInstance == "3");
        const bool liveState = e.placeInstance == "live";
        const bool entries = e.component == "SmartChargingCtrlr" && std::string(e.row.name) == "Entries";
        if (e.row.type != BOOL) {
            EXPECT_EQ(int(v.boolValue), 0) << where;
        }
        // Integers and option lists share this slot, so both are left out. In the other types it
        // holds -1, except for ConnectorType and its spare copy, which hold 1 beside their empty
        // text.
        if (e.row.type != INT && e.row.type != OPT) {
            EXPECT_EQ(int(v.intValue), connectorType ? 1 : -1) << where;
        }
        if (e.row.type != DEC) {
            EXPECT_EQ(float(v.decimalValue), entries ? 0.0f : -1.0f) << where;
        }
        // Named by type because the remaining four types carry their value as text, which was
        // already compared through valueText.
        if (e.row.type == BOOL || e.row.type == INT || e.row.type == OPT || e.row.type == DEC) {
            EXPECT_STREQ(v.stringValue, "") << where;
        }
        if (liveState) {
            EXPECT_EQ(int(v.intValue), -1) << where;
        }
    }
}

// Covers what the place list doesn't reach, the fields of the record beside its variables, and
// spot-checks a few variables in the global array.
TEST(DeviceModelDefaults, ListsAndTailAsBuilt)
{
    const _OCPP201_CV_Component_DataType &c = ocpp20_Components[1]; // never loaded
    EXPECT_STREQ(c.AuthCacheCtrlr.Policy.valuesList, "LRU, LFU,FIFO, CUSTOM");
    EXPECT_EQ(int(c.OCPPCommCtrlr.FieldLength[0].intValue), -1);
    for (int i = 67; i < 100; ++i)
        EXPECT_EQ(int(c.OCPPCommCtrlr.FieldLength[i].intValue), -1) << i;

    EXPECT_EQ(c.transactionSnBaseText(), QByteArray());
    EXPECT_EQ(uint32_t(c.transactionSnSerialNo), 0u);
    EXPECT_EQ(int(c.BaseReportSummary), 0);
    // Fits the RateUnit row, whose default supports A out of "A,W" and so leaves W as the unit not
    // supported.
    EXPECT_EQ(c.chargingRateUnitNotSupportText(), QByteArray("W"));
    EXPECT_EQ(int(c.BootReason), BOOT_POWER_UP);
    EXPECT_EQ(int(c.WhiteListVersion), 0);
    EXPECT_EQ(int(c.monitoringBase), 0);
    EXPECT_EQ(int(c.monitoringLevel), 0);
    EXPECT_EQ(int(c.SupportRebootEVSE), 0);
}

// Sets a stored number, converts it and compares the text, including numbers that have no entry in
// the list. The converter takes a pile number instead of a record, which is why the global array
// has to be changed.
TEST(DeviceModelDefaults, OptionListTexts)
{
    // The stored numbers live in a record of the global array; pile 1 is
    // never loaded, so it is free to change here.
    _OCPP201_CV_Component_DataType &c = ocpp20_Components[1];
    // Numbers outside the list fall back to a fixed text per kind: Policy 7 gives LRU,
    // ActiveMonitoringBase 5 gives FactoryDefault and AvailabilityState -1 gives Unavailable. Kind
    // 9 is read as an EVSE state, just like kind 4.
    const struct {
        int kind;
        int evse;
        int stored;
        const char *text;
    } cases[] = {
        {1, 0, -1, "DHCP"},
        {1, 0, 1, "manual"},
        {0, 0, 7, "LRU"},
        {0, 0, 1, "LFU"},
        {0, 0, 2, "FIFO"},
        {0, 0, 3, "CUSTOM"},
        {2, 0, 0, "Never"},
        {2, 0, 1, "OncePerTransaction"},
        {2, 0, 2, "EveryMeterValue"},
        {3, 0, 0, "All"},
        {3, 0, 2, "HardWiredOnly"},
        {3, 0, 5, "FactoryDefault"},
        {4, 3, 3, "Unavailable"},
        {4, 3, 0, "Available"},
        {4, 12, 4, "Faulted"},
        {9, 1, 2, "Reserved"},
        {4, 0, -1, "Unavailable"},
    };
    for (const auto &k : cases) {
        // Must choose the same variable as the converter does for this kind, otherwise the number
        // is stored in one place and read from another. The last branch takes every other kind,
        // which the case with kind 9 needs.
        Ocpp201Var *v = k.kind == 0   ? &c.AuthCacheCtrlr.Policy
                        : k.kind == 1 ? &c.ClockCtrlr.NtpSource
                        : k.kind == 2 ? &c.OCPPCommCtrlr.PublicKeyWithSignedMeterValue
                        : k.kind == 3 ? &c.MonitoringCtrlr.ActiveMonitoringBase
                                      : &c.EVSE[k.evse].AvailabilityState;
        // Kept so that the shared record can be put back. ListsAndTailAsBuilt reads the same
        // record and may run before or after this test.
        const int before = v->intValue;
        v->intValue = k.stored;
        // The longest text here, OncePerTransaction, has 18 characters and fills the buffer
        // exactly with its terminator. A longer option text would need a larger buffer.
        char out[19];
        // Filled without any terminator, so the comparison succeeds only if the converter ends the
        // text itself.
        std::memset(out, 'x', sizeof out);
        COcpp201Util::converOptionListToString(1, k.evse, k.kind, out);
        EXPECT_STREQ(out, k.text) << "kind " << k.kind << " stored " << k.stored;
        // Reached even when the comparison fails, because EXPECT_STREQ does not leave the test. An
        // ASSERT above would skip this line and leave the changed number behind.
        v->intValue = before;
    }
    char out[19] = "x";
    // The blocks run from 0 to 12, so 13 is the first index past the end and must give a text
    // without reading a block.
    COcpp201Util::converOptionListToString(1, 13, 4, out);
    EXPECT_STREQ(out, "Unavailable") << "an EVSE outside the blocks";
    // The buffer still holds "Unavailable" from the call before, so the empty result for pile 2
    // shows that the converter clears it rather than leaving it untouched.
    COcpp201Util::converOptionListToString(2, 0, 0, out);
    EXPECT_STREQ(out, "");
}

// The position in each array is the code, so the loops check both directions with the same number.
// Reordering an array would change the expected codes.
TEST(DeviceModelDefaults, CodeTextsBothWays)
{
    const char *attributes[] = {"Actual", "Target", "MinSet", "MaxSet"};
    const char *mutabilities[] = {"ReadOnly", "WriteOnly", "ReadWrite"};
    // Upper and lower case matter: the first five types start with a small letter and the three
    // list types with a capital, and the lookup expects exactly that.
    const char *types[] = {"string",  "decimal",    "integer",      "dateTime",
                           "boolean", "OptionList", "SequenceList", "MemberList"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(COcpp201Util::attributeText(i), attributes[i]);
        EXPECT_EQ(COcpp201Util::attributeFromText(attributes[i]), i);
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(COcpp201Util::mutabilityText(i), mutabilities[i]);
        EXPECT_EQ(COcpp201Util::mutabilityFromText(mutabilities[i]), i);
    }
    for (int i = 0; i < 8; ++i) {
        EXPECT_STREQ(COcpp201Util::dataTypeText(i), types[i]);
        EXPECT_EQ(COcpp201Util::dataTypeFromText(types[i]), i);
    }
    // An unknown text gives the "none" value instead of falling back to a valid code. A difference
    // in case is enough, as the capital in "Boolean" shows below.
    EXPECT_EQ(COcpp201Util::attributeFromText("actual"), ATTRIBUTE_NONE) << "case-sensitive";
    EXPECT_EQ(COcpp201Util::dataTypeFromText("Boolean"), -1);
    EXPECT_STREQ(COcpp201Util::attributeText(-1), "");
    // Units treat unknown codes differently from the other tables: -1 gives an empty text, but 9
    // falls back to s.
    const struct {
        int code;
        const char *text;
    } units[] = {{-1, ""}, {0, "s"}, {1, "Wh"}, {2, "W"}, {3, "kW"}, {9, "s"}};
    for (const auto &u : units)
        EXPECT_STREQ(COcpp201Util::unitText(u.code), u.text) << u.code;

    // Names keep at most 50 characters and never half a character.
    _OCPP201_VariableType var;
    // 60 letters go in and the first 50 are kept.
    COcpp201Util::copyName(var.name, QByteArray(60, 'a'));
    EXPECT_EQ(std::string(var.name), std::string(50, 'a'));
    // Here the limit counts bytes: 30 characters make 60 bytes, and the 50 that are kept hold 25
    // whole characters.
    COcpp201Util::copyName(var.name, QString(30, QChar(0x00e9)).toUtf8()); // 2 bytes each
    EXPECT_EQ(QString::fromUtf8(var.name), QString(25, QChar(0x00e9)));
    _OCPP201_ComponentVariableType cv;
    // A new component starts with both numbers at -1, not 0.
    EXPECT_EQ(cv.component.evse.id, -1);
    EXPECT_EQ(cv.component.evse.connectorId, -1);
}
