/*
 * Translates between the device model's numeric codes and their texts, and copies received names
 * into fixed fields. The plain enumerations use one array each for both directions, through a pair
 * of small templates, so a text and its code cannot drift apart. Option-list values take another
 * path: the number is read from the pile's live component record and then mapped by a switch whose
 * default covers unknown numbers. No function here keeps state of its own.
 */
#include "COcpp201Util.h"

#include "Ocpp201Components.h"

#include <QString>
#include <cstring>

namespace {

// In these three arrays the position is the code, so a new text may only be added at the end;
// inserting one would shift the codes of those behind it.
const char *const kAttributes[] = {"Actual", "Target", "MinSet", "MaxSet"};
const char *const kMutabilities[] = {"ReadOnly", "WriteOnly", "ReadWrite"};
const char *const kDataTypes[] = {"string",  "decimal",    "integer",      "dateTime",
                                  "boolean", "OptionList", "SequenceList", "MemberList"};

// The array size is deduced from the argument, so the range check follows the table when it grows.
// The caller gets an empty text, not a null pointer, for a code outside it.
template <size_t N>
const char *textAt(const char *const (&table)[N], int code)
{
    return code >= 0 && code < int(N) ? table[code] : "";
}

template <size_t N>
int codeOf(const char *const (&table)[N], const QByteArray &text)
{
    for (size_t i = 0; i < N; ++i)
        if (text == table[i])
            return int(i);
    return -1;
}

// Each kind has a fallback that also covers -1 and unlisted numbers: LRU, DHCP, Never,
// FactoryDefault and Unavailable. For an availability state, 3 therefore gives "Unavailable"
// through the default, while 4 gives "Faulted".
const char *optionText(int kind, int value)
{
    switch (kind) {
    case CONVERT_AUTHCACHE_POLICY:
        return value == 1 ? "LFU" : value == 2 ? "FIFO" : value == 3 ? "CUSTOM" : "LRU";
    case CONVERT_NTP_SOURCE:
        return value == 1 ? "manual" : "DHCP";
    case CONVERT_PUBLIC_KEY_WITH_SIGNED_METER_VALUE:
        return value == 1 ? "OncePerTransaction" : value == 2 ? "EveryMeterValue" : "Never";
    case CONVERT_ACTIVE_MONITORING_BASE:
        return value == 0 ? "All" : value == 2 ? "HardWiredOnly" : "FactoryDefault";
    default:
        return value == 0   ? "Available"
               : value == 1 ? "Occupied"
               : value == 2 ? "Reserved"
               : value == 4 ? "Faulted"
                            : "Unavailable";
    }
}

} // namespace

void COcpp201Util::converOptionListToString(int pile, int evse, int kind, char *out)
{
    if (!out)
        return;
    // Written before the pile is checked, so the caller finds a terminated text on the early
    // return too.
    out[0] = '\0';
    if (pile < 0 || pile >= PILE_COUNT)
        return;
    const _OCPP201_CV_Component_DataType &c = ocpp20_Components[pile];
    int value = -1;
    switch (kind) {
    case CONVERT_AUTHCACHE_POLICY:
        value = c.AuthCacheCtrlr.Policy.intValue;
        break;
    case CONVERT_NTP_SOURCE:
        value = c.ClockCtrlr.NtpSource.intValue;
        break;
    case CONVERT_PUBLIC_KEY_WITH_SIGNED_METER_VALUE:
        value = c.OCPPCommCtrlr.PublicKeyWithSignedMeterValue.intValue;
        break;
    case CONVERT_ACTIVE_MONITORING_BASE:
        value = c.MonitoringCtrlr.ActiveMonitoringBase.intValue;
        break;
    default:
        // An EVSE outside the blocks reads as unavailable rather than past the record.
        value = evse >= 0 && evse < OCPP201_EVSE_BLOCKS ? int(c.EVSE[evse].AvailabilityState.intValue) : -1;
        kind = CONVERT_EVSE_AVAILABILITY_STATE;
        break;
    }
    // The longest text is "OncePerTransaction" with 18 characters; with its terminator that makes
    // the 19 bytes the caller has to provide.
    const char *text = optionText(kind, value);
    std::memcpy(out, text, std::strlen(text) + 1);
}

const char *COcpp201Util::attributeText(int attribute) { return textAt(kAttributes, attribute); }

const char *COcpp201Util::mutabilityText(int mutability) { return textAt(kMutabilities, mutability); }

const char *COcpp201Util::dataTypeText(int dataType) { return textAt(kDataTypes, dataType); }

const char *COcpp201Util::unitText(int unit)
{
    switch (unit) {
    case UNIT_NONE:
        return "";
    case UNIT_WH:
        return "Wh";
    case UNIT_W:
        return "W";
    case UNIT_KW:
        return "kW";
    default:
        return "s";
    }
}

int COcpp201Util::attributeFromText(const QByteArray &text)
{
    return codeOf(kAttributes, text); // -1 is ATTRIBUTE_NONE
}

int COcpp201Util::mutabilityFromText(const QByteArray &text) { return codeOf(kMutabilities, text); }

int COcpp201Util::dataTypeFromText(const QByteArray &text) { return codeOf(kDataTypes, text); }

// The input is read only up to its first zero byte. It is then decoded to UTF-16 so that
// characters can be counted, and encoded again one character at a time, so that a cut falls
// between characters.
void COcpp201Util::copyName(char (&field)[OCPP201_NAME_SIZE], const QByteArray &utf8)
{
    // At most 50 characters, and no more bytes than the field holds.
    const QString text = QString::fromUtf8(utf8.constData(), int(::strnlen(utf8.constData(), size_t(utf8.size()))));
    QByteArray cut;
    int chars = 0;
    for (int i = 0; i < text.size() && chars < OCPP201_NAME_SIZE - 1; ++chars) {
        // A character outside the basic plane takes two UTF-16 units. Both are taken in one step
        // and counted as one character, since half of a pair cannot be encoded on its own.
        const int width = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray next = text.mid(i, width).toUtf8();
        // The byte limit can end the copy before 50 characters are reached. With three-byte
        // characters, 16 of them fill 48 bytes; the 17th would make 51 and is left out whole.
        if (cut.size() + next.size() > OCPP201_NAME_SIZE - 1)
            break;
        cut += next;
        i += width;
    }
    // At most 50 bytes are copied over the 51 zeros, so the last byte remains as the terminator
    // and nothing of a longer earlier name is left behind.
    std::memset(field, 0, OCPP201_NAME_SIZE);
    std::memcpy(field, cut.constData(), size_t(cut.size()));
}
