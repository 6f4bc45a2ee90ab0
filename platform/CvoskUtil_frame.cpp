/*
 * Writes the header of masked WebSocket text frames, masks their payload and builds pong frames.
 * encodePayloadHeader draws a key and leaves it in the thread-local ucMask, from which masked
 * reads it, so masked has to follow the header of the same frame on the same thread.
 * encodeJsonPong stands apart from this pair and leaves the framing to WebSocketFrameCodec.
 */
#include "CvoskUtil.h"

#include "WebSocketFrameCodec.h"

#include <openssl/rand.h>

#include <cstring>

thread_local unsigned char CvoskUtil::ucMask[4] = {0, 0, 0, 0};

bool CvoskUtil::encodePayloadHeader(char *out, unsigned int &pos, unsigned int payloadLen)
{
    // every client frame gets its own key (RFC 6455 section 5.3)
    unsigned char key[4];
    // Without a fresh key the call fails before ucMask, out or pos change.
    if (RAND_bytes(key, sizeof key) != 1)
        return false;
    std::memcpy(ucMask, key, sizeof key);
    unsigned char *o = reinterpret_cast<unsigned char *>(out) + pos;
    unsigned int n = 0;
    o[n++] = 0x80 | ws::OpText;
    // The length takes the shortest of three forms, high byte first: 125 fits in one byte, while
    // 300 is written as 126, 1, 44.
    if (payloadLen <= 125) {
        o[n++] = static_cast<unsigned char>(0x80 | payloadLen);
    } else if (payloadLen <= 0xFFFF) {
        o[n++] = 0x80 | 126;
        o[n++] = static_cast<unsigned char>(payloadLen >> 8);
        o[n++] = static_cast<unsigned char>(payloadLen & 0xFF);
    } else {
        o[n++] = 0x80 | 127;
        const unsigned long long len = payloadLen;
        for (int shift = 56; shift >= 0; shift -= 8)
            o[n++] = static_cast<unsigned char>((len >> shift) & 0xFF);
    }
    std::memcpy(o + n, key, sizeof key);
    pos += n + sizeof key;
    return true;
}

// Masks in place and returns the length measured beforehand. Use that value afterwards, as a
// masked byte can be zero and would end a strlen early.
int CvoskUtil::masked(char *text)
{
    const std::size_t n = std::strlen(text);
    for (std::size_t i = 0; i < n; ++i)
        text[i] = char(static_cast<unsigned char>(text[i]) ^ ucMask[i % 4]);
    return int(n);
}

void CvoskUtil::encodeJsonPong(const char *pingFrame, char *out, int *outLen, int outSize)
{
    if (!pingFrame || !out || !outLen)
        return;
    // A server sends its frames unmasked, so the second byte is the length alone and the payload
    // starts at byte 2.
    const int n = static_cast<unsigned char>(pingFrame[1]);
    if (n > ws::WebSocketFrameCodec::kMaxControlPayload)
        return;
    const int len = ws::WebSocketFrameCodec::encodeFrame(ws::OpPong, pingFrame + 2, n, out, outSize);
    if (len > 0)
        *outLen = len;
}
