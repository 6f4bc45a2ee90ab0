// Codecs of the transaction events, meter values and GetTransactionStatus.
#include "COcpp201Util.h"
#include "Ocpp201TxRecords.h"

#include "Ocpp201Log.h"
#include "gun/ChargeCodes.h"
#include "json/CJsonObject.h"

#include <QString>
#include <QStringList>

#include <cstring>

namespace {

// Translates between the transaction records and OCPP JSON. Constant tables give the protocol name
// of each small integer code, and the lookups return a fixed name for a code outside their table.
// encodeJson60 and encodeJson32 both pass their meter values through encodeJson32_MeterValueData,
// which drops samples that the given measurand list does not name and returns how many it wrote,
// so that a caller can leave out an empty meter value. The parse functions write a field only when
// the payload has it, so a record must hold its defaults before it is passed in. The functions
// share nothing but the constant tables.
std::string text(const char *field, size_t size) { return std::string(field, ::strnlen(field, size)); }

// Takes the size from the array type, so a field filled to its last byte without a terminator is
// read up to N and no further.
template <size_t N>
std::string text(const char (&field)[N])
{
    return text(field, N);
}

// The size handed over is that of the real field, since a plain pointer does not match this
// template. The source goes over as a C string, so text behind an embedded NUL is lost.
template <size_t N>
void copyText(char (&field)[N], const std::string &src)
{
    COcpp201Util::parseJson_ProcessString(field, src.c_str(), int(N));
}

// The position is the code, 0 to 20, so an entry may not be moved or inserted. Entry 0 is also
// what triggerReasonText returns for a code out of range.
const char *const kTriggerReasons[] = {"Authorized",           "CablePluggedIn",     "ChargingRateChanged",
                                       "ChargingStateChanged", "Deauthorized",       "EnergyLimitReached",
                                       "EVCommunicationLost",  "EVConnectTimeout",   "MeterValueClock",
                                       "MeterValuePeriodic",   "TimeLimitReached",   "Trigger",
                                       "UnlockCommand",        "StopAuthorized",     "EVDeparted",
                                       "EVDetected",           "RemoteStop",         "RemoteStart",
                                       "AbnormalCondition",    "SignedDataReceived", "ResetCommand"};

// Entry 4, "Idle", doubles as the fallback of chargingStateText.
const char *const kChargingStates[] = {"Charging", "EVConnected", "SuspendedEV", "SuspendedEVSE", "Idle"};

// Indexed by the stop reason, 0 to 18. A new entry also needs the bound in stoppedReasonText
// raised, or it is sent as "Other".
const char *const kReasons[] = {
    "DeAuthorized",     "EmergencyStop", "EnergyLimitReached", "EVDisconnected", "GroundFault",
    "ImmediateReset",   "Local",         "LocalOutOfCredit",   "MasterPass",     "Other",
    "OvercurrentFault", "PowerLoss",     "PowerQuality",       "Reboot",         "Remote",
    "SOCLimitReached",  "StoppedByEV",   "TimeLimitReached",   "Timeout"};

// Indexed by the MEAS_ codes. The four names behind "Voltage" can be looked up and matched in a
// list, but sendableMeasurand keeps them out of the messages.
const char *const kMeasurands[] = {"Current.Export",
                                   "Current.Import",
                                   "Current.Offered",
                                   "Energy.Active.Export.Register",
                                   "Energy.Active.Import.Register",
                                   "Energy.Reactive.Export.Register",
                                   "Energy.Reactive.Import.Register",
                                   "Energy.Active.Export.Interval",
                                   "Energy.Active.Import.Interval",
                                   "Energy.Active.Net",
                                   "Energy.Reactive.Export.Interval",
                                   "Energy.Reactive.Import.Interval",
                                   "Energy.Reactive.Net",
                                   "Energy.Apparent.Net",
                                   "Energy.Apparent.Import",
                                   "Energy.Apparent.Export",
                                   "Frequency",
                                   "Power.Active.Export",
                                   "Power.Active.Import",
                                   "Power.Factor",
                                   "Power.Offered",
                                   "Power.Reactive.Export",
                                   "Power.Reactive.Import",
                                   "SoC",
                                   "Voltage",
                                   "RPM",
                                   "Temperature",
                                   "Current.Demand",
                                   "Voltage.Demand"};

const char *const kContexts[] = {"Interruption.Begin", "Interruption.End",  "Other",           "Sample.Clock",
                                 "Sample.Periodic",    "Transaction.Begin", "Transaction.End", "Trigger"};
const char *const kPhases[] = {"L1", "L2", "L3", "N", "L1-N", "L2-N", "L3-N", "L1-L2", "L2-L3", "L3-L1"};
const char *const kLocations[] = {"Body", "Cable", "EV", "Inlet", "Outlet"};

const char *const kMessageFormats[] = {"ASCII", "HTML", "URI", "UTF8"};

// Exact, case-sensitive search that returns the position or -1. In kMessageFormats "HTML" gives 1
// and "html" gives -1.
template <size_t N>
int indexOf(const char *const (&table)[N], const std::string &s)
{
    for (size_t i = 0; i < N; ++i)
        if (s == table[i])
            return int(i);
    return -1;
}

// The measurands OCPP 2.0.1 knows (MeasurandEnumType): 0..24.
bool sendableMeasurand(int m) { return m >= 0 && m <= MEAS_VOLTAGE; }

// A float as the shortest decimal that reads back as it.
double jsonNumber(float v) { return QString::number(double(v), 'g', 7).toDouble(); }

} // namespace

// Code 20 gives "ResetCommand"; 0, 21 and negative codes all give "Authorized".
const char *COcpp201Util::triggerReasonText(int reason)
{
    return reason >= 1 && reason <= 20 ? kTriggerReasons[reason] : kTriggerReasons[0];
}

// State 2 gives "SuspendedEV"; 4, 9 and -1 all give "Idle". encodeJson60 leaves the field out for
// a negative state and so does not ask for one.
const char *COcpp201Util::chargingStateText(int state)
{
    return state >= 0 && state < 4 ? kChargingStates[state] : kChargingStates[4];
}

// Reason 13 gives "Reboot"; 19 and above, or a negative reason, give "Other", which is a valid
// protocol name too.
const char *COcpp201Util::stoppedReasonText(int reason)
{
    return reason >= 0 && reason < 19 ? kReasons[reason] : "Other";
}

// Covers the whole table, including the measurands that are not sent. "NotDefined" is no protocol
// name and marks a code outside the table.
const char *COcpp201Util::measurandText(int measurand)
{
    return measurand >= 0 && measurand <= MEAS_VOLTAGE_DEMAND ? kMeasurands[measurand] : "NotDefined";
}

// Compares whole items of the comma-separated list, trimmed and without regard to case. "soc,
// Voltage" therefore lists SoC, while "Power" does not list Power.Offered. An empty list names
// nothing.
bool COcpp201Util::measurandListed(const QByteArray &list, int measurand)
{
    if (measurand < 0 || measurand > MEAS_VOLTAGE_DEMAND)
        return false;
    const QString name = QLatin1String(kMeasurands[measurand]);
    for (const QString &item : QString::fromUtf8(list).split(QLatin1Char(',')))
        if (item.trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Returns the index of the first item that is a known point, so the order of the value decides and
// not that of the table: "Authorized,EVConnected" gives 2. Items are compared byte for byte,
// spaces and case included. Without a known item the result is -1.
int COcpp201Util::judgeStartStopPoint(const QByteArray &value)
{
    static const char *const points[] = {"ParkingBayOccupancy", "EVConnected",    "Authorized",
                                         "PowerPathClosed",     "EnergyTransfer", "DataSigned"};
    for (const QByteArray &item : value.split(','))
        for (int i = 0; i < 6; ++i)
            if (item == points[i])
                return i;
    return -1;
}

// Collects the samples in a local array first and writes to out only if one remains, so a return
// of 0 leaves out as it was.
int COcpp201Util::encodeJson32_MeterValueData(ocpp::CJsonObject &out, const _OCPP201_MeterValueType &mv,
                                              const QByteArray &list)
{
    ocpp::CJsonObject array;
    int emitted = 0;
    for (const _OCPP201_SampledValueType &v : mv.sampledValue) {
        // Skips empty slots. The measurand test also keeps the index into kMeasurands further down
        // within the table.
        if (v.value == OCPP201_SAMPLE_UNUSED || !sendableMeasurand(v.measurand))
            continue;
        // vehicle-side Voltage and Current.Offered are the vehicle's demand, not a reading
        if ((v.measurand == MEAS_VOLTAGE || v.measurand == MEAS_CURRENT_OFFERED) && v.location == LOC_EV)
            continue;
        if (!measurandListed(list, v.measurand))
            continue;
        ocpp::CJsonObject s;
        // Widening a float directly would show its binary rest: 230.1 would go out as 230.100006.
        // Rounding to 7 significant digits first gives 230.1.
        s.add("value", jsonNumber(v.value));
        // -1 means not given and leaves the field out. Another code outside the table, such as 9,
        // is still written under a fallback name, so the message keeps a valid enum value. Phase
        // and location follow the same rule.
        if (v.context != -1)
            s.add("context", std::string(v.context >= 0 && v.context < 8 ? kContexts[v.context] : "Other"));
        s.add("measurand", std::string(kMeasurands[v.measurand]));
        if (v.phase != -1)
            s.add("phase", std::string(v.phase >= 0 && v.phase < 10 ? kPhases[v.phase] : "L1"));
        if (v.location != -1)
            s.add("location", std::string(v.location >= 0 && v.location < 5 ? kLocations[v.location] : "Outlet"));
        // 0 is a usable multiplier, so -999999 stands for not set. The object is made only when it
        // will hold at least one member.
        if (v.unit[0] || v.multiplier != -999999) {
            ocpp::CJsonObject unit;
            if (v.unit[0])
                unit.add("unit", text(v.unit));
            if (v.multiplier != -999999)
                unit.add("multiplier", int(v.multiplier));
            s.add("unitOfMeasure", unit);
        }
        array.add(s);
        ++emitted;
    }
    if (emitted == 0)
        return 0;
    out.add("timestamp", text(mv.timestamp));
    out.add("sampledValue", array);
    return emitted;
}

// An empty result means that no sample passed the filter and there is nothing to send. The single
// meter value is wrapped in an array because the protocol expects one.
QByteArray COcpp201Util::encodeJson32(const _OCPP201_CMD32_MeterValuesRequest &r, const QByteArray &list)
{
    ocpp::CJsonObject mv;
    if (encodeJson32_MeterValueData(mv, r.meterValue, list) == 0)
        return QByteArray();
    ocpp::CJsonObject array;
    array.add(mv);
    ocpp::CJsonObject payload;
    payload.add("evseId", int(r.evseId));
    payload.add("meterValue", array);
    return QByteArray::fromStdString(payload.toString());
}

// listOf is asked anew for each meter value with a timestamp, so one event can carry values
// filtered by different lists.
QByteArray COcpp201Util::encodeJson60(const _OCPP201_CMD60_TransactionEventRequest &r,
                                      const std::function<QByteArray(const _OCPP201_MeterValueType &)> &listOf)
{
    ocpp::CJsonObject payload;
    // 0 is Ended and 1 is Started; all other codes go out as Updated.
    payload.add("eventType", std::string(r.eventType == 0 ? "Ended" : r.eventType == 1 ? "Started" : "Updated"));
    payload.add("timestamp", text(r.timestamp));
    payload.add("triggerReason", std::string(triggerReasonText(r.triggerReason)));
    payload.add("seqNo", int(r.seqNo));
    if (r.offline)
        payload.add("offline", true, true);
    // For this field and the two after it 0 means not known, so only positive numbers are sent.
    if (r.numberOfPhasesUsed > 0)
        payload.add("numberOfPhasesUsed", int(r.numberOfPhasesUsed));
    if (r.cableMaxCurrent > 0)
        payload.add("cableMaxCurrent", int(r.cableMaxCurrent));
    if (r.reservationId > 0)
        payload.add("reservationId", int(r.reservationId));
    ocpp::CJsonObject info;
    info.add("transactionId", text(r.transactionId));
    // Here 0 is a real value (state 0 is "Charging", and 0 seconds is a valid time), so only a
    // negative number leaves the field out.
    if (r.chargingState >= 0)
        info.add("chargingState", std::string(chargingStateText(r.chargingState)));
    if (r.timeSpentCharging >= 0)
        info.add("timeSpentCharging", int(r.timeSpentCharging));
    if (r.stoppedReason > chargecodes::TX_REASON_NONE)
        info.add("stoppedReason", std::string(stoppedReasonText(r.stoppedReason)));
    if (r.remoteStartId >= 0)
        info.add("remoteStartId", int(r.remoteStartId));
    payload.add("transactionInfo", info);
    if (r.idToken.idToken[0]) {
        // the schema needs both; a token without a type is a local one
        ocpp::CJsonObject token;
        token.add("idToken", text(r.idToken.idToken));
        token.add("type", std::string(idTokenTypeText(r.idToken.type)));
        payload.add("idToken", token);
    }
    // The connector is sent only inside the evse object, so without a positive evseId a
    // connectorId is dropped as well.
    if (r.evseId > 0) {
        ocpp::CJsonObject evse;
        evse.add("id", int(r.evseId));
        if (r.connectorId > 0)
            evse.add("connectorId", int(r.connectorId));
        payload.add("evse", evse);
    }
    ocpp::CJsonObject values;
    int n = 0;
    for (const _OCPP201_MeterValueType &mv : r.meterValue) {
        // An empty timestamp marks an unused entry.
        if (!mv.timestamp[0])
            continue;
        ocpp::CJsonObject one;
        if (encodeJson32_MeterValueData(one, mv, listOf(mv)) == 0)
            continue; // a meter value needs at least one sampled value
        values.add(one);
        ++n;
    }
    // The schema does not accept an empty meterValue array, so the member is left out when no
    // entry gave a sample.
    if (n > 0)
        payload.add("meterValue", values);
    return QByteArray::fromStdString(payload.toString());
}

// Every member is optional, and an absent one leaves the record's field untouched. An unlisted
// message format is stored as -1.
void COcpp201Util::parseJson60(const ocpp::CJsonObject &payload, _OCPP201_CMD60_TransactionEventResponse &a)
{
    float cost = 0;
    if (payload.get("totalCost", cost))
        a.totalCost = cost;
    // Used for both priorities, the answer's own and that of idTokenInfo. It is read only after a
    // successful get, so the first value cannot slip into the second field.
    int priority = 0;
    if (payload.get("chargingPriority", priority))
        a.chargingPriority = priority;
    ocpp::CJsonObject info;
    if (payload.get("idTokenInfo", info)) {
        std::string s;
        if (info.get("status", s))
            a.idTokenStatus = authorizationStatusOf(s);
        if (info.get("cacheExpiryDateTime", s))
            copyText(a.cacheExpiryDateTime, s);
        if (info.get("chargingPriority", priority))
            a.idTokenChargingPriority = priority;
        ocpp::CJsonObject group;
        if (info.get("groupIdToken", group)) {
            if (group.get("idToken", s))
                copyText(a.groupIdToken.idToken, s);
            if (group.get("type", s))
                a.groupIdToken.type = idTokenTypeOf(s);
        }
        ocpp::CJsonObject message;
        if (info.get("personalMessage", message) && message.get("format", s))
            a.personalMessageFormat = indexOf(kMessageFormats, s);
    }
    ocpp::CJsonObject updated;
    if (payload.get("updatedPersonalMessage", updated)) {
        std::string s;
        if (updated.get("format", s))
            a.updatedMessageFormat = indexOf(kMessageFormats, s);
        if (updated.get("language", s))
            copyText(a.updatedMessageLanguage, s);
        if (updated.get("content", s))
            copyText(a.updatedMessageContent, s);
    }
}

void COcpp201Util::parseJson27(const ocpp::CJsonObject &payload, _OCPP201_CMD27_GetTransactionStatusRequest &r)
{
    std::string s;
    if (payload.get("transactionId", s))
        copyText(r.transactionId, s);
}

// ongoingIndicator is left out when noTransaction is set, whereas messagesInQueue is written in
// both cases.
QByteArray COcpp201Util::encodeJson27(const _OCPP201_CMD27_GetTransactionStatusResponse &a)
{
    ocpp::CJsonObject payload;
    if (!a.noTransaction)
        payload.add("ongoingIndicator", a.ongoingIndicator != 0, true);
    payload.add("messagesInQueue", a.messagesInQueue != 0, true);
    return QByteArray::fromStdString(payload.toString());
}
