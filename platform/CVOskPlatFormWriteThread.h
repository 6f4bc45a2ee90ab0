// Sending half of the operator-platform client. Per gun (0 the pile, 1 to 12
// the guns) one slot per message number: other threads queue a message by
// setting its send flag, the writer scans the slots in its fixed orders,
// builds each due message, writes it to the platform socket and waits for the
// answer where one is expected. Heartbeats (pile slot 10) and RealInfo (gun
// slot 18) count seconds towards their periods.
//
// The writer waits on its wake event with the next due time as time-out:
// every setter posts it, so queued messages go out at once, and the seconds
// of the periodic messages are counted on the station clock when it wakes.
#pragma once

#include "runtime/CThread.h"

#include <QMutex>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include <QByteArray>

class VoskChargingClient;
struct Gun_Data_struct;
struct Gun_Data_record;

class CVOskPlatFormWriteThread : public CThread {
    Q_OBJECT
public:
    static constexpr int GUNS = 13; // the pile and guns 1 to 12
    static constexpr int SLOTS = 120;
    static constexpr int BUF_LEN = 4096;

    enum Event {
        powerOnSignal,
        authSignal,
        idleSignal,
        startingSignal,
        startOkSignal,
        startFailSignal,
        chargedSignal,
        warnSignal,
        billSignal,
        responseUpdateSignal,
        EVENT_COUNT
    };

    CVOskPlatFormWriteThread(int pile, QString name, QObject *parent = nullptr);
    ~CVOskPlatFormWriteThread() override;

    virtual void setDataSignal(unsigned char gun, int slot, bool flag, int len, const void *data);
    virtual void setAckDataSignal(unsigned char gun, int slot, bool flag, int len, const void *data);
    virtual void resetAllSignal(unsigned char gun);

    void setPowerOnSignal(unsigned char gun, bool flag, void *data = nullptr)
    {
        setEvent(gun, powerOnSignal, flag, data);
    }
    void setAuthSignal(unsigned char gun, bool flag, void *data = nullptr) { setEvent(gun, authSignal, flag, data); }
    void setIdleSignal(unsigned char gun, bool flag, void *data = nullptr) { setEvent(gun, idleSignal, flag, data); }
    void setStartingSignal(unsigned char gun, bool flag, void *data = nullptr)
    {
        setEvent(gun, startingSignal, flag, data);
    }
    void setStartOkSignal(unsigned char gun, bool flag, void *data = nullptr)
    {
        setEvent(gun, startOkSignal, flag, data);
    }
    void setStartFailSignal(unsigned char gun, bool flag, void *data = nullptr)
    {
        setEvent(gun, startFailSignal, flag, data);
    }
    void setChargedSignal(unsigned char gun, bool flag, void *data = nullptr)
    {
        setEvent(gun, chargedSignal, flag, data);
    }
    void setWarnSignal(unsigned char gun, bool flag, void *data = nullptr) { setEvent(gun, warnSignal, flag, data); }
    void setBillSignal(unsigned char gun, bool flag, void *data = nullptr) { setEvent(gun, billSignal, flag, data); }
    void setResponseUpdateSignal(unsigned char gun, bool flag, void *data = nullptr)
    {
        setEvent(gun, responseUpdateSignal, flag, data);
    }

    bool getDataSignal(unsigned char gun, int slot) const;
    bool getAckDataSignal(unsigned char gun, int slot) const;
    bool getEvent(unsigned char gun, Event e) const;
    int getCounter(unsigned char gun, int slot) const;
    int getPeriod(unsigned char gun, int slot) const;
    int heartbeatMissCount() const { return heartbeatMissCnt.load(); }

    void initPeriod();
    // After a charge: the gun's events and queued messages go, except
    // RealInfo and the answers owed to the platform's requests.
    void initAllChgSignal(unsigned char gun);
    // True while the link is up and a StartFail, ChargeEnd or bill of the
    // gun is still to be built: each is built from the gun's data when it is
    // sent, so the gun keeps its data until then.
    bool chargeMessagesPending(unsigned char gun) const;
    void resetCounter(unsigned char gun);

    // One second of the periodic messages (the writer calls it for every
    // second that passed on the station clock).
    void mythread_time_run();

    void sendData(unsigned char gun, int slot, int mode);
    // The message text of the frame last built for the slot ("" when none).
    QString builtText(unsigned char gun, int slot);
    int encodeSendBuf(unsigned char gun, int slot);
    bool waitAckSignal(unsigned char gun, int slot);
    // Messages whose answer the writer waits for (their answer flag is set
    // before the write).
    static bool expectsAnswer(int slot);
    void afterSended(unsigned char gun, int slot);

    // ---- gun messages (CVOskPlatFormWriteThread_gun.cpp) ------------------
    // Platform codes of the station's values.
    static uint8_t getVOSK_StartMode(unsigned char startMode);
    static uint8_t getCardType(int startMode, int userType, int cardType);
    static uint8_t getVOSK_WorkStatus(unsigned char workStatus, unsigned char ccmStatus, unsigned char pairFlag);
    // kind 1 fault, 2 stop, 3 start failure; the low 8 bits of the code.
    static uint8_t getVOSK_Trouble(unsigned char kind, unsigned char code);
    // A meter value scaled by the tariff template's loss rate (10,000 = 1).
    static uint32_t scaledByLoss(uint32_t value, uint32_t lossRate);
    // True for the even gun of a pair (the module reports the pair, or the
    // gun's double-gun mode is set).
    bool isSecondGunOfPair(int gun, const Gun_Data_struct &live) const;

    int encodeSendBuf0102(unsigned char gun);
    int encodeSendBuf0106(unsigned char gun);
    int encodeSendBuf0108(unsigned char gun);
    int encodeSendBuf0110(unsigned char gun);
    int encodeSendBuf0112(unsigned char gun);
    int encodeSendBuf0114(unsigned char gun);
    int encodeSendBuf0120(unsigned char gun);
    int encodeSendBuf0122(unsigned char gun);

    // ---- bills (CVOskPlatFormWriteThread_bill.cpp) -------------------------
    // Builds the bill of the record into slot 32 of gun (0: a stored bill).
    int encodeSendBuf0116(unsigned char gun, Gun_Data_record *record);
    // The bill of the gun's charge record.
    int encodeLiveBill(unsigned char gun);
    // Sends the stored unacknowledged bills of the pile, newest first.
    void sendOfflineBill();

    // ---- authorisation (CVOskPlatFormWriteThread_auth.cpp) -----------------
    // Blocking: 0 refused, 1 accepted (online or without asking), 13
    // accepted offline by the white list.
    int Rafu_Post_AuthorizationModify(unsigned char gun);
    // The gun's new trade number into its BatchID.
    void CreateRafuBatchID(unsigned char gun);

    // Ends the thread (tests; the station's writer runs for the life of the process).
    void stop();

    static const int VOSK_PILE_WRITE_DATA_INDEX[9];
    static const int VOSK_CONNECTOR_WRITE_DATA_INDEX[10];

protected:
    void run() override;

private:
    struct SlotBuffers {
        char sendBuf[BUF_LEN];
        int sendLen;
        char signalData[BUF_LEN];
    };
    struct GunSignals {
        std::atomic<uint8_t> event[EVENT_COUNT];
        std::atomic<uint8_t> dataSignal[SLOTS];
        std::atomic<uint8_t> ackDataSignal[SLOTS];
        std::atomic<int32_t> counter[SLOTS];
        std::atomic<int32_t> period[SLOTS];
        void *eventData[EVENT_COUNT];
    };

    static bool validSlot(unsigned char gun, int slot) { return gun < GUNS && slot >= 0 && slot < SLOTS; }
    int gunCount() const;
    void setEvent(unsigned char gun, Event e, bool flag, void *data);
    // The slot's buffers, made on first use; call under the lock.
    SlotBuffers &_buffers(unsigned char gun, int slot);
    // Copies the hand-over data of a slot.
    void takeSignalData(unsigned char gun, int slot, void *out, int size);
    // After a written answer: its data cleared, and the next answer waiting
    // for the slot loaded (the slot stays queued), else the slot cleared.
    void _sent(unsigned char gun, int slot);

    void pass();
    void sendPong();
    void watchGunStatus();
    void takeEvents();
    void catchUpSeconds();
    qint64 nextDue() const;
    bool stopping() const;
    void notifyReader();
    // True when the slot's message carries the start password as "userCode".
    bool passwordStart(unsigned char gun, int slot) const;
    void writeFrame(unsigned char gun, int slot, const void *record, int number);

    int encodeSendBuf0002();
    int encodeSendBuf0004();
    int encodeSendBuf0008();
    int encodeSendBuf0010();
    int encodeSendBuf0012();
    int encodeSendBuf0014();
    int encodeSendBuf0016();

    int m_pile;
    GunSignals m_sig[GUNS];
    std::unique_ptr<SlotBuffers> m_buffers[GUNS][SLOTS];
    // Answers handed over while the slot still holds one not yet sent: they
    // follow it, in order (key gun * SLOTS + slot; under the lock).
    std::map<int, std::deque<QByteArray>> m_waiting;
    std::atomic<int32_t> heartbeatMissCnt{0};
    uint8_t billSendFailCnt[GUNS] = {};
    QMutex Vosk_SThread_Locket;
    std::atomic<bool> m_stop{false};

    // what the charging threads call on the platform (registered for the pile)
    std::unique_ptr<VoskChargingClient> m_chargingClient;
    friend void Rafu_WriteThread_create(int pile);

    // writer-thread state of the pass loop
    bool m_offlineBillsSent = false;
    uint8_t m_passCount = 0;
    qint64 m_secondBase = 0;
    int m_oldWorkStatus[GUNS];
    int m_oldLink[GUNS];
};

void Rafu_WriteThread_create(int pile);
