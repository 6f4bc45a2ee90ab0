// Firmware packages made at test set-up: good ones by the package tool
// (tcu-make-firmware, from a folder), tar archives built member by member
// (including hostile ones the station must refuse), and the tool's signed
// manifest for packages changed after signing.
#pragma once

#include "TestCa.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

namespace testsupport {

struct TarMember {
    QByteArray name;
    QByteArray content;
    char type = '0'; // '0' file, '5' folder, '2' symbolic link, '3' device, '6' FIFO
    QByteArray linkName;
};

// An ustar archive of the members, ended by two zero blocks.
QByteArray buildTar(const QList<TarMember> &members);

// The package the tool builds from a folder holding the files (paths as they
// stand in the archive, e.g. "upgrade/Pylonix"), signed by the signer. Empty
// (and a test failure) when the tool refuses.
QByteArray makePackage(const QMap<QByteArray, QByteArray> &files, const KeyAndCert &signer);

// The package files with the tool's manifest, its signature by the signer's
// key and the signer's certificate added.
QMap<QByteArray, QByteArray> withManifest(const QMap<QByteArray, QByteArray> &files, const KeyAndCert &signer);

// The tool's archive of the files, folders implied.
QByteArray tarOf(const QMap<QByteArray, QByteArray> &files);

// The signature the station checks for a whole file (its SHA-256 in hex).
QByteArray signFile(const KeyAndCert &signer, const QByteArray &content);

} // namespace testsupport
