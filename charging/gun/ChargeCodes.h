// Fault, start-failure and stop codes the charging control sets, the OCPP
// 2.0.1 trigger-reason bits it raises and the transaction-event values it
// builds from them, and the test for an unset id, shared by the gun steps and
// the card thread.
#pragma once

#include <QByteArray>
#include <cstdint>

namespace chargecodes {

// Fault codes of the station's own (any other value is the module's fault code).
constexpr uint16_t FAULT_EMERGENCY_STOP = 1; // emergency stop locked until cleared by hand
constexpr uint16_t FAULT_LINK_LOST = 5; // lost module link or module data
constexpr uint16_t FAULT_OUT_OF_SERVICE = 19; // gun disabled, or the station's reboot is due
constexpr uint16_t FAULT_MODULE_NOT_READY = 43; // the module kept reporting a not-ready status

// Start-failure codes (any other value is the module's own start-failure code).
constexpr uint16_t FAIL_OTHER = 13;
constexpr uint16_t FAIL_STOPPED_IN_WAIT = 20; // a stop came while waiting for the module
constexpr uint16_t FAIL_NOT_AUTHORIZED = 21;
constexpr uint16_t FAIL_NO_PLUG = 30;
constexpr uint16_t FAIL_MODULE_LINK_LOST = 103; // the module's link, or its reports, lost during the start
constexpr uint16_t FAIL_SCREEN_STOP = 230;
constexpr uint16_t FAIL_CARD_STOP = 231;
constexpr uint16_t FAIL_REMOTE_STOP = 232;
constexpr uint16_t FAIL_MODULE_NO_ANSWER = 238; // the start command went unanswered
constexpr uint16_t FAIL_NOT_CHARGING = 241; // the module did not charge in time
constexpr uint16_t FAIL_NO_VEHICLE_ID = 242;

// Stop codes (any other value is the module's own stop code).
constexpr uint16_t STOP_SCREEN = 25;
constexpr uint16_t STOP_SOC_REACHED = 26;
constexpr uint16_t STOP_BALANCE_USED = 27;
constexpr uint16_t STOP_REMOTE = 32;
constexpr uint16_t STOP_CARD = 34;
constexpr uint16_t STOP_EV_SIDE = 35;
// a module signal ends a blind charge (transFaultCodeToStopCode)
constexpr uint16_t STOP_EMERGENCY_STOP = 100;
constexpr uint16_t STOP_DOOR_OPEN = 101;
constexpr uint16_t STOP_DC_METER_ALARM = 102;
constexpr uint16_t STOP_LINK_LOST = 103;
constexpr uint16_t STOP_SURGE_PROTECTOR = 106;
constexpr uint16_t STOP_FZ_SIGNAL = 107;
constexpr uint16_t STOP_AD_SIGNAL = 110;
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
constexpr uint16_t STOP_OTHER = 255;

// A charge record's upload mark: its StopTransaction (or Ended event) failed
// to get through; it is offered again.
constexpr uint8_t UPLOAD_HANDOFF_FAILED = 3;

// Trigger-reason bits of the OCPP 2.0.1 transaction events, in the order of
// the protocol's trigger reasons; 21 to 23 are the station's own charging
// state changes, each sent as ChargingStateChanged. -1: no trigger.
constexpr int TRIGGER_NONE = -1;
constexpr int TRIGGER_AUTHORIZED = 0;
constexpr int TRIGGER_CABLE_PLUGGED_IN = 1;
constexpr int TRIGGER_CHARGING_RATE_CHANGED = 2;
constexpr int TRIGGER_CHARGING_STATE = 3;
constexpr int TRIGGER_DEAUTHORIZED = 4;
constexpr int TRIGGER_ENERGY_LIMIT = 5;
constexpr int TRIGGER_EV_COMMUNICATION_LOST = 6; // raised when the vehicle is unplugged
constexpr int TRIGGER_EV_CONNECT_TIMEOUT = 7;
constexpr int TRIGGER_METER_VALUE_CLOCK = 8;
constexpr int TRIGGER_METER_VALUE_PERIODIC = 9;
constexpr int TRIGGER_TIME_LIMIT = 10;
constexpr int TRIGGER_TRIGGER_MESSAGE = 11; // "Trigger": asked for by a TriggerMessage
constexpr int TRIGGER_UNLOCK_COMMAND = 12;
constexpr int TRIGGER_STOP_AUTHORIZED = 13;
constexpr int TRIGGER_EV_DEPARTED = 14;
constexpr int TRIGGER_EV_DETECTED = 15;
constexpr int TRIGGER_REMOTE_STOP = 16;
constexpr int TRIGGER_REMOTE_START = 17;
constexpr int TRIGGER_ABNORMAL = 18;
constexpr int TRIGGER_SIGNED_DATA = 19;
constexpr int TRIGGER_RESET = 20;
constexpr int TRIGGER_SUSPENDED_EV = 21;
constexpr int TRIGGER_SUSPENDED_EVSE = 22;
constexpr int TRIGGER_IDLE = 23;

// Event types of a transaction event.
constexpr int TX_EVENT_ENDED = 0;
constexpr int TX_EVENT_STARTED = 1;
constexpr int TX_EVENT_UPDATED = 2;

// Charging states of a transaction event; -1: none sent.
constexpr int TX_STATE_NONE = -1;
constexpr int TX_STATE_CHARGING = 0;
constexpr int TX_STATE_EV_CONNECTED = 1;
constexpr int TX_STATE_SUSPENDED_EV = 2;
constexpr int TX_STATE_SUSPENDED_EVSE = 3;
constexpr int TX_STATE_IDLE = 4;

// The device model's transaction start and stop points; -1: none set.
constexpr int TX_POINT_NONE = -1;
constexpr int TX_POINT_PARKING_BAY = 0;
constexpr int TX_POINT_EV_CONNECTED = 1;
constexpr int TX_POINT_AUTHORIZED = 2;
constexpr int TX_POINT_POWER_PATH_CLOSED = 3;
constexpr int TX_POINT_ENERGY_TRANSFER = 4;
constexpr int TX_POINT_DATA_SIGNED = 5;

// Stopped reasons of an Ended event, in the protocol's order; -1: none.
constexpr int TX_REASON_NONE = -1;
constexpr int TX_REASON_DEAUTHORIZED = 0;
constexpr int TX_REASON_EMERGENCY_STOP = 1;
constexpr int TX_REASON_ENERGY_LIMIT = 2;
constexpr int TX_REASON_EV_DISCONNECTED = 3;
constexpr int TX_REASON_GROUND_FAULT = 4;
constexpr int TX_REASON_IMMEDIATE_RESET = 5;
constexpr int TX_REASON_LOCAL = 6;
constexpr int TX_REASON_LOCAL_OUT_OF_CREDIT = 7;
constexpr int TX_REASON_MASTER_PASS = 8;
constexpr int TX_REASON_OTHER = 9;
constexpr int TX_REASON_OVERCURRENT = 10;
constexpr int TX_REASON_POWER_LOSS = 11;
constexpr int TX_REASON_POWER_QUALITY = 12;
constexpr int TX_REASON_REBOOT = 13;
constexpr int TX_REASON_REMOTE = 14;
constexpr int TX_REASON_SOC_LIMIT = 15;
constexpr int TX_REASON_STOPPED_BY_EV = 16;
constexpr int TX_REASON_TIME_LIMIT = 17;
constexpr int TX_REASON_TIMEOUT = 18;

// "", "0" and "-1" stand for no id (transaction id, parent id, group).
inline bool isUnsetId(const QByteArray &id) { return id.isEmpty() || id == "0" || id == "-1"; }

} // namespace chargecodes
