// What the lines of a variable list (Ocpp201VariableList.h form) make: the
// rows, and the places with their built-in values. The built-in table and
// walk are made from the record's lists with these; a list kept outside the
// record (a build variant's, a test's) is made with the same, its places in
// a part that a function gives for each record.
#pragma once

#include "Ocpp201Components.h"
#include "Ocpp201VariableTable.h"

#include <QByteArray>
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

namespace ocpp201rows {

using Record = _OCPP201_CV_Component_DataType;

// A part of the record: a component's struct, or its block at an EVSE.
template <typename P, P Record::*Member>
P &stationPart(Record &c, int)
{
    return c.*Member;
}
template <typename P, P (Record::*Member)[OCPP201_EVSE_BLOCKS]>
P &blockPart(Record &c, int evse)
{
    return (c.*Member)[evse];
}

// The places a row reaches, by EVSE and entry.
template <auto Part, auto Member>
Ocpp201Var *placeOf(Record &c)
{
    return &(Part(c, 0).*Member);
}
template <auto Part, auto Member>
Ocpp201Var *placeAtEvse(Record &c, int evse, int)
{
    return &(Part(c, evse).*Member);
}
template <auto Part, auto Member>
Ocpp201Var *entryAt(Record &c, int evse, int entry)
{
    return &(Part(c, evse).*Member)[entry];
}
template <auto Part, auto Member>
Ocpp201Var *perEvseAt(Record &c, int evse, int)
{
    return &(Part(c, 0).*Member)[evse];
}

template <typename P, size_t N>
constexpr int entryCount(Ocpp201Var (P::*)[N])
{
    return int(N);
}

using RankedRows = std::vector<std::pair<int, Ocpp201VariableDef>>;

// Turns the lines of one part's list into rows. A station part's variables
// keep their file key "<component>.<member>"; the per-EVSE keys are spelled
// in Ocpp201FileKeys.cpp.
template <auto Part, bool Blocks>
class RowCollector {
public:
    RowCollector(const char *component, RankedRows &out) : m_component(component), m_out(out) {}

    template <auto Member>
    void one(const char *member, const char *name, const char *instance, const Ocpp201Default &value,
             std::initializer_list<Ocpp201Row> rows)
    {
        for (const Ocpp201Row &r : rows) {
            Ocpp201VariableDef d = make(r, name, instance, Blocks ? nullptr : member, value.type);
            if (Blocks)
                d.placeAt = &placeAtEvse<Part, Member>;
            else
                d.place = &placeOf<Part, Member>;
            m_out.emplace_back(r.rank, d);
        }
    }
    template <auto Member, typename Value>
    void entries(const char *member, int, const Value &value, std::initializer_list<Ocpp201Row> rows)
    {
        for (const Ocpp201Row &r : rows) {
            Ocpp201VariableDef d = make(r, member, "", Blocks ? nullptr : member, ocpp201DefaultAt(value, 0).type);
            d.entries = entryCount(Member);
            d.placeAt = &entryAt<Part, Member>;
            m_out.emplace_back(r.rank, d);
        }
    }
    template <auto Member>
    void perEvse(const char *member, const Ocpp201Default &value, std::initializer_list<Ocpp201Row> rows)
    {
        for (const Ocpp201Row &r : rows) {
            Ocpp201VariableDef d = make(r, member, "", nullptr, value.type);
            d.placeAt = &perEvseAt<Part, Member>;
            m_out.emplace_back(r.rank, d);
        }
    }
    void rowOnly(const char *name, DataEnumType type, std::initializer_list<Ocpp201Row> rows)
    {
        for (const Ocpp201Row &r : rows)
            m_out.emplace_back(r.rank, make(r, name, "", nullptr, type));
    }

private:
    Ocpp201VariableDef make(const Ocpp201Row &r, const char *name, const char *instance, const char *fileName,
                            DataEnumType type) const
    {
        return Ocpp201VariableDef{r.component ? r.component : m_component,
                                  name,
                                  instance,
                                  nullptr,
                                  r.get,
                                  r.attributes,
                                  r.set,
                                  r.report,
                                  r.option,
                                  fileName,
                                  type,
                                  r.limits,
                                  r.monitor,
                                  r.monitorTypes,
                                  nullptr,
                                  r.evse,
                                  0,
                                  r.firstEntry,
                                  nullptr,
                                  r.monitorAnyEvse};
    }

    const char *m_component;
    RankedRows &m_out;
};

// The rows in rank order.
inline std::vector<Ocpp201VariableDef> inRankOrder(RankedRows ranked)
{
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<Ocpp201VariableDef> out;
    out.reserve(ranked.size());
    for (const auto &r : ranked)
        out.push_back(r.second);
    return out;
}

// A place with its built-in value.
struct BuiltInPlace {
    Ocpp201VariablePlace place;
    Ocpp201Default value;
    bool keepsInstance; // the place stores its walk instance

    void setDefault() const { value.applyTo(*place.variable, keepsInstance ? place.instance.constData() : nullptr); }
};

// Walks the lines of one part (a component's struct, or its block at an EVSE).
template <typename P>
class PlaceWalk {
public:
    PlaceWalk(P &part, const char *component, int block, std::vector<BuiltInPlace> &out)
        : m_part(part), m_component(component), m_block(block), m_out(out)
    {
    }

    template <auto Member>
    void one(const char *, const char *name, const char *instance, const Ocpp201Default &value,
             std::initializer_list<Ocpp201Row>)
    {
        add(m_part.*Member, name, QByteArray(instance), m_block, value, !value.keepsNoInstance);
    }
    template <auto Member, typename Value>
    void entries(const char *member, int first, const Value &value, std::initializer_list<Ocpp201Row>)
    {
        int i = 0;
        for (Ocpp201Var &v : m_part.*Member) {
            const Ocpp201Default d = ocpp201DefaultAt(value, i);
            add(v, member, QByteArray::number(first + i), m_block, d, d.numberedInstance);
            ++i;
        }
    }
    template <auto Member>
    void perEvse(const char *member, const Ocpp201Default &value, std::initializer_list<Ocpp201Row>)
    {
        int n = 0;
        for (Ocpp201Var &v : m_part.*Member)
            add(v, member, QByteArray(), n++, value, false);
    }
    void rowOnly(const char *, DataEnumType, std::initializer_list<Ocpp201Row>) {}

private:
    void add(Ocpp201Var &v, const char *name, const QByteArray &instance, int block, const Ocpp201Default &value,
             bool keepsInstance)
    {
        m_out.push_back(
            BuiltInPlace{Ocpp201VariablePlace{&v, m_component, name, instance, block}, value, keepsInstance});
    }

    P &m_part;
    const char *m_component;
    int m_block;
    std::vector<BuiltInPlace> &m_out;
};

} // namespace ocpp201rows

// Adds the rows of LIST (the lines of part type PART, listed under
// COMPONENT) to `ranked` (ocpp201rows::RankedRows). PART_OF: the function
// giving a record's part at an EVSE; BLOCKS: the part is repeated per EVSE.
#define OCPP201_COLLECT_ROWS(LIST, PART, PART_OF, BLOCKS, COMPONENT, ranked)                                           \
    {                                                                                                                  \
        using namespace ocpp201list;                                                                                   \
        using VisitedPart = PART;                                                                                      \
        ocpp201rows::RowCollector<PART_OF, BLOCKS> visit(COMPONENT, ranked);                                           \
        OCPP201_VISIT(LIST)                                                                                            \
    }

// Adds the places of LIST in `part` (of type PART, listed under COMPONENT,
// at EVSE block BLOCK or -1) to `out` (ocpp201rows::BuiltInPlace).
#define OCPP201_WALK_PLACES(LIST, PART, part, COMPONENT, BLOCK, out)                                                   \
    {                                                                                                                  \
        using namespace ocpp201list;                                                                                   \
        using VisitedPart = PART;                                                                                      \
        ocpp201rows::PlaceWalk<VisitedPart> visit(part, COMPONENT, BLOCK, out);                                        \
        OCPP201_VISIT(LIST)                                                                                            \
    }
