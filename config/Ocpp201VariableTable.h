// The device-model variables that GetVariables, SetVariables, the base
// reports and the component file share: one row per variable says where its
// value lives, how each request treats it and under which key the file keeps
// it. Rows of a component are in the order the base reports list them.
#pragma once

#include "Ocpp201Components.h"
#include "Ocpp201FileKeys.h"
#include "Ocpp201OptionLists.h"

#include <vector>

// How GetVariables turns the stored value into text.
// Unlisted: the request does not know the variable under this component.
enum class Ocpp201Get { Bool, Integer, Decimal, Text, List, DateTimeNow, DateTimeStored, Option, Rejected, Unlisted };

// How SetVariables takes a new value.
enum class Ocpp201Set {
    Rejected,
    Bool,
    List,
    ListMax,
    Text,
    TextMax,
    Secret,
    DateTime,
    Option,
    Decimal,
    Integer,
    IntegerMinSet,
    Unlisted
};

// Which base reports list the variable. FullWithoutInstance: the full one,
// its entry naming no instance; FullWhileSet: the full one, the entries of
// an entry variable but its last (a spare place) up to the first without
// text.
enum class Ocpp201Report { None, Full, Configuration, FullWithoutInstance, FullWhileSet };

// Whether SetVariableMonitoring may put a monitor on the variable: Flag
// when the variable's supportsMonitoring says so; StateChange for a Delta or
// periodic monitor with a value; WithinMaxSet for a monitor other than Delta
// on one of the pile's EVSEs, its value within the variable's MaxSet.
enum class Ocpp201MonitorSet { Unlisted, Flag, Rejected, Accepted, StateChange, WithinMaxSet };

// The monitor types the variable suits.
enum class Ocpp201MonitorType { Unlisted, Any, NoThresholds, DeltaOnly, NotMonitorable };

// Attributes GetVariables serves besides Actual.
constexpr unsigned OCPP201_SERVES_TARGET = 1u << ATTRIBUTE_TARGET;
constexpr unsigned OCPP201_SERVES_MINSET = 1u << ATTRIBUTE_MINSET;
constexpr unsigned OCPP201_SERVES_MAXSET = 1u << ATTRIBUTE_MAXSET;

// Which EVSE a request must name for the variable: none looked at (the
// station's), one of the pile's (1..guns), or the station or one of the
// pile's (0..guns). A monitor on a variable of EVSEs may not name an EVSE
// above the gun count.
enum class Ocpp201Evse { Station, Gun, StationOrGun };

struct Ocpp201VariableDef {
    const char *component;
    const char *name;
    const char *instance; // "": the variable has none and any given instance is ignored
    Ocpp201Var *(*place)(_OCPP201_CV_Component_DataType &record);
    Ocpp201Get get;
    unsigned attributes; // OCPP201_SERVES_* bits
    Ocpp201Set set;
    Ocpp201Report report;
    int option; // option list of an OptionList variable (ConvertOrderOptionListEnumType), else -1
    const char *fileName; // key "<component>.<fileName>.value"; null: not kept in the file
    DataEnumType fileType; // type the key is read with
    Ocpp201Limits limits;
    Ocpp201MonitorSet monitor;
    Ocpp201MonitorType monitorTypes;
    void (*defaults)(Ocpp201Var &variable); // built-in value; null: the record's constructor sets it
    // Variables with many places: the EVSE a request names and the entry its
    // instance numbers (firstEntry .. firstEntry + entries - 1; the report and
    // the file count entries from 0) pick the place through placeAt.
    Ocpp201Evse evse = Ocpp201Evse::Station;
    int entries = 0;
    int firstEntry = 0;
    Ocpp201Var *(*placeAt)(_OCPP201_CV_Component_DataType &record, int evse, int entry) = nullptr;
    bool monitorAnyEvse = false; // the monitor-type check leaves the EVSE of a variable of EVSEs unchecked
};

// A row as a line of Ocpp201VariableList.h gives it; the line adds the name,
// the instance, the place and the file key. rank: the row's place in the
// table (and so in the base reports), unique over the list.
struct Ocpp201Row {
    int rank;
    Ocpp201Get get;
    unsigned attributes;
    Ocpp201Set set;
    Ocpp201Report report;
    int option;
    Ocpp201Limits limits;
    Ocpp201MonitorSet monitor;
    Ocpp201MonitorType monitorTypes;
    const char *component = nullptr; // null: the list's own
    Ocpp201Evse evse = Ocpp201Evse::Station;
    int firstEntry = 0;
    bool monitorAnyEvse = false;

    // Listed under another component.
    constexpr Ocpp201Row in(const char *name) const
    {
        Ocpp201Row r = *this;
        r.component = name;
        return r;
    }
    constexpr Ocpp201Row at(Ocpp201Evse where) const
    {
        Ocpp201Row r = *this;
        r.evse = where;
        return r;
    }
    // Requests number the entries from `first`.
    constexpr Ocpp201Row numberedFrom(int first) const
    {
        Ocpp201Row r = *this;
        r.firstEntry = first;
        return r;
    }
    constexpr Ocpp201Row anyEvse() const
    {
        Ocpp201Row r = *this;
        r.monitorAnyEvse = true;
        return r;
    }
};

// The short names the rows of the lists are written with.
namespace ocpp201list {
constexpr Ocpp201Row ROW(int rank, Ocpp201Get get, unsigned attributes, Ocpp201Set set, Ocpp201Report report,
                         int option, Ocpp201Limits limits, Ocpp201MonitorSet monitor, Ocpp201MonitorType monitorTypes)
{
    return Ocpp201Row{rank, get, attributes, set, report, option, limits, monitor, monitorTypes};
}

using L = Ocpp201Limits;

constexpr auto STATION = Ocpp201Evse::Station;
constexpr auto GUN = Ocpp201Evse::Gun;
constexpr auto STATION_OR_GUN = Ocpp201Evse::StationOrGun;

constexpr unsigned NONE = 0;
constexpr unsigned MAX = OCPP201_SERVES_MAXSET;
constexpr unsigned MIN = OCPP201_SERVES_MINSET;
constexpr unsigned LIMITS = OCPP201_SERVES_TARGET | OCPP201_SERVES_MINSET | OCPP201_SERVES_MAXSET;

constexpr auto CFG = Ocpp201Report::Configuration;
constexpr auto FULL = Ocpp201Report::Full;
constexpr auto HIDDEN = Ocpp201Report::None;
constexpr auto FULL_NO_INSTANCE = Ocpp201Report::FullWithoutInstance;
constexpr auto FULL_WHILE_SET = Ocpp201Report::FullWhileSet;

namespace g {
constexpr auto Bool = Ocpp201Get::Bool;
constexpr auto Int = Ocpp201Get::Integer;
constexpr auto Dec = Ocpp201Get::Decimal;
constexpr auto Text = Ocpp201Get::Text;
constexpr auto List = Ocpp201Get::List;
constexpr auto Opt = Ocpp201Get::Option;
constexpr auto No = Ocpp201Get::Rejected;
constexpr auto Unl = Ocpp201Get::Unlisted;
constexpr auto Now = Ocpp201Get::DateTimeNow;
constexpr auto Stored = Ocpp201Get::DateTimeStored;
} // namespace g

namespace s {
constexpr auto No = Ocpp201Set::Rejected;
constexpr auto Bool = Ocpp201Set::Bool;
constexpr auto List = Ocpp201Set::List;
constexpr auto ListMax = Ocpp201Set::ListMax;
constexpr auto Text = Ocpp201Set::Text;
constexpr auto TextMax = Ocpp201Set::TextMax;
constexpr auto Secret = Ocpp201Set::Secret;
constexpr auto Opt = Ocpp201Set::Option;
constexpr auto Dec = Ocpp201Set::Decimal;
constexpr auto Int = Ocpp201Set::Integer;
constexpr auto IntMin = Ocpp201Set::IntegerMinSet;
constexpr auto DateTime = Ocpp201Set::DateTime;
constexpr auto Unl = Ocpp201Set::Unlisted;
} // namespace s

namespace m {
constexpr auto Unlisted = Ocpp201MonitorSet::Unlisted;
constexpr auto Flag = Ocpp201MonitorSet::Flag;
constexpr auto No = Ocpp201MonitorSet::Rejected;
constexpr auto Yes = Ocpp201MonitorSet::Accepted;
constexpr auto StateChange = Ocpp201MonitorSet::StateChange;
constexpr auto WithinMaxSet = Ocpp201MonitorSet::WithinMaxSet;
} // namespace m

namespace t {
constexpr auto Unlisted = Ocpp201MonitorType::Unlisted;
constexpr auto Any = Ocpp201MonitorType::Any;
constexpr auto NoThresholds = Ocpp201MonitorType::NoThresholds;
constexpr auto DeltaOnly = Ocpp201MonitorType::DeltaOnly;
constexpr auto Never = Ocpp201MonitorType::NotMonitorable;
} // namespace t
} // namespace ocpp201list

// The rows of every variable in the order the base reports walk them: an
// added row after the rows of its component, one of a component without
// built-in rows last.
std::vector<Ocpp201VariableDef> ocpp201VariableTable();

// Only the added rows, in the order they were added.
std::vector<Ocpp201VariableDef> ocpp201AddedVariables();

// The rows of one component (names compared exactly), in table order.
std::vector<Ocpp201VariableDef> ocpp201ComponentVariables(const char *component);

// A component's variable by name and instance (letters compared without
// regard to case; a row without instance takes any). `named`: the name is
// the component's under other instances only. Rows `skip` says so for are
// left out.
//
// Instances of entry rows and the EVSE are checked by ocpp201PlaceOf.
struct Ocpp201VariableMatch {
    bool found = false;
    bool named = false;
    Ocpp201VariableDef row{};
};
Ocpp201VariableMatch ocpp201FindVariable(const char *component, const char *name, const char *instance,
                                         bool (*skip)(const Ocpp201VariableDef &row) = nullptr);

// The place a request names for a row: its EVSE within the row's range
// (`guns`: the pile's gun count) and, for an entry row, its instance an
// entry number. Null when the request names no place of the row.
Ocpp201Var *ocpp201PlaceOf(const Ocpp201VariableDef &row, _OCPP201_CV_Component_DataType &record, int evse,
                           const char *instance, int guns);

// The place of a row at an EVSE (0: the station) and entry (from 0).
Ocpp201Var *ocpp201PlaceAt(const Ocpp201VariableDef &row, _OCPP201_CV_Component_DataType &record, int evse, int entry);

// Adds a variable for as long as the object lives (a build variant's extra
// variable, a test's fixture). The row's place must stay valid meanwhile.
class Ocpp201VariableRegistration {
public:
    explicit Ocpp201VariableRegistration(const Ocpp201VariableDef &row);
    ~Ocpp201VariableRegistration();
    Ocpp201VariableRegistration(const Ocpp201VariableRegistration &) = delete;
    Ocpp201VariableRegistration &operator=(const Ocpp201VariableRegistration &) = delete;

private:
    int m_id;
};
