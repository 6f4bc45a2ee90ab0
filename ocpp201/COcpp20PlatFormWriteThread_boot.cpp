// The send thread's side of the login, the heartbeat, the connector status
// check with its StatusNotification and NotifyEvent reports, and the queued
// NotifyEvent and SecurityEventNotification messages.
#include "COcpp20PlatFormWriteThread.h"

#include "Ocpp201Components.h"
#include "Ocpp201Log.h"
#include "OcppGunState.h"
#include "clients/ChargingClients.h"
#include "records/Constants.h"
#include "records/GunRecords.h"
#include "records/SysPileParam.h"
#include "runtime/Clock.h"

#include <cstring>

namespace {

constexpr qint64 kFlag59WaitMs = 29900; // 299 looks of 100 ms
constexpr quint32 kFlag59StepMs = 100;

int officetime(int pile) { return pile >= 0 && pile < PILE_COUNT ? g_SYS_pileparam[pile].SYS_officetime : 0; }

template <size_t N>
void copyField(char (&field)[N], const QByteArray &value)
{
    // The size comes from the array type, so a field of another width cannot be filled with the
    // wrong limit.
    COcpp201Util::parseJson_ProcessString(field, value.constData(), int(N));
}

// The connector status code of a gun, the first rule that applies.
int statusCode(const OcppGunState &g)
{
    using namespace ocpp201connector;
    // Order decides when several states hold: a reserved gun with a plug in reports RESERVED, a
    // faulty one with a plug in FAULTED, and a disabled one OCCUPIED until the plug is out.
    if (g.reserveStatus == 1)
        return RESERVED;
    if (g.workStatus == WORK_OUT_OF_SERVICE)
        return UNAVAILABLE;
    if (g.workStatus == WORK_FAULT)
        return FAULTED;
    if (g.ccmPlugged == 1)
        return OCCUPIED;
    if (g.gunDisabled == 1)
        return UNAVAILABLE;
    return AVAILABLE;
}

} // namespace

uint8_t COcpp20PlatFormWriteThread::encodeSendBuf02()
{
    Set_cmd_02_Period(false, uint16_t(m_tickPeriod[0][OCPP_201_CMD_BootNotification].load()));
    _OCPP201_CMD02_BootNotificationRequest r;
    // With a pile number out of range the request is still sent, with the firmware version as the
    // one field filled in here.
    if (m_pile >= 0 && m_pile < PILE_COUNT) {
        r.reason = ocpp20_Components[m_pile].BootReason.load();
        // the identity texts are copied under the pile record's text lock
        copyField(r.serialNumber, pileText(m_pile, &_SYS_pile_PARAM::pileCode));
        copyField(r.model, pileText(m_pile, &_SYS_pile_PARAM::chargePointModel));
        copyField(r.vendorName, pileText(m_pile, &_SYS_pile_PARAM::chargePointVendor));
        copyField(r.iccid, pileText(m_pile, &_SYS_pile_PARAM::iccid));
        copyField(r.imsi, pileText(m_pile, &_SYS_pile_PARAM::imsi));
    }
    copyField(r.firmwareVersion, QByteArrayLiteral(TCU_OCPP201_VER));
    if (!encodeCall(0, OCPP_201_CMD_BootNotification, COcpp201Util::encodeJson02(r)))
        return 1;
    return Ocpp20SendBuf(OCPP_201_CMD_BootNotification, 0, false);
}

uint8_t COcpp20PlatFormWriteThread::encodeSendBuf29()
{
    if (!encodeCall(0, OCPP_201_CMD_Heartbeat, COcpp201Util::encodeJson29()))
        return 1;
    return Ocpp20SendBuf(OCPP_201_CMD_Heartbeat, 0, false);
}

uint8_t COcpp20PlatFormWriteThread::encodeSendBuf59(uint8_t gun)
{
    if (!validSlot(gun))
        return 1;
    // the charging thread waiting in Post_SendBuf59_Flag goes on
    m_flag59[gun] = 0;
    // Done before the encoding, so a failure there cannot keep the charging thread waiting for its
    // full 29.9 s. The flag is zeroed before the post because the waiting side tests it on waking.
    m_flag59Wake.post();
    _OCPP201_CMD59_StatusNotificationRequest r;
    COcpp201Util::currentUtcTime(r.timestamp, officetime(m_pile));
    r.connectorStatus = lastConnectorStatus[gun].load(); // 0xFF, never reported: "Unavailable"
    r.evseId = gun;
    // Slot 0 stands for the station and has connector 0; a gun is an EVSE with the single
    // connector 1.
    r.connectorId = gun == 0 ? 0 : 1;
    if (!encodeCall(gun, OCPP_201_CMD_StatusNotification, COcpp201Util::encodeJson59(r)))
        return 1;
    return Ocpp20SendBuf(OCPP_201_CMD_StatusNotification, gun, true);
}

// Sends one queued NotifyEvent. Returns -1 when nothing was due, 1 when the encoding failed, else
// the result of Ocpp20SendBuf.
int COcpp20PlatFormWriteThread::encodeSendBuf38()
{
    if (util.notifyEventQueueSize() == 0)
        return -1;
    // a queued message goes on every third pass
    if (++test38_delayCnt <= 2)
        return -1;
    test38_delayCnt = 0;
    const std::unique_ptr<_OCPP201_CMD38_NotifyEventRequest> r = util.takeNotifyEvent();
    if (!r)
        return -1;
    const QByteArray payload = COcpp201Util::encodeJson38(*r);
    if (payload.isEmpty()) {
        ocpp201::console(QStringLiteral("!!!---NotifyEvent without events dropped---!!!"));
        return -1;
    }
    if (!encodeCall(0, OCPP_201_CMD_NotifyEvent, payload))
        return 1;
    return Ocpp20SendBuf(OCPP_201_CMD_NotifyEvent, 0, true);
}

int COcpp20PlatFormWriteThread::encodeSendBuf49()
{
    _OCPP201_CMD49_SecurityEventNotificationRequest r;
    if (!util.takeSecurityEvent(r))
        return -1;
    // sent once, whatever the result
    if (!encodeCall(0, OCPP_201_CMD_SecurityEventNotification, COcpp201Util::encodeJson49(r)))
        return 1;
    return Ocpp20SendBuf(OCPP_201_CMD_SecurityEventNotification, 0, true);
}

int COcpp20PlatFormWriteThread::queueNotifyEvents(const std::vector<_OCPP201_EventDataType> &events,
                                                  const char *generatedAt)
{
    const int id = util.queueNotifyEvents(events, generatedAt);
    // A negative id means nothing was queued, so the send thread is not woken for it.
    if (id >= 0)
        wake();
    return id;
}

// Compares each gun's state with the one last reported. A change posts a StatusNotification and
// adds an event, and the events of one pass are queued together. The station's own state is then
// worked out anew, whether or not a gun changed.
void COcpp20PlatFormWriteThread::workState_change_Send()
{
    if (m_pile < 0 || m_pile >= PILE_COUNT)
        return;
    _OCPP201_CV_Component_DataType &dm = ocpp20_Components[m_pile];
    const int guns = slotCount() - 1;
    if (guns <= 0) {
        dm.EVSE[0].AvailabilityStateLive.intValue = 4;
        return;
    }
    const bool noStatus = g_SYS_pileparam[m_pile].NoSendStatus != 0;
    std::vector<_OCPP201_EventDataType> events;
    for (int gun = 1; gun <= guns; ++gun) {
        const OcppGunState g = ocpp::gunState(m_pile, gun);
        const int code = statusCode(g);
        const int last = lastConnectorStatus[gun].load();
        // The suspended flags count while the gun is reserved, and then cause a new report though
        // the code is the same. A gun not yet reported holds 0xFF, which differs from the codes,
        // so its first pass reports it.
        const bool changed =
            code != last
            || (code == ocpp201connector::RESERVED
                && (g.suspendedEVSE != lastSuspendedEVSE[gun].load() || g.suspendedEV != lastSuspendedEV[gun].load()));
        if (!changed)
            continue;
        lastPlugState[gun] = uint8_t(g.ccmPlugged);
        // Stored before the signal is posted, because encodeSendBuf59 takes the status to send
        // from here.
        lastConnectorStatus[gun] = uint8_t(code);
        lastSuspendedEVSE[gun] = g.suspendedEVSE;
        lastSuspendedEV[gun] = g.suspendedEV;
        ocpp201::console(QStringLiteral("!!!---workState_change_Send-(%1)-(%2)-(%3)-[%4]-[%5]--!!!")
                             .arg(gun)
                             .arg(code)
                             .arg(last)
                             .arg(g.ccmPlugged)
                             .arg(g.gunDisabled));
        // NoSendStatus holds back the StatusNotification alone; the event below is still queued.
        if (!noStatus)
            OCPP20_SendSignal_Post(uint8_t(gun), OCPP_201_CMD_StatusNotification);
        _OCPP201_EventDataType e;
        COcpp201Util::currentUtcTime(e.timestamp, officetime(m_pile));
        e.trigger = EVENT_TRIGGER_DELTA;
        COcpp201Util::parseJson_ProcessString(e.actualValue, COcpp201Util::statusNotificationText(code),
                                              int(sizeof e.actualValue));
        e.eventNotificationType = EVENT_HARDWIRED_NOTIFICATION;
        std::strcpy(e.component.name, "Connector");
        e.component.evse.id = gun;
        e.component.evse.connectorId = 1;
        std::strcpy(e.variable.name, "AvailabilityState");
        events.push_back(e);
        dm.EVSE[gun].AvailabilityStateLive.intValue = code;
    }
    if (!events.empty()) {
        char generatedAt[40] = {};
        COcpp201Util::currentUtcTime(generatedAt, officetime(m_pile));
        util.queueNotifyEvents(events, generatedAt);
    }
    // the station: Available when any EVSE is, else the state all of them share, else Occupied
    bool any0 = false, all4 = true, all3 = true, all2 = true;
    for (int gun = 1; gun <= guns; ++gun) {
        const int s = dm.EVSE[gun].AvailabilityStateLive.intValue;
        any0 |= s == 0;
        all4 &= s == 4;
        all3 &= s == 3;
        all2 &= s == 2;
    }
    // Guns at 4 and 4 give 4, guns at 4 and 3 give 1, and guns at 4 and 0 give 0.
    dm.EVSE[0].AvailabilityStateLive.intValue = any0 ? 0 : all4 ? 4 : all3 ? 3 : all2 ? 2 : 1;
}

// Stores the forced status, and for FORCED_STATUS_FINISHING also posts a StatusNotification and
// blocks until encodeSendBuf59 takes it up. The return value is 0 in each case, so the caller
// cannot tell a report taken up from a wait that ran out.
int COcpp20PlatFormWriteThread::Post_SendBuf59_Flag(uint8_t gun, uint8_t status, const char *)
{
    if (!validSlot(gun))
        return 0;
    m_flag59[gun] = status;
    if (status != FORCED_STATUS_FINISHING)
        return 0;
    // the wait counts from the post, not from when this thread runs again
    const qint64 due = tcu::monoMs() + kFlag59WaitMs;
    // Posted after the flag is set. The other way round, the send thread could zero the flag
    // first, and setting it afterwards would make this thread wait the full time.
    OCPP20_SendSignal_Post(gun, OCPP_201_CMD_StatusNotification);
    m_flag59Wake.waitUntil([&] { return m_flag59[gun].load() == 0 || m_stop.load(); }, due, kFlag59StepMs);
    return 0;
}
