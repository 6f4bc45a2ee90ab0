// The Modbus TCP server of a pile: up to ModbusTcp_Socket::MAX_CLIENTS
// clients at once read a register image of gun 1's charging data (function
// codes 2, 3 and 4) and write registers (6 and 16), of which 24600 to 24603
// switch the charging output, set gun 1's operating power and current limits
// and reboot the station.
//
// The thread waits for the start barrier, refreshes the image for a warm-up,
// then serves: it waits on the listening socket and the clients' sockets at
// once, with the earliest client time-out as its due time on the station
// clock, and never waits on one client: answers a socket does not take at
// once wait in the client's send buffer, and while that has no room for
// another answer the client's requests wait unread. Each client's time-outs
// count from its own last byte: one silent for the idle time-out, one that
// began a request and has not completed it within the frame time-out, and
// one whose answers wait and none went out within the stall time-out, are
// dropped. When every place is taken, a new client takes the place of the
// one quiet longest. A stop request (tests) shuts the sockets down so that
// no wait outlives it.
#pragma once

#include "runtime/CThread.h"

#include "modbus/ModbusTcpFrame.h"
#include "modbus/ModbusTcp_Socket.h"

#include <QByteArray>
#include <QList>
#include <cstdint>

struct Gun_Data_struct;
struct Gun_Data_record;
namespace modbus {
struct Operation;
}

class CModbusTCPPlatFormThread : public CThread {
    Q_OBJECT
public:
    static constexpr int IMAGE_SIZE = 65536;
    static constexpr int RECV_BUFFER = 4096;
    static constexpr int MAP_SIZE = 61;

    // Addresses of the write hooks.
    static constexpr uint16_t REG_OUTPUT_SWITCH = 24600;
    static constexpr uint16_t REG_POWER_LIMIT = 24601;
    static constexpr uint16_t REG_CURRENT_LIMIT = 24602;
    static constexpr uint16_t REG_RESET = 24603;

    struct MapEntry {
        uint16_t address;
        uint16_t *value; // the mbDataSave value the register shows
    };

    CModbusTCPPlatFormThread(int pile, const QString &name);
    ~CModbusTCPPlatFormThread() override;

    // Refreshes mbDataSave from the records and copies it into the image.
    void DataProcess();
    // Computes every mapped value from the records of gun 1.
    void RegDataMapping();
    // State bits: 0 the first word (register 1), 1 the second (register 2), other 0.
    static uint16_t DataProcess_BitAddrProc(unsigned char which, const Gun_Data_struct &d);
    // Register 8257.
    static uint16_t getPileRunMode(const Gun_Data_struct *d);
    // Register 8258; bits = the first state word masked with 0x1C.
    static uint16_t getPilePowerAndIBS_Stat(const Gun_Data_struct *d, unsigned short bits);
    static uint8_t getDiscreteInputsRegisters_mask(unsigned short shift);

    // Answers one request frame (nothing for a frame that is not one whole request).
    void handleModbusTcpRequest(const QByteArray &frame);
    QByteArray handleReadDiscreteInputsRegisters(uint16_t start, const QByteArray &data);
    QByteArray handleReadHoldingRegisters(uint16_t start, const QByteArray &data);
    QByteArray handleReadInputRegisters(uint16_t start, const QByteArray &data);
    QByteArray handleWriteSingleRegister(uint16_t start, const QByteArray &data);
    QByteArray handleWriteMultipleRegisters(uint16_t start, const QByteArray &data);

    // Runs the hook of a written register (24600 to 24603); nothing for others.
    void FuncWhenRegWrite(unsigned short address);
    // Exception code of a write refused whole (nothing of it is written):
    // 02 when it reaches a register outside 24600..24603; 03 when it puts a
    // value other than 0 or 1 into 24600 or 24603, or sets gun 1's power or
    // current limit above the gun's rated maximum; 0 otherwise.
    uint8_t refusedWrite(const modbus::Operation &op) const;
    void ElectricExe();
    void PowerLimit();
    void AmpLimit();
    void PileReset();

    // A register of the image (tests read it after the thread stopped).
    uint16_t reg(int address) const { return mbImage[uint16_t(address)]; }
    // Ends the thread and waits for it (tests; the station's runs for ever).
    void stopAndWait();

protected:
    void run() override;

private:
    // What the thread keeps of a connected client.
    struct ClientState {
        modbus::RequestAssembler assembler;
        QList<QByteArray> waiting; // whole requests whose answers have no room yet
        qint64 lastMs = 0; // its last bytes (or its connection)
        qint64 frameStartMs = 0; // the first bytes of its incomplete request
        qint64 stalledSinceMs = 0; // while requests wait: since its answers last moved
        quint32 connection = 0; // number of its connection, tags its socket's events
        uint32_t events = 0; // what the wait watches on its socket
    };
    // Serves the listening socket and the clients until the thread stops
    // (CModbusTCPPlatFormThread_serve.cpp); false when it cannot wait.
    bool serveClients();
    void acceptClients();
    // The client quiet longest (the earlier connection of two as quiet).
    int quietestClient() const;
    void serveClient(int slot, uint32_t events);
    void readClient(int slot);
    // Answers the client's waiting requests while its send buffer has room,
    // then sets what the wait watches on its socket.
    void answerWaiting(int slot);
    void watch(int slot);
    // Drops the clients whose idle, frame or stall time ran out; the earliest
    // due time of the ones left.
    qint64 expireClients(qint64 now);
    // Waits ms on the wake event; false when the thread is to stop.
    bool pause(quint32 ms);
    bool stopping() const { return isInterruptionRequested(); }
    void send(const QByteArray &frame);
    // The mapped value of an address; null for an address outside the table.
    uint16_t *mappedValue(uint16_t address);
    void setMapped(uint16_t address, uint16_t value);
    uint16_t mapped(uint16_t address);
    // The blocks of RegDataMapping, in register order.
    void mapWorkState(const Gun_Data_struct &d);
    void mapGunRatings(qint64 offsetSecs);
    void mapChargeValues(const Gun_Data_struct &d, const Gun_Data_record &rec, bool charging, qint64 offsetSecs);
    void mapMeterValues(const Gun_Data_struct &d, bool charging);

    const int32_t m_pile;
    uint16_t mbImage[IMAGE_SIZE];
    char m_recvBuf[RECV_BUFFER];
    int m_slot = -1; // the client whose request is being answered
    ClientState m_clients[ModbusTcp_Socket::MAX_CLIENTS];
    int m_epoll = -1; // the wait's set while serving
    quint32 m_connections = 0;
    uint16_t mbDataSave[MAP_SIZE];
    MapEntry modbusMappingArray[MAP_SIZE];
};

// Creates and starts the Modbus thread of the pile once; later calls do nothing.
void ModbusTcp_Thread_create(int pile);
