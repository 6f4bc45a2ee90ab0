#include "runtime/SocketSend.h"

#include <cerrno>
#include <sys/socket.h>
#include <sys/types.h>

namespace tcu {

bool sendAll(int fd, const void *data, std::size_t length)
{
    const char *bytes = static_cast<const char *>(data);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::send(fd, bytes + done, length - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

} // namespace tcu
