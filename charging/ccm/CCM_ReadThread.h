// The worker that owns the receiving side of one module link: waits for the
// module, asks for the pile parameters, cuts the received bytes into frames
// and hands each report to its handler, which writes the module's data where
// the rest of the station reads it. Reports that need an acknowledgement are
// acknowledged through the writer's command flags.
#pragma once

#include "ccm/CcmFrame.h"
#include "records/Constants.h"
#include "runtime/CThread.h"

#include <QByteArray>
#include <atomic>
#include <cstdint>

class CCM_WriteThread;

class CCM_ReadThread : public CThread {
    Q_OBJECT
public:
    static constexpr int LINK_LOST_AFTER = 201; // consecutive empty or failed receives

    CCM_ReadThread(int kind, const QString &name);
    ~CCM_ReadThread() override;

    std::atomic<uint16_t> CCM_Version{0};
    std::atomic<uint8_t> CCM_SubVersion{0};
    std::atomic<int> paramAckFlag{0}; // the module answered 0x01
    std::atomic<int> realtimeFlag{0}; // a gun real-time report was handled since the connection
    std::atomic<uint8_t> linkStateInitFlag{0};
    const int CCM_DC_AC;
    int recvLen = 0;

    static uint8_t getCheckSum(const uint8_t *bytes, int n);
    // Handles one report frame (code and payload), as the receive loop does.
    void handleRecvBuf(uint8_t code, const QByteArray &payload);

protected:
    void run() override;

private:
    CCM_WriteThread *writer() const;
    void post(int slot, int code);

    void handleRecvBuf02();
    void handleRecvBuf04(const QByteArray &p);
    void handleRecvBuf10(const QByteArray &p);
    void handleRecvBuf12(const QByteArray &p);
    void handleRecvBuf16(const QByteArray &p);
    void handleRecvBuf18(const QByteArray &p);
    void handleRecvBuf24(const QByteArray &p);
    void handleRecvBuf28(const QByteArray &p);
    void handleRecvBuf48(const QByteArray &p);
    void handleRecvBuf50(const QByteArray &p);
    uint32_t qorEnergyRevDataProc(int gun, uint32_t meterWh) const;

    uint8_t recvBuf[ccm::BUFFER_SIZE] = {};
    // Keeps a frame cut by the end of a receive until its rest arrives.
    ccm::FrameAssembler m_frames;
    uint8_t tmp_SOC[GUN_SLOTS] = {}; // last non-zero state of charge per gun
    int uErrCnt = 0;
};

// Creates and starts the reader of module kind m once.
void CCM_ReadThread_create(int m);
