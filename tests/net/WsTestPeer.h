// A WebSocket central system for tests, on 127.0.0.1, plain or TLS. It accepts
// one connection per serve() and runs the test's script on it in its own
// thread; the script reads the request and frames and answers as it likes.
#pragma once

#include "TestCa.h"

#include <QByteArray>

#include <functional>
#include <thread>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace nettest {

class PeerConnection {
public:
    PeerConnection(int fd, SSL *ssl) : m_fd(fd), m_ssl(ssl) {}
    bool send(const QByteArray &bytes);
    // True once the station has read everything sent so far.
    bool readByStation(int timeoutMs = 5000) const;
    int fd() const { return m_fd; }
    // Reads until the end of the HTTP request headers (empty on time-out).
    QByteArray readRequest(int timeoutMs = 10000);
    // Reads one masked client frame; false on time-out, close or a bad frame.
    bool readFrame(quint8 *opcode, QByteArray *payload, int timeoutMs = 10000);
    // Waits until the client closes the connection; true when it did.
    bool waitClosed(int timeoutMs = 10000);
    // The client closed the connection (seen by a read).
    bool isClosed() const { return m_closed; }
    // The 101 answer for a request, with the sub-protocol it asked for.
    static QByteArray goodAnswer(const QByteArray &request);
    static QByteArray keyOf(const QByteArray &request);
    static QByteArray header(const QByteArray &request, const QByteArray &name);
    // A server frame (unmasked) in the short or 16-bit length form.
    static QByteArray frame(quint8 first, const QByteArray &payload);

private:
    int readSome(int timeoutMs);
    int m_fd;
    SSL *m_ssl;
    QByteArray m_buf;
    bool m_closed = false;
};

class WsTestPeer {
public:
    using Script = std::function<void(PeerConnection &)>;
    // tls: serve with this key and certificate.
    explicit WsTestPeer(const testsupport::KeyAndCert *tls = nullptr);
    ~WsTestPeer();
    int port() const { return m_port; }
    // Accepts the next connection (within 10 s) and runs the script on it.
    void serve(Script script);
    // Waits for the script to end. True when a connection was accepted.
    bool join();

private:
    int m_listen = -1;
    int m_port = 0;
    SSL_CTX *m_ctx = nullptr;
    std::thread m_thread;
    bool m_accepted = false;
};

// A port on 127.0.0.1 where nothing listens.
int closedPort();

} // namespace nettest
