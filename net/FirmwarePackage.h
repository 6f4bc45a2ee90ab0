// Firmware packages: unpacking a tar archive into an empty staging folder by
// our own reader (no shell "tar"), and the signed manifest that packages
// without a signature in their request carry inside:
//   upgrade/update.sha256  "<64 lower-case hex>  <path>" per regular file but
//                          itself and update.sig (signer.pem may be listed)
//   upgrade/update.sig     signature over update.sha256 (CUtil's format)
//   upgrade/signer.pem     signing certificate, issued by the manufacturer root
#pragma once

#include <QString>

namespace firmware {

// A relative path of letters, digits, ".", "_", "-" and "/" without an empty
// or ".." component and not starting with "/".
bool safeRelativePath(const QString &path);

// Unpacks the tar file into stagingDir, which is removed and made again
// first. Every header is checked before anything is written: a member with
// an absolute name, a ".." component, a link, a device or FIFO entry, or an
// archive that is empty or damaged refuses the whole package. False with the
// reason in error.
bool unpackTar(const QString &tarPath, const QString &stagingDir, QString &error);

// The three checks of an unpacked plain package (stagingDir holds "upgrade/"):
// signer.pem verifies against the root, update.sig verifies over
// update.sha256 with the signer's key, and every other regular file of the
// staging tree (signer.pem may be left out) is listed with a matching SHA-256
// while every listed path exists. False with the reason in error.
bool verifyManifest(const QString &stagingDir, const QString &rootPath, QString &error);

} // namespace firmware
