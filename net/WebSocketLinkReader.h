// The receive side of one central-system client on its link: feeds the bytes
// of each read into the frame codec and carries out what the frames ask for
// (pong, close), with the options of that client.
#pragma once

#include "WebSocketFrameCodec.h"

#include <QByteArray>
#include <functional>

namespace ws {

struct ClientOptions {
    int messageLimit = 65535; // largest text message accepted
    int closeFailCount = 5; // fail counter value once the link is closed
    bool answerPingInReader = true; // false: the ping is handed to the caller (its writer answers)
    bool logRows = false; // database log rows for pings, pongs and closes
    // A binary message is skipped with one log line and the link kept
    // (the operator platform); otherwise it closes the link with 1003 (OCPP-J
    // speaks text frames only).
    bool skipBinary = false;

    static ClientOptions ocpp16() { return {65535, 5, true, true, false}; }
    static ClientOptions ocpp201() { return {65535, 5, true, false, false}; }
    static ClientOptions platform(int reconnectLimit) { return {4096, reconnectLimit, false, false, true}; }
};

class WebSocketLinkReader {
public:
    using MessageHandler = std::function<void(const QByteArray &text)>;
    using PingHandler = std::function<void(const QByteArray &payload)>;
    // A message above the limit, by its first bytes (the codec's
    // kDroppedStartBytes at most).
    using TooLargeHandler = std::function<void(const QByteArray &start)>;

    WebSocketLinkReader(int link, const ClientOptions &options);

    // After each connect: clears the receive buffer and takes the frame bytes
    // that arrived with the handshake answer.
    void reset();
    // Decodes the bytes of one read (may be empty to drain what is buffered).
    // Each complete text message goes to onMessage; with answerPingInReader off
    // each ping payload goes to onPing. A message above the limit, and with
    // skipBinary a binary message, is dropped with one log line and the link
    // stays; a dropped text message then goes to the too-large handler by its
    // first bytes. Returns false once the link is closed
    // (server close or a frame the client refuses): the close has been answered
    // or sent and the socket shut; the caller reconnects.
    bool process(const char *data, int length, const MessageHandler &onMessage,
                 const PingHandler &onPing = PingHandler());

    // What is done with a text message above the limit besides its log line.
    void setTooLargeHandler(TooLargeHandler handler) { m_onTooLarge = std::move(handler); }

    bool closed() const { return m_closed; }
    // The link was closed by the server's close frame (not by a refused frame).
    bool serverClosed() const { return m_serverClosed; }
    quint16 closeCode() const { return m_closeCode; }
    // The fail counter value set when the link closes (the platform's limit
    // changes with its WorkInfo request).
    void setCloseFailCount(int count) { m_options.closeFailCount = count; }

private:
    void closeLink(quint16 code, bool serverClosed);

    int m_link;
    ClientOptions m_options;
    WebSocketFrameCodec m_codec;
    bool m_closed = false;
    bool m_serverClosed = false;
    quint16 m_closeCode = 0;
    TooLargeHandler m_onTooLarge;
};

} // namespace ws
