// Single-key access of the factory form to the parameter files, through the
// configuration store (which takes the file lock itself).
#pragma once

#include <QString>
#include <QVariant>

namespace factoryfile {

// The stored text of a key; empty when the key or the file is missing.
QString text(const QString &file, const QString &group, const QString &key);
// The stored integer of a key; fallback when missing, empty or not a number.
int number(const QString &file, const QString &group, const QString &key, int fallback);
// Writes one key, creating it (and the file) when missing; false when
// nothing could be stored.
bool write(const QString &file, const QString &group, const QString &key, const QVariant &value);

} // namespace factoryfile
