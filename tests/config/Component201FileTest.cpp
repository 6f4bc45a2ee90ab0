// The OCPP 2.0.1 component file: the reading rule on a small fixture, the
// steps of the start-up load that do more than read a key, the run-time
// values and the one-variable writer.
#include "CIniRW.h"

#include "ConfigTree.h"
#include "IniText.h"
#include "Ocpp201Components.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "records/TextField.h"

#include <QFile>
#include <gtest/gtest.h>
#include <vector>

namespace {

const QString kDevice = QStringLiteral("../setting/ocpp_component201_DC.ini");
const QString kChipFile = QStringLiteral("../board/sys/class/sunxi_info/sys_info");

// A component-file tree with the device model and the gun limits put back
// to their built-in values before and after.
class ComponentTree : public ConfigTree {
public:
    // Both ends reset because g_SYS_QunPARAM is process-wide: a Gun_Max_PW set by one test would
    // otherwise turn up as a power limit in the next, and a test run before this one may have left
    // values too.
    ComponentTree() { resetGuns(); }
    ~ComponentTree() { resetGuns(); }
    static void resetGuns()
    {
        // Assigning a fresh value-initialised record clears the whole gun entry, so a test that
        // needs a limit or another gun field has to set it after constructing the tree.
        for (auto &g : g_SYS_QunPARAM)
            g = _SYS_Qun_PARAM();
    }
    // The reference points into a global, so one taken before load() shows the new values
    // afterwards. That is also why a const method can hand out something writable.
    _OCPP201_CV_Component_DataType &dm() const { return ocpp20_Components[0]; }
    // With empty section and key names the call runs the load of the component file into the
    // global model. Results are then read through dm() for memory and through value() or has() for
    // the file.
    void load() const { CIniRW().IniFileRead(kDevice, QString(), QString(), nullptr); }
    // Sets keys through the settings layer (the process caches each INI
    // file; a file rewritten behind its back may be read stale).
    void setKeys(const std::vector<std::pair<QString, QString>> &keys, bool clear = false) const
    {
        // With clear set, keys not listed disappear; without it the listed keys are merged into
        // what the file already holds. An empty list with clear set gives the "key absent"
        // starting point that several tests need.
        auto s = ini::open(kDevice);
        if (clear)
            s->clear();
        for (const auto &k : keys)
            s->setValue(k.first, k.second);
        // Pushes the change out to the file, so that a following load or a raw readFile() works on
        // the new keys and not on pending ones.
        s->sync();
    }
    // QSettings parses an unquoted comma text into a string list, so the raw value goes through
    // ini::text to be compared as one plain text such as "A,B".
    QString value(const QString &key) const { return ini::text(raw(kDevice, key)); }
    bool has(const QString &key) const { return rawContains(kDevice, key); }
};

// Sets the type alone. The limits are not taken from this record in the table test but passed to
// the reader as separate arguments.
Ocpp201Var variable(DataEnumType type)
{
    Ocpp201Var v;
    v.dataType = type;
    return v;
}

} // namespace

// Each row starts from a chosen value in memory, runs the single-key reader once, and is judged
// twice: the memory slot right after the read, and the key's text in the file after the settings
// have been synced.
TEST(ComponentFile, ReadingRuleTable)
{
    ComponentTree tree;
    // The section name is repeated inside the key, so the full path of a row is "G/G.b1.value".
    // Rows such as b4, i5, s4, d4, x2 and m4 have no line here on purpose, to exercise absent
    // keys. l1 is quoted and reaches the reader as one string, while l3 is unquoted and comes as a
    // list.
    tree.writeFile(kDevice, "[G]\n"
                            "G.b1.value=TRUE\nG.b2.value=False\nG.b3.value=yes\nG.b5.value=\n"
                            "G.i1.value=12ab\nG.i2.value=50\nG.i3.value=0\nG.i4.value=-7\n"
                            "G.l1.value=\"A,B,CDEF\"\nG.l2.value=ABCDEFGH\nG.l3.value=A,B\n"
                            "G.s1.value=12\nG.s2.value=ABCDEFGH\nG.s3.value=exact\n"
                            "G.d1.value=abc\nG.d2.value=2.5\nG.d3.value=99.5\n"
                            "G.x1.value=kept\n"
                            "G.m1.mutanility=readonly\nG.m2.mutanility=WriteOnly\nG.m3.mutanility=\n");
    struct Case {
        const char *key;
        DataEnumType type;
        // A limit of 0 means no limit: i4 with 0 and 0 keeps -7, while i3 with a lower limit of 1
        // raises 0 to 1. For texts the limits count characters, so s1 with a lower limit of 5
        // turns "12" into "00012" and s2 with an upper limit of 4 keeps "ABCD".
        QVariant lower, upper;
        const char *current; // value before the read (text of its slot)
        const char *memory; // value after the read
        // An empty string and nullptr differ here: "" demands a present key with empty text, as in
        // l2, and nullptr demands that the read did not create the key, as in x2.
        const char *file; // the key's text afterwards; nullptr: absent
    };
    // Bad input is handled by type. A boolean that is not recognised becomes false even if memory
    // held true, but a number falls back to the current value. Clamping a number leaves the file
    // alone (d3: 60 in memory, 99.5 on disk), whereas a corrected text is written back. For l1,
    // "A,B,CDEF" is cut at 6 characters to "A,B,CD"; the last item is now incomplete, so it goes
    // together with its comma and "A,B" remains.
    const Case cases[] = {
        {"G.b1.value", DATA_BOOLEAN, 0, 0, "0", "1", "TRUE"},
        {"G.b2.value", DATA_BOOLEAN, 0, 0, "1", "0", "False"},
        {"G.b3.value", DATA_BOOLEAN, 0, 0, "1", "0", "false"},
        {"G.b4.value", DATA_BOOLEAN, 0, 0, "1", "0", "false"}, // absent, built-in true
        {"G.b5.value", DATA_BOOLEAN, 0, 0, "1", "0", "false"}, // empty
        {"G.i1.value", DATA_INTEGER, 0, 0, "30", "30", "30"}, // letters: the current value back
        {"G.i2.value", DATA_INTEGER, 0, 10.0f, "5", "10", "50"}, // clamped in memory only
        {"G.i3.value", DATA_INTEGER, 1.0f, 0, "30", "1", "0"}, // lower limit only
        {"G.i4.value", DATA_OPTIONLIST, 0, 0, "2", "-7", "-7"},
        {"G.i5.value", DATA_OPTIONLIST, 0, 0, "2", "2", "2"}, // absent: written, kept
        {"G.l1.value", DATA_MEMBERLIST, 0, 6.0f, "", "A,B", "A,B"}, // the cut item is dropped
        {"G.l2.value", DATA_SEQUENCELIST, 0, 6.0f, "x", "", ""}, // no comma left: empty
        {"G.l3.value", DATA_MEMBERLIST, 10.0f, 0, "", "A,B", "A,B"}, // unquoted list, never filled
        {"G.s1.value", DATA_STRING, 5.0f, 0, "", "00012", "00012"}, // filled on the left
        {"G.s2.value", DATA_DATETIME, 0, 4.0f, "", "ABCD", "ABCD"},
        {"G.s3.value", DATA_STRING, 2.0f, 5.0f, "", "exact", "exact"},
        {"G.s4.value", DATA_STRING, 0, 0, "+00:00", "+00:00", "+00:00"}, // absent: current text
        {"G.d1.value", DATA_DECIMAL, 0, 0, "5", "5", "5"},
        {"G.d2.value", DATA_DECIMAL, 0, 0, "-1", "2.5", "2.5"},
        {"G.d3.value", DATA_DECIMAL, 0, 60.0f, "-1", "60", "99.5"},
        {"G.d4.value", DATA_DECIMAL, 0, 0, "1e+06", "1e+06", "1e+06"}, // six significant digits
        {"G.x1.value", DataEnumType(9), 0, 0, "", "", "kept"}, // unknown type: untouched
        {"G.x2.value", DataEnumType(-1), 0, 0, "", "", nullptr},
    };
    // Reads the one member that belongs to the type, as text, so that a single expected column
    // serves all rows. Unknown types fall to the text slot, which must still be as it was. Six
    // significant digits make a million print as "1e+06".
    auto slot = [](const Ocpp201Var &v, DataEnumType t) -> QString {
        switch (t) {
        case DATA_BOOLEAN:
            return QString::number(int(v.boolValue));
        case DATA_INTEGER:
        case DATA_OPTIONLIST:
            return QString::number(int(v.intValue));
        case DATA_DECIMAL:
            return QString::number(double(v.decimalValue), 'g', 6);
        default:
            return QString::fromUtf8(ocpp201Text(v));
        }
    };
    {
        auto s = ini::open(kDevice);
        // While the group is open the reader gets keys relative to it. The later file check runs
        // outside the group and must add the "G/" prefix itself.
        s->beginGroup(QStringLiteral("G"));
        for (const Case &c : cases) {
            Ocpp201Var v = variable(c.type);
            // Seeds the same slot that the lambda reads back. Unknown types seed the text,
            // matching the lambda's default branch.
            switch (c.type) {
            case DATA_BOOLEAN:
                v.boolValue = uint8_t(QByteArray(c.current).toInt());
                break;
            case DATA_INTEGER:
            case DATA_OPTIONLIST:
                v.intValue = QByteArray(c.current).toInt();
                break;
            case DATA_DECIMAL:
                v.decimalValue = QByteArray(c.current).toFloat();
                break;
            default:
                ocpp201SetText(v, c.current);
                break;
            }
            CIniRW().IniFileReadKEYPARAM_OCPP201_VariableValue(*s, QLatin1String(c.key), c.type, v, c.lower, c.upper);
            EXPECT_EQ(slot(v, c.type), QLatin1String(c.memory)) << c.key;
        }
        // The group is closed and the settings are synced before the second loop, which looks at
        // the file through the tree and would otherwise depend on unwritten changes.
        s->endGroup();
        s->sync();
    }
    for (const Case &c : cases) {
        const QString key = QStringLiteral("G/") + QLatin1String(c.key);
        if (c.file)
            EXPECT_EQ(tree.value(key), QLatin1String(c.file)) << c.key;
        else
            EXPECT_FALSE(tree.has(key)) << c.key;
    }

    // Mutability: exact texts only; anything else keeps the value and is replaced.
    struct MutCase {
        const char *key;
        MutabilityEnumType before, after;
        const char *file;
    };
    // Matching is case-sensitive: "readonly" is not taken, so m1 keeps ReadWrite and the file text
    // is replaced by it. In m4 the absent key is created as ReadWrite while memory keeps
    // WriteOnly, so file and memory can differ after one read.
    const MutCase muts[] = {
        {"G.m1.mutanility", MUTABILITY_READWRITE, MUTABILITY_READWRITE, "ReadWrite"}, // "readonly" not recognised
        {"G.m2.mutanility", MUTABILITY_READONLY, MUTABILITY_WRITEONLY, "WriteOnly"},
        {"G.m3.mutanility", MUTABILITY_READONLY, MUTABILITY_READONLY, "ReadOnly"},
        {"G.m4.mutanility", MUTABILITY_WRITEONLY, MUTABILITY_WRITEONLY, "ReadWrite"}, // absent
    };
    {
        auto s = ini::open(kDevice);
        s->beginGroup(QStringLiteral("G"));
        for (const MutCase &m : muts) {
            MutabilityEnumType v = m.before;
            CIniRW().IniFileReadKEYPARAM_OCPP201_mutanility(*s, QLatin1String(m.key), v);
            EXPECT_EQ(v, m.after) << m.key;
        }
        s->endGroup();
        s->sync();
    }
    for (const MutCase &m : muts)
        EXPECT_EQ(tree.value(QStringLiteral("G/") + QLatin1String(m.key)), QLatin1String(m.file)) << m.key;
}

// The stored EVSE number counts only from 0 to the gun count. With 4 guns, "4" is taken and "5"
// falls to 0, as do a negative number, a text that is no number and an absent key.
TEST(ComponentFile, SendDuringIdleBinding)
{
    ComponentTree tree;
    g_SYS_pileparam[0].Qun_Cnt = 4;
    const struct {
        const char *stored;
        int evse;
    } cases[] = {
        {"5", 0}, {"-1", 0}, {"3", 3}, {"4", 4}, {"x", 0}, {nullptr, 0},
    };
    for (const auto &c : cases) {
        // Without the clear, the key of the preceding case would still be there when the nullptr
        // case expects it to be absent.
        tree.setKeys({}, true);
        if (c.stored)
            tree.setKeys({{"AlignedDataCtrlr/AlignedDataCtrlr.SendDuringIdle.evse", c.stored}});
        // 9 is outside the range for 4 guns and is no expected result, so a 0 afterwards proves
        // that the load assigned it and did not just leave the old value.
        tree.dm().AlignedDataCtrlr.SendDuringIdle.evse = 9;
        tree.load();
        EXPECT_EQ(int(tree.dm().AlignedDataCtrlr.SendDuringIdle.evse), c.evse) << (c.stored ? c.stored : "absent");
        EXPECT_EQ(tree.has("AlignedDataCtrlr/AlignedDataCtrlr.SendDuringIdle.evse"), c.stored != nullptr)
            << "the load never creates the key";
    }
}

TEST(ComponentFile, PowerLimitsIdentityAndLocalListFlags)
{
    ComponentTree tree;
    _SYS_pile_PARAM &p = g_SYS_pileparam[0];
    // Two guns mean that only EVSE 1 and 2 receive a limit from their gun record. EVSE 0 stands
    // for the station and takes the pile's 240, and EVSE 3 stays at -1.
    p.Qun_Cnt = 2;
    p.pile_Max_PW = 240;
    copyText(p.pileCode, "PILE-0042");
    g_SYS_QunPARAM[gunIndex(0, 1)].Gun_Max_PW = 60;
    g_SYS_QunPARAM[gunIndex(0, 2)].Gun_Max_PW = 120;
    // One value lies below its gun's limit (45.5 against 60) and one above it (150 against 120),
    // which shows whether the load clamps against the gun limit.
    tree.writeFile(kDevice, "[ChargingStation]\nChargingStation.EVSE_01.Power.value=45.5\n"
                            "ChargingStation.EVSE_02.Power.value=150\n"
                            "[SecurityCtrlr]\nSecurityCtrlr.Identity.value=OLD-IDENTITY\n"
                            "[LocalAuthListCtrlr]\nLocalAuthListCtrlr.Available.value=false\n");
    auto &la = tree.dm().LocalAuthListCtrlr;
    // The flags start at 0 so that a later 1 can come only from the load. With Available false the
    // load leaves them untouched, so the same zeros must still be there.
    la.Entries.enabledFlag = 0;
    la.ItemsPerMessage.enabledFlag = 0;
    la.BytesPerMessage.enabledFlag = 0;
    tree.load();

    const auto &e = tree.dm().EVSE;
    EXPECT_FLOAT_EQ(e[1].Power.decimalValue, 45.5f);
    EXPECT_FLOAT_EQ(e[1].Power.maxSetValue, 60.0f);
    // The order of steps in the load matters: the value is read while no gun limit is in force,
    // and 120 is stored as MaxSet afterwards. 150 therefore survives above its own limit; setting
    // MaxSet first would clamp it.
    EXPECT_FLOAT_EQ(e[2].Power.decimalValue, 150.0f) << "read before its MaxSet is set";
    EXPECT_FLOAT_EQ(e[2].Power.maxSetValue, 120.0f);
    EXPECT_FLOAT_EQ(e[0].Power.maxSetValue, 240.0f);
    EXPECT_FLOAT_EQ(e[3].Power.maxSetValue, -1.0f) << "no gun 3";
    EXPECT_EQ(tree.value("ChargingStation/ChargingStation.EVSE_01.Power.value"), "45.5") << "the file keeps its value";
    EXPECT_EQ(tree.value("ChargingStation/ChargingStation.EVSE_02.Power.value"), "150");

    // The pile code replaces the stored identity in memory and in the file, so "OLD-IDENTITY" does
    // not survive the load.
    EXPECT_EQ(ocpp201Text(tree.dm().SecurityCtrlr.Identity), QByteArray("PILE-0042"));
    EXPECT_EQ(tree.value("SecurityCtrlr/SecurityCtrlr.Identity.value"), "PILE-0042");
    EXPECT_EQ(int(la.Entries.enabledFlag), 0) << "Available false: flags as they were";

    // A changed gun limit gives a new MaxSet at the next start; Available
    // true sets the three flags.
    g_SYS_QunPARAM[gunIndex(0, 1)].Gun_Max_PW = 30;
    // This merges one key and keeps the Power entries, so the second load sees the same 45.5 with
    // the new gun limit of 30. The value is again left above its limit.
    tree.setKeys({{"LocalAuthListCtrlr/LocalAuthListCtrlr.Available.value", "true"}});
    tree.load();
    EXPECT_FLOAT_EQ(e[1].Power.maxSetValue, 30.0f);
    EXPECT_FLOAT_EQ(e[1].Power.decimalValue, 45.5f);
    EXPECT_EQ(int(la.Entries.enabledFlag), 1);
    EXPECT_EQ(int(la.ItemsPerMessage.enabledFlag), 1);
    EXPECT_EQ(int(la.BytesPerMessage.enabledFlag), 1);
}

TEST(ComponentFile, RunTimeValuesAtStart)
{
    ComponentTree tree;
    g_SYS_pileparam[0].Qun_Cnt = 1;
    // The text has 26 + 10 + 4 = 40 characters. Memory takes the first 32, which end in "012345",
    // and the file must keep the rest.
    const QString base40 = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789WXYZ");
    tree.writeFile(kDevice, "[OtherConfig]\nOtherConfig.BootReason=4\nOtherConfig.UpdateId=17\n"
                            "OtherConfig.WhiteListVersion=12\nOtherConfig.monitoringBase=1\n"
                            "OtherConfig.SupportRebootEVSE=abc\n"
                            "[SupportAct]\nSupportAct.BaseReportSummary=TRUE\nSupportAct.chargingRateUnitNotSupport=w\n"
                            "[TransactionSN]\nTransactionSN.Base="
                                + base40.toLatin1()
                                + "\n"
                                  "TransactionSN.SerialNo=4294967295\n");
    // The key is missing from the fixture, so this value has to survive the load and be written
    // out as "3".
    tree.dm().monitoringLevel = 3;
    tree.load();
    const auto &c = tree.dm();
    EXPECT_EQ(int(c.BootReason), 4);
    EXPECT_EQ(g_SYS_pileparam[0].updateFirmwareRequestId, 17);
    // The boot reason is used up by one load: memory gets the stored 4 and the file goes back to
    // 3, so a restart without a newly stored reason does not report 4 again. The update id is
    // treated likewise: it moves to the pile record and the file returns to -1.
    EXPECT_EQ(tree.value("OtherConfig/OtherConfig.BootReason"), "3") << "one boot only";
    EXPECT_EQ(tree.value("OtherConfig/OtherConfig.UpdateId"), "-1");
    EXPECT_EQ(int(c.WhiteListVersion), 12);
    EXPECT_EQ(int(c.monitoringBase), 1);
    EXPECT_EQ(int(c.monitoringLevel), 3);
    EXPECT_EQ(tree.value("OtherConfig/OtherConfig.monitoringLevel"), "3") << "absent: the current value";
    EXPECT_EQ(int(c.SupportRebootEVSE), 0) << "not a number";
    // This flag is stricter than the boolean variables of the table test, where "TRUE" counts as
    // true. Passing it through the other reader would change the result.
    EXPECT_EQ(int(c.BaseReportSummary), 0) << "only \"true\" exactly";
    EXPECT_EQ(c.chargingRateUnitNotSupportText(), QByteArray("W"));
    EXPECT_EQ(c.transactionSnBaseText(), base40.left(32).toLatin1());
    EXPECT_EQ(tree.value("TransactionSN/TransactionSN.Base"), base40) << "the file keeps all 40";
    // 4294967295 is the largest unsigned 32-bit number. A signed conversion on the way would give
    // -1 or fail, and the transaction counter would lose its place.
    EXPECT_EQ(uint32_t(c.transactionSnSerialNo), 4294967295u);

    // Absent keys: the built-in values, written back; a second load keeps
    // what the first one read.
    tree.setKeys({}, true);
    tree.setKeys({{"SupportAct/SupportAct.BaseReportSummary", "true"},
                  {"SupportAct/SupportAct.chargingRateUnitNotSupport", "A"}});
    // Memory has to go back to the built-in values as well as the file being emptied; otherwise
    // absent keys would keep the values of the first load, such as 12 for the white-list version.
    tree.dm().setDefaults();
    tree.load();
    EXPECT_EQ(int(c.BaseReportSummary), 1);
    EXPECT_EQ(c.chargingRateUnitNotSupportText(), QByteArray("A"));
    EXPECT_EQ(int(c.BootReason), BOOT_POWER_UP);
    EXPECT_EQ(tree.value("OtherConfig/OtherConfig.WhiteListVersion"), "0");
    EXPECT_EQ(tree.value("OtherConfig/OtherConfig.SupportRebootEVSE"), "0");
    EXPECT_EQ(tree.value("TransactionSN/TransactionSN.SerialNo"), "0");
    EXPECT_FALSE(tree.has("TransactionSN/TransactionSN.Base")) << "no chip id: nothing written";
    // Memory holds 1 from the load before, so the 0 below shows that an empty text is read as
    // false and written back, not skipped in favour of the current value.
    tree.setKeys({{"SupportAct/SupportAct.BaseReportSummary", ""}});
    tree.load();
    EXPECT_EQ(int(c.BaseReportSummary), 0);
    EXPECT_EQ(tree.value("SupportAct/SupportAct.BaseReportSummary"), "false");
}

// The base is taken from the third line, after the colon, with blanks removed and cut to 32
// characters. In the first case eight groups of four give exactly 32; in the second, 35 characters
// lose "XYZ". The last three cases must leave both memory and file without a base.
TEST(ComponentFile, TransactionBaseFromTheChipId)
{
    ComponentTree tree;
    g_SYS_pileparam[0].Qun_Cnt = 1;
    const struct {
        const char *file;
        const char *base;
    } cases[] = {
        {"sunxi_platform    : sun50iw10p1\nsunxi_secure      : normal\n"
         "sunxi_chipid      : 3c00 4c04 8c0d 2c4e 8534 2a87 e7b6 1c2e\nsunxi_chiptype    : 00000400\n",
         "3c004c048c0d2c4e85342a87e7b61c2e"},
        {"a\nb\nchipid: 0123456789abcdef0123456789abcdefXYZ\nd", "0123456789abcdef0123456789abcdef"}, // 32 of 35
        {"a\nb\nchipid 1234\nd\n", nullptr}, // no ":" on the third line
        {"a\nb\nchipid: 1234\n", nullptr}, // three lines
        {nullptr, nullptr}, // no file
    };
    for (const auto &c : cases) {
        // An earlier case's chip file would otherwise feed the case that expects none.
        QFile::remove(tree.path(kChipFile));
        if (c.file)
            tree.writeFile(kChipFile, c.file);
        // A base stored by the previous case would be read as an ordinary key and hide what the
        // chip file yields, so both the file and the model are reset before the load.
        tree.setKeys({}, true);
        tree.dm().setDefaults();
        tree.load();
        if (c.base) {
            EXPECT_EQ(tree.dm().transactionSnBaseText(), QByteArray(c.base));
            // Only the start is compared, which leaves open whether the file holds more than the
            // 32 characters that memory keeps.
            EXPECT_TRUE(tree.value("TransactionSN/TransactionSN.Base").startsWith(QLatin1String(c.base)));
        } else {
            EXPECT_EQ(tree.dm().transactionSnBaseText(), QByteArray()) << "the built-in base stays";
            EXPECT_FALSE(tree.has("TransactionSN/TransactionSN.Base"));
        }
    }
}

// The setters follow two patterns. The boot reason goes to the file alone and is read back from
// there, while the other values change memory at once and are saved as well. Only pile 0 has this
// file behind it.
TEST(ComponentFile, RunTimeSetters)
{
    ComponentTree tree;
    CIniRW ini;
    EXPECT_EQ(ini.get_OCPP201_BootReason(0), 3) << "absent";
    EXPECT_TRUE(ini.set_OCPP201_BootReason(0, BOOT_FIRMWARE_UPDATE));
    EXPECT_EQ(ini.get_OCPP201_BootReason(0), 1);
    EXPECT_EQ(int(tree.dm().BootReason), BOOT_POWER_UP) << "memory is not changed";
    // The file is the DC pile's: another pile's reason is refused and leaves it.
    EXPECT_FALSE(ini.set_OCPP201_BootReason(1, BOOT_REMOTE_RESET));
    EXPECT_EQ(ini.get_OCPP201_BootReason(0), 1);
    // The refused reason is not kept anywhere: pile 1 answers with the same 3 that an absent key
    // gives.
    EXPECT_EQ(ini.get_OCPP201_BootReason(1), 3);

    EXPECT_TRUE(ini.set_OCPP201_WhiteListVersion(0, 7));
    EXPECT_EQ(ini.get_OCPP201_WhiteListVersion(0), 7) << "visible at once";
    EXPECT_TRUE(ini.set_OCPP201_MonitoringBase(0, 2));
    EXPECT_TRUE(ini.set_OCPP201_MonitoringLevel(0, 4));
    EXPECT_EQ(ini.get_OCPP201_MonitoringBase(0), 2);
    EXPECT_EQ(ini.get_OCPP201_MonitoringLevel(0), 4);
    EXPECT_TRUE(ini.set_OCPP201_FirmwareUpdateId(0, 99));
    EXPECT_EQ(tree.value("OtherConfig/OtherConfig.WhiteListVersion"), "7");
    EXPECT_EQ(tree.value("OtherConfig/OtherConfig.monitoringBase"), "2");
    EXPECT_EQ(tree.value("OtherConfig/OtherConfig.monitoringLevel"), "4");
    EXPECT_EQ(tree.value("OtherConfig/OtherConfig.UpdateId"), "99");

    // The file is the DC pile's: the AC pile's values stay in memory.
    EXPECT_FALSE(ini.set_OCPP201_WhiteListVersion(1, 55));
    EXPECT_EQ(ini.get_OCPP201_WhiteListVersion(1), 55);
    EXPECT_EQ(tree.value("OtherConfig/OtherConfig.WhiteListVersion"), "7");
    // Pile 1's model is global too, so the 55 is taken back for the tests that follow.
    ocpp20_Components[1].setDefaults();

    // The saved serial, past the signed range, comes back as it was.
    tree.dm().transactionSnSerialNo = 4294967295u;
    EXPECT_TRUE(ini.IniFileSave_OCPP201_TransactionSerialNo(0));
    // Zeroing memory between the save and the load means that the number can come back only from
    // the file.
    tree.dm().transactionSnSerialNo = 0;
    tree.load();
    EXPECT_EQ(uint32_t(tree.dm().transactionSnSerialNo), 4294967295u);
    EXPECT_EQ(tree.value("TransactionSN/TransactionSN.SerialNo"), "4294967295");
}

// Values are changed in memory, written one at a time by component and variable name, and then
// recovered after setDefaults() by a full load. This holds the writer's key names to those that
// the loader reads.
TEST(ComponentFile, OneVariableWriterReadsBackAtTheNextStart)
{
    ComponentTree tree;
    // Twelve guns set the range for the "@n" suffix used below: 2 and 5 are valid, and 13 is just
    // past the end.
    g_SYS_pileparam[0].Qun_Cnt = 12;
    tree.load();
    CIniRW ini;
    auto &dm = tree.dm();

    dm.OCPPCommCtrlr.HeartbeatInterval.intValue = 77;
    EXPECT_TRUE(ini.IniFileWriteOneVariable_OCPP201_PARAM(kDevice, "OCPPCommCtrlr", "HeartbeatInterval",
                                                          ocpp201Copy(dm.OCPPCommCtrlr.HeartbeatInterval)));
    ocpp201SetText(dm.EVSE[2].ISO15118EvseId, "DE*ABC*E0002");
    // The number after "@" selects the EVSE and ends up in the key as two digits, "EVSE_02". For
    // this EVSE the writer also stores an ".evse" key with the plain "2".
    EXPECT_TRUE(ini.IniFileWriteOneVariable_OCPP201_PARAM(kDevice, "ChargingStation@2", "ISO15118EvseId",
                                                          ocpp201Copy(dm.EVSE[2].ISO15118EvseId)));
    dm.EVSE[0].AllowReset.boolValue = 1;
    // 13 exceeds the 12 guns and is mapped to EVSE 0, so the value must come from and return to
    // EVSE[0]. No ".evse" key is written for it.
    EXPECT_TRUE(ini.IniFileWriteOneVariable_OCPP201_PARAM(kDevice, "ChargingStation@13", "AllowReset",
                                                          ocpp201Copy(dm.EVSE[0].AllowReset)));
    dm.AuthCacheCtrlr.Policy.intValue = 3;
    EXPECT_TRUE(ini.IniFileWriteOneVariable_OCPP201_PARAM(kDevice, "AuthCacheCtrlr", "Policy",
                                                          ocpp201Copy(dm.AuthCacheCtrlr.Policy)));
    dm.SmartChargingCtrlr.LimitChangeSignificance.decimalValue = 0.5f;
    EXPECT_TRUE(ini.IniFileWriteOneVariable_OCPP201_PARAM(kDevice, "SmartChargingCtrlr", "LimitChangeSignificance",
                                                          ocpp201Copy(dm.SmartChargingCtrlr.LimitChangeSignificance)));
    ocpp201SetText(dm.ClockCtrlr.NtpServerUri[3], "ntp.example.org");
    // The array index is part of the variable name: "NtpServerUri_3" belongs to NtpServerUri[3].
    EXPECT_TRUE(ini.IniFileWriteOneVariable_OCPP201_PARAM(kDevice, "ClockCtrlr", "NtpServerUri_3",
                                                          ocpp201Copy(dm.ClockCtrlr.NtpServerUri[3])));
    ocpp201SetText(dm.TxCtrlr.TxStartPoint, "EVConnected,Authorized");
    // The comma is what makes this case worth having: the text must come back from the settings
    // file as one value and not as the first item of a list.
    EXPECT_TRUE(ini.IniFileWriteOneVariable_OCPP201_PARAM(kDevice, "TxCtrlr", "TxStartPoint",
                                                          ocpp201Copy(dm.TxCtrlr.TxStartPoint)));
    dm.AlignedDataCtrlr.SendDuringIdle.boolValue = 1;
    // This component has one record, so "@5" does not choose another one. The number is stored in
    // the ".evse" key, and the load binds it again because 5 is within the 12 guns.
    EXPECT_TRUE(ini.IniFileWriteOneVariable_OCPP201_PARAM(kDevice, "AlignedDataCtrlr@5", "SendDuringIdle",
                                                          ocpp201Copy(dm.AlignedDataCtrlr.SendDuringIdle)));

    EXPECT_EQ(tree.value("AuthCacheCtrlr/AuthCacheCtrlr.Policy.value"), "3") << "the number, not an option name";
    EXPECT_EQ(tree.value("SmartChargingCtrlr/SmartChargingCtrlr.LimitChangeSignificance.value"), "0.5");
    EXPECT_EQ(tree.value("ChargingStation/ChargingStation.EVSE_02.ISO15118EvseId.evse"), "2");
    EXPECT_FALSE(tree.has("ChargingStation/ChargingStation.EVSE_00.AllowReset.evse")) << "EVSE 13 of 12 is 0";
    EXPECT_FALSE(tree.has("OCPPCommCtrlr/OCPPCommCtrlr.HeartbeatInterval.evse"));
    EXPECT_FALSE(tree.has("TxCtrlr/TxCtrlr.TxStartPoint.mutability")) << "only rewritten when present";

    // Not a key of the load: nothing is written.
    const QByteArray before = tree.readFile(kDevice);
    // Names are compared with their case, so the lower-case spelling is unknown to the writer. The
    // three refused calls must leave the file identical byte for byte, which rules out a stray
    // section or key.
    EXPECT_FALSE(ini.IniFileWriteOneVariable_OCPP201_PARAM(kDevice, "OCPPCommCtrlr", "heartbeatinterval",
                                                           dm.OCPPCommCtrlr.HeartbeatInterval));
    EXPECT_FALSE(ini.IniFileWriteOneVariable_OCPP201_PARAM(kDevice, "ChargingStation", "Power", dm.EVSE[0].Power))
        << "the station's Power has no key";
    EXPECT_FALSE(
        ini.IniFileWriteOneVariable_OCPP201_PARAM(kDevice, "General/../x", "PhaseRotation", dm.General.PhaseRotation));
    EXPECT_EQ(tree.readFile(kDevice), before);

    // The next start reads every value back.
    dm.setDefaults();
    tree.load();
    EXPECT_EQ(int(dm.OCPPCommCtrlr.HeartbeatInterval.intValue), 77);
    EXPECT_EQ(ocpp201Text(dm.EVSE[2].ISO15118EvseId), QByteArray("DE*ABC*E0002"));
    EXPECT_EQ(int(dm.EVSE[0].AllowReset.boolValue), 1);
    EXPECT_EQ(int(dm.AuthCacheCtrlr.Policy.intValue), 3);
    EXPECT_FLOAT_EQ(dm.SmartChargingCtrlr.LimitChangeSignificance.decimalValue, 0.5f);
    EXPECT_EQ(ocpp201Text(dm.ClockCtrlr.NtpServerUri[3]), QByteArray("ntp.example.org"));
    EXPECT_EQ(ocpp201Text(dm.TxCtrlr.TxStartPoint), QByteArray("EVConnected,Authorized"));
    EXPECT_EQ(int(dm.AlignedDataCtrlr.SendDuringIdle.boolValue), 1);
    EXPECT_EQ(int(dm.AlignedDataCtrlr.SendDuringIdle.evse), 5) << "bound through its .evse key";

    // An existing ".mutability" key follows the record's mutability.
    tree.setKeys({{"TxCtrlr/TxCtrlr.TxStartPoint.mutability", "whatever"}});
    EXPECT_TRUE(ini.IniFileWriteOneVariable_OCPP201_PARAM(kDevice, "TxCtrlr", "TxStartPoint",
                                                          ocpp201Copy(dm.TxCtrlr.TxStartPoint)));
    // The text "whatever" is overwritten from the record and not read into it. The earlier write
    // of the same variable created no such key, so its presence is what triggers this.
    EXPECT_EQ(tree.value("TxCtrlr/TxCtrlr.TxStartPoint.mutability"), "ReadWrite");
}

// Memory holds the password in clear and the file holds it with the "enc:v1:" prefix. The test
// follows that split through a write, a load of an older clear value and a fallback to the
// provisioned one.
TEST(ComponentFile, BasicAuthPasswordIsWrittenProtected)
{
    ComponentTree tree;
    g_SYS_pileparam[0].Qun_Cnt = 1;
    // The reference names the global record, so it stays usable across setDefaults() and each load
    // below.
    Ocpp201Var &v = tree.dm().SecurityCtrlr.BasicAuthPassword;
    ocpp201SetText(v, "Kv8-basicAuthSecret");
    EXPECT_TRUE(
        CIniRW().IniFileWriteOneVariable_OCPP201_PARAM(kDevice, "SecurityCtrlr", "BasicAuthPassword", ocpp201Copy(v)));
    EXPECT_FALSE(tree.readFile(kDevice).contains("Kv8-basicAuthSecret"));
    EXPECT_TRUE(tree.value("SecurityCtrlr/SecurityCtrlr.BasicAuthPassword.value").startsWith("enc:v1:"));
    tree.dm().setDefaults();
    tree.load();
    EXPECT_EQ(ocpp201Text(v), QByteArray("Kv8-basicAuthSecret"));

    // A clear value of an older file is accepted and protected by the load;
    // one shorter than MinSet is kept as it is.
    tree.setKeys({{"SecurityCtrlr/SecurityCtrlr.BasicAuthPassword.value", "short-legacy"}});
    tree.load();
    EXPECT_EQ(ocpp201Text(v), QByteArray("short-legacy"));
    // The load itself rewrites the file: after it, the clear text is gone from disk although
    // memory still has it.
    EXPECT_FALSE(tree.readFile(kDevice).contains("short-legacy"));
    const QString sealed = tree.value("SecurityCtrlr/SecurityCtrlr.BasicAuthPassword.value");
    EXPECT_TRUE(sealed.startsWith("enc:v1:"));
    tree.load();
    // The load has to recognise the prefix. Treating the sealed text as a clear password would
    // wrap it once more and change the stored value.
    EXPECT_EQ(tree.value("SecurityCtrlr/SecurityCtrlr.BasicAuthPassword.value"), sealed) << "not sealed again";

    // A missing value takes the installation's provisioned password.
    tree.writeFile("../setting/install_defaults.ini", "[SecurityCtrlr]\nBasicAuthPassword=Provisioned-0123456\n");
    tree.setKeys({{"SecurityCtrlr/SecurityCtrlr.BasicAuthPassword.value", ""}});
    // Without this, memory would still hold "short-legacy" and the check could not tell a kept old
    // value from the provisioned one.
    tree.dm().setDefaults();
    tree.load();
    EXPECT_EQ(ocpp201Text(v), QByteArray("Provisioned-0123456"));
    // The provisioned password is also written to the component file by the load, and there too
    // not in clear.
    EXPECT_FALSE(tree.readFile(kDevice).contains("Provisioned-0123456"));
}
