// The state words and the charge, run and supply states of gun 1 as the
// register map computes them from its live data.
#include "ModbusFixture.h"

#include "records/GunRecords.h"
#include "records/SmartChargeData.h"

using modbustest::ModbusServerTest;

namespace {

// Computes the register image of gun 1 from its live data, without starting the server thread or
// opening a connection. Each test writes the gun's fields, calls DataProcess() to refresh the
// image and reads the results through reg(). The first test runs a table of states through one map
// object, so registers carry over from row to row and the order of rows counts. The second fills
// the live data and the charge record, checks the scaled values, then goes idle and checks which
// of them are cleared.
struct Case {
    const char *name;
    uint8_t work;
    uint8_t startStep;
    uint8_t gunLink;
    uint16_t fault, fail, stop;
    uint16_t signal;
    uint16_t supply; // the block words at bytes 76, 78 and 80
    uint16_t word64;
    uint16_t bits1, bits2, chargeState, runMode, supplyState;
};

// Stores the low byte first: 2200 is 0x0898, so 0x98 goes to offset and 0x08 to offset + 1. Both
// positions must lie inside R_BMS_Block.
void putWord(Gun_Data_struct &d, int offset, uint16_t v)
{
    d.R_BMS_Block[offset] = uint8_t(v & 0xFF);
    d.R_BMS_Block[offset + 1] = uint8_t(v >> 8);
}

} // namespace

TEST_F(ModbusServerTest, StateWordsAndStatesFollowTheGun)
{
    // The "unknown state keeps" row must stay directly after "charging": state 9 leaves register
    // 8250 at the 2 written before it. While starting, 8257 is 1 unplugged and 2 plugged, but
    // steps 6 and 7 give 3, even unplugged. Signal 0x8000 turns charge state 2 into 3. A supply of
    // 499 sets bit 2 of the first word and supply state 1.
    const Case cases[] = {
        // name                 ws step link fault fail stop  signal  supply w64   b1    b2  8250 8257 8258
        {"idle", 0, 0, 0, 0, 0, 0, 0, 2200, 0, 0, 0, 1, 1, 0},
        {"reserved", 4, 0, 0, 0, 0, 0, 0, 2200, 0, 0, 0, 1, 0, 0},
        {"starting, unplugged", 1, 2, 0, 0, 0, 0, 0, 2200, 0, 0, 0, 2, 1, 0},
        {"starting, plugged", 1, 2, 1, 0, 0, 0, 0, 2200, 0, 0, 0, 2, 2, 0},
        {"starting, step 6", 1, 6, 1, 0, 0, 0, 0, 2200, 0, 0, 0, 2, 3, 0},
        {"starting, step 7", 1, 7, 0, 0, 0, 0, 0, 2200, 0, 0, 0, 2, 3, 0},
        {"charging", 2, 0, 1, 0, 0, 0, 0, 2200, 0, 0, 0, 2, 2, 0},
        {"unknown state keeps", 9, 0, 1, 0, 0, 0, 0, 2200, 0, 0, 0, 2, 0, 0},
        {"finished", 3, 0, 1, 0, 0, 0, 0, 2200, 0, 0, 0, 2, 15, 0},
        {"start failed", 5, 0, 1, 0, 0, 0, 0, 2200, 0, 0, 0, 2, 15, 0},
        {"fault", 6, 0, 0, 0, 0, 0, 0, 2200, 0, 0, 0, 4, 0, 0},
        {"out of service", 8, 0, 0, 0, 0, 0, 0, 2200, 0, 0, 0, 4, 0, 0},
        {"unavailable", 7, 0, 0, 0, 0, 0, 0, 2200, 0, 0, 0, 0, 0, 0},
        {"maintenance", 2, 0, 1, 0, 0, 0, 0x8000, 2200, 0, 0, 1, 3, 2, 0},
        {"signal bit 6", 0, 0, 0, 0, 0, 0, 0x40, 2200, 0, 0, 1, 1, 1, 0},
        {"supply low", 0, 0, 0, 0, 0, 0, 0, 499, 0, 0x04, 0, 1, 1, 1},
        {"code 246", 6, 0, 0, 246, 0, 0, 0, 2200, 0, 0x08, 0, 4, 0, 1},
        {"code 245", 6, 0, 0, 0, 0, 245, 0, 2200, 0, 0x10, 0, 4, 0, 1},
        {"block word 64 bit 2", 0, 0, 0, 0, 0, 0, 0, 2200, 0x04, 0x40, 0, 1, 1, 0},
        {"fault 8", 6, 0, 0, 8, 0, 0, 0, 2200, 0, 0x80, 0, 4, 0, 0},
        {"stop 132", 0, 0, 0, 0, 0, 132, 0, 2200, 0, 0x80, 0, 1, 1, 0},
        {"fail 2", 5, 0, 0, 0, 2, 0, 0, 2200, 0, 0, 0x04, 2, 15, 2},
        {"stop 38", 3, 0, 0, 0, 0, 38, 0, 2200, 0, 0, 0x04, 2, 15, 2},
        {"fault 33", 6, 0, 0, 33, 0, 0, 0, 2200, 0, 0, 0x08, 4, 0, 0},
        {"fail 122", 5, 0, 0, 0, 122, 0, 0, 2200, 0, 0, 0x08, 2, 15, 0},
        {"fault 249", 6, 0, 0, 249, 0, 0, 0, 2200, 0, 0, 0, 4, 0, 2},
        {"stop 251, supply low", 3, 0, 0, 0, 0, 251, 0, 100, 0, 0x04, 0, 2, 15, 1},
    };
    CModbusTCPPlatFormThread map(0, QStringLiteral("map"));
    for (const Case &c : cases) {
        // Every input column is written for each row, so nothing of the previous row remains in
        // the gun; what carries over is held by the map.
        setGun1([&c](Gun_Data_struct &d) {
            d.Work_Status = c.work;
            d.R_StartStep = c.startStep;
            d.R_GunLink = c.gunLink;
            d.Fault_Code = c.fault;
            d.Fail_Code = c.fail;
            d.Stop_Code = c.stop;
            d.R_SignalBits = c.signal;
            putWord(d, 76, c.supply);
            putWord(d, 78, 2200);
            putWord(d, 80, c.supply);
            // A low supply has to reach the middle word too. With 499 all three words become 499,
            // and with 2200 all three stay at 2200.
            if (c.supply < 500)
                putWord(d, 78, c.supply);
            putWord(d, 64, c.word64);
        });
        // The registers are a computed image: without this call reg() would still return the
        // previous row's values.
        map.DataProcess();
        EXPECT_EQ(map.reg(1), c.bits1) << c.name;
        EXPECT_EQ(map.reg(2), c.bits2) << c.name;
        EXPECT_EQ(map.reg(8250), c.chargeState) << c.name;
        EXPECT_EQ(map.reg(8257), c.runMode) << c.name;
        EXPECT_EQ(map.reg(8258), c.supplyState) << c.name;
    }
}

TEST_F(ModbusServerTest, ChargingValuesComeFromTheRecordsAndClearWhenTheChargeEnds)
{
    // Minutes; the expected start time below is lower by 60 * 60 = 3600 seconds.
    g_SYS_pileparam[0].SYS_officetime = 60;
    g_SYS_pileparam[0].gun1_max_voltage = 10000;
    g_SYS_smart_Charge_Data[0].powerLimit[1].store(45);
    g_SYS_smart_Charge_Data[0].currentLimit[1].store(1250);
    setGun1([](Gun_Data_struct &d) {
        d.Work_Status = WORK_CHARGING;
        d.R_Power = 1234;
        d.R_MeterEnergy = 0x12345678;
        d.Stop_Code = 77;
        d.Fault_Code = 5;
        // Words in the block need not start at an even byte: this one occupies bytes 27 and 28.
        putWord(d, 27, 3456);
        putWord(d, 68, 12);
    });
    // Start time, energy and charge levels come from the charge record, separate from the live
    // data above, so both must be filled before the refresh.
    gun(1)->updateChargeRecord([](Gun_Data_record &r) {
        copyText(r.start_time, "2024-03-01T10:00:00");
        r.used_charging_Energe = 25999;
        r.Start_Soc = 20;
        r.SOC = 80;
    });
    CModbusTCPPlatFormThread map(0, QStringLiteral("map"));
    map.DataProcess();
    // The record's text is taken as local time, as this QDateTime constructor does, and the result
    // is split over registers 8271 (high word) and 8272 (low word).
    const uint32_t start = uint32_t(QDateTime(QDate(2024, 3, 1), QTime(10, 0)).toSecsSinceEpoch() - 3600);
    struct Expect {
        int address;
        uint16_t value;
    };
    // Divisions cut off rather than round: power 1234 shows as 123, energy 25999 as 25 and the
    // block word 3456 as 345. The word 12 at byte 68 is multiplied instead, giving 120. The meter
    // reading 305419896 becomes 305419, split into 4 and 43275.
    const Expect charging[] = {
        {8253, 1000},
        {8271, uint16_t(start >> 16)},
        {8272, uint16_t(start)},
        {8277, 123},
        {8278, 25},
        {8281, 77},
        {8292, 20},
        {8293, 80},
        {8296, 123},
        {8301, 5},
        {8321, 120},
        {8322, uint16_t((0x12345678u / 1000) >> 16)},
        {8323, uint16_t(0x12345678u / 1000)},
        {8327, 345},
        {24601, 45},
        {24602, 125},
    };
    for (const Expect &e : charging)
        EXPECT_EQ(map.reg(e.address), e.value) << e.address;

    // Just the work state changes; the live values and the record stay filled, so the zeros below
    // come from the state alone.
    setGun1([](Gun_Data_struct &d) { d.Work_Status = WORK_IDLE; });
    map.DataProcess();
    for (int a : {8271, 8272, 8277, 8278, 8281, 8292, 8293, 8296, 8327})
        EXPECT_EQ(map.reg(a), 0) << a << " kept after the charge";
    EXPECT_EQ(map.reg(8301), 5); // the fault code is shown in every state
    // The meter reading also outlasts the charge, unlike the charge's own energy in 8278.
    EXPECT_EQ(map.reg(8322), uint16_t((0x12345678u / 1000) >> 16));
}
