/*
 * Passes the charging threads' calls on to the write thread of one pile. Most methods are a single
 * forward; the others check a gun, slot, action or outcome number before narrowing it to the byte
 * the write thread takes, and turn a bad one into a zero result or no call. Two do more:
 * OCPP20_SendSignal_Post builds the argument block for a signal, and deviceModelBool reads the
 * pile's device model directly. No state is kept here beyond the reference to the write thread.
 */
#include "Ocpp201ChargingClient.h"

#include "COcpp20PlatFormWriteThread.h"
#include "Ocpp201AuthRecords.h"
#include "Ocpp201Components.h"
#include "records/GunRecords.h"

#include <cstring>
#include <strings.h>

int Ocpp201ChargingClient::GetloginSignal() { return m_w.GetloginSignal(); }

int Ocpp201ChargingClient::OCPP20_Post_AuthorizationModify(int gun, const QByteArray &idToken, int source)
{
    // The range is checked before the cast to uint8_t, because a gun number of 257 would otherwise
    // turn into gun 1. Slot 0 is refused too, since a card belongs to a real gun.
    if (gun <= 0 || gun >= COcpp20PlatFormWriteThread::kSlots)
        return 0;
    return m_w.OCPP20_Post_AuthorizationModify(uint8_t(gun), idToken, uint8_t(source));
}

int Ocpp201ChargingClient::OCPP20_Authorize_StopCard(int gun, const QByteArray &idToken, QByteArray &groupIdToken)
{
    // Cleared before the range check, so that a caller who gets 0 for a bad gun does not read a
    // group left from an earlier card.
    groupIdToken.clear();
    if (gun <= 0 || gun >= COcpp20PlatFormWriteThread::kSlots)
        return 0;
    return m_w.OCPP20_Authorize_StopCard(uint8_t(gun), idToken, groupIdToken);
}

int Ocpp201ChargingClient::masterPassMark(int slot) { return m_w.masterPassStop(slot); }

void Ocpp201ChargingClient::clearMasterPassMark(int slot) { m_w.clearMasterPassStop(slot); }

void Ocpp201ChargingClient::setAuthorizationOutcome(int gun, int outcome)
{
    // Refused rather than cut to a byte: 256 would wrap to 0, which is OCPP201_AUTH_NONE, and -1
    // would become 255. The gun number is passed on unchecked.
    if (outcome < 0 || outcome > 255)
        return;
    m_w.setAuthorizationOutcome(gun, uint8_t(outcome));
}

void Ocpp201ChargingClient::OCPP20_SendSignal_Post(int slot, int action, const void *data)
{
    // Slot 0 is valid here, unlike in the gun calls above, because station-wide signals use it.
    // Action 0 is refused, and the upper bounds keep both numbers valid before they are cast to
    // bytes.
    if (slot < 0 || slot >= COcpp20PlatFormWriteThread::kSlots || action <= 0 || action >= OCPP201_ACTION_COUNT)
        return;
    if (!data) {
        // the updater's status setters: the status it holds now is queued
        if (action == OCPP_201_CMD_FirmwareStatusNotification && slot == 0) {
            // This signal goes through its own post, so the plain post below must not follow it;
            // hence the return.
            m_w.postFirmwareStatus();
            return;
        }
        m_w.OCPP20_SendSignal_Post(uint8_t(slot), uint8_t(action));
        return;
    }
    // the action's record at the start of its argument block
    SignalArgBlock block;
    // Gives every byte behind the copied record a defined value, as the whole block is handed over
    // and not just the record.
    std::memset(block.bytes, 0, sizeof block.bytes);
    if (action == OCPP_201_CMD_ReservationStatusUpdate) {
        static_assert(sizeof(_RESERVE_DATA) <= SIGNAL_ARG_BLOCK_SIZE, "a reservation fits the block");
        // Reads a full _RESERVE_DATA from the untyped pointer, so for this action the caller must
        // pass exactly that record. The assertion above stops the build if the record outgrows the
        // block.
        std::memcpy(block.bytes, data, sizeof(_RESERVE_DATA));
    }
    m_w.OCPP20_SendSignal_Post(uint8_t(slot), uint8_t(action), block.bytes);
}

void Ocpp201ChargingClient::Post_SendBuf59_Flag(int gun, int status, const QByteArray &localTime)
{
    // Gun 0 is let through here, whereas connector_PlugOrUnplug starts at gun 1.
    if (gun < 0 || gun >= COcpp20PlatFormWriteThread::kSlots)
        return;
    m_w.Post_SendBuf59_Flag(uint8_t(gun), uint8_t(status), localTime.constData());
}

int Ocpp201ChargingClient::connector_PlugOrUnplug(int gun)
{
    if (gun < 1 || gun >= COcpp20PlatFormWriteThread::kSlots)
        return 0;
    return m_w.connector_PlugOrUnplug(uint8_t(gun));
}

void Ocpp201ChargingClient::ocpp201_setOldLinkState(int gun, int state) { m_w.ocpp201_setOldLinkState(gun, state); }

// The interface carries its own copies of these two codes. If either side is renumbered the build
// stops, instead of the gun misreading a result.
static_assert(IOcpp201ChargingClient::MASTER_PASS_ONLINE == OCPP201_AUTH_MASTER_PASS_ONLINE
                  && IOcpp201ChargingClient::MASTER_PASS_OFFLINE == OCPP201_AUTH_MASTER_PASS_OFFLINE,
              "the gun reads the client's master-pass results");

int Ocpp201ChargingClient::takeMasterPassResult(int gun) { return m_w.takeMasterPassResult(gun); }

int Ocpp201ChargingClient::createTransactionEvent_judgeStartStopPoint(int start)
{
    return m_w.createTransactionEvent_judgeStartStopPoint(start);
}

void Ocpp201ChargingClient::createTransactionEvent_allData_new(int gun, int eventType, int triggerReason,
                                                               int chargingState, int stoppedReason, int offline)
{
    // The interface carries offline as an int; any value other than 0 counts as offline.
    m_w.createTransactionEvent_allData_new(gun, eventType, triggerReason, chargingState, stoppedReason, offline != 0);
}

void Ocpp201ChargingClient::set_MeterValue_BEGIN_New(int gun)
{
    if (gun >= 1 && gun < COcpp20PlatFormWriteThread::kSlots)
        m_w.set_MeterValue_BEGIN_New(uint8_t(gun));
}

void Ocpp201ChargingClient::set_MeterValue_End_New(int gun)
{
    if (gun >= 1 && gun < COcpp20PlatFormWriteThread::kSlots)
        m_w.set_MeterValue_End_New(uint8_t(gun));
}

int Ocpp201ChargingClient::Get_Offlink_meterValue_Cnt() { return m_w.Get_Offlink_meterValue_Cnt(); }

// Looks up one of a fixed set of switches by component and variable name and returns its current
// value. A null name, a pile out of range and an unlisted name give false, so a caller cannot tell
// these from a switch that is off. A further variable needs its own row in the table.
bool Ocpp201ChargingClient::deviceModelBool(const char *component, const char *variable)
{
    if (!component || !variable)
        return false;
    const int pile = m_w.pileIndex();
    if (pile < 0 || pile >= PILE_COUNT)
        return false;
    const _OCPP201_CV_Component_DataType &c = ocpp20_Components[pile];
    struct Entry {
        const char *component;
        const char *variable;
        // A reference, so building the table on each call copies no variable and the value is read
        // from the device model at the moment of the comparison.
        const Ocpp201Var &value;
    };
    const Entry entries[] = {
        {"TxCtrlr", "StopTxOnInvalidId", c.TxCtrlr.StopTxOnInvalidId},
        {"TxCtrlr", "StopTxOnEVSideDisconnect", c.TxCtrlr.StopTxOnEVSideDisconnect},
        {"AuthCtrlr", "Enabled", c.AuthCtrlr.Enabled},
        {"AuthCtrlr", "AuthorizeRemoteStart", c.AuthCtrlr.AuthorizeRemoteStart},
        {"AuthCtrlr", "LocalAuthorizeOffline", c.AuthCtrlr.LocalAuthorizeOffline},
    };
    // names of the device model are compared without regard to letter case
    for (const Entry &e : entries)
        if (strcasecmp(e.component, component) == 0 && strcasecmp(e.variable, variable) == 0)
            return e.value.boolValue != 0;
    return false;
}

void Ocpp201ChargingClient::mythread_DiagnosticsFlag_run() { m_w.mythread_DiagnosticsFlag_run(); }

int Ocpp201ChargingClient::transactionEventsWaiting() { return m_w.transactionEventQueueSize(); }

QByteArray Ocpp201ChargingClient::transactionOpenAtStart(int gun) { return m_w.transactionOpenAtStart(gun); }

void Ocpp201ChargingClient::endTransactionAfterRestart(int gun, const QByteArray &transactionId, int stoppedReason,
                                                       int chargingState, uint32_t recordId)
{
    m_w.endTransactionAfterRestart(gun, transactionId, stoppedReason, chargingState, recordId);
}

bool Ocpp201ChargingClient::endRecordedTransactionAfterRestart(int gun, const QByteArray &transactionId,
                                                               int stoppedReason, int chargingState, uint32_t recordId)
{
    return m_w.endRecordedTransactionAfterRestart(gun, transactionId, stoppedReason, chargingState, recordId);
}

qint64 Ocpp201ChargingClient::transactionEventAttemptsMs() { return m_w.transactionEventAttemptsMs(); }
