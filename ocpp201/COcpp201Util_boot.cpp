// Codecs and queues of the login, heartbeat, connector status, NotifyEvent
// and security events.
#include "COcpp201Util.h"

#include "runtime/SecurityEvents.h"
#include "json/CJsonObject.h"

#include <QMutexLocker>

#include <atomic>
#include <cstring>

namespace {

// Event ids of NotifyEvent: one counter for every producer of the process.
std::atomic<int> notifyEventID{0};

std::string text(const char *field, size_t size) { return std::string(field, ::strnlen(field, size)); }

template <size_t N>
std::string text(const char (&field)[N])
{
    return text(field, N);
}

template <size_t N>
void copyText(char (&field)[N], const char *src)
{
    // The limit passed is the full array size N, terminator included, not the length of src.
    COcpp201Util::parseJson_ProcessString(field, src, int(N));
}

// Tells a filled event slot from an unused one. An event needs an id, a timestamp, a trigger, a
// notification type and the names of its component and variable. The value -1 marks the two codes
// as not set. encodeJson38 takes the first slot that fails this test as the end of the list.
bool sendableEvent(const _OCPP201_EventDataType &e)
{
    return e.eventId >= 0 && e.timestamp[0] && e.trigger != -1 && e.eventNotificationType != -1 && e.component.name[0]
           && e.variable.name[0];
}

} // namespace

const char *ocpp201BootReasonText(int reason)
{
    static const char *const texts[] = {"ApplicationReset", "FirmwareUpdate", "LocalReset", "PowerUp", "RemoteReset",
                                        "ScheduledReset",   "Triggered",      "Unknown",    "Watchdog"};
    // The position in the table is the reason code, so the order of the texts must not change: 4
    // gives RemoteReset. A code outside 0 to 8 is reported as PowerUp instead of reading past the
    // table.
    return reason >= 0 && reason < 9 ? texts[reason] : "PowerUp";
}

QByteArray COcpp201Util::encodeJson02(const _OCPP201_CMD02_BootNotificationRequest &r)
{
    ocpp::CJsonObject station;
    // Empty optional fields are left out of the message, not sent as empty strings, while model
    // and vendorName are written even when empty.
    if (r.serialNumber[0])
        station.add("serialNumber", text(r.serialNumber));
    station.add("model", text(r.model));
    station.add("vendorName", text(r.vendorName));
    if (r.firmwareVersion[0])
        station.add("firmwareVersion", text(r.firmwareVersion));
    // The modem object is built only when at least one of its two members has a value, so an empty
    // object is not sent.
    if (r.iccid[0] || r.imsi[0]) {
        ocpp::CJsonObject modem;
        if (r.iccid[0])
            modem.add("iccid", text(r.iccid));
        if (r.imsi[0])
            modem.add("imsi", text(r.imsi));
        station.add("modem", modem);
    }
    ocpp::CJsonObject payload;
    payload.add("reason", std::string(ocpp201BootReasonText(r.reason)));
    payload.add("chargingStation", station);
    return QByteArray::fromStdString(payload.toString());
}

void COcpp201Util::parseJson02(const ocpp::CJsonObject &payload, _OCPP201_CMD02_BootNotificationResponse &a)
{
    std::string s;
    // A missing currentTime leaves the field as the caller passed it in, unlike interval and
    // status, which are reset to -1.
    if (payload.get("currentTime", s))
        copyText(a.currentTime, s.c_str());
    int interval = -1;
    // The value -1 tells the caller that no interval came, which keeps it apart from a received 0.
    a.interval = payload.get("interval", interval) ? interval : -1;
    // Status stays -1 when the member is missing or its text matches none of the three words. The
    // comparison is exact, so "accepted" in lower case also ends as -1.
    a.status = -1;
    if (payload.get("status", s)) {
        if (s == "Accepted")
            a.status = BOOT_STATUS_ACCEPTED;
        else if (s == "Pending")
            a.status = BOOT_STATUS_PENDING;
        else if (s == "Rejected")
            a.status = BOOT_STATUS_REJECTED;
    }
    parseStatusInfo(payload, a.statusInfo);
}

const char *COcpp201Util::statusNotificationText(int code)
{
    static const char *const texts[] = {"Available", "Occupied", "Reserved", "Unavailable", "Faulted"};
    // The table is indexed by the connector status code and must hold at least COUNT texts. A code
    // outside the range is reported as Unavailable, so a connector in an unknown state is not
    // offered as free.
    return code >= 0 && code < ocpp201connector::COUNT ? texts[code] : "Unavailable";
}

QByteArray COcpp201Util::encodeJson59(const _OCPP201_CMD59_StatusNotificationRequest &r)
{
    ocpp::CJsonObject payload;
    payload.add("timestamp", text(r.timestamp));
    payload.add("connectorStatus", std::string(statusNotificationText(r.connectorStatus)));
    payload.add("evseId", int(r.evseId));
    payload.add("connectorId", int(r.connectorId));
    return QByteArray::fromStdString(payload.toString());
}

// Builds one NotifyEvent message from the filled slots at the start of eventData. Optional members
// are written only when their field holds a value. The result is an empty QByteArray when not even
// the first slot can be sent, so the caller has to check for that before sending.
QByteArray COcpp201Util::encodeJson38(const _OCPP201_CMD38_NotifyEventRequest &r)
{
    ocpp::CJsonObject payload;
    payload.add("generatedAt", text(r.generatedAt));
    if (r.tbc)
        payload.add("tbc", true, true);
    payload.add("seqNo", int(r.seqNo));
    // The array must exist before the loop, because each event is added through
    // payload["eventData"].
    payload.addEmptySubArray("eventData");
    int events = 0;
    for (const _OCPP201_EventDataType &e : r.eventData) {
        // This ends the loop and does not skip one slot: events behind the first unsendable one
        // are not written, so the slots must be filled without gaps from index 0.
        if (!sendableEvent(e))
            break;
        ocpp::CJsonObject d;
        d.add("eventId", int(e.eventId));
        d.add("timestamp", text(e.timestamp));
        // A trigger that is neither alerting nor periodic is written as Delta. The unset value -1
        // does not get this far, since sendableEvent refuses it.
        d.add("trigger", std::string(e.trigger == EVENT_TRIGGER_ALERTING   ? "Alerting"
                                     : e.trigger == EVENT_TRIGGER_PERIODIC ? "Periodic"
                                                                           : "Delta"));
        // Zero is a valid cause here, so only negative values mean that there is none.
        if (e.cause >= 0)
            d.add("cause", int(e.cause));
        d.add("actualValue", text(e.actualValue));
        if (e.techCode[0])
            d.add("techCode", text(e.techCode));
        if (e.techInfo[0])
            d.add("techInfo", text(e.techInfo));
        if (e.cleared)
            d.add("cleared", true, true);
        if (e.transactionId[0])
            d.add("transactionId", text(e.transactionId));
        // monitor ids start at 1
        if (e.variableMonitoringId > 0)
            d.add("variableMonitoringId", int(e.variableMonitoringId));
        static const char *const kinds[] = {"HardWiredNotification", "HardWiredMonitor", "PreconfiguredMonitor",
                                            "CustomMonitor"};
        const int kind = e.eventNotificationType;
        // Kinds 1 to 3 index the table directly. Kind 0 and any value above 3 become
        // HardWiredNotification.
        d.add("eventNotificationType", std::string(kind >= 1 && kind <= 3 ? kinds[kind] : kinds[0]));
        ocpp::CJsonObject component;
        component.add("name", text(e.component.name));
        if (e.component.instance[0])
            component.add("instance", text(e.component.instance));
        // An evse id of 0 is written and a negative one means none. The connector sits inside the
        // evse object, so a connectorId without an evse id is dropped.
        if (e.component.evse.id >= 0) {
            ocpp::CJsonObject evse;
            evse.add("id", int(e.component.evse.id));
            if (e.component.evse.connectorId >= 0)
                evse.add("connectorId", int(e.component.evse.connectorId));
            component.add("evse", evse);
        }
        d.add("component", component);
        ocpp::CJsonObject variable;
        variable.add("name", text(e.variable.name));
        if (e.variable.instance[0])
            variable.add("instance", text(e.variable.instance));
        d.add("variable", variable);
        payload["eventData"].add(d);
        ++events;
    }
    return events > 0 ? QByteArray::fromStdString(payload.toString()) : QByteArray();
}

QByteArray COcpp201Util::encodeJson49(const _OCPP201_CMD49_SecurityEventNotificationRequest &r)
{
    ocpp::CJsonObject payload;
    payload.add("type", text(r.type));
    payload.add("timestamp", text(r.timestamp));
    if (r.techInfo[0])
        payload.add("techInfo", text(r.techInfo));
    return QByteArray::fromStdString(payload.toString());
}

// Reads the local time first and then converts it with the given offset. The size of out is not
// passed on, so the caller must supply a buffer that holds the whole UTC text.
void COcpp201Util::currentUtcTime(char *out, int offsetMinutes)
{
    char local[40] = {};
    getCurrentTime(local);
    transLocalTimeToUTCtime(local, out, offsetMinutes);
}

// Splits the events over as many queued messages as needed and returns the id given to the first
// event, or -1 when the list is empty. The eventId values of the caller's list are not used: the
// queued copies get new ones and the list itself stays unchanged.
int COcpp201Util::queueNotifyEvents(const std::vector<_OCPP201_EventDataType> &events, const char *generatedAt)
{
    if (events.empty())
        return -1;
    // The lock is held over the whole split, so the messages of one call stay next to each other
    // in the queue and in seqNo order.
    QMutexLocker lock(&notifyEventLocker);
    // an eventId names one event: every event takes the next one
    int first = -1;
    // Division rounded up. If a message held 4 events, 9 events would give (9 + 3) / 4 = 3
    // messages with seqNo 0, 1 and 2.
    const size_t messages = (events.size() + OCPP201_NOTIFY_EVENTS - 1) / OCPP201_NOTIFY_EVENTS;
    for (size_t m = 0; m < messages; ++m) {
        auto record = std::make_unique<_OCPP201_CMD38_NotifyEventRequest>();
        copyText(record->generatedAt, generatedAt);
        record->seqNo = int32_t(m);
        // Set on each message but the last, to announce that more parts follow. With three
        // messages the values are 1, 1 and 0.
        record->tbc = m + 1 < messages ? 1 : 0;
        for (size_t i = 0; i < OCPP201_NOTIFY_EVENTS; ++i) {
            const size_t k = m * OCPP201_NOTIFY_EVENTS + i;
            if (k >= events.size())
                break;
            record->eventData[i] = events[k];
            // The counter is raised before use, so the first id of the process is 1. The
            // assignment must follow the copy of the event, which would otherwise overwrite the
            // new id.
            record->eventData[i].eventId = ++notifyEventID;
            if (first < 0)
                first = record->eventData[i].eventId;
        }
        notifyEventRequest_Queue.push_back(std::move(record));
    }
    return first;
}

// Hands the oldest message over to the caller, who then owns it, or nullptr when the queue is
// empty. The message is out of the queue from then on, so a caller who wants to send it again has
// to keep it.
std::unique_ptr<_OCPP201_CMD38_NotifyEventRequest> COcpp201Util::takeNotifyEvent()
{
    QMutexLocker lock(&notifyEventLocker);
    if (notifyEventRequest_Queue.empty())
        return nullptr;
    std::unique_ptr<_OCPP201_CMD38_NotifyEventRequest> r = std::move(notifyEventRequest_Queue.front());
    notifyEventRequest_Queue.pop_front();
    return r;
}

// The count holds only for the moment of the call, as other threads may add or take messages once
// the lock is released. Use the nullptr result of takeNotifyEvent to detect an empty queue.
int COcpp201Util::notifyEventQueueSize()
{
    QMutexLocker lock(&notifyEventLocker);
    return int(notifyEventRequest_Queue.size());
}

// Looks up the name of the event id and swaps it for the OCPP 2.0.1 spelling where the table lists
// one. Other names pass unchanged, and an id without a name gives an empty QByteArray.
QByteArray COcpp201Util::securityEventType(int id)
{
    const char *name = tcu::securityEventName(id);
    if (!name)
        return QByteArray();
    // the names this protocol spells otherwise
    static const struct {
        const char *ocpp16;
        const char *ocpp201;
    } renamed[] = {{"FailedToAuthenticateAtCentralSystem", "FailedToAuthenticateAtCsms"},
                   {"CentralSystemFailedToAuthenticate", "CsmsFailedToAuthenticate"},
                   {"InvalidCentralSystemCertificate", "InvalidCsmsCertificate"},
                   {"InvalidChargePointCertificate", "InvalidChargingStationCertificate"}};
    for (const auto &r : renamed)
        if (std::strcmp(name, r.ocpp16) == 0)
            return QByteArray(r.ocpp201);
    return QByteArray(name);
}

void COcpp201Util::createSecurityEventNotificationMessage(const char *type, int offsetMinutes, const QString &techInfo)
{
    _OCPP201_CMD49_SecurityEventNotificationRequest e;
    copyText(e.type, type);
    // whole characters that fit the field (the schema counts 255 characters)
    QString cut = techInfo.left(int(sizeof e.techInfo) - 1);
    // The first cut counts QString units, but the field counts UTF-8 bytes: 200 letters "é" take
    // 400 bytes. Units are therefore dropped from the end until the encoded text leaves room for
    // the terminator.
    while (cut.toUtf8().size() > int(sizeof e.techInfo) - 1)
        cut.chop(1);
    copyText(e.techInfo, cut.toUtf8());
    currentUtcTime(e.timestamp, offsetMinutes);
    // The lock is taken only once the event is complete, so text conversion and time lookup do not
    // hold up threads that take events.
    QMutexLocker lock(&securityEventLocker);
    securityEventQueue.push_back(e);
}

// Copies the oldest event to out and removes it from the queue. When the queue is empty the result
// is false and out is left untouched.
bool COcpp201Util::takeSecurityEvent(_OCPP201_CMD49_SecurityEventNotificationRequest &out)
{
    QMutexLocker lock(&securityEventLocker);
    if (securityEventQueue.empty())
        return false;
    out = securityEventQueue.front();
    securityEventQueue.pop_front();
    return true;
}

int COcpp201Util::securityEventQueueSize()
{
    QMutexLocker lock(&securityEventLocker);
    return int(securityEventQueue.size());
}
