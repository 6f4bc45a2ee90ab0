/*
 * Pins the starting contents and the memory layout of the live data records. One group of tests
 * scans records byte by byte, first the globals and then objects built in dirty memory, and
 * exempts only the few bytes with a non-zero default. Another compares member offsets with the
 * positions that frames use, so moving or resizing a member shows up here. The rest cover the text
 * helpers that fill fixed-size fields and the starting state of thread slots and shared statics.
 * The global checks depend on earlier tests leaving those records unchanged.
 */
#include "records/GunRecords.h"
#include "records/ModuleInfo.h"
#include "records/PileData.h"
#include "records/SharedStatics.h"
#include "records/SmartChargeData.h"
#include "records/TextField.h"
#include "records/ThreadSlots.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Byte range of a record that may hold something other than zero.
struct Allowed {
    std::size_t offset;
    // A size of 0 exempts nothing, which is what the {} entries in the tables below rely on.
    std::size_t size;
};

// Offsets of the first non-zero bytes outside the allowed range.
std::vector<std::size_t> nonZeroBytes(const void *record, std::size_t size, Allowed allowed = {0, 0})
{
    std::vector<std::size_t> found;
    const auto *bytes = static_cast<const unsigned char *>(record);
    // Stops after eight offsets, so a record that was not cleared at all does not yield a huge
    // list. The callers only ask whether the list is empty.
    for (std::size_t i = 0; i < size && found.size() < 8; ++i) {
        // The exempt range is half open: with offset 100 and size 1 only byte 100 is skipped, and
        // byte 101 is checked again.
        if (i >= allowed.offset && i < allowed.offset + allowed.size)
            continue;
        if (bytes[i] != 0)
            found.push_back(i);
    }
    return found;
}

// Exempts only the address digits; the bytes after them, including the rest of the field, still
// have to be zero.
const Allowed kCtrlAddr{offsetof(_SYS_ACMeter_ctrlInfo, Ctrl_ACMeterComAddr), AC_METER_ADDR_DIGITS};
// The same address seen from the enclosing record: the offset of the nested ctrlInfo plus the
// offset inside it. It uses kCtrlAddr and so must be defined after it.
const Allowed kInfoAddr{offsetof(_SYS_ACMeter_info, ctrlInfo) + kCtrlAddr.offset, AC_METER_ADDR_DIGITS};
const Allowed kIdTokenType{offsetof(Gun_Data_record, IdTokenType), 1};

} // namespace

// Before any file is read every byte of the live records is zero, except the
// AC meter address and the offline bill's id-token type.
TEST(Records, GlobalRecordsStartZero)
{
    // Holds an untyped pointer and a size so that records of different types go through one scan.
    // The scan covers padding as well as members.
    struct Case {
        const char *name;
        const void *record;
        std::size_t size;
        Allowed allowed;
    } cases[] = {
        {"g_SYS_pileData[0]", &g_SYS_pileData[0], sizeof(_SYS_pile_Data), {}},
        {"g_SYS_pileData[1]", &g_SYS_pileData[1], sizeof(_SYS_pile_Data), {}},
        {"g_SYS_smart_Charge_Data[0]", &g_SYS_smart_Charge_Data[0], sizeof(_SYS_smart_Charge_Data), {}},
        {"g_SYS_smart_Charge_Data[1]", &g_SYS_smart_Charge_Data[1], sizeof(_SYS_smart_Charge_Data), {}},
        {"g_SYS_ModuleInfo", &g_SYS_ModuleInfo, sizeof(_SYS_ModuleInfo), {}},
        {"g_SYS_ACMeterInfo", &g_SYS_ACMeterInfo, sizeof(_SYS_ACMeter_info), kInfoAddr},
        {"g_SYS_ACMeter_ctrlInfo", &g_SYS_ACMeter_ctrlInfo, sizeof(_SYS_ACMeter_ctrlInfo), kCtrlAddr},
        {"Offline_Gun_Data_record", &Offline_Gun_Data_record, sizeof(Gun_Data_record), kIdTokenType},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(nonZeroBytes(c.record, c.size, c.allowed).empty()) << c.name;

    // The scan skipped the address bytes, so their default is checked by value here, in the
    // standalone control record and in the copy nested in the meter record.
    EXPECT_STREQ(g_SYS_ACMeter_ctrlInfo.Ctrl_ACMeterComAddr, "000000000001");
    EXPECT_STREQ(g_SYS_ACMeterInfo.ctrlInfo.Ctrl_ACMeterComAddr, "000000000001");
    EXPECT_EQ(Offline_Gun_Data_record.IdTokenType, 2);
}

// Records that live inside heap objects (the charging thread objects) must be
// cleared by their constructors, not by static zero-initialisation.
TEST(Records, ConstructorsClearReusedMemory)
{
    struct Case {
        const char *name;
        std::size_t size;
        // Lambdas without captures convert to plain function pointers, which lets one table build
        // unrelated types. They use `new (m) T` without parentheses: `T()` may zero the memory
        // first for a class with no constructor of its own and so hide a member that was left
        // uncleared.
        void *(*build)(void *);
        Allowed allowed;
        // An object made by placement new needs its destructor called by hand; the vector only
        // releases the bytes.
        void (*destroy)(void *);
    } cases[] = {
        {"Gun_Data_struct",
         sizeof(Gun_Data_struct),
         [](void *m) -> void * { return new (m) Gun_Data_struct; },
         {},
         [](void *p) { static_cast<Gun_Data_struct *>(p)->~Gun_Data_struct(); }},
        {"Gun_Data_record", sizeof(Gun_Data_record), [](void *m) -> void * { return new (m) Gun_Data_record; },
         kIdTokenType, [](void *p) { static_cast<Gun_Data_record *>(p)->~Gun_Data_record(); }},
        {"_RESERVE_DATA",
         sizeof(_RESERVE_DATA),
         [](void *m) -> void * { return new (m) _RESERVE_DATA; },
         {},
         [](void *p) { static_cast<_RESERVE_DATA *>(p)->~_RESERVE_DATA(); }},
        {"_SYS_ModuleInfo",
         sizeof(_SYS_ModuleInfo),
         [](void *m) -> void * { return new (m) _SYS_ModuleInfo; },
         {},
         [](void *p) { static_cast<_SYS_ModuleInfo *>(p)->~_SYS_ModuleInfo(); }},
        {"_SYS_ACMeter_info", sizeof(_SYS_ACMeter_info), [](void *m) -> void * { return new (m) _SYS_ACMeter_info; },
         kInfoAddr, [](void *p) { static_cast<_SYS_ACMeter_info *>(p)->~_SYS_ACMeter_info(); }},
        {"_SYS_smart_Charge_Data",
         sizeof(_SYS_smart_Charge_Data),
         [](void *m) -> void * { return new (m) _SYS_smart_Charge_Data; },
         {},
         [](void *p) { static_cast<_SYS_smart_Charge_Data *>(p)->~_SYS_smart_Charge_Data(); }},
    };
    for (const Case &c : cases) {
        // Filling with 0xA5 makes a byte that the constructor leaves alone show up as non-zero.
        // The 16 spare bytes are outside the scanned size.
        std::vector<unsigned char> memory(c.size + 16, 0xA5);
        void *record = c.build(memory.data());
        EXPECT_TRUE(nonZeroBytes(record, c.size, c.allowed).empty()) << c.name;
        c.destroy(record);
    }

    // The pile data has padding between its atomics and texts: check fields.
    std::vector<unsigned char> memory(sizeof(_SYS_pile_Data), 0xA5);
    // Here the members are read through their own types because untouched padding would keep the
    // 0xA5 fill and fail a byte scan.
    auto *pile = new (memory.data()) _SYS_pile_Data;
    for (int s = 0; s < PILE_SLOTS; ++s) {
        EXPECT_EQ(pile->Received_cardStartup[s].load(), 0);
        EXPECT_EQ(pile->Remote_boot[s].load(), 0);
        EXPECT_EQ(pile->Received_cardNumber[s][0], '\0');
        // Looks at the last byte of the field, where the one above looks at a first byte; a
        // constructor that only wrote a leading NUL would leave 0xA5 here.
        EXPECT_EQ(pile->Remote_idTag[s][ID_TOKEN_SIZE - 1], '\0');
    }
    EXPECT_EQ(pile->advertRefreshFlag.load(), 0);
    EXPECT_EQ(pile->ftpUploadAbort.load(), 0);
    pile->~_SYS_pile_Data();
}

TEST(Records, ClearingAChargeRecordRestoresTheIdTokenType)
{
    Gun_Data_record record;
    // Set away from its default of 2, so clear() has to write the value back and cannot pass by
    // leaving the member alone.
    record.IdTokenType = 0;
    record.Energe_NOW = 1234;
    copyText(record.USER_ID, "04A1B2C3");
    // Dirties an entry far into the period array, so a clear() that only reached the leading
    // members would be caught by the scan below.
    record.periods[47].total_cost = 9;
    record.clear();
    EXPECT_TRUE(nonZeroBytes(&record, sizeof(record), kIdTokenType).empty());
    EXPECT_EQ(record.IdTokenType, 2);
}

TEST(Records, ThreadSlotsStartNull)
{
    struct Case {
        const char *name;
        // Views each slot as a plain pointer whatever its thread class, so one loop can test them.
        // A single slot is passed by address with a count of 1, an array by its first element.
        const void *const *entries;
        int count;
    } cases[] = {
        {"g_pCollateLogThread", reinterpret_cast<const void *const *>(&g_pCollateLogThread), 1},
        {"NetOp_Thread", reinterpret_cast<const void *const *>(&NetOp_Thread), 1},
        {"CCM_RThread", reinterpret_cast<const void *const *>(CCM_RThread), PILE_COUNT},
        {"CCM_WThread", reinterpret_cast<const void *const *>(CCM_WThread), PILE_COUNT},
        {"Card_RThread", reinterpret_cast<const void *const *>(Card_RThread), PILE_COUNT},
        {"Charge_RunStop_Thread", reinterpret_cast<const void *const *>(Charge_RunStop_Thread), PILE_COUNT * GUN_SLOTS},
        {"OCPP16_RThread", reinterpret_cast<const void *const *>(OCPP16_RThread), PILE_COUNT},
        {"OCPP16_WThread", reinterpret_cast<const void *const *>(OCPP16_WThread), PILE_COUNT},
        {"OCPP20_RThread", reinterpret_cast<const void *const *>(OCPP20_RThread), PILE_COUNT},
        {"OCPP20_WThread", reinterpret_cast<const void *const *>(OCPP20_WThread), PILE_COUNT},
        {"VOskPlatFormReadThread", reinterpret_cast<const void *const *>(VOskPlatFormReadThread), PILE_COUNT},
        {"VOskPlatFormWriteThread", reinterpret_cast<const void *const *>(VOskPlatFormWriteThread), PILE_COUNT},
        {"ModbusTCP_Thread", reinterpret_cast<const void *const *>(ModbusTCP_Thread), PILE_COUNT},
    };
    for (const Case &c : cases)
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(c.entries[i], nullptr) << c.name << "[" << i << "]";
    // The loop above trusts PILE_COUNT * GUN_SLOTS for this array; this pins the real number of
    // elements.
    EXPECT_EQ(sizeof(Charge_RunStop_Thread) / sizeof(Charge_RunStop_Thread[0]), 26u);
}

TEST(Records, SharedStaticsStartEmptyAndUnlocked)
{
    for (const QString &t : timeCache)
        EXPECT_TRUE(t.isEmpty());
    for (int g = 0; g < MAX_GUNS; ++g) {
        EXPECT_TRUE(Alarm_StartTime[g].isEmpty());
        EXPECT_TRUE(Maintenance_StartTime[g].isEmpty());
    }
    EXPECT_EQ(sizeof(timeCache) / sizeof(timeCache[0]), 24u);
    EXPECT_TRUE(strMemoryUseRate.isEmpty());
    EXPECT_TRUE(strHarddiskUseRate.isEmpty());
    // Fatal on failure, because unlocking a QMutex that this thread did not lock is undefined.
    // After a successful tryLock() it must be released again, or the next user would block.
    ASSERT_TRUE(porfileQMutex.tryLock());
    porfileQMutex.unlock();
}

// Byte positions that frames rely on: payload bytes 1..11 of the start/stop
// command, the real-time report's battery block (block byte k is payload byte
// 17 + k), the AC meter measurements and the module table of report 0x50.
TEST(Records, FrameLayouts)
{
    struct Case {
        const char *field;
        // An offset in most rows, but a size or a distance between two members in some. Battery
        // block rows subtract the start of R_BMS_Block and write the expected value as payload
        // byte minus 17: R_DemandVoltage is payload byte 42, so it sits 25 bytes into the block.
        std::size_t offset;
        std::size_t expected;
    } cases[] = {
        {"W_Start_CMD", offsetof(Gun_Data_struct, W_Start_CMD), 0},
        {"W_Stop_CMD", offsetof(Gun_Data_struct, W_Stop_CMD), 10},
        {"R_SOC", offsetof(Gun_Data_struct, R_SOC) - offsetof(Gun_Data_struct, R_BMS_Block), 17 - 17},
        {"positiveTemp", offsetof(Gun_Data_struct, positiveTemp) - offsetof(Gun_Data_struct, R_BMS_Block), 18 - 17},
        {"negativeTemp", offsetof(Gun_Data_struct, negativeTemp) - offsetof(Gun_Data_struct, R_BMS_Block), 20 - 17},
        {"R_DemandVoltage", offsetof(Gun_Data_struct, R_DemandVoltage) - offsetof(Gun_Data_struct, R_BMS_Block),
         42 - 17},
        {"R_DemandCurrent", offsetof(Gun_Data_struct, R_DemandCurrent) - offsetof(Gun_Data_struct, R_BMS_Block),
         44 - 17},
        {"currentSoc", offsetof(Gun_Data_struct, currentSoc) - offsetof(Gun_Data_struct, R_BMS_Block), 54 - 17},
        {"minTemp", offsetof(Gun_Data_struct, minTemp) - offsetof(Gun_Data_struct, R_BMS_Block), 63 - 17},
        {"R_DoubleGunState", offsetof(Gun_Data_struct, R_DoubleGunState) - offsetof(Gun_Data_struct, R_BMS_Block),
         69 - 17},
        {"R_SignalBits", offsetof(Gun_Data_struct, R_SignalBits) - offsetof(Gun_Data_struct, R_BMS_Block), 71 - 17},
        {"R_MaxVoltage", offsetof(Gun_Data_struct, R_MaxVoltage) - offsetof(Gun_Data_struct, R_BMS_Block), 73 - 17},
        {"doubleGunMode", offsetof(Gun_Data_struct, doubleGunMode) - offsetof(Gun_Data_struct, R_BMS_Block), 83 - 17},
        {"inletTemp", offsetof(Gun_Data_struct, inletTemp) - offsetof(Gun_Data_struct, R_BMS_Block), 85 - 17},
        {"InsulationLimit", offsetof(Gun_Data_struct, InsulationLimit) - offsetof(Gun_Data_struct, R_BMS_Block),
         89 - 17},
        {"block end", offsetof(Gun_Data_struct, R_VIN) - offsetof(Gun_Data_struct, R_BMS_Block), 107 - 17},
        {"VIN span", offsetof(Gun_Data_struct, R_DataFresh) - offsetof(Gun_Data_struct, R_VIN), VIN_FIELD_SIZE},
        {"power", offsetof(_SYS_ACMeter_info, power), 0},
        {"powerFactor", offsetof(_SYS_ACMeter_info, powerFactor), 6},
        {"meterStatus", offsetof(_SYS_ACMeter_info, meterStatus), 12},
        {"energy", offsetof(_SYS_ACMeter_info, energy), 13},
        {"voltage", offsetof(_SYS_ACMeter_info, voltage), 17},
        {"current", offsetof(_SYS_ACMeter_info, current), 23},
        {"ctrlInfo", offsetof(_SYS_ACMeter_info, ctrlInfo), 29},
        // _SYS_ModuleInfo byte 1 + k is report 0x50 payload byte k.
        {"CabinetTemp1", offsetof(_SYS_ModuleInfo, CabinetTemp1), 1 + 0},
        {"FanNum", offsetof(_SYS_ModuleInfo, FanNum), 1 + 2},
        {"FanAlarmPos", offsetof(_SYS_ModuleInfo, FanAlarmPos), 1 + 3},
        {"moduleCount", offsetof(_SYS_ModuleInfo, moduleCount), 1 + 11},
        {"modules", offsetof(_SYS_ModuleInfo, modules), 1 + 12},
        {"module size", sizeof(_SYS_PowerModule), 17},
        {"module temp1", offsetof(_SYS_PowerModule, temp1), 11},
        {"module status2", offsetof(_SYS_PowerModule, status2), 15},
        {"period entry", sizeof(_Gun_48_Period_time_record), 97},
        {"segment entry", sizeof(_Gun_Segment_record), 97},
        {"IdTokenType", offsetof(Gun_Data_record, IdTokenType), sizeof(Gun_Data_record) - 1},
    };
    // The rows also fix extents. The block ends 107 - 17 = 90 bytes after its start, where R_VIN
    // begins. The module table starts at byte 13 with entries of 17 bytes, so temp1 of the second
    // module is at 13 + 17 + 11 = 41. IdTokenType has to be the very last byte of its record, with
    // no padding behind it.
    for (const Case &c : cases)
        EXPECT_EQ(c.offset, c.expected) << c.field;
}

// Id-token texts keep 36 characters; longer ones are cut to 36, never run over.
TEST(Records, IdTokenFieldsKeep36Characters)
{
    const std::string token36(36, 'T');
    const std::string token40 = token36 + "XXXX";

    Gun_Data_struct live;
    Gun_Data_record record;
    struct Case {
        const char *name;
        // A pointer no longer knows the length of its array, so the size is taken with sizeof
        // where the table is filled.
        char *field;
        std::size_t size;
    } cases[] = {
        {"Gun_Data_struct::USER_ID", live.USER_ID, sizeof(live.USER_ID)},
        {"Gun_Data_struct::AuthorizeIdToken", live.AuthorizeIdToken, sizeof(live.AuthorizeIdToken)},
        {"Gun_Data_struct::parentIdTag", live.parentIdTag, sizeof(live.parentIdTag)},
        {"Gun_Data_struct::CardNumberCopy", live.CardNumberCopy, sizeof(live.CardNumberCopy)},
        {"Reserve.idTag", live.Reserve.idTag, sizeof(live.Reserve.idTag)},
        {"Reserve.parentIdTag", live.Reserve.parentIdTag, sizeof(live.Reserve.parentIdTag)},
        {"Gun_Data_record::USER_ID", record.USER_ID, sizeof(record.USER_ID)},
        {"Gun_Data_record::End_USER_ID", record.End_USER_ID, sizeof(record.End_USER_ID)},
        {"Gun_Data_record::parentIdTag", record.parentIdTag, sizeof(record.parentIdTag)},
        {"Remote_idTag", g_SYS_pileData[1].Remote_idTag[3], sizeof(g_SYS_pileData[1].Remote_idTag[3])},
        {"Received_cardNumber", g_SYS_pileData[1].Received_cardNumber[3],
         sizeof(g_SYS_pileData[1].Received_cardNumber[3])},
    };
    // Equal sizes mean a token can be copied between these fields without being cut on the way.
    for (const Case &c : cases)
        EXPECT_EQ(c.size, std::size_t(ID_TOKEN_SIZE)) << c.name;

    // The longest token that fits: 36 characters must survive whole, with the terminator behind
    // them.
    copyText(live.USER_ID, token36.c_str());
    EXPECT_EQ(std::string(live.USER_ID), token36);
    // Goes through the QByteArray form of copyText(), with 40 characters so that the last four
    // have to be dropped.
    copyText(live.Reserve.idTag, QByteArray::fromStdString(token40));
    EXPECT_EQ(std::string(live.Reserve.idTag), token36);
    EXPECT_EQ(live.Reserve.parentIdTag[0], '\0'); // nothing ran into the next field

    // The two names of the last Authorize token are one field.
    copyText(live.LastAuthIdToken, "ABC");
    // Written through LastAuthIdToken and read through AuthorizeIdToken: both names share storage,
    // so changing one changes the other.
    EXPECT_STREQ(live.AuthorizeIdToken, "ABC");
}

TEST(Records, TextFieldCopies)
{
    char field[8];
    // Non-zero filler, so the loop below can tell bytes cleared by copyText() from bytes that
    // happened to be zero.
    std::memset(field, 'Z', sizeof(field));
    copyText(field, "ABC");
    EXPECT_STREQ(field, "ABC");
    for (std::size_t i = 3; i < sizeof(field); ++i)
        EXPECT_EQ(field[i], '\0') << i; // no stale bytes left behind

    // Ten letters into eight bytes: seven are kept and the eighth byte is the terminator.
    copyText(field, "ABCDEFGHIJ");
    EXPECT_STREQ(field, "ABCDEFG");
    // A null pointer counts as an empty text and clears the field. The cast selects the character
    // pointer form of copyText().
    copyText(field, static_cast<const char *>(nullptr));
    EXPECT_STREQ(field, "");
    // The explicit length of 5 keeps the NUL and the letters behind it in the array; without it
    // the QByteArray would already end after "AB".
    copyText(field, QByteArray("AB\0CD", 5)); // embedded NUL ends the text
    EXPECT_STREQ(field, "AB");
    // Byte 3 would hold 'C' if all five bytes had been copied instead of the text up to the NUL.
    EXPECT_EQ(field[3], '\0');

    // A VIN may fill its whole field without a terminator.
    Gun_Data_record record;
    // Copied with memcpy because copyText() would give up the last character for a terminator.
    std::memcpy(record.VIN, "VIN:0123456789ABCDEFGH", VIN_FIELD_SIZE);
    // A non-zero byte here means that a textOf() running on into BatchID would return a longer
    // text and fail the comparison.
    record.BatchID[0] = 'X';
    EXPECT_EQ(textOf(record.VIN), QByteArray("VIN:0123456789ABCDEFGH"));
    // textOf() also has to stop early: with a NUL at index 5 only the five characters "VIN:0"
    // remain.
    record.VIN[5] = '\0';
    EXPECT_EQ(textOf(record.VIN), QByteArray("VIN:0"));
}
