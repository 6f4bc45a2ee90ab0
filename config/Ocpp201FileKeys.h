// The value keys of the component file "../setting/ocpp_component201_DC.ini"
// that the start-up load reads, in load order, each with the device-model
// variable it fills. The one-variable writer maps a variable to its key with
// the same table, so every value it saves is read back at the next start.
#pragma once

#include "Ocpp201Components.h"

#include <QString>
#include <vector>

// Limits the load passes to the reading rule: the variable's own MinSet
// and/or MaxSet.
enum class Ocpp201Limits { None, MinMax, Max, Min };

struct Ocpp201FileKey {
    QString group; // INI group: the component
    QString stem; // key without ".value", e.g. "ChargingStation.EVSE_02.Power"
    QString name; // variable name as the writer is given it, e.g. "Power"
    int evse; // EVSE of a per-EVSE key; -1 for a key of the whole component
    DataEnumType type; // type the key is read with
    Ocpp201Limits limits;
    Ocpp201Var *variable;
};

// Every value key for a pile of `guns` EVSEs (0..12): per-EVSE keys for
// EVSEs 1..guns, plus the station's own "ChargingStation.EVSE_00.AllowReset".
std::vector<Ocpp201FileKey> ocpp201FileKeys(_OCPP201_CV_Component_DataType &record, int guns);

// The key for a component, a variable name (with its instance as the key
// spells it: "MessageAttemptsTransactionEvent", "TimeOffset_NextTransition",
// "NtpServerUri_3", "ProtocolSupportedByEV_05") and an EVSE (per-EVSE
// variables: "Power", "SeccId", ... of that EVSE). Null when the load reads
// no such key. Names are compared exactly.
const Ocpp201FileKey *ocpp201FindFileKey(const std::vector<Ocpp201FileKey> &keys, const QString &component,
                                         const QString &name, int evse);

struct Ocpp201MutabilityKey {
    const char *group;
    const char *key; // with its ".mutanility" suffix
    Ocpp201Var *variable;
};

// The eight mutability keys the load reads, in load order.
std::vector<Ocpp201MutabilityKey> ocpp201MutabilityKeys(_OCPP201_CV_Component_DataType &record);
