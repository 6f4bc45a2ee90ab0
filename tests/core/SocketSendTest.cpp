// Frames written to a stream socket by the station's TCP servers: a try after
// a send cut short sends only the rest, and only on the connection the frame
// began on; the peer never reads a byte twice.
#include "runtime/SocketSend.h"
#include "runtime/TcpServerSocket.h"

#include <QByteArray>
#include <QMutex>

#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A connected loopback TCP pair with small buffers; the station's end never
// waits, so a full buffer cuts a send short at once.
struct LoopbackPair {
    int station = -1;
    int peer = -1;
    bool connected = false;

    LoopbackPair()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        const bool listening = ::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0
                               && ::listen(listener, 1) == 0
                               && ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) == 0;
        peer = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;
        ::setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        if (listening && ::connect(peer, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
            station = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        connected = station >= 0;
        ::setsockopt(station, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ::fcntl(station, F_SETFL, ::fcntl(station, F_GETFL) | O_NONBLOCK);
    }
    ~LoopbackPair()
    {
        ::close(station);
        ::close(peer);
    }
    LoopbackPair(const LoopbackPair &) = delete;
    LoopbackPair &operator=(const LoopbackPair &) = delete;

    // What the peer reads within timeoutMs of waiting for the first byte.
    QByteArray read(int timeoutMs)
    {
        QByteArray out;
        pollfd p{peer, POLLIN, 0};
        while (::poll(&p, 1, out.isEmpty() ? timeoutMs : 0) > 0) {
            char buf[4096];
            const ssize_t n = ::recv(peer, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            out.append(buf, int(n));
        }
        return out;
    }
};

// Bytes that differ along the frame, so that a repeated stretch shows.
QByteArray frameOf(int size)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i)
        out[i] = char((i * 7 + i / 251) & 0xFF);
    return out;
}

// Tries the frame as the module link's writer does, the peer reading between
// tries, until it went whole; everything the peer read.
QByteArray sendWhileThePeerReads(LoopbackPair &pair, QMutex &lock, std::atomic<int> &slot, const QByteArray &frame,
                                 tcu::SendProgress &progress)
{
    QByteArray got;
    bool sent = false;
    for (int i = 0; i < 10000 && !sent; ++i) {
        sent = tcu::sendOnSocket(lock, slot, frame.constData(), size_t(frame.size()), progress);
        got += pair.read(sent ? 0 : 1000);
    }
    EXPECT_TRUE(sent);
    while (got.size() < frame.size()) {
        const QByteArray more = pair.read(5000);
        if (more.isEmpty())
            break;
        got += more;
    }
    return got;
}

} // namespace

TEST(SocketSend, ATryAfterASendCutShortSendsOnlyTheRest)
{
    LoopbackPair pair;
    ASSERT_TRUE(pair.connected);
    QMutex lock;
    std::atomic<int> slot{pair.station};
    const QByteArray frame = frameOf(512 * 1024);
    tcu::SendProgress progress;
    ASSERT_FALSE(tcu::sendOnSocket(lock, slot, frame.constData(), size_t(frame.size()), progress));
    ASSERT_GT(progress.done, 0U);
    ASSERT_LT(progress.done, size_t(frame.size()));

    const QByteArray got = sendWhileThePeerReads(pair, lock, slot, frame, progress);
    EXPECT_EQ(progress.done, size_t(frame.size()));
    ASSERT_EQ(got.size(), frame.size());
    EXPECT_TRUE(got == frame) << "the peer's stream differs from byte "
                              << std::mismatch(got.begin(), got.end(), frame.begin()).first - got.begin();
    slot.store(-1);
}

// The descriptor number of a connection since replaced may come back for the
// new one: the frame starts over there, whole.
TEST(SocketSend, AFrameBegunOnAReplacedConnectionStartsOverOnTheNewOne)
{
    LoopbackPair first;
    LoopbackPair second;
    ASSERT_TRUE(first.connected && second.connected);
    QMutex lock;
    std::atomic<int> slot{first.station};
    const QByteArray frame = frameOf(512 * 1024);
    tcu::SendProgress progress;
    ASSERT_FALSE(tcu::sendOnSocket(lock, slot, frame.constData(), size_t(frame.size()), progress));
    ASSERT_GT(progress.done, 0U);
    // The new connection under the old number.
    ASSERT_EQ(::dup2(second.station, first.station), first.station);

    const QByteArray got = sendWhileThePeerReads(second, lock, slot, frame, progress);
    ASSERT_EQ(got.size(), frame.size());
    EXPECT_TRUE(got == frame);
    slot.store(-1);
}
