// Transaction events of the OCPP 2.0.1 send thread: the plug watch, the
// start and stop points, building and queuing an event, the queue sender
// with its no-loss rule, the answer, and GetTransactionStatus.
#include "COcpp20PlatFormWriteThread.h"

#include "CDb.h"
#include "CDb_txevent201.h"
#include "CSocketUtil.h"
#include "Ocpp201AuthRecords.h"
#include "Ocpp201Components.h"
#include "Ocpp201Log.h"
#include "Ocpp201TxEventPack.h"
#include "gun/ChargeCodes.h"
#include "gun/Charge_RunStopThread.h"
#include "records/SysPileParam.h"
#include "runtime/Clock.h"

#include <QMutexLocker>

#include <algorithm>

#include <cstring>

namespace {

// An unplug is reported once the cable has stayed out this long (200
// passes of 10 ms), measured on the station clock however often the watch
// is called.
constexpr qint64 kUnplugDebounceMs = 2000;
// Upload marks for the charge record named by an Ended event. A record marked kHandOffFailed when
// its event is given up gets kUploaded if a later offer is delivered.
constexpr uint8_t kUploaded = 1;
constexpr uint8_t kHandOffFailed = 3;

// Guards g_marker, which can be replaced while a sender is marking a record.
QMutex g_markerLock;
COcpp20PlatFormWriteThread::RecordMarker g_marker;

// The event's transaction id as its stored row names it.
QString storedId(const _OCPP201_CMD60_TransactionEventRequest &r)
{
    // The length is bounded by the field, so an id that fills it without a closing zero is still
    // read correctly.
    return QString::fromLatin1(r.transactionId, int(::strnlen(r.transactionId, sizeof r.transactionId)));
}

// The event as the schedule of offers knows it.
QString reofferKey(const _OCPP201_CMD60_TransactionEventRequest &r)
{
    return storedId(r) + QLatin1Char('/') + QString::number(r.seqNo);
}

// The gun is compared as well as the id, over the whole field at most. encodeSendBuf60 uses this
// to keep the events of one transaction in order.
bool sameTransaction(const _OCPP201_CMD60_TransactionEventRequest &a, const _OCPP201_CMD60_TransactionEventRequest &b)
{
    return a.evseId == b.evseId && ::strncmp(a.transactionId, b.transactionId, sizeof a.transactionId) == 0;
}

// The array size is deduced from the target field, so the limit handed to the copy always fits the
// destination.
template <size_t N>
void copyId(char (&field)[N], const QByteArray &src)
{
    COcpp201Util::parseJson_ProcessString(field, src.constData(), int(N));
}

void markRecord(int pile, int gun, uint32_t recordId, uint8_t upload)
{
    // The marker is copied under the lock and called outside it, so it may take its time or call
    // setRecordMarker itself without blocking on g_markerLock.
    COcpp20PlatFormWriteThread::RecordMarker marker;
    {
        QMutexLocker lock(&g_markerLock);
        marker = g_marker;
    }
    if (marker) {
        marker(pile, gun, recordId, upload);
        return;
    }
    Charge_RunStopThread::markRecordUpload(pile, gun, recordId, upload);
}

} // namespace

// A marker set here replaces the call to Charge_RunStopThread::markRecordUpload; an empty one
// brings that call back.
void COcpp20PlatFormWriteThread::setRecordMarker(RecordMarker marker)
{
    QMutexLocker lock(&g_markerLock);
    g_marker = std::move(marker);
}

// Sets the state that connector_PlugOrUnplug compares against. Storing the present link state here
// means that state is not reported as a change.
void COcpp20PlatFormWriteThread::ocpp201_setOldLinkState(int gun, int state)
{
    if (gun >= 0 && gun < kSlots)
        tx.lastLinkState[gun] = uint8_t(state);
}

// Returns 1 once for each accepted change of the cable state, after storing the trigger reason in
// the gun's thread, and 0 otherwise. A plug-in (state 1) counts at once, while any other state
// must first last for the debounce time.
int COcpp20PlatFormWriteThread::connector_PlugOrUnplug(uint8_t gun)
{
    if (gun < 1 || gun >= slotCount())
        return 0;
    Charge_RunStopThread *t = chargeThread(m_pile, gun);
    if (!t)
        return 0;
    const uint8_t state = t->gunDataCopy().R_GunLink;
    if (state == tx.lastLinkState[gun].load()) {
        // Back to the reported state, so a started debounce is dropped. A cable out at 5000 ms and
        // back at 6000 ms reports nothing, and the next unplug is timed from its own start.
        tx.unplugSeenMs[gun] = -1;
        return 0;
    }
    int reason = 1; // CablePluggedIn
    if (state != 1) {
        const qint64 now = tcu::monoMs();
        qint64 since = tx.unplugSeenMs[gun].load();
        // Starts the timing on the first pass that sees the change; a start later than now cannot
        // be used and is replaced. First seen at 5000 ms, the unplug is reported by the first call
        // at 7000 ms or later.
        if (since < 0 || since > now) {
            since = now;
            tx.unplugSeenMs[gun] = now;
        }
        if (now - since < kUnplugDebounceMs)
            return 0;
        reason = 6; // EVCommunicationLost
    }
    tx.unplugSeenMs[gun] = -1;
    t->setTriggerReason(reason);
    tx.lastLinkState[gun] = state;
    return 1;
}

// Kind 1 asks for the start point and kind 0 for the stop point; other kinds give -1. The setting
// is parsed on each call, so a changed value counts from the next call on.
int COcpp20PlatFormWriteThread::createTransactionEvent_judgeStartStopPoint(int kind)
{
    if (kind != 0 && kind != 1)
        return -1;
    const _OCPP201_TxCtrlr &c = ocpp20_Components[m_pile].TxCtrlr;
    return COcpp201Util::judgeStartStopPoint(ocpp201Text(kind == 1 ? c.TxStartPoint : c.TxStopPoint));
}

// Gathers what the gun's thread knows about the transaction into one event and hands it to
// insertOneTransactionEventData, which adds the time, sequence number and meter values. Gun 0 and
// guns without a thread produce no event.
void COcpp20PlatFormWriteThread::createTransactionEvent_allData_new(int gun, int eventType, int triggerReason,
                                                                    int chargingState, int stoppedReason, bool offline)
{
    Charge_RunStopThread *t = gun >= 1 && gun < slotCount() ? chargeThread(m_pile, gun) : nullptr;
    if (!t)
        return;
    _OCPP201_CMD60_TransactionEventRequest r;
    r.eventType = eventType;
    r.triggerReason = triggerReason;
    r.evseId = gun;
    r.connectorId = 1;
    copyId(r.transactionId, t->ensureTransactionId201());
    // One snapshot serves the whole event. The token pointer below points into it, so d has to
    // live until the token has been copied.
    const Gun_Data_struct d = t->gunDataCopy();
    const char *token = nullptr;
    // A stop by master pass names the token that stopped the charge, if there is one; otherwise
    // the event carries the user who started it. With neither, token stays null and no idToken is
    // filled in.
    if (stoppedReason == chargecodes::TX_REASON_MASTER_PASS && d.LastAuthIdToken[0])
        token = d.LastAuthIdToken;
    else if (d.USER_ID[0])
        token = d.USER_ID;
    r.chargingState = chargingState;
    r.stoppedReason = stoppedReason;
    r.offline = offline ? 1 : 0;
    // A remote start binds to the transaction once the gun runs the charge
    // it asked for; the transaction keeps it until it ends.
    if (eventType == chargecodes::TX_EVENT_STARTED) {
        // Clears what an earlier transaction on this gun may have left, so that its remote start
        // id cannot reach the new one.
        tx.txRemoteStartId[gun] = -1;
        tx.txRemoteTokenType[gun] = -1;
    }
    if (d.R_Startup == START_REMOTE && tx.txRemoteStartId[gun].load() < 0) {
        // exchange takes the pending id and leaves -1, so one remote start request is bound to one
        // transaction only. The value is kept in txRemoteStartId for the later events.
        tx.txRemoteStartId[gun] = tx.remoteStartPending[gun].exchange(-1);
        tx.txRemoteTokenType[gun] = tx.remoteStartTokenType[gun].exchange(-1);
    }
    r.remoteStartId = tx.txRemoteStartId[gun].load();
    if (token) {
        COcpp201Util::parseJson_ProcessString(r.idToken.idToken, token, int(sizeof r.idToken.idToken));
        // the central system's token keeps the type it was given with
        const int32_t remoteType = tx.txRemoteTokenType[gun].load();
        // The pointers are compared, not the texts: the question is which of the two fields the
        // token came from. Only the starting user of a remote start gets the remote type; a master
        // pass token is sent as ISO14443.
        r.idToken.type = token == d.USER_ID && d.R_Startup == START_REMOTE && remoteType >= 0
                             ? remoteType
                             : OCPP201_IDTOKEN_ISO14443;
        // The token of a password start is the password itself. The flag makes encodeSendBuf60
        // mask it in the log.
        r.secretIdToken = token == d.USER_ID && d.R_Startup == START_PASSWORD ? 1 : 0;
    }
    if (eventType == chargecodes::TX_EVENT_ENDED) {
        // Released only after remoteStartId was copied into the event above, so the Ended event
        // still carries it.
        tx.txRemoteStartId[gun] = -1;
        tx.txRemoteTokenType[gun] = -1;
    }
    if (eventType == chargecodes::TX_EVENT_ENDED) {
        const Gun_Data_record rec = t->chargeRecordCopy();
        r.recordId = rec.id;
        // a transaction that ends after the gun let go of its charge (at the
        // unplug): the record that names it, which the answer marks
        if (r.recordId == 0)
            r.recordId = CDb::chargeOfTransaction(m_pile, gun, storedId(r));
        r.recordGun = gun;
    }
    // the idToken is a credential: never written to the console
    ocpp201::console(QStringLiteral("!!!---createTransactionEvent_allData_new -(%1)-(%2)-(%3)-(%4)-(%5)-!!!")
                         .arg(gun)
                         .arg(eventType)
                         .arg(triggerReason)
                         .arg(chargingState)
                         .arg(stoppedReason));
    insertOneTransactionEventData(std::move(r));
}

// Keeps the id and token type of a remote start until the gun's first event with R_Startup equal
// to START_REMOTE picks them up. A second request before that overwrites the first.
void COcpp20PlatFormWriteThread::setRemoteStartId(int gun, int32_t remoteStartId, int32_t idTokenType)
{
    if (gun >= 1 && gun < kSlots) {
        // The type is stored before the id because the reader takes the id first: whoever sees the
        // new id also finds its type.
        tx.remoteStartTokenType[gun] = idTokenType;
        tx.remoteStartPending[gun] = remoteStartId;
    }
}

// The one way new events enter the queue. It attaches the waiting meter samples, gives the event
// its sequence number, stores it on disk, queues it and wakes the sender, in that order.
void COcpp20PlatFormWriteThread::insertOneTransactionEventData(_OCPP201_CMD60_TransactionEventRequest record)
{
    const int gun = record.evseId;
    if (gun < 1 || gun >= slotCount())
        return;
    // Built from an empty event: whatever the caller left in seqNo, offline or meterValue is not
    // taken over, since these are decided here.
    _OCPP201_CMD60_TransactionEventRequest r;
    r.eventType = record.eventType;
    // made now, unless it tells when it happened (an end a record kept)
    if (record.timestamp[0] != 0)
        std::memcpy(r.timestamp, record.timestamp, sizeof r.timestamp);
    else
        COcpp201Util::currentUtcTime(r.timestamp, g_SYS_pileparam[m_pile].SYS_officetime);
    r.triggerReason = record.triggerReason;
    std::memcpy(r.transactionId, record.transactionId, sizeof r.transactionId);
    r.chargingState = record.chargingState;
    r.timeSpentCharging = record.timeSpentCharging;
    r.stoppedReason = record.stoppedReason;
    r.remoteStartId = record.remoteStartId;
    r.evseId = record.evseId;
    r.connectorId = record.connectorId;
    if (record.idToken.idToken[0])
        r.idToken = record.idToken;
    r.recordId = record.recordId;
    r.recordGun = record.recordGun;
    r.secretIdToken = record.secretIdToken;
    // Judged when the event is made, not when it is sent. An event queued without a network link
    // or accepted login stays marked offline even if it goes out after the next login.
    r.offline = (CSocketUtil::gettNetSignal(m_pile) == 1 && GetloginSignal() == LOGIN_ACCEPTED) ? 0 : 1;

    {
        QMutexLocker lock(&tx.sampleLock);
        if (r.eventType == chargecodes::TX_EVENT_ENDED) {
            // An Ended event takes all clock samples first and the end samples after them, then
            // empties both lists so that the gun's next transaction starts without them.
            std::deque<_OCPP201_MeterValueType> &clock = tx.txEndedClockSamples[gun];
            std::deque<_OCPP201_MeterValueType> &ended = tx.txEndedSamples[gun];
            r.meterValue.assign(clock.begin(), clock.end());
            r.meterValue.insert(r.meterValue.end(), ended.begin(), ended.end());
            // too many: the oldest go first, the Transaction.End sample stays
            if (r.meterValue.size() > size_t(OCPP201_TX_METER_VALUES))
                r.meterValue.erase(r.meterValue.begin(),
                                   r.meterValue.begin() + long(r.meterValue.size() - OCPP201_TX_METER_VALUES));
            clock.clear();
            ended.clear();
            // samples of the ended transaction that no event took are not
            // carried into the gun's next one
            tx.txUpdatedSamples[gun].clear();
            tx.transactionEnded[gun] = true;
        } else if (r.triggerReason != chargecodes::TRIGGER_TRIGGER_MESSAGE && !tx.txUpdatedSamples[gun].empty()) {
            // Each event takes one waiting sample, the oldest, and leaves the others for the
            // events that follow. An event made for a trigger message leaves this list alone and
            // gets its own sample below.
            r.meterValue.push_back(tx.txUpdatedSamples[gun].front());
            tx.txUpdatedSamples[gun].pop_front();
        }
    }
    if (r.eventType != chargecodes::TX_EVENT_ENDED && r.triggerReason == chargecodes::TRIGGER_TRIGGER_MESSAGE) {
        // Called after the sample block has let go of sampleLock; the sample has to be made before
        // triggerSample is read.
        createMeterValues_allData_new(gun, CTX_TRIGGER, SAMPLE_TO_TRIGGER);
        QMutexLocker lock(&tx.sampleLock);
        r.meterValue.push_back(tx.triggerSample[gun]);
    }

    {
        // Held over numbering, storing and queuing, so that two threads cannot queue their events
        // in another order than their sequence numbers. queueLock is taken inside it and only for
        // short steps, which keeps the disk write from blocking the sender. Code that needs both
        // locks must take this one first.
        QMutexLocker order(&tx.eventStoreLock);
        {
            QMutexLocker lock(&tx.queueLock);
            if (r.eventType == chargecodes::TX_EVENT_STARTED) {
                // Numbers restart with each transaction: Started gets 0, the next event 1, the one
                // after it 2.
                tx.transactionSeqNo[gun] = 0;
            } else {
                ++tx.transactionSeqNo[gun];
            }
            r.seqNo = tx.transactionSeqNo[gun];
        }
        // stored before it can be sent: a restart finds every event not yet
        // gone (one the disk does not take now is stored once it does)
        TxEvent201Row row;
        row.eventType = r.eventType;
        row.gun = gun;
        // Transaction id and sequence number identify the row when encodeSendBuf60 later removes
        // it or marks it as given up.
        row.transactionId = storedId(r);
        row.seqNo = r.seqNo;
        row.event = ocpp201txpack::pack(r);
        if (CDbTxEvent201::save(m_pile, row))
            ocpp201::console(QStringLiteral("!!!---TransactionEvent stored -(%1)-(%2)-(%3)-!!!")
                                 .arg(gun)
                                 .arg(r.eventType)
                                 .arg(r.seqNo));
        QMutexLocker lock(&tx.queueLock);
        tx.transactionEventQueue.push_back(std::move(r));
    }
    wake();
}

// Brings the events, sequence numbers and open transactions of the last run back from the store.
// It belongs before the first new event and before sending starts: it overwrites the counters and
// puts events at the front of the queue, where encodeSendBuf60 expects the event it is sending.
void COcpp20PlatFormWriteThread::restoreTransactionEvents()
{
    QList<TxEvent201Row> rows;
    QMap<int, int> seqNoOfGun;
    QMap<int, QString> openOfGun;
    if (!CDbTxEvent201::load(m_pile, rows, seqNoOfGun, openOfGun))
        return;
    std::deque<_OCPP201_CMD60_TransactionEventRequest> restored;
    for (const TxEvent201Row &row : rows) {
        _OCPP201_CMD60_TransactionEventRequest r;
        // The packed event must agree with the columns of its row in gun, sequence number and
        // transaction. A row that does not is also removed from the store, or it would turn up
        // again at every start.
        if (!ocpp201txpack::unpack(row.event, r) || r.evseId != row.gun || r.evseId < 1 || r.evseId >= kSlots
            || r.seqNo != row.seqNo || storedId(r) != row.transactionId) {
            ocpp201::logPlatform(QStringLiteral("TransactionEvent"), QStringLiteral("Store"),
                                 QStringLiteral("gun %1 seqNo %2 unreadable: dropped").arg(row.gun).arg(row.seqNo));
            CDbTxEvent201::remove(m_pile, row.transactionId, row.seqNo);
            continue;
        }
        // it goes late, with its own time and made offline or not as it was
        restored.push_back(std::move(r));
    }
    QMutexLocker order(&tx.eventStoreLock);
    QMutexLocker lock(&tx.queueLock);
    for (auto it = seqNoOfGun.constBegin(); it != seqNoOfGun.constEnd(); ++it)
        if (it.key() >= 1 && it.key() < kSlots)
            tx.transactionSeqNo[it.key()] = it.value();
    for (auto it = openOfGun.constBegin(); it != openOfGun.constEnd(); ++it)
        if (it.key() >= 1 && it.key() < kSlots)
            tx.openAtStart[it.key()] = it.value().toLatin1();
    // Events of the last run are older than anything queued since, so they go in front.
    tx.transactionEventQueue.insert(tx.transactionEventQueue.begin(), restored.begin(), restored.end());
}

// Gives the id of the transaction that was still open at the last stop, or an empty array when
// there is none or the gun is out of range. Reading does not clear it; the functions that end the
// transaction do.
QByteArray COcpp20PlatFormWriteThread::transactionOpenAtStart(int gun)
{
    if (gun < 1 || gun >= kSlots)
        return QByteArray();
    QMutexLocker lock(&tx.queueLock);
    return tx.openAtStart[gun];
}

// Ends the transaction found open at start, once: the id must still match and is cleared under the
// same lock, so a second call returns without an event.
void COcpp20PlatFormWriteThread::endTransactionAfterRestart(int gun, const QByteArray &transactionId, int stoppedReason,
                                                            int chargingState, uint32_t recordId)
{
    if (gun < 1 || gun >= slotCount() || transactionId.isEmpty())
        return;
    {
        QMutexLocker lock(&tx.queueLock);
        if (tx.openAtStart[gun] != transactionId)
            return;
        tx.openAtStart[gun].clear();
    }
    // Called with queueLock released, because insertOneTransactionEventData takes it again.
    queueEndedAfterRestart(gun, transactionId, stoppedReason, chargingState, recordId);
}

// Ends a transaction known from elsewhere than openAtStart. It returns false without queuing when
// the transaction is the open one, which endTransactionAfterRestart handles, or when an Ended
// event for it already waits in either list, so that no second end is made.
bool COcpp20PlatFormWriteThread::endRecordedTransactionAfterRestart(int gun, const QByteArray &transactionId,
                                                                    int stoppedReason, int chargingState,
                                                                    uint32_t recordId)
{
    if (gun < 1 || gun >= slotCount() || transactionId.isEmpty())
        return false;
    {
        QMutexLocker lock(&tx.queueLock);
        if (tx.openAtStart[gun] == transactionId)
            return false;
        // the store kept its end: it goes as stored
        for (const auto *events : {&tx.transactionEventQueue, &tx.steppedAside})
            for (const _OCPP201_CMD60_TransactionEventRequest &r : *events)
                if (r.eventType == chargecodes::TX_EVENT_ENDED && storedId(r) == QLatin1String(transactionId))
                    return false;
    }
    queueEndedAfterRestart(gun, transactionId, stoppedReason, chargingState, recordId);
    return true;
}

// Ends the transaction of a charge whose record is complete, with the end time and meter values of
// the record instead of those of the restart. BatchID serves as the transaction id. False means
// that nothing was queued.
bool COcpp20PlatFormWriteThread::endEndedChargeAfterRestart(int gun, const Gun_Data_record &record, int stoppedReason,
                                                            int chargingState)
{
    const QByteArray transactionId(record.BatchID, int(::strnlen(record.BatchID, sizeof record.BatchID)));
    if (gun < 1 || gun >= slotCount() || transactionId.isEmpty())
        return false;
    {
        QMutexLocker lock(&tx.queueLock);
        // Cleared even if an end is already queued, so that endTransactionAfterRestart cannot add
        // another one.
        if (tx.openAtStart[gun] == transactionId)
            tx.openAtStart[gun].clear();
        for (const auto *events : {&tx.transactionEventQueue, &tx.steppedAside})
            for (const _OCPP201_CMD60_TransactionEventRequest &r : *events)
                if (r.eventType == chargecodes::TX_EVENT_ENDED && storedId(r) == QLatin1String(transactionId))
                    return false;
    }
    _OCPP201_CMD60_TransactionEventRequest r =
        endedAfterRestart(gun, transactionId, stoppedReason, chargingState, record.id);
    // the end as the record keeps it; a record without a readable end time ends now
    const QByteArray endTime(record.End_Time, int(::strnlen(record.End_Time, sizeof record.End_Time)));
    // insertOneTransactionEventData keeps a timestamp that is already set, which is how the event
    // gets the time of the real end. The record holds local time, so it is converted first.
    COcpp201Util::transLocalTimeToUTCtime(endTime.constData(), r.timestamp, g_SYS_pileparam[m_pile].SYS_officetime);
    if (r.timestamp[0] == 0)
        COcpp201Util::currentUtcTime(r.timestamp, g_SYS_pileparam[m_pile].SYS_officetime);
    // Made with the time of the event and before the insert below, which collects the end samples
    // of the gun.
    set_MeterValue_End_OfRecord(uint8_t(gun), record, r.timestamp);
    ocpp201::console(QStringLiteral("!!!---endEndedChargeAfterRestart -(%1)-(%2)-(%3)-!!!")
                         .arg(gun)
                         .arg(stoppedReason)
                         .arg(record.id));
    insertOneTransactionEventData(std::move(r));
    return true;
}

// Only builds the event. The timestamp stays empty, so it is stamped with the current time on
// insertion unless the caller fills it in.
_OCPP201_CMD60_TransactionEventRequest COcpp20PlatFormWriteThread::endedAfterRestart(
    int gun, const QByteArray &transactionId, int stoppedReason, int chargingState, uint32_t recordId)
{
    _OCPP201_CMD60_TransactionEventRequest r;
    r.eventType = chargecodes::TX_EVENT_ENDED;
    r.triggerReason = chargecodes::TRIGGER_ABNORMAL;
    r.evseId = gun;
    r.connectorId = 1;
    copyId(r.transactionId, transactionId);
    r.chargingState = chargingState;
    r.stoppedReason = stoppedReason;
    r.recordId = recordId;
    r.recordGun = gun;
    return r;
}

void COcpp20PlatFormWriteThread::queueEndedAfterRestart(int gun, const QByteArray &transactionId, int stoppedReason,
                                                        int chargingState, uint32_t recordId)
{
    // The end sample has to exist before the insert, which moves the gun's end samples into the
    // Ended event.
    set_MeterValue_End_New(uint8_t(gun));
    _OCPP201_CMD60_TransactionEventRequest r =
        endedAfterRestart(gun, transactionId, stoppedReason, chargingState, recordId);
    ocpp201::console(QStringLiteral("!!!---endTransactionAfterRestart -(%1)-(%2)-(%3)-!!!")
                         .arg(gun)
                         .arg(stoppedReason)
                         .arg(recordId));
    insertOneTransactionEventData(std::move(r));
}

// Puts the events given up earlier back into the queue, either after a new login or when
// m_reoffers has moved since the last call. Both counters are compared with the values seen last,
// so each change is acted on once.
void COcpp20PlatFormWriteThread::takeBackSteppedAside()
{
    const uint32_t logins = m_logins.load();
    const bool login = logins != tx.loginSeen;
    const bool pauseOver = m_reoffers != tx.reofferSeen;
    // Noted on a login too, as the login already offers everything again; the same change of
    // m_reoffers does not cause a second round.
    tx.reofferSeen = m_reoffers;
    if (login) {
        tx.loginSeen = logins;
        // A new login starts afresh: the schedule of offers is emptied, and the head loses its
        // pause and its count of attempts.
        tx.reoffer.clear();
        tx.retryAttempt = 1;
        tx.retryDueMs = 0;
    } else if (!pauseOver) {
        return;
    }
    QMutexLocker lock(&tx.queueLock);
    if (tx.steppedAside.empty())
        return;
    ocpp201::logPlatform(
        QStringLiteral("TransactionEvent"), QStringLiteral("Reoffered"),
        QStringLiteral("%1 event(s) given up %2 offered again")
            .arg(tx.steppedAside.size())
            .arg(login ? QStringLiteral("on the last connection") : QStringLiteral("on this connection")));
    // They are older than every event of their transactions queued behind
    // them. A head in its retry pause keeps its place and its attempts.
    auto at = tx.transactionEventQueue.begin();
    // With B1 paused at the head, A3 and A4 set aside and A5 queued, the order becomes B1, A3, A4,
    // A5. B1 cannot belong to transaction A, because encodeSendBuf60 moves such events aside
    // before it sends a head.
    if (!login && tx.retryDueMs.load() > 0 && at != tx.transactionEventQueue.end())
        ++at;
    tx.transactionEventQueue.insert(at, tx.steppedAside.begin(), tx.steppedAside.end());
    tx.steppedAside.clear();
}

// Sends the event at the head of the queue and settles it by the outcome. The event stays at the
// head during the exchange and leaves only when it is delivered or given up. Returns -1 when there
// is nothing to send now.
int COcpp20PlatFormWriteThread::encodeSendBuf60()
{
    takeBackSteppedAside();
    // a refused head waits out its pause; whatever else waits goes meanwhile
    const qint64 retryDue = tx.retryDueMs.load();
    // A due time of 0 means that no retry is pending.
    if (retryDue > 0 && tcu::monoMs() < retryDue)
        return -1;
    _OCPP201_CMD60_TransactionEventRequest r;
    {
        QMutexLocker lock(&tx.queueLock);
        // the later events of a transaction with an event given up wait behind it
        while (!tx.transactionEventQueue.empty()) {
            const _OCPP201_CMD60_TransactionEventRequest &head = tx.transactionEventQueue.front();
            const bool behind = std::any_of(tx.steppedAside.begin(), tx.steppedAside.end(),
                                            [&head](const auto &e) { return sameTransaction(e, head); });
            if (!behind)
                break;
            // With A3 set aside and A5, B1 in the queue, A5 joins A3 and B1 is sent. The platform
            // thus never gets a later event of a transaction ahead of an earlier one, while other
            // transactions go on.
            tx.steppedAside.push_back(std::move(tx.transactionEventQueue.front()));
            tx.transactionEventQueue.pop_front();
        }
        if (tx.transactionEventQueue.empty())
            return -1;
        ocpp201::console(QStringLiteral("!!!---encodeSendBuf60 -(%1)--!!!").arg(tx.transactionEventQueue.size()));
        // A copy is sent, because the lock is not held during the exchange and other threads go on
        // adding events at the back.
        r = tx.transactionEventQueue.front();
    }
    // Removes the front entry without comparing it with r, so nothing may be put in front of r
    // while it is being sent. The stored row goes with it; otherwise a restart would send the
    // event again.
    auto takeFront = [this, &r] {
        {
            QMutexLocker lock(&tx.queueLock);
            if (!tx.transactionEventQueue.empty())
                tx.transactionEventQueue.pop_front();
        }
        CDbTxEvent201::remove(m_pile, storedId(r), r.seqNo);
        // a reset of the pile waits for the events to go
        if (Charge_RunStopThread *pile = chargeThread(m_pile, 0))
            pile->wake();
    };
    // An event for a gun this pile does not have can never be sent. It is dropped from queue and
    // store, or it would hold up everything behind it.
    if (r.evseId < 1 || r.evseId >= slotCount()) {
        takeFront();
        return -1;
    }
    // Picks the list of measurands to report: 3 for an Ended event, 2 for the others. Clock
    // samples use 1 whatever event carries them.
    const int choice = r.eventType == chargecodes::TX_EVENT_ENDED ? 3 : 2;
    const QByteArray payload = COcpp201Util::encodeJson60(r, [this, choice](const _OCPP201_MeterValueType &mv) {
        return measurandList(mv, mv.sampledValue[0].context == CTX_SAMPLE_CLOCK ? 1 : choice);
    });
    QByteArray logPayload;
    if (r.secretIdToken) {
        // A second encoding with the token masked is made for the log; the message itself keeps
        // the real one.
        _OCPP201_CMD60_TransactionEventRequest shown = r;
        COcpp201Util::parseJson_ProcessString(shown.idToken.idToken, "********", int(sizeof shown.idToken.idToken));
        logPayload = COcpp201Util::encodeJson60(shown, [this, choice](const _OCPP201_MeterValueType &mv) {
            return measurandList(mv, mv.sampledValue[0].context == CTX_SAMPLE_CLOCK ? 1 : choice);
        });
    }
    // A CALLERROR is no delivery: the event goes again (a fresh unique id)
    // as the next attempt, after the attempts so far times the interval,
    // until MessageAttemptsTransactionEvent are spent. The events behind it
    // wait; Heartbeats, answers and other messages go during the pause.
    if (!encodeCall(r.evseId, OCPP_201_CMD_TransactionEvent, payload, r.secretIdToken ? &logPayload : nullptr))
        return 1;
    const uint8_t result = Ocpp20SendBuf(OCPP_201_CMD_TransactionEvent, uint8_t(r.evseId), false, tx.retryAttempt);
    // A refusal with attempts left returns here, before the reset below, so the event stays at the
    // head with the attempt number and due time just set.
    if (lastPumpOutcome() == PumpOutcome::Refused && refusedAgainLater(r, lastPumpAttempt()))
        return result;
    // The event is settled, so the next head starts at attempt 1 without a pause. After NotSent
    // the count is kept, as the same event will be tried again.
    if (lastPumpOutcome() != PumpOutcome::NotSent) {
        tx.retryAttempt = 1;
        tx.retryDueMs = 0;
    }
    switch (lastPumpOutcome()) {
    case PumpOutcome::NotSent:
        // link down or marked broken: it stays at the head for the next login
        break;
    case PumpOutcome::Sent:
    case PumpOutcome::Answered:
        tx.reoffer.delivered(reofferKey(r));
        // the record is marked before the event leaves the queue
        if (r.eventType == chargecodes::TX_EVENT_ENDED && r.recordId != 0)
            markRecord(m_pile, r.recordGun, r.recordId, kUploaded);
        takeFront();
        break;
    case PumpOutcome::Refused:
    case PumpOutcome::Unanswered: {
        const bool refused = lastPumpOutcome() == PumpOutcome::Refused;
        // Enters the event in the schedule of offers and returns the pause until the next one in
        // ms.
        const qint64 pause = tx.reoffer.givenUp(reofferKey(r), tcu::monoMs());
        ocpp201::logPlatform(QStringLiteral("TransactionEvent"), QStringLiteral("GivenUp"),
                             QStringLiteral("transaction %1 gun %2 seqNo %3 %4 at every attempt: kept in the store, "
                                            "marked, offered again in %5 s or after the next login; the "
                                            "transaction's later events wait behind it")
                                 .arg(storedId(r))
                                 .arg(r.evseId)
                                 .arg(r.seqNo)
                                 .arg(refused ? QStringLiteral("refused") : QStringLiteral("not answered"))
                                 .arg(pause / 1000));
        if (r.eventType == chargecodes::TX_EVENT_ENDED && r.recordId != 0)
            markRecord(m_pile, r.recordGun, r.recordId, kHandOffFailed);
        // out of the queue until it is offered again; its stored row stays, marked
        {
            QMutexLocker lock(&tx.queueLock);
            if (!tx.transactionEventQueue.empty()) {
                // Moved rather than dropped: while it is in steppedAside, the loop at the start of
                // this function holds back the later events of its transaction.
                tx.steppedAside.push_back(std::move(tx.transactionEventQueue.front()));
                tx.transactionEventQueue.pop_front();
            }
        }
        // The row is marked with the reason and not removed, so the event also survives a restart.
        CDbTxEvent201::giveUp(m_pile, storedId(r), r.seqNo,
                              refused ? CDbTxEvent201::GivenUpRefused : CDbTxEvent201::GivenUpUnanswered);
        if (Charge_RunStopThread *pile = chargeThread(m_pile, 0))
            pile->wake();
        break;
    }
    }
    return result;
}

// Decides whether a refused event gets another attempt, and if so sets its number and due time.
// refusedAt is the attempt just refused, counted from 1; false means the caller has to give the
// event up.
bool COcpp20PlatFormWriteThread::refusedAgainLater(const _OCPP201_CMD60_TransactionEventRequest &r, int refusedAt)
{
    const _OCPP201_OCPPCommCtrlr &c = ocpp20_Components[m_pile].OCPPCommCtrlr;
    const int attempts = qMax(1, int(c.MessageAttemptsTransactionEvent.intValue));
    if (refusedAt < 1 || refusedAt >= attempts)
        return false;
    // The wait grows with each refusal and the interval counts as at least 30 s. With 3 attempts
    // and an interval of 60, the second attempt follows after 60 s and the third after 120 s; a
    // third refusal returns false above. An interval of 10 waits 30 s and then 60 s.
    const qint64 waitSecs = qint64(refusedAt) * qMax<int64_t>(30, c.MessageAttemptIntervalTransactionEvent.intValue);
    tx.retryAttempt = refusedAt + 1;
    tx.retryDueMs = tcu::monoMs() + waitSecs * 1000;
    ocpp201::logPlatform(QStringLiteral("TransactionEvent"), QStringLiteral("Refused"),
                         QStringLiteral("transaction %1 gun %2 seqNo %3 refused (%4 of %5), sent again in %6 s")
                             .arg(storedId(r))
                             .arg(r.evseId)
                             .arg(r.seqNo)
                             .arg(refusedAt)
                             .arg(attempts)
                             .arg(waitSecs));
    return true;
}

// Counts the send queue only, including an event being sent right now. Events set aside are
// counted by transactionEventsSteppedAside.
int COcpp20PlatFormWriteThread::transactionEventQueueSize()
{
    QMutexLocker lock(&tx.queueLock);
    return int(tx.transactionEventQueue.size());
}

int COcpp20PlatFormWriteThread::transactionEventsSteppedAside()
{
    QMutexLocker lock(&tx.queueLock);
    return int(tx.steppedAside.size());
}

std::vector<_OCPP201_CMD60_TransactionEventRequest> COcpp20PlatFormWriteThread::queuedTransactionEvents()
{
    QMutexLocker lock(&tx.queueLock);
    return std::vector<_OCPP201_CMD60_TransactionEventRequest>(tx.transactionEventQueue.begin(),
                                                               tx.transactionEventQueue.end());
}

// Looks in both lists, since an event given up for now is still owed to the platform. The event
// being sent also counts until its outcome is known.
bool COcpp20PlatFormWriteThread::transactionEventQueued(int gun)
{
    QMutexLocker lock(&tx.queueLock);
    for (const auto *events : {&tx.transactionEventQueue, &tx.steppedAside})
        for (const _OCPP201_CMD60_TransactionEventRequest &r : *events)
            if (r.evseId == gun)
                return true;
    return false;
}

void COcpp20PlatFormWriteThread::handleTransactionEventAnswer(int gun, const _OCPP201_CMD60_TransactionEventResponse &a)
{
    Charge_RunStopThread *t = gun >= 1 && gun < slotCount() ? chargeThread(m_pile, gun) : nullptr;
    if (!t)
        return;
    // A negative status means the answer brought none; the gun then keeps the status it has.
    if (a.idTokenStatus >= 0)
        t->updateGunData([&a](Gun_Data_struct &d) { d.Ocpp201IdStatus = a.idTokenStatus; });
    ocpp201::console(
        QStringLiteral("!!!--handleRecvBuf60 -(%1)-[%2]-!!!").arg(double(a.totalCost)).arg(a.updatedMessageFormat));
}

uint8_t COcpp20PlatFormWriteThread::takeMasterPassResult(int gun)
{
    // Reading also resets the result to 0, so each one is acted on once. 0 stands for no result
    // and is returned for an invalid slot as well.
    return validSlot(gun) ? m_auth[gun].Rcv_MasterPassResult.exchange(0) : 0;
}

void COcpp20PlatFormWriteThread::encodeSendBuf27(int slot)
{
    // Works on a copy of the arguments, so the flags and the unique id used for the answer come
    // from one read.
    SignalArgBlock b = argBlockCopy(slot, OCPP_201_CMD_GetTransactionStatus);
    _OCPP201_CMD27_GetTransactionStatusResponse a;
    a.messagesInQueue = b.bytes[OCPP201_BLOCK27_IN_QUEUE];
    a.ongoingIndicator = b.bytes[OCPP201_BLOCK27_ONGOING];
    a.noTransaction = b.bytes[OCPP201_BLOCK27_NO_TX];
    COcpp201Util::parseJson_ProcessString(a.head.uniqueId, b.uniqueId(), int(sizeof a.head.uniqueId));
    // Without the unique id of the request, the answer could not be matched to it, so none is
    // written.
    if (!a.head.uniqueId[0])
        return;
    writeCallResult(OCPP_201_CMD_GetTransactionStatus, QByteArray(a.head.uniqueId), COcpp201Util::encodeJson27(a));
}
