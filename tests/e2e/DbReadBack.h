// A value read from a database file of a station's tree while the station
// may be writing it: a read-only connection of its own, removed afterwards.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace e2e {

// The first column of the first row; invalid when the file or the
// statement cannot be read or gives no row.
QVariant readBack(const QString &file, const QString &sql, const QVariantList &values = {});
// Every row; empty when the file or the statement cannot be read, which ok
// (when given) tells apart from a statement that gives no row.
QList<QVariantList> readRows(const QString &file, const QString &sql, const QVariantList &values = {},
                             bool *ok = nullptr);

} // namespace e2e
