/*
 * Builds the text of a WebSocket opening handshake and judges the server's answer to it, without
 * doing any socket work itself. The functions share no state, so the caller carries the data: the
 * key from newKey goes into buildRequest and must be given unchanged to checkAnswer. buildRequest
 * does not check its input, so validate has to pass first. The value of subProtocol is what the
 * request offers, and so what the caller can expect back.
 */
#include "WebSocketHandshake.h"

#include <QCryptographicHash>
#include <QList>

#include <openssl/rand.h>

namespace ws {

namespace {

// Fixed by the WebSocket standard (RFC 6455). Both ends hash the key with this text, so changing
// one character would make checkAnswer refuse conforming servers.
const char kGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

bool hasControl(const QByteArray &v)
{
    for (char c : v) {
        // Plain char may be signed. Without the cast, bytes from 0x80 up, as in UTF-8 text, would
        // count as negative and be taken for control characters.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return true;
    }
    return false;
}

void addLine(QByteArray &out, const QByteArray &line)
{
    out.append(line);
    out.append("\r\n");
}

} // namespace

QByteArray WebSocketHandshake::subProtocol(const HandshakeConfig &cfg)
{
    // The platform type is tested first, so ocppVersion has no effect for type 1.
    if (cfg.platformType == 1)
        return QByteArrayLiteral("rafu1.0");
    switch (cfg.ocppVersion) {
    case 1:
        return QByteArrayLiteral("ocpp1.6");
    case 2:
        return QByteArrayLiteral("ocpp2.0.1");
    default:
        return QByteArrayLiteral("ocpp1.5");
    }
}

bool WebSocketHandshake::validate(const HandshakeConfig &cfg, QString *why)
{
    struct Field {
        const char *name;
        const QByteArray &value;
    };
    // These values go into the request as they are, where a CR or LF would end the line early and
    // start another header. The password is not listed because it is sent only inside Base64.
    const Field fields[] = {
        {"ocppUrl", cfg.ocppUrl},
        {"pileCode", cfg.pileCode},
        {"serverIP", cfg.serverIP},
        {"qeb_ocpp_key", cfg.qebKey},
    };
    for (const Field &f : fields) {
        if (hasControl(f.value)) {
            if (why)
                *why = QStringLiteral("control character in %1").arg(QLatin1String(f.name));
            return false;
        }
    }
    if (cfg.serverIP.isEmpty()) {
        if (why)
            *why = QStringLiteral("no server address");
        return false;
    }
    return true;
}

QByteArray WebSocketHandshake::newKey()
{
    unsigned char raw[16];
    // RAND_bytes returns 1 only on success. After any other result the buffer must not be used as
    // a key.
    if (RAND_bytes(raw, sizeof raw) != 1)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(raw), sizeof raw).toBase64();
}

QByteArray WebSocketHandshake::buildRequest(const HandshakeConfig &cfg, const QByteArray &key, bool forLog)
{
    QByteArray identity = cfg.pileCode;
    if (cfg.platformType == 1)
        identity += "FF";
    const QByteArray hostPort = cfg.serverIP + ':' + QByteArray::number(cfg.serverPort);

    QByteArray line = "GET ";
    if (cfg.handShakeType == 1)
        line += (cfg.ssl ? "wss://" : "ws://") + hostPort;
    // No separator is added, so ocppUrl must bring its own slashes. With ocppUrl "/ocpp/" and
    // pileCode "P1" the path is "/ocpp/P1", or "/ocpp/P1FF" for platform type 1.
    line += cfg.ocppUrl + identity + " HTTP/1.1";

    QByteArray out;
    addLine(out, line);
    addLine(out, "Host: " + hostPort);
    addLine(out, "Upgrade: websocket");
    addLine(out, "Connection: Upgrade");
    addLine(out, "Sec-WebSocket-Key: " + key);
    if (cfg.qebCustomized)
        addLine(out, forLog ? QByteArray("WS-CON-KEY:") : "WS-CON-KEY: " + cfg.qebKey);
    addLine(out, "Sec-WebSocket-Protocol: " + subProtocol(cfg));
    addLine(out, "Sec-WebSocket-Version: 13");
    if (cfg.ssl) {
        if (forLog) {
            addLine(out, "Authorization:");
        } else {
            // Basic credentials of the identity: the bytes of "pileCode:password"
            // as they are (a password set by AuthorizationKey is raw bytes)
            const QByteArray cred = cfg.pileCode + ':' + cfg.password;
            addLine(out, "Authorization: Basic " + cred.toBase64());
        }
    }
    // The empty line ends the headers; without it the server would go on waiting for more.
    out.append("\r\n");
    return out;
}

QByteArray WebSocketHandshake::acceptFor(const QByteArray &key)
{
    // The key is hashed as its Base64 text, not decoded first. The raw 20-byte digest is then
    // encoded, not its hexadecimal form.
    return QCryptographicHash::hash(key + kGuid, QCryptographicHash::Sha1).toBase64();
}

AnswerState WebSocketHandshake::checkAnswer(const QByteArray &answer, const QByteArray &key,
                                            const QByteArray &expectedProtocol, int *headerEnd, QString *why)
{
    auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return AnswerState::Refused;
    };
    const int end = answer.indexOf("\r\n\r\n");
    // The limit includes the four bytes of the blank line: an end at 8188 still fits, 8189 does
    // not. Headers that end too late always mean an answer above the limit, so NeedMore is left
    // for answers whose blank line has not arrived.
    if (end < 0 || end + 4 > kMaxAnswerHeader) {
        if (answer.size() >= kMaxAnswerHeader)
            return refuse(QStringLiteral("answer headers too long"));
        return AnswerState::NeedMore;
    }
    // Set before the checks below, so a refusal by one of them also reports the header length.
    if (headerEnd)
        *headerEnd = end + 4;

    // Splitting at LF leaves a CR on the lines, which the trimming below removes.
    const QList<QByteArray> lines = answer.left(end).split('\n');
    const QByteArray status = lines.value(0).trimmed();
    // "HTTP/1.1 101" followed by the end or a reason text
    const QList<QByteArray> statusParts = status.simplified().split(' ');
    if (statusParts.size() < 2 || statusParts.at(0).toUpper() != "HTTP/1.1" || statusParts.at(1) != "101")
        return refuse(QStringLiteral("status is not 101"));

    QByteArray upgrade, accept, protocol;
    bool haveAccept = false, haveProtocol = false;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray l = lines.at(i);
        const int colon = l.indexOf(':');
        if (colon <= 0)
            continue;
        // Header names are case-insensitive, hence the lower case. If a header is repeated, its
        // last value counts.
        const QByteArray name = l.left(colon).trimmed().toLower();
        const QByteArray value = l.mid(colon + 1).trimmed();
        if (name == "upgrade") {
            upgrade = value;
        } else if (name == "sec-websocket-accept") {
            accept = value;
            haveAccept = true;
        } else if (name == "sec-websocket-protocol") {
            protocol = value;
            haveProtocol = true;
        }
    }
    if (upgrade.toLower() != "websocket")
        return refuse(QStringLiteral("no websocket upgrade"));
    if (!haveAccept)
        return refuse(QStringLiteral("no accept value"));
    // Compared exactly, since case matters in Base64, unlike in the upgrade token above.
    if (accept != acceptFor(key))
        return refuse(QStringLiteral("wrong accept value"));
    // When a protocol is expected, a server that leaves the header out is refused just like one
    // that names another.
    if (!expectedProtocol.isEmpty() && (!haveProtocol || protocol != expectedProtocol))
        return refuse(QStringLiteral("sub-protocol is not %1").arg(QString::fromLatin1(expectedProtocol)));
    return AnswerState::Accepted;
}

} // namespace ws
