// What the OCPP 2.0.1 send thread keeps for transaction events and meter
// values: the per-gun sample lists and sampler state, the MeterValues and
// TransactionEvent queues, the seqNo and plug-watch state. Only the
// transaction events (and each gun's seqNo) are also stored, beside the
// charge history, until they have left the queue.
// sampleLock guards the lists, pairs and counters; queueLock the queues and
// the seqNo. Neither is held across a send or another lock.
#pragma once

#include "Ocpp201Actions.h"
#include "Ocpp201Records.h"
#include "Ocpp201TxRecords.h"
#include "ReofferSchedule.h"

#include <QByteArray>
#include <QMutex>

#include <atomic>
#include <cstdint>
#include <deque>

struct Ocpp201EnergyPair {
    uint32_t previous = 0;
    uint32_t current = 0;
    int32_t count = 0; // samples since the sampler became active

    void advance(uint32_t reading)
    {
        previous = count == 0 ? reading : current;
        current = reading;
        ++count;
    }
    void reset() { *this = Ocpp201EnergyPair(); }
    uint32_t increase() const { return current >= previous ? current - previous : 0; }
};

struct Ocpp201TxStore {
    static constexpr int kSlots = OCPP201_SLOTS;
    // MeterValues requests kept while the link is down; beyond, the oldest goes.
    static constexpr size_t kMaxMeterValues = 10000;

    QMutex sampleLock;
    std::deque<_OCPP201_MeterValueType> txUpdatedSamples[kSlots];
    std::deque<_OCPP201_MeterValueType> txEndedClockSamples[kSlots];
    std::deque<_OCPP201_MeterValueType> txEndedSamples[kSlots];
    _OCPP201_MeterValueType triggerSample[kSlots];
    Ocpp201EnergyPair clockEnergyPair[kSlots];
    Ocpp201EnergyPair periodicEnergyPair[kSlots];
    int32_t periodicTxUpdatedTicks[kSlots] = {};
    int32_t periodicTxEndedTicks[kSlots] = {};
    // Wall second of the gun's last Transaction.Begin sample: the periodic
    // samplers count from the second after it.
    qint64 txBeginSecondMs[kSlots] = {};
    // Last local second (since the epoch) a clock instant was taken at, per
    // gun, for the MeterValues and the TxEnded samplers; -1 none yet.
    int64_t lastClockSec[kSlots];
    int64_t lastEndTxClockSec[kSlots];

    // Held by whoever queues a transaction event, from its seqNo to its
    // place in the queue, so that the stored events keep the queue's order;
    // taken before queueLock and the charge history's lock.
    QMutex eventStoreLock;
    QMutex queueLock;
    std::deque<_OCPP201_CMD32_MeterValuesRequest> meterValuesQueue;
    std::deque<_OCPP201_CMD60_TransactionEventRequest> transactionEventQueue;
    // Events whose attempts were spent, oldest first, with the later events
    // of their transactions behind them: they step aside for the other
    // transactions' events and go back to the head of the queue after the
    // next login or the pause after the give-up (their stored rows stay).
    std::deque<_OCPP201_CMD60_TransactionEventRequest> steppedAside;
    // When the stepped-aside events are offered again on the same connection.
    ocpp::ReofferSchedule reoffer;
    // The head event's refusals on this connection (send thread): its next
    // attempt and the station-clock time it is due (0: not refused).
    int retryAttempt = 1;
    std::atomic<qint64> retryDueMs{0};
    // The send thread's counts of logins and of ended pauses it has taken
    // the stepped-aside events back for.
    uint32_t loginSeen = 0;
    uint32_t reofferSeen = 0;
    int32_t transactionSeqNo[kSlots] = {};
    // The transaction each gun had begun and not ended when the station last
    // stopped; cleared once its Ended event is queued.
    QByteArray openAtStart[kSlots];

    std::atomic<uint8_t> lastLinkState[kSlots];
    // Station clock (ms) at which the plug watch first saw the gun unplugged
    // since its last reported state; -1 while it has not.
    std::atomic<qint64> unplugSeenMs[kSlots];

    // remoteStartId of the gun's accepted RequestStartTransaction not yet
    // bound to a transaction, and the one of its running transaction; -1 none.
    std::atomic<int32_t> remoteStartPending[kSlots];
    std::atomic<int32_t> txRemoteStartId[kSlots];
    // The idToken type the central system gave with that request, pending and
    // bound the same way; -1 none (the station's own tokens are ISO14443).
    std::atomic<int32_t> remoteStartTokenType[kSlots];
    std::atomic<int32_t> txRemoteTokenType[kSlots];
    // The gun's transaction has ended and no new one began: the periodic
    // sampler takes nothing for it (the gun may still show charging while
    // the module stops).
    std::atomic<bool> transactionEnded[kSlots];

    Ocpp201TxStore()
    {
        for (int i = 0; i < kSlots; ++i) {
            lastClockSec[i] = -1;
            lastEndTxClockSec[i] = -1;
            lastLinkState[i] = 0;
            unplugSeenMs[i] = -1;
            remoteStartPending[i] = -1;
            txRemoteStartId[i] = -1;
            remoteStartTokenType[i] = -1;
            txRemoteTokenType[i] = -1;
            transactionEnded[i] = false;
        }
    }
    Ocpp201TxStore(const Ocpp201TxStore &) = delete;
    Ocpp201TxStore &operator=(const Ocpp201TxStore &) = delete;
};
