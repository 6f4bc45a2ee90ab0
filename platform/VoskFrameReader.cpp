/*
 * Turns the bytes of each read into single message texts for the caller. The link codec decodes
 * them and its callbacks queue texts in m_messages and hand pings to the writer; each call then
 * takes one text from the queue.
 */
#include "VoskFrameReader.h"

#include "log/CLog.h"

#include <cstring>

VoskFrameReader::VoskFrameReader(int pile, int failLimit, PingHandoff toWriter)
    : m_link(pile, ws::ClientOptions::platform(failLimit)), m_toWriter(std::move(toWriter))
{
}

void VoskFrameReader::reset()
{
    m_messages.clear();
    m_link.reset();
}

void VoskFrameReader::setFailLimit(int failLimit) { m_link.setCloseFailCount(failLimit); }

void VoskFrameReader::onPing(const QByteArray &payload)
{
    // the codec refuses pings above 125 bytes, so the length fits one byte
    char frame[2 + 125];
    const int n = payload.size();
    frame[0] = char(0x89);
    // The ping is rebuilt without a mask, so the payload "hi" becomes 89 02 68 69 in hex, n + 2 =
    // 4 bytes.
    frame[1] = char(n);
    std::memcpy(frame + 2, payload.constData(), size_t(n));
    CLog::savePlatform(QStringLiteral("[RECV][%1]").arg(QStringLiteral("Receive a ping command:0x89")));
    if (m_toWriter)
        m_toWriter(frame, n + 2);
}

int VoskFrameReader::unsealRecvBuff(const char *buf, unsigned int len, char *payload, int *payloadLen,
                                    unsigned int *consumed, int payloadSize)
{
    if (consumed)
        *consumed = buf ? len : 0;
    // A closed link is given no more bytes, but texts queued before it closed are still handed out
    // below.
    if (!m_link.closed()) {
        const bool open = m_link.process(
            buf, buf ? int(qMin(len, unsigned(INT32_MAX))) : 0,
            [this](const QByteArray &text) { m_messages.push_back(text); },
            [this](const QByteArray &ping) { onPing(ping); });
        if (!open) {
            if (m_link.serverClosed())
                CLog::savePlatform(QStringLiteral("[RECV][%1]").arg(QStringLiteral("Receive a close command:0x88")));
            else
                CLog::savePlatform(
                    QStringLiteral("[RECV][Refused frame, link closed with %1]").arg(m_link.closeCode()));
        }
    }
    while (!m_messages.empty()) {
        const QByteArray text = m_messages.front();
        m_messages.pop_front();
        // The terminating NUL needs a byte of its own, so a 100-byte buffer takes at most 99
        // characters. A text that does not fit is dropped and the loop tries the next, so it does
        // not hold up those behind it.
        if (!payload || payloadSize <= text.size()) {
            CLog::savePlatform(QStringLiteral("[RECV][Message of %1 bytes dropped: no room]").arg(text.size()));
            continue;
        }
        std::memcpy(payload, text.constData(), size_t(text.size()));
        payload[text.size()] = '\0';
        if (payloadLen)
            *payloadLen = text.size();
        return Message;
    }
    return Nothing;
}
