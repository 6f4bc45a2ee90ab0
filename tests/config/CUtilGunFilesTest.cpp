// The gun-state operations that write parameter files: double-gun mode, the
// charge serial number and OCPP 2.0.1 transaction ids.
#include "CIniRW.h"

#include "ConfigTree.h"
#include "IniText.h"
#include "records/GunRuntime.h"
#include "records/QunParam.h"
#include "runtime/CUtil.h"

#include "Eventually.h"

#include <QFile>
#include <QMutex>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <vector>

namespace {

const QString kStandard = QStringLiteral("../setting/sys_standard.ini");
const QString kDevice = QStringLiteral("../setting/ocpp_component201_DC.ini");
const QString kSysParam = QStringLiteral("../setting/sys_param_DC.ini");

// Transaction-id buffers of pile 0, guns 1..12, registered once per process.
char *txBuffer(int gun)
{
    static char buffers[MAX_GUNS + 1][TRANSACTION_ID201_SIZE];
    static const bool registered = [] {
        for (int g = 1; g <= MAX_GUNS; ++g)
            registerGunRuntime(0, g, GunRuntime{nullptr, nullptr, buffers[g]});
        return true;
    }();
    Q_UNUSED(registered);
    return buffers[gun];
}

std::string makeId(int gun)
{
    char *buf = txBuffer(gun);
    std::memset(buf, 0, TRANSACTION_ID201_SIZE);
    CUtil::ocpp20_charger_CreateTransactionSN(uint8_t(gun), 0);
    return std::string(buf);
}

// Replaces a file's keys through QSettings: the process shares one cache of
// each INI file, and a file rewritten behind its back within the same second
// may be read stale.
void writeIni(const QString &file, const std::vector<std::pair<QString, QString>> &keys)
{
    auto s = ini::open(file);
    s->clear();
    for (const auto &k : keys)
        s->setValue(k.first, k.second);
    s->sync();
    ASSERT_EQ(s->status(), QSettings::NoError);
}

// The device-model file as start-up reads it: base and serial go to memory.
void loadDeviceModel()
{
    ocpp20_Components[0].setDefaults();
    CIniRW().IniFileRead(kDevice, QString(), QString(), nullptr);
}

void resetDoubleMode()
{
    for (int g = 1; g <= MAX_GUNS; ++g) {
        CUtil::SetDoubleMode(g, 0);
        CUtil::SetDoubleModeFlag(g, false);
    }
}

} // namespace

TEST(DoubleGunMode, SaveWritesThePairKeyAndMarksTheGun)
{
    ConfigTree tree;
    resetDoubleMode();
    const struct {
        int gun, mode, stored;
        const char *key;
    } cases[] = {
        {3, 0, 2, "BMSDOUBLMOD/BMS_index1"}, // anything but 1 or 2 is stored as 2
        {1, 1, 1, "BMSDOUBLMOD/BMS_index0"},  {2, 2, 2, "BMSDOUBLMOD/BMS_index0"},  {4, 1, 1, "BMSDOUBLMOD/BMS_index1"},
        {11, 7, 2, "BMSDOUBLMOD/BMS_index5"}, {12, 1, 1, "BMSDOUBLMOD/BMS_index5"},
    };
    for (const auto &c : cases) {
        CUtil::saveDoubleGunMode(c.gun, c.mode);
        EXPECT_EQ(tree.raw(kStandard, c.key).toInt(), c.stored) << "gun " << c.gun;
        EXPECT_EQ(CUtil::GetDoubleMode(c.gun), c.stored) << "gun " << c.gun;
        EXPECT_TRUE(CUtil::GetDoubleModeFlag(c.gun)) << "gun " << c.gun;
    }
    EXPECT_FALSE(CUtil::GetDoubleModeFlag(5));

    // Out-of-range guns touch neither the file nor memory.
    const QByteArray file = tree.readFile(kStandard);
    for (int gun : {0, 13}) {
        CUtil::saveDoubleGunMode(gun, 1);
        EXPECT_EQ(CUtil::GetDoubleMode(gun), 0);
    }
    EXPECT_EQ(tree.readFile(kStandard), file);
    QSettings s(tree.path(kStandard), QSettings::IniFormat);
    EXPECT_EQ(s.childKeys().size() + s.childGroups().size(), 1) << "only BMSDOUBLMOD";
    resetDoubleMode();
}

TEST(DoubleGunMode, StartCommandModeTruthTable)
{
    ConfigTree tree;
    const struct {
        int gun;
        int byte;
        const char *sw;
        const char *stored;
        int result;
    } cases[] = {
        // gun, two_gun_mod byte, SYS/gun_cn<gun>, stored mode of the pair, result
        {3, 1, "1", "1", 2},     {3, 1, "1", "2", 1}, {3, 1, "0", "1", 1}, {3, 1, nullptr, "1", 1},
        {3, 1, "1", nullptr, 1}, {3, 0, "1", "1", 0}, {4, 1, "1", "1", 2}, // gun 4 shares the pair key of gun 3
        {1, 1, "5", "1", 2}, // any non-zero switch counts
        {12, 1, "1", "1", 2},    {0, 1, "1", "1", 1}, // the pile itself: the byte
        {0, 0, "1", "1", 0},
    };
    for (const auto &c : cases) {
        std::vector<std::pair<QString, QString>> keys;
        if (c.sw)
            keys.emplace_back(QStringLiteral("SYS/gun_cn%1").arg(c.gun), QLatin1String(c.sw));
        if (c.stored)
            keys.emplace_back(QStringLiteral("BMSDOUBLMOD/BMS_index%1").arg(c.gun > 0 ? (c.gun - 1) / 2 : 0),
                              QLatin1String(c.stored));
        writeIni(kStandard, keys);
        g_SYS_QunPARAM[gunIndex(0, c.gun)].two_gun_mod = uint8_t(c.byte);
        EXPECT_EQ(CUtil::getDoubleGunBMSMode(0, c.gun), c.result)
            << "gun " << c.gun << " byte " << c.byte << " switch " << (c.sw ? c.sw : "-") << " stored "
            << (c.stored ? c.stored : "-");
        g_SYS_QunPARAM[gunIndex(0, c.gun)].two_gun_mod = 0;
    }
    EXPECT_EQ(CUtil::getDoubleGunBMSMode(0, 13), 0);
    EXPECT_EQ(CUtil::getDoubleGunBMSMode(2, 1), 0);

    // What the module reader saves is what the start command reads, for both guns of a pair.
    writeIni(kStandard, {{"SYS/gun_cn5", "1"}, {"SYS/gun_cn6", "1"}});
    g_SYS_QunPARAM[gunIndex(0, 5)].two_gun_mod = 1;
    g_SYS_QunPARAM[gunIndex(0, 6)].two_gun_mod = 1;
    CUtil::saveDoubleGunMode(6, 1);
    EXPECT_EQ(CUtil::getDoubleGunBMSMode(0, 5), 2);
    EXPECT_EQ(CUtil::getDoubleGunBMSMode(0, 6), 2);
    CUtil::saveDoubleGunMode(5, 2);
    EXPECT_EQ(CUtil::getDoubleGunBMSMode(0, 5), 1);
    EXPECT_EQ(CUtil::getDoubleGunBMSMode(0, 6), 1);
    g_SYS_QunPARAM[gunIndex(0, 5)].two_gun_mod = 0;
    g_SYS_QunPARAM[gunIndex(0, 6)].two_gun_mod = 0;
    resetDoubleMode();
}

TEST(GunFiles, DisplayOffsetAndPileCode)
{
    ConfigTree tree;
    CUtil::setGunIndexOffset(2, -3);
    EXPECT_EQ(CUtil::getGunIndexOffset(2), -3);
    EXPECT_EQ(tree.raw(kStandard, "SHOWOFFSET/gun_cn2").toInt(), -3);
    CUtil::setGunIndexOffset_iniFile(13, 1);
    EXPECT_FALSE(tree.rawContains(kStandard, "SHOWOFFSET/gun_cn13"));
    CUtil::setGunIndexOffset(2, 0);

    // Only an existing key of an existing file changes; memory keeps its code.
    CUtil::setPileCode(QStringLiteral("P-001"));
    EXPECT_FALSE(QFile::exists(tree.path(kSysParam)));
    tree.writeFile(kSysParam, "[SYS]\npileCode=OLD\n");
    copyText(g_SYS_pileparam[0].pileCode, "OLD");
    CUtil::setPileCode(QStringLiteral("P-001"));
    EXPECT_EQ(tree.raw(kSysParam, "SYS/pileCode").toString(), QStringLiteral("P-001"));
    EXPECT_STREQ(g_SYS_pileparam[0].pileCode, "OLD");
}

// Two guns of a pile starting together draw distinct, consecutive numbers, and
// the file holds the last one.
TEST(ChargingSession, SerialsFromTwoThreadsAreDistinctAndConsecutive)
{
    ConfigTree tree;
    tree.writeFile(kSysParam, "[ModbusTCP]\nTransactionSerialNo=500\n");
    g_SYS_pileparam[0].modbus_TransactionSerialNo = 500;
    EXPECT_EQ(CUtil::getModbusChargingSession(0, 1, 0), 500u);
    EXPECT_EQ(CUtil::getModbusChargingSession(2, 1, 0), 500u) << "only advance 1 counts";

    constexpr int kEach = 150;
    std::vector<uint64_t> got[2];
    std::thread guns[2];
    for (int t = 0; t < 2; ++t)
        guns[t] = std::thread([&, t] {
            for (int i = 0; i < kEach; ++i)
                got[t].push_back(CUtil::getModbusChargingSession(1, uint8_t(t + 1), 0));
        });
    for (auto &g : guns)
        g.join();
    std::vector<uint64_t> all = got[0];
    all.insert(all.end(), got[1].begin(), got[1].end());
    std::sort(all.begin(), all.end());
    for (int i = 0; i < 2 * kEach; ++i)
        ASSERT_EQ(all[size_t(i)], 501u + uint64_t(i));
    EXPECT_EQ(tree.raw(kSysParam, "ModbusTCP/TransactionSerialNo").toString(), QString::number(500 + 2 * kEach));
    EXPECT_EQ(CUtil::getModbusChargingSession(1, 0, 2), 0u) << "unknown pile";
}

TEST(TransactionId, LayoutOfTheIdentifier)
{
    ConfigTree tree;
    const struct {
        const char *base;
        const char *serial;
        int gun;
        const char *id;
        const char *saved;
    } cases[] = {
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ987654", "122", 3, "KLMNOPQRSTUVWXYZ987654030000000123", "123"},
        // Only the first 32 characters of a longer base are used.
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ987654EXTRA", "0", 12, "KLMNOPQRSTUVWXYZ987654120000000001", "1"},
        {"1234567890ABCDEFGHIJK", "9", 1, "12345678901234567890010000000010", "10"}, // 21 characters
        {"1234567890ABCDEFGHIJKL", "9", 1, "1234567890ABCDEFGHIJKL010000000010", "10"}, // 22 characters
        {nullptr, "4294967294", 2, "12345678901234567890024294967295", "4294967295"},
        {nullptr, "4294967295", 2, "12345678901234567890020000000000", "0"}, // wraps
    };
    for (const auto &c : cases) {
        std::vector<std::pair<QString, QString>> keys{{"TransactionSN/TransactionSN.SerialNo", c.serial}};
        if (c.base)
            keys.emplace_back("TransactionSN/TransactionSN.Base", QLatin1String(c.base));
        writeIni(kDevice, keys);
        loadDeviceModel();
        const std::string id = makeId(c.gun);
        EXPECT_EQ(id, c.id) << (c.base ? c.base : "(no base)");
        EXPECT_LE(id.size(), 36u);
        EXPECT_EQ(tree.raw(kDevice, "TransactionSN/TransactionSN.SerialNo").toString(), QString::fromLatin1(c.saved));
        if (c.base) {
            EXPECT_EQ(tree.raw(kDevice, "TransactionSN/TransactionSN.Base").toString(), QString::fromLatin1(c.base))
                << "the stored base is kept whole";
        }
    }

    // Gun 0, gun 13 and a gun without a registered thread make nothing and use no number.
    writeIni(kDevice, {{"TransactionSN/TransactionSN.SerialNo", "77"}});
    loadDeviceModel();
    const QByteArray before = tree.readFile(kDevice);
    CUtil::ocpp20_charger_CreateTransactionSN(0, 0);
    CUtil::ocpp20_charger_CreateTransactionSN(13, 0);
    CUtil::ocpp20_charger_CreateTransactionSN(5, 1);
    CUtil::ocpp20_charger_CreateTransactionSN(5, 2);
    EXPECT_EQ(tree.readFile(kDevice), before);
}

TEST(TransactionId, IdsFromTwoThreadsAreDistinctAndConsecutive)
{
    ConfigTree tree;
    writeIni(kDevice, {{"TransactionSN/TransactionSN.Base", "ABCDEFGHIJKLMNOPQRSTUVWXYZ987654"},
                       {"TransactionSN/TransactionSN.SerialNo", "1000"}});
    loadDeviceModel();
    constexpr int kEach = 100;
    std::vector<std::string> got[2];
    std::thread threads[2];
    for (int t = 0; t < 2; ++t)
        threads[t] = std::thread([&, t] {
            const int gun = t + 1; // each thread owns its gun's buffer
            for (int i = 0; i < kEach; ++i)
                got[t].push_back(makeId(gun));
        });
    for (auto &th : threads)
        th.join();

    std::vector<uint64_t> serials;
    for (int t = 0; t < 2; ++t)
        for (const std::string &id : got[t]) {
            ASSERT_EQ(id.size(), 34u) << id;
            EXPECT_EQ(id.substr(0, 22), "KLMNOPQRSTUVWXYZ987654");
            EXPECT_EQ(id.substr(22, 2), t == 0 ? "01" : "02");
            serials.push_back(std::stoull(id.substr(24)));
        }
    std::sort(serials.begin(), serials.end());
    for (int i = 0; i < 2 * kEach; ++i)
        ASSERT_EQ(serials[size_t(i)], 1001u + uint64_t(i));
    EXPECT_EQ(tree.raw(kDevice, "TransactionSN/TransactionSN.SerialNo").toString(), QString::number(1000 + 2 * kEach));
}

// The id is written under the gun's lock, which its thread holds while it
// reads or clears the id.
TEST(TransactionId, WrittenOnlyUnderTheGunLock)
{
    ConfigTree tree;
    static char buffer[TRANSACTION_ID201_SIZE];
    static QMutex gunLock;
    static const bool registered = registerGunRuntime(1, 1, GunRuntime{nullptr, nullptr, buffer, &gunLock});
    ASSERT_TRUE(registered);
    std::memset(buffer, 0, sizeof buffer);
    std::atomic<bool> done{false};
    std::thread maker;
    {
        QMutexLocker held(&gunLock);
        maker = std::thread([&] {
            CUtil::ocpp20_charger_CreateTransactionSN(1, 1);
            done = true;
        });
        EXPECT_FALSE(testsupport::eventually([&] { return done.load(); }, 300)) << "written past the lock";
        EXPECT_EQ(buffer[0], 0);
    }
    maker.join();
    const std::string id(buffer);
    ASSERT_GE(id.size(), 32u);
    EXPECT_EQ(id.substr(id.size() - 12, 2), "01");
}

// A lost or damaged device-model file never makes the counter start again:
// the serial runs on in memory.
TEST(TransactionId, LostFileContinuesFromTheLastNumber)
{
    ConfigTree tree;
    writeIni(kDevice, {{"TransactionSN/TransactionSN.SerialNo", "41"}});
    loadDeviceModel();
    EXPECT_EQ(makeId(1).substr(20), "010000000042");
    ASSERT_TRUE(QFile::remove(tree.path(kDevice)));
    EXPECT_EQ(makeId(1).substr(20), "010000000043");
    EXPECT_EQ(tree.raw(kDevice, "TransactionSN/TransactionSN.SerialNo").toString(), QStringLiteral("43"));
    writeIni(kDevice, {{"TransactionSN/TransactionSN.SerialNo", "garbage"}});
    EXPECT_EQ(makeId(1).substr(20), "010000000044");
}
