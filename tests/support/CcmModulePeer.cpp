/*
 * Plays the module side of the station's TCP link. connectTo() opens the socket and starts a
 * reader thread, which cuts the byte stream into frames, drops those with a wrong checksum,
 * answers the known commands, records each one, wakes the waiting callers and then runs the
 * handler. m_lock guards the recorded commands, parameters, answer switches and handler;
 * m_sendLock keeps frames sent from different threads whole. close() ends the reader before the
 * socket is released, and a new connection goes through it first. The static payload builders
 * touch no shared state.
 */
#include "CcmModulePeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

// The two directions start with different bytes: the reader searches for the first mark, and
// reportFrame() writes the second.
const uint8_t kStationMagic[3] = {0xEA, 0x5A, 0xA5};
const uint8_t kModuleMagic[3] = {0xEB, 0xA5, 0x5A};
// The start/stop command: gun at byte 0, the stop flag at byte 11.
constexpr uint8_t kCmdStartStop = 0x09;
constexpr int kStartStopGunAt = 0;
constexpr int kStartStopStopAt = 11;

// Adds the bytes and keeps the low eight bits. The report 0x02 with the payload 01 sums to 0x1EE,
// so its checksum is 0xEE.
uint8_t sum(const uint8_t *b, int n)
{
    unsigned s = 0;
    for (int i = 0; i < n; ++i)
        s += b[i];
    return uint8_t(s);
}

// Low byte first: 0x0102 is stored as 02 01. The array must already reach past at + 1.
void le16(QByteArray &a, int at, uint16_t v)
{
    a[at] = char(v & 0xFF);
    a[at + 1] = char(v >> 8);
}

} // namespace

CcmModulePeer::CcmModulePeer()
{
    // The array has no initializer in the class, so it must be filled before a reader thread can
    // look at it.
    for (bool &a : m_auto)
        a = true;
}

CcmModulePeer::~CcmModulePeer() { close(); }

namespace {

// While nothing listens on a loopback port of the ephemeral range, a connect
// to it can be given that very port as its own and reach itself.
bool connectedToItself(int fd)
{
    // A connection to itself has the same address and port at both ends. If either call fails, it
    // counts as an ordinary connection.
    sockaddr_in own{};
    sockaddr_in peer{};
    socklen_t ownLen = sizeof own;
    socklen_t peerLen = sizeof peer;
    return ::getsockname(fd, reinterpret_cast<sockaddr *>(&own), &ownLen) == 0
           && ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLen) == 0 && own.sin_port == peer.sin_port
           && own.sin_addr.s_addr == peer.sin_addr.s_addr;
}

} // namespace

bool CcmModulePeer::connectTo(quint16 port, int timeoutMs, const char *host)
{
    // Joins an earlier reader; assigning a new thread to m_reader while it is still joinable would
    // end the process.
    close();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        ::inet_pton(AF_INET, host, &addr.sin_addr);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 && !connectedToItself(fd)) {
            // Descriptor and flags are set before the thread starts: the reader leaves at once on
            // a negative descriptor or a set stop flag, and close() above has just left both that
            // way.
            m_fd.store(fd);
            m_stop.store(false);
            m_closedByStation.store(false);
            m_reader = std::thread([this] { readLoop(); });
            return true;
        }
        ::close(fd);
        // Checked after the attempt, so even a timeout of 0 tries once. Each attempt uses a new
        // socket.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // the station may not listen yet: try again shortly
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void CcmModulePeer::close()
{
    // Set before the shutdown, so the end of stream that the reader then sees is not recorded as
    // the station closing. Must not be called from the command handler, which runs on the thread
    // joined here.
    m_stop.store(true);
    const int fd = m_fd.exchange(-1);
    // Shutdown wakes the reader out of poll(). The descriptor is closed only after the join, since
    // its number could otherwise be reused while the reader still holds it.
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
    if (m_reader.joinable())
        m_reader.join();
    if (fd >= 0)
        ::close(fd);
}

bool CcmModulePeer::caughtUp() const
{
    const int fd = m_fd.load();
    int unread = 0;
    // Without a connection only the busy flag counts. Otherwise the kernel must also report no
    // unread bytes, because data may have arrived that the reader has not yet marked.
    return !m_busy.load() && (fd < 0 || (::ioctl(fd, FIONREAD, &unread) == 0 && unread == 0));
}

void CcmModulePeer::setAutoAnswer(uint8_t commandCode, bool on)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_auto[commandCode] = on;
}

void CcmModulePeer::setCommandHandler(CommandHandler handler)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_handler = std::move(handler);
}

QByteArray CcmModulePeer::reportFrame(uint8_t code, const QByteArray &payload)
{
    // Layout: 3 mark bytes, code, length with the low byte first, payload, then the checksum over
    // everything before it. A payload of 300 bytes has the length bytes 2C 01 and makes a frame of
    // 307 bytes.
    QByteArray f;
    f.append(reinterpret_cast<const char *>(kModuleMagic), 3);
    f.append(char(code));
    f.append(char(payload.size() & 0xFF));
    f.append(char((payload.size() >> 8) & 0xFF));
    f.append(payload);
    f.append(char(sum(reinterpret_cast<const uint8_t *>(f.constData()), f.size())));
    return f;
}

bool CcmModulePeer::sendReport(uint8_t code, const QByteArray &payload) { return sendRaw(reportFrame(code, payload)); }

bool CcmModulePeer::sendRaw(const QByteArray &bytes)
{
    // Held until the last byte is out, because the reader's answers and a test's reports may be
    // sent at the same time and send() may take only part of a frame.
    std::lock_guard<std::mutex> lock(m_sendLock);
    const int fd = m_fd.load();
    if (fd < 0)
        return false;
    int done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed link into an error return instead of a SIGPIPE
        // that would end the process.
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += int(n);
    }
    return true;
}

void CcmModulePeer::readLoop()
{
    QByteArray buf;
    char chunk[4096];
    while (!m_stop.load()) {
        const int fd = m_fd.load();
        if (fd < 0)
            break;
        pollfd p{fd, POLLIN, 0};
        // The 50 ms limit lets the loop look at the stop flag even when the station is silent.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        m_busy.store(true);
        // Clears the busy flag on every way out of this pass, including continue and break.
        struct Idle {
            std::atomic<bool> &busy;
            ~Idle() { busy.store(false); }
        } idle{m_busy};
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                m_closedByStation.store(!m_stop.load());
                break;
            }
            continue;
        }
        buf.append(chunk, int(n));
        // Cut station frames: magic, code, length, payload, checksum; the
        // byte 0x00 after each frame is skipped by the magic search.
        int pos = 0;
        for (;;) {
            const int at = buf.indexOf(QByteArray(reinterpret_cast<const char *>(kStationMagic), 3), pos);
            if (at < 0) {
                // The last two bytes may be the start of a mark whose rest is still to come, so
                // they stay in the buffer; qMax keeps bytes already handled from being read again.
                pos = qMax(pos, buf.size() - 2);
                break;
            }
            if (buf.size() - at < 6) {
                pos = at;
                break;
            }
            const auto *b = reinterpret_cast<const uint8_t *>(buf.constData()) + at;
            const int len = b[4] | (b[5] << 8);
            // 6 header bytes, the payload and 1 checksum byte: a payload of 12 needs 19 bytes.
            // Until then the frame waits in the buffer for the next read.
            if (buf.size() - at < len + 7) {
                pos = at;
                break;
            }
            if (sum(b, len + 6) != b[len + 6]) {
                ++m_bad;
                // Moves on by one byte only, as the length itself may be wrong and a good frame
                // may start inside the rejected one.
                pos = at + 1;
                continue;
            }
            Command c;
            c.code = b[3];
            c.payload = QByteArray(reinterpret_cast<const char *>(b + 6), len);
            pos = at + len + 7;
            // Answered before it is recorded, so a caller woken by waitForCommand() finds the
            // answer already handed to the socket.
            autoAnswer(c);
            CommandHandler handler;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_commands.push_back(c);
                // Copied under the lock but called after its release, so a handler can use
                // commands() or setAutoAnswer() without blocking itself.
                handler = m_handler;
            }
            m_cv.notify_all();
            if (handler)
                handler(c);
        }
        buf.remove(0, pos);
    }
}

void CcmModulePeer::autoAnswer(const Command &c)
{
    {
        // The lock ends with this block: the cases below take the same non-recursive mutex again.
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_auto[c.code])
            return;
    }
    switch (c.code) {
    case 0x01: {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_params = c.payload;
        }
        sendReport(0x02, QByteArray(1, '\x01'));
        break;
    }
    case 0x03: {
        // A module reads back the parameters it holds: those of the last
        // 0x01, in the same layout (zeros before any).
        QByteArray p;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            p = m_params;
        }
        p.resize(qMax(p.size(), 300));
        sendReport(0x04, p);
        break;
    }
    case 0x09:
        sendReport(0x10, c.payload.left(1));
        break;
    case 0x13:
        sendReport(0x14, c.payload.left(1));
        break;
    case 0x21:
        sendReport(0x22, c.payload.left(1));
        break;
    case 0x27: {
        QByteArray p(3, '\0');
        // Both bytes are copied only if the payload reaches index 9; a shorter one is answered
        // with zeros. The third byte stays 0.
        p[0] = c.payload.size() > 9 ? c.payload[8] : '\0';
        p[1] = c.payload.size() > 9 ? c.payload[9] : '\0';
        sendReport(0x28, p);
        break;
    }
    default:
        break;
    }
}

std::vector<CcmModulePeer::Command> CcmModulePeer::commands() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_commands;
}

int CcmModulePeer::countCommands(uint8_t code) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    int n = 0;
    for (const Command &c : m_commands)
        n += c.code == code;
    return n;
}

bool CcmModulePeer::isStopCommand(const Command &c, int gun)
{
    // The length is tested first so that both at() calls stay in range. The casts matter where
    // char is signed: a byte above 127 would otherwise compare as negative.
    return c.code == kCmdStartStop && c.payload.size() > kStartStopStopAt
           && uint8_t(c.payload.at(kStartStopGunAt)) == gun && uint8_t(c.payload.at(kStartStopStopAt)) != 0;
}

int CcmModulePeer::stopCommands(int gun) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    int n = 0;
    for (const Command &c : m_commands)
        n += isStopCommand(c, gun);
    return n;
}

bool CcmModulePeer::waitForCommand(uint8_t code, int timeoutMs, Command *out, int nth)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // Runs with the lock held and once before any waiting, so a command that came earlier counts
    // too. The list is not emptied between calls or connections; to wait for a second command of
    // the same code, pass nth = 2.
    auto found = [&] {
        int seen = 0;
        for (const Command &c : m_commands) {
            if (c.code == code && ++seen == nth) {
                if (out)
                    *out = c;
                return true;
            }
        }
        return false;
    };
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), found);
}

QByteArray CcmModulePeer::realDataPayload(const RealData &d)
{
    // 17 fixed bytes and the 90 of the data block.
    QByteArray p(107, '\0');
    le16(p, 0, d.version);
    p[2] = char(d.subVersion);
    p[3] = char(d.gun);
    p[4] = char(d.status);
    p[5] = char(d.subStatus);
    p[6] = char(d.plugged ? 2 : 0);
    le16(p, 7, uint16_t(d.code));
    le16(p, 9, d.voltage);
    le16(p, 11, uint16_t(d.current));
    // Lowest byte first: 100000 Wh (0x000186A0) is stored as A0 86 01 00.
    for (int i = 0; i < 4; ++i)
        p[13 + i] = char((d.meterWh >> (8 * i)) & 0xFF);
    p[17] = char(d.soc);
    // Overwrites the soc byte at 17. Removing as many bytes as are inserted keeps the length at
    // 107; a longer block is cut at 90.
    if (!d.block.isEmpty())
        p.replace(17, qMin(90, d.block.size()), d.block.left(90));
    return p;
}

QByteArray CcmModulePeer::cardSwipePayload(uint8_t slot, const QByteArray &card, const QByteArray &physical,
                                           uint8_t type, uint8_t mode)
{
    // 1 slot byte, two 32-byte texts, type and mode. Shorter texts are followed by zeros and
    // longer ones are cut, so the later fields keep their places.
    QByteArray p(67, '\0');
    p[0] = char(slot);
    p.replace(1, qMin(32, card.size()), card.left(32));
    p.replace(33, qMin(32, physical.size()), physical.left(32));
    p[65] = char(type);
    p[66] = char(mode);
    return p;
}

QByteArray CcmModulePeer::vehicleIdPayload(uint8_t gun, const QByteArray &vin)
{
    // The gun and 17 characters; a shorter text leaves zeros behind it.
    QByteArray p(18, '\0');
    p[0] = char(gun);
    p.replace(1, qMin(17, vin.size()), vin.left(17));
    return p;
}

} // namespace testsupport
