// Fault and stop codes the charging control sets, the OCPP 2.0.1 trigger-reason bits
// it raises, and the test for an unset id, shared by the gun steps and the
// card thread.
#pragma once

#include <QByteArray>
#include <cstdint>

namespace chargecodes {

// Fault code of a lost module link or module data.
constexpr uint16_t FAULT_LINK_LOST = 5;

// Stop codes (any other value is the module's own stop code).
constexpr uint16_t STOP_SCREEN = 25;
constexpr uint16_t STOP_SOC_REACHED = 26;
constexpr uint16_t STOP_BALANCE_USED = 27;
constexpr uint16_t STOP_REMOTE = 32;
constexpr uint16_t STOP_CARD = 34;
constexpr uint16_t STOP_EV_SIDE = 35;
constexpr uint16_t STOP_LINK_LOST = 103;
constexpr uint16_t STOP_STRATEGY_SOC = 140;
constexpr uint16_t STOP_STRATEGY_ENERGY = 141;
constexpr uint16_t STOP_STRATEGY_TIME = 142;
constexpr uint16_t STOP_ID_EXPIRED = 232;
constexpr uint16_t STOP_ID_INVALID = 233;
constexpr uint16_t STOP_METER_BACK = 234;
constexpr uint16_t STOP_TOO_LONG = 235;
constexpr uint16_t STOP_BAD_START = 236;
constexpr uint16_t STOP_HARD_RESET = 237;
constexpr uint16_t STOP_SOFT_RESET = 238;
constexpr uint16_t STOP_POWER_LOSS = 253;

// Trigger-reason bits of the OCPP 2.0.1 transaction events.
constexpr int TRIGGER_AUTHORIZED = 0;
constexpr int TRIGGER_CHARGING_STATE = 3;
constexpr int TRIGGER_DEAUTHORIZED = 4;
constexpr int TRIGGER_ENERGY_LIMIT = 5;
constexpr int TRIGGER_EV_CONNECT_TIMEOUT = 7;
constexpr int TRIGGER_TIME_LIMIT = 10;
constexpr int TRIGGER_TRIGGER_MESSAGE = 11;   // "Trigger": asked for by a TriggerMessage
constexpr int TRIGGER_STOP_AUTHORIZED = 13;
constexpr int TRIGGER_REMOTE_STOP = 16;
constexpr int TRIGGER_REMOTE_START = 17;
constexpr int TRIGGER_ABNORMAL = 18;
constexpr int TRIGGER_RESET = 20;
constexpr int TRIGGER_SUSPENDED_EVSE = 22;

// "", "0" and "-1" stand for no id (transaction id, parent id, group).
inline bool isUnsetId(const QByteArray &id)
{
    return id.isEmpty() || id == "0" || id == "-1";
}

} // namespace chargecodes
