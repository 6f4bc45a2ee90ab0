// Transport of the Modbus TCP server, per pile index (0 DC, 1 AC): the
// listening socket on every local address, one accepted client at a time,
// receives that wait on the socket with a time-out, and sends under a lock.
// Keeps _SYS_pile_Data::modbusLinkFlag: 1 exactly while a client is connected.
// Only the Modbus thread of the pile calls these.
#pragma once

#include <QMutex>
#include <atomic>
#include <cstdint>

class ModbusTcp_Socket {
public:
    static constexpr int PILES = 2;
    static constexpr int SEND_BUFFER = 4096;
    static constexpr int SEND_ATTEMPTS = 10;
    static constexpr quint16 DEFAULT_PORT = 502;

    // 1 when the listening socket was opened now; -1 when it is open already,
    // the pile is not 0 or 1, or it cannot be opened (port in use).
    static int ModbusTcp_Server_Open_Socket(int pile);
    // Waits up to the accept time-out for one client; 1 when one connected.
    static int waitModbusTcp_Connect(int pile);
    // Opens the listening socket when needed, then waits for a client; 1 when
    // a client is connected, else -1.
    static int ModbusTcp_Server_Connec(int pile);
    // One receive of at most `size` bytes, waiting up to the receive time-out
    // for the socket to become readable: the byte count, 0 when the client
    // closed, negative on error or time-out (the client is then closed).
    static int ModbusTcp_Server_Recv(int pile, char *buf, int size);

    // The send locks exist for the life of the process; nothing to create.
    static void Init_ModbusTcp_Socket_Send_Locket(int pile);
    // Copies the frame into the pile's send buffer and sends it, under the
    // pile's send lock. Frames longer than the buffer are not sent.
    static void ModbusTcp_Server_Send(int pile, const char *data, int len);
    // Sends the whole frame while a client is connected, up to 10 tries a
    // short pause apart; false when every try failed or no client is there.
    static bool ModbusTcp_ServerSend_Fct(int pile, const char *data, int len);

    static QMutex ModbusTcp_Server_Send_Locket[PILES];
    static char mbSend_buff[PILES][SEND_BUFFER];

    // Port the server of the pile listens on: modbusTcpServerPort, or the
    // station's Modbus listen port when that is 0 or 502.
    static quint16 listenPortOf(int pile);
    // Port the listening socket is bound to; 0 when none is open.
    static int boundPort(int pile);
    // Closes the client connection and clears the link flag.
    static void closeClient(int pile);
    // Shuts both sockets down so that a wait on them ends at once (stopping
    // the thread); they are closed by closeAll.
    static void shutdownAll(int pile);
    // Closes both sockets and clears the link flag (tests and tools).
    static void closeAll(int pile);

private:
    static bool validPile(int pile) { return pile == 0 || pile == 1; }

    static std::atomic<int> ModbusTcpServerSocket[PILES];
    static std::atomic<int> ModbusTcpclientSocket[PILES];
    static QMutex s_clientLock[PILES];   // closing and using the client socket
};
