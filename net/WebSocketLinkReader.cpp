/*
 * Turns the bytes received on one link into actions. process feeds them to the frame codec and
 * takes out events until none is left: texts go to the caller's handler, pings are answered here
 * or passed on, and a close or a refused frame ends in closeLink. That sets m_closed, which makes
 * process refuse further input until reset is called for the next connection.
 */
#include "WebSocketLinkReader.h"

#include "CSocketUtil.h"
#include "NetLog.h"
#include "runtime/CUtil.h"

#include <QDebug>

#include <sys/socket.h>

namespace ws {

namespace {

QString hexText(const QByteArray &bytes)
{
    return CUtil::getLogData(reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size());
}

} // namespace

// The codec gets its limit and binary rule once, here. closeFailCount is read from m_options only
// when the link closes, so it can still be changed later.
WebSocketLinkReader::WebSocketLinkReader(int link, const ClientOptions &options)
    : m_link(link), m_options(options), m_codec(options.messageLimit, options.skipBinary)
{
}

void WebSocketLinkReader::reset()
{
    // The codec is emptied before the handshake rest is fed, or leftovers of the old connection
    // would mix with the new stream. The rest is only buffered here; the next process call decodes
    // it, even one with no new bytes.
    m_codec.reset();
    m_closed = false;
    m_serverClosed = false;
    m_closeCode = 0;
    m_codec.feed(CSocketUtil::takeHandshakeRest(m_link));
}

bool WebSocketLinkReader::process(const char *data, int length, const MessageHandler &onMessage,
                                  const PingHandler &onPing)
{
    if (m_closed)
        return false;
    m_codec.feed(data, length);
    Event ev;
    // One read may hold several frames or only part of one, so events are taken until the codec
    // has no complete one left.
    while (m_codec.next(ev)) {
        switch (ev.kind) {
        case Event::Message:
            // Restarted before the handler runs. Pings, dropped and skipped messages restart it
            // too, since they also show that the server is alive.
            CSocketUtil::resetMsgTimeout(m_link);
            if (onMessage)
                onMessage(ev.payload);
            break;
        case Event::Ping:
            CSocketUtil::resetMsgTimeout(m_link);
            if (m_options.logRows)
                netlog::platform(QStringLiteral("unsealRecvBuff"), QStringLiteral("RECV"),
                                 QStringLiteral("[RECV][%1]").arg(QStringLiteral("Receive sever ping")));
            // With this option off and no onPing handler, a ping only restarts the message
            // timeout.
            if (m_options.answerPingInReader) {
                CSocketUtil::setPingFlag(m_link, true);
                const QByteArray pong = WebSocketFrameCodec::encodePong(ev.payload);
                // An empty pong is not written and counts as failed. A failure does not close the
                // link here; it shows only as [NG] in the log row, if rows are on.
                const bool ok = !pong.isEmpty() && CSocketUtil::writeSocket(m_link, pong);
                if (m_options.logRows)
                    netlog::platform(QStringLiteral("SEND/00"), QStringLiteral("PONG"),
                                     (ok ? QStringLiteral("[OK][%1]") : QStringLiteral("[NG][%1]")).arg(hexText(pong)));
            } else if (onPing) {
                onPing(ev.payload);
            }
            break;
        case Event::Dropped:
            // the link stays: one message lost costs less than a reconnection
            CSocketUtil::resetMsgTimeout(m_link);
            qWarning().noquote() << QStringLiteral("link %1: received message of %2 bytes above the limit of %3 "
                                                   "bytes dropped, link kept")
                                        .arg(m_link)
                                        .arg(ev.length)
                                        .arg(m_options.messageLimit);
            if (m_onTooLarge)
                m_onTooLarge(ev.payload);
            break;
        case Event::Skipped:
            CSocketUtil::resetMsgTimeout(m_link);
            qWarning().noquote() << QStringLiteral("link %1: received binary message (first frame %2 bytes) skipped, "
                                                   "link kept")
                                        .arg(m_link)
                                        .arg(ev.length);
            break;
        case Event::Close:
            if (m_options.logRows)
                netlog::platform(QStringLiteral("unsealRecvBuff"), QStringLiteral("RECV"),
                                 QStringLiteral("[RECV][%1]").arg(QStringLiteral("Receive sever close")));
            closeLink(ev.code, true);
            // Leaves at once, so frames that came behind the close in the same read are not
            // delivered.
            return false;
        case Event::Fail:
            if (m_options.logRows)
                netlog::platform(QStringLiteral("RECV"), QStringLiteral("Frame"),
                                 QStringLiteral("Refused frame, closing with %1").arg(ev.code));
            // The code comes from the codec's verdict on the frame, not from the server, hence
            // false for serverClosed.
            closeLink(ev.code, false);
            return false;
        }
    }
    return true;
}

// Common end for both kinds of close; serverClosed is only recorded and does not change the steps.
// A server close with 1000, for example, is answered with 1000, and closeCode() then returns 1000.
// The result of the write is not needed, because the socket is shut down either way.
void WebSocketLinkReader::closeLink(quint16 code, bool serverClosed)
{
    m_closed = true;
    m_serverClosed = serverClosed;
    m_closeCode = code;
    // writers stop before the close frame goes out, so it is the last frame
    CSocketUtil::setNetSignal(m_link, 0);
    // a server close is answered with its own status (an empty body when it
    // gave none); a refused frame closes with our status
    CSocketUtil::writeSocket(m_link, WebSocketFrameCodec::encodeClose(code));
    CSocketUtil::shutdownSocket(m_link, SHUT_RDWR);
    CSocketUtil::setFailCounter(m_link, m_options.closeFailCount);
}

} // namespace ws
