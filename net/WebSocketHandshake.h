// The WebSocket opening handshake towards the central system: the upgrade
// request of the OCPP 1.6, OCPP 2.0.1 and operator-platform clients, and the
// check of the server's answer.
#pragma once

#include <QByteArray>
#include <QString>

namespace ws {

// What the request is made of (the pile parameters of the link).
struct HandshakeConfig {
    int handShakeType = 0; // 1: absolute ws:// or wss:// URL in the request line; else the path
    bool ssl = false; // TLS: wss scheme and Basic authorisation
    QByteArray serverIP; // host name or address
    int serverPort = 0;
    QByteArray ocppUrl; // path prefix written before the identity
    QByteArray pileCode; // charge point identity
    QByteArray password; // Basic authorisation password (secret)
    int platformType = 0; // 0 OCPP, 1 operator platform
    int ocppVersion = 1; // 1 OCPP 1.6, 2 OCPP 2.0.1
    bool qebCustomized = false;
    QByteArray qebKey; // customer header value (secret)
};

enum class AnswerState { NeedMore, Accepted, Refused };

class WebSocketHandshake {
public:
    static constexpr int kMaxAnswerHeader = 8192; // answer headers read at most

    // Sub-protocol requested: "rafu1.0" for the platform, else by OCPP version.
    static QByteArray subProtocol(const HandshakeConfig &cfg);
    // False (with the reason) when a value would break the request: control
    // characters in the URL, pile code, server address or customer key.
    static bool validate(const HandshakeConfig &cfg, QString *why = nullptr);
    // A fresh Sec-WebSocket-Key: 16 random bytes in Base64 (24 characters);
    // empty when the random generator fails.
    static QByteArray newKey();
    // The request with the given key. forLog leaves out the values of the
    // Authorization and WS-CON-KEY headers.
    static QByteArray buildRequest(const HandshakeConfig &cfg, const QByteArray &key, bool forLog = false);
    // The Sec-WebSocket-Accept value the server must answer for the key.
    static QByteArray acceptFor(const QByteArray &key);

    // Judges the answer read so far. NeedMore until the end of its headers is
    // at hand (Refused past kMaxAnswerHeader bytes). On a decision headerEnd is
    // the length of the answer's headers; bytes after it belong to the frames.
    // expectedProtocol empty: the sub-protocol is not checked.
    static AnswerState checkAnswer(const QByteArray &answer, const QByteArray &key, const QByteArray &expectedProtocol,
                                   int *headerEnd = nullptr, QString *why = nullptr);
};

} // namespace ws
