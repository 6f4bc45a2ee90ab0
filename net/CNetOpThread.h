// The station's network thread. It brings up the uplinks the DC pile's
// parameters enable (Ethernet "eth0", Wi-Fi "wlan0", the 4G modem "wwan0"),
// chooses the one the central-system socket binds to (useNetPort) and the one
// the screens show (netType), watches the Ethernet cable, re-ranks and fails
// over between uplinks by the status files the board's own scripts write, and
// once a second gives the firmware steps and the log uploads their turn.
//
// The member state and the counters are under one lock of the object: the
// OCPP readers run the failover check in their own thread (netResetRefresh).
// Every command goes through the board layer's runner as an argument list,
// every fixed wait through the station clock.
#pragma once

#include "runtime/CThread.h"
#include "runtime/WakeEvent.h"

#include <QByteArray>
#include <QRecursiveMutex>
#include <QString>
#include <cstdint>

class CNetOpThread : public CThread {
    Q_OBJECT
public:
    // Link identifiers (also the values of netType for 0..2).
    enum NetNum : int { NET_ETH0 = 0, NET_4G = 1, NET_WIFI = 2, NET_ETH1 = 4 };
    static constexpr uint8_t EMPTY_SLOT = 0xFF;
    static constexpr qint64 PASS_MS = 1000;

    // Everything the thread keeps between passes.
    struct State {
        uint8_t eth0LinkState = 0; // "ethtool eth0" last reported a link
        int linkCount = 0; // enabled uplinks, from Link_Count
        uint8_t resetPlatformPending = 0; // the uplink must change; taken by the failover check
        uint8_t uplinkOnline[3] = {}; // by link id: its status file reported success
        uint8_t uplinkOrder[3] = {EMPTY_SLOT, EMPTY_SLOT, EMPTY_SLOT}; // link ids by rank
        int secCnt = 0; // passes of the uplink checks
        uint8_t eth0IsLinkOK_Mir = 1; // cable state the cable watch saw last
        int ret4G_flag = 1; // modem-restart pacing of the single-4G mode
        uint8_t isFirstRun4G = 1; // the first 4G start does not power the modem down
        int hasConnect_Relink_RetryCnt[2] = {}; // failed checks of the links ranked above
        int noNet_lastNet4G_RetryCnt = 0;
        int noNet_lastNet4G_fakeSuccessRetryCnt = 0;
        int RstEth0_DelayCnt = 0; // static Ethernet settings re-applied every fourth RstEth0
        int cableCountdown = 5; // passes to the next cable watch
    };

    // environment: OPERATING_ENVIRONMENT ("PC" configures and tests no uplink).
    CNetOpThread(const QString &name, const QByteArray &environment, QObject *parent = nullptr);
    explicit CNetOpThread(const QString &name, QObject *parent = nullptr);

    // Called by the OCPP readers after they reconnect: with two or more
    // enabled uplinks, re-ranks and runs the failover check now (in the
    // caller's thread) and puts the next periodic check a full cycle away.
    void netResetRefresh();
    // The duty of every pass, also on a PC: one firmware step flag of the
    // pile thread, then the pending log uploads.
    void platformDataRefresh();

    // ---- link operations -------------------------------------------------
    bool RstEth0();
    void ManualSetEth0();
    bool RstWifi();
    bool Rst4G();
    void RstAllNet();
    bool NetOpen(int net);
    bool NetClose(int net);
    // -1 when its command could not be started, else the command's status.
    int Eth0_ReWork();
    bool Eth0_WorkOption(bool on);

    // ---- checks ----------------------------------------------------------
    // 0 when the link's status file reports success, else -1.
    int CheckInternetStus(int net);
    // 0 and the interface's first IPv4 address when it is up and not a loopback, else -1.
    int checkIpConfig(const QString &iface, QString &address);
    // Gateway of the interface's default route in "route -n"; empty when none.
    QString checkRouteConfig(const QString &iface);
    // The DNS server is among the words of the resolver file.
    bool GetDnsIPSet(const QString &dns);
    void getNetPriority(int count);
    void SecTimerProcess();
    void singleNetCardMode(int &counter);
    void initNetMode(const QByteArray &environment);
    int Link_Count();

    // The thread's start (everything before its loop) and one pass of the
    // loop; run() calls them, tests drive them one by one.
    void startSequence();
    void onePass();

    State state() const;
    // Replaces the kept state (tests start a check from a chosen state).
    void setState(const State &state);
    // Ends run() (tests): interruption, and a post so a wait ends at once.
    void requestStop();

protected:
    void run() override;

private:
    bool onPc() const { return m_environment == "PC"; }
    // A slot of uplinkOrder for the failover rules: a value above 2 reads as
    // Ethernet and is stored so.
    uint8_t slotAt(int index);
    int orderCount() const;
    void connectedRules(uint8_t &next);
    void notConnectedRules(uint8_t &next, bool &reopen);
    void rotate(uint8_t &next, bool &reopen);
    void restartLink(uint8_t link, bool directlyAbove);
    void cableWatch();
    // "ifconfig eth0 down", pause, "ifconfig eth0 up", optional pause.
    void cycleEth0(bool pauseAfterUp);
    // Writes the station's resolver line when localdns is missing from the file.
    void dnsStep();
    bool startWifiScript();
    void restartAfter4GFailure();
    void logInvalid(const char *key);
    QString eth0GatewayText() const;
    bool waitForSimInfo();
    bool waitForBarrier();
    void setEth0Gateway(const QString &gateway);

    mutable QRecursiveMutex m_lock;
    State m_s;
    QByteArray m_environment; // OPERATING_ENVIRONMENT when the object was made
    tcu::PeriodTimer m_pass{PASS_MS};
};

// Creates and starts the network thread once ("NetOp_Thread_Name").
void NetOp_Thread_create();
