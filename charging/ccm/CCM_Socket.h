// The station's TCP side of the charger-module link, per module kind (0 DC,
// 1 AC): listening, accepting one module, receiving raw bytes for the reader,
// sending whole frames for the writer, and the answer bits through which a
// command's sender waits for the module's answer. Every fixed wait runs on
// the station clock (runtime/Clock.h).
#pragma once

#include "runtime/WakeEvent.h"

#include <QMutex>
#include <atomic>
#include <cstdint>

class CCM_Socket {
public:
    static constexpr int KINDS = 2;
    static constexpr int SEND_BUFFER = 4096;
    static constexpr int ANSWER_POLLS = 300; // of 10 ms: 3 s
    static constexpr int RECV_TIMEOUT_SEC = 10;
    static constexpr int RECV_ATTEMPTS = 3;
    static constexpr int SEND_ATTEMPTS = 10;

    enum class AnswerWait { Answered, TimedOut, LinkDown };

    // 1 when the listening socket was created; -1 when it exists already, the
    // kind is unknown or creation failed.
    static int CCM_Server_Open_Socket(int m);
    // Waits once (30, 40, 50, 30, ... s) for a module; 1 when one connected.
    static int waitCCM_Connect(int m);
    // Returns once a module is connected.
    static void CCM_Server_Connec(int m);
    // Bytes received (> 0), 0 when the peer closed, negative on failure.
    static int CCM_Server_Recv(int m, uint8_t *buffer, int size);

    static void Init_CCM_Socket_Send_Locket(int m);
    // Sends one frame under the send lock; 1 when sent.
    static int CCM_ServerSend(int m, const uint8_t *data, int length);
    static int CCM_ServerSend_Fct(int m, const uint8_t *data, int length);

    static void SemPost(int m, unsigned bit);
    static void SemClear(int m, unsigned bit);
    static bool GetRecvCpltFlg(int m, unsigned bit);
    // Waits up to 3 s for the answer bit; timedOut is 1 only when the time ran
    // out (0 when answered or when the link went down).
    static AnswerWait SemPend(int m, unsigned bit, int &timedOut);

    static void Set_bit(uint64_t &word, unsigned bit) { word |= uint64_t(1) << (bit % 64); }
    static void Clear_bit(uint64_t &word, unsigned bit) { word &= ~(uint64_t(1) << (bit % 64)); }
    static bool Get_bit(uint64_t word, unsigned bit) { return (word >> (bit % 64)) & 1; }

    // Closes the module connection (the reader does this when the link is lost).
    static void closeClient(int m);
    // Sets the link flag of the kind; a change wakes the writer, the gun
    // threads and every answer wait.
    static void setLink(int m, bool up);
    // Accept time-out of the next wait, seconds.
    static int relinkSeconds() { return tst_Relink_Sec.load(); }
    // Port the listening socket of the kind is bound to; 0 when it has none.
    static int boundPort(int m);
    // Closes both sockets of the kind and resets its state, so that a test or
    // a tool can open it again on another port.
    static void closeAll(int m);

    static std::atomic<uint64_t> recvCpltFlg[KINDS];
    static std::atomic<int> tst_Relink_Sec;
    static std::atomic<int> CCM_Server_Recv_timeOut_Cnt;
    static QMutex CCM_Server_Send_Locket[KINDS];

private:
    static int acceptOnce(int m, int timeoutSec);
    static bool validKind(int m) { return m == 0 || m == 1; }

    static std::atomic<int> s_listenFd[KINDS];
    static std::atomic<int> s_clientFd[KINDS];
    static QMutex s_clientLock[KINDS]; // guards closing and using the client socket
    static uint8_t s_sendBuf[KINDS][SEND_BUFFER];
    // Posted with every answer bit and link change; answer waits wait on it.
    static tcu::WakeEvent s_answers[KINDS];
};
