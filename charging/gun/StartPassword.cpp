#include "gun/StartPassword.h"

namespace startpassword {

QByteArray cut(QByteArray utf8)
{
    if (utf8.size() <= MAX_BYTES)
        return utf8;
    int end = MAX_BYTES;
    // Step back over continuation bytes to the start of the cut character.
    while (end > 0 && (uchar(utf8.at(end)) & 0xC0) == 0x80)
        --end;
    utf8.truncate(end);
    return utf8;
}

QByteArray cut(const QString &password)
{
    return cut(password.toUtf8());
}

bool passesWhole(const QString &password)
{
    const QByteArray utf8 = password.toUtf8();
    return cut(utf8).size() == utf8.size();
}

} // namespace startpassword
