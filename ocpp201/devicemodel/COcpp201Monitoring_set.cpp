// SetVariableMonitoring, ClearVariableMonitoring, SetMonitoringBase and
// SetMonitoringLevel on the receive thread, and their answers.
#include "COcpp201Monitoring.h"
#include "COcpp201MonitoringState.h"

#include "CDb.h"
#include "CIniRW.h"
#include "COcpp201Util.h"
#include "COcpp20PlatFormReadThread.h"
#include "COcpp20PlatFormWriteThread.h"
#include "Ocpp201Components.h"
#include "Ocpp201VariableTable.h"
#include "OcppAnswerBlock.h"
#include "OcppEnvelope.h"
#include "json/CJsonObject.h"

#include <algorithm>
#include <cstring>
#include <mutex>

using namespace ocpp201mon;

namespace {

// Returns true only for byte-for-byte equality, so names that differ in letter case count as
// different components or variables.
bool exact(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

// A missing key leaves the field as the record initialised it, which is how setVariableMonitoring
// later notices an absent name. A text that is found goes through copyName, so an overlong name is
// cut to fit the field instead of running past it.
void readName(const ocpp::CJsonObject &o, const char *key, char (&field)[OCPP201_NAME_SIZE])
{
    std::string text;
    if (o.get(key, text))
        COcpp201Util::copyName(field, QByteArray::fromStdString(text));
}

// Fills only what the entry holds; each part that is missing keeps the default of its record. The
// evse is nested inside the component, so it is not looked at when the component itself is absent.
void readComponent(const ocpp::CJsonObject &e, _OCPP201_ComponentType &c, _OCPP201_VariableType &v)
{
    ocpp::CJsonObject component, variable, evse;
    if (e.get("component", component)) {
        readName(component, "name", c.name);
        readName(component, "instance", c.instance);
        if (component.get("evse", evse)) {
            // One variable serves both numbers. That works because each is stored only when its
            // own get succeeds, so an evse with an id but no connectorId does not pass the id on
            // as the connector.
            int n = -1;
            if (evse.get("id", n))
                c.evse.id = n;
            if (evse.get("connectorId", n))
                c.evse.connectorId = n;
        }
    }
    if (e.get("variable", variable)) {
        readName(variable, "name", v.name);
        readName(variable, "instance", v.instance);
    }
}

// The position in the array is the code that gets stored and later compared with the MONITOR_
// constants, so the order of the texts must follow those constants. "Delta" gives 2,
// "PeriodicClockAligned" gives 4. The comparison is exact, and an unknown text gives -1, which
// setVariableMonitoring turns into a Rejected result.
int monitorType(const std::string &text)
{
    static const char *const kTypes[] = {"UpperThreshold", "LowerThreshold", "Delta", "Periodic",
                                         "PeriodicClockAligned"};
    for (int i = 0; i < 5; ++i)
        if (text == kTypes[i])
            return i;
    return -1;
}

// The reverse of monitorType, used for the answer. MONITOR_DELTA has no case of its own and is
// served by the default, together with codes outside the list such as -1, so the result is a valid
// text for every input.
const char *monitorTypeText(int type)
{
    switch (type) {
    case MONITOR_UPPER_THRESHOLD:
        return "UpperThreshold";
    case MONITOR_LOWER_THRESHOLD:
        return "LowerThreshold";
    case MONITOR_PERIODIC:
        return "Periodic";
    case MONITOR_PERIODIC_CLOCK_ALIGNED:
        return "PeriodicClockAligned";
    default:
        return "Delta";
    }
}

// A result that echoes the entry, with the given status.
_OCPP201_SetMonitoringResultType echo(const _OCPP201_SetMonitoringDataType &item, int status)
{
    // The id is copied as received. encodeJson56 writes it only when it is above zero, so an entry
    // that came without a usable id is answered without one.
    _OCPP201_SetMonitoringResultType r;
    r.id = item.id;
    r.status = status;
    r.type = item.type;
    r.severity = item.severity;
    r.component = item.component;
    r.variable = item.variable;
    return r;
}

// Optional members are written only when they carry something: an empty instance is left out, and
// a negative EVSE id leaves out the whole evse object. The id and the connector have different
// limits: EVSE 0 is still written, while connector 0 is dropped. For example id 2 with connectorId
// 0 becomes an evse holding only the id 2.
ocpp::CJsonObject componentJson(const _OCPP201_ComponentType &c)
{
    ocpp::CJsonObject o;
    o.add("name", std::string(c.name));
    if (c.instance[0])
        o.add("instance", std::string(c.instance));
    if (c.evse.id >= 0) {
        ocpp::CJsonObject evse;
        evse.add("id", int(c.evse.id));
        if (c.evse.connectorId > 0)
            evse.add("connectorId", int(c.evse.connectorId));
        o.add("evse", evse);
    }
    return o;
}

ocpp::CJsonObject variableJson(const _OCPP201_VariableType &v)
{
    ocpp::CJsonObject o;
    o.add("name", std::string(v.name));
    if (v.instance[0])
        o.add("instance", std::string(v.instance));
    return o;
}

// The component's shared variable rows: the first of the name decides; a
// flag-checked variable with an instance is found by its instance too.
int byTable(int pile, const std::vector<Ocpp201VariableDef> &rows, _OCPP201_CV_Component_DataType &c,
            const _OCPP201_SetMonitoringDataType &item)
{
    const int evse = item.component.evse.id;
    // the flag of the named EVSE's place (the station's without one)
    const int block = evse > 0 && evse < OCPP201_EVSE_BLOCKS ? evse : 0;
    // Rows are tried in table order, and a `continue` means that a later row of the same name may
    // still answer. If no row decides, the variable counts as unknown.
    for (const Ocpp201VariableDef &d : rows) {
        if (!exact(item.variable.name, d.name))
            continue;
        switch (d.monitor) {
        // An unlisted row does not refuse the monitor. It is passed over as if it were not there,
        // so a variable with nothing but such rows ends as UnknownVariable and not as Rejected.
        case Ocpp201MonitorSet::Unlisted:
            continue;
        case Ocpp201MonitorSet::Accepted:
            return SET_MONITORING_ACCEPTED;
        case Ocpp201MonitorSet::Rejected:
            return SET_MONITORING_REJECTED;
        // The instance is compared only when the row names one, so a row without an instance
        // accepts whatever instance the request carries. The flag is read from the live component
        // record at the moment of the request, so a change to it affects the next request without
        // any reload.
        case Ocpp201MonitorSet::Flag:
            if (d.instance[0] && !exact(item.variable.instance, d.instance))
                continue;
            return ocpp201PlaceAt(d, c, block, 0)->supportsMonitoring.load() ? SET_MONITORING_ACCEPTED
                                                                             : SET_MONITORING_REJECTED;
        case Ocpp201MonitorSet::StateChange: {
            // Threshold types are refused for these variables; only Delta and the two periodic
            // types pass.
            const bool typeOk = item.type == MONITOR_DELTA || item.type == MONITOR_PERIODIC
                                || item.type == MONITOR_PERIODIC_CLOCK_ALIGNED;
            // The cast drops the fraction before the comparison, so everything above -2 and up to
            // -1 is refused: -1.5 becomes -1 and is Rejected, while -0.5 becomes 0 and passes.
            return typeOk && int(item.value) != -1 ? SET_MONITORING_ACCEPTED : SET_MONITORING_REJECTED;
        }
        // These variables need a real EVSE: the id must lie between 1 and the pile's gun count, so
        // a request without an EVSE is Rejected. That range is tested before the place is looked
        // up, because && stops at the first false part and the lookup uses the id as an index.
        // With a maxSetValue of 32, a threshold of 32 is accepted and 32.5 is not.
        case Ocpp201MonitorSet::WithinMaxSet:
            return item.type != MONITOR_DELTA && evse >= 1 && evse <= gunCount(pile)
                           && item.value <= ocpp201PlaceAt(d, c, evse, 0)->maxSetValue.load()
                       ? SET_MONITORING_ACCEPTED
                       : SET_MONITORING_REJECTED;
        }
    }
    return SET_MONITORING_UNKNOWN_VARIABLE;
}

} // namespace

// ---- the name check --------------------------------------------------------------------

int COcpp201Monitoring::checkComponentAndVariableName(int pile, const _OCPP201_SetMonitoringDataType &item)
{
    // Must come first, since the pile number indexes ocpp20_Components at the end of this method.
    if (!validPile(pile))
        return SET_MONITORING_REJECTED;
    // FieldLength entries are not variables of the shared rows
    if (exact(item.component.name, "OCPPCommCtrlr") && exact(item.variable.name, "FieldLength"))
        return SET_MONITORING_REJECTED;
    // Two questions are answered in turn: whether the component has at least one row that deals
    // with monitors, and only then what byTable says of the variable. This keeps UnknownComponent
    // and UnknownVariable apart in the answer. An empty row list makes any_of false and so also
    // ends as UnknownComponent.
    const std::vector<Ocpp201VariableDef> rows = ocpp201ComponentVariables(item.component.name);
    // a component none of whose variables takes monitors is unknown here
    const bool known = std::any_of(
        rows.begin(), rows.end(), [](const Ocpp201VariableDef &d) { return d.monitor != Ocpp201MonitorSet::Unlisted; });
    return known ? byTable(pile, rows, ocpp20_Components[pile], item) : SET_MONITORING_UNKNOWN_COMPONENT;
}

// ---- SetVariableMonitoring ----------------------------------------------------------------

std::vector<_OCPP201_SetMonitoringDataType> COcpp201Monitoring::parseJson56(const ocpp::CJsonObject &payload)
{
    // A payload without the array gives an empty list, which in the end is answered with an empty
    // setMonitoringResult array.
    std::vector<_OCPP201_SetMonitoringDataType> items;
    ocpp::CJsonObject list;
    if (!payload.get("setMonitoringData", list) || !list.isArray())
        return items;
    for (int i = 0; i < list.getArraySize(); ++i) {
        ocpp::CJsonObject e;
        // Begins with the record's defaults, and each get below overwrites a member only when it
        // succeeds. Values are not judged here; setVariableMonitoring does that, so one bad entry
        // cannot stop the others.
        _OCPP201_SetMonitoringDataType item;
        if (list.get(i, e)) {
            int n = 0;
            if (e.get("id", n))
                item.id = n;
            bool b = false;
            if (e.get("transaction", b))
                item.transaction = b ? 1 : 0;
            double v = 0;
            if (e.get("value", v))
                item.value = float(v);
            std::string text;
            if (e.get("type", text))
                item.type = monitorType(text);
            if (e.get("severity", n))
                item.severity = n;
            readComponent(e, item.component, item.variable);
        }
        // Pushed even when the element could not be read as an object. The positions in this
        // vector thus match those in the request, which the limit on the number of entries in
        // setVariableMonitoring counts by.
        items.push_back(item);
    }
    return items;
}

// Gives exactly one result per entry, in request order. An entry passes three gates: completeness
// and ranges, then the name check, then the database, and the first that refuses it decides the
// status. Entries are handled one after another, so those accepted earlier stay in force when a
// later one fails.
std::vector<_OCPP201_SetMonitoringResultType> COcpp201Monitoring::setVariableMonitoring(
    int pile, const std::vector<_OCPP201_SetMonitoringDataType> &items)
{
    std::vector<_OCPP201_SetMonitoringResultType> results;
    PileMonitors &s = pileMonitors(pile);
    for (size_t i = 0; i < items.size(); ++i) {
        const _OCPP201_SetMonitoringDataType &item = items[i];
        // beyond the record's ten, and incomplete entries: Rejected, the rest still handled
        if (i >= size_t(OCPP201_SET_MONITORING_ITEMS) || !item.component.name[0] || !item.variable.name[0]
            || item.value == OCPP201_MONITOR_VALUE_ABSENT || item.type < 0 || item.severity < 0 || item.severity > 9) {
            results.push_back(echo(item, SET_MONITORING_REJECTED));
            continue;
        }
        // Nothing has been stored up to this point, so a refused name leaves both the table and
        // the list as they were, and the status found is passed on unchanged.
        const int named = checkComponentAndVariableName(pile, item);
        if (named != SET_MONITORING_ACCEPTED) {
            results.push_back(echo(item, named));
            continue;
        }
        _OCPP201_SetMonitoringResultType r;
        // Works on the table and on the list in memory together. The list's mutex is handed over
        // and is not held here, because other threads may be reading the list through monitors().
        CDb::setOCPP20_MonitoringData(pile, r, item, s.setMonitoringData_List, &s.listLock);
        // A negative status means that no outcome was set. encodeJson56 skips such results, so
        // without this line the entry would be missing from the answer.
        if (r.status < 0)
            r.status = SET_MONITORING_REJECTED;
        results.push_back(r);
    }
    return results;
}

// The results do not travel in the signal block, which carries the raw message id and a status
// byte. They must therefore be in the pile's state before the signal is posted, since
// encodeSendBuf56 picks them up from there when the signal reaches the write thread.
void COcpp201Monitoring::handleRecvBuf56(COcpp20PlatFormReadThread &reader, const OcppMessage &m)
{
    const int pile = reader.pileIndex();
    pileMonitors(pile).setMonitoringResult_List = setVariableMonitoring(pile, parseJson56(m.payload));
    const SignalArgBlock block = ocpp::answerBlock(m.rawId, 0);
    reader.OCPP20_SendSignal_Post(0, OCPP_201_CMD_SetVariableMonitoring, block.bytes);
}

QByteArray COcpp201Monitoring::encodeJson56(const std::vector<_OCPP201_SetMonitoringResultType> &results)
{
    // Indexed directly by r.status, so the order has to follow the SET_MONITORING_ codes up to
    // SET_MONITORING_DUPLICATE. A code above that one is not used as an index and is written as
    // UnsupportedMonitorType.
    static const char *const kStatus[] = {"Accepted", "UnknownComponent", "UnknownVariable", "UnsupportedMonitorType",
                                          "Rejected", "Duplicate"};
    ocpp::CJsonObject payload;
    // Created before the loop so that the member is present as an empty array when there are no
    // results, and so that the loop has an array to append to.
    payload.addEmptySubArray("setMonitoringResult");
    for (const _OCPP201_SetMonitoringResultType &r : results) {
        // Results without a status, a component name or a variable name are left out. An entry
        // that arrived without a name is Rejected inside setVariableMonitoring but does not show
        // up in the answer, which can therefore be shorter than the request.
        if (r.status < 0 || !r.component.name[0] || !r.variable.name[0])
            continue;
        ocpp::CJsonObject e;
        if (r.id > 0)
            e.add("id", int(r.id));
        e.add("status",
              std::string(r.status <= SET_MONITORING_DUPLICATE ? kStatus[r.status] : "UnsupportedMonitorType"));
        e.add("type", std::string(monitorTypeText(r.type)));
        e.add("severity", int(r.severity));
        e.add("component", componentJson(r.component));
        e.add("variable", variableJson(r.variable));
        payload["setMonitoringResult"].add(e);
    }
    return QByteArray::fromStdString(payload.toString());
}

void COcpp201Monitoring::encodeSendBuf56(COcpp20PlatFormWriteThread &writer, int slot)
{
    SignalArgBlock b = writer.argBlockCopy(slot, OCPP_201_CMD_SetVariableMonitoring);
    // Taken by reference and not emptied; the list stays until the next SetVariableMonitoring
    // replaces it or reset() clears it.
    const std::vector<_OCPP201_SetMonitoringResultType> &results =
        pileMonitors(writer.pileIndex()).setMonitoringResult_List;
    writer.writeCallResult(OCPP_201_CMD_SetVariableMonitoring, ocpp::blockRawId(b), encodeJson56(results));
}

// ---- ClearVariableMonitoring --------------------------------------------------------------

std::vector<int> COcpp201Monitoring::parseJson10(const ocpp::CJsonObject &payload)
{
    std::vector<int> ids;
    ocpp::CJsonObject list;
    if (!payload.get("id", list) || !list.isArray())
        return ids;
    for (int i = 0; i < list.getArraySize(); ++i) {
        int id = 0;
        // Reading ends at the first element that does not give an integer. The ids before it are
        // kept and processed, and those after it get no result.
        if (!list.get(i, id))
            break;
        ids.push_back(id);
    }
    return ids;
}

// Gives one result per id, in request order. The database is asked first and the list in memory
// follows only on Accepted, so a monitor that the table keeps also stays active.
std::vector<_OCPP201_ClearMonitoringResultType> COcpp201Monitoring::clearVariableMonitoring(int pile,
                                                                                            const std::vector<int> &ids)
{
    std::vector<_OCPP201_ClearMonitoringResultType> results;
    PileMonitors &s = pileMonitors(pile);
    for (int id : ids) {
        _OCPP201_ClearMonitoringResultType r;
        r.id = id;
        // Ids below 1 are answered as NotFound without asking the database.
        r.status = id < 1 ? CLEAR_MONITORING_NOT_FOUND : CDb::clearOCPP20MonitoringData(id);
        if (r.status == CLEAR_MONITORING_ACCEPTED) {
            // Taken anew for each id and only after the database call, so the lock is not held
            // during that call. It covers the list and the counters together, because a counter
            // belongs to a monitor by its position and both have to move in one step.
            QMutexLocker lock(&s.listLock);
            for (int p = 0; p < s.setMonitoringData_List.size(); ++p) {
                if (s.setMonitoringData_List[p].id != id)
                    continue;
                s.setMonitoringData_List.removeAt(p);
                // the later monitors keep their own counters
                for (int k = p; k + 1 < OCPP201_PERIODIC_MONITORS; ++k)
                    s.periodicMonitorTick[k] = s.periodicMonitorTick[k + 1];
                s.periodicMonitorTick[OCPP201_PERIODIC_MONITORS - 1] = 0;
                break;
            }
        }
        results.push_back(r);
    }
    return results;
}

// As with SetVariableMonitoring, the result list is stored before the signal is posted, since the
// encoder on the other side reads it from the pile's state.
void COcpp201Monitoring::handleRecvBuf10(COcpp20PlatFormReadThread &reader, const OcppMessage &m)
{
    const int pile = reader.pileIndex();
    pileMonitors(pile).clearMonitoringResult_List = clearVariableMonitoring(pile, parseJson10(m.payload));
    const SignalArgBlock block = ocpp::answerBlock(m.rawId, 0);
    reader.OCPP20_SendSignal_Post(0, OCPP_201_CMD_ClearVariableMonitoring, block.bytes);
}

QByteArray COcpp201Monitoring::encodeJson10(const std::vector<_OCPP201_ClearMonitoringResultType> &results)
{
    ocpp::CJsonObject payload;
    payload.addEmptySubArray("clearMonitoringResult");
    for (const _OCPP201_ClearMonitoringResultType &r : results) {
        ocpp::CJsonObject e;
        e.add("id", int(r.id));
        // Accepted and Rejected are named explicitly; every other code is sent as NotFound.
        e.add("status", std::string(r.status == CLEAR_MONITORING_ACCEPTED   ? "Accepted"
                                    : r.status == CLEAR_MONITORING_REJECTED ? "Rejected"
                                                                            : "NotFound"));
        payload["clearMonitoringResult"].add(e);
    }
    return QByteArray::fromStdString(payload.toString());
}

void COcpp201Monitoring::encodeSendBuf10(COcpp20PlatFormWriteThread &writer, int slot)
{
    SignalArgBlock b = writer.argBlockCopy(slot, OCPP_201_CMD_ClearVariableMonitoring);
    std::vector<_OCPP201_ClearMonitoringResultType> results;
    // The swap takes the results out and leaves the pile's list empty, so one set of results is
    // encoded once.
    results.swap(pileMonitors(writer.pileIndex()).clearMonitoringResult_List);
    writer.writeCallResult(OCPP_201_CMD_ClearVariableMonitoring, ocpp::blockRawId(b), encodeJson10(results));
}

// ---- SetMonitoringBase, SetMonitoringLevel ----------------------------------------------------

QByteArray COcpp201Monitoring::encodeJsonStatus(uint8_t status)
{
    switch (status) {
    case MONITORING_STATUS_ACCEPTED:
        return ocpp::statusPayload("Accepted");
    case MONITORING_STATUS_REJECTED:
        return ocpp::statusPayload("Rejected");
    case MONITORING_STATUS_EMPTY:
        return ocpp::statusPayload("EmptyResultSet");
    default:
        return ocpp::statusPayload("NotSupported");
    }
}

// Returns -1 both for a missing member and for a text that is not one of the three, letter case
// included. setMonitoringBase sends -1 to its default branch and answers Rejected.
int COcpp201Monitoring::parseJson53(const ocpp::CJsonObject &payload)
{
    std::string base;
    if (!payload.get("monitoringBase", base))
        return -1;
    return base == "All"              ? MONITORING_BASE_ALL
           : base == "FactoryDefault" ? MONITORING_BASE_FACTORY_DEFAULT
           : base == "HardWiredOnly"  ? MONITORING_BASE_HARDWIRED_ONLY
                                      : -1;
}

// Each step runs only if the one before it succeeded, and the new base is written last. A refusal
// therefore leaves the stored base as it was.
uint8_t COcpp201Monitoring::setMonitoringBase(int pile, int base)
{
    if (!validPile(pile))
        return MONITORING_STATUS_REJECTED;
    PileMonitors &s = pileMonitors(pile);
    switch (base) {
    // Only the setting changes here; the monitors already present stay active.
    case MONITORING_BASE_ALL:
        CIniRW().set_OCPP201_MonitoringBase(uint8_t(pile), base);
        return MONITORING_STATUS_ACCEPTED;
    case MONITORING_BASE_FACTORY_DEFAULT:
    case MONITORING_BASE_HARDWIRED_ONLY: {
        if (base == MONITORING_BASE_FACTORY_DEFAULT) {
            // Checked before anything is deleted, so with no factory monitors the answer is
            // EmptyResultSet and the custom monitors survive. The lock ends with this block
            // because the same mutex is handed to the database call below, and locking a QMutex
            // again on the thread that holds it would block.
            QMutexLocker lock(&s.listLock);
            if (s.factoryMonitoringData_List.isEmpty())
                return MONITORING_STATUS_EMPTY;
        }
        // the custom monitors go from the table too, or they would be back at the next start
        if (!CDb::deleteAllOCPP20_MonitoringData(s.setMonitoringData_List, &s.listLock))
            return MONITORING_STATUS_REJECTED;
        {
            // A reference, not QMutexLocker's pointer: GCC 12 at -O2 follows
            // the locker's null check to a null PileMonitors and reports the
            // clearing as out of bounds.
            std::lock_guard<QMutex> lock(s.listLock);
            // The counters go by list position and those monitors are gone, so an old count must
            // not carry over to whichever monitor takes the position next.
            std::memset(s.periodicMonitorTick, 0, sizeof s.periodicMonitorTick);
        }
        CIniRW().set_OCPP201_MonitoringBase(uint8_t(pile), base);
        return MONITORING_STATUS_ACCEPTED;
    }
    default:
        return MONITORING_STATUS_REJECTED;
    }
}

// The whole outcome is a single code, so it travels in the signal block and needs no place in the
// pile's state. encodeSendBuf53 reads it back from the first byte.
void COcpp201Monitoring::handleRecvBuf53(COcpp20PlatFormReadThread &reader, const OcppMessage &m)
{
    const uint8_t status = setMonitoringBase(reader.pileIndex(), parseJson53(m.payload));
    const SignalArgBlock block = ocpp::answerBlock(m.rawId, status);
    reader.OCPP20_SendSignal_Post(0, OCPP_201_CMD_SetMonitoringBase, block.bytes);
}

void COcpp201Monitoring::encodeSendBuf53(COcpp20PlatFormWriteThread &writer, int slot)
{
    SignalArgBlock b = writer.argBlockCopy(slot, OCPP_201_CMD_SetMonitoringBase);
    writer.writeCallResult(OCPP_201_CMD_SetMonitoringBase, ocpp::blockRawId(b), encodeJsonStatus(b.bytes[0]));
}

int COcpp201Monitoring::parseJson54(const ocpp::CJsonObject &payload)
{
    int severity = -1;
    if (!payload.get("severity", severity))
        return -1;
    // Passed on without a range check; setMonitoringLevel refuses whatever is outside 0 to 9,
    // including the -1 that stands for a missing severity.
    return severity;
}

uint8_t COcpp201Monitoring::setMonitoringLevel(int pile, int severity)
{
    if (!validPile(pile) || severity < 0 || severity > 9)
        return MONITORING_STATUS_REJECTED;
    CIniRW().set_OCPP201_MonitoringLevel(uint8_t(pile), severity);
    return MONITORING_STATUS_ACCEPTED;
}

void COcpp201Monitoring::handleRecvBuf54(COcpp20PlatFormReadThread &reader, const OcppMessage &m)
{
    const uint8_t status = setMonitoringLevel(reader.pileIndex(), parseJson54(m.payload));
    const SignalArgBlock block = ocpp::answerBlock(m.rawId, status);
    reader.OCPP20_SendSignal_Post(0, OCPP_201_CMD_SetMonitoringLevel, block.bytes);
}

void COcpp201Monitoring::encodeSendBuf54(COcpp20PlatFormWriteThread &writer, int slot)
{
    SignalArgBlock b = writer.argBlockCopy(slot, OCPP_201_CMD_SetMonitoringLevel);
    // The answer to this request is narrowed to two outcomes: any code but Accepted is sent as
    // Rejected, so EmptyResultSet and NotSupported cannot come out here.
    const uint8_t status =
        b.bytes[0] == MONITORING_STATUS_ACCEPTED ? MONITORING_STATUS_ACCEPTED : MONITORING_STATUS_REJECTED;
    writer.writeCallResult(OCPP_201_CMD_SetMonitoringLevel, ocpp::blockRawId(b), encodeJsonStatus(status));
}
