// Texts of the device model's codes, as every OCPP 2.0.1 codec writes them
// (readers map the texts back, letter case included), and the option-list
// texts of stored option numbers.
#pragma once

#include "Ocpp201DeviceModelTypes.h"
#include "Ocpp201Variable.h"

#include <QByteArray>
#include <cstdint>

class COcpp201Util {
public:
    // The text of an option-list variable of a pile, from the number stored
    // in ocpp20_Components[pile] (kind: ConvertOrderOptionListEnumType; 4 and
    // above read the stored AvailabilityState of EVSE block `evse`, 0..12).
    // out must hold at least 19 bytes; an unknown pile writes an empty text.
    static void converOptionListToString(int pile, int evse, int kind, char *out);

    // "Actual", "Target", "MinSet", "MaxSet"; empty for any other code.
    static const char *attributeText(int attribute);
    // "ReadOnly", "WriteOnly", "ReadWrite"; empty for any other code.
    static const char *mutabilityText(int mutability);
    // "string" .. "MemberList"; empty for any other code.
    static const char *dataTypeText(int dataType);
    // -1 none (empty), 1 "Wh", 2 "W", 3 "kW", any other value "s".
    static const char *unitText(int unit);

    // The codes of those texts, compared exactly; -1 for an unknown text
    // (ATTRIBUTE_NONE for attributes).
    static int attributeFromText(const QByteArray &text);
    static int mutabilityFromText(const QByteArray &text);
    static int dataTypeFromText(const QByteArray &text);

    // Copies a received name or instance into a 51-byte field: at most 50
    // characters, never half a character, terminated and zero-filled.
    static void copyName(char (&field)[OCPP201_NAME_SIZE], const QByteArray &utf8);
};
