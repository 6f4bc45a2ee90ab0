// Transport of the Modbus TCP server, per pile index (0 DC, 1 AC): the
// listening socket on every local address and up to MAX_CLIENTS accepted
// clients, each in a slot of its own, receives that never block, and sends
// under the slot's lock. Keeps _SYS_pile_Data::modbusLinkFlag: 1 exactly
// while a client is connected. Only the Modbus thread of the pile calls these.
#pragma once

#include <QMutex>
#include <atomic>
#include <cstdint>

class ModbusTcp_Socket {
public:
    static constexpr int PILES = 2;
    // Clients served at once: a reader left connected does not lock the
    // others out, and a few sockets bound what the station spends on them.
    static constexpr int MAX_CLIENTS = 4;
    static constexpr int SEND_BUFFER = 4096;
    static constexpr int SEND_ATTEMPTS = 10;
    static constexpr quint16 DEFAULT_PORT = 502;
    // acceptClient: a client came while every slot was taken (it is closed).
    static constexpr int SLOTS_FULL = -2;

    // 1 when the listening socket was opened now; -1 when it is open already,
    // the pile is not 0 or 1, or it cannot be opened (port in use).
    static int ModbusTcp_Server_Open_Socket(int pile);
    // The listening socket; -1 when none is open.
    static int listenerFd(int pile);
    // Opens the listening socket when needed, then takes one waiting client
    // into a free slot without waiting: the slot; -1 when no client waits or
    // the listener cannot be opened; SLOTS_FULL when every slot is taken.
    static int ModbusTcp_Server_Connec(int pile);
    // The client socket of the slot; -1 when the slot is free.
    static int clientFd(int pile, int slot);
    // One receive of at most `size` bytes without waiting: the byte count,
    // 0 when the client closed (the slot is then freed), -1 when nothing is
    // there, -2 on an error (the slot is then freed).
    static int ModbusTcp_Server_Recv(int pile, int slot, char *buf, int size);

    // The send locks exist for the life of the process; nothing to create.
    static void Init_ModbusTcp_Socket_Send_Locket(int pile);
    // Copies the frame into the pile's send buffer and sends it to the slot's
    // client, under the pile's send lock. Frames longer than the buffer are
    // not sent.
    static void ModbusTcp_Server_Send(int pile, int slot, const char *data, int len);
    // Sends the whole frame while the slot's client is connected, up to 10
    // tries a short pause apart; false when every try failed or no client is there.
    static bool ModbusTcp_ServerSend_Fct(int pile, int slot, const char *data, int len);

    static QMutex ModbusTcp_Server_Send_Locket[PILES];
    static char mbSend_buff[PILES][SEND_BUFFER];

    // Port the server of the pile listens on: modbusTcpServerPort, or the
    // station's Modbus listen port when that is 0 or 502.
    static quint16 listenPortOf(int pile);
    // Port the listening socket is bound to; 0 when none is open.
    static int boundPort(int pile);
    // Clients connected now.
    static int clientCount(int pile);
    // Closes the slot's client; the link flag follows the clients left.
    static void closeClient(int pile, int slot);
    // Closes every client and clears the link flag.
    static void closeClients(int pile);
    // Shuts every socket down so that a wait on them ends at once (stopping
    // the thread); they are closed by closeAll.
    static void shutdownAll(int pile);
    // Closes every socket and clears the link flag (tests and tools).
    static void closeAll(int pile);

private:
    static bool validPile(int pile) { return pile == 0 || pile == 1; }
    static bool validSlot(int slot) { return slot >= 0 && slot < MAX_CLIENTS; }
    static void updateLinkFlag(int pile);

    static std::atomic<int> ModbusTcpServerSocket[PILES];
    static std::atomic<int> ModbusTcpclientSocket[PILES][MAX_CLIENTS];
    static QMutex s_clientLock[PILES][MAX_CLIENTS]; // closing and using a client socket
};
