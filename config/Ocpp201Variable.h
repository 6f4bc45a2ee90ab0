// One variable of the OCPP 2.0.1 device model and the codes it is held in.
// Numbers and flags are atomic fields; the texts (stringValue) change and are
// copied under the lock of the pile record that holds the variable (see
// Ocpp201Components.h). instance and valuesList are fixed at construction.
#pragma once

#include "records/AtomicValue.h"

#include <cstdint>

// DataEnumType, in OCPP 2.0.1 order.
enum DataEnumType : int32_t {
    DATA_STRING = 0,
    DATA_DECIMAL = 1,
    DATA_INTEGER = 2,
    DATA_DATETIME = 3,
    DATA_BOOLEAN = 4,
    DATA_OPTIONLIST = 5,
    DATA_SEQUENCELIST = 6,
    DATA_MEMBERLIST = 7,
};

// MutabilityEnumType, in OCPP 2.0.1 order.
enum MutabilityEnumType : int32_t {
    MUTABILITY_READONLY = 0,
    MUTABILITY_WRITEONLY = 1,
    MUTABILITY_READWRITE = 2,
};

// AttributeEnumType, in OCPP 2.0.1 order; -1 when a request gives none.
enum AttributeEnumType : int32_t {
    ATTRIBUTE_NONE = -1,
    ATTRIBUTE_ACTUAL = 0,
    ATTRIBUTE_TARGET = 1,
    ATTRIBUTE_MINSET = 2,
    ATTRIBUTE_MAXSET = 3,
};

// BootReasonEnumType, in OCPP 2.0.1 order.
enum BootReasonEnumType : int32_t {
    BOOT_APPLICATION_RESET = 0,
    BOOT_FIRMWARE_UPDATE = 1,
    BOOT_LOCAL_RESET = 2,
    BOOT_POWER_UP = 3,
    BOOT_REMOTE_RESET = 4,
    BOOT_SCHEDULED_RESET = 5,
    BOOT_TRIGGERED = 6,
    BOOT_UNKNOWN = 7,
    BOOT_WATCHDOG = 8,
};

// Unit code of a variable: -1 none, 1 "Wh", 2 "W", 3 "kW"; any other value
// (0 is the one used) "s".
enum Ocpp201UnitCode : int32_t {
    UNIT_NONE = -1,
    UNIT_SECONDS = 0,
    UNIT_WH = 1,
    UNIT_W = 2,
    UNIT_KW = 3,
};

constexpr int OCPP201_VALUE_SIZE = 512; // stringValue and valuesList
constexpr int OCPP201_INSTANCE_SIZE = 100;

struct _OCPP201_CV_Variable_DataType {
    AtomicValue<uint8_t> boolValue{0};
    AtomicValue<int32_t> intValue{-1}; // also the option number of an OptionList
    AtomicValue<float> decimalValue{-1.0f};
    char stringValue[OCPP201_VALUE_SIZE] = {}; // string, dateTime and list values
    AtomicValue<uint8_t> enabledFlag{0};
    char instance[OCPP201_INSTANCE_SIZE] = {};
    AtomicValue<int32_t> mutability{MUTABILITY_READONLY};
    AtomicValue<int32_t> dataType{DATA_BOOLEAN};
    AtomicValue<int32_t> unit{UNIT_NONE};
    AtomicValue<float> minSetValue{-1.0f}; // -1: no such attribute
    AtomicValue<float> maxSetValue{-1.0f};
    AtomicValue<float> targetValue{-1.0f};
    char valuesList[OCPP201_VALUE_SIZE] = {};
    AtomicValue<uint8_t> supportsMonitoring{0};
    AtomicValue<uint8_t> persistent{0};
    AtomicValue<int32_t> evse{0};
};

// The name the component-file readers use for the same record.
using _OCPP201_CV_Variable_Value = _OCPP201_CV_Variable_DataType;
