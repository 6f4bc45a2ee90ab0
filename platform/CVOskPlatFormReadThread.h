// Receiving half of the operator-platform client: connects the platform link
// once the station uses the platform, reads and unseals what the platform
// sends, runs the handler of each message and hands every answer to the
// writer. It decides when the link is dead (the fail counter at its limit)
// and rebuilds it.
#pragma once

#include "VoskFrameReader.h"
#include "VoskRecords.h"

#include "records/GunRecords.h"
#include "runtime/CThread.h"

#include <QMutex>

#include <atomic>
#include <cstdint>

class CVOskPlatFormReadThread : public CThread {
    Q_OBJECT
public:
    CVOskPlatFormReadThread(int pile, QString name, QObject *parent = nullptr);
    ~CVOskPlatFormReadThread() override;

    // Hand-offs to the pile's writer (nothing while it does not exist).
    virtual void setAckDataSignal(int gun, int number, bool flag, int len, const void *data);
    virtual void setWriteDataSignal(int gun, int number, bool flag, int len, const void *data);
    virtual void resetAllSignal(int gun);
    virtual void setPowerOnSignal(int gun, bool flag, void *data);
    virtual void setResponseUpdateSignal(int gun, bool flag, void *data);

    int readSocket(char *buf, unsigned int *len);
    int unsealRecvBuff(const char *buf, unsigned int len, char *payload, int *payloadLen, unsigned int *consumed);
    // Runs the handler of the message text now held (tests set it with setMessage).
    void handleRecvBuf();
    void setMessage(const char *text);

    void handleRecvBuf0001();
    void handleRecvBuf0003();
    void handleRecvBuf0007();
    void handleRecvBuf0009();
    void handleRecvBuf0011();
    void handleRecvBuf0013();
    void handleRecvBuf0015();
    void handleRecvBuf0105();
    void handleRecvBuf0107();
    void handleRecvBuf0109() {}
    void handleRecvBuf0111() {}
    void handleRecvBuf0113() {}
    void handleRecvBuf0115(Gun_Data_record &bill);
    void handleRecvBuf0117();
    void handleRecvBuf0119();
    void handleRecvBuf0121();

    // The bill the writer just built (gun: the writer slot it goes out on),
    // matched against the platform's ChargeBill answer.
    void setBillRecord(const Gun_Data_record &bill, int gun);

    int failLimit() const { return m_failLimit.load(); }
    void stop();

protected:
    void run() override;

private:
    bool stopping() const;
    void waitForPlatform();
    void firstConnect();
    void rebuildLink();
    void readOnce();
    bool allGunsIdle(bool faultCounts) const;
    // A gun starting or charging.
    bool anyGunCharging() const;
    int gunCount() const;
    // A received "connectorNo" the pile has (0, the pile, only where allowed).
    bool gunInRange(int gun, bool pileAllowed) const;
    void setClockFrom(const char *platformTime);

    char m_text[VOSK_MSG_TEXT_LEN + 1];
    int m_textLen = 0;
    uint8_t m_connectPending = 1;
    int m_pile;
    std::atomic<int> m_failLimit;
    Gun_Data_record m_billRecord;
    int m_billGun = -1;
    QMutex m_lock;
    std::atomic<bool> m_stop{false};
    VoskFrameReader m_frames;
};

void Rafu_ReadThread_create(int pile);
