// The device model's places in record order, with the names the tables give
// them and their built-in values, all from the list.
#include "Ocpp201Components.h"

#include "Ocpp201VariableRows.h"
#include "Ocpp201VariableTable.h"

#include <cstring>

namespace {

using ocpp201rows::BuiltInPlace;

template <size_t N>
void setField(char (&field)[N], const char *text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text, ::strnlen(text, N - 1));
}

// Walks the list once and collects, for each variable, its place in c and the means to reset it; a
// single component gets block -1, a repeated one blocks 0 to 12. Both resetting and listing go
// through this walk, so they cover the same fixed places in the same order. The entries refer to c
// and are valid only while it lives.
std::vector<BuiltInPlace> builtInPlaces(_OCPP201_CV_Component_DataType &c)
{
    std::vector<BuiltInPlace> out;
    out.reserve(OCPP201_VARIABLE_COUNT);
#define OCPP201_WALK_PART(part) OCPP201_WALK_PLACES(OCPP201_VARIABLES_##part, _OCPP201_##part, c.part, #part, -1, out)
// The loop has no braces, so the walk macro must expand to a single statement to be repeated for
// each block.
#define OCPP201_WALK_BLOCKS(part)                                                                                      \
    for (int n = 0; n < OCPP201_EVSE_BLOCKS; ++n)                                                                      \
    OCPP201_WALK_PLACES(OCPP201_VARIABLES_##part, _OCPP201_##part, c.part[n], #part, n, out)
    OCPP201_COMPONENT_LIST(OCPP201_WALK_PART, OCPP201_WALK_BLOCKS)
#undef OCPP201_WALK_PART
#undef OCPP201_WALK_BLOCKS
    return out;
}

// The EVSE block's built-in values by member, for its spare places (the
// others are named too, since the list names them all).
namespace evse {
using namespace ocpp201list;
// Turns a row that has a value into a constant named after its member, so evse::ConnectorType
// below is that row's default.
#define OCPP201_EVSE_VALUE(member, instance, value, rows) [[maybe_unused]] constexpr Ocpp201Default member = value;
#define OCPP201_EVSE_NAMED_VALUE(member, name, instance, value, rows)                                                  \
    [[maybe_unused]] constexpr Ocpp201Default member = value;
#define OCPP201_EVSE_NO_VALUE(...)
OCPP201_VARIABLES_EVSE(OCPP201_EVSE_VALUE, OCPP201_EVSE_NAMED_VALUE, OCPP201_EVSE_NO_VALUE, OCPP201_EVSE_NO_VALUE,
                       OCPP201_EVSE_NO_VALUE)
#undef OCPP201_EVSE_VALUE
#undef OCPP201_EVSE_NAMED_VALUE
#undef OCPP201_EVSE_NO_VALUE
} // namespace evse

} // namespace

Ocpp201Default ocpp201EvseSpareDefault(int entry)
{
    const Ocpp201Default repeated[] = {evse::Available, evse::AvailabilityState, evse::ConnectorType,
                                       evse::SupplyPhases};
    // Entries outside 0 to 3 are clamped: -1 gives Available and 7 gives SupplyPhases.
    return repeated[qBound(0, entry, 3)];
}

void Ocpp201Default::applyTo(Ocpp201Var &variable, const char *instance) const
{
    // Starting from a fresh variable drops whatever an earlier load or write left in fields not
    // set here; a null instance therefore leaves that field as a new variable has it.
    variable = Ocpp201Var();
    variable.dataType = type;
    variable.unit = unit;
    variable.mutability = mutability;
    variable.boolValue = boolValue;
    variable.intValue = intValue;
    variable.decimalValue = decimalValue;
    setField(variable.stringValue, textValue);
    setField(variable.valuesList, listValue);
    if (instance)
        setField(variable.instance, instance);
    variable.minSetValue = minSetValue;
    variable.maxSetValue = maxSetValue;
    variable.enabledFlag = enabledFlag ? 1 : 0;
}

void ocpp201SetBuiltInDefaults(_OCPP201_CV_Component_DataType &record)
{
    for (const BuiltInPlace &p : builtInPlaces(record))
        p.setDefault();
}

std::vector<Ocpp201VariablePlace> ocpp201VariablePlaces(_OCPP201_CV_Component_DataType &c)
{
    std::vector<Ocpp201VariablePlace> out;
    // Room for the fixed places only; added variables follow, each listed once through its place
    // at block 0, entry 0.
    out.reserve(OCPP201_VARIABLE_COUNT);
    for (BuiltInPlace &p : builtInPlaces(c))
        out.push_back(std::move(p.place));

    // added variables live outside the fixed layout, after it
    for (const Ocpp201VariableDef &d : ocpp201AddedVariables())
        if (Ocpp201Var *v = ocpp201PlaceAt(d, c, 0, 0))
            out.push_back(Ocpp201VariablePlace{v, d.component, d.name, QByteArray(d.instance), -1});
    return out;
}
