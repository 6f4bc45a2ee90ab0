// The WebSocket opening handshake on a connected link.
#include "CSocketUtil.h"

#include "NetLog.h"
#include "runtime/Clock.h"

#include <QDebug>

namespace {

const char kSection[] = "HANDSHAKE";
constexpr int kSendTries = 3;
constexpr int kEmptyReadTries = 11;
constexpr int kReadChunk = 1024;

void log(const QString &key, const QString &value) { netlog::platform(QString::fromLatin1(kSection), key, value); }

// Handshake key and the bytes that followed the answer, per link. Only the
// link's reader thread connects, so these are touched by one thread at a time.
QByteArray g_key[CSocketUtil::kLinks];
QByteArray g_rest[CSocketUtil::kLinks];

} // namespace

// Makes one handshake attempt: check the settings, send the request, gather the answer, then let
// decodeHandShake give the verdict. It closes nothing itself on failure. The unnamed second
// argument has no effect here.
int CSocketUtil::doHandShake(int link, bool)
{
    if (!validLink(link))
        return -1;
    // Frame bytes left from an earlier connection must not reach the reader as the start of this
    // one, even if this attempt fails early.
    g_rest[link].clear();
    const ws::HandshakeConfig cfg = linkConfig(link).handshake;
    QString why;
    if (!ws::WebSocketHandshake::validate(cfg, &why)) {
        log(QStringLiteral("_sRequest"), QStringLiteral("Refused: %1").arg(why));
        return -1;
    }
    g_key[link] = ws::WebSocketHandshake::newKey();
    if (g_key[link].isEmpty())
        return -1;
    const QByteArray request = ws::WebSocketHandshake::buildRequest(cfg, g_key[link]);
    const QString logged = QString::fromUtf8(ws::WebSocketHandshake::buildRequest(cfg, g_key[link], true));
    qInfo("****************REQUEST*************************\n%s", qPrintable(logged));
    log(QStringLiteral("_sRequest"), logged);

    bool sent = false;
    // Up to three writes with a one-second pause before the second and third, so a failing send
    // costs at least two seconds here.
    for (int attempt = 0; attempt < kSendTries && !sent; ++attempt) {
        if (attempt > 0)
            tcu::sleepMs(1000);
        sent = writeSocket(link, request);
    }
    if (!sent) {
        log(QStringLiteral("_sRequest"), QStringLiteral("send handshake ng?"));
        return -1;
    }
    log(QStringLiteral("_sRequest"), QStringLiteral("send handshake ok!"));

    // Read until the end of the answer's headers; what follows are frame bytes.
    QByteArray answer;
    int emptyReads = 0;
    char chunk[kReadChunk];
    // The count covers the whole answer and is not reset by data. With 11 tries there are at most
    // 10 pauses of one second, plus the time spent in the reads.
    while (emptyReads < kEmptyReadTries) {
        const int n = recvSocket(link, chunk, sizeof chunk);
        if (n > 0) {
            const QByteArray part(chunk, n);
            log(QStringLiteral("recvsoket"), QStringLiteral("[recvsoket ok][ %1 ]").arg(QString::fromUtf8(part)));
            answer.append(part);
            int end = 0;
            // The sub-protocol is left empty here, since this pass only has to find where the
            // answer ends; decodeHandShake repeats the check with it.
            const ws::AnswerState st = ws::WebSocketHandshake::checkAnswer(answer, g_key[link], QByteArray(), &end);
            if (st == ws::AnswerState::NeedMore)
                continue;
            // One read can hold both the headers and the first frames. If the headers end at byte
            // 150 of 170, the last 20 bytes are kept for takeHandshakeRest.
            if (st == ws::AnswerState::Accepted)
                g_rest[link] = answer.mid(end);
            // A refused answer is passed on whole, so that decodeHandShake logs the text and the
            // reason.
            const int rc = decodeHandShake(link, answer.left(st == ws::AnswerState::Accepted ? end : answer.size()));
            // The stricter check can still refuse an answer accepted above, and then the saved
            // bytes belong to no usable connection.
            if (rc != 0)
                g_rest[link].clear();
            return rc;
        }
        log(QStringLiteral("recvsoket"), QStringLiteral("[recvsoket][  ]"));
        if (n == 0)
            break; // the server closed: nothing more will come
        ++emptyReads;
        if (emptyReads < kEmptyReadTries)
            tcu::sleepMs(1000);
    }
    return -1;
}

int CSocketUtil::decodeHandShake(int link, const QByteArray &answer)
{
    if (!validLink(link))
        return -1;
    qInfo("****************RESPONSE*************************\n%s", answer.constData());
    log(QStringLiteral("RESPONSE"), QString::fromUtf8(answer));
    const ws::HandshakeConfig cfg = linkConfig(link).handshake;
    // the platform's server is not held to the sub-protocol
    const QByteArray protocol = cfg.platformType == 1 ? QByteArray() : ws::WebSocketHandshake::subProtocol(cfg);
    QString why;
    const ws::AnswerState st = ws::WebSocketHandshake::checkAnswer(answer, g_key[link], protocol, nullptr, &why);
    if (st != ws::AnswerState::Accepted) {
        if (st == ws::AnswerState::NeedMore)
            why = QStringLiteral("incomplete answer");
        log(QStringLiteral("RESPONSE"), QStringLiteral("Refused: %1").arg(why));
        return -1;
    }
    return 0;
}

QByteArray CSocketUtil::takeHandshakeRest(int link)
{
    if (!validLink(link))
        return QByteArray();
    QByteArray rest;
    // Swapping with an empty array hands the bytes over and clears the slot, so a second call
    // returns nothing.
    rest.swap(g_rest[link]);
    return rest;
}
