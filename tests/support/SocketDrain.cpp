/*
 * Waits until the bytes written on a socket have been read by its peer in the same process.
 * readByOtherEnd() polls: each round finds the peer's descriptor with otherEnd(), then asks the
 * kernel how much is queued on either side. It relies on Linux's /proc/self/fd and SIOCOUTQ.
 */
#include "SocketDrain.h"

#include "Eventually.h"

#include <QDir>

#include <cstring>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace testsupport {

namespace {

struct Address {
    sockaddr_storage storage{};
    // In and out: the room available before the call, the real address size after it.
    socklen_t length = sizeof(sockaddr_storage);
    bool operator==(const Address &o) const
    {
        return length == o.length && std::memcmp(&storage, &o.storage, length) == 0;
    }
};

bool localOf(int fd, Address &a) { return ::getsockname(fd, reinterpret_cast<sockaddr *>(&a.storage), &a.length) == 0; }

bool remoteOf(int fd, Address &a)
{
    return ::getpeername(fd, reinterpret_cast<sockaddr *>(&a.storage), &a.length) == 0;
}

// The socket of this process at the other end of fd's link; -1 when none.
int otherEnd(int fd)
{
    Address local, remote;
    if (!localOf(fd, local) || !remoteOf(fd, remote))
        return -1;
    // The links of sockets in this folder point to no real path, and QDir lists such broken links
    // only with QDir::System.
    const QStringList fds =
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : fds) {
        bool number = false;
        const int n = name.toInt(&number);
        struct stat st {};
        if (!number || n == fd || ::fstat(n, &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        Address theirLocal, theirRemote;
        // The ends must mirror each other: 5000 to 6000 here is 6000 to 5000 there.
        if (localOf(n, theirLocal) && remoteOf(n, theirRemote) && theirLocal == remote && theirRemote == local)
            return n;
    }
    return -1;
}

} // namespace

bool readByOtherEnd(int fd, int timeoutMs)
{
    return eventually(
        [fd] {
            // Nothing unacknowledged on this side, nothing unread on the other.
            const int other = otherEnd(fd);
            int unsent = -1;
            int unread = -1;
            // The order matters: once all is acknowledged, the bytes have reached the other
            // socket, so an empty queue there means they were read and not that they are still on
            // their way.
            return other >= 0 && ::ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent == 0
                   && ::ioctl(other, FIONREAD, &unread) == 0 && unread == 0;
        },
        timeoutMs);
}

} // namespace testsupport
