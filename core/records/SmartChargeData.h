// Smart-charging limits in force per pile and slot (0 the pile, 1..12 the
// guns), written by the charging threads' 100 ms timers and read by the module
// writer and the Modbus server.
#pragma once

#include "records/Constants.h"

#include <atomic>
#include <cstdint>

struct _SYS_smart_Charge_Data {
    // A gun's operating limit set by the Modbus client or the operator
    // platform, never above the gun's rated maximum, which it leaves as
    // configured: CLIENT_LIMIT_SET with the limit in the low bits, 0 while
    // none was set.
    static constexpr int32_t CLIENT_LIMIT_SET = 1 << 30;
    static constexpr int32_t CLIENT_LIMIT_MASK = CLIENT_LIMIT_SET - 1;
    static int32_t clientLimitWord(int32_t limit) { return CLIENT_LIMIT_SET | (limit & CLIENT_LIMIT_MASK); }

    std::atomic<int16_t> powerLimit[GUN_SLOTS] = {}; // kW
    std::atomic<int16_t> currentLimit[GUN_SLOTS] = {}; // 0.1 A
    std::atomic<int32_t> clientPowerLimit[GUN_SLOTS] = {}; // kW
    std::atomic<int32_t> clientCurrentLimit[GUN_SLOTS] = {}; // 0.1 A
};

extern _SYS_smart_Charge_Data g_SYS_smart_Charge_Data[PILE_COUNT];
