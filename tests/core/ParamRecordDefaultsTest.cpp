// Built-in values of the pile parameter and OCPP 1.6 key records, before any
// file is read.
#include "KeyRecords.h"
#include "records/Ocpp16Keys.h"
#include "records/SysPileParam.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// One expected key row. The value is kept as text so that boolean, integer and list keys fit in
// one table; valueText() turns the live value into the same form before comparing.
struct KeyCase {
    const char *name;
    // Compared with int(r.type), so these numbers have to match the numeric values of the key type
    // enum.
    int type; // 1 boolean, 2 integer, 3 list
    // Checked twice for each key: against the key table's entry and against the code stored in the
    // pile's own record.
    int32_t access;
    std::string value; // "true"/"false", decimal, or list text
};

// The adjacent literals join into one text of 119 characters whose only space follows the first
// comma. It must stay defined above kKeys: objects in one source file are initialised in order of
// definition, and a row of kKeys copies this string.
const std::string kSampled =
    "Energy.Active.Import.Interval, Power.Active.Import,Current.Import,Voltage,Temperature,SoC,"
    "Energy.Active.Import.Register";

// The order of the rows matters: row i is compared with ocpp16KeyTable[i], which holds key number
// i + 1. BlinkRepeat at index 3 is therefore key 4, and a row inserted in the wrong place makes
// the rows after it fail too.
const KeyCase kKeys[] = {
    {"AllowOfflineTxForUnknownId", 1, 6, "false"},
    {"AuthorizationCacheEnabled", 1, 6, "false"},
    {"AuthorizeRemoteTxRequests", 1, 6, "true"},
    {"BlinkRepeat", 2, 6, "96"},
    {"ClockAlignedDataInterval", 2, 6, "96"},
    {"ConnectionTimeOut", 2, 6, "30"},
    {"ConnectorPhaseRotation", 3, 6, "0.RST"},
    {"ConnectorPhaseRotationMaxLength", 2, 4, "3"},
    {"GetConfigurationMaxKeys", 2, 4, "50"},
    {"HeartbeatInterval", 2, 6, "30"},
    {"LightIntensity", 2, 6, "100"},
    {"LocalAuthorizeOffline", 1, 6, "false"},
    {"LocalPreAuthorize", 1, 6, "false"},
    {"MaxEnergyOnInvalidId", 2, 6, "300000"},
    {"MeterValuesAlignedData", 3, 6, "Energy.Active.Import.Register"},
    {"MeterValuesAlignedDataMaxLength", 2, 4, "50"},
    {"MeterValuesSampledData", 3, 6, kSampled},
    {"MeterValuesSampledDataMaxLength", 2, 4, "50"},
    {"MeterValueSampleInterval", 2, 6, "15"},
    {"MinimumStatusDuration", 2, 6, "30"},
    {"NumberOfConnectors", 2, 4, "2"},
    {"ResetRetries", 2, 6, "3"},
    {"StopTransactionOnEVSideDisconnect", 1, 6, "true"},
    {"StopTransactionOnInvalidId", 1, 6, "true"},
    {"StopTxnAlignedData", 3, 6, "Energy.Active.Import.Register"},
    {"StopTxnAlignedDataMaxLength", 2, 4, "2"},
    {"StopTxnSampledData", 3, 6, "Energy.Active.Import.Register"},
    {"StopTxnSampledDataMaxLength", 2, 4, "2"},
    {"SupportedFeatureProfiles", 3, 4, "Core"},
    {"SupportedFeatureProfilesMaxLength", 2, 4, "0"},
    {"TransactionMessageAttempts", 2, 6, "3"},
    {"TransactionMessageRetryInterval", 2, 6, "3"},
    {"UnlockConnectorOnEVSideDisconnect", 1, 4, "false"},
    {"WebSocketPingInterval", 2, 6, "15"},
    {"LocalAuthListEnabled", 1, 6, "true"},
    {"LocalAuthListMaxLength", 2, 4, "100"},
    {"SendLocalListMaxLength", 2, 4, "100"},
    {"ReserveConnectorZeroSupported", 1, 4, "false"},
    {"ChargeProfileMaxStackLevel", 2, 4, "0"},
    {"ChargingScheduleAllowedChargingRateUnit", 3, 4, "Current,Power"},
    {"ChargingScheduleMaxPeriods", 2, 4, "0"},
    {"ConnectorSwitch3to1PhaseSupported", 1, 4, "false"},
    {"MaxChargingProfilesInstalled", 2, 4, "0"},
};

// Picks the typed accessor from the table entry's type and renders the result in the text form
// KeyCase uses, for example integer 96 as "96". A type outside the three cases gives "?", which
// equals no expected value, so the comparison fails instead of passing unnoticed.
std::string valueText(const _OCPP16_KEYS &k, const Ocpp16KeyInfo &r)
{
    switch (r.type) {
    case OCPP16_BOOL:
        return ocpp16Bool(k, r) ? "true" : "false";
    case OCPP16_INT:
        return std::to_string(ocpp16Int(k, r));
    case OCPP16_LIST:
        return std::string(ocpp16List(k, r));
    }
    return "?";
}

} // namespace

TEST(ParamRecordDefaults, Ocpp16KeysEveryKeyWithAccessAndValue)
{
    // The loop below runs to OCPP16_KEY_COUNT but indexes kKeys, so a key added to the table needs
    // both a row above and a new number here; otherwise the loop would read past the end of kKeys.
    static_assert(sizeof kKeys / sizeof kKeys[0] == 43, "all 43 keys");
    for (int pile = 0; pile < PILE_COUNT; ++pile) {
        const _OCPP16_KEYS &k = ocpp16_keys[pile];
        for (int i = 0; i < OCPP16_KEY_COUNT; ++i) {
            const Ocpp16KeyInfo &r = ocpp16KeyTable[i];
            const KeyCase &c = kKeys[i];
            // Adds the key name and pile number to a failure message, since the expectations below
            // have the same source position for each key.
            SCOPED_TRACE(std::string(c.name) + " pile " + std::to_string(pile));
            EXPECT_STREQ(r.name, c.name); // key number = position + 1
            EXPECT_EQ(int(r.type), c.type);
            EXPECT_EQ(r.access, c.access);
            EXPECT_EQ(ocpp16Access(k, r), c.access); // stored code
            EXPECT_EQ(valueText(k, r), c.value);
        }
    }
}

TEST(ParamRecordDefaults, Ocpp16ListsByteExactAndMembersNamedAfterKeys)
{
    const _OCPP16_KEYS &k = ocpp16_keys[0];
    // Fatal on purpose: the next steps use 119 and 120 as fixed positions and would compare the
    // wrong bytes if the text changed length.
    ASSERT_EQ(kSampled.size(), 119u);
    // 120 bytes are the 119 characters plus the terminating NUL, so a missing terminator fails
    // here as well.
    EXPECT_EQ(std::memcmp(k.MeterValuesSampledData, kSampled.c_str(), 120), 0);
    // Starts at the terminator and runs to the end of the 512-byte field, so leftovers behind the
    // text are found, not just a wrong text.
    for (size_t i = 119; i < sizeof k.MeterValuesSampledData; ++i)
        ASSERT_EQ(k.MeterValuesSampledData[i], 0) << "zero-filled at " << i;
    EXPECT_EQ(sizeof k.MeterValuesSampledData, 512u);
    EXPECT_EQ(k.HeartbeatInterval, 30);
    EXPECT_EQ(k.HeartbeatInterval_Access, 6);
    EXPECT_EQ(k.NumberOfConnectors_Access, 4);
    EXPECT_TRUE(k.LocalAuthListEnabled);
    // An empty result means that no key differs between the two piles, which extends the checks on
    // pile 0 to pile 1.
    EXPECT_EQ(testsupport::differingKeys(ocpp16_keys[0], ocpp16_keys[1]), "");
}

TEST(ParamRecordDefaults, PileParametersBeforeAnyFile)
{
    // Reads the live global records, so it holds only while no earlier test in the same process
    // has loaded or changed them.
    for (const _SYS_pile_PARAM &p : g_SYS_pileparam) {
        EXPECT_EQ(p.keepLiveNum, 10);
        EXPECT_EQ(p.keepLiveInterval, 30);
        EXPECT_EQ(p.rateTemplate.version, -1);
        EXPECT_EQ(p.rateTemplate.nums, 48);
        EXPECT_EQ(p.rateTemplate.loss_rate, 10000);
        EXPECT_EQ(p.rateTemplate.stages[0].start_time, 0x0000);
        // Stage times carry hours and minutes as hex digits. The last of the 48 stages ends at
        // 0x2400, not at 0x0000, so its end stays greater than its start.
        EXPECT_EQ(p.rateTemplate.stages[47].end_time, 0x2400);
        EXPECT_TRUE(p.eth0Gateway.isEmpty());
        EXPECT_TRUE(p.video_Initial.isEmpty());
        EXPECT_EQ(p.updateFirmwareType, 0);
        EXPECT_EQ(p.emergency_stop_Lock_Enable, 0);
        EXPECT_EQ(p.manually_clear_emergency_stop, 0);
        EXPECT_EQ(p.ad_PlayMode, 0);
        EXPECT_EQ(p.ocppVersion, 0);
        EXPECT_EQ(p.modbus_TransactionSerialNo, 0u);
        EXPECT_EQ(p.pileCode[0], '\0');
        EXPECT_EQ(p.qeb_ocpp_key[0], '\0');
    }
}

TEST(ParamRecordDefaults, PileParameterFieldWidths)
{
    // Used only as an operand of sizeof; no value in it is read.
    const _SYS_pile_PARAM p;
    struct {
        const char *field;
        // Widths are in bytes and include the terminator of a text: a terminated text in the
        // 25-byte chargeBoxSerialNumber has at most 24 characters. For the numeric members the
        // width pins the integer type, such as 2 bytes for keepLiveNum.
        size_t got, want;
    } widths[] = {
        {"pileCode", sizeof p.pileCode, 32},
        {"password", sizeof p.password, 64},
        {"ocppUrl", sizeof p.ocppUrl, 256},
        {"serverIP", sizeof p.serverIP, 128},
        {"wifi_pass", sizeof p.wifi_pass, 128},
        {"diagnosticsLocation", sizeof p.diagnosticsLocation, 512},
        {"chargeBoxSerialNumber", sizeof p.chargeBoxSerialNumber, 25},
        {"chargePointVendor", sizeof p.chargePointVendor, 50},
        {"qrCode", sizeof p.qrCode, 512},
        {"ftpsCert", sizeof p.ftpsCert, 256},
        {"password1", sizeof p.password1, 33},
        {"qeb_ocpp_key", sizeof p.qeb_ocpp_key, 128},
        {"EMeterFactoryChanged", sizeof p.EMeterFactoryChanged, 13},
        {"modbus_TransactionSerialNo", sizeof p.modbus_TransactionSerialNo, 8},
        {"keepLiveNum", sizeof p.keepLiveNum, 2},
        {"SYS_officetime", sizeof p.SYS_officetime, 4},
    };
    for (const auto &w : widths)
        EXPECT_EQ(w.got, w.want) << w.field;
}
