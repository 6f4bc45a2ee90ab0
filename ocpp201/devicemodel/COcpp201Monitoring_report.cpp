// GetMonitoringReport: the selection of stored monitors, ten per
// NotifyMonitoringReport request. The report is built at once; it joins the
// send queue when its answer has been written, so the answer always goes
// first, and the send thread sends it one request at a time.
#include "COcpp201Monitoring.h"
#include "COcpp201MonitoringState.h"

#include "COcpp201Util.h"
#include "COcpp20PlatFormReadThread.h"
#include "COcpp20PlatFormWriteThread.h"
#include "Ocpp201Log.h"
#include "OcppAnswerBlock.h"
#include "OcppEnvelope.h"
#include "records/SysPileParam.h"
#include "json/CJsonObject.h"

#include <QString>

using namespace ocpp201mon;

namespace {

// Answers GetMonitoringReport from the stored monitors and sends the resulting
// NotifyMonitoringReport requests. The receive thread parses the request, selects monitors from a
// copy of the list and parks the finished parts in builtReport. The send thread writes the answer,
// moves those parts into the send queue and then takes them off one by one. Both containers are
// guarded by reportLock, which is never held together with listLock here. A new request is
// rejected while parts of an earlier report are still queued.
bool same(const char *a, const char *b) { return qstricmp(a, b) == 0; }

// Leaves the field as it was when the key is absent, so an omitted instance stays empty and does
// not narrow the match. The array reference makes the compiler accept only fields of
// OCPP201_NAME_SIZE.
void readName(const ocpp::CJsonObject &o, const char *key, char (&field)[OCPP201_NAME_SIZE])
{
    std::string text;
    if (o.get(key, text))
        COcpp201Util::copyName(field, QByteArray::fromStdString(text));
}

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

// Whether one criterion covers a monitor type.
bool criterionCovers(int criterion, int type)
{
    switch (criterion) {
    case CRITERION_THRESHOLD:
        return type == MONITOR_UPPER_THRESHOLD || type == MONITOR_LOWER_THRESHOLD;
    case CRITERION_DELTA:
        return type == MONITOR_DELTA;
    case CRITERION_PERIODIC:
        return type == MONITOR_PERIODIC || type == MONITOR_PERIODIC_CLOCK_ALIGNED;
    default:
        return false;
    }
}

bool passesCriteria(const _OCPP201_CMD25_GetMonitoringReportRequest &request, int type)
{
    // A first slot of -1 means no filter, so every type passes. A -1 in a later slot reaches the
    // default branch of criterionCovers and adds nothing.
    if (request.monitoringCriteria[0] == -1)
        return true;
    for (int c : request.monitoringCriteria)
        if (criterionCovers(c, type))
            return true;
    return false;
}

// An entry and a monitor: names without regard to case; an entry's instance
// and evse id (1 or more) narrow the match, its connectorId does not.
bool matches(const _OCPP201_ComponentVariableType &entry, const _OCPP201_SetMonitoringDataType &m, bool withVariable)
{
    if (!same(entry.component.name, m.component.name))
        return false;
    if (entry.component.instance[0] && !same(entry.component.instance, m.component.instance))
        return false;
    if (entry.component.evse.id >= 1 && entry.component.evse.id != m.component.evse.id)
        return false;
    // An entry that names only a component takes the monitors on all of its variables.
    if (!withVariable)
        return true;
    if (!same(entry.variable.name, m.variable.name))
        return false;
    return !entry.variable.instance[0] || same(entry.variable.instance, m.variable.instance);
}

// The report being built: ten monitors per request.
class MonitorReportWalk {
public:
    MonitorReportWalk(int pile, int requestId) : m_pile(pile), m_requestId(requestId) {}

    void add(const _OCPP201_SetMonitoringDataType &m)
    {
        // Position within the current request: the monitor with m_count 23 goes to slot 3 of the
        // request with seqNo 2, and a new request is started whenever the position is 0.
        const int position = m_count % OCPP201_MONITOR_REPORT_ENTRIES;
        if (position == 0) {
            m_current = std::make_unique<_OCPP201_CMD39_NotifyMonitoringReportRequest>();
            m_current->requestId = m_requestId;
            // Provisional: encodeSendBuf39 sets the final value when the part leaves the queue.
            m_current->tbc = 1;
            m_current->seqNo = m_count / OCPP201_MONITOR_REPORT_ENTRIES;
            COcpp201Util::currentUtcTime(m_current->generatedAt, g_SYS_pileparam[m_pile].SYS_officetime);
        }
        _OCPP201_MonitoringDataType &e = m_current->monitor[position];
        e.component = m.component;
        e.variable = m.variable;
        e.variableMonitoring.id = m.id;
        e.variableMonitoring.transaction = m.transaction;
        e.variableMonitoring.value = m.value;
        e.variableMonitoring.type = m.type;
        e.variableMonitoring.severity = m.severity;
        ++m_count;
        // A full request is moved out at once, which leaves m_current null. That is how finish()
        // knows nothing is pending: 20 monitors give two requests and no empty third, 23 give
        // three with 10, 10 and 3.
        if (m_count % OCPP201_MONITOR_REPORT_ENTRIES == 0)
            m_done.push_back(std::move(m_current));
    }
    // The requests of the whole report, the last one partly filled.
    std::deque<ReportPtr> finish()
    {
        if (m_current)
            m_done.push_back(std::move(m_current));
        // m_done is a member, so without std::move the return would try to copy a deque of
        // unique_ptr, which does not compile. The walk is used up afterwards.
        return std::move(m_done);
    }

private:
    int m_pile;
    int m_requestId;
    int m_count = 0;
    ReportPtr m_current;
    std::deque<ReportPtr> m_done;
};

// One entry's selection: 0 taken, 1 Rejected, 3 nothing taken, -1 all
// monitors taken (the entry names no component).
int selectEntry(int pile, const _OCPP201_ComponentVariableType &entry,
                const _OCPP201_CMD25_GetMonitoringReportRequest &request,
                const QList<_OCPP201_SetMonitoringDataType> &list, MonitorReportWalk &walk)
{
    // Checked before the empty list, so an EVSE id above the gun count is Rejected even when no
    // monitors are stored.
    if (entry.component.evse.id > gunCount(pile))
        return MONITORING_STATUS_REJECTED;
    if (list.isEmpty())
        return MONITORING_STATUS_EMPTY;
    // Without a component name the rest of the entry is ignored and only the criteria select.
    const bool all = !entry.component.name[0];
    const bool withVariable = entry.variable.name[0] != 0;
    bool taken = false;
    for (const _OCPP201_SetMonitoringDataType &m : list) {
        if (!passesCriteria(request, m.type))
            continue;
        if (!all && !matches(entry, m, withVariable))
            continue;
        walk.add(m);
        taken = true;
    }
    if (!taken)
        return MONITORING_STATUS_EMPTY;
    // -1 tells the caller to stop, since every monitor that passes the criteria is already in the
    // report and further entries could only add it again.
    return all ? -1 : MONITORING_STATUS_ACCEPTED;
}

} // namespace

void COcpp201Monitoring::parseJson25(const ocpp::CJsonObject &payload,
                                     _OCPP201_CMD25_GetMonitoringReportRequest &request)
{
    int n = -1;
    if (payload.get("requestId", n))
        request.requestId = n;
    ocpp::CJsonObject list;
    if (payload.get("monitoringCriteria", list) && list.isArray()) {
        // At most three criteria are read, the number of slots the loop may write.
        for (int i = 0; i < 3 && i < list.getArraySize(); ++i) {
            std::string text;
            list.get(i, text);
            request.monitoringCriteria[i] = text == "ThresholdMonitoring"  ? CRITERION_THRESHOLD
                                            : text == "DeltaMonitoring"    ? CRITERION_DELTA
                                            : text == "PeriodicMonitoring" ? CRITERION_PERIODIC
                                                                           : -1;
        }
    }
    request.componentVariable.clear();
    ocpp::CJsonObject entries;
    if (payload.get("componentVariable", entries) && entries.isArray()) {
        for (int i = 0; i < entries.getArraySize(); ++i) {
            _OCPP201_ComponentVariableType cv;
            ocpp::CJsonObject e, component, variable, evse;
            if (entries.get(i, e)) {
                if (e.get("component", component)) {
                    readName(component, "name", cv.component.name);
                    readName(component, "instance", cv.component.instance);
                    if (component.get("evse", evse)) {
                        int v = -1;
                        if (evse.get("id", v))
                            cv.component.evse.id = v;
                        if (evse.get("connectorId", v))
                            cv.component.evse.connectorId = v;
                    }
                }
                if (e.get("variable", variable)) {
                    readName(variable, "name", cv.variable.name);
                    readName(variable, "instance", cv.variable.instance);
                }
            }
            // Pushed even when the element could not be read, so entries keep their positions; the
            // blank one then has no component name.
            request.componentVariable.push_back(cv);
        }
    }
    // The blank entry stands for "no restriction": the selection loop runs once and takes all
    // monitors that pass the criteria.
    if (request.componentVariable.empty())
        request.componentVariable.emplace_back();
}

// Runs the selection and parks the report in builtReport; nothing reaches the send queue until
// releaseReport. An accepted request thus has a report of at least one part.
uint8_t COcpp201Monitoring::getMonitoringReport(int pile, const _OCPP201_CMD25_GetMonitoringReportRequest &request)
{
    if (!validPile(pile))
        return MONITORING_STATUS_REJECTED;
    PileMonitors &s = pileMonitors(pile);
    {
        QMutexLocker lock(&s.reportLock);
        s.builtReport.clear(); // one whose answer never went
        // Refusing while parts are queued keeps two reports from mixing in the queue, which
        // encodeSendBuf39 relies on when it derives tbc.
        if (request.requestId < 1 || !s.notifyMonitoringReportRequest_Queue.empty())
            return MONITORING_STATUS_REJECTED;
    }
    QList<_OCPP201_SetMonitoringDataType> list;
    {
        // The copy lets the report be built without holding listLock, from one consistent state of
        // the list. QList shares its data until one side changes, so taking it is cheap.
        QMutexLocker lock(&s.listLock);
        list = s.setMonitoringData_List;
    }
    MonitorReportWalk walk(pile, request.requestId);
    // Replaced in the first pass, because parseJson25 leaves at least one entry.
    int status = -2;
    bool anyTaken = false;
    for (size_t i = 0; i < request.componentVariable.size(); ++i) {
        const _OCPP201_ComponentVariableType &entry = request.componentVariable[i];
        // after the first, an entry without a component name ends the list
        if (i > 0 && !entry.component.name[0])
            break;
        status = selectEntry(pile, entry, request, list, walk);
        if (status == -1) {
            anyTaken = true;
            break;
        }
        // One entry that took something is enough for Accepted, even if others were rejected or
        // found nothing.
        anyTaken |= status == MONITORING_STATUS_ACCEPTED;
    }
    std::deque<ReportPtr> report = walk.finish();
    // With nothing taken the last examined entry decides: Rejected followed by an entry without
    // matches answers EmptyResultSet.
    if (!anyTaken)
        return uint8_t(status);
    const int parts = int(report.size());
    QMutexLocker lock(&s.reportLock);
    s.builtReport = std::move(report);
    ocpp201::console(
        QStringLiteral("!!!---notifyMonitoringReportRequest_Queue -(%1)-[%2]-!!!").arg(request.requestId).arg(parts));
    return MONITORING_STATUS_ACCEPTED;
}

// Only the message id and the status travel to the send thread in the argument block; the report
// itself waits in builtReport.
void COcpp201Monitoring::handleRecvBuf25(COcpp20PlatFormReadThread &reader, const OcppMessage &m)
{
    _OCPP201_CMD25_GetMonitoringReportRequest request;
    parseJson25(m.payload, request);
    const uint8_t status = getMonitoringReport(reader.pileIndex(), request);
    const SignalArgBlock block = ocpp::answerBlock(m.rawId, status);
    reader.OCPP20_SendSignal_Post(0, OCPP_201_CMD_GetMonitoringReport, block.bytes);
}

void COcpp201Monitoring::encodeSendBuf25(COcpp20PlatFormWriteThread &writer, int slot)
{
    SignalArgBlock b = writer.argBlockCopy(slot, OCPP_201_CMD_GetMonitoringReport);
    writer.writeCallResult(OCPP_201_CMD_GetMonitoringReport, ocpp::blockRawId(b), encodeJsonStatus(b.bytes[0]));
    // The answer is written before the release, so no part can overtake it. The wake makes the
    // send thread look at the queue it has just filled.
    if (b.bytes[0] == MONITORING_STATUS_ACCEPTED) {
        releaseReport(writer.pileIndex());
        writer.wake();
    }
}

// Appends in order, so seqNo stays ascending in the queue. With nothing built it changes nothing.
void COcpp201Monitoring::releaseReport(int pile)
{
    PileMonitors &s = pileMonitors(pile);
    QMutexLocker lock(&s.reportLock);
    for (ReportPtr &r : s.builtReport)
        s.notifyMonitoringReportRequest_Queue.push_back(std::move(r));
    // The moves leave null pointers behind; clearing removes them, so a second call cannot queue
    // null requests.
    s.builtReport.clear();
}

// Counts the parts ready to send; a report still waiting for its answer is not included.
int COcpp201Monitoring::reportQueueSize(int pile)
{
    PileMonitors &s = pileMonitors(pile);
    QMutexLocker lock(&s.reportLock);
    return int(s.notifyMonitoringReportRequest_Queue.size());
}

QByteArray COcpp201Monitoring::encodeJson39(const _OCPP201_CMD39_NotifyMonitoringReportRequest &r, int guns)
{
    ocpp::CJsonObject payload;
    payload.add("requestId", int(r.requestId));
    if (r.tbc)
        payload.add("tbc", true, true);
    payload.add("seqNo", int(r.seqNo));
    payload.add("generatedAt", std::string(r.generatedAt));
    payload.addEmptySubArray("monitor");
    for (const _OCPP201_MonitoringDataType &e : r.monitor) {
        // The first unfilled slot ends the array: a last part with 3 monitors stops at slot 3. It
        // relies on add() filling the slots from 0 without gaps.
        if (!e.component.name[0] || !e.variable.name[0] || e.variableMonitoring.id < 1)
            break;
        ocpp::CJsonObject component;
        component.add("name", std::string(e.component.name));
        if (e.component.instance[0])
            component.add("instance", std::string(e.component.instance));
        // An EVSE id outside 1 to guns is left out, and the monitor is then reported on the
        // component alone.
        if (e.component.evse.id >= 1 && e.component.evse.id <= guns) {
            ocpp::CJsonObject evse;
            evse.add("id", int(e.component.evse.id));
            if (e.component.evse.connectorId == 1)
                evse.add("connectorId", 1);
            component.add("evse", evse);
        }
        ocpp::CJsonObject variable;
        variable.add("name", std::string(e.variable.name));
        if (e.variable.instance[0])
            variable.add("instance", std::string(e.variable.instance));
        ocpp::CJsonObject vm;
        vm.add("id", int(e.variableMonitoring.id));
        vm.add("transaction", e.variableMonitoring.transaction != 0, true);
        // the float as it was set (0.1, not 0.100000001)
        vm.add("value", QString::number(double(e.variableMonitoring.value), 'g', 7).toDouble());
        vm.add("type", std::string(monitorTypeText(e.variableMonitoring.type)));
        vm.add("severity", int(e.variableMonitoring.severity));
        ocpp::CJsonObject d;
        d.add("component", component);
        d.add("variable", variable);
        d.addEmptySubArray("variableMonitoring");
        d["variableMonitoring"].add(vm);
        payload["monitor"].add(d);
    }
    return QByteArray::fromStdString(payload.toString());
}

// Sends one part per call. The part is owned locally once popped, so encoding and sending run
// without reportLock and the receive thread can check the queue meanwhile.
int COcpp201Monitoring::encodeSendBuf39(COcpp20PlatFormWriteThread &writer)
{
    const int pile = writer.pileIndex();
    PileMonitors &s = pileMonitors(pile);
    ReportPtr r;
    {
        QMutexLocker lock(&s.reportLock);
        if (s.notifyMonitoringReportRequest_Queue.empty())
            return -1;
        r = std::move(s.notifyMonitoringReportRequest_Queue.front());
        s.notifyMonitoringReportRequest_Queue.pop_front();
        // The queue holds parts of one report only, so an empty queue after the pop means this was
        // the last: three parts go out with tbc 1, 1, 0.
        r->tbc = s.notifyMonitoringReportRequest_Queue.empty() ? 0 : 1;
    }
    const QByteArray payload = encodeJson39(*r, gunCount(pile));
    // The payload is already a separate byte array, so the record can be freed before the send.
    r.reset();
    // a part the pump gives up on is not sent again
    if (!writer.encodeCall(0, OCPP_201_CMD_NotifyMonitoringReport, payload))
        return 1;
    return writer.Ocpp20SendBuf(OCPP_201_CMD_NotifyMonitoringReport, 0, false);
}
