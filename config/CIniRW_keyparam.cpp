// Group KEY of the OCPP 1.6 key files: the 43 configuration-key values.
// Access codes are not stored; they come from the record's defaults.
#include "CIniRW.h"

#include "IniText.h"
#include "records/Ocpp16Keys.h"

#include <cstring>

// Moves one pile's configuration keys between its ocpp16_keys record and the KEY group of a
// settings object that the caller has opened. Both directions walk ocpp16KeyTable and let the
// row's type pick the accessor, so another row of a known type is read and written without new
// code here. Neither direction takes the file lock or syncs.
void CIniRW::IniFileReadAll_KEYPARAM(QSettings &settings, uint8_t pile)
{
    if (pile >= PILE_COUNT)
        return;
    static const _OCPP16_KEYS defaults;
    _OCPP16_KEYS &keys = ocpp16_keys[pile];
    settings.beginGroup(QStringLiteral("KEY"));
    for (const Ocpp16KeyInfo &r : ocpp16KeyTable) {
        const QString name = QLatin1String(r.name);
        // A key the file lacks keeps its built-in value (a missing
        // HeartbeatInterval must not become 0).
        const bool present = settings.contains(name);
        const QVariant v = settings.value(name);
        switch (r.type) {
        case OCPP16_LIST:
            // Presence decides, not content: a list key that exists but is empty empties the
            // field, and only an absent key brings the default back.
            if (present)
                ini::copyUtf8(ocpp16List(keys, r), OCPP16_LIST_LEN, ini::text(v).toUtf8());
            else
                std::memcpy(ocpp16List(keys, r), ocpp16List(defaults, r), OCPP16_LIST_LEN);
            break;
        case OCPP16_BOOL:
            ocpp16Bool(keys, r) = present ? v.toBool() : ocpp16Bool(defaults, r);
            break;
        case OCPP16_INT:
            // A present value that is not a number becomes 0, not the default.
            ocpp16Int(keys, r) = present ? v.toInt() : ocpp16Int(defaults, r);
            break;
        }
    }
    settings.endGroup();
}

// After a read, this also puts the defaults of keys the file lacked into the file.
void CIniRW::IniFileWriteAll_KEYPARAM(QSettings &settings, uint8_t pile)
{
    if (pile >= PILE_COUNT)
        return;
    _OCPP16_KEYS &keys = ocpp16_keys[pile];
    settings.beginGroup(QStringLiteral("KEY"));
    for (const Ocpp16KeyInfo &r : ocpp16KeyTable) {
        const QString name = QLatin1String(r.name);
        switch (r.type) {
        case OCPP16_LIST:
            settings.setValue(name, ini::fieldText(ocpp16List(keys, r), OCPP16_LIST_LEN));
            break;
        case OCPP16_BOOL:
            settings.setValue(name, bool(ocpp16Bool(keys, r)));
            break;
        case OCPP16_INT:
            settings.setValue(name, int(ocpp16Int(keys, r)));
            break;
        }
    }
    settings.endGroup();
}
