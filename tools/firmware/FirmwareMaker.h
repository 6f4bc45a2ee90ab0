// Building a firmware package the station accepts: a tar archive of the
// folder's files under "upgrade/", with the signed manifest the station
// checks before it unpacks anything for an install:
//   upgrade/update.sha256  "<64 lower-case hex>  upgrade/<path>" per file
//   upgrade/update.sig     RSA signature over update.sha256
//   upgrade/signer.pem     signing certificate (issued by the manufacturer root)
// A signature is the file's SHA-256 in lower-case hexadecimal through the RSA
// private key (PKCS #1 v1.5 padding), in Base64 without a line end. The same
// form over the whole package is what a signed update request carries.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace fwmaker {

// Names the station keeps for the manifest, its signature and the signer.
constexpr char kManifest[] = "upgrade/update.sha256";
constexpr char kSignature[] = "upgrade/update.sig";
constexpr char kSigner[] = "upgrade/signer.pem";

// Archive path -> content.
using Files = QMap<QByteArray, QByteArray>;

// The regular files of the folder as "upgrade/<relative path>". Refused:
// a missing or empty folder, links, special files, names outside letters,
// digits, ".", "_", "-" and "/", and the three names of the manifest.
bool collectFolder(const QString &folder, Files &files, QString &error);

// The manifest text of the files, in path order.
QByteArray manifestOf(const Files &files);

// The signature of the content with the PEM RSA private key; empty when the
// key is not a usable RSA key.
QByteArray signContent(const QByteArray &content, const QByteArray &keyPem);

// The files with the manifest, its signature and the signer's certificate
// added. False when the key cannot sign or the certificate does not hold the
// key's public half.
bool withManifest(const Files &files, const QByteArray &keyPem, const QByteArray &certPem, Files &out, QString &error);

// An ustar archive of the files, their folders as entries of their own,
// ended by two zero blocks. False for a path the header cannot hold.
bool tarOf(const Files &files, QByteArray &tar, QString &error);

// The program: tcu-make-firmware --key KEY --cert CERT --out PACKAGE
// [--signature SIGFILE] FOLDER. Returns the exit code; messages go to err.
int run(const QStringList &args, QString &err);

} // namespace fwmaker
