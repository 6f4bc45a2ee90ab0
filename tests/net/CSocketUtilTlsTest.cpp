// TLS to the central system: the server certificate must chain to
// "../cert/RootCA_CS.pem" and match the server name.
#include "NetFixture.h"

#include "runtime/CertificateServices.h"

#include <QFile>

#include "WebSocketFrameCodec.h"
#include "WebSocketHandshake.h"

using nettest::PeerConnection;
using nettest::WsTestPeer;

namespace {

// Members are initialised in the order of their declaration. The two CAs must therefore stay above
// the certificates they issue.
struct Pki {
    testsupport::KeyAndCert ca = testsupport::makeCa("Test Central System CA");
    testsupport::KeyAndCert otherCa = testsupport::makeCa("Unrelated CA");
    testsupport::KeyAndCert localhost = testsupport::issueServer(ca, "localhost");
    // Right issuer and wrong name, while fromOtherCa has the right name and the wrong issuer. Each
    // breaks one of the two conditions, so a check that skips either lets one through.
    testsupport::KeyAndCert otherName = testsupport::issueServer(ca, "cs.other.example");
    testsupport::KeyAndCert fromOtherCa = testsupport::issueServer(otherCa, "localhost");
    // The three address certificates share issuer and subject argument and differ only in the
    // alternative name, so that entry alone decides whether the link accepts them.
    testsupport::KeyAndCert forLoopback = testsupport::issueServerNamed(ca, "127.0.0.1", "IP:127.0.0.1");
    testsupport::KeyAndCert forOtherAddress = testsupport::issueServerNamed(ca, "127.0.0.1", "IP:127.0.0.2");
    testsupport::KeyAndCert addressAsName = testsupport::issueServerNamed(ca, "127.0.0.1", "DNS:127.0.0.1");
};

const Pki &pki()
{
    // Built on first use and kept until the program ends. The keys are made once for all tests,
    // and the pointers that peers and case tables take into it stay valid.
    static const Pki p;
    return p;
}

} // namespace

// Adds to the plain fixture an installed root certificate and a configuration that asks for TLS
// with handshake type 1. Tests that need another root overwrite or remove the file.
class TlsFixture : public NetFixture {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, since the lines below use its tree and change its
        // configuration. A failed ASSERT here keeps the test body from running.
        NetFixture::SetUp();
        ASSERT_TRUE(tree->writeFile("../cert/RootCA_CS.pem", pki().ca.certPem));
        cfg.handshake.ssl = true;
        cfg.handshake.handShakeType = 1;
    }
};

TEST_F(TlsFixture, CertificateOfTheRootForTheNameConnects)
{
    WsTestPeer peer(&pki().localhost);
    resolveTo({peer.port()});
    cfg.handshake.serverPort = peer.port();
    QByteArray request;
    peer.serve([&](PeerConnection &c) {
        // Filled on the peer's side and read by the test only after join().
        request = c.readRequest();
        c.send(PeerConnection::goodAnswer(request));
        quint8 op = 0;
        QByteArray payload;
        if (c.readFrame(&op, &payload))
            c.send(PeerConnection::frame(0x81, "echo:" + payload));
        c.waitClosed(5000);
    });
    ASSERT_EQ(CSocketUtil::connectPlatform(0, false), 0);
    EXPECT_TRUE(rowsContain("ConnectPlatform|connect ssl|Success to connect ssl with cipher::["));

    ASSERT_TRUE(CSocketUtil::writeSocket(0, ws::WebSocketFrameCodec::encodeText("hello")));
    ws::WebSocketFrameCodec codec;
    char buf[4096];
    ws::Event ev;
    bool got = false;
    // One read may bring part of a frame, or nothing. The codec collects the pieces and next()
    // reports true once a frame is complete; twenty tries keep a silent link from hanging the
    // test.
    for (int i = 0; i < 20 && !got; ++i) {
        const int n = CSocketUtil::recvSocket(0, buf, sizeof buf);
        if (n > 0)
            codec.feed(buf, n);
        got = codec.next(ev);
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(ev.payload, QByteArray("echo:hello"));
    CSocketUtil::shutdownSocket(0, 2);
    peer.join();

    // Basic authentication is the pile code, a colon and the password in Base64. That encoding can
    // be undone by anyone, so the log is searched for it as well as for the plain password.
    const QByteArray basic = QByteArray("CP01:Pa55-w0rd-secret").toBase64();
    EXPECT_EQ(PeerConnection::header(request, "Authorization"), "Basic " + basic);
    // With this configuration the request line carries the full wss address including the port,
    // where the plain connect sends only the path. The port is why serverPort is set to the peer's
    // above.
    EXPECT_TRUE(
        request.startsWith("GET wss://localhost:" + QByteArray::number(peer.port()) + "/ocpp/CP01 HTTP/1.1\r\n"));
    // the secret and its Base64 form never reach a log row
    for (const QString &row : rows()) {
        EXPECT_FALSE(row.contains("Pa55-w0rd-secret")) << qPrintable(row);
        EXPECT_FALSE(row.contains(QString::fromLatin1(basic))) << qPrintable(row);
    }
}

TEST_F(TlsFixture, OtherRootOrOtherNameFails)
{
    struct Case {
        const char *name;
        const testsupport::KeyAndCert *cert;
    };
    const Case cases[] = {{"certificate of another CA", &pki().fromOtherCa},
                          {"certificate for another name", &pki().otherName}};
    for (const Case &tc : cases) {
        WsTestPeer peer(tc.cert);
        resolveTo({peer.port()});
        bool gotRequest = false;
        // The request carries the credentials, so a refused certificate must end the connect
        // before it is sent. An empty read within the limit shows that nothing reached this
        // server.
        peer.serve([&](PeerConnection &c) { gotRequest = !c.readRequest(2000).isEmpty(); });
        EXPECT_EQ(CSocketUtil::connectPlatform(0, false), -1) << tc.name;
        EXPECT_TRUE(rowsContain("ConnectPlatform|connect ssl|Failed")) << tc.name;
        // A failed TLS connect leaves nothing behind: the socket slot is back at -1 and both TLS
        // pointers are null, so the next case starts from an empty slot.
        EXPECT_EQ(CSocketUtil::g_platformSocket[0].load(), -1) << tc.name;
        EXPECT_EQ(CSocketUtil::g_pSsl[0], nullptr) << tc.name;
        EXPECT_EQ(CSocketUtil::g_pCtx[0], nullptr) << tc.name;
        peer.join();
        EXPECT_FALSE(gotRequest) << tc.name;
    }
}

TEST_F(TlsFixture, MissingRootCertificateFails)
{
    // The server's certificate is the one that connects in the first TLS test, so the missing root
    // file is the only difference. Without an anchor the link must fail and not go on unverified.
    ASSERT_TRUE(QFile::remove(tree->path("../cert/RootCA_CS.pem")));
    WsTestPeer peer(&pki().localhost);
    resolveTo({peer.port()});
    peer.serve([&](PeerConnection &c) { c.readRequest(2000); });
    EXPECT_EQ(CSocketUtil::connectPlatform(0, false), -1);
    EXPECT_TRUE(rowsContain("ConnectPlatform|connect ssl|Failed"));
    peer.join();
}

// A central system given by its address: the certificate must carry that
// address (an IP entry of its alternative names), not another one, and not
// the address written as a host name.
TEST_F(TlsFixture, AddressOfTheCentralSystemMustBeInItsCertificate)
{
    cfg.handshake.serverIP = "127.0.0.1";
    struct Case {
        const char *name;
        const testsupport::KeyAndCert *cert;
        bool connects;
    };
    // The connecting case has to stay last. Log rows remain after a search and nothing in the loop
    // clears them, so its success row would also be found by any case that followed it.
    const Case cases[] = {{"certificate for another address", &pki().forOtherAddress, false},
                          {"the address as a host name", &pki().addressAsName, false},
                          {"certificate for the address", &pki().forLoopback, true}};
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        WsTestPeer peer(tc.cert);
        resolveTo({peer.port()});
        cfg.handshake.serverPort = peer.port();
        bool gotRequest = false;
        peer.serve([&](PeerConnection &c) {
            const QByteArray request = c.readRequest(2000);
            gotRequest = !request.isEmpty();
            if (gotRequest) {
                c.send(PeerConnection::goodAnswer(request));
                c.waitClosed(5000);
            }
        });
        EXPECT_EQ(CSocketUtil::connectPlatform(0, false), tc.connects ? 0 : -1);
        EXPECT_EQ(rowsContain("ConnectPlatform|connect ssl|Success"), tc.connects);
        CSocketUtil::shutdownSocket(0, 2);
        CSocketUtil::closeSocket(0);
        peer.join();
        // The request arrives exactly when the certificate is accepted, so a refused server sees
        // no credentials here either.
        EXPECT_EQ(gotRequest, tc.connects);
    }
}

// A root is installed only when the station's verifier can use it: the
// verdict of certsvc::rootRefusal for each use is what the TLS link (a
// server certificate issued by the root) and the firmware check (a signing
// certificate issued by it) then do with the root in place.
TEST_F(TlsFixture, RootVerdictIsWhatTheLinkAndTheFirmwareCheckDo)
{
    // The two flags are separate because the uses differ: one root can be good for firmware and
    // useless for the link.
    struct Case {
        const char *name;
        testsupport::CertSpec spec;
        bool linkUses;
        bool firmwareUses;
    };
    auto spec = [](const char *name) { return testsupport::CertSpec::named(name); };
    testsupport::CertSpec unknown = spec("Unknown Critical Root");
    // A verifier has to refuse a certificate with a critical extension it does not know, so this
    // root is out for both uses.
    unknown.unknownCriticalExtension = true;
    testsupport::CertSpec codeSigning = spec("Code Signing Root");
    // An extended key usage on the root limits what its chain may serve. Without serverAuth the
    // link refuses it, while the firmware check still takes it.
    codeSigning.extendedKeyUsage = "codeSigning";
    testsupport::CertSpec weak = spec("Weak Key Root");
    weak.key = testsupport::KeyKind::WeakRsa;
    testsupport::CertSpec expired = spec("Expired Root");
    // Both ends of the period lie in the past, with the start before the end, so the root is
    // expired and not malformed.
    expired.notBefore = 946684800;
    expired.notAfter = 978307200;
    const Case cases[] = {
        {"a plain root", spec("Plain Root"), true, true},
        {"an unknown critical extension", unknown, false, false},
        {"an extended key usage without serverAuth", codeSigning, false, true},
        {"a key below the link's security level", weak, false, true},
        {"expired", expired, false, false},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        const testsupport::KeyAndCert root = testsupport::makeCa(tc.spec);
        // An empty text means that the root is accepted, otherwise it gives the reason. The
        // verdict is taken before the root is installed and then compared with what the link and
        // the firmware check really do.
        const QString linkRefusal = certsvc::rootRefusal(root.certPem, certsvc::RootUse::CentralSystemLink);
        const QString firmwareRefusal = certsvc::rootRefusal(root.certPem, certsvc::RootUse::FirmwareSigning);
        EXPECT_EQ(linkRefusal.isEmpty(), tc.linkUses) << linkRefusal.toStdString();
        EXPECT_EQ(firmwareRefusal.isEmpty(), tc.firmwareUses) << firmwareRefusal.toStdString();

        // the TLS link with this root as its only anchor
        ASSERT_TRUE(tree->writeFile("../cert/RootCA_CS.pem", root.certPem));
        // The server certificate is issued by the root under test for the expected name, so chain
        // and name match and only the root's own properties can fail the link.
        const testsupport::KeyAndCert server = testsupport::issueServer(root, "localhost");
        WsTestPeer peer(&server);
        resolveTo({peer.port()});
        cfg.handshake.serverPort = peer.port();
        peer.serve([&](PeerConnection &c) {
            const QByteArray request = c.readRequest(2000);
            if (!request.isEmpty()) {
                c.send(PeerConnection::goodAnswer(request));
                c.waitClosed(5000);
            }
        });
        EXPECT_EQ(CSocketUtil::connectPlatform(0, false), tc.linkUses ? 0 : -1);
        CSocketUtil::shutdownSocket(0, 2);
        CSocketUtil::closeSocket(0);
        peer.join();

        // the firmware check with this root as the manufacturer's
        ASSERT_TRUE(tree->writeFile("../cert/RootCA_MF.pem", root.certPem));
        const testsupport::KeyAndCert signer = testsupport::issueSigning(root, spec("Firmware Signer"));
        // The signer is passed as PEM text but the root as a path, so this reads the file
        // installed just above.
        EXPECT_EQ(certsvc::verifyAgainstRoot(signer.certPem, tree->path("../cert/RootCA_MF.pem")), tc.firmwareUses);
    }
}
