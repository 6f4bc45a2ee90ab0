#include "FreePort.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <fstream>
#include <mutex>
#include <random>
#include <string>

namespace testsupport {

namespace {

constexpr quint16 kFirstPort = 20000;
constexpr quint16 kDefaultEphemeralStart = 32768;
// Claims a process holds at once: its servers listen long before it has
// picked that many more ports.
constexpr size_t kHeldClaims = 64;
const char kClaimDir[] = "/tmp/tcu-test-ports";

// Test processes running side by side claim each port they hand out by a
// lock on a file of its own, so two of them never start servers on one port
// (a bind check alone leaves the time until the server listens open). The
// system drops a process's locks when it ends.
bool claim(quint16 port)
{
    static std::mutex lock;
    static std::deque<int> held;
    static const bool dirReady = ::mkdir(kClaimDir, 0777) == 0 || errno == EEXIST;
    if (!dirReady)
        return true; // no claims possible: the bind check alone
    const std::string path = std::string(kClaimDir) + '/' + std::to_string(port);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false; // another process (or this one, not long ago) has it
    }
    std::lock_guard<std::mutex> guard(lock);
    held.push_back(fd);
    if (held.size() > kHeldClaims) {
        ::close(held.front());
        held.pop_front();
    }
    return true;
}

// True when nothing holds the port on loopback right now.
bool canBind(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

quint16 ephemeralStart()
{
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    unsigned low = 0;
    if (range >> low && low > kFirstPort + 1000u && low <= 65535u)
        return static_cast<quint16>(low);
    return kDefaultEphemeralStart;
}

quint16 kernelPick()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
                    && ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0;
    ::close(fd);
    return ok ? ntohs(a.sin_port) : 0;
}

} // namespace

quint16 freePort()
{
    // Below the kernel's ephemeral range: a port picked there is free only
    // until some outgoing connection (of this test, a parallel one or a
    // station under test) takes it as its local port, and the server started
    // on it then fails with "address in use". A random start per process
    // keeps test processes running side by side apart and a claim keeps them
    // off each other's ports; each pick moves on so one process never hands
    // out a port twice before its server listens.
    static const quint16 span = static_cast<quint16>(ephemeralStart() - kFirstPort);
    static std::atomic<unsigned> next{std::random_device{}() ^ static_cast<unsigned>(::getpid())};
    for (unsigned tries = 0; tries < span; ++tries) {
        const auto port = static_cast<quint16>(kFirstPort + next.fetch_add(1) % span);
        if (claim(port) && canBind(port))
            return port;
    }
    return kernelPick();
}

} // namespace testsupport
