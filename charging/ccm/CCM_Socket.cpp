/*
 * Accepts one charger module per kind on its own port and moves bytes both ways, keeping its state
 * in static arrays indexed by kind. CCM_Server_Connec() repeats opening and accepting until a
 * client socket is stored and setLink() marks the link up. Receiving reads that socket directly,
 * while CCM_ServerSend() goes through a per-kind lock and buffer and gives up when the link flag
 * drops. Answers form a separate handshake: the sender clears its bit, sends, then waits in
 * SemPend() until the bit is posted or the link falls.
 */
#include "ccm/CCM_Socket.h"

#include "ccm/CCM_WriteThread.h"
#include "ccm/CcmLog.h"
#include "records/GunRuntime.h"
#include "records/PileData.h"
#include "records/ThreadSlots.h"
#include "runtime/Clock.h"
#include "runtime/ListenPorts.h"
#include "runtime/TcpServerSocket.h"

#include <QDebug>
#include <QMutexLocker>

#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

std::atomic<uint64_t> CCM_Socket::recvCpltFlg[KINDS] = {{0}, {0}};
std::atomic<int> CCM_Socket::tst_Relink_Sec{30};
std::atomic<int> CCM_Socket::CCM_Server_Recv_timeOut_Cnt{0};
QMutex CCM_Socket::CCM_Server_Send_Locket[KINDS];
std::atomic<int> CCM_Socket::s_listenFd[KINDS] = {{-1}, {-1}};
std::atomic<int> CCM_Socket::s_clientFd[KINDS] = {{-1}, {-1}};
QMutex CCM_Socket::s_clientLock[KINDS];
// Filled under the send lock of its kind, which stays held while the retries still read the
// buffer.
uint8_t CCM_Socket::s_sendBuf[KINDS][SEND_BUFFER];
tcu::WakeEvent CCM_Socket::s_answers[KINDS];

namespace {

const QString PILE = QStringLiteral("Pile");
const QString CCM = QStringLiteral("CCM");
const QString SEND_SECTION = QStringLiteral("Dorvek_Send_CCM");

// Steps of a test clock that cannot block on the socket (the old polling).
constexpr quint32 ACCEPT_STEP_MS = 100;
constexpr quint32 RECV_STEP_MS = 20;
constexpr quint32 ANSWER_STEP_MS = 10;

QString kindPrefix(int m) { return m == 0 ? QStringLiteral("DC") : QStringLiteral("AC"); }

} // namespace

// The exchange returns the previous value, so of two threads setting the same state only the one
// that changed it does the wake-ups. The flag is stored before them, so a woken thread that
// rereads it finds the new state.
void CCM_Socket::setLink(int m, bool up)
{
    if (!validKind(m))
        return;
    const uint8_t was = g_SYS_pileData[m].CCM_Network_Status.exchange(up ? 1 : 0);
    if (was == (up ? 1 : 0))
        return;
    s_answers[m].post();
    if (CCM_WriteThread *w = CCM_WThread[m])
        w->wake();
    wakeGuns(m);
}

int CCM_Socket::CCM_Server_Open_Socket(int m)
{
    if (!validKind(m)) {
        ccm::logRow(PILE, 0, CCM, QStringLiteral("CCM_TYPE"), QStringLiteral("Error"));
        return -1;
    }
    // An open listener is kept, so repeated calls from the connect loop do not bind again.
    if (s_listenFd[m].load() >= 0)
        return -1;

    tcu::ListenStep failed = tcu::ListenStep::Socket;
    const int fd = tcu::openListener(tcu::listenPort(m == 0 ? tcu::ListenPort::CcmDc : tcu::ListenPort::CcmAc), failed);
    ccm::logRow(PILE, 0, CCM, m == 0 ? QStringLiteral("CCM_DC_Sever_Prot") : QStringLiteral("CCM_AC_Sever_Prot"),
                QStringLiteral("Open"));
    if (fd < 0) {
        if (failed == tcu::ListenStep::Bind)
            ccm::logRow(PILE, 0, CCM, QStringLiteral("socket_Sever_bind"), QStringLiteral("Error"));
        else if (failed == tcu::ListenStep::Listen)
            ccm::logRow(PILE, 0, CCM, QStringLiteral("socket_Sever_listen"), QStringLiteral("Error"));
        return -1;
    }
    s_listenFd[m].store(fd);
    return 1;
}

int CCM_Socket::waitCCM_Connect(int m)
{
    if (!validKind(m))
        return -1;
    const int fd = s_listenFd[m].load();
    // The link goes down before the listener is checked, so answer waits end even when there is
    // nothing to accept on.
    setLink(m, false);
    if (fd < 0)
        return -1;

    // Rotate the accept time-out: 30, 40, 50, 30, ...
    const int timeoutSec = tst_Relink_Sec.load();
    // This wait uses the old value and the next one is stored: 50 + 10 is not below 60, so 50 is
    // followed by 30. Both kinds share the one value.
    tst_Relink_Sec.store(timeoutSec + 10 < 60 ? timeoutSec + 10 : 30);

    if (qgetenv("OPERATING_ENVIRONMENT") != "PC") {
        static const char device[] = "eth1";
        if (::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device, sizeof device) != 0)
            return -1;
    }
    ccm::logRow(PILE, 0, CCM, kindPrefix(m) + QStringLiteral("_CCM_client_sock_eth1"), QStringLiteral("Ok"));
    return acceptOnce(m, timeoutSec);
}

int CCM_Socket::acceptOnce(int m, int timeoutSec)
{
    const int client =
        tcu::acceptClient(s_listenFd[m].load(), tcu::monoMs() + qint64(timeoutSec) * 1000, ACCEPT_STEP_MS);
    if (client < 0)
        return -1;
    // The client socket is stored before the link is raised, because senders test the link flag
    // first and then use the socket.
    tcu::replaceSocket(s_clientLock[m], s_clientFd[m], client);
    tst_Relink_Sec.store(30);
    ccm::logRow(PILE, 0, CCM, kindPrefix(m) + QStringLiteral("_CCM_client_sock"), QStringLiteral("Ok"));
    setLink(m, true);
    return 1;
}

void CCM_Socket::CCM_Server_Connec(int m)
{
    if (!validKind(m))
        return;
    for (;;) {
        qInfo().noquote() << QStringLiteral("waiting for the %1 module to connect").arg(ccm::moduleKindName(m));
        // The result is ignored because -1 also means that the listener is already open; a missing
        // one makes the wait below fail at once, and the pause then keeps the loop from spinning.
        CCM_Server_Open_Socket(m);
        if (waitCCM_Connect(m) == 1)
            return;
        tcu::sleepMs(200);
    }
}

// Each attempt has its own 10 s deadline, so a silent module can hold the caller for about 30 s.
// Received bytes are returned at once and need not be a whole frame. The third attempt decides a
// failure: 0 leaves the socket open, a negative result closes it.
int CCM_Socket::CCM_Server_Recv(int m, uint8_t *buffer, int size)
{
    if (!validKind(m) || !buffer || size <= 0)
        return -1;
    for (int attempt = 1; attempt <= RECV_ATTEMPTS; ++attempt) {
        const int fd = s_clientFd[m].load();
        if (fd < 0)
            return -1; // closed connection: fail at once

        const int n = tcu::recvUntil(fd, buffer, size, tcu::monoMs() + qint64(RECV_TIMEOUT_SEC) * 1000, RECV_STEP_MS);
        if (n > 0) {
            CCM_Server_Recv_timeOut_Cnt.store(0);
            return n;
        }
        if (n == 0) {
            if (attempt == RECV_ATTEMPTS)
                return 0;
            continue;
        }
        if (attempt == RECV_ATTEMPTS) {
            closeClient(m);
            // Only the first failure since the last successful receive is logged; later ones just
            // raise the count.
            if (CCM_Server_Recv_timeOut_Cnt.load() == 0)
                ccm::logRow(PILE, 0, CCM, m == 0 ? QStringLiteral("recv_DC_CCM") : QStringLiteral("recv_AC_CCM"),
                            QStringLiteral("Timout"));
            CCM_Server_Recv_timeOut_Cnt.fetch_add(1);
            return -1;
        }
    }
    return -1;
}

void CCM_Socket::Init_CCM_Socket_Send_Locket(int)
{
    // The send locks exist for the life of the process; nothing to create.
}

int CCM_Socket::CCM_ServerSend(int m, const uint8_t *data, int length)
{
    if (!validKind(m) || !data || length <= 0 || length > SEND_BUFFER)
        return 0;
    // Held across the copy and all retries, so frames sent through here by different threads do
    // not mix in the stream.
    QMutexLocker lock(&CCM_Server_Send_Locket[m]);
    std::memcpy(s_sendBuf[m], data, size_t(length));
    return CCM_ServerSend_Fct(m, s_sendBuf[m], length);
}

int CCM_Socket::CCM_ServerSend_Fct(int m, const uint8_t *data, int length)
{
    if (!validKind(m) || !data || length <= 0)
        return 0;
    const QString kind = ccm::moduleKindName(m);
    // A try after one cut short sends only the rest: the module reads a stream.
    tcu::SendProgress progress;
    for (int attempt = 0; attempt < SEND_ATTEMPTS; ++attempt) {
        // Tested before each attempt, so a lost link ends the retries early.
        if (!g_SYS_pileData[m].CCM_Network_Status.load()) {
            ccm::logRow(PILE, 0, SEND_SECTION, QStringLiteral("CCM_Network_Status"),
                        QStringLiteral("[Dorvek_Send_CCM = %1] CCM_Network_Status=false exit Send").arg(kind));
            return 0;
        }
        const bool sent = tcu::sendOnSocket(s_clientLock[m], s_clientFd[m], data, size_t(length), progress);
        tcu::sleepMs(10);
        if (sent)
            return 1;
        // Limits the log to the frame: the length field, low byte first, plus 7. Bytes 10 and 0
        // give 17, and qMin() keeps a larger field from reading past the data.
        const int frameLen = length >= 6 ? qMin(length, int(data[4] | (data[5] << 8)) + 7) : length;
        ccm::logRow(PILE, 0, SEND_SECTION, QStringLiteral("CMD Data"),
                    QStringLiteral("[Dorvek_Send_CCM = %1][CMD = %2][Full][data = %3]")
                        .arg(kind, ccm::hexText(data + (length > 3 ? 3 : 0), 1), ccm::hexText(data, frameLen))
                        .toUpper());
    }
    return 0;
}

void CCM_Socket::SemPost(int m, unsigned bit)
{
    if (!validKind(m))
        return;
    // The bit is set before the post, so a woken waiter finds it.
    recvCpltFlg[m].fetch_or(uint64_t(1) << (bit % 64));
    s_answers[m].post();
}

void CCM_Socket::SemClear(int m, unsigned bit)
{
    if (validKind(m))
        recvCpltFlg[m].fetch_and(~(uint64_t(1) << (bit % 64)));
}

bool CCM_Socket::GetRecvCpltFlg(int m, unsigned bit) { return validKind(m) && Get_bit(recvCpltFlg[m].load(), bit); }

CCM_Socket::AnswerWait CCM_Socket::SemPend(int m, unsigned bit, int &timedOut)
{
    timedOut = 0;
    if (!validKind(m))
        return AnswerWait::LinkDown;
    // Woken by the answer bit or a link change, never later than 3 s.
    const qint64 due = tcu::monoMs() + qint64(ANSWER_POLLS) * ANSWER_STEP_MS;
    const bool ended = s_answers[m].waitUntil(
        [m, bit] { return GetRecvCpltFlg(m, bit) || !g_SYS_pileData[m].CCM_Network_Status.load(); }, due,
        ANSWER_STEP_MS);
    // Tested before the reason the wait ended, so an answer arriving together with a link loss or
    // the deadline still counts. The bit stays set, so SemClear() must run before the next command
    // that uses it.
    if (GetRecvCpltFlg(m, bit))
        return AnswerWait::Answered;
    if (ended) {
        ccm::logRow(PILE, 0, SEND_SECTION, QStringLiteral("CCM_Network_Status"),
                    QStringLiteral("[Dorvek_Send_CCM = %1] CCM_Network_Status=false  exit SemPend")
                        .arg(ccm::moduleKindName(m)));
        return AnswerWait::LinkDown;
    }
    timedOut = 1;
    return AnswerWait::TimedOut;
}

void CCM_Socket::closeClient(int m)
{
    if (validKind(m))
        tcu::replaceSocket(s_clientLock[m], s_clientFd[m], -1);
}

int CCM_Socket::boundPort(int m) { return validKind(m) ? tcu::boundPort(s_listenFd[m].load()) : 0; }

void CCM_Socket::closeAll(int m)
{
    if (!validKind(m))
        return;
    closeClient(m);
    // Swapping in -1 first means that only one caller gets the descriptor to close.
    const int fd = s_listenFd[m].exchange(-1);
    if (fd >= 0)
        ::close(fd);
    setLink(m, false);
    recvCpltFlg[m].store(0);
    tst_Relink_Sec.store(30);
    CCM_Server_Recv_timeOut_Cnt.store(0);
}
