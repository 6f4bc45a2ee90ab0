// Per-gun parameters, one entry per gun slot (pile * 13 + gun).
#pragma once

#include "records/AtomicValue.h"
#include "records/Constants.h"

#include <QString>
#include <cstdint>

struct _SYS_Qun_PARAM {
    // the operator platform's receive thread sets the two limits while the
    // gun threads read them
    AtomicValue<int32_t> Gun_Max_PW{0}; // kW
    AtomicValue<int32_t> Gun_Max_Cur{0}; // 0.1 A
    int32_t Gun_Min_Cur = 0; // 0.1 A
    uint8_t Qun_Link_Charging_enable = 0;
    uint8_t Check_Qun_Mod = 0;
    // Written by the central-system clients, the operator platform and the
    // firmware update while the gun threads read it.
    AtomicValue<uint8_t> Gun_Disable{0};
    AtomicValue<uint8_t> two_gun_mod{0}; // set by the module link's reader and the main window
    uint8_t EMeterFactory = 0;
    QString EMeterComAddr;
    uint32_t lastDBValue = 0; // Wh
    // Wh counted before a meter replacement; changed by the energy totals
    // screen under the module writer's frame lock, which the module reader
    // holds while it adds it to a reported register.
    uint32_t Energy_Replace_Before = 0;
    // the strategy dialog sets these while the gun's thread reads them
    AtomicValue<uint8_t> strategyMode{0}; // 0 none, 1 time, 2 SOC, 3 energy
    AtomicValue<int32_t> strategyValue1{0};
    AtomicValue<int32_t> strategyValue2{0};
    AtomicValue<int32_t> strategyValue3{0};
};

// Defaults used when a gun has no stored row.
constexpr int32_t GUN_DEFAULT_MAX_PW = 120;
constexpr int32_t GUN_DEFAULT_MAX_CUR = 2000;
constexpr int32_t GUN_DEFAULT_MIN_CUR = 10;

extern _SYS_Qun_PARAM g_SYS_QunPARAM[PILE_COUNT * GUN_SLOTS];
