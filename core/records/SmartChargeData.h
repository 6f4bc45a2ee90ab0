// Smart-charging limits in force per pile and slot (0 the pile, 1..12 the
// guns), written by the charging threads' 100 ms timers and read by the module
// writer and the Modbus server.
#pragma once

#include "records/Constants.h"

#include <atomic>
#include <cstdint>

struct _SYS_smart_Charge_Data {
    // A gun's operating limit set by the Modbus client: never above the gun's
    // rated maximum, which it leaves as configured; NO_CLIENT_LIMIT when none.
    static constexpr int32_t NO_CLIENT_LIMIT = -1;

    _SYS_smart_Charge_Data()
    {
        for (int i = 0; i < GUN_SLOTS; ++i) {
            clientPowerLimit[i].store(NO_CLIENT_LIMIT);
            clientCurrentLimit[i].store(NO_CLIENT_LIMIT);
        }
    }

    std::atomic<int16_t> powerLimit[GUN_SLOTS] = {};    // kW
    std::atomic<int16_t> currentLimit[GUN_SLOTS] = {};  // 0.1 A
    std::atomic<int32_t> clientPowerLimit[GUN_SLOTS];   // kW
    std::atomic<int32_t> clientCurrentLimit[GUN_SLOTS]; // 0.1 A
};

extern _SYS_smart_Charge_Data g_SYS_smart_Charge_Data[PILE_COUNT];
