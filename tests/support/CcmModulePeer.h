// A stand-in for a charger control module: connects to the station's module
// port, sends reports and answers the station's commands. Its framing is its
// own (module side), so tests check the station against an independent
// reading of the protocol. Used by tests and by the PC simulator.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

class CcmModulePeer {
public:
    struct Command {
        uint8_t code = 0;
        QByteArray payload;
    };
    // Called from the peer's reader thread for every station command with a
    // right checksum, after the automatic answer (if any) went out.
    using CommandHandler = std::function<void(const Command &)>;

    CcmModulePeer();
    ~CcmModulePeer();
    CcmModulePeer(const CcmModulePeer &) = delete;
    CcmModulePeer &operator=(const CcmModulePeer &) = delete;

    // Connects to 127.0.0.1:port, retrying for up to timeoutMs of real time.
    bool connectTo(quint16 port, int timeoutMs = 2000, const char *host = "127.0.0.1");
    bool isConnected() const { return m_fd.load() >= 0; }
    void close();

    // Answers the station sends for commands that have one: 0x01 → 0x02,
    // 0x03 → 0x04 (the read-back of the last 0x01's parameters), 0x09 → 0x10
    // (gun), 0x13 → 0x14, 0x21 → 0x22, 0x27 → 0x28 (page taken). On by
    // default; off per code for tests of silence.
    void setAutoAnswer(uint8_t commandCode, bool on);
    void setCommandHandler(CommandHandler handler);

    // Module → station.
    bool sendReport(uint8_t code, const QByteArray &payload);
    bool sendRaw(const QByteArray &bytes);
    // The link's socket on this side (-1 when not connected).
    int fd() const { return m_fd.load(); }
    static QByteArray reportFrame(uint8_t code, const QByteArray &payload);

    // Commands received so far; waits up to timeoutMs (real time) for one with the code.
    std::vector<Command> commands() const;
    bool waitForCommand(uint8_t code, int timeoutMs, Command *out = nullptr, int nth = 1);
    int countCommands(uint8_t code) const;
    // A start/stop command (0x09) that tells the gun's module to stop.
    static bool isStopCommand(const Command &c, int gun);
    // Stop commands for the gun received so far.
    int stopCommands(int gun) const;
    int badFrames() const { return m_bad.load(); }
    // Station closed the connection.
    bool peerClosed() const { return m_closedByStation.load(); }
    // Everything the station has written so far has been read and handled.
    bool caughtUp() const;

    // Report payloads.
    struct RealData {
        uint8_t gun = 1;
        uint8_t status = 0;
        uint8_t subStatus = 0;
        bool plugged = false;
        int16_t code = 0;
        uint16_t voltage = 0;
        int16_t current = 0;
        uint32_t meterWh = 0;
        uint8_t soc = 0;
        uint16_t version = 0x0102;
        uint8_t subVersion = 3;
        // The battery and gun data block from payload byte 17 on, when given (soc is then its first byte).
        QByteArray block;
    };
    static QByteArray realDataPayload(const RealData &d);
    static QByteArray cardSwipePayload(uint8_t slot, const QByteArray &card, const QByteArray &physical, uint8_t type,
                                       uint8_t mode);
    static QByteArray vehicleIdPayload(uint8_t gun, const QByteArray &vin);

private:
    void readLoop();
    void autoAnswer(const Command &c);

    std::atomic<int> m_fd{-1};
    std::thread m_reader;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_closedByStation{false};
    std::atomic<bool> m_busy{false}; // reading or handling what poll found
    std::atomic<int> m_bad{0};
    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<Command> m_commands;
    QByteArray m_params; // the last 0x01 payload
    bool m_auto[256];
    CommandHandler m_handler;
    std::mutex m_sendLock;
};

} // namespace testsupport
