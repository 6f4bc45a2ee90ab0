/*
 * Cuts passwords to the stored length and checks an entry by cutting it the same way first.
 */
#include "gun/StartPassword.h"

#include "secret/PasswordDigest.h"

#include <cstring>

namespace startpassword {

QByteArray storedForm(const QString &password)
{
    QByteArray text = password.toUtf8();
    if (text.size() > PASSWORD_MAX) {
        // Indexes the first byte dropped: after 30 ASCII bytes, a two-byte character has its
        // second byte at 31, so cut goes back to 30.
        int cut = PASSWORD_MAX;
        // step back over continuation bytes to the start of the cut character
        while (cut > 0 && (uchar(text.at(cut)) & 0xC0) == 0x80)
            --cut;
        text.truncate(cut);
    }
    return text;
}

bool passesWhole(const QString &password) { return storedForm(password).size() == password.toUtf8().size(); }

bool matches(const QString &entry, const char *stored, std::size_t width)
{
    if (!stored)
        return false;
    const QByteArray kept(stored, int(::strnlen(stored, width)));
    if (kept.isEmpty())
        return false;
    return secret::equalConstantTime(storedForm(entry), kept);
}

} // namespace startpassword
