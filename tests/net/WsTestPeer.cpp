#include "WsTestPeer.h"

#include "FreePort.h"
#include "SocketDrain.h"
#include "WebSocketFrameCodec.h"
#include "WebSocketHandshake.h"

#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nettest {

namespace {

int listenOn(int *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

bool waitReadable(int fd, int timeoutMs)
{
    pollfd p{};
    p.fd = fd;
    p.events = POLLIN;
    return ::poll(&p, 1, timeoutMs) > 0;
}

} // namespace

int closedPort() { return testsupport::freePort(); }

// ---- connection ---------------------------------------------------------------

bool PeerConnection::readByStation(int timeoutMs) const { return testsupport::readByOtherEnd(m_fd, timeoutMs); }

bool PeerConnection::send(const QByteArray &bytes)
{
    int sent = 0;
    while (sent < bytes.size()) {
        const int n = m_ssl ? SSL_write(m_ssl, bytes.constData() + sent, bytes.size() - sent)
                            : int(::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL));
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

int PeerConnection::readSome(int timeoutMs)
{
    char chunk[16384];
    if (!(m_ssl && SSL_pending(m_ssl) > 0) && !waitReadable(m_fd, timeoutMs))
        return -2; // time-out
    const int n = m_ssl ? SSL_read(m_ssl, chunk, sizeof chunk) : int(::recv(m_fd, chunk, sizeof chunk, 0));
    if (n > 0)
        m_buf.append(chunk, n);
    else
        m_closed = true;
    return n;
}

QByteArray PeerConnection::readRequest(int timeoutMs)
{
    for (;;) {
        const int end = m_buf.indexOf("\r\n\r\n");
        if (end >= 0) {
            const QByteArray req = m_buf.left(end + 4);
            m_buf.remove(0, end + 4);
            return req;
        }
        if (readSome(timeoutMs) <= 0)
            return QByteArray();
    }
}

bool PeerConnection::readFrame(quint8 *opcode, QByteArray *payload, int timeoutMs)
{
    for (;;) {
        int used = 0;
        if (ws::WebSocketFrameCodec::unmaskClientFrame(m_buf, opcode, payload, &used)) {
            m_buf.remove(0, used);
            return true;
        }
        if (m_buf.size() >= 2 && !(quint8(m_buf[1]) & 0x80))
            return false; // an unmasked client frame is a fault
        if (readSome(timeoutMs) <= 0)
            return false;
    }
}

bool PeerConnection::waitClosed(int timeoutMs)
{
    for (;;) {
        const int n = readSome(timeoutMs);
        if (n == 0)
            return true;
        if (n == -2)
            return false;
        if (n < 0)
            return true; // reset or TLS end: gone all the same
    }
}

QByteArray PeerConnection::header(const QByteArray &request, const QByteArray &name)
{
    for (const QByteArray &line : request.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

QByteArray PeerConnection::keyOf(const QByteArray &request) { return header(request, "Sec-WebSocket-Key"); }

QByteArray PeerConnection::goodAnswer(const QByteArray &request)
{
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: "
           + ws::WebSocketHandshake::acceptFor(keyOf(request))
           + "\r\n"
             "Sec-WebSocket-Protocol: "
           + header(request, "Sec-WebSocket-Protocol") + "\r\n\r\n";
}

QByteArray PeerConnection::frame(quint8 first, const QByteArray &payload)
{
    QByteArray f;
    f.append(char(first));
    if (payload.size() <= 125) {
        f.append(char(payload.size()));
    } else if (payload.size() <= 0xFFFF) {
        f.append(char(126));
        f.append(char((payload.size() >> 8) & 0xFF));
        f.append(char(payload.size() & 0xFF));
    } else {
        f.append(char(127));
        for (int shift = 56; shift >= 0; shift -= 8)
            f.append(char((qint64(payload.size()) >> shift) & 0xFF));
    }
    return f + payload;
}

// ---- peer -------------------------------------------------------------------

WsTestPeer::WsTestPeer(const testsupport::KeyAndCert *tls)
{
    m_listen = listenOn(&m_port);
    if (tls) {
        m_ctx = SSL_CTX_new(TLS_server_method());
        BIO *kb = BIO_new_mem_buf(tls->keyPem.constData(), tls->keyPem.size());
        EVP_PKEY *key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
        BIO_free(kb);
        BIO *cb = BIO_new_mem_buf(tls->certPem.constData(), tls->certPem.size());
        X509 *cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
        BIO_free(cb);
        SSL_CTX_use_certificate(m_ctx, cert);
        SSL_CTX_use_PrivateKey(m_ctx, key);
        X509_free(cert);
        EVP_PKEY_free(key);
    }
}

WsTestPeer::~WsTestPeer()
{
    join();
    if (m_listen >= 0)
        ::close(m_listen);
    if (m_ctx)
        SSL_CTX_free(m_ctx);
}

void WsTestPeer::serve(Script script)
{
    join();
    m_accepted = false;
    m_thread = std::thread([this, script]() {
        if (!waitReadable(m_listen, 10000))
            return;
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            return;
        m_accepted = true;
        SSL *ssl = nullptr;
        if (m_ctx) {
            ssl = SSL_new(m_ctx);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) != 1) {
                ERR_clear_error();
                SSL_free(ssl);
                ::close(fd);
                return;
            }
        }
        PeerConnection conn(fd, ssl);
        script(conn);
        if (ssl) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        ERR_clear_error();
        ::close(fd);
    });
}

bool WsTestPeer::join()
{
    if (m_thread.joinable())
        m_thread.join();
    return m_accepted;
}

} // namespace nettest
