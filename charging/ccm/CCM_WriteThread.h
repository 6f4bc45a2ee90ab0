// The worker that sends every command to one charger module. Any thread
// raises a flag for (slot, command) in the command flag table; the writer's
// 5 ms loop finds raised flags, builds each frame from the current shared
// data and sends it, and for commands that have an answer waits for the
// answer bit and repeats the command until it is answered or the retry count
// (TransactionMessageAttempts, 3 when not above 0) is spent. It also posts
// the once-a-second status 0x11, the pile configuration 0x47 (every sixth
// second), the AC meter control 0x49, and pages a module firmware image out
// with 0x27. A posted command wakes it; otherwise it sleeps until the next
// status second.
#pragma once

#include "ccm/CcmCommands.h"
#include "runtime/CThread.h"
#include "runtime/My_Timestamp.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>

class CCM_WriteThread : public CThread {
    Q_OBJECT
public:
    static constexpr int CMD_SLOTS = 13;
    static constexpr int CMD_CODES = 101;
    static constexpr int IMAGE_BUFFER = 650000;
    static constexpr int STALL_PASSES = 500;
    static constexpr qint64 STALL_CHECK_MS = STALL_PASSES * 5; // 500 passes of the old 5 ms loop
    static constexpr int STALL_RESTARTS = 10;

    CCM_WriteThread(int kind, const QString &name);
    ~CCM_WriteThread() override;

    // Held while a frame is built and sent; the reader holds it while it
    // writes shared data, so no frame is built from half-updated data.
    QMutex CCM_SThread_Locket;

    void ccm_cmd_Post(int slot, int code);
    void ccm_cmd_Clear(int slot, int code);
    uint8_t Get_ccm_cmd_Signal(int slot, int code) const;

    // Start/stop exchange of a gun thread: under CUtil::StartStopLocker,
    // ClearStartStop(), post (gun, 0x09), WaitStartStop(); 1 on time-out.
    void ClearStartStop();
    int WaitStartStop();

    static uint8_t getCheckSum(const uint8_t *bytes, int n);
    static uint16_t crc16(const uint8_t *bytes, int n);
    static int getTotalPageNum(int size);

    // Module firmware update, driven by the firmware step and report 0x28.
    void setUpgradeFilePath(const QString &path);
    QString upgradeFilePathText() const;
    // 0 none or finished, 1 running, 2 ended or abandoned; who sets 1 wakes the writer.
    std::atomic<int> upgradeState{0};
    std::atomic<int> imageSize{0}; // 0: not loaded
    std::atomic<int> pageNum{0}; // page to send next, from 1
    std::atomic<int> totalPageNum{0};
    // Report 0x28: result 0 next page, 1 the named page, 2 end. A named page
    // outside the image abandons the transfer.
    void pageResult(int result, int page);

    const int CCM_DC_AC;

protected:
    void run() override;

private:
    // ---- sending (CCM_WriteThread.cpp) ----
    void MsgHead_Write(uint8_t code, int total);
    int CCM_Send_BUFF(uint8_t code, int total);
    // Sends one command frame; the caller holds CCM_SThread_Locket.
    int sendPayload(uint8_t code, const QByteArray &payload);
    // Locks, sends, releases.
    int sendLocked(uint8_t code, const QByteArray &payload);
    // Sends the payload until the answer bit comes, the retries are spent or
    // the link drops; true when answered.
    bool exchange(uint8_t code, int bit, const QByteArray &payload);
    int retryCount() const;
    void onSecond();

    // ---- builders (CCM_WriteThread_builders.cpp) ----
    void handSendBuf01();
    void handSendBuf03();
    void handSendBuf09(int gun);
    void handSendBuf11();
    void handSendBuf13(int gun);
    void handSendBuf15(int slot);
    void handSendBuf17(int gun);
    void handSendBuf21(int gun);
    void handSendBuf23(int gun);
    void handSendBuf27();
    void handSendBuf47();
    void handSendBuf49();
    void Pile_handSendBuf();
    void Qun_handSendBuf();
    void handSendBuf();
    // A command of the walk is still raised.
    bool walkPending() const;

    // ---- firmware image (CCM_WriteThread_upgrade.cpp) ----
    void upgradeControler();
    bool loadImage();
    // Ends the transfer with state 0 (sent) or 2 (ended or abandoned).
    void endUpgrade(int state);

    mutable QMutex CCM_Cmd_Locket;
    uint8_t CCM_CmdSignal[CMD_SLOTS][CMD_CODES] = {};
    mutable QMutex m_pathLock;
    QString upgradeFilePath;
    qint64 m_stallCheckDue = tcu::NO_DUE; // next stall check, monotonic
    int upgradeRestarts = 0;
    int pageNum_old = 0;
    int pageNum_SameCnt = 0;
    uint16_t imageCrc = 0;
    ccm::FirmwareImage m_image;
    uint8_t sendBuf[4096] = {};
    int sendLen = 0;
    tcu::PeriodTimer m_second;
    int m_passCounter = 0; // seconds, for the pile configuration
    uint8_t m_lastContactor = 0;
};

// Creates and starts the writer of module kind m once.
void CCM_WeadThread_create(int m);
