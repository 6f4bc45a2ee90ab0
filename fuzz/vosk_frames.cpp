// Operator-platform link: the frame reader over any byte stream, whole and in
// pieces (the same messages and pings for any split), every message handed
// out terminated and within the message buffer, every ping frame handed to
// the writer within the pong's bounds, and the pong built from it.
#include "FuzzTarget.h"

#include "CvoskUtil.h"
#include "VoskFrameReader.h"
#include "VoskRecords.h"

#include <QByteArray>
#include <QVector>

#include <cstring>

namespace {

struct Seen {
    QVector<QByteArray> messages;
    QVector<QByteArray> pings;
};

Seen read(const QByteArray &stream, int piece)
{
    Seen seen;
    VoskFrameReader reader(0, 3, [&](const char *frame, int length) {
        fuzz::require(length >= 2 && length <= 2 + 125, "a ping frame fits the pong");
        fuzz::require(static_cast<unsigned char>(frame[0]) == 0x89, "a ping frame starts with 0x89");
        fuzz::require((static_cast<unsigned char>(frame[1]) & 0x7F) == length - 2, "a ping frame carries its length");
        seen.pings.append(QByteArray(frame, length));
        char pong[CvoskUtil::PONG_FRAME_MAX];
        int pongLen = 0;
        CvoskUtil::encodeJsonPong(frame, pong, &pongLen, sizeof pong);
        fuzz::require(pongLen == length + 4, "the pong carries the ping's payload behind a key");
    });
    char payload[VOSK_MSG_TEXT_LEN + 1];
    int pos = 0;
    do {
        const int n = piece > 0 ? qMin(piece, stream.size() - pos) : stream.size();
        int len = -1;
        unsigned int consumed = 0;
        int rc = reader.unsealRecvBuff(stream.constData() + pos, unsigned(n), payload, &len, &consumed, sizeof payload);
        fuzz::require(consumed == unsigned(n), "every byte is taken");
        pos += n;
        while (rc == VoskFrameReader::Message) {
            fuzz::require(len >= 0 && len <= VOSK_MSG_TEXT_LEN, "a message fits the message buffer");
            fuzz::require(payload[len] == '\0', "a message is terminated");
            seen.messages.append(QByteArray(payload, len));
            rc = reader.unsealRecvBuff(nullptr, 0, payload, &len, &consumed, sizeof payload);
        }
        fuzz::require(rc == VoskFrameReader::Nothing, "the reader answers 0 or 5");
    } while (pos < stream.size());
    return seen;
}

} // namespace

TCU_FUZZ_TARGET(vosk_frames)
{
    const QByteArray stream(reinterpret_cast<const char *>(data), int(size));
    const Seen whole = read(stream, 0);
    const Seen pieces = read(stream, 7);
    fuzz::require(whole.messages == pieces.messages, "the same messages for any split");
    fuzz::require(whole.pings == pieces.pings, "the same pings for any split");
    return 0;
}
