// Base reports: GetBaseReport judges the request and builds the whole report
// at once (a snapshot) into NotifyReport requests of ten entries, which the
// send thread sends one at a time.
#include "COcpp201DeviceModelRequests.h"
#include "COcpp201DeviceModelState.h"
#include "Ocpp201ReportWalk.h"

#include "COcpp201Util.h"
#include "COcpp20PlatFormReadThread.h"
#include "COcpp20PlatFormWriteThread.h"
#include "Ocpp201Components.h"
#include "Ocpp201VariableTable.h"
#include "OcppAnswerBlock.h"
#include "OcppEnvelope.h"
#include "records/SysPileParam.h"
#include "json/CJsonObject.h"

#include <QString>
#include <cstring>

using namespace ocpp201dm;

namespace {

// Limits the stored count to 0..MAX_GUNS, because it drives the EVSE loops below and indexes the
// EVSE array. A stored -1 gives 0, so a report then holds the station's entries only.
int gunCount(int pile)
{
    const int n = g_SYS_pileparam[pile].Qun_Cnt;
    return n < 0 ? 0 : n > MAX_GUNS ? MAX_GUNS : n;
}

// Takes local time and shifts it with the pile's own SYS_officetime. The array reference fixes the
// buffer at 40 characters at compile time, so a shorter generatedAt would not build.
void utcNow(int pile, char (&out)[40])
{
    char local[40] = {};
    COcpp201Util::getCurrentTime(local);
    COcpp201Util::transLocalTimeToUTCtime(local, out, g_SYS_pileparam[pile].SYS_officetime);
}

// Rounds to a whole number without a decimal point, so 24.6 becomes "25".
QByteArray whole(float v) { return QString::number(double(v), 'f', 0).toUtf8(); }

// Code 3 has no case of its own and, like any unknown code, reads as Unavailable.
const char *liveStateText(int code)
{
    switch (code) {
    case 0:
        return "Available";
    case 1:
        return "Occupied";
    case 2:
        return "Reserved";
    case 4:
        return "Faulted";
    default:
        return "Unavailable";
    }
}

} // namespace

// The first request is allocated here, so next() has an entry to hand out before any commit().
ReportWalk::ReportWalk(int pile, int requestId) : m_pile(pile), m_requestId(requestId) { reset(); }

ReportWalk::~ReportWalk() = default;

// Does not advance: repeated calls give the same entry until commit() moves on. The reference must
// not be kept past commit(), which may hand the whole request to the queue.
_OCPP201_ReportDataType &ReportWalk::next() { return m_request->reportData[m_index]; }

// Closes the current entry, and the whole part when it is full or the report ends. With ten
// entries to a part, 25 entries give parts of 10, 10 and 5 with tbc 1, 1 and 0; exactly ten give
// one part with tbc 0 and no empty follower. The final entry must come with last set, or a part
// that is only partly filled is never queued.
void ReportWalk::commit(bool last)
{
    m_request->seqNo = m_seqNo;
    if (!last && m_index + 1 < OCPP201_REPORT_ENTRIES) {
        ++m_index;
        return;
    }
    // Stamped when the part is complete, not when it is sent, so parts that wait in the queue keep
    // the time of their data.
    utcNow(m_pile, m_request->generatedAt);
    m_request->requestId = m_requestId;
    m_request->tbc = last ? 0 : 1;
    ++m_seqNo;
    // Ownership goes to the queue and m_request is left null, so reset() has to follow before
    // next() is called again.
    COcpp201DeviceModelRequests::queueNotifyReport(m_pile, std::move(m_request));
    reset();
}

// Leaves m_seqNo alone, which keeps the numbering running across the parts of one report. The
// blank request made after the last part is freed with the walk.
void ReportWalk::reset()
{
    m_request = std::make_unique<_OCPP201_CMD40_NotifyReportRequest>();
    m_index = 0;
}

// Fills the current entry from one variable and commits it. Attribute slot 0 holds the actual
// value, slot 1 MinSet and slot 2 MaxSet; encodeJson40 relies on slot 0 being in use and skips a
// later slot that has no type.
void ReportWalk::procReportBase_OneData(const char *component, int evse, const char *name, const QByteArray &instance,
                                        int kind, const Ocpp201Var &live, bool last)
{
    const Ocpp201Var v = ocpp201Copy(live); // texts taken under the record's lock
    _OCPP201_ReportDataType &e = next();
    copyText(e.componentName, QByteArray(component));
    // The station's -1 is not stored; the entry keeps its initial evseId.
    if (evse > 0)
        e.evseId = evse;
    copyText(e.variableName, QByteArray(name));
    if (!instance.isEmpty())
        copyText(e.variableInstance, instance);

    _OCPP201_VariableAttributeType &a = e.variableAttribute[0];
    _OCPP201_VariableCharacteristicsType &ch = e.variableCharacteristics;
    // Read-only is not copied, so the slot keeps its initial value. encodeJson40 treats -1 and
    // read-only alike when it decides whether to write the characteristics.
    if (v.mutability != MUTABILITY_READONLY)
        a.mutability = v.mutability;
    const int type = v.dataType;
    // A variable without a type (-1) is reported as a boolean.
    switch (type) {
    case -1:
    case DATA_BOOLEAN:
        copyText(a.value, QByteArray(v.boolValue ? "true" : "false"));
        ch.dataType = DATA_BOOLEAN;
        break;
    case DATA_STRING:
    case DATA_DATETIME:
    case DATA_SEQUENCELIST:
    case DATA_MEMBERLIST:
        // strnlen stops at the end of the field, so a text that fills it without a terminator is
        // not read past its end.
        copyText(a.value, QByteArray(v.stringValue, int(::strnlen(v.stringValue, sizeof v.stringValue))));
        break;
    case DATA_DECIMAL:
        // Three decimals are always written: 1.5 is reported as "1.500".
        copyText(a.value, QByteArray::number(double(v.decimalValue), 'f', 3));
        break;
    case DATA_INTEGER:
        copyText(a.value, QByteArray::number(int(v.intValue)));
        break;
    // The text is looked up by pile, EVSE and option kind rather than taken from the copy v. The
    // station's -1 is passed as 0.
    case DATA_OPTIONLIST: {
        char text[40] = {};
        COcpp201Util::converOptionListToString(m_pile, evse > 0 ? evse : 0, kind, text);
        copyText(a.value, QByteArray(text));
        break;
    }
    default:
        break;
    }
    // Relies on the types from DATA_STRING to DATA_MEMBERLIST being consecutive values. Booleans
    // were set in the switch above, and a type outside the range leaves the field as initialised.
    if (type >= DATA_STRING && type <= DATA_MEMBERLIST)
        ch.dataType = type;
    a.persistent = v.persistent;
    ch.supportsMonitoring = v.supportsMonitoring;
    if (v.unit != UNIT_NONE)
        copyText(ch.unit, QByteArray(COcpp201Util::unitText(v.unit)));
    if (v.valuesList[0])
        copyText(ch.valuesList, QByteArray(v.valuesList, int(::strnlen(v.valuesList, sizeof v.valuesList))));
    // A minimum of 0 is left out, while a maximum of 0 is reported below, since only a negative
    // maximum stands for no limit.
    if (v.minSetValue > 0) {
        _OCPP201_VariableAttributeType &m = e.variableAttribute[1];
        m.type = ATTRIBUTE_MINSET;
        copyText(m.value, whole(v.minSetValue));
        m.persistent = v.persistent;
        m.constant = 1;
    }
    if (v.maxSetValue >= 0) {
        _OCPP201_VariableAttributeType &m = e.variableAttribute[2];
        m.type = ATTRIBUTE_MAXSET;
        copyText(m.value, whole(v.maxSetValue));
        m.persistent = v.persistent;
        m.constant = 1;
    }
    commit(last);
}

// Works in two passes, first listing the entries and then writing them. The last entry must be
// known when it is committed, and it can't be told in advance because FullWhileSet rows may stop
// early. With no entries at all nothing is queued.
void COcpp201DeviceModelRequests::procReportBaseData(int pile, int requestId, int reportBase)
{
    if (pile < 0 || pile >= PILE_COUNT || (reportBase != REPORT_BASE_CONFIGURATION && reportBase != REPORT_BASE_FULL))
        return;
    const bool full = reportBase == REPORT_BASE_FULL;
    const int guns = gunCount(pile);
    _OCPP201_CV_Component_DataType &c = ocpp20_Components[pile];

    // The entries first: the last one sent closes the report.
    struct Entry {
        // The names are borrowed from the table rows and v points at the live variable; the value
        // is copied only when the entry is written, so rows has to outlive the walk.
        const char *component;
        int evse;
        const char *name;
        const Ocpp201Var *v;
        QByteArray instance;
        int kind;
    };
    std::vector<Entry> entries;
    // One row's entries at an EVSE (-1: the station's variable).
    auto add = [&](const Ocpp201VariableDef &d, int evse) {
        // A configuration report takes Configuration rows alone; a full report takes every row
        // except those marked None.
        const bool config = d.report == Ocpp201Report::Configuration;
        if (d.report == Ocpp201Report::None || !(full || config))
            return;
        const int at = evse < 0 ? 0 : evse;
        if (d.entries > 0) {
            // A FullWhileSet row leaves out its last place and stops at the first empty text. With
            // entries at 5 it looks at 0 to 3, and if only 0 and 1 are set it lists two entries;
            // another row of 5 lists all five, set or not.
            const bool whileSet = d.report == Ocpp201Report::FullWhileSet;
            for (int i = 0; i < (whileSet ? d.entries - 1 : d.entries); ++i) {
                const Ocpp201Var *v = ocpp201PlaceAt(d, c, at, i);
                if (whileSet && ocpp201Text(*v).isEmpty())
                    break;
                // The index serves as the variable's instance, so the places of one row appear as
                // "0", "1" and so on.
                entries.push_back(Entry{d.component, evse, d.name, v, QByteArray::number(i), d.option});
            }
            return;
        }
        const QByteArray instance(d.report == Ocpp201Report::FullWithoutInstance ? "" : d.instance);
        entries.push_back(Entry{d.component, evse, d.name, ocpp201PlaceAt(d, c, at, 0), instance, d.option});
    };
    // Rows in table order; a run of one component's per-EVSE rows is listed
    // EVSE by EVSE.
    const std::vector<Ocpp201VariableDef> rows = ocpp201VariableTable();
    for (size_t i = 0; i < rows.size();) {
        const Ocpp201VariableDef &d = rows[i];
        if (d.evse == Ocpp201Evse::Station) {
            add(d, -1);
            ++i;
            continue;
        }
        // Finds the end of the run. For rows A and B of one component and two guns the order is A
        // and B at EVSE 1, then A and B at EVSE 2. With no guns nothing is added, yet the whole
        // run is still skipped.
        size_t end = i + 1;
        while (end < rows.size() && rows[end].evse != Ocpp201Evse::Station
               && std::strcmp(rows[end].component, d.component) == 0)
            ++end;
        for (int k = 1; k <= guns; ++k)
            for (size_t r = i; r < end; ++r)
                add(rows[r], k);
        i = end;
    }

    ReportWalk walk(pile, requestId);
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry &e = entries[i];
        walk.procReportBase_OneData(e.component, e.evse, e.name, e.instance, e.kind, *e.v, i + 1 == entries.size());
    }
}

// Writes guns + 1 entries, so two guns give three. There is always at least the station's entry,
// hence the closing part with tbc 0 is always queued.
void COcpp201DeviceModelRequests::procReportBaseData_SummaryInventory(int pile, int requestId)
{
    if (pile < 0 || pile >= PILE_COUNT)
        return;
    const int guns = gunCount(pile);
    const _OCPP201_CV_Component_DataType &c = ocpp20_Components[pile];
    ReportWalk walk(pile, requestId);
    // the station, then each EVSE
    for (int k = 0; k <= guns; ++k) {
        _OCPP201_ReportDataType &e = walk.next();
        copyText(e.componentName, QByteArray("ChargingStation"));
        // 0 marks the station: encodeJson40 writes an evse object only for ids from 1 up.
        e.evseId = k;
        copyText(e.variableName, QByteArray("AvailabilityState"));
        copyText(e.variableAttribute[0].value, QByteArray(liveStateText(c.EVSE[k].AvailabilityStateLive.intValue)));
        walk.commit(k == guns);
    }
}

// A field that is absent keeps its initial value. An unknown base text becomes REPORT_BASE_NONE,
// which judgeBaseReport answers with NotSupported.
void COcpp201DeviceModelRequests::parseJson17(const ocpp::CJsonObject &payload,
                                              _OCPP201_CMD17_GetBaseReportRequest &request)
{
    int id = -1;
    if (payload.get("requestId", id))
        request.requestId = id;
    std::string base;
    if (payload.get("reportBase", base)) {
        request.reportBase = base == "ConfigurationInventory" ? REPORT_BASE_CONFIGURATION
                             : base == "FullInventory"        ? REPORT_BASE_FULL
                             : base == "SummaryInventory"     ? REPORT_BASE_SUMMARY
                                                              : REPORT_BASE_NONE;
    }
}

// Does more than judge: an accepted request has its report built and queued before this returns,
// so the parts are waiting when the answer goes out.
uint8_t COcpp201DeviceModelRequests::judgeBaseReport(int pile, const _OCPP201_CMD17_GetBaseReportRequest &request)
{
    if (pile < 0 || pile >= PILE_COUNT || request.requestId < 1)
        return BASE_REPORT_NOT_SUPPORTED;
    switch (request.reportBase) {
    case REPORT_BASE_CONFIGURATION:
    case REPORT_BASE_FULL:
        // Parts still waiting mean the previous report is unfinished, and a new one would mix its
        // parts with those.
        if (notifyReportQueueSize(pile) > 0)
            return BASE_REPORT_REJECTED; // an earlier report is still being sent
        procReportBaseData(pile, request.requestId, request.reportBase);
        return BASE_REPORT_ACCEPTED;
    case REPORT_BASE_SUMMARY:
        // the switch is the DC pile's
        if (!ocpp20_Components[0].BaseReportSummary.load())
            return BASE_REPORT_NOT_SUPPORTED;
        procReportBaseData_SummaryInventory(pile, request.requestId);
        return BASE_REPORT_ACCEPTED;
    default:
        return BASE_REPORT_NOT_SUPPORTED;
    }
}

// The status and the request's raw id travel to the write thread in the signal's argument block;
// the report itself goes through the pile's queue.
void COcpp201DeviceModelRequests::handleRecvBuf17(COcpp20PlatFormReadThread &reader, const OcppMessage &m)
{
    _OCPP201_CMD17_GetBaseReportRequest request;
    parseJson17(m.payload, request);
    const uint8_t status = judgeBaseReport(reader.pileIndex(), request);
    const SignalArgBlock block = ocpp::answerBlock(m.rawId, status);
    reader.OCPP20_SendSignal_Post(0, OCPP_201_CMD_GetBaseReport, block.bytes);
}

// Sends the answer first and only then signals the first part. The signal is posted whatever the
// status, and encodeSendBuf40 simply returns 255 when no part is waiting.
void COcpp201DeviceModelRequests::encodeSendBuf17(COcpp20PlatFormWriteThread &writer, int slot)
{
    SignalArgBlock b = writer.argBlockCopy(slot, OCPP_201_CMD_GetBaseReport);
    // Indexed by the BASE_REPORT_ value, so the texts must stay in that order.
    static const char *const kStatus[] = {"Accepted", "Rejected", "NotSupported", "EmptyResultSet"};
    const uint8_t status = b.bytes[0] <= BASE_REPORT_EMPTY_RESULT_SET ? b.bytes[0] : uint8_t(BASE_REPORT_NOT_SUPPORTED);
    writer.writeCallResult(OCPP_201_CMD_GetBaseReport, ocpp::blockRawId(b), ocpp::statusPayload(kStatus[status]));
    // the report follows its answer (or an earlier report continues)
    writer.OCPP20_SendSignalDirect_Post(0, OCPP_201_CMD_NotifyReport);
}

// Turns one part into JSON, leaving out optional fields that were not set. Entries must be filled
// from the front without gaps, because the first one lacking a component or variable name ends the
// list.
QByteArray COcpp201DeviceModelRequests::encodeJson40(const _OCPP201_CMD40_NotifyReportRequest &r, int guns)
{
    ocpp::CJsonObject payload;
    payload.add("requestId", int(r.requestId));
    payload.add("generatedAt", std::string(r.generatedAt));
    if (r.tbc)
        payload.add("tbc", true, true);
    payload.add("seqNo", int(r.seqNo));
    payload.addEmptySubArray("reportData");
    for (const _OCPP201_ReportDataType &e : r.reportData) {
        if (!e.componentName[0] || !e.variableName[0])
            break;
        ocpp::CJsonObject d;
        ocpp::CJsonObject component;
        component.add("name", std::string(e.componentName));
        if (e.componentInstance[0])
            component.add("instance", std::string(e.componentInstance));
        // An id outside 1..guns is dropped and the component is then reported without an EVSE.
        if (e.evseId > 0 && e.evseId <= guns) {
            ocpp::CJsonObject evse;
            evse.add("id", int(e.evseId));
            if (e.connectorId == 1)
                evse.add("connectorId", 1);
            component.add("evse", evse);
        }
        d.add("component", component);
        ocpp::CJsonObject variable;
        variable.add("name", std::string(e.variableName));
        if (e.variableInstance[0])
            variable.add("instance", std::string(e.variableInstance));
        d.add("variable", variable);
        d.addEmptySubArray("variableAttribute");
        for (int i = 0; i < 4; ++i) {
            const _OCPP201_VariableAttributeType &a = e.variableAttribute[i];
            // Slot 0 passes even without a type, which the protocol reads as Actual; the later
            // slots count only once they have one.
            if (i > 0 && a.type == ATTRIBUTE_NONE)
                continue;
            ocpp::CJsonObject o;
            if (a.type != ATTRIBUTE_NONE)
                o.add("type", std::string(a.type == ATTRIBUTE_MINSET   ? "MinSet"
                                          : a.type == ATTRIBUTE_MAXSET ? "MaxSet"
                                          : a.type == ATTRIBUTE_TARGET ? "Target"
                                                                       : "Actual"));
            o.add("value", std::string(a.value));
            if (a.mutability != -1)
                o.add("mutability", std::string(a.mutability == MUTABILITY_WRITEONLY   ? "WriteOnly"
                                                : a.mutability == MUTABILITY_READWRITE ? "ReadWrite"
                                                                                       : "ReadOnly"));
            if (a.persistent)
                o.add("persistent", true, true);
            if (a.constant)
                o.add("constant", true, true);
            d["variableAttribute"].add(o);
        }
        // Characteristics go out only for variables that can be written. Those that
        // procReportBase_OneData filled for a read-only variable are dropped here.
        const int mutability = e.variableAttribute[0].mutability;
        if (mutability != -1 && mutability != MUTABILITY_READONLY) {
            const _OCPP201_VariableCharacteristicsType &ch = e.variableCharacteristics;
            ocpp::CJsonObject o;
            if (ch.unit[0])
                o.add("unit", std::string(ch.unit));
            if (ch.dataType != -1)
                o.add("dataType", std::string(COcpp201Util::dataTypeText(ch.dataType)));
            if (ch.minLimit != OCPP201_LIMIT_NOT_SET)
                o.add("minLimit", double(ch.minLimit));
            if (ch.maxLimit != OCPP201_LIMIT_NOT_SET)
                o.add("maxLimit", double(ch.maxLimit));
            if (ch.valuesList[0])
                o.add("valuesList", std::string(ch.valuesList));
            o.add("supportsMonitoring", ch.supportsMonitoring != 0, true);
            d.add("variableCharacteristics", o);
        }
        payload["reportData"].add(d);
    }
    return QByteArray::fromStdString(payload.toString());
}

// Sends one waiting part and signals the next, so a long report keeps itself going until the queue
// is empty. Returns 255 when nothing waits, 1 when the call can't be encoded, and otherwise the
// result of the send.
uint8_t COcpp201DeviceModelRequests::encodeSendBuf40(COcpp20PlatFormWriteThread &writer)
{
    const int pile = writer.pileIndex();
    std::unique_ptr<_OCPP201_CMD40_NotifyReportRequest> r = takeNotifyReport(pile);
    if (!r)
        return 255;
    const QByteArray payload = encodeJson40(*r, gunCount(0));
    // The payload holds everything needed from here on. The part is not put back, so a failed send
    // does not repeat it.
    r.reset();
    uint8_t result = 1;
    if (writer.encodeCall(0, OCPP_201_CMD_NotifyReport, payload))
        result = writer.Ocpp20SendBuf(OCPP_201_CMD_NotifyReport, 0, false);
    // the next part goes whatever became of this one
    if (notifyReportQueueSize(pile) > 0)
        writer.OCPP20_SendSignalDirect_Post(0, OCPP_201_CMD_NotifyReport);
    return result;
}
