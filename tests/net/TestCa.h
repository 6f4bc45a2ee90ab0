// A certificate authority made at test set-up, issuing server certificates
// for the TLS tests of the central-system socket.
#pragma once

#include <QByteArray>

namespace nettest {

struct KeyAndCert {
    QByteArray keyPem;
    QByteArray certPem;
};

// A self-signed CA.
KeyAndCert makeCa(const char *commonName);
// A server certificate for dnsName (also 127.0.0.1 as an address), signed by ca.
KeyAndCert issueServer(const KeyAndCert &ca, const char *dnsName);

} // namespace nettest
