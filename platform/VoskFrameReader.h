// Receive side of the platform link: the bytes of each read go through the
// shared WebSocket codec with the platform options, which keeps a receive
// buffer per link, so messages split across reads, several messages in one
// read and reads of any size all arrive, in order.
//
// The reader thread calls unsealRecvBuff once with the bytes of each read and
// then with no bytes until it answers 5; every call that answers 0 hands out
// one message text. Pings are handed to the writer as their frame (0x89,
// length, payload) for its pong slot; the codec sends no pong itself. A close
// from the platform, or a frame the codec refuses (a ping above 125 bytes, a
// text that is not UTF-8 ...), closes the link: the codec answers it, the
// link flag is cleared and the fail counter set to the fail limit, so the
// reader's next pass reconnects; call reset() after every connect. A message
// above 4,096 bytes and a binary message are dropped and the link stays.
#pragma once

#include "WebSocketLinkReader.h"

#include <QByteArray>

#include <deque>
#include <functional>

class VoskFrameReader {
public:
    enum Result { Message = 0, Nothing = 5 };
    // Hands a received ping frame to the writer (slot 101 of the pile).
    using PingHandoff = std::function<void(const char *frame, int length)>;

    VoskFrameReader(int pile, int failLimit, PingHandoff toWriter);

    // After each connect: drops what was pending and takes the frame bytes
    // that came with the handshake answer; call unsealRecvBuff with no bytes
    // before the first read, so that those frames are not left waiting.
    void reset();
    // The fail counter value a closed link leaves (WorkInfo changes it).
    void setFailLimit(int failLimit);

    // Takes len bytes of a read (none to go on with what is buffered); all of
    // them are kept, so consumed is len. Message (0): the next message text is
    // in payload (payloadSize bytes, NUL-terminated) and its length in
    // payloadLen. Nothing (5): no complete message is left.
    int unsealRecvBuff(const char *buf, unsigned int len, char *payload, int *payloadLen, unsigned int *consumed,
                       int payloadSize);

    bool closed() const { return m_link.closed(); }
    quint16 closeCode() const { return m_link.closeCode(); }

private:
    void onPing(const QByteArray &payload);

    ws::WebSocketLinkReader m_link;
    PingHandoff m_toWriter;
    std::deque<QByteArray> m_messages;
};
