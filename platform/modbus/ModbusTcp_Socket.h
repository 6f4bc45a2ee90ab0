// Transport of the Modbus TCP server, per pile index (0 DC, 1 AC): the
// listening socket on every local address and up to MAX_CLIENTS accepted
// clients, each in a slot of its own, and receives and sends that never
// block: each client's answers wait in a send buffer of its own until its
// socket takes them. Keeps _SYS_pile_Data::modbusLinkFlag: 1 exactly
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
    // Answers kept for a client that reads slowly: a few of the largest. The
    // thread never waits on a client: what its socket does not take now
    // waits here, and while there is no room for another answer its
    // requests wait unread.
    static constexpr int SEND_BUFFER = 1024;
    // The kernel's send buffer of a client socket: a client that stops
    // reading holds this much of the station's memory, not megabytes.
    static constexpr int SOCKET_SEND_BUFFER = 16384;
    static constexpr quint16 DEFAULT_PORT = 502;
    // ModbusTcp_Server_Connec: a client came while every slot was taken and
    // none was to give way (it is closed).
    static constexpr int SLOTS_FULL = -2;

    // 1 when the listening socket was opened now; -1 when it is open already,
    // the pile is not 0 or 1, or it cannot be opened (port in use).
    static int ModbusTcp_Server_Open_Socket(int pile);
    // The listening socket; -1 when none is open.
    static int listenerFd(int pile);
    // Opens the listening socket when needed, then takes one waiting client
    // into a free slot without waiting: the slot; -1 when no client waits or
    // the listener cannot be opened. When every slot is taken, the client of
    // `replaceSlot` is closed and the new one takes its slot; SLOTS_FULL when
    // `replaceSlot` holds no client.
    static int ModbusTcp_Server_Connec(int pile, int replaceSlot = -1);
    // The client socket of the slot; -1 when the slot is free.
    static int clientFd(int pile, int slot);
    // One receive of at most `size` bytes without waiting: the byte count,
    // 0 when the client closed (the slot is then freed), -1 when nothing is
    // there, -2 on an error (the slot is then freed).
    static int ModbusTcp_Server_Recv(int pile, int slot, char *buf, int size);

    // The send locks exist for the life of the process; nothing to create.
    static void Init_ModbusTcp_Socket_Send_Locket(int pile);
    // Appends the frame to the slot's send buffer and sends what the socket
    // takes now, without waiting; the rest goes with ModbusTcp_ServerSend_Fct.
    // False when the client is gone (the slot is then freed) or the buffer
    // has no room for the whole frame (nothing of it is kept).
    static bool ModbusTcp_Server_Send(int pile, int slot, const char *data, int len);
    // Sends what the socket takes now of the slot's send buffer, without
    // waiting; what it does not take stays, in order. The bytes sent; -1 when
    // the client is gone (the slot is then freed).
    static int ModbusTcp_ServerSend_Fct(int pile, int slot);
    // Bytes of the slot's send buffer not sent yet, and the room left in it.
    static int pendingBytes(int pile, int slot);
    static int freeRoom(int pile, int slot) { return SEND_BUFFER - pendingBytes(pile, slot); }

    static QMutex ModbusTcp_Server_Send_Locket[PILES];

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
    // Under the pile's send lock.
    static int flush_(int pile, int slot);
    static void closeClient_(int pile, int slot);

    static std::atomic<int> ModbusTcpServerSocket[PILES];
    static std::atomic<int> ModbusTcpclientSocket[PILES][MAX_CLIENTS];
    static QMutex s_clientLock[PILES][MAX_CLIENTS]; // closing and using a client socket
    // Under the pile's send lock: each client's answers not sent yet.
    static char mbSend_buff[PILES][MAX_CLIENTS][SEND_BUFFER];
    static int s_sendLen[PILES][MAX_CLIENTS];
};
