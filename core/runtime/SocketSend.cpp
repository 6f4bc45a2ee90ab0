/*
 * Both functions repeat a send() that a signal interrupted; sendAll loops until everything went,
 * while sendNow returns after one transfer.
 */
#include "runtime/SocketSend.h"

#include <cerrno>
#include <sys/socket.h>

namespace tcu {

bool sendAll(int fd, const void *data, std::size_t length, std::size_t &done)
{
    const char *bytes = static_cast<const char *>(data);
    while (done < length) {
        const ssize_t n = ::send(fd, bytes + done, length - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Counted after each partial write: if 300 of 1000 bytes went before a failure, done stays
        // 300.
        done += std::size_t(n);
    }
    return true;
}

ssize_t sendNow(int fd, const void *data, std::size_t length)
{
    for (;;) {
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

} // namespace tcu
