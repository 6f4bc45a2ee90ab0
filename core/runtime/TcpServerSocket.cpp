/*
 * Carries a plain TCP server from listener to frame sending: a listener is opened, a client taken
 * from it, bytes received against a deadline, and frames written to a descriptor kept in an atomic
 * slot. The two waiting functions loop the same way, asking the station clock for readability and
 * giving up once the monotonic deadline has passed. Replacing and sending must be given the same
 * mutex, since that is what keeps a descriptor open while a frame is being written to it.
 */
#include "runtime/TcpServerSocket.h"

#include "runtime/Clock.h"
#include "runtime/SocketSend.h"

#include <QMutex>
#include <QMutexLocker>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tcu {

namespace {

constexpr int kBacklog = 2;

bool retryable(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

} // namespace

int openListener(quint16 port, ListenStep &failed)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        failed = ListenStep::Socket;
        return -1;
    }
    // Without address reuse, bind can fail after a restart while old connections on the port are
    // still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        failed = ListenStep::Bind;
        return -1;
    }
    if (::listen(fd, kBacklog) != 0) {
        ::close(fd);
        failed = ListenStep::Listen;
        return -1;
    }
    return fd;
}

int acceptClient(int listenFd, qint64 deadlineMs, quint32 stepMs)
{
    for (;;) {
        if (clock().waitReadable(listenFd, deadlineMs, stepMs)) {
            const int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                timeval tv{1, 0}; // a client that stops reading must not hold its writer
                ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
                return client;
            }
            // ECONNABORTED concerns one queued client that gave up; the listener still works, so
            // the wait goes on.
            if (!retryable(errno) && errno != ECONNABORTED)
                return -1;
        }
        if (monoMs() >= deadlineMs)
            return -1;
    }
}

int recvUntil(int fd, void *buffer, int size, qint64 deadlineMs, quint32 stepMs)
{
    for (;;) {
        if (clock().waitReadable(fd, deadlineMs, stepMs)) {
            // A readable report can be stale, so the receive must not block; EAGAIN leads back to
            // the deadline test.
            const ssize_t n = ::recv(fd, buffer, size_t(size), MSG_DONTWAIT);
            if (n >= 0)
                return int(n);
            if (!retryable(errno))
                return -1;
        }
        if (monoMs() >= deadlineMs)
            return -1;
    }
}

int boundPort(int fd)
{
    if (fd < 0)
        return 0;
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return 0;
    return ntohs(addr.sin_port);
}

void replaceSocket(QMutex &lock, std::atomic<int> &slot, int fd)
{
    QMutexLocker locker(&lock);
    const int old = slot.exchange(fd);
    if (old >= 0)
        ::close(old);
}

bool sendOnSocket(QMutex &lock, const std::atomic<int> &slot, const void *data, std::size_t length,
                  SendProgress &progress)
{
    QMutexLocker locker(&lock);
    const int fd = slot.load();
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return false;
    const auto socket = static_cast<unsigned long>(st.st_ino);
    // If 40 of 100 bytes went on descriptor 7, the same inode resumes at 40; a new connection also
    // numbered 7 has another inode and starts at 0.
    if (fd != progress.fd || socket != progress.socket)
        progress = SendProgress{fd, socket, 0};
    return sendAll(fd, data, length, progress.done);
}

} // namespace tcu
