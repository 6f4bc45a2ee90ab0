/*
 * Opens INI files as UTF-8 settings, turns stored values into text, and copies text into and out
 * of fixed-size character fields.
 */
#include "IniText.h"

#include <QStringList>
#include <cstring>

namespace ini {

std::unique_ptr<QSettings> open(const QString &file)
{
    auto s = std::make_unique<QSettings>(file, QSettings::IniFormat);
    s->setIniCodec("UTF-8");
    return s;
}

QString text(const QVariant &value)
{
    if (value.userType() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

void copyUtf8(char *field, size_t width, const QByteArray &utf8)
{
    if (width == 0)
        return;
    std::memset(field, 0, width);
    // Width 5 and the six bytes of "aé€" give n = 4, inside the euro sign, so the step back leaves
    // 3 bytes, "aé".
    size_t n = qMin(size_t(utf8.size()), width - 1);
    if (n < size_t(utf8.size())) {
        // Back off to the start of a character cut by the limit.
        while (n > 0 && (uchar(utf8[int(n)]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(field, utf8.constData(), n);
}

QString fieldText(const char *field, size_t width) { return QString::fromUtf8(field, int(strnlen(field, width))); }

} // namespace ini
