#include "COcppLinkRead.h"

#include "CSocketUtil.h"

namespace {

constexpr int kReadSize = 65535;
constexpr int kFailLimit = 100;
constexpr int kEmptyReadsPerFailure = 7;
constexpr int kPingWaitMs = 3500;
constexpr int kPassMs = 500;

} // namespace

COcppLinkRead::COcppLinkRead(int pile, const ws::ClientOptions &options)
    : m_pile(pile), m_link(pile, options), m_readBuf(new char[kReadSize])
{
}

void COcppLinkRead::reset()
{
    m_link.reset();
    m_failCount = 0;
    m_emptyCount = 0;
}

int COcppLinkRead::readOnce(const ws::WebSocketLinkReader::MessageHandler &onMessage)
{
    // The read blocks until the central system sends (or the socket's
    // time-out), so every message is dispatched as it arrives.
    const int n = CSocketUtil::recvSocket(m_pile, m_readBuf.get(), kReadSize);
    if (n < 0) {
        ++m_failCount;
    } else if (n == 0) {
        if (++m_emptyCount >= kEmptyReadsPerFailure) {
            m_emptyCount = 0;
            ++m_failCount;
        }
    } else {
        // Every byte goes to the frame reader: frames split across reads are
        // joined, several frames of one read are dispatched in order; pings
        // are answered by the reader, a server close is answered and the link
        // rebuilt.
        m_link.process(m_readBuf.get(), n, onMessage);
        if (n >= 2) {
            m_failCount = 0;
            m_emptyCount = 0;
        }
    }
    if (n <= 0 && CSocketUtil::getPingFlag(m_pile))
        CSocketUtil::incrementMsgTimeout(m_pile, kPingWaitMs);
    return n;
}

bool COcppLinkRead::lost()
{
    if (m_failCount <= kFailLimit)
        return false;
    m_failCount = 0;
    m_emptyCount = 0;
    return true;
}

void COcppLinkRead::run(const std::atomic<bool> &stop, const Loop &loop,
                        const ws::WebSocketLinkReader::MessageHandler &onMessage)
{
    while (!stop) {
        const bool notEstablished = !CSocketUtil::get_Socket_flag(m_pile);
        const bool timedOut = loop.timedOut();
        const bool closeRequested = CSocketUtil::Get_close_setNet(m_pile);
        if (notEstablished || timedOut || closeRequested) {
            loop.reconnect(notEstablished, closeRequested, timedOut);
            continue;
        }
        if (CSocketUtil::gettNetSignal(m_pile) != 1) {
            clearFailures();
            loop.pause(kPassMs);
            continue;
        }
        const int n = readOnce(onMessage);
        if (lost())
            loop.lost();
        if (n <= 0)
            loop.pause(kPassMs);
    }
}
