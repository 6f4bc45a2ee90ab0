// The OCPP 2.0.1 device-model variables: one line each. From these lines come
// the record members (Ocpp201Components.h), the built-in values and the walk
// over every place (Ocpp201ComponentsLayout.cpp) and the rows that
// GetVariables, SetVariables, the base reports, the monitors and the component
// file share (Ocpp201VariableTable.cpp).
//
// Each component's list takes five line makers:
//   V(member, instance, built-in, rows)         a variable named as its member
//   VN(member, name, instance, built-in, rows)  a variable named otherwise
//   A(member, count, first, built-in, rows)     `count` entries, numbered from `first` in the walk
//   E(member, built-in, rows)                   one place per EVSE block (0 the station, 1..12)
//   X(name, type, rows)                         a row without a place of its own
// The built-in value is an Ocpp201Default: DEF(type, unit, mutability) and
// its setters. `rows` is a parenthesised list of ROW(...) (Ocpp201Row in
// Ocpp201VariableTable.h), empty when no request knows the place. A V or VN
// line's instance is the variable's own: its rows, its walk entry and its
// stored value carry it. The lines are in record order; a row's rank gives its
// place in the table and so in the base reports. A component whose struct is
// repeated per EVSE block is listed with BLOCKS in OCPP201_COMPONENT_LIST.
#pragma once

#include "Ocpp201Variable.h"

// A place's built-in value: the record's defaults, then the fields set here.
struct Ocpp201Default {
    DataEnumType type;
    // A plain int32_t like the record's own unit field, so the unit constants go in without a
    // cast. Zero is a real unit here (seconds), and a variable without a unit must say so with -1.
    int32_t unit;
    // Stated apart from the row codes of the same line, and nothing in this header ties the two
    // together. When a variable becomes writable or read-only, look at both the DEF and each of
    // its rows.
    MutabilityEnumType mutability;
    // Stored as 0 or 1 in the same width as the record's boolValue. A boolean line that calls no
    // setter would start as false.
    uint8_t boolValue = 0;
    // Also the number of the chosen option for an option list. The default -1 points at no entry
    // of the list, which is how NtpSource starts: neither DHCP nor manual is chosen until
    // something sets it.
    int32_t intValue = -1;
    // Only the two D lines, Power and LimitChangeSignificance, have this as their main value. -1.0
    // is the record's own starting number, so a line that leaves it alone agrees with a freshly
    // constructed variable.
    float decimalValue = -1.0f;
    // A bare pointer that is neither owned nor copied, so it must point at a string literal or
    // another constant that lives as long as the program. The record holds texts in arrays of
    // OCPP201_VALUE_SIZE (512) bytes, so with its terminator a built-in text can have at most 511
    // characters.
    const char *textValue = "";
    // The options a list variable may choose from, joined by commas in one string. It has the same
    // lifetime and 511-character limit as textValue, because the record's valuesList array has the
    // same size.
    const char *listValue = "";
    // Because -1 stands for "no minimum", a real minimum of -1 cannot be expressed, but 0 can:
    // minSet(0) on EntriesChargingProfiles states a minimum, while leaving the setter out states
    // none.
    float minSetValue = -1.0f;
    // Kept as a float even for integer variables. A float holds whole numbers exactly up to
    // 16777216, and the largest maximum in the lists is 500000, so no limit is rounded. A much
    // larger one could be.
    float maxSetValue = -1.0f;
    // Not the same thing as the similarly named code in the rows: the Enabled variable of
    // AlignedDataCtrlr has that row code but does not call flag(), so its enabledFlag stays 0.
    // Change one without assuming that the other follows.
    bool enabledFlag = false;
    // Set only by ProtocolSupportedByEV. The other A lines leave it false, so their entries are
    // told apart by array position and not by a stored instance text.
    bool numberedInstance = false; // an entry keeps its number as its instance
    // Set only by AvailabilityStateLive. The instance on its list line then serves to tell the
    // entry apart in the walk and is not kept in the variable itself.
    bool keepsNoInstance = false; // a live value walked under a reported name

    // Like the setters after it, this copies the whole value, changes one field and returns the
    // copy. The object it is called on stays as it was, so a chain can start from the temporary
    // that DEF returns and still be a constant expression. Each setter writes a different field,
    // so their order in a chain does not matter; calling the same one twice keeps the last value.
    constexpr Ocpp201Default boolean(bool b) const
    {
        Ocpp201Default v = *this;
        v.boolValue = uint8_t(b ? 1 : 0);
        return v;
    }
    // Accepts any type without a check, and some lines rely on that: ConnectorType is a string
    // that also carries the integer 1, and AvailabilityStateLive is declared boolean but starts
    // with intValue -1, because its live state is kept in intValue.
    constexpr Ocpp201Default integer(int32_t i) const
    {
        Ocpp201Default v = *this;
        v.intValue = i;
        return v;
    }
    // Independent of intValue: EntriesChargingProfiles sets integer(-1) and decimal(0.0f) on one
    // line, and both numbers are held side by side.
    constexpr Ocpp201Default decimal(float d) const
    {
        Ocpp201Default v = *this;
        v.decimalValue = d;
        return v;
    }
    // Stores the pointer only, so never pass the buffer of a local or temporary string: the value
    // may be used long after the line that built it has ended.
    constexpr Ocpp201Default text(const char *t) const
    {
        Ocpp201Default v = *this;
        v.textValue = t;
        return v;
    }
    // Sets the allowed options and leaves the current value alone. A list variable therefore
    // normally needs a second setter, text() for a member or sequence list or integer() for an
    // option list, and nothing here checks that the current value is among the options.
    constexpr Ocpp201Default list(const char *l) const
    {
        Ocpp201Default v = *this;
        v.listValue = l;
        return v;
    }
    // For text and list types the limit is a length and not a value: minSet(16) on
    // BasicAuthPassword means at least 16 characters. Whole numbers are converted to float on the
    // way in.
    constexpr Ocpp201Default minSet(float f) const
    {
        Ocpp201Default v = *this;
        v.minSetValue = f;
        return v;
    }
    // Read by type in the same way: maxSet(36) on MasterPassGroupId is a length of 36, while
    // maxSet(2000) on Entries is the highest number. This only records the limit; integer() and
    // text() do not compare their argument with it.
    constexpr Ocpp201Default maxSet(float f) const
    {
        Ocpp201Default v = *this;
        v.maxSetValue = f;
        return v;
    }
    // Can only switch the flag on. There is no setter to clear it, so a default that shares a
    // chain with another must leave the call out to keep the flag at 0.
    constexpr Ocpp201Default flag() const
    {
        Ocpp201Default v = *this;
        v.enabledFlag = true;
        return v;
    }
    // Makes sense only on an A line, because only those have an entry number that can serve as the
    // instance.
    constexpr Ocpp201Default numbered() const
    {
        Ocpp201Default v = *this;
        v.numberedInstance = true;
        return v;
    }
    // Needed where two variables of one part share a reported name. In an EVSE block the stored
    // AvailabilityState has no instance and the live one is walked as AvailabilityState with
    // instance "live". This keeps the two apart in the walk without writing "live" into the live
    // variable.
    constexpr Ocpp201Default bare() const
    {
        Ocpp201Default v = *this;
        v.keepsNoInstance = true;
        return v;
    }

    // Puts the variable back to this value; `instance` (null: none) is stored.
    void applyTo(_OCPP201_CV_Variable_DataType &variable, const char *instance) const;
};

// The built-in value of entry `entry` of an A line: the same for every
// entry, or one per entry.
inline Ocpp201Default ocpp201DefaultAt(const Ocpp201Default &value, int) { return value; }
// Chosen by overload when an A line passes a function name instead of a DEF value:
// ocpp201EvseSpareDefault turns into a function pointer and lands here, while the DEF of
// NtpServerUri takes the overload above. Both kinds of line can thus go through the same visiting
// code. The pointer is called without a null check.
inline Ocpp201Default ocpp201DefaultAt(Ocpp201Default (*value)(int entry), int entry) { return value(entry); }

// The EVSE block's spare places repeat Available .. SupplyPhases.
Ocpp201Default ocpp201EvseSpareDefault(int entry);

// The short names the lists are written with.
namespace ocpp201list {
// One-letter names like this are kept in a namespace because they would collide with almost
// anything. The lists are macros, so their names are looked up where a list is expanded and not
// here: code that visits a list must have ocpp201list in view. Declaring members or counting
// places drops the values and rows and needs none of these names.
constexpr auto B = DATA_BOOLEAN;
constexpr auto I = DATA_INTEGER;
constexpr auto D = DATA_DECIMAL;
constexpr auto S = DATA_STRING;
// Date-times are held as text, so T lines use text() and share the string field with S, SL and ML.
constexpr auto T = DATA_DATETIME;
// The current choice of an O line is a number in intValue and its wording is in the list, so the
// order of the list matters: moving an option changes what a stored number stands for.
constexpr auto O = DATA_OPTIONLIST;
// Used where the order of the items carries meaning, as in TimeSource and
// NetworkConfigurationPriority: "1,2,3" and "3,2,1" are different priorities. ML is for sets whose
// order does not matter, such as the measurands.
constexpr auto SL = DATA_SEQUENCELIST;
constexpr auto ML = DATA_MEMBERLIST;
constexpr auto R = MUTABILITY_READONLY;
// Used by BasicAuthPassword alone, the one variable that may be written but never read back.
constexpr auto W = MUTABILITY_WRITEONLY;
constexpr auto RW = MUTABILITY_READWRITE;
// The unit names are int32_t, like the field they fill, and not the enum type.
constexpr int32_t NOUNIT = UNIT_NONE;
// Equal to 0, so a unit field that was merely zeroed reads as seconds. Write NOUNIT explicitly for
// anything without a unit.
constexpr int32_t SEC = UNIT_SECONDS;
constexpr int32_t WH = UNIT_WH;
constexpr int32_t KW = UNIT_KW;
// A constexpr function and not a macro, so it can be chained. The braces fill type, unit and
// mutability by position, and the remaining fields take the initialisers written in the struct.
// DEF(I, SEC, RW).integer(30), for example, gives type 2, unit 0, mutability 2 and intValue 30,
// with empty texts, both limits at -1 and every mark off. Giving Ocpp201Default a constructor of
// its own would stop this form from compiling.
constexpr Ocpp201Default DEF(DataEnumType type, int32_t unit, MutabilityEnumType mutability)
{
    return Ocpp201Default{type, unit, mutability};
}
// Used on the same lines as both the value and the options, so those variables start with all six
// measurands selected. The string has 88 characters, well inside the 512 bytes of the record and
// the maxSet(512) of those lines. An entry added here widens both the choice and the built-in
// selection.
constexpr const char *MEASURANDS =
    "Energy.Active.Import.Register,SoC,Voltage,Temperature,Current.Import,Power.Active.Import";
// Options only: TxStartPoint and TxStopPoint each choose their own subset as the value. The
// shortest names have 10 characters and the whole list has 84, so a single point as well as all
// six together fit the limits of 10 and 100 set on those lines.
constexpr const char *TX_POINTS =
    "ParkingBayOccupancy,EVConnected,Authorized,PowerPathClosed,EnergyTransfer,DataSigned";
// The position, counted from 0, is the state number: 0 Available up to 4 Faulted. The stored
// option starts with integer(0), so it starts as Available. Keep this order in step with the
// numbers the status logic writes and with the conversion named in the rows.
constexpr const char *AVAILABILITY_STATES = "Available,Occupied,Reserved,Unavailable,Faulted";
} // namespace ocpp201list

// Each list is a macro that receives the five line makers and applies them to its lines, so one
// text can declare members, count them or visit them. Rows stand in their own parentheses so that
// their commas do not split the maker's arguments. Backslashes join the lines into one, so a note
// inside a list must use the slash-star form: a double slash would swallow the rest. Ranks differ
// from line order: Available is second in the record, but its rank 107 puts it after the CFG rows
// 101 to 106.
#define OCPP201_VARIABLES_AlignedDataCtrlr(V, VN, A, E, X)                                                             \
    V(Enabled, "", DEF(B, NOUNIT, RW).boolean(false),                                                                  \
      (ROW(101, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::Flag, t::NoThresholds)))                                  \
    V(Available, "", DEF(B, NOUNIT, R).boolean(false),                                                                 \
      (ROW(107, g::Bool, NONE, s::No, FULL, -1, L::None, m::Flag, t::Never)))                                          \
    V(Measurands, "", DEF(ML, NOUNIT, RW).text(MEASURANDS).maxSet(512).list(MEASURANDS).flag(),                        \
      (ROW(102, g::Text, MAX, s::ListMax, CFG, -1, L::MinMax, m::No, t::DeltaOnly)))                                   \
    V(Interval, "", DEF(I, SEC, RW).integer(0).flag(),                                                                 \
      (ROW(103, g::Int, NONE, s::Int, CFG, -1, L::None, m::No, t::Any)))                                               \
    V(SendDuringIdle, "", DEF(B, NOUNIT, RW).boolean(false),                                                           \
      (ROW(104, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::No, t::NoThresholds)))                                    \
    V(SignReadings, "", DEF(B, NOUNIT, RW).boolean(false),                                                             \
      (ROW(108, g::Bool, NONE, s::No, FULL, -1, L::None, m::No, t::NoThresholds)))                                     \
    V(TxEndedMeasurands, "", DEF(ML, NOUNIT, RW).text(MEASURANDS).maxSet(512).list(MEASURANDS),                        \
      (ROW(105, g::Text, MAX, s::ListMax, CFG, -1, L::MinMax, m::No, t::DeltaOnly)))                                   \
    V(TxEndedInterval, "", DEF(I, SEC, RW).integer(0).flag(),                                                          \
      (ROW(106, g::Int, NONE, s::Int, CFG, -1, L::None, m::No, t::Unlisted)))

// Policy starts at option 2, which, counted from 0, is FIFO in its list. Storage is a read-only
// count that starts at 0 with a maximum of 500000. As in the other lists, the hundreds of a rank
// follow the component's place in OCPP201_COMPONENT_LIST, so the rows here run from 201 to 206 and
// a new row should take a free number in the same hundred.
#define OCPP201_VARIABLES_AuthCacheCtrlr(V, VN, A, E, X)                                                               \
    V(Enabled, "", DEF(B, NOUNIT, RW).boolean(false),                                                                  \
      (ROW(201, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::Flag, t::NoThresholds)))                                  \
    V(Available, "", DEF(B, NOUNIT, R).boolean(false),                                                                 \
      (ROW(205, g::Bool, NONE, s::No, FULL, -1, L::None, m::Flag, t::Never)))                                          \
    V(LifeTime, "", DEF(I, SEC, RW).integer(0), (ROW(202, g::Int, LIMITS, s::Int, CFG, -1, L::None, m::No, t::Any)))   \
    V(Storage, "", DEF(I, NOUNIT, R).integer(0).maxSet(500000),                                                        \
      (ROW(206, g::Int, MAX, s::No, FULL, -1, L::None, m::No, t::Any)))                                                \
    V(Policy, "", DEF(O, NOUNIT, RW).integer(2).list("LRU, LFU,FIFO, CUSTOM"),                                         \
      (ROW(203, g::Opt, NONE, s::Opt, CFG, CONVERT_AUTHCACHE_POLICY, L::None, m::No, t::DeltaOnly)))                   \
    V(DisablePostAuthorize, "", DEF(B, NOUNIT, RW).boolean(false),                                                     \
      (ROW(204, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::No, t::NoThresholds)))

// LocalAuthorizeOffline and LocalPreAuthorize start true although Enabled starts false, so the
// built-in state must be read variable by variable and not from Enabled alone. MasterPassGroupId
// is limited to 36 characters. AdditionalInfoItemsPerMessage is a fixed 20 that is only reported.
#define OCPP201_VARIABLES_AuthCtrlr(V, VN, A, E, X)                                                                    \
    V(Enabled, "", DEF(B, NOUNIT, RW).boolean(false),                                                                  \
      (ROW(301, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::Flag, t::NoThresholds)))                                  \
    V(AdditionalInfoItemsPerMessage, "", DEF(I, NOUNIT, R).integer(20),                                                \
      (ROW(307, g::Int, LIMITS, s::No, FULL, -1, L::None, m::No, t::Never)))                                           \
    V(OfflineTxForUnknownIdEnabled, "", DEF(B, NOUNIT, RW).boolean(false),                                             \
      (ROW(302, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::No, t::NoThresholds)))                                    \
    V(AuthorizeRemoteStart, "", DEF(B, NOUNIT, R).boolean(false).flag(),                                               \
      (ROW(308, g::Bool, NONE, s::Bool, FULL, -1, L::None, m::No, t::NoThresholds)))                                   \
    V(LocalAuthorizeOffline, "", DEF(B, NOUNIT, RW).boolean(true).flag(),                                              \
      (ROW(303, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::No, t::NoThresholds)))                                    \
    V(LocalPreAuthorize, "", DEF(B, NOUNIT, RW).boolean(true).flag(),                                                  \
      (ROW(304, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::No, t::NoThresholds)))                                    \
    V(MasterPassGroupId, "", DEF(S, NOUNIT, RW).text("").maxSet(36),                                                   \
      (ROW(305, g::Text, MAX, s::TextMax, CFG, -1, L::MinMax, m::No, t::DeltaOnly)))                                   \
    V(DisableRemoteAuthorization, "", DEF(B, NOUNIT, RW).boolean(false),                                               \
      (ROW(306, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::No, t::NoThresholds)))

// Only one variable is stored for the station as a whole. Its other rows, 403 to 408, are written
// in the EVSE list with in("ChargingStation"), because their values are kept per EVSE block. The
// two lists therefore share the 400 range, 401 here and 402 to 418 there, and a new rank must be
// free in both.
#define OCPP201_VARIABLES_ChargingStation(V, VN, A, E, X)                                                              \
    V(AllowNewSessionsPendingFirmwareUpdate, "", DEF(B, NOUNIT, RW).boolean(false),                                    \
      (ROW(401, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::No, t::NoThresholds)))

// One EVSE block: the EVSE with its single connector, listed by the station
// (ChargingStation rows), as the EVSE and as its connector. The spare places
// are used by nothing. AvailabilityState is the stored option (GetVariables,
// reports, the file); AvailabilityStateLive.intValue is the live state the
// status logic writes (0 Available, 1 Occupied, 2 Reserved, 3 Unavailable,
// 4 Faulted).
#define OCPP201_VARIABLES_EVSE(V, VN, A, E, X)                                                                         \
    A(spare, 4, 1, ocpp201EvseSpareDefault, ())                                                                        \
    V(Available, "", DEF(B, NOUNIT, R).boolean(false).flag(),                                                          \
      (ROW(403, g::Bool, NONE, s::No, FULL, -1, L::None, m::No, t::DeltaOnly).in("ChargingStation").at(GUN),           \
       ROW(409, g::Bool, NONE, s::No, HIDDEN, -1, L::None, m::Flag, t::NoThresholds).at(GUN),                          \
       ROW(415, g::Bool, NONE, s::No, HIDDEN, -1, L::None, m::Yes, t::DeltaOnly).in("Connector").at(GUN)))             \
    V(AvailabilityState, "", DEF(O, NOUNIT, R).integer(0).list(AVAILABILITY_STATES).flag(),                            \
      (ROW(404, g::Opt, NONE, s::No, FULL, CONVERT_EVSE_AVAILABILITY_STATE, L::None, m::No, t::DeltaOnly)              \
           .in("ChargingStation")                                                                                      \
           .at(GUN),                                                                                                   \
       ROW(411, g::Opt, NONE, s::No, HIDDEN, CONVERT_EVSE_AVAILABILITY_STATE, L::None, m::StateChange, t::DeltaOnly)   \
           .at(GUN),                                                                                                   \
       ROW(416, g::Opt, NONE, s::Unl, HIDDEN, CONVERT_EVSE_AVAILABILITY_STATE, L::None, m::Unlisted, t::Unlisted)      \
           .in("Connector")                                                                                            \
           .at(GUN)))                                                                                                  \
    V(ConnectorType, "", DEF(S, NOUNIT, R).text("").integer(1).flag(),                                                 \
      (ROW(406, g::Unl, NONE, s::Unl, FULL, -1, L::None, m::Unlisted, t::Unlisted).in("ChargingStation").at(GUN),      \
       ROW(417, g::List, NONE, s::No, HIDDEN, -1, L::None, m::Yes, t::NoThresholds)                                    \
           .in("Connector")                                                                                            \
           .at(GUN)                                                                                                    \
           .anyEvse()))                                                                                                \
    V(SupplyPhases, "", DEF(I, NOUNIT, R).integer(0).flag(),                                                           \
      (ROW(407, g::Int, NONE, s::No, FULL, -1, L::None, m::No, t::Never).in("ChargingStation").at(GUN),                \
       ROW(412, g::Int, NONE, s::No, HIDDEN, -1, L::None, m::No, t::Never).at(GUN),                                    \
       ROW(418, g::Int, NONE, s::No, HIDDEN, -1, L::None, m::No, t::Never).in("Connector").at(GUN)))                   \
    VN(AvailabilityStateLive, "AvailabilityState", "live", DEF(B, NOUNIT, R).integer(-1).bare(), ())                   \
    V(AllowReset, "", DEF(B, NOUNIT, R).boolean(false),                                                                \
      (ROW(405, g::Unl, NONE, s::Unl, FULL, -1, L::None, m::Unlisted, t::Unlisted).in("ChargingStation").at(GUN),      \
       ROW(410, g::Bool, NONE, s::No, HIDDEN, -1, L::None, m::No, t::NoThresholds).at(GUN)))                           \
    V(Power, "", DEF(D, KW, R).decimal(-1.0f).flag(),                                                                  \
      (ROW(408, g::Unl, NONE, s::Unl, FULL, -1, L::None, m::No, t::Unlisted).in("ChargingStation").at(GUN),            \
       ROW(413, g::Dec, MAX, s::No, HIDDEN, -1, L::None, m::WithinMaxSet, t::Any).at(GUN)))                            \
    V(ISO15118EvseId, "", DEF(S, NOUNIT, RW).text(""),                                                                 \
      (ROW(402, g::Text, NONE, s::Text, CFG, -1, L::None, m::No, t::DeltaOnly).at(GUN)))                               \
    /* a monitor's type only */                                                                                        \
    X(DisplayMessages, DATA_INTEGER, (ROW(414, g::Unl, NONE, s::Unl, HIDDEN, -1, L::None, m::Unlisted, t::Any)))

// Requests number the NTP servers from 1, the walk and the file from 0.
// TimeOffset_NextTransition is TimeOffset under the instance NextTransition.
#define OCPP201_VARIABLES_ClockCtrlr(V, VN, A, E, X)                                                                   \
    V(DateTime, "", DEF(T, NOUNIT, R).text("").flag(),                                                                 \
      (ROW(509, g::Now, NONE, s::No, FULL, -1, L::None, m::No, t::Never)))                                             \
    V(NtpSource, "", DEF(O, NOUNIT, RW).integer(-1).list("DHCP,manual"),                                               \
      (ROW(501, g::Opt, NONE, s::Opt, CFG, CONVERT_NTP_SOURCE, L::None, m::No, t::NoThresholds)))                      \
    A(NtpServerUri, OCPP201_NTP_SERVERS, 0, DEF(S, NOUNIT, RW).text(""),                                               \
      (ROW(502, g::List, NONE, s::Text, CFG, -1, L::None, m::No, t::NoThresholds).numberedFrom(1)))                    \
    V(TimeOffset, "", DEF(S, NOUNIT, RW).text("+00:00"),                                                               \
      (ROW(503, g::Text, NONE, s::Text, CFG, -1, L::None, m::No, t::NoThresholds)))                                    \
    V(NextTimeOffsetTransitionDateTime, "", DEF(T, NOUNIT, RW).text(""),                                               \
      (ROW(504, g::Stored, NONE, s::DateTime, CFG, -1, L::None, m::No, t::NoThresholds)))                              \
    VN(TimeOffset_NextTransition, "TimeOffset", "NextTransition", DEF(S, NOUNIT, RW).text("+00:00"),                   \
       (ROW(505, g::Text, NONE, s::Text, CFG, -1, L::None, m::No, t::NoThresholds)))                                   \
    V(TimeSource, "",                                                                                                  \
      DEF(SL, NOUNIT, RW)                                                                                              \
          .text("Heartbeat,RealTimeClock")                                                                             \
          .list("Heartbeat,NTP,GPS,RealTimeClock,MobileNetwork,RadioTimeTransmitter")                                  \
          .flag(),                                                                                                     \
      (ROW(506, g::List, NONE, s::List, CFG, -1, L::None, m::No, t::NoThresholds)))                                    \
    V(TimeZone, "", DEF(S, NOUNIT, RW).text(""),                                                                       \
      (ROW(507, g::Text, NONE, s::Text, CFG, -1, L::None, m::No, t::NoThresholds)))                                    \
    V(TimeAdjustmentReportingThreshold, "", DEF(I, SEC, RW).integer(20),                                               \
      (ROW(508, g::Int, NONE, s::Int, CFG, -1, L::None, m::No, t::Any)))

// One block per EVSE (0 the station); ProtocolSupportedByEV entries carry
// their number as their instance.
#define OCPP201_VARIABLES_ConnectedEV(V, VN, A, E, X)                                                                  \
    A(ProtocolSupportedByEV, OCPP201_PROTOCOLS_BY_EV, 0, DEF(S, NOUNIT, R).text("").numbered(),                        \
      (ROW(601, g::Text, NONE, s::No, FULL_WHILE_SET, -1, L::None, m::No, t::Never).at(STATION_OR_GUN)))               \
    V(ProtocolAgreed, "", DEF(S, NOUNIT, R).text(""),                                                                  \
      (ROW(602, g::Text, NONE, s::No, FULL, -1, L::None, m::No, t::Never).at(STATION_OR_GUN)))

// The only V line that gives an instance. V is enough here because the variable is named as its
// member; VN is needed only when the reported name differs. Its row also has a report code,
// FULL_NO_INSTANCE, that no other row uses, so copying a FULL row over it would change how it is
// reported.
#define OCPP201_VARIABLES_CustomizationCtrlr(V, VN, A, E, X)                                                           \
    V(CustomImplementationEnabled, "KYB", DEF(B, NOUNIT, RW).boolean(false),                                           \
      (ROW(701, g::Bool, NONE, s::No, FULL_NO_INSTANCE, -1, L::None, m::Unlisted, t::Unlisted)))

// ItemsPerMessage and BytesPerMessage each exist three times, once per request, and only the
// instance tells them apart. C++ members need distinct names, hence VN: ItemsPerMessageGetReport
// is reported as ItemsPerMessage with instance GetReport and value 10. The SetVariables pair
// stands last in the record, but ranks 803 and 806 place each row beside the others of its name.
// Two lines with the same name and instance could not be told apart by a request.
#define OCPP201_VARIABLES_DeviceDataCtrlr(V, VN, A, E, X)                                                              \
    VN(ItemsPerMessageGetReport, "ItemsPerMessage", "GetReport", DEF(I, NOUNIT, R).integer(10).flag(),                 \
       (ROW(801, g::Int, NONE, s::No, FULL, -1, L::None, m::No, t::Any)))                                              \
    VN(ItemsPerMessageGetVariables, "ItemsPerMessage", "GetVariables", DEF(I, NOUNIT, R).integer(10).flag(),           \
       (ROW(802, g::Int, NONE, s::No, FULL, -1, L::None, m::No, t::Any)))                                              \
    VN(BytesPerMessageGetReport, "BytesPerMessage", "GetReport", DEF(I, NOUNIT, R).integer(850).flag(),                \
       (ROW(804, g::Int, NONE, s::No, FULL, -1, L::None, m::No, t::Any)))                                              \
    VN(BytesPerMessageGetVariables, "BytesPerMessage", "GetVariables", DEF(I, NOUNIT, R).integer(850).flag(),          \
       (ROW(805, g::Int, NONE, s::No, FULL, -1, L::None, m::No, t::Any)))                                              \
    V(ConfigurationValueSize, "", DEF(I, NOUNIT, R).integer(-1).maxSet(1000),                                          \
      (ROW(807, g::Int, MAX, s::No, FULL, -1, L::MinMax, m::No, t::Any)))                                              \
    V(ReportingValueSize, "", DEF(I, NOUNIT, R).integer(-1).maxSet(2500),                                              \
      (ROW(808, g::Int, MAX, s::No, FULL, -1, L::MinMax, m::No, t::Any)))                                              \
    VN(ItemsPerMessageSetVariables, "ItemsPerMessage", "SetVariables", DEF(I, NOUNIT, R).integer(10).flag(),           \
       (ROW(803, g::Int, NONE, s::No, FULL, -1, L::None, m::No, t::Any)))                                              \
    VN(BytesPerMessageSetVariables, "BytesPerMessage", "SetVariables", DEF(I, NOUNIT, R).integer(850).flag(),          \
       (ROW(806, g::Int, NONE, s::No, FULL, -1, L::None, m::No, t::Any)))

// DisplayMessages is a real place here, starting at 5 with a maximum of 10, whereas the X line of
// that name in the EVSE list gives only a type and stores nothing. SupportedFormats starts with
// two of its four options, ASCII and UTF8, while SupportedPriorities starts with all three of its
// own.
#define OCPP201_VARIABLES_DisplayMessageCtrlr(V, VN, A, E, X)                                                          \
    V(Enabled, "", DEF(B, NOUNIT, RW).boolean(false),                                                                  \
      (ROW(901, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::Flag, t::NoThresholds)))                                  \
    V(Available, "", DEF(B, NOUNIT, R).boolean(false),                                                                 \
      (ROW(902, g::Bool, NONE, s::No, FULL, -1, L::None, m::Flag, t::Never)))                                          \
    V(DisplayMessages, "", DEF(I, NOUNIT, R).integer(5).maxSet(10).flag(),                                             \
      (ROW(903, g::Int, MAX, s::No, FULL, -1, L::MinMax, m::No, t::Any)))                                              \
    V(SupportedFormats, "", DEF(ML, NOUNIT, R).text("ASCII,UTF8").list("ASCII,HTML,URI,UTF8").flag(),                  \
      (ROW(904, g::Text, NONE, s::No, FULL, -1, L::None, m::No, t::DeltaOnly)))                                        \
    V(SupportedPriorities, "",                                                                                         \
      DEF(ML, NOUNIT, R).text("AlwaysFront,InFront,NormalCycle").list("AlwaysFront,InFront,NormalCycle").flag(),       \
      (ROW(905, g::Text, NONE, s::No, FULL, -1, L::None, m::No, t::DeltaOnly)))

// SeccId, CountryName and OrganizationName are kept per EVSE (0..12) and
// listed with their EVSE: without it the EVSEs' entries could not be told
// apart.
#define OCPP201_VARIABLES_ISO15118Ctrlr(V, VN, A, E, X)                                                                \
    V(CentralContractValidationAllowed, "", DEF(B, NOUNIT, RW).boolean(false),                                         \
      (ROW(1001, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::No, t::Unlisted)))                                       \
    V(ContractValidationOffline, "", DEF(B, NOUNIT, RW).boolean(false).flag(),                                         \
      (ROW(1002, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::No, t::Unlisted)))                                       \
    V(PnCEnabled, "", DEF(B, NOUNIT, RW).boolean(false),                                                               \
      (ROW(1009, g::Bool, NONE, s::Bool, FULL, -1, L::None, m::No, t::NoThresholds)))                                  \
    V(V2GCertificateInstallationEnabled, "", DEF(B, NOUNIT, RW).boolean(false),                                        \
      (ROW(1003, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::No, t::NoThresholds)))                                   \
    V(ContractCertificateInstallationEnabled, "", DEF(B, NOUNIT, RW).boolean(false),                                   \
      (ROW(1004, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::No, t::NoThresholds)))                                   \
    V(RequestMeteringReceipt, "", DEF(B, NOUNIT, RW).boolean(false),                                                   \
      (ROW(1005, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::No, t::NoThresholds)))                                   \
    E(SeccId, DEF(S, NOUNIT, RW).text(""),                                                                             \
      (ROW(1006, g::Text, NONE, s::Text, CFG, -1, L::None, m::No, t::DeltaOnly).at(GUN)))                              \
    E(CountryName, DEF(S, NOUNIT, RW).text(""),                                                                        \
      (ROW(1007, g::Text, NONE, s::Text, CFG, -1, L::None, m::No, t::DeltaOnly).at(GUN)))                              \
    E(OrganizationName, DEF(S, NOUNIT, RW).text(""),                                                                   \
      (ROW(1008, g::Text, NONE, s::Text, CFG, -1, L::None, m::No, t::DeltaOnly).at(GUN)))

// Entries and Storage start at -1 and not at 0, with maxima of 2000 and 64000, so code that uses
// them as amounts has to expect a negative number until they are set. The message limits are fixed
// at 50 items and 850 bytes. Available starts true while Enabled starts false: the list is there
// but not switched on.
#define OCPP201_VARIABLES_LocalAuthListCtrlr(V, VN, A, E, X)                                                           \
    V(Enabled, "", DEF(B, NOUNIT, RW).boolean(false),                                                                  \
      (ROW(1101, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::Flag, t::NoThresholds)))                                 \
    V(Entries, "", DEF(I, NOUNIT, R).integer(-1).maxSet(2000).flag(),                                                  \
      (ROW(1103, g::Int, MAX, s::No, FULL, -1, L::MinMax, m::No, t::Any)))                                             \
    V(Available, "", DEF(B, NOUNIT, R).boolean(true),                                                                  \
      (ROW(1104, g::Bool, NONE, s::No, FULL, -1, L::None, m::No, t::Never)))                                           \
    V(ItemsPerMessage, "", DEF(I, NOUNIT, R).integer(50).flag(),                                                       \
      (ROW(1105, g::Int, NONE, s::No, FULL, -1, L::MinMax, m::No, t::Any)))                                            \
    V(BytesPerMessage, "", DEF(I, NOUNIT, R).integer(850).flag(),                                                      \
      (ROW(1106, g::Int, NONE, s::No, FULL, -1, L::MinMax, m::No, t::Any)))                                            \
    V(Storage, "", DEF(I, NOUNIT, R).integer(-1).maxSet(64000),                                                        \
      (ROW(1107, g::Int, MAX, s::No, FULL, -1, L::MinMax, m::No, t::Any)))                                             \
    V(DisablePostAuthorize, "", DEF(B, NOUNIT, RW).boolean(false),                                                     \
      (ROW(1102, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::No, t::NoThresholds)))                                   \
    V(SupportsExpiryDateTime, "", DEF(B, NOUNIT, R).boolean(false),                                                    \
      (ROW(1108, g::Bool, NONE, s::No, FULL, -1, L::None, m::No, t::NoThresholds)))

// The message limits exist once for ClearVariableMonitoring and once for SetVariableMonitoring,
// told apart by instance, with 10 items and 850 bytes each. ActiveMonitoringBase starts at option
// 2, which is HardWiredOnly counted from 0. Severity and level both start at 5, but
// OfflineQueuingSeverity can be written and ActiveMonitoringLevel is read-only.
#define OCPP201_VARIABLES_MonitoringCtrlr(V, VN, A, E, X)                                                              \
    V(Enabled, "", DEF(B, NOUNIT, RW).boolean(false),                                                                  \
      (ROW(1201, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::Flag, t::NoThresholds)))                                 \
    V(Available, "", DEF(B, NOUNIT, RW).boolean(false),                                                                \
      (ROW(1202, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::Flag, t::NoThresholds)))                                 \
    VN(ItemsPerMessageClearVariableMonitoring, "ItemsPerMessage", "ClearVariableMonitoring",                           \
       DEF(I, NOUNIT, R).integer(10), (ROW(1204, g::Int, NONE, s::No, FULL, -1, L::None, m::No, t::Any)))              \
    VN(ItemsPerMessageSetVariableMonitoring, "ItemsPerMessage", "SetVariableMonitoring",                               \
       DEF(I, NOUNIT, R).integer(10).flag(), (ROW(1205, g::Int, NONE, s::No, FULL, -1, L::None, m::No, t::Any)))       \
    VN(BytesPerMessageClearVariableMonitoring, "BytesPerMessage", "ClearVariableMonitoring",                           \
       DEF(I, NOUNIT, R).integer(850), (ROW(1206, g::Int, NONE, s::No, FULL, -1, L::None, m::No, t::Any)))             \
    VN(BytesPerMessageSetVariableMonitoring, "BytesPerMessage", "SetVariableMonitoring",                               \
       DEF(I, NOUNIT, R).integer(850).flag(), (ROW(1207, g::Int, NONE, s::No, FULL, -1, L::None, m::No, t::Any)))      \
    V(OfflineQueuingSeverity, "", DEF(I, NOUNIT, RW).integer(5),                                                       \
      (ROW(1203, g::Int, NONE, s::Int, CFG, -1, L::None, m::No, t::Any)))                                              \
    V(ActiveMonitoringBase, "", DEF(O, NOUNIT, R).integer(2).list("All,FactoryDefault,HardWiredOnly"),                 \
      (ROW(1208, g::Opt, NONE, s::No, FULL, CONVERT_ACTIVE_MONITORING_BASE, L::None, m::No, t::DeltaOnly)))            \
    V(ActiveMonitoringLevel, "", DEF(I, NOUNIT, R).integer(5),                                                         \
      (ROW(1209, g::Int, NONE, s::No, FULL, -1, L::None, m::No, t::Any)))

// FieldLength is kept by action number and known to no request.
#define OCPP201_VARIABLES_OCPPCommCtrlr(V, VN, A, E, X)                                                                \
    V(ActiveNetworkProfile, "", DEF(I, NOUNIT, R).integer(-1),                                                         \
      (ROW(1314, g::Int, NONE, s::No, FULL, -1, L::None, m::No, t::Any)))                                              \
    VN(MessageTimeoutDefault, "MessageTimeout", "Default", DEF(I, SEC, R).integer(-1).flag(),                          \
       (ROW(1315, g::Int, NONE, s::No, FULL, -1, L::None, m::No, t::Unlisted)))                                        \
    V(FileTransferProtocols, "", DEF(ML, NOUNIT, R).text("FTP,FTPS").list("FTP,FTPS,HTTP,HTTPS,SFTP").flag(),          \
      (ROW(1316, g::Text, NONE, s::No, FULL, -1, L::None, m::No, t::DeltaOnly)))                                       \
    V(HeartbeatInterval, "", DEF(I, SEC, RW).integer(30).minSet(1),                                                    \
      (ROW(1301, g::Int, MIN, s::IntMin, CFG, -1, L::Min, m::No, t::Any)))                                             \
    V(NetworkConfigurationPriority, "", DEF(SL, NOUNIT, RW).text("1,2,3").list("1,2,3,4,5,6,7,8,9").flag(),            \
      (ROW(1302, g::List, NONE, s::List, CFG, -1, L::None, m::No, t::DeltaOnly)))                                      \
    V(NetworkProfileConnectionAttempts, "", DEF(I, NOUNIT, RW).integer(-1).flag(),                                     \
      (ROW(1303, g::Int, NONE, s::Int, CFG, -1, L::None, m::No, t::Any)))                                              \
    V(OfflineThreshold, "", DEF(I, SEC, RW).integer(120).flag(),                                                       \
      (ROW(1304, g::Int, NONE, s::Int, CFG, -1, L::None, m::No, t::Any)))                                              \
    V(QueueAllMessages, "", DEF(B, NOUNIT, RW).boolean(false),                                                         \
      (ROW(1305, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::No, t::NoThresholds)))                                   \
    VN(MessageAttemptsTransactionEvent, "MessageAttempts", "TransactionEvent", DEF(I, NOUNIT, RW).integer(-1).flag(),  \
       (ROW(1306, g::Int, NONE, s::Int, CFG, -1, L::None, m::No, t::Any)))                                             \
    VN(MessageAttemptIntervalTransactionEvent, "MessageAttemptInterval", "TransactionEvent",                           \
       DEF(I, SEC, RW).integer(-1).flag(), (ROW(1307, g::Int, NONE, s::Int, CFG, -1, L::None, m::No, t::Any)))         \
    V(UnlockOnEVSideDisconnect, "", DEF(B, NOUNIT, R).boolean(false).flag(),                                           \
      (ROW(1317, g::Bool, NONE, s::No, FULL, -1, L::None, m::No, t::NoThresholds)))                                    \
    V(WebSocketPingInterval, "", DEF(I, SEC, RW).integer(-1).flag(),                                                   \
      (ROW(1308, g::Int, NONE, s::Int, CFG, -1, L::None, m::No, t::Any)))                                              \
    V(ResetRetries, "", DEF(I, NOUNIT, RW).integer(3).flag(),                                                          \
      (ROW(1309, g::Int, NONE, s::Int, CFG, -1, L::None, m::No, t::Any)))                                              \
    A(FieldLength, OCPP201_FIELD_LENGTHS, 0, DEF(I, NOUNIT, R).integer(-1), ())                                        \
    V(PublicKeyWithSignedMeterValue, "",                                                                               \
      DEF(O, NOUNIT, RW).integer(0).list("Never,OncePerTransaction,EveryMeterValue"),                                  \
      (ROW(1310, g::Opt, NONE, s::Opt, CFG, CONVERT_PUBLIC_KEY_WITH_SIGNED_METER_VALUE, L::None, m::No,                \
           t::DeltaOnly)))                                                                                             \
    V(RetryBackOffRepeatTimes, "", DEF(I, NOUNIT, RW).integer(5).flag(),                                               \
      (ROW(1311, g::Int, NONE, s::Int, CFG, -1, L::None, m::No, t::Any)))                                              \
    V(RetryBackOffRandomRange, "", DEF(I, SEC, RW).integer(120).flag(),                                                \
      (ROW(1312, g::Int, NONE, s::Int, CFG, -1, L::None, m::No, t::Any)))                                              \
    V(RetryBackOffWaitMinimum, "", DEF(I, SEC, RW).integer(30).flag(),                                                 \
      (ROW(1313, g::Int, NONE, s::Int, CFG, -1, L::None, m::No, t::Any)))

// The only list whose Enabled starts true, so reservations are on with the built-in values, while
// the other components with an Enabled variable start switched off. Enabled and Available are
// separate places: writing one does not change the other here.
#define OCPP201_VARIABLES_ReservationCtrlr(V, VN, A, E, X)                                                             \
    V(Enabled, "", DEF(B, NOUNIT, RW).boolean(true),                                                                   \
      (ROW(1401, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::Flag, t::NoThresholds)))                                 \
    V(Available, "", DEF(B, NOUNIT, RW).boolean(true),                                                                 \
      (ROW(1402, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::Flag, t::NoThresholds)))                                 \
    V(NonEvseSpecific, "", DEF(B, NOUNIT, R).boolean(true),                                                            \
      (ROW(1403, g::Bool, NONE, s::No, FULL, -1, L::None, m::No, t::NoThresholds)))

// The three measurand lists start out equal but are separate places, so setting one for ended
// transactions leaves those for started and updated ones alone. Only ended and updated have an
// interval, 0 and 15 seconds. SampledDataCtrlr and AlignedDataCtrlr both have members such as
// TxEndedMeasurands; they do not clash because each list fills a struct of its own.
#define OCPP201_VARIABLES_SampledDataCtrlr(V, VN, A, E, X)                                                             \
    V(Enabled, "", DEF(B, NOUNIT, RW).boolean(false),                                                                  \
      (ROW(1501, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::Flag, t::NoThresholds)))                                 \
    V(Available, "", DEF(B, NOUNIT, R).boolean(false),                                                                 \
      (ROW(1508, g::Bool, NONE, s::No, FULL, -1, L::None, m::Flag, t::NoThresholds)))                                  \
    V(SignReadings, "", DEF(B, NOUNIT, RW).boolean(false),                                                             \
      (ROW(1509, g::Bool, NONE, s::No, FULL, -1, L::None, m::No, t::NoThresholds)))                                    \
    V(TxEndedMeasurands, "", DEF(ML, NOUNIT, RW).text(MEASURANDS).maxSet(512).list(MEASURANDS).flag(),                 \
      (ROW(1502, g::Text, MAX, s::ListMax, CFG, -1, L::Max, m::No, t::DeltaOnly)))                                     \
    V(TxEndedInterval, "", DEF(I, SEC, RW).integer(0).flag(),                                                          \
      (ROW(1503, g::Int, NONE, s::Int, CFG, -1, L::None, m::No, t::Any)))                                              \
    V(TxStartedMeasurands, "", DEF(ML, NOUNIT, RW).text(MEASURANDS).maxSet(512).list(MEASURANDS).flag(),               \
      (ROW(1504, g::Text, MAX, s::ListMax, CFG, -1, L::Max, m::No, t::DeltaOnly)))                                     \
    V(TxUpdatedMeasurands, "", DEF(ML, NOUNIT, RW).text(MEASURANDS).maxSet(512).list(MEASURANDS).flag(),               \
      (ROW(1505, g::Text, MAX, s::ListMax, CFG, -1, L::Max, m::No, t::Unlisted)))                                      \
    V(TxUpdatedInterval, "", DEF(I, SEC, RW).integer(15).flag(),                                                       \
      (ROW(1506, g::Int, NONE, s::Int, CFG, -1, L::None, m::No, t::Any)))                                              \
    V(RegisterValuesWithoutPhases, "", DEF(B, NOUNIT, RW).boolean(true),                                               \
      (ROW(1507, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::No, t::NoThresholds)))

// BasicAuthPassword is a secret: write-only, never read back nor reported nor
// logged, stored protected in the file. Its built-in value is a setting of
// the installation (install_defaults.ini) that the component-file load fills
// in.
#define OCPP201_VARIABLES_SecurityCtrlr(V, VN, A, E, X)                                                                \
    V(BasicAuthPassword, "", DEF(S, NOUNIT, W).text("").minSet(16).maxSet(40),                                         \
      (ROW(1601, g::No, NONE, s::Secret, HIDDEN, -1, L::MinMax, m::No, t::Never)))                                     \
    V(Identity, "", DEF(S, NOUNIT, RW).text("").maxSet(32),                                                            \
      (ROW(1602, g::Text, MAX, s::No, CFG, -1, L::Max, m::No, t::DeltaOnly)))                                          \
    V(OrganizationName, "", DEF(S, NOUNIT, RW).text("").flag(),                                                        \
      (ROW(1603, g::Text, NONE, s::Text, CFG, -1, L::None, m::No, t::DeltaOnly)))                                      \
    V(CertificateEntries, "", DEF(I, NOUNIT, R).integer(-1).maxSet(10).flag(),                                         \
      (ROW(1606, g::Int, MAX, s::No, FULL, -1, L::Max, m::No, t::Any)))                                                \
    V(SecurityProfile, "", DEF(I, NOUNIT, R).integer(-1).flag(),                                                       \
      (ROW(1607, g::Int, NONE, s::No, FULL, -1, L::None, m::No, t::Any)))                                              \
    V(AdditionalRootCertificateCheck, "", DEF(B, NOUNIT, R).boolean(false),                                            \
      (ROW(1608, g::Bool, NONE, s::No, FULL, -1, L::None, m::No, t::NoThresholds)))                                    \
    V(MaxCertificateChainSize, "", DEF(I, NOUNIT, R).integer(-1).maxSet(10000),                                        \
      (ROW(1609, g::Int, MAX, s::No, FULL, -1, L::Max, m::No, t::Any)))                                                \
    V(CertSigningWaitMinimum, "", DEF(I, SEC, RW).integer(-1),                                                         \
      (ROW(1604, g::Int, NONE, s::Int, CFG, -1, L::None, m::No, t::Any)))                                              \
    V(CertSigningRepeatTimes, "", DEF(I, NOUNIT, RW).integer(-1),                                                      \
      (ROW(1605, g::Int, NONE, s::Int, CFG, -1, L::None, m::No, t::Any)))

// EntriesChargingProfiles is reported as Entries with instance ChargingProfiles. Its value starts
// at -1, below its stated range of 0 to 200, so it is out of range until a real count is stored.
// LimitChangeSignificance is a decimal starting at 5.0, so its value is in decimalValue and its
// intValue keeps the unused -1. RateUnit offers A and W but starts with A only.
#define OCPP201_VARIABLES_SmartChargingCtrlr(V, VN, A, E, X)                                                           \
    V(Enabled, "", DEF(B, NOUNIT, RW).boolean(false),                                                                  \
      (ROW(1701, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::Flag, t::NoThresholds)))                                 \
    V(Available, "", DEF(B, NOUNIT, RW).boolean(false),                                                                \
      (ROW(1702, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::Flag, t::NoThresholds)))                                 \
    V(ACPhaseSwitchingSupported, "", DEF(B, NOUNIT, R).boolean(false),                                                 \
      (ROW(1705, g::Bool, NONE, s::No, FULL, -1, L::None, m::No, t::NoThresholds)))                                    \
    V(ProfileStackLevel, "", DEF(I, NOUNIT, R).integer(-1).flag(),                                                     \
      (ROW(1706, g::Int, NONE, s::No, FULL, -1, L::None, m::No, t::Any)))                                              \
    V(RateUnit, "", DEF(ML, NOUNIT, R).text("A").list("A,W").flag(),                                                   \
      (ROW(1707, g::Text, NONE, s::No, FULL, -1, L::None, m::No, t::DeltaOnly)))                                       \
    V(PeriodsPerSchedule, "", DEF(I, NOUNIT, R).integer(20).flag(),                                                    \
      (ROW(1708, g::Int, NONE, s::No, FULL, -1, L::None, m::No, t::Any)))                                              \
    V(ExternalControlSignalsEnabled, "", DEF(B, NOUNIT, R).boolean(false),                                             \
      (ROW(1709, g::Bool, NONE, s::No, FULL, -1, L::None, m::No, t::NoThresholds)))                                    \
    V(NotifyChargingLimitWithSchedules, "", DEF(B, NOUNIT, RW).boolean(false),                                         \
      (ROW(1703, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::No, t::NoThresholds)))                                   \
    V(Phases3to1, "", DEF(B, NOUNIT, R).boolean(false),                                                                \
      (ROW(1710, g::Bool, NONE, s::No, FULL, -1, L::None, m::No, t::Never)))                                           \
    VN(EntriesChargingProfiles, "Entries", "ChargingProfiles",                                                         \
       DEF(I, NOUNIT, R).integer(-1).decimal(0.0f).minSet(0).maxSet(200).flag(),                                       \
       (ROW(1711, g::Int, MAX, s::No, FULL, -1, L::Max, m::No, t::Unlisted)))                                          \
    V(LimitChangeSignificance, "", DEF(D, NOUNIT, RW).decimal(5.0f).flag(),                                            \
      (ROW(1704, g::Dec, NONE, s::Dec, CFG, -1, L::None, m::No, t::Any)))

// Enabled and Available exist twice, with the instances Tariff and Cost, so tariff display and
// cost display can be switched separately. A request that names Enabled without an instance names
// neither of these two variables. The fallback messages are limited to 255 characters, and
// Currency to 3, the length of a code such as EUR.
#define OCPP201_VARIABLES_TariffCostCtrlr(V, VN, A, E, X)                                                              \
    VN(EnabledTariff, "Enabled", "Tariff", DEF(B, NOUNIT, RW).boolean(false),                                          \
       (ROW(1801, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::Flag, t::NoThresholds)))                                \
    VN(AvailableTariff, "Available", "Tariff", DEF(B, NOUNIT, R).boolean(false),                                       \
       (ROW(1806, g::Bool, NONE, s::No, FULL, -1, L::None, m::Flag, t::NoThresholds)))                                 \
    V(TariffFallbackMessage, "", DEF(S, NOUNIT, RW).text("").maxSet(255).flag(),                                       \
      (ROW(1802, g::Text, MAX, s::TextMax, CFG, -1, L::Max, m::No, t::DeltaOnly)))                                     \
    VN(EnabledCost, "Enabled", "Cost", DEF(B, NOUNIT, RW).boolean(false),                                              \
       (ROW(1803, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::Flag, t::NoThresholds)))                                \
    VN(AvailableCost, "Available", "Cost", DEF(B, NOUNIT, R).boolean(false),                                           \
       (ROW(1807, g::Bool, NONE, s::No, FULL, -1, L::None, m::Flag, t::NoThresholds)))                                 \
    V(TotalCostFallbackMessage, "", DEF(S, NOUNIT, RW).text("").maxSet(255).flag(),                                    \
      (ROW(1804, g::Text, MAX, s::TextMax, CFG, -1, L::Max, m::No, t::DeltaOnly)))                                     \
    V(Currency, "", DEF(S, NOUNIT, RW).text("").maxSet(3).flag(),                                                      \
      (ROW(1805, g::Text, MAX, s::TextMax, CFG, -1, L::Max, m::No, t::DeltaOnly)))

// The built-in start point is Authorized alone, while the stop points are four of the six options,
// without ParkingBayOccupancy and DataSigned. A transaction is thus set up to begin at one event
// and end at any of several. MaxEnergyOnInvalidId is in watt-hours, the only variable with that
// unit: 10000 means 10 kWh, so a value written in kWh would be a thousand times too small.
#define OCPP201_VARIABLES_TxCtrlr(V, VN, A, E, X)                                                                      \
    V(EVConnectionTimeOut, "", DEF(I, SEC, RW).integer(30).flag(),                                                     \
      (ROW(1901, g::Int, NONE, s::Int, CFG, -1, L::None, m::No, t::Any)))                                              \
    V(StopTxOnEVSideDisconnect, "", DEF(B, NOUNIT, RW).boolean(true).flag(),                                           \
      (ROW(1902, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::No, t::NoThresholds)))                                   \
    V(TxBeforeAcceptedEnabled, "", DEF(B, NOUNIT, RW).boolean(true),                                                   \
      (ROW(1903, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::No, t::NoThresholds)))                                   \
    V(TxStartPoint, "", DEF(ML, NOUNIT, RW).text("Authorized").minSet(10).maxSet(100).list(TX_POINTS).flag(),          \
      (ROW(1904, g::Text, NONE, s::List, CFG, -1, L::None, m::No, t::DeltaOnly)))                                      \
    V(TxStopPoint, "",                                                                                                 \
      DEF(ML, NOUNIT, RW)                                                                                              \
          .text("EVConnected,Authorized,PowerPathClosed,EnergyTransfer")                                               \
          .minSet(10)                                                                                                  \
          .maxSet(100)                                                                                                 \
          .list(TX_POINTS)                                                                                             \
          .flag(),                                                                                                     \
      (ROW(1905, g::Text, NONE, s::List, CFG, -1, L::None, m::No, t::DeltaOnly)))                                      \
    V(MaxEnergyOnInvalidId, "", DEF(I, WH, RW).integer(10000),                                                         \
      (ROW(1906, g::Int, NONE, s::Int, CFG, -1, L::None, m::No, t::Any)))                                              \
    V(StopTxOnInvalidId, "", DEF(B, NOUNIT, RW).boolean(false).flag(),                                                 \
      (ROW(1907, g::Bool, NONE, s::Bool, CFG, -1, L::None, m::No, t::NoThresholds)))

// Answered under any component name, for one of the pile's EVSEs.
#define OCPP201_VARIABLES_General(V, VN, A, E, X)                                                                      \
    V(PhaseRotation, "", DEF(S, NOUNIT, R).text(""),                                                                   \
      (ROW(2001, g::List, NONE, s::Unl, HIDDEN, -1, L::None, m::Unlisted, t::Unlisted).at(GUN)))

// The record's parts in record order; BLOCKS: one part per EVSE block.
#define OCPP201_COMPONENT_LIST(C, BLOCKS)                                                                              \
    C(AlignedDataCtrlr)                                                                                                \
    C(AuthCacheCtrlr)                                                                                                  \
    C(AuthCtrlr)                                                                                                       \
    C(ChargingStation)                                                                                                 \
    BLOCKS(EVSE)                                                                                                       \
    C(ClockCtrlr)                                                                                                      \
    BLOCKS(ConnectedEV)                                                                                                \
    C(CustomizationCtrlr)                                                                                              \
    C(DeviceDataCtrlr)                                                                                                 \
    C(DisplayMessageCtrlr)                                                                                             \
    C(ISO15118Ctrlr)                                                                                                   \
    C(LocalAuthListCtrlr)                                                                                              \
    C(MonitoringCtrlr)                                                                                                 \
    C(OCPPCommCtrlr)                                                                                                   \
    C(ReservationCtrlr)                                                                                                \
    C(SampledDataCtrlr)                                                                                                \
    C(SecurityCtrlr)                                                                                                   \
    C(SmartChargingCtrlr)                                                                                              \
    C(TariffCostCtrlr)                                                                                                 \
    C(TxCtrlr)                                                                                                         \
    C(General)

// The members a list declares.
#define OCPP201_MEMBER_V(member, ...) Ocpp201Var member;
// The count becomes the array length, so it must be a positive constant known where the struct is
// declared. spare gives Ocpp201Var spare[4]; the starting number in the line does not shift the
// array, whose indexes still run from 0 to 3.
#define OCPP201_MEMBER_A(member, count, ...) Ocpp201Var member[count];
// Indexed directly by EVSE number, with index 0 for the station, so 12 EVSEs need 13 elements.
// OCPP201_EVSE_BLOCKS has to be defined before the struct is declared.
#define OCPP201_MEMBER_E(member, ...) Ocpp201Var member[OCPP201_EVSE_BLOCKS];
// Expands to nothing, because an X line has no variable behind it. A member added here would put
// the struct out of step with the count and the walk.
#define OCPP201_MEMBER_X(...)
// Expand this inside a struct body, with the name of a list and no parentheses after it. The V
// maker is passed twice because V and VN lines both begin with the member, and the remaining
// arguments are dropped. Members are declared in line order, so moving a line in a list changes
// the layout of the struct.
#define OCPP201_MEMBERS(LIST)                                                                                          \
    LIST(OCPP201_MEMBER_V, OCPP201_MEMBER_V, OCPP201_MEMBER_A, OCPP201_MEMBER_E, OCPP201_MEMBER_X)

// The number of places a list declares.
#define OCPP201_COUNT_V(...) +1
// Counts the entries and not the line. The parentheses keep the sum right if a count is itself an
// expression.
#define OCPP201_COUNT_A(member, count, ...) +(count)
// One line counts once per block. With blocks 0 to 12, ISO15118Ctrlr has 6 single variables and 3
// of these lines: 6 + 3 * 13 = 45 places.
#define OCPP201_COUNT_E(...) +OCPP201_EVSE_BLOCKS
// Adds nothing, in keeping with OCPP201_MEMBER_X, so rows without a place do not enlarge the
// total.
#define OCPP201_COUNT_X(...)
// The leading 0 starts a sum to which each line adds its term: AlignedDataCtrlr becomes (0 +1 +1
// +1 +1 +1 +1 +1 +1) = 8. The result is a constant expression if the counts are. It covers one
// struct only: the EVSE list gives 12 (4 spare and 8 single places), which must still be
// multiplied by the number of blocks for the whole record.
#define OCPP201_COUNT(LIST)                                                                                            \
    (0 LIST(OCPP201_COUNT_V, OCPP201_COUNT_V, OCPP201_COUNT_A, OCPP201_COUNT_E, OCPP201_COUNT_X))

// A list's lines as calls on `visit`, a walker of the part type
// `VisitedPart`, both named where the list is visited (the walk in
// Ocpp201ComponentsLayout.cpp, the rows in Ocpp201VariableTable.cpp).
#define OCPP201_UNPACK(...) __VA_ARGS__
// The member's name is passed twice, as the member and as the reported name. UNPACK strips the
// parentheses around the rows, so (ROW(..), ROW(..)) becomes a braced list of two and () becomes
// an empty one. The member pointer is a template argument, so a misspelt member fails to compile.
// The word template is needed because visit has a type that depends on a template parameter where
// the list is expanded.
#define OCPP201_VISIT_V(member, instance, value, rows)                                                                 \
    visit.template one<&VisitedPart::member>(#member, #member, instance, value, {OCPP201_UNPACK rows});
// Differs from V only in the second string: MessageTimeoutDefault passes "MessageTimeoutDefault"
// as the member and "MessageTimeout" as the name, followed by the instance "Default". A walker can
// therefore treat both kinds of line through the same function, one.
#define OCPP201_VISIT_VN(member, name, instance, value, rows)                                                          \
    visit.template one<&VisitedPart::member>(#member, name, instance, value, {OCPP201_UNPACK rows});
// The count is left out because the pointed-to member is an array whose type already holds its
// length, so the walk cannot disagree with the declaration. `first` is passed on because the
// numbering may differ from the index: spare starts at 1, NtpServerUri at 0. `value` may be a DEF
// or the name of a function that makes one for each entry.
#define OCPP201_VISIT_A(member, count, first, value, rows)                                                             \
    visit.template entries<&VisitedPart::member>(#member, first, value, {OCPP201_UNPACK rows});
// Needs neither a count nor a starting number, since such an array always has one element per EVSE
// block and its index is the EVSE number. That also sets it apart from entries, where the number
// only identifies an element within one part.
#define OCPP201_VISIT_E(member, value, rows)                                                                           \
    visit.template perEvse<&VisitedPart::member>(#member, value, {OCPP201_UNPACK rows});
// Passes a plain data type where the others pass a built-in value, because there is no variable to
// reset or to read the type from. No member pointer is given for the same reason.
#define OCPP201_VISIT_X(name, type, rows) visit.rowOnly(#name, type, {OCPP201_UNPACK rows});
// Expands to statements, so it belongs inside a function body, and the calls run in line order.
// The makers are matched by position to V, VN, A, E and X, exactly as in OCPP201_MEMBERS and
// OCPP201_COUNT. A new kind of line needs a parameter in every list and a maker in all three of
// these macros, or the members, the total and the walk no longer describe the same record.
#define OCPP201_VISIT(LIST) LIST(OCPP201_VISIT_V, OCPP201_VISIT_VN, OCPP201_VISIT_A, OCPP201_VISIT_E, OCPP201_VISIT_X)
