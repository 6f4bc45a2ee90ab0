// Opening handshake: the request of each client kind, and the judgement of the
// server's answer.
#include "WebSocketHandshake.h"

#include <gtest/gtest.h>

using ws::AnswerState;
using ws::HandshakeConfig;
using ws::WebSocketHandshake;

namespace {

// Exercises the static functions of the opening handshake without a socket: configurations go in,
// and request bytes or a verdict on an answer come out. The request tests start from one base
// configuration, change a field or two and compare the whole text, its logged copy or the result
// of validation. The answer tests pass server text to checkAnswer together with the key that was
// sent and the sub-protocol that was asked for. A fixed key and its matching accept value join the
// two halves, so expected bytes can be written out in full.
const QByteArray kKey = "dGhlIHNhbXBsZSBub25jZQ==";
// The accept value belonging to kKey: the base64 SHA-1 digest of the key joined with the
// protocol's fixed GUID. Change one of the two constants and the other must follow, along with the
// key spelled out in the expected requests.
const QByteArray kAccept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

HandshakeConfig ocpp(int type, bool ssl)
{
    HandshakeConfig c;
    c.handShakeType = type;
    c.ssl = ssl;
    c.serverIP = "cs.example.org";
    c.serverPort = 8443;
    // The trailing slash matters: the expected requests join this and the pile code directly,
    // giving /ocpp/CP01.
    c.ocppUrl = "/ocpp/";
    c.pileCode = "CP01";
    c.password = "s3cr3t!pw";
    // In the expected requests 1 stands for ocpp1.6, 2 for ocpp2.0.1 and 3 for ocpp1.5.
    c.ocppVersion = 1;
    return c;
}

// Each header passed in brings its own line end, so the last one added here forms the blank line
// that ends the header block. Without it checkAnswer would see an unfinished answer.
QByteArray answer(const QByteArray &status, const QByteArray &headers) { return status + "\r\n" + headers + "\r\n"; }

} // namespace

// Whole requests are compared, so header order, spacing and line ends are fixed as well as the
// values.
TEST(WebSocketHandshakeRequest, ByteForByte)
{
    struct Case {
        const char *name;
        HandshakeConfig cfg;
        QByteArray expected;
    };
    std::vector<Case> cases;

    // The base configuration has a password, yet no Authorization header is expected, because ssl
    // is false.
    cases.push_back(
        {"path form, plain, OCPP 1.6", ocpp(0, false),
         "GET /ocpp/CP01 HTTP/1.1\r\nHost: cs.example.org:8443\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: ocpp1.6\r\n"
         "Sec-WebSocket-Version: 13\r\n\r\n"});

    // Type 1 puts the absolute URL in the request line, and ssl selects its scheme, here wss. With
    // ssl set, the pile code and password also go out as Basic credentials.
    HandshakeConfig wss = ocpp(1, true);
    wss.ocppVersion = 2;
    cases.push_back(
        {"absolute wss URL, OCPP 2.0.1, Basic", wss,
         "GET wss://cs.example.org:8443/ocpp/CP01 HTTP/1.1\r\nHost: cs.example.org:8443\r\nUpgrade: websocket\r\n"
         "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
         "Sec-WebSocket-Protocol: ocpp2.0.1\r\nSec-WebSocket-Version: 13\r\n"
         "Authorization: Basic "
             + QByteArray("CP01:s3cr3t!pw").toBase64() + "\r\n\r\n"});

    HandshakeConfig ws1 = ocpp(1, false);
    cases.push_back(
        {"absolute ws URL without TLS has no Authorization", ws1,
         "GET ws://cs.example.org:8443/ocpp/CP01 HTTP/1.1\r\nHost: cs.example.org:8443\r\nUpgrade: websocket\r\n"
         "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
         "Sec-WebSocket-Protocol: ocpp1.6\r\nSec-WebSocket-Version: 13\r\n\r\n"});

    // Authorization depends on ssl, not on whether a password is set: an empty one still sends the
    // header, with the pile code and colon as credentials.
    HandshakeConfig nopw = ocpp(0, true);
    nopw.password.clear();
    cases.push_back(
        {"TLS with empty password", nopw,
         "GET /ocpp/CP01 HTTP/1.1\r\nHost: cs.example.org:8443\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: ocpp1.6\r\n"
         "Sec-WebSocket-Version: 13\r\nAuthorization: Basic Q1AwMTo=\r\n\r\n"});

    // The platform type overrides the version: 2 would otherwise ask for ocpp2.0.1, but rafu1.0 is
    // expected, and FF is appended to the pile code in the path.
    HandshakeConfig vosk = ocpp(0, false);
    vosk.platformType = 1;
    vosk.ocppVersion = 2;
    cases.push_back(
        {"platform: identity FF and rafu1.0", vosk,
         "GET /ocpp/CP01FF HTTP/1.1\r\nHost: cs.example.org:8443\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: rafu1.0\r\n"
         "Sec-WebSocket-Version: 13\r\n\r\n"});

    // The customer key travels in its own WS-CON-KEY header, placed between the WebSocket key and
    // the sub-protocol.
    HandshakeConfig v3 = ocpp(0, false);
    v3.ocppVersion = 3;
    v3.qebCustomized = true;
    v3.qebKey = "3F71E0C9-2B6D-4A58-9E1C-D47A06B3F215";
    cases.push_back(
        {"customer header, other version", v3,
         "GET /ocpp/CP01 HTTP/1.1\r\nHost: cs.example.org:8443\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nWS-CON-KEY: 3F71E0C9-2B6D-4A58-9E1C-D47A06B3F215\r\n"
         "Sec-WebSocket-Protocol: ocpp1.5\r\nSec-WebSocket-Version: 13\r\n\r\n"});

    HandshakeConfig odd = ocpp(7, false);
    cases.push_back(
        {"unknown handshake type uses the path form", odd,
         "GET /ocpp/CP01 HTTP/1.1\r\nHost: cs.example.org:8443\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: ocpp1.6\r\n"
         "Sec-WebSocket-Version: 13\r\n\r\n"});

    for (const Case &c : cases)
        EXPECT_EQ(WebSocketHandshake::buildRequest(c.cfg, kKey), c.expected) << c.name;
}

TEST(WebSocketHandshakeRequest, LoggedCopyHoldsNoSecret)
{
    HandshakeConfig c = ocpp(1, true);
    c.qebCustomized = true;
    c.qebKey = "3F71E0C9-2B6D-4A58-9E1C-D47A06B3F215";
    // The third argument asks for the copy meant for the log, which keeps the header names but
    // drops the secret values.
    const QByteArray logged = WebSocketHandshake::buildRequest(c, kKey, true);
    EXPECT_FALSE(logged.contains(c.password));
    // The password leaves in base64 form, so searching for its plain text alone would miss it.
    EXPECT_FALSE(logged.contains(QByteArray("CP01:s3cr3t!pw").toBase64()));
    EXPECT_FALSE(logged.contains(c.qebKey));
    EXPECT_TRUE(logged.contains("Authorization:\r\n"));
    EXPECT_TRUE(logged.contains("WS-CON-KEY:\r\n"));
    EXPECT_TRUE(logged.startsWith("GET wss://cs.example.org:8443/ocpp/CP01 HTTP/1.1\r\n"));
}

// A carriage return or line feed inside a configured value would end its line and let the rest
// pass as further headers, so validate must refuse such values before a request is built.
TEST(WebSocketHandshakeRequest, ControlCharactersRefused)
{
    // The unchanged base configuration has to pass first; otherwise the refusals below could come
    // from something other than the changed field.
    EXPECT_TRUE(WebSocketHandshake::validate(ocpp(0, true)));
    struct Case {
        const char *name;
        void (*apply)(HandshakeConfig &);
    };
    const Case cases[] = {
        {"url", [](HandshakeConfig &c) { c.ocppUrl = "/ocpp/\r\nX-Evil: 1\r\n"; }},
        {"pile code", [](HandshakeConfig &c) { c.pileCode = "CP\n01"; }},
        {"server address", [](HandshakeConfig &c) { c.serverIP = "host\r"; }},
        {"customer key",
         [](HandshakeConfig &c) {
             // The key is switched on together with the bad value, so that it is part of the
             // request being validated.
             c.qebCustomized = true;
             c.qebKey = "k\x01y";
         }},
        {"delete character", [](HandshakeConfig &c) { c.pileCode = "CP\x7F"; }},
        {"empty server address", [](HandshakeConfig &c) { c.serverIP.clear(); }},
    };
    for (const Case &tc : cases) {
        // A new configuration for each case keeps one case's bad value out of the next.
        HandshakeConfig c = ocpp(0, true);
        tc.apply(c);
        QString why;
        EXPECT_FALSE(WebSocketHandshake::validate(c, &why)) << tc.name;
        EXPECT_FALSE(why.isEmpty()) << tc.name;
    }
}

TEST(WebSocketHandshakeRequest, FreshKeys)
{
    const QByteArray a = WebSocketHandshake::newKey();
    const QByteArray b = WebSocketHandshake::newKey();
    // 16 random bytes take 24 base64 characters: five groups of three bytes and one left over make
    // six groups of four.
    EXPECT_EQ(a.size(), 24);
    EXPECT_EQ(QByteArray::fromBase64(a).size(), 16);
    EXPECT_NE(a, b);
    EXPECT_EQ(WebSocketHandshake::acceptFor(kKey), kAccept);
}

TEST(WebSocketHandshakeAnswer, Judgement)
{
    // A complete set of good headers for kKey and ocpp1.6. Cases that reuse it vary the status
    // line or the requested protocol, so a refusal has a single cause.
    const QByteArray ok = "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + kAccept
                          + "\r\nSec-WebSocket-Protocol: ocpp1.6\r\n";
    struct Case {
        const char *name;
        QByteArray text;
        // The sub-protocol the client asked for; when empty, the answer's sub-protocol is not
        // checked.
        QByteArray protocol;
        AnswerState expected;
    };
    // Status 1010 begins with 101, so it catches a comparison by prefix. The letter-case row has
    // no Connection header and is still accepted, so that header is not required. The last two
    // rows both lack the closing blank line: the short one yields NeedMore, while the one longer
    // than kMaxAnswerHeader is refused, which bounds how long a client keeps waiting for headers.
    const Case cases[] = {
        {"101 with the right accept", answer("HTTP/1.1 101 Switching Protocols", ok), "ocpp1.6", AnswerState::Accepted},
        {"any letter case",
         answer("http/1.1 101 switching protocols",
                "UPGRADE: WebSocket\r\nsec-websocket-accept: " + kAccept + "\r\nSEC-WEBSOCKET-PROTOCOL: ocpp1.6\r\n"),
         "ocpp1.6", AnswerState::Accepted},
        {"status 200", answer("HTTP/1.1 200 OK", ok), "ocpp1.6", AnswerState::Refused},
        {"status 1010", answer("HTTP/1.1 1010 X", ok), "ocpp1.6", AnswerState::Refused},
        {"wrong accept",
         answer("HTTP/1.1 101 Switching Protocols",
                "Upgrade: websocket\r\nSec-WebSocket-Accept: AAAAAAAAAAAAAAAAAAAAAAAAAAA=\r\nSec-WebSocket-Protocol: "
                "ocpp1.6\r\n"),
         "ocpp1.6", AnswerState::Refused},
        {"missing accept",
         answer("HTTP/1.1 101 Switching Protocols", "Upgrade: websocket\r\nSec-WebSocket-Protocol: ocpp1.6\r\n"),
         "ocpp1.6", AnswerState::Refused},
        {"missing upgrade", answer("HTTP/1.1 101 Switching Protocols", "Sec-WebSocket-Accept: " + kAccept + "\r\n"),
         QByteArray(), AnswerState::Refused},
        {"other sub-protocol", answer("HTTP/1.1 101 Switching Protocols", ok), "ocpp2.0.1", AnswerState::Refused},
        {"no sub-protocol for OCPP",
         answer("HTTP/1.1 101 Switching Protocols", "Upgrade: websocket\r\nSec-WebSocket-Accept: " + kAccept + "\r\n"),
         "ocpp1.6", AnswerState::Refused},
        {"platform does not check the sub-protocol",
         answer("HTTP/1.1 101 Switching Protocols", "Upgrade: websocket\r\nSec-WebSocket-Accept: " + kAccept + "\r\n"),
         QByteArray(), AnswerState::Accepted},
        {"headers not yet ended", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n", "ocpp1.6",
         AnswerState::NeedMore},
        {"endless headers",
         "HTTP/1.1 101 Switching Protocols\r\n" + QByteArray(WebSocketHandshake::kMaxAnswerHeader, 'h'), "ocpp1.6",
         AnswerState::Refused},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WebSocketHandshake::checkAnswer(c.text, kKey, c.protocol), c.expected) << c.name;
}

TEST(WebSocketHandshakeAnswer, BytesAfterTheHeadersAreReported)
{
    const QByteArray head =
        answer("HTTP/1.1 101 Switching Protocols", "Upgrade: websocket\r\nSec-WebSocket-Accept: " + kAccept + "\r\n");
    // The length is given explicitly so the bytes are taken by count. They form a whole unmasked
    // text frame: final text, length 2, then "hi".
    const QByteArray frame("\x81\x02hi", 4);
    // Starts at -1, which no offset can equal, so a call that leaves it untouched shows up.
    int end = -1;
    ASSERT_EQ(WebSocketHandshake::checkAnswer(head + frame, kKey, QByteArray(), &end), AnswerState::Accepted);
    EXPECT_EQ(end, head.size());
    // A server may send its first frame together with the answer; the caller must carry on from
    // end or lose those bytes.
    EXPECT_EQ((head + frame).mid(end), frame);
}
