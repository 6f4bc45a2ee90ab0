// The shared variable rows, and the rows added at run time.
#include "Ocpp201VariableTable.h"

#include "Ocpp201OptionLists.h"

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>
#include <cstring>
#include <iterator>
#include <utility>

namespace {

using Record = _OCPP201_CV_Component_DataType;
using L = Ocpp201Limits;

#define AT(path) ([](Record &c) -> Ocpp201Var * { return &c.path; })
// a place picked by EVSE (e) and entry (i)
#define AT_EI(path)                                                                                                    \
    ([](Record &c, int e, int i) -> Ocpp201Var * {                                                                     \
        (void)e;                                                                                                       \
        (void)i;                                                                                                       \
        return &c.path;                                                                                                \
    })

constexpr auto B = DATA_BOOLEAN;
constexpr auto I = DATA_INTEGER;
constexpr auto D = DATA_DECIMAL;
constexpr auto S = DATA_STRING;
constexpr auto O = DATA_OPTIONLIST;
constexpr auto SL = DATA_SEQUENCELIST;
constexpr auto ML = DATA_MEMBERLIST;
constexpr auto DT = DATA_DATETIME;

constexpr auto STATION = Ocpp201Evse::Station;
constexpr auto GUN = Ocpp201Evse::Gun;
constexpr auto STATION_OR_GUN = Ocpp201Evse::StationOrGun;

constexpr unsigned NONE = 0;
constexpr unsigned MAX = OCPP201_SERVES_MAXSET;
constexpr unsigned MIN = OCPP201_SERVES_MINSET;
constexpr unsigned LIMITS = OCPP201_SERVES_TARGET | OCPP201_SERVES_MINSET | OCPP201_SERVES_MAXSET;

constexpr auto CFG = Ocpp201Report::Configuration;
constexpr auto FULL = Ocpp201Report::Full;
constexpr auto HIDDEN = Ocpp201Report::None;
constexpr auto FULL_NO_INSTANCE = Ocpp201Report::FullWithoutInstance;
constexpr auto FULL_WHILE_SET = Ocpp201Report::FullWhileSet;

namespace g {
constexpr auto Bool = Ocpp201Get::Bool;
constexpr auto Int = Ocpp201Get::Integer;
constexpr auto Dec = Ocpp201Get::Decimal;
constexpr auto Text = Ocpp201Get::Text;
constexpr auto List = Ocpp201Get::List;
constexpr auto Opt = Ocpp201Get::Option;
constexpr auto No = Ocpp201Get::Rejected;
constexpr auto Unl = Ocpp201Get::Unlisted;
constexpr auto Now = Ocpp201Get::DateTimeNow;
constexpr auto Stored = Ocpp201Get::DateTimeStored;
} // namespace g

namespace s {
constexpr auto No = Ocpp201Set::Rejected;
constexpr auto Bool = Ocpp201Set::Bool;
constexpr auto List = Ocpp201Set::List;
constexpr auto ListMax = Ocpp201Set::ListMax;
constexpr auto Text = Ocpp201Set::Text;
constexpr auto TextMax = Ocpp201Set::TextMax;
constexpr auto Secret = Ocpp201Set::Secret;
constexpr auto Opt = Ocpp201Set::Option;
constexpr auto Dec = Ocpp201Set::Decimal;
constexpr auto Int = Ocpp201Set::Integer;
constexpr auto IntMin = Ocpp201Set::IntegerMinSet;
constexpr auto DateTime = Ocpp201Set::DateTime;
constexpr auto Unl = Ocpp201Set::Unlisted;
} // namespace s

namespace m {
constexpr auto Unlisted = Ocpp201MonitorSet::Unlisted;
constexpr auto Flag = Ocpp201MonitorSet::Flag;
constexpr auto No = Ocpp201MonitorSet::Rejected;
constexpr auto Yes = Ocpp201MonitorSet::Accepted;
constexpr auto StateChange = Ocpp201MonitorSet::StateChange;
constexpr auto WithinMaxSet = Ocpp201MonitorSet::WithinMaxSet;
} // namespace m

namespace t {
constexpr auto Unlisted = Ocpp201MonitorType::Unlisted;
constexpr auto Any = Ocpp201MonitorType::Any;
constexpr auto NoThresholds = Ocpp201MonitorType::NoThresholds;
constexpr auto DeltaOnly = Ocpp201MonitorType::DeltaOnly;
constexpr auto Never = Ocpp201MonitorType::NotMonitorable;
} // namespace t

// component, name, instance, place, GetVariables, attributes, SetVariables, report, option list,
// file key, file type, file limits, SetVariableMonitoring, monitor types, built-in value;
// for variables with many places: EVSE, entries, number of the first entry, place by EVSE and entry,
// whether a monitor may name any EVSE.
// The per-EVSE variables keep their file keys in Ocpp201FileKeys.cpp (keys spelled per EVSE).
const Ocpp201VariableDef kBuiltIn[] = {
    {"AlignedDataCtrlr", "Enabled", "", AT(AlignedDataCtrlr.Enabled), g::Bool, NONE, s::Bool, CFG, -1, "Enabled", B,
     L::None, m::Flag, t::NoThresholds, nullptr},
    {"AlignedDataCtrlr", "Measurands", "", AT(AlignedDataCtrlr.Measurands), g::Text, MAX, s::ListMax, CFG, -1,
     "Measurands", ML, L::MinMax, m::No, t::DeltaOnly, nullptr},
    {"AlignedDataCtrlr", "Interval", "", AT(AlignedDataCtrlr.Interval), g::Int, NONE, s::Int, CFG, -1, "Interval", I,
     L::None, m::No, t::Any, nullptr},
    {"AlignedDataCtrlr", "SendDuringIdle", "", AT(AlignedDataCtrlr.SendDuringIdle), g::Bool, NONE, s::Bool, CFG, -1,
     "SendDuringIdle", B, L::None, m::No, t::NoThresholds, nullptr},
    {"AlignedDataCtrlr", "TxEndedMeasurands", "", AT(AlignedDataCtrlr.TxEndedMeasurands), g::Text, MAX, s::ListMax, CFG,
     -1, "TxEndedMeasurands", ML, L::MinMax, m::No, t::DeltaOnly, nullptr},
    {"AlignedDataCtrlr", "TxEndedInterval", "", AT(AlignedDataCtrlr.TxEndedInterval), g::Int, NONE, s::Int, CFG, -1,
     "TxEndedInterval", I, L::None, m::No, t::Unlisted, nullptr},
    {"AlignedDataCtrlr", "Available", "", AT(AlignedDataCtrlr.Available), g::Bool, NONE, s::No, FULL, -1, "Available",
     B, L::None, m::Flag, t::Never, nullptr},
    {"AlignedDataCtrlr", "SignReadings", "", AT(AlignedDataCtrlr.SignReadings), g::Bool, NONE, s::No, FULL, -1,
     "SignReadings", B, L::None, m::No, t::NoThresholds, nullptr},

    {"AuthCacheCtrlr", "Enabled", "", AT(AuthCacheCtrlr.Enabled), g::Bool, NONE, s::Bool, CFG, -1, "Enabled", B,
     L::None, m::Flag, t::NoThresholds, nullptr},
    {"AuthCacheCtrlr", "LifeTime", "", AT(AuthCacheCtrlr.LifeTime), g::Int, LIMITS, s::Int, CFG, -1, "LifeTime", I,
     L::None, m::No, t::Any, nullptr},
    {"AuthCacheCtrlr", "Policy", "", AT(AuthCacheCtrlr.Policy), g::Opt, NONE, s::Opt, CFG, CONVERT_AUTHCACHE_POLICY,
     "Policy", O, L::None, m::No, t::DeltaOnly, nullptr},
    {"AuthCacheCtrlr", "DisablePostAuthorize", "", AT(AuthCacheCtrlr.DisablePostAuthorize), g::Bool, NONE, s::Bool, CFG,
     -1, "DisablePostAuthorize", B, L::None, m::No, t::NoThresholds, nullptr},
    {"AuthCacheCtrlr", "Available", "", AT(AuthCacheCtrlr.Available), g::Bool, NONE, s::No, FULL, -1, "Available", B,
     L::None, m::Flag, t::Never, nullptr},
    {"AuthCacheCtrlr", "Storage", "", AT(AuthCacheCtrlr.Storage), g::Int, MAX, s::No, FULL, -1, "Storage", I, L::None,
     m::No, t::Any, nullptr},

    {"AuthCtrlr", "Enabled", "", AT(AuthCtrlr.Enabled), g::Bool, NONE, s::Bool, CFG, -1, "Enabled", B, L::None, m::Flag,
     t::NoThresholds, nullptr},
    {"AuthCtrlr", "OfflineTxForUnknownIdEnabled", "", AT(AuthCtrlr.OfflineTxForUnknownIdEnabled), g::Bool, NONE,
     s::Bool, CFG, -1, "OfflineTxForUnknownIdEnabled", B, L::None, m::No, t::NoThresholds, nullptr},
    {"AuthCtrlr", "LocalAuthorizeOffline", "", AT(AuthCtrlr.LocalAuthorizeOffline), g::Bool, NONE, s::Bool, CFG, -1,
     "LocalAuthorizeOffline", B, L::None, m::No, t::NoThresholds, nullptr},
    {"AuthCtrlr", "LocalPreAuthorize", "", AT(AuthCtrlr.LocalPreAuthorize), g::Bool, NONE, s::Bool, CFG, -1,
     "LocalPreAuthorize", B, L::None, m::No, t::NoThresholds, nullptr},
    {"AuthCtrlr", "MasterPassGroupId", "", AT(AuthCtrlr.MasterPassGroupId), g::Text, MAX, s::TextMax, CFG, -1,
     "MasterPassGroupId", S, L::MinMax, m::No, t::DeltaOnly, nullptr},
    {"AuthCtrlr", "DisableRemoteAuthorization", "", AT(AuthCtrlr.DisableRemoteAuthorization), g::Bool, NONE, s::Bool,
     CFG, -1, "DisableRemoteAuthorization", B, L::None, m::No, t::NoThresholds, nullptr},
    {"AuthCtrlr", "AdditionalInfoItemsPerMessage", "", AT(AuthCtrlr.AdditionalInfoItemsPerMessage), g::Int, LIMITS,
     s::No, FULL, -1, "AdditionalInfoItemsPerMessage", I, L::None, m::No, t::Never, nullptr},
    {"AuthCtrlr", "AuthorizeRemoteStart", "", AT(AuthCtrlr.AuthorizeRemoteStart), g::Bool, NONE, s::Bool, FULL, -1,
     "AuthorizeRemoteStart", B, L::None, m::No, t::NoThresholds, nullptr},

    {"ChargingStation", "AllowNewSessionsPendingFirmwareUpdate", "",
     AT(ChargingStation.AllowNewSessionsPendingFirmwareUpdate), g::Bool, NONE, s::Bool, CFG, -1,
     "AllowNewSessionsPendingFirmwareUpdate", B, L::None, m::No, t::NoThresholds, nullptr},
    {"EVSE", "ISO15118EvseId", "", nullptr, g::Text, NONE, s::Text, CFG, -1, nullptr, S, L::None, m::No, t::DeltaOnly,
     nullptr, GUN, 0, 0, AT_EI(EVSE[e].ISO15118EvseId)},
    // the EVSEs as the station lists them
    {"ChargingStation", "Available", "", nullptr, g::Bool, NONE, s::No, FULL, -1, nullptr, B, L::None, m::No,
     t::DeltaOnly, nullptr, GUN, 0, 0, AT_EI(EVSE[e].Available)},
    {"ChargingStation", "AvailabilityState", "", nullptr, g::Opt, NONE, s::No, FULL, CONVERT_EVSE_AVAILABILITY_STATE,
     nullptr, O, L::None, m::No, t::DeltaOnly, nullptr, GUN, 0, 0, AT_EI(EVSE[e].AvailabilityState)},
    {"ChargingStation", "AllowReset", "", nullptr, g::Unl, NONE, s::Unl, FULL, -1, nullptr, B, L::None, m::Unlisted,
     t::Unlisted, nullptr, GUN, 0, 0, AT_EI(EVSE[e].AllowReset)},
    {"ChargingStation", "ConnectorType", "", nullptr, g::Unl, NONE, s::Unl, FULL, -1, nullptr, S, L::None, m::Unlisted,
     t::Unlisted, nullptr, GUN, 0, 0, AT_EI(EVSE[e].ConnectorType)},
    {"ChargingStation", "SupplyPhases", "", nullptr, g::Int, NONE, s::No, FULL, -1, nullptr, I, L::None, m::No,
     t::Never, nullptr, GUN, 0, 0, AT_EI(EVSE[e].SupplyPhases)},
    {"ChargingStation", "Power", "", nullptr, g::Unl, NONE, s::Unl, FULL, -1, nullptr, D, L::None, m::No, t::Unlisted,
     nullptr, GUN, 0, 0, AT_EI(EVSE[e].Power)},

    {"EVSE", "Available", "", nullptr, g::Bool, NONE, s::No, HIDDEN, -1, nullptr, B, L::None, m::Flag, t::NoThresholds,
     nullptr, GUN, 0, 0, AT_EI(EVSE[e].Available)},
    {"EVSE", "AllowReset", "", nullptr, g::Bool, NONE, s::No, HIDDEN, -1, nullptr, B, L::None, m::No, t::NoThresholds,
     nullptr, GUN, 0, 0, AT_EI(EVSE[e].AllowReset)},
    {"EVSE", "AvailabilityState", "", nullptr, g::Opt, NONE, s::No, HIDDEN, CONVERT_EVSE_AVAILABILITY_STATE, nullptr, O,
     L::None, m::StateChange, t::DeltaOnly, nullptr, GUN, 0, 0, AT_EI(EVSE[e].AvailabilityState)},
    {"EVSE", "SupplyPhases", "", nullptr, g::Int, NONE, s::No, HIDDEN, -1, nullptr, I, L::None, m::No, t::Never,
     nullptr, GUN, 0, 0, AT_EI(EVSE[e].SupplyPhases)},
    {"EVSE", "Power", "", nullptr, g::Dec, MAX, s::No, HIDDEN, -1, nullptr, D, L::None, m::WithinMaxSet, t::Any,
     nullptr, GUN, 0, 0, AT_EI(EVSE[e].Power)},
    // a monitor's type only
    {"EVSE", "DisplayMessages", "", nullptr, g::Unl, NONE, s::Unl, HIDDEN, -1, nullptr, I, L::None, m::Unlisted, t::Any,
     nullptr},

    {"Connector", "Available", "", nullptr, g::Bool, NONE, s::No, HIDDEN, -1, nullptr, B, L::None, m::Yes, t::DeltaOnly,
     nullptr, GUN, 0, 0, AT_EI(EVSE[e].Available)},
    {"Connector", "AvailabilityState", "", nullptr, g::Opt, NONE, s::Unl, HIDDEN, CONVERT_EVSE_AVAILABILITY_STATE,
     nullptr, O, L::None, m::Unlisted, t::Unlisted, nullptr, GUN, 0, 0, AT_EI(EVSE[e].AvailabilityState)},
    // the stored connector type text (the file holds it as a number)
    {"Connector",
     "ConnectorType",
     "",
     nullptr,
     g::List,
     NONE,
     s::No,
     HIDDEN,
     -1,
     nullptr,
     S,
     L::None,
     m::Yes,
     t::NoThresholds,
     nullptr,
     GUN,
     0,
     0,
     AT_EI(EVSE[e].ConnectorType),
     true},
    {"Connector", "SupplyPhases", "", nullptr, g::Int, NONE, s::No, HIDDEN, -1, nullptr, I, L::None, m::No, t::Never,
     nullptr, GUN, 0, 0, AT_EI(EVSE[e].SupplyPhases)},

    {"ClockCtrlr", "NtpSource", "", AT(ClockCtrlr.NtpSource), g::Opt, NONE, s::Opt, CFG, CONVERT_NTP_SOURCE,
     "NtpSource", O, L::None, m::No, t::NoThresholds, nullptr},
    // requests number the servers from 1, the report and the file from 0
    {"ClockCtrlr", "NtpServerUri", "", nullptr, g::List, NONE, s::Text, CFG, -1, "NtpServerUri", S, L::None, m::No,
     t::NoThresholds, nullptr, STATION, OCPP201_NTP_SERVERS, 1, AT_EI(ClockCtrlr.NtpServerUri[i])},
    {"ClockCtrlr", "TimeOffset", "", AT(ClockCtrlr.TimeOffset), g::Text, NONE, s::Text, CFG, -1, "TimeOffset", S,
     L::None, m::No, t::NoThresholds, nullptr},
    {"ClockCtrlr", "NextTimeOffsetTransitionDateTime", "", AT(ClockCtrlr.NextTimeOffsetTransitionDateTime), g::Stored,
     NONE, s::DateTime, CFG, -1, "NextTimeOffsetTransitionDateTime", DT, L::None, m::No, t::NoThresholds, nullptr},
    // requests reach TimeOffset above whatever instance they give
    {"ClockCtrlr", "TimeOffset", "NextTransition", AT(ClockCtrlr.TimeOffset_NextTransition), g::Text, NONE, s::Text,
     CFG, -1, "TimeOffset_NextTransition", S, L::None, m::No, t::NoThresholds, nullptr},
    {"ClockCtrlr", "TimeSource", "", AT(ClockCtrlr.TimeSource), g::List, NONE, s::List, CFG, -1, "TimeSource", SL,
     L::None, m::No, t::NoThresholds, nullptr},
    {"ClockCtrlr", "TimeZone", "", AT(ClockCtrlr.TimeZone), g::Text, NONE, s::Text, CFG, -1, "TimeZone", S, L::None,
     m::No, t::NoThresholds, nullptr},
    {"ClockCtrlr", "TimeAdjustmentReportingThreshold", "", AT(ClockCtrlr.TimeAdjustmentReportingThreshold), g::Int,
     NONE, s::Int, CFG, -1, "TimeAdjustmentReportingThreshold", I, L::None, m::No, t::Any, nullptr},
    // the current local time, taken when read
    {"ClockCtrlr", "DateTime", "", AT(ClockCtrlr.DateTime), g::Now, NONE, s::No, FULL, -1, "DateTime", DT, L::None,
     m::No, t::Never, nullptr},

    {"ConnectedEV", "ProtocolSupportedByEV", "", nullptr, g::Text, NONE, s::No, FULL_WHILE_SET, -1, nullptr, S, L::None,
     m::No, t::Never, nullptr, STATION_OR_GUN, OCPP201_PROTOCOLS_BY_EV, 0,
     AT_EI(ConnectedEV[e].ProtocolSupportedByEV[i])},
    {"ConnectedEV", "ProtocolAgreed", "", nullptr, g::Text, NONE, s::No, FULL, -1, nullptr, S, L::None, m::No, t::Never,
     nullptr, STATION_OR_GUN, 0, 0, AT_EI(ConnectedEV[e].ProtocolAgreed)},

    {"CustomizationCtrlr", "CustomImplementationEnabled", "KYB", AT(CustomizationCtrlr.CustomImplementationEnabled),
     g::Bool, NONE, s::No, FULL_NO_INSTANCE, -1, "CustomImplementationEnabled", B, L::None, m::Unlisted, t::Unlisted,
     nullptr},

    {"DeviceDataCtrlr", "ItemsPerMessage", "GetReport", AT(DeviceDataCtrlr.ItemsPerMessageGetReport), g::Int, NONE,
     s::No, FULL, -1, "ItemsPerMessageGetReport", I, L::None, m::No, t::Any, nullptr},
    {"DeviceDataCtrlr", "ItemsPerMessage", "GetVariables", AT(DeviceDataCtrlr.ItemsPerMessageGetVariables), g::Int,
     NONE, s::No, FULL, -1, "ItemsPerMessageGetVariables", I, L::None, m::No, t::Any, nullptr},
    {"DeviceDataCtrlr", "ItemsPerMessage", "SetVariables", AT(DeviceDataCtrlr.ItemsPerMessageSetVariables), g::Int,
     NONE, s::No, FULL, -1, "ItemsPerMessageSetVariables", I, L::None, m::No, t::Any, nullptr},
    {"DeviceDataCtrlr", "BytesPerMessage", "GetReport", AT(DeviceDataCtrlr.BytesPerMessageGetReport), g::Int, NONE,
     s::No, FULL, -1, "BytesPerMessageGetReport", I, L::None, m::No, t::Any, nullptr},
    {"DeviceDataCtrlr", "BytesPerMessage", "GetVariables", AT(DeviceDataCtrlr.BytesPerMessageGetVariables), g::Int,
     NONE, s::No, FULL, -1, "BytesPerMessageGetVariables", I, L::None, m::No, t::Any, nullptr},
    {"DeviceDataCtrlr", "BytesPerMessage", "SetVariables", AT(DeviceDataCtrlr.BytesPerMessageSetVariables), g::Int,
     NONE, s::No, FULL, -1, "BytesPerMessageSetVariables", I, L::None, m::No, t::Any, nullptr},
    {"DeviceDataCtrlr", "ConfigurationValueSize", "", AT(DeviceDataCtrlr.ConfigurationValueSize), g::Int, MAX, s::No,
     FULL, -1, "ConfigurationValueSize", I, L::MinMax, m::No, t::Any, nullptr},
    {"DeviceDataCtrlr", "ReportingValueSize", "", AT(DeviceDataCtrlr.ReportingValueSize), g::Int, MAX, s::No, FULL, -1,
     "ReportingValueSize", I, L::MinMax, m::No, t::Any, nullptr},

    {"DisplayMessageCtrlr", "Enabled", "", AT(DisplayMessageCtrlr.Enabled), g::Bool, NONE, s::Bool, CFG, -1, "Enabled",
     B, L::None, m::Flag, t::NoThresholds, nullptr},
    {"DisplayMessageCtrlr", "Available", "", AT(DisplayMessageCtrlr.Available), g::Bool, NONE, s::No, FULL, -1,
     "Available", B, L::None, m::Flag, t::Never, nullptr},
    {"DisplayMessageCtrlr", "DisplayMessages", "", AT(DisplayMessageCtrlr.DisplayMessages), g::Int, MAX, s::No, FULL,
     -1, "DisplayMessages", I, L::MinMax, m::No, t::Any, nullptr},
    {"DisplayMessageCtrlr", "SupportedFormats", "", AT(DisplayMessageCtrlr.SupportedFormats), g::Text, NONE, s::No,
     FULL, -1, "SupportedFormats", ML, L::None, m::No, t::DeltaOnly, nullptr},
    {"DisplayMessageCtrlr", "SupportedPriorities", "", AT(DisplayMessageCtrlr.SupportedPriorities), g::Text, NONE,
     s::No, FULL, -1, "SupportedPriorities", ML, L::None, m::No, t::DeltaOnly, nullptr},

    {"ISO15118Ctrlr", "CentralContractValidationAllowed", "", AT(ISO15118Ctrlr.CentralContractValidationAllowed),
     g::Bool, NONE, s::Bool, CFG, -1, "CentralContractValidationAllowed", B, L::None, m::No, t::Unlisted, nullptr},
    {"ISO15118Ctrlr", "ContractValidationOffline", "", AT(ISO15118Ctrlr.ContractValidationOffline), g::Bool, NONE,
     s::Bool, CFG, -1, "ContractValidationOffline", B, L::None, m::No, t::Unlisted, nullptr},
    {"ISO15118Ctrlr", "V2GCertificateInstallationEnabled", "", AT(ISO15118Ctrlr.V2GCertificateInstallationEnabled),
     g::Bool, NONE, s::Bool, CFG, -1, "V2GCertificateInstallationEnabled", B, L::None, m::No, t::NoThresholds, nullptr},
    {"ISO15118Ctrlr", "ContractCertificateInstallationEnabled", "",
     AT(ISO15118Ctrlr.ContractCertificateInstallationEnabled), g::Bool, NONE, s::Bool, CFG, -1,
     "ContractCertificateInstallationEnabled", B, L::None, m::No, t::NoThresholds, nullptr},
    {"ISO15118Ctrlr", "RequestMeteringReceipt", "", AT(ISO15118Ctrlr.RequestMeteringReceipt), g::Bool, NONE, s::Bool,
     CFG, -1, "RequestMeteringReceipt", B, L::None, m::No, t::NoThresholds, nullptr},
    // listed with their EVSE: without it the EVSEs' entries could not be told apart
    {"ISO15118Ctrlr", "SeccId", "", nullptr, g::Text, NONE, s::Text, CFG, -1, nullptr, S, L::None, m::No, t::DeltaOnly,
     nullptr, GUN, 0, 0, AT_EI(ISO15118Ctrlr.SeccId[e])},
    {"ISO15118Ctrlr", "CountryName", "", nullptr, g::Text, NONE, s::Text, CFG, -1, nullptr, S, L::None, m::No,
     t::DeltaOnly, nullptr, GUN, 0, 0, AT_EI(ISO15118Ctrlr.CountryName[e])},
    {"ISO15118Ctrlr", "OrganizationName", "", nullptr, g::Text, NONE, s::Text, CFG, -1, nullptr, S, L::None, m::No,
     t::DeltaOnly, nullptr, GUN, 0, 0, AT_EI(ISO15118Ctrlr.OrganizationName[e])},
    {"ISO15118Ctrlr", "PnCEnabled", "", AT(ISO15118Ctrlr.PnCEnabled), g::Bool, NONE, s::Bool, FULL, -1, "PnCEnabled", B,
     L::None, m::No, t::NoThresholds, nullptr},

    {"LocalAuthListCtrlr", "Enabled", "", AT(LocalAuthListCtrlr.Enabled), g::Bool, NONE, s::Bool, CFG, -1, "Enabled", B,
     L::None, m::Flag, t::NoThresholds, nullptr},
    {"LocalAuthListCtrlr", "DisablePostAuthorize", "", AT(LocalAuthListCtrlr.DisablePostAuthorize), g::Bool, NONE,
     s::Bool, CFG, -1, "DisablePostAuthorize", B, L::None, m::No, t::NoThresholds, nullptr},
    {"LocalAuthListCtrlr", "Entries", "", AT(LocalAuthListCtrlr.Entries), g::Int, MAX, s::No, FULL, -1, "Entries", I,
     L::MinMax, m::No, t::Any, nullptr},
    {"LocalAuthListCtrlr", "Available", "", AT(LocalAuthListCtrlr.Available), g::Bool, NONE, s::No, FULL, -1,
     "Available", B, L::None, m::No, t::Never, nullptr},
    {"LocalAuthListCtrlr", "ItemsPerMessage", "", AT(LocalAuthListCtrlr.ItemsPerMessage), g::Int, NONE, s::No, FULL, -1,
     "ItemsPerMessage", I, L::MinMax, m::No, t::Any, nullptr},
    {"LocalAuthListCtrlr", "BytesPerMessage", "", AT(LocalAuthListCtrlr.BytesPerMessage), g::Int, NONE, s::No, FULL, -1,
     "BytesPerMessage", I, L::MinMax, m::No, t::Any, nullptr},
    {"LocalAuthListCtrlr", "Storage", "", AT(LocalAuthListCtrlr.Storage), g::Int, MAX, s::No, FULL, -1, "Storage", I,
     L::MinMax, m::No, t::Any, nullptr},
    {"LocalAuthListCtrlr", "SupportsExpiryDateTime", "", AT(LocalAuthListCtrlr.SupportsExpiryDateTime), g::Bool, NONE,
     s::No, FULL, -1, "SupportsExpiryDateTime", B, L::None, m::No, t::NoThresholds, nullptr},

    {"MonitoringCtrlr", "Enabled", "", AT(MonitoringCtrlr.Enabled), g::Bool, NONE, s::Bool, CFG, -1, "Enabled", B,
     L::None, m::Flag, t::NoThresholds, nullptr},
    {"MonitoringCtrlr", "Available", "", AT(MonitoringCtrlr.Available), g::Bool, NONE, s::Bool, CFG, -1, "Available", B,
     L::None, m::Flag, t::NoThresholds, nullptr},
    {"MonitoringCtrlr", "OfflineQueuingSeverity", "", AT(MonitoringCtrlr.OfflineQueuingSeverity), g::Int, NONE, s::Int,
     CFG, -1, "OfflineQueuingSeverity", I, L::None, m::No, t::Any, nullptr},
    {"MonitoringCtrlr", "ItemsPerMessage", "ClearVariableMonitoring",
     AT(MonitoringCtrlr.ItemsPerMessageClearVariableMonitoring), g::Int, NONE, s::No, FULL, -1,
     "ItemsPerMessageClearVariableMonitoring", I, L::None, m::No, t::Any, nullptr},
    {"MonitoringCtrlr", "ItemsPerMessage", "SetVariableMonitoring",
     AT(MonitoringCtrlr.ItemsPerMessageSetVariableMonitoring), g::Int, NONE, s::No, FULL, -1,
     "ItemsPerMessageSetVariableMonitoring", I, L::None, m::No, t::Any, nullptr},
    {"MonitoringCtrlr", "BytesPerMessage", "ClearVariableMonitoring",
     AT(MonitoringCtrlr.BytesPerMessageClearVariableMonitoring), g::Int, NONE, s::No, FULL, -1,
     "BytesPerMessageClearVariableMonitoring", I, L::None, m::No, t::Any, nullptr},
    {"MonitoringCtrlr", "BytesPerMessage", "SetVariableMonitoring",
     AT(MonitoringCtrlr.BytesPerMessageSetVariableMonitoring), g::Int, NONE, s::No, FULL, -1,
     "BytesPerMessageSetVariableMonitoring", I, L::None, m::No, t::Any, nullptr},
    {"MonitoringCtrlr", "ActiveMonitoringBase", "", AT(MonitoringCtrlr.ActiveMonitoringBase), g::Opt, NONE, s::No, FULL,
     CONVERT_ACTIVE_MONITORING_BASE, "ActiveMonitoringBase", O, L::None, m::No, t::DeltaOnly, nullptr},
    {"MonitoringCtrlr", "ActiveMonitoringLevel", "", AT(MonitoringCtrlr.ActiveMonitoringLevel), g::Int, NONE, s::No,
     FULL, -1, "ActiveMonitoringLevel", I, L::None, m::No, t::Any, nullptr},

    {"OCPPCommCtrlr", "HeartbeatInterval", "", AT(OCPPCommCtrlr.HeartbeatInterval), g::Int, MIN, s::IntMin, CFG, -1,
     "HeartbeatInterval", I, L::Min, m::No, t::Any, nullptr},
    {"OCPPCommCtrlr", "NetworkConfigurationPriority", "", AT(OCPPCommCtrlr.NetworkConfigurationPriority), g::List, NONE,
     s::List, CFG, -1, "NetworkConfigurationPriority", SL, L::None, m::No, t::DeltaOnly, nullptr},
    {"OCPPCommCtrlr", "NetworkProfileConnectionAttempts", "", AT(OCPPCommCtrlr.NetworkProfileConnectionAttempts),
     g::Int, NONE, s::Int, CFG, -1, "NetworkProfileConnectionAttempts", I, L::None, m::No, t::Any, nullptr},
    {"OCPPCommCtrlr", "OfflineThreshold", "", AT(OCPPCommCtrlr.OfflineThreshold), g::Int, NONE, s::Int, CFG, -1,
     "OfflineThreshold", I, L::None, m::No, t::Any, nullptr},
    {"OCPPCommCtrlr", "QueueAllMessages", "", AT(OCPPCommCtrlr.QueueAllMessages), g::Bool, NONE, s::Bool, CFG, -1,
     "QueueAllMessages", B, L::None, m::No, t::NoThresholds, nullptr},
    {"OCPPCommCtrlr", "MessageAttempts", "TransactionEvent", AT(OCPPCommCtrlr.MessageAttemptsTransactionEvent), g::Int,
     NONE, s::Int, CFG, -1, "MessageAttemptsTransactionEvent", I, L::None, m::No, t::Any, nullptr},
    {"OCPPCommCtrlr", "MessageAttemptInterval", "TransactionEvent",
     AT(OCPPCommCtrlr.MessageAttemptIntervalTransactionEvent), g::Int, NONE, s::Int, CFG, -1,
     "MessageAttemptIntervalTransactionEvent", I, L::None, m::No, t::Any, nullptr},
    {"OCPPCommCtrlr", "WebSocketPingInterval", "", AT(OCPPCommCtrlr.WebSocketPingInterval), g::Int, NONE, s::Int, CFG,
     -1, "WebSocketPingInterval", I, L::None, m::No, t::Any, nullptr},
    {"OCPPCommCtrlr", "ResetRetries", "", AT(OCPPCommCtrlr.ResetRetries), g::Int, NONE, s::Int, CFG, -1, "ResetRetries",
     I, L::None, m::No, t::Any, nullptr},
    {"OCPPCommCtrlr", "PublicKeyWithSignedMeterValue", "", AT(OCPPCommCtrlr.PublicKeyWithSignedMeterValue), g::Opt,
     NONE, s::Opt, CFG, CONVERT_PUBLIC_KEY_WITH_SIGNED_METER_VALUE, "PublicKeyWithSignedMeterValue", O, L::None, m::No,
     t::DeltaOnly, nullptr},
    {"OCPPCommCtrlr", "RetryBackOffRepeatTimes", "", AT(OCPPCommCtrlr.RetryBackOffRepeatTimes), g::Int, NONE, s::Int,
     CFG, -1, "RetryBackOffRepeatTimes", I, L::None, m::No, t::Any, nullptr},
    {"OCPPCommCtrlr", "RetryBackOffRandomRange", "", AT(OCPPCommCtrlr.RetryBackOffRandomRange), g::Int, NONE, s::Int,
     CFG, -1, "RetryBackOffRandomRange", I, L::None, m::No, t::Any, nullptr},
    {"OCPPCommCtrlr", "RetryBackOffWaitMinimum", "", AT(OCPPCommCtrlr.RetryBackOffWaitMinimum), g::Int, NONE, s::Int,
     CFG, -1, "RetryBackOffWaitMinimum", I, L::None, m::No, t::Any, nullptr},
    {"OCPPCommCtrlr", "ActiveNetworkProfile", "", AT(OCPPCommCtrlr.ActiveNetworkProfile), g::Int, NONE, s::No, FULL, -1,
     "ActiveNetworkProfile", I, L::None, m::No, t::Any, nullptr},
    {"OCPPCommCtrlr", "MessageTimeout", "Default", AT(OCPPCommCtrlr.MessageTimeoutDefault), g::Int, NONE, s::No, FULL,
     -1, "MessageTimeoutDefault", I, L::None, m::No, t::Unlisted, nullptr},
    {"OCPPCommCtrlr", "FileTransferProtocols", "", AT(OCPPCommCtrlr.FileTransferProtocols), g::Text, NONE, s::No, FULL,
     -1, "FileTransferProtocols", ML, L::None, m::No, t::DeltaOnly, nullptr},
    {"OCPPCommCtrlr", "UnlockOnEVSideDisconnect", "", AT(OCPPCommCtrlr.UnlockOnEVSideDisconnect), g::Bool, NONE, s::No,
     FULL, -1, "UnlockOnEVSideDisconnect", B, L::None, m::No, t::NoThresholds, nullptr},

    {"ReservationCtrlr", "Enabled", "", AT(ReservationCtrlr.Enabled), g::Bool, NONE, s::Bool, CFG, -1, "Enabled", B,
     L::None, m::Flag, t::NoThresholds, nullptr},
    {"ReservationCtrlr", "Available", "", AT(ReservationCtrlr.Available), g::Bool, NONE, s::Bool, CFG, -1, "Available",
     B, L::None, m::Flag, t::NoThresholds, nullptr},
    {"ReservationCtrlr", "NonEvseSpecific", "", AT(ReservationCtrlr.NonEvseSpecific), g::Bool, NONE, s::No, FULL, -1,
     "NonEvseSpecific", B, L::None, m::No, t::NoThresholds, nullptr},

    {"SampledDataCtrlr", "Enabled", "", AT(SampledDataCtrlr.Enabled), g::Bool, NONE, s::Bool, CFG, -1, "Enabled", B,
     L::None, m::Flag, t::NoThresholds, nullptr},
    {"SampledDataCtrlr", "TxEndedMeasurands", "", AT(SampledDataCtrlr.TxEndedMeasurands), g::Text, MAX, s::ListMax, CFG,
     -1, "TxEndedMeasurands", ML, L::Max, m::No, t::DeltaOnly, nullptr},
    {"SampledDataCtrlr", "TxEndedInterval", "", AT(SampledDataCtrlr.TxEndedInterval), g::Int, NONE, s::Int, CFG, -1,
     "TxEndedInterval", I, L::None, m::No, t::Any, nullptr},
    {"SampledDataCtrlr", "TxStartedMeasurands", "", AT(SampledDataCtrlr.TxStartedMeasurands), g::Text, MAX, s::ListMax,
     CFG, -1, "TxStartedMeasurands", ML, L::Max, m::No, t::DeltaOnly, nullptr},
    {"SampledDataCtrlr", "TxUpdatedMeasurands", "", AT(SampledDataCtrlr.TxUpdatedMeasurands), g::Text, MAX, s::ListMax,
     CFG, -1, "TxUpdatedMeasurands", ML, L::Max, m::No, t::Unlisted, nullptr},
    {"SampledDataCtrlr", "TxUpdatedInterval", "", AT(SampledDataCtrlr.TxUpdatedInterval), g::Int, NONE, s::Int, CFG, -1,
     "TxUpdatedInterval", I, L::None, m::No, t::Any, nullptr},
    {"SampledDataCtrlr", "RegisterValuesWithoutPhases", "", AT(SampledDataCtrlr.RegisterValuesWithoutPhases), g::Bool,
     NONE, s::Bool, CFG, -1, "RegisterValuesWithoutPhases", B, L::None, m::No, t::NoThresholds, nullptr},
    {"SampledDataCtrlr", "Available", "", AT(SampledDataCtrlr.Available), g::Bool, NONE, s::No, FULL, -1, "Available",
     B, L::None, m::Flag, t::NoThresholds, nullptr},
    {"SampledDataCtrlr", "SignReadings", "", AT(SampledDataCtrlr.SignReadings), g::Bool, NONE, s::No, FULL, -1,
     "SignReadings", B, L::None, m::No, t::NoThresholds, nullptr},

    // write-only: never read back nor reported
    {"SecurityCtrlr", "BasicAuthPassword", "", AT(SecurityCtrlr.BasicAuthPassword), g::No, NONE, s::Secret, HIDDEN, -1,
     "BasicAuthPassword", S, L::MinMax, m::No, t::Never, nullptr},
    {"SecurityCtrlr", "Identity", "", AT(SecurityCtrlr.Identity), g::Text, MAX, s::No, CFG, -1, "Identity", S, L::Max,
     m::No, t::DeltaOnly, nullptr},
    {"SecurityCtrlr", "OrganizationName", "", AT(SecurityCtrlr.OrganizationName), g::Text, NONE, s::Text, CFG, -1,
     "OrganizationName", S, L::None, m::No, t::DeltaOnly, nullptr},
    {"SecurityCtrlr", "CertSigningWaitMinimum", "", AT(SecurityCtrlr.CertSigningWaitMinimum), g::Int, NONE, s::Int, CFG,
     -1, "CertSigningWaitMinimum", I, L::None, m::No, t::Any, nullptr},
    {"SecurityCtrlr", "CertSigningRepeatTimes", "", AT(SecurityCtrlr.CertSigningRepeatTimes), g::Int, NONE, s::Int, CFG,
     -1, "CertSigningRepeatTimes", I, L::None, m::No, t::Any, nullptr},
    {"SecurityCtrlr", "CertificateEntries", "", AT(SecurityCtrlr.CertificateEntries), g::Int, MAX, s::No, FULL, -1,
     "CertificateEntries", I, L::Max, m::No, t::Any, nullptr},
    {"SecurityCtrlr", "SecurityProfile", "", AT(SecurityCtrlr.SecurityProfile), g::Int, NONE, s::No, FULL, -1,
     "SecurityProfile", I, L::None, m::No, t::Any, nullptr},
    {"SecurityCtrlr", "AdditionalRootCertificateCheck", "", AT(SecurityCtrlr.AdditionalRootCertificateCheck), g::Bool,
     NONE, s::No, FULL, -1, "AdditionalRootCertificateCheck", B, L::None, m::No, t::NoThresholds, nullptr},
    {"SecurityCtrlr", "MaxCertificateChainSize", "", AT(SecurityCtrlr.MaxCertificateChainSize), g::Int, MAX, s::No,
     FULL, -1, "MaxCertificateChainSize", I, L::Max, m::No, t::Any, nullptr},

    {"SmartChargingCtrlr", "Enabled", "", AT(SmartChargingCtrlr.Enabled), g::Bool, NONE, s::Bool, CFG, -1, "Enabled", B,
     L::None, m::Flag, t::NoThresholds, nullptr},
    {"SmartChargingCtrlr", "Available", "", AT(SmartChargingCtrlr.Available), g::Bool, NONE, s::Bool, CFG, -1,
     "Available", B, L::None, m::Flag, t::NoThresholds, nullptr},
    {"SmartChargingCtrlr", "NotifyChargingLimitWithSchedules", "",
     AT(SmartChargingCtrlr.NotifyChargingLimitWithSchedules), g::Bool, NONE, s::Bool, CFG, -1,
     "NotifyChargingLimitWithSchedules", B, L::None, m::No, t::NoThresholds, nullptr},
    {"SmartChargingCtrlr", "LimitChangeSignificance", "", AT(SmartChargingCtrlr.LimitChangeSignificance), g::Dec, NONE,
     s::Dec, CFG, -1, "LimitChangeSignificance", D, L::None, m::No, t::Any, nullptr},
    {"SmartChargingCtrlr", "ACPhaseSwitchingSupported", "", AT(SmartChargingCtrlr.ACPhaseSwitchingSupported), g::Bool,
     NONE, s::No, FULL, -1, "ACPhaseSwitchingSupported", B, L::None, m::No, t::NoThresholds, nullptr},
    {"SmartChargingCtrlr", "ProfileStackLevel", "", AT(SmartChargingCtrlr.ProfileStackLevel), g::Int, NONE, s::No, FULL,
     -1, "ProfileStackLevel", I, L::None, m::No, t::Any, nullptr},
    {"SmartChargingCtrlr", "RateUnit", "", AT(SmartChargingCtrlr.RateUnit), g::Text, NONE, s::No, FULL, -1, "RateUnit",
     ML, L::None, m::No, t::DeltaOnly, nullptr},
    {"SmartChargingCtrlr", "PeriodsPerSchedule", "", AT(SmartChargingCtrlr.PeriodsPerSchedule), g::Int, NONE, s::No,
     FULL, -1, "PeriodsPerSchedule", I, L::None, m::No, t::Any, nullptr},
    {"SmartChargingCtrlr", "ExternalControlSignalsEnabled", "", AT(SmartChargingCtrlr.ExternalControlSignalsEnabled),
     g::Bool, NONE, s::No, FULL, -1, "ExternalControlSignalsEnabled", B, L::None, m::No, t::NoThresholds, nullptr},
    {"SmartChargingCtrlr", "Phases3to1", "", AT(SmartChargingCtrlr.Phases3to1), g::Bool, NONE, s::No, FULL, -1,
     "Phases3to1", B, L::None, m::No, t::Never, nullptr},
    {"SmartChargingCtrlr", "Entries", "ChargingProfiles", AT(SmartChargingCtrlr.EntriesChargingProfiles), g::Int, MAX,
     s::No, FULL, -1, "EntriesChargingProfiles", I, L::Max, m::No, t::Unlisted, nullptr},

    {"TariffCostCtrlr", "Enabled", "Tariff", AT(TariffCostCtrlr.EnabledTariff), g::Bool, NONE, s::Bool, CFG, -1,
     "EnabledTariff", B, L::None, m::Flag, t::NoThresholds, nullptr},
    {"TariffCostCtrlr", "TariffFallbackMessage", "", AT(TariffCostCtrlr.TariffFallbackMessage), g::Text, MAX,
     s::TextMax, CFG, -1, "TariffFallbackMessage", S, L::Max, m::No, t::DeltaOnly, nullptr},
    {"TariffCostCtrlr", "Enabled", "Cost", AT(TariffCostCtrlr.EnabledCost), g::Bool, NONE, s::Bool, CFG, -1,
     "EnabledCost", B, L::None, m::Flag, t::NoThresholds, nullptr},
    {"TariffCostCtrlr", "TotalCostFallbackMessage", "", AT(TariffCostCtrlr.TotalCostFallbackMessage), g::Text, MAX,
     s::TextMax, CFG, -1, "TotalCostFallbackMessage", S, L::Max, m::No, t::DeltaOnly, nullptr},
    {"TariffCostCtrlr", "Currency", "", AT(TariffCostCtrlr.Currency), g::Text, MAX, s::TextMax, CFG, -1, "Currency", S,
     L::Max, m::No, t::DeltaOnly, nullptr},
    {"TariffCostCtrlr", "Available", "Tariff", AT(TariffCostCtrlr.AvailableTariff), g::Bool, NONE, s::No, FULL, -1,
     "AvailableTariff", B, L::None, m::Flag, t::NoThresholds, nullptr},
    {"TariffCostCtrlr", "Available", "Cost", AT(TariffCostCtrlr.AvailableCost), g::Bool, NONE, s::No, FULL, -1,
     "AvailableCost", B, L::None, m::Flag, t::NoThresholds, nullptr},

    {"TxCtrlr", "EVConnectionTimeOut", "", AT(TxCtrlr.EVConnectionTimeOut), g::Int, NONE, s::Int, CFG, -1,
     "EVConnectionTimeOut", I, L::None, m::No, t::Any, nullptr},
    {"TxCtrlr", "StopTxOnEVSideDisconnect", "", AT(TxCtrlr.StopTxOnEVSideDisconnect), g::Bool, NONE, s::Bool, CFG, -1,
     "StopTxOnEVSideDisconnect", B, L::None, m::No, t::NoThresholds, nullptr},
    {"TxCtrlr", "TxBeforeAcceptedEnabled", "", AT(TxCtrlr.TxBeforeAcceptedEnabled), g::Bool, NONE, s::Bool, CFG, -1,
     "TxBeforeAcceptedEnabled", B, L::None, m::No, t::NoThresholds, nullptr},
    {"TxCtrlr", "TxStartPoint", "", AT(TxCtrlr.TxStartPoint), g::Text, NONE, s::List, CFG, -1, "TxStartPoint", ML,
     L::None, m::No, t::DeltaOnly, nullptr},
    {"TxCtrlr", "TxStopPoint", "", AT(TxCtrlr.TxStopPoint), g::Text, NONE, s::List, CFG, -1, "TxStopPoint", ML, L::None,
     m::No, t::DeltaOnly, nullptr},
    {"TxCtrlr", "MaxEnergyOnInvalidId", "", AT(TxCtrlr.MaxEnergyOnInvalidId), g::Int, NONE, s::Int, CFG, -1,
     "MaxEnergyOnInvalidId", I, L::None, m::No, t::Any, nullptr},
    {"TxCtrlr", "StopTxOnInvalidId", "", AT(TxCtrlr.StopTxOnInvalidId), g::Bool, NONE, s::Bool, CFG, -1,
     "StopTxOnInvalidId", B, L::None, m::No, t::NoThresholds, nullptr},

    // answered under any component name, for one of the pile's EVSEs
    {"General", "PhaseRotation", "", AT(General.PhaseRotation), g::List, NONE, s::Unl, HIDDEN, -1, "PhaseRotation", S,
     L::None, m::Unlisted, t::Unlisted, nullptr, GUN},
};

#undef AT
#undef AT_EI

// Added rows by registration number; read far more often than changed.
QMutex g_addedLock;
std::vector<std::pair<int, Ocpp201VariableDef>> g_added;
int g_nextId = 1;

} // namespace

std::vector<Ocpp201VariableDef> ocpp201VariableTable()
{
    std::vector<Ocpp201VariableDef> added = ocpp201AddedVariables();
    std::vector<Ocpp201VariableDef> out;
    out.reserve(std::size(kBuiltIn) + added.size());
    const size_t count = std::size(kBuiltIn);
    for (size_t i = 0; i < count; ++i) {
        out.push_back(kBuiltIn[i]);
        const char *component = kBuiltIn[i].component;
        bool last = true;
        for (size_t j = i + 1; j < count && last; ++j)
            last = std::strcmp(kBuiltIn[j].component, component) != 0;
        if (!last)
            continue;
        for (auto a = added.begin(); a != added.end();) {
            if (std::strcmp(a->component, component) == 0) {
                out.push_back(*a);
                a = added.erase(a);
            } else {
                ++a;
            }
        }
    }
    out.insert(out.end(), added.begin(), added.end());
    return out;
}

std::vector<Ocpp201VariableDef> ocpp201AddedVariables()
{
    std::vector<Ocpp201VariableDef> out;
    QMutexLocker lock(&g_addedLock);
    out.reserve(g_added.size());
    for (const auto &a : g_added)
        out.push_back(a.second);
    return out;
}

std::vector<Ocpp201VariableDef> ocpp201ComponentVariables(const char *component)
{
    std::vector<Ocpp201VariableDef> out;
    for (const Ocpp201VariableDef &d : kBuiltIn)
        if (std::strcmp(d.component, component) == 0)
            out.push_back(d);
    QMutexLocker lock(&g_addedLock);
    for (const auto &a : g_added)
        if (std::strcmp(a.second.component, component) == 0)
            out.push_back(a.second);
    return out;
}

Ocpp201VariableMatch ocpp201FindVariable(const char *component, const char *name, const char *instance,
                                         bool (*skip)(const Ocpp201VariableDef &row))
{
    Ocpp201VariableMatch m;
    for (const Ocpp201VariableDef &d : ocpp201ComponentVariables(component)) {
        if ((skip && skip(d)) || qstricmp(name, d.name) != 0)
            continue;
        m.named = true;
        if (d.instance[0] && qstricmp(instance, d.instance) != 0)
            continue;
        m.found = true;
        m.row = d;
        return m;
    }
    return m;
}

Ocpp201Var *ocpp201PlaceAt(const Ocpp201VariableDef &row, _OCPP201_CV_Component_DataType &record, int evse, int entry)
{
    if (row.placeAt)
        return row.placeAt(record, evse, entry);
    return row.place ? row.place(record) : nullptr;
}

Ocpp201Var *ocpp201PlaceOf(const Ocpp201VariableDef &row, _OCPP201_CV_Component_DataType &record, int evse,
                           const char *instance, int guns)
{
    guns = qBound(0, guns, OCPP201_EVSE_BLOCKS - 1);
    switch (row.evse) {
    case Ocpp201Evse::Station:
        evse = 0;
        break;
    case Ocpp201Evse::Gun:
        if (evse < 1 || evse > guns)
            return nullptr;
        break;
    case Ocpp201Evse::StationOrGun:
        if (evse < 0 || evse > guns)
            return nullptr;
        break;
    }
    int entry = 0;
    if (row.entries > 0) {
        bool ok = false;
        const int number = QByteArray(instance).toInt(&ok, 10);
        if (!ok || number < row.firstEntry || number >= row.firstEntry + row.entries)
            return nullptr;
        entry = number - row.firstEntry;
    }
    return ocpp201PlaceAt(row, record, evse, entry);
}

Ocpp201VariableRegistration::Ocpp201VariableRegistration(const Ocpp201VariableDef &row)
{
    QMutexLocker lock(&g_addedLock);
    m_id = g_nextId++;
    g_added.emplace_back(m_id, row);
}

Ocpp201VariableRegistration::~Ocpp201VariableRegistration()
{
    QMutexLocker lock(&g_addedLock);
    for (auto i = g_added.begin(); i != g_added.end(); ++i) {
        if (i->first == m_id) {
            g_added.erase(i);
            return;
        }
    }
}
