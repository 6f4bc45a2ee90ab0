// OCPP 2.0.1 sub-records that the requests and answers of the client and the
// device model embed, as the codecs hold them. Texts are at most 50
// characters in arrays of 51 bytes; a longer received text is cut.
#pragma once

#include "config/Ocpp201OptionLists.h"

#include <cstdint>

constexpr int OCPP201_NAME_SIZE = 51;

struct _OCPP201_EVSEType {
    int32_t id = -1; // "id"; -1 when absent
    int32_t connectorId = -1; // "connectorId"; -1 when absent
};

struct _OCPP201_ComponentType {
    char name[OCPP201_NAME_SIZE] = {}; // "name"
    char instance[OCPP201_NAME_SIZE] = {}; // "instance"; empty when absent
    _OCPP201_EVSEType evse; // "evse"
};

struct _OCPP201_VariableType {
    char name[OCPP201_NAME_SIZE] = {}; // "name"
    char instance[OCPP201_NAME_SIZE] = {}; // "instance"; empty when absent
};

struct _OCPP201_ComponentVariableType {
    _OCPP201_ComponentType component; // "component"
    _OCPP201_VariableType variable; // "variable"; name empty when absent
};
