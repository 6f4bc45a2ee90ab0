// Certificate services shared by the network, OCPP and UI libraries: the
// validity check of a PEM certificate, verification against an installed
// root, the public key of a certificate file, and the OCPP certificate hash
// data with the bounded DER walk behind them. The OCPP 1.6 client exposes
// them under its own names (COcpp16Util).
#pragma once

#include <QByteArray>
#include <QString>

namespace certsvc {

// The two roots under the working tree, each with one backup.
constexpr char kCentralSystemRoot[] = "../cert/RootCA_CS.pem";
constexpr char kCentralSystemRootBackup[] = "../cert/RootCA_CS_BK.pem";
constexpr char kManufacturerRoot[] = "../cert/RootCA_MF.pem";
constexpr char kManufacturerRootBackup[] = "../cert/RootCA_MF_BK.pem";

// Hash algorithm codes of the OCPP certificate hash data; any other code
// hashes with SHA-256.
enum HashAlgorithm : int { HashSha256 = 0, HashSha384 = 1, HashSha512 = 2, HashNone = 10 };

// Longest hash text of the hash data (SHA-512 in hexadecimal) and serial text.
constexpr int kHashTextMax = 128;
constexpr int kSerialTextMax = 40;

// True when the text is NOT a valid certificate: not exactly one PEM X.509
// certificate, blacklisted, or outside its validity at the station clock's
// time. Prints the SHA-256 fingerprint and the public key of a certificate.
bool verfyCertificate(const QByteArray &pem);

// True when the PEM certificate verifies with the first certificate of the
// root file as the only trust anchor, validity dates checked at the station
// clock's time. A missing root file, or one without a certificate, refuses
// everything.
bool verifyAgainstRoot(const QByteArray &pem, const QString &rootPath);
// The same against "../cert/RootCA_MF.pem" (firmware signing certificates).
bool isIssuedByManufacturerRoot(const QByteArray &pem);

// True when the first certificate of the PEM text may issue certificates:
// its basic constraints say CA true and its key usage, when it has one,
// includes keyCertSign. A root is installed only when it is.
bool isCaCertificate(const QByteArray &pem);

// What a root is kept for: the only trust anchor of the central system's TLS
// link, or of the firmware signing check.
enum class RootUse { CentralSystemLink, FirmwareSigning };

// Empty when the station's own verifier can use the first certificate of the
// PEM text as the trust anchor of that use; otherwise why not, in OpenSSL's
// words. The certificate is verified as its own anchor with the checks the
// use applies to every chain that ends in it: validity at the station
// clock's time and its extensions (an unhandled critical one refuses it),
// and for the TLS link also the key strength of the link's security level
// and the purpose of a TLS server's CA. A root that fails here would refuse
// every chain of its use, so it is never installed.
QString rootRefusal(const QByteArray &pem, RootUse use);

// The public key of the PEM certificate in the file, as PEM; empty when the
// file is missing, unreadable or holds no certificate.
QString GetPublicKeyFromCertificateFile(const QString &path);

// 1 when the file can be read and its text (up to a first zero byte) differs
// from pem; 0 when equal, missing or unreadable.
int compareCertificate(const QByteArray &pem, const QString &path);

// The hash data of a PEM certificate: lower-case hexadecimal hashes of the
// DER issuer Name and of the subjectPublicKey bits, and the serial number
// text (Qt's form, one leading "0" dropped, at most 40 characters). All three
// are empty when the text holds no certificate or its DER cannot be walked.
// Always returns 0.
int GetCertificateHash(int algorithm, const QByteArray &pem, QByteArray &issuerNameHash, QByteArray &issuerKeyHash,
                       QByteArray &serialNumber);

// Walks a certificate's DER: the whole issuer Name element and the
// subjectPublicKey bits (BIT STRING contents without the unused-bits byte).
// Every tag and length is checked against the bytes that remain; true when
// the key was found (both outputs set), false and both empty otherwise.
bool GetCertIDFiled(const unsigned char *der, int size, QByteArray &issuer, QByteArray &key);
bool GetCertIDFiled(const QByteArray &der, QByteArray &issuer, QByteArray &key);

// The DER element at the start of the bytes: its tag-and-length header size
// in headerLen, and the header size (headerOnly) or the whole element's size
// as result. -1 when the header or the element runs past `available`, or the
// length is not a definite one of one or two length bytes.
int GetDerLength(const unsigned char *der, int available, int &headerLen, bool headerOnly);

} // namespace certsvc
