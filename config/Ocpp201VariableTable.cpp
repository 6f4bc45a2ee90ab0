// The shared variable rows, made from the list, and the rows added at run time.
#include "Ocpp201VariableTable.h"

#include "Ocpp201VariableRows.h"

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>
#include <cstring>
#include <utility>

namespace {

// The rows of every line, in rank order.
std::vector<Ocpp201VariableDef> makeBuiltIn()
{
    using Record = _OCPP201_CV_Component_DataType;
    // Each expansion below collects into this one local. The final order comes from inRankOrder,
    // not from the order in which the components are listed.
    ocpp201rows::RankedRows ranked;
// The part name serves as list and type suffix, as the record's member and as a string. The braces
// give each expansion a scope of its own, so the repeated partOf does not clash.
#define OCPP201_ROWS_PART(part)                                                                                        \
    {                                                                                                                  \
        constexpr auto partOf = &ocpp201rows::stationPart<_OCPP201_##part, &Record::part>;                             \
        OCPP201_COLLECT_ROWS(OCPP201_VARIABLES_##part, _OCPP201_##part, partOf, false, #part, ranked)                  \
    }
// Same as above for parts held in blocks: the place goes through blockPart and the flag handed to
// the collector is true.
#define OCPP201_ROWS_BLOCKS(part)                                                                                      \
    {                                                                                                                  \
        constexpr auto partOf = &ocpp201rows::blockPart<_OCPP201_##part, &Record::part>;                               \
        OCPP201_COLLECT_ROWS(OCPP201_VARIABLES_##part, _OCPP201_##part, partOf, true, #part, ranked)                   \
    }
    OCPP201_COMPONENT_LIST(OCPP201_ROWS_PART, OCPP201_ROWS_BLOCKS)
#undef OCPP201_ROWS_PART
#undef OCPP201_ROWS_BLOCKS
    return ocpp201rows::inRankOrder(std::move(ranked));
}

// Made once, on first use; never changed.
const std::vector<Ocpp201VariableDef> &builtIn()
{
    // C++ initialises a function-local static once even when several threads arrive together, so
    // readers of the finished rows need no lock.
    static const std::vector<Ocpp201VariableDef> rows = makeBuiltIn();
    return rows;
}

// Added rows by registration number; read far more often than changed.
QMutex g_addedLock;
// Guarded by g_addedLock, as is g_nextId.
std::vector<std::pair<int, Ocpp201VariableDef>> g_added;
// Only counts up, so a number is not handed out again after its row has gone.
int g_nextId = 1;

} // namespace

// Copies the built-in rows in order and slips the added rows of a component in after its last
// built-in one. With built-in A1, B1, A2 and added C1, A3 the result is A1, B1, A2, A3, C1.
std::vector<Ocpp201VariableDef> ocpp201VariableTable()
{
    const std::vector<Ocpp201VariableDef> &rows = builtIn();
    // A private copy taken under the lock: the merge below can erase from it and needs no lock.
    std::vector<Ocpp201VariableDef> added = ocpp201AddedVariables();
    std::vector<Ocpp201VariableDef> out;
    out.reserve(rows.size() + added.size());
    const size_t count = rows.size();
    for (size_t i = 0; i < count; ++i) {
        out.push_back(rows[i]);
        const char *component = rows[i].component;
        // A row is the last of its component when no later row names the same one, so the rows of
        // a component need not stand next to each other.
        bool last = true;
        for (size_t j = i + 1; j < count && last; ++j)
            last = std::strcmp(rows[j].component, component) != 0;
        if (!last)
            continue;
        // erase returns the following element, hence no increment in that branch. Rows taken here
        // are gone from `added` and are not appended a second time at the end.
        for (auto a = added.begin(); a != added.end();) {
            if (std::strcmp(a->component, component) == 0) {
                out.push_back(*a);
                a = added.erase(a);
            } else {
                ++a;
            }
        }
    }
    // What is left names a component without any built-in row.
    out.insert(out.end(), added.begin(), added.end());
    return out;
}

// The rows are copied under the lock, but their strings and functions are plain pointers, still
// those the registered row was given.
std::vector<Ocpp201VariableDef> ocpp201AddedVariables()
{
    std::vector<Ocpp201VariableDef> out;
    QMutexLocker lock(&g_addedLock);
    out.reserve(g_added.size());
    for (const auto &a : g_added)
        out.push_back(a.second);
    return out;
}

std::vector<Ocpp201VariableDef> ocpp201ComponentVariables(const char *component)
{
    std::vector<Ocpp201VariableDef> out;
    for (const Ocpp201VariableDef &d : builtIn())
        if (std::strcmp(d.component, component) == 0)
            out.push_back(d);
    QMutexLocker lock(&g_addedLock);
    for (const auto &a : g_added)
        if (std::strcmp(a.second.component, component) == 0)
            out.push_back(a.second);
    return out;
}

// The first fitting row wins, and built-in rows come before added ones, so an added row with the
// same name and instance as a built-in one is not reached unless `skip` drops the built-in row.
Ocpp201VariableMatch ocpp201FindVariable(const char *component, const char *name, const char *instance,
                                         bool (*skip)(const Ocpp201VariableDef &row))
{
    Ocpp201VariableMatch m;
    for (const Ocpp201VariableDef &d : ocpp201ComponentVariables(component)) {
        if ((skip && skip(d)) || qstricmp(name, d.name) != 0)
            continue;
        // Set before the instance is compared, so that a caller can tell an unknown instance from
        // an unknown name.
        m.named = true;
        if (d.instance[0] && qstricmp(instance, d.instance) != 0)
            continue;
        m.found = true;
        m.row = d;
        return m;
    }
    return m;
}

// placeAt goes first; a row with only `place` ignores the EVSE and the entry. Null when the row
// has neither.
Ocpp201Var *ocpp201PlaceAt(const Ocpp201VariableDef &row, _OCPP201_CV_Component_DataType &record, int evse, int entry)
{
    if (row.placeAt)
        return row.placeAt(record, evse, entry);
    return row.place ? row.place(record) : nullptr;
}

Ocpp201Var *ocpp201PlaceOf(const Ocpp201VariableDef &row, _OCPP201_CV_Component_DataType &record, int evse,
                           const char *instance, int guns)
{
    // Block 0 is the station, which leaves OCPP201_EVSE_BLOCKS - 1 blocks for guns; the clamp
    // keeps a larger gun count from reaching past the last one.
    guns = qBound(0, guns, OCPP201_EVSE_BLOCKS - 1);
    switch (row.evse) {
    case Ocpp201Evse::Station:
        evse = 0;
        break;
    case Ocpp201Evse::Gun:
        if (evse < 1 || evse > guns)
            return nullptr;
        break;
    case Ocpp201Evse::StationOrGun:
        if (evse < 0 || evse > guns)
            return nullptr;
        break;
    }
    int entry = 0;
    if (row.entries > 0) {
        bool ok = false;
        // With firstEntry 1 and 4 entries, "1" to "4" give entries 0 to 3, while "0", "5", an
        // empty text and "x" are refused.
        const int number = QByteArray(instance).toInt(&ok, 10);
        if (!ok || number < row.firstEntry || number >= row.firstEntry + row.entries)
            return nullptr;
        entry = number - row.firstEntry;
    }
    return ocpp201PlaceAt(row, record, evse, entry);
}

// Keeps a copy of the row; only the number ties this object to it.
Ocpp201VariableRegistration::Ocpp201VariableRegistration(const Ocpp201VariableDef &row)
{
    QMutexLocker lock(&g_addedLock);
    m_id = g_nextId++;
    g_added.emplace_back(m_id, row);
}

// Looks the row up by number, since removing other registrations shifts positions in the list.
Ocpp201VariableRegistration::~Ocpp201VariableRegistration()
{
    QMutexLocker lock(&g_addedLock);
    for (auto i = g_added.begin(); i != g_added.end(); ++i) {
        if (i->first == m_id) {
            g_added.erase(i);
            return;
        }
    }
}
