// Bounded random input for the parameter-file readers: garbage INI files read
// whole and key by key through the store must never crash, overrun a field or
// leave a text field unterminated.
#include "CIniRW.h"
#include "Ocpp201Components.h"
#include "records/Ocpp16Keys.h"
#include "records/SysPileParam.h"

#include "TempWorkTree.h"

#include <QByteArray>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

namespace {

// Section names, INI punctuation, Qt's "@" value notations and known key names let random text
// reach the code behind real settings, not only the line splitter. The 20-digit number is beyond
// any 64-bit integer.
const char *const kFragments[] = {
    "[SYS]\n",
    "[KEY]\n",
    "[ModbusTCP]\n",
    "[",
    "]",
    "=",
    "\"",
    "\\",
    ",",
    ";",
    "#",
    "\n",
    "\r\n",
    " ",
    "@Variant(",
    "@ByteArray(",
    "@Invalid()",
    "\\x",
    "\\0",
    "%",
    "\xc3\xa9",
    "\xff\xfe",
    "\t",
    "ocppUrl=",
    "password=enc:v1:",
    "qeb_ocpp_key=",
    "soc_strategy_value=",
    "billFEEShow=",
    "Qun_Cnt=",
    "MeterValuesSampledData=",
    "HeartbeatInterval=",
    "LocalPreAuthorize=",
    "TransactionSerialNo=",
    "99999999999999999999",
    "-1",
    "true",
    "a,b,c",
};

// Glues together up to 59 parts, each picked with equal chance from a known fragment, a run of one
// letter or raw bytes. Zero parts is possible, so an empty file is among the inputs.
QByteArray randomIni(std::mt19937 &rng)
{
    QByteArray out;
    const int parts = int(rng() % 60);
    for (int i = 0; i < parts; ++i) {
        switch (rng() % 3) {
        case 0:
            out += kFragments[rng() % (sizeof kFragments / sizeof kFragments[0])];
            break;
        case 1:
            // A run can reach 699 letters, to press on the fixed-size text fields that the test
            // checks for a terminator.
            out += QByteArray(int(rng() % 700), char('a' + rng() % 26));
            break;
        default:
            // Up to 15 bytes of any value, NUL included, so the readers also meet binary data and
            // broken UTF-8.
            for (int k = int(rng() % 16); k > 0; --k)
                out += char(rng() % 256);
        }
    }
    return out;
}

// Takes the array by reference so that N is the field's real size. The search stops at N, so a
// field without a terminator gives false instead of a read into the field behind it.
template <size_t N>
bool terminated(const char (&field)[N])
{
    return std::memchr(field, 0, N) != nullptr;
}

} // namespace

TEST(IniFileFuzz, GarbageParameterFilesAreReadSafely)
{
    testsupport::TempWorkTree tree;
    tree.writeFile("../setting/install_defaults.ini", "[SYS]\nqeb_ocpp_key=3F71E0C9-2B6D-4A58-9E1C-D47A06B3F215\n");
    // The fixed seed repeats the same inputs on each run of a build, so a failing round can be
    // reproduced.
    std::mt19937 rng(424242);
    const char *files[] = {SYS_PARAM_DC_FILE, SYS_PARAM_AC_FILE, OCPP_KEY_DC_FILE, OCPP_KEY_AC_FILE};
    CIniRW rw;
    for (int round = 0; round < 150; ++round) {
        for (const char *file : files) {
            // The name depends on the round alone: the four passes of a round rewrite one path,
            // and the next round moves to a new one.
            const QString name = QStringLiteral("../setting/fuzz%1.ini").arg(round);
            ASSERT_TRUE(tree.writeFile(file, randomIni(rng)));
            // Empty section and key with no target ask for the whole file, which must report
            // success even for garbage. The keyed reads below ignore their results, because random
            // text may or may not hold the key.
            EXPECT_TRUE(rw.IniFileRead(file, "", "", nullptr));
            QVariant v;
            rw.IniFileRead(file, "SYS", "password", &v);
            rw.IniFileRead(file, "KEY", "MeterValuesSampledData", &v);
            rw.IniFileWrite(file, "SYS", "qrCode", QStringLiteral("x"));
            ASSERT_TRUE(tree.writeFile(name, randomIni(rng)));
            rw.IniFileRead(name, "SYS", "ocppUrl", &v);
        }
        rw.IniFileLoad_modbus_TransactionSerialNo(0);
        // Checked after all four files were read, so the records show what the whole round left in
        // them.
        for (const _SYS_pile_PARAM &p : g_SYS_pileparam) {
            ASSERT_TRUE(terminated(p.ocppUrl) && terminated(p.password) && terminated(p.qeb_ocpp_key)
                        && terminated(p.qrCode) && terminated(p.pileCode));
        }
        for (const _OCPP16_KEYS &k : ocpp16_keys) {
            ASSERT_TRUE(terminated(k.MeterValuesSampledData) && terminated(k.ConnectorPhaseRotation));
        }
    }
    // The records are global; putting the defaults back keeps the garbage of the last round away
    // from later tests in the same process.
    for (int i = 0; i < PILE_COUNT; ++i) {
        g_SYS_pileparam[i] = _SYS_pile_PARAM();
        ocpp16_keys[i].setDefault();
    }
}

// The OCPP 2.0.1 component file and the board's chip-id file, garbled: the
// load must keep every text of the device model terminated and in its field.
TEST(IniFileFuzz, GarbageComponentFilesAreReadSafely)
{
    testsupport::TempWorkTree tree;
    // The numbers sit just outside common types: 4294967296 is one above the unsigned 32-bit
    // maximum, -2147483649 one below the signed minimum, and 1e39 is too large for a float.
    const char *const fragments[] = {
        "[SecurityCtrlr]\n",
        "SecurityCtrlr.BasicAuthPassword.value=",
        "SecurityCtrlr.Identity.value=",
        "[TransactionSN]\n",
        "TransactionSN.Base=",
        "TransactionSN.SerialNo=",
        "[ChargingStation]\n",
        "ChargingStation.EVSE_01.Power.value=",
        "ChargingStation.EVSE_12.Connector_1.ConnectorType.value=",
        "[AlignedDataCtrlr]\n",
        "AlignedDataCtrlr.SendDuringIdle.evse=",
        "AlignedDataCtrlr.Measurands.value=",
        "[TxCtrlr]\n",
        "TxCtrlr.TxStartPoint.value=",
        "TxCtrlr.TxStartPoint.mutanility=",
        "[OtherConfig]\n",
        "OtherConfig.BootReason=",
        "[SupportAct]\n",
        "SupportAct.chargingRateUnitNotSupport=",
        "enc:v1:",
        "[ConnectedEV]\n",
        "ConnectedEV_03.ProtocolSupportedByEV_07.value=",
        "4294967296",
        "-2147483649",
        "1e39",
        "nan",
        "true",
        ",",
        "\"",
        "\n",
        "=",
        "\xc3\xa9",
        "\xf0\x9f\x98\x80",
        ":",
        " ",
    };
    std::mt19937 rng(20201);
    // Captures the generator by reference, so each call continues one sequence and the two files
    // of a round get different text.
    auto garbage = [&](int parts) {
        QByteArray out;
        for (int i = 0; i < parts; ++i) {
            switch (rng() % 3) {
            case 0:
                out += fragments[rng() % (sizeof fragments / sizeof fragments[0])];
                break;
            case 1:
                out += QByteArray(int(rng() % 600), char('a' + rng() % 26));
                break;
            default:
                for (int k = int(rng() % 12); k > 0; --k)
                    out += char(rng() % 256);
            }
        }
        return out;
    };
    CIniRW rw;
    for (int round = 0; round < 80; ++round) {
        // Set to 0 through 12 before the load, because the EVSE number read from the file is
        // checked against this count below.
        g_SYS_pileparam[0].Qun_Cnt = uint8_t(rng() % 13);
        ASSERT_TRUE(tree.writeFile(OCPP_COMPONENT201_DC_FILE, garbage(int(rng() % 80))));
        ASSERT_TRUE(tree.writeFile("../board/sys/class/sunxi_info/sys_info", garbage(int(rng() % 12))));
        rw.IniFileRead(OCPP_COMPONENT201_DC_FILE, "", "", nullptr);
        _OCPP201_CV_Component_DataType &c = ocpp20_Components[0];
        for (const Ocpp201VariablePlace &p : ocpp201VariablePlaces(c)) {
            ASSERT_TRUE(terminated(p.variable->stringValue) && terminated(p.variable->valuesList)
                        && terminated(p.variable->instance));
        }
        ASSERT_TRUE(terminated(c.transactionSnBase) && terminated(c.chargingRateUnitNotSupport));
        const int evse = c.AlignedDataCtrlr.SendDuringIdle.evse;
        // With a count of 3, for example, only 0 to 3 may remain, whatever number the file held.
        ASSERT_TRUE(evse >= 0 && evse <= g_SYS_pileparam[0].Qun_Cnt);
        // Garbage in the file must still end as one of the two units, never as an empty or foreign
        // text.
        const QByteArray unit = c.chargingRateUnitNotSupportText();
        ASSERT_TRUE(unit == "A" || unit == "W");
    }
    g_SYS_pileparam[0] = _SYS_pile_PARAM();
    ocpp20_Components[0].setDefaults();
}
