// Look-ups, typed reads and changes of the OCPP 1.6 configuration keys of a
// pile (the records in ocpp16_keys). Key names are matched as whole names,
// letter case ignored. List texts are read and written under the parameter
// store's lock, so no reader ever sees one half-written.
#pragma once

#include "records/Ocpp16Keys.h"

#include <QByteArray>

class Ocpp16KeyStore {
public:
    // Result of changeKeysTypeValue.
    enum ChangeResult : int {
        NotWritable = 0, // unknown or read-only key: nothing changed
        Changed = 1,
        BadValue = 2, // read-write key, but the text is no valid value: nothing changed
    };

    // Key number 1..43 of a name; 0 for an unknown or missing name.
    static int keyNumber(const char *name);
    // 1 boolean, 2 integer, 3 list; 0 for an unknown or missing name.
    static int getKeysType(const char *name);
    // 6 read-write, 4 read-only; 0 for an unknown or missing name.
    static int getKeysAccessibility(const char *name);
    // Copies the value into out (at least OCPP16_LIST_LEN bytes): a boolean as
    // "true"/"false", an integer as an int32_t at the start of out, a list as
    // text. 1 when found, 0 (out untouched) otherwise.
    static int getKeysTypeValue(int pile, const char *name, char *out);
    // The value as the text answers carry ("true", "45", the list text);
    // empty for an unknown name.
    static QByteArray valueText(int pile, const char *name);
    // Sets a read-write key from text. Booleans take "true"/"false" in any
    // case; integers a whole decimal 0..2147483647; lists up to 511 bytes
    // (longer texts are cut).
    static ChangeResult changeKeysTypeValue(int pile, const char *name, const char *text);
    // Name of key number 1..43; "0" for any other number.
    static void Transferkeyname(int number, char *out, int outSize);

    // Integer key read as one whole word (no lock needed).
    static int32_t intValue(int pile, const char *name);
    static bool boolValue(int pile, const char *name);

private:
    static const Ocpp16KeyInfo *find(const char *name);
};
