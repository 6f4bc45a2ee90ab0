// Log rows and texts of the charger-module link. Rows go to the queued
// database log unless a sink is installed (tests install one of their own).
#pragma once

#include <QString>
#include <functional>

namespace ccm {

using LogSink = std::function<void(const QString &table, int level, const QString &section, const QString &key,
                                   const QString &value)>;

// Installs the sink (nullptr restores the database log); returns the previous one.
LogSink setLogSink(LogSink sink);
void logRow(const QString &table, int level, const QString &section, const QString &key, const QString &value);

// "DC_CCM" for 0, "AC_CCM" for 1, "noKnowCCM" otherwise.
QString moduleKindName(int kind);
// Bytes as upper-case hexadecimal pairs separated by single blanks.
QString hexText(const void *bytes, int len);

} // namespace ccm
