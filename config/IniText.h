// Small conversions shared by the parameter-file readers and writers.
#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>
#include <cstddef>
#include <memory>

namespace ini {

// A settings object on an INI file, UTF-8 on every open.
std::unique_ptr<QSettings> open(const QString &file);

// Text of a stored value. An unquoted value with commas comes back from the
// INI reader as a list; it is joined again so the text is not lost.
QString text(const QVariant &value);

// Copies UTF-8 text into a fixed field: at most width - 1 bytes, never half a
// character, always terminated; the rest of the field is zeroed.
void copyUtf8(char *field, size_t width, const QByteArray &utf8);

// Text of a fixed field up to its terminator (or its full width).
QString fieldText(const char *field, size_t width);

} // namespace ini
