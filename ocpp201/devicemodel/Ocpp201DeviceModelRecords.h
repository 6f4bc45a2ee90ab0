// Records of the device-model requests: GetVariables (28), SetVariables (57),
// GetBaseReport (17) and NotifyReport (40). Texts are one byte longer than
// their longest value and always terminated; -1 marks an absent number or
// enumeration.
#pragma once

#include "Ocpp201DeviceModelTypes.h"
#include "Ocpp201Records.h"
#include "Ocpp201Variable.h"

#include <cstdint>

// These limits are the array sizes of the records below, so changing one changes the size of each
// record that uses it.
constexpr int OCPP201_GET_VARIABLES_ITEMS = 10;
constexpr int OCPP201_SET_VARIABLES_ITEMS = 30;
constexpr int OCPP201_REPORT_ENTRIES = 10;
// 2500 characters and the terminator; the value of a SetVariables entry below has room for 1000.
constexpr int OCPP201_ATTRIBUTE_VALUE_SIZE = 2501;
constexpr int OCPP201_SET_VALUE_SIZE = 1001;

// GetVariableStatusEnumType / SetVariableStatusEnumType codes.
enum Ocpp201VariableStatus : int32_t {
    // The initial value of a result, kept apart from Accepted, which is 0. A result that nobody
    // has filled in therefore does not read as a success.
    VARIABLE_STATUS_NONE = -1,
    VARIABLE_ACCEPTED = 0,
    VARIABLE_REJECTED = 1,
    VARIABLE_UNKNOWN_COMPONENT = 2,
    VARIABLE_UNKNOWN_VARIABLE = 3,
    VARIABLE_NOT_SUPPORTED_ATTRIBUTE = 4,
    VARIABLE_REBOOT_REQUIRED = 5,
};

struct _OCPP201_GetVariableDataType {
    int32_t attributeType = ATTRIBUTE_NONE;
    _OCPP201_ComponentType component;
    _OCPP201_VariableType variable;
};

// Has no count of its entries. An unused slot can be told only by the defaults of its members.
struct _OCPP201_CMD28_GetVariablesRequest {
    _OCPP201_MessageHeader head;
    _OCPP201_GetVariableDataType getVariableData[OCPP201_GET_VARIABLES_ITEMS];
};

struct _OCPP201_GetVariableResultType {
    int32_t attributeStatus = VARIABLE_STATUS_NONE;
    int32_t attributeType = ATTRIBUTE_NONE;
    char attributeValue[OCPP201_ATTRIBUTE_VALUE_SIZE] = {};
    _OCPP201_ComponentType component;
    _OCPP201_VariableType variable;
    _OCPP201_StatusInfoType attributeStatusInfo;
};

// Component and variable are spread out into plain fields here, unlike in the GetVariables record,
// which nests them. Code that moves data between the two has to copy name, instance, EVSE and
// connector one by one.
struct _OCPP201_SetVariableDataType {
    int32_t attributeType = ATTRIBUTE_NONE;
    char attributeValue[OCPP201_SET_VALUE_SIZE] = {};
    char componentName[OCPP201_NAME_SIZE] = {};
    char componentInstance[OCPP201_NAME_SIZE] = {};
    int32_t evseId = -1;
    int32_t connectorId = -1;
    char variableName[OCPP201_NAME_SIZE] = {};
    char variableInstance[OCPP201_NAME_SIZE] = {};
};

struct _OCPP201_CMD57_SetVariablesRequest {
    _OCPP201_MessageHeader head;
    _OCPP201_SetVariableDataType setVariableData[OCPP201_SET_VARIABLES_ITEMS];
};

// Repeats the identifying fields of the request entry, so a result can be matched to its variable
// without relying on its position.
struct _OCPP201_SetVariableResultType {
    int32_t attributeType = ATTRIBUTE_NONE;
    int32_t attributeStatus = VARIABLE_STATUS_NONE;
    char componentName[OCPP201_NAME_SIZE] = {};
    char componentInstance[OCPP201_NAME_SIZE] = {};
    int32_t evseId = -1;
    int32_t connectorId = -1;
    char variableName[OCPP201_NAME_SIZE] = {};
    char variableInstance[OCPP201_NAME_SIZE] = {};
    char reasonCode[OCPP201_REASON_CODE_SIZE] = {};
    char additionalInfo[OCPP201_ADDITIONAL_INFO_SIZE] = {};
};

// ReportBaseEnumType codes.
enum Ocpp201ReportBase : int32_t {
    REPORT_BASE_NONE = -1,
    REPORT_BASE_CONFIGURATION = 0,
    REPORT_BASE_FULL = 1,
    REPORT_BASE_SUMMARY = 2,
};

// GenericDeviceModelStatusEnumType codes of the answer.
enum Ocpp201BaseReportStatus : uint8_t {
    BASE_REPORT_ACCEPTED = 0,
    BASE_REPORT_REJECTED = 1,
    BASE_REPORT_NOT_SUPPORTED = 2,
    BASE_REPORT_EMPTY_RESULT_SET = 3,
};

struct _OCPP201_CMD17_GetBaseReportRequest {
    _OCPP201_MessageHeader head;
    int32_t requestId = -1;
    int32_t reportBase = REPORT_BASE_NONE;
};

struct _OCPP201_VariableAttributeType {
    int32_t type = ATTRIBUTE_NONE;
    char value[OCPP201_ATTRIBUTE_VALUE_SIZE] = {};
    int32_t mutability = -1;
    uint8_t persistent = 0;
    uint8_t constant = 0;
};

// Marks a limit as absent, since 0 and -1 can be real limits. The number has an exact float
// representation, so comparing with == is reliable.
constexpr float OCPP201_LIMIT_NOT_SET = -100000000.0f;

struct _OCPP201_VariableCharacteristicsType {
    char unit[17] = {};
    int32_t dataType = -1;
    float minLimit = OCPP201_LIMIT_NOT_SET;
    float maxLimit = OCPP201_LIMIT_NOT_SET;
    char valuesList[1001] = {};
    uint8_t supportsMonitoring = 0;
};

// One variable with up to four attributes, as many as the attribute texts Actual to MaxSet. A slot
// whose type is still ATTRIBUTE_NONE is unused.
struct _OCPP201_ReportDataType {
    char componentName[OCPP201_NAME_SIZE] = {};
    char componentInstance[OCPP201_NAME_SIZE] = {};
    int32_t evseId = -1;
    int32_t connectorId = -1;
    char variableName[OCPP201_NAME_SIZE] = {};
    char variableInstance[OCPP201_NAME_SIZE] = {};
    _OCPP201_VariableAttributeType variableAttribute[4];
    _OCPP201_VariableCharacteristicsType variableCharacteristics;
};

// One part of a report, so a longer report takes several: 25 entries fill records of 10, 10 and 5.
// The record is large. The four attribute values take 4 x 2501 = 10004 bytes per entry and
// valuesList another 1001, which makes over 110000 bytes for ten entries. Keep that in mind before
// placing one on a thread's stack or copying it.
struct _OCPP201_CMD40_NotifyReportRequest {
    _OCPP201_MessageHeader head;
    int32_t requestId = -1;
    char generatedAt[40] = {};
    uint8_t tbc = 0;
    int32_t seqNo = 0;
    _OCPP201_ReportDataType reportData[OCPP201_REPORT_ENTRIES];
};
