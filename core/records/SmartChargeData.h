// Smart-charging limits in force per pile and slot (0 the pile, 1..12 the
// guns), written by the charging threads' 100 ms timers and read by the module
// writer and the Modbus server.
#pragma once

#include "records/Constants.h"

#include <atomic>
#include <cstdint>

struct _SYS_smart_Charge_Data {
    std::atomic<int16_t> powerLimit[GUN_SLOTS] = {};    // kW
    std::atomic<int16_t> currentLimit[GUN_SLOTS] = {};  // 0.1 A
};

extern _SYS_smart_Charge_Data g_SYS_smart_Charge_Data[PILE_COUNT];
