/*
 * Small helpers for authorisation records: current time and expiry tests using a pile's configured
 * minute offset, masking of tokens, logging of SQL with its values filled in, and bounded copies
 * into C buffers. An invalid pile number is not an error for the time helpers; it simply means
 * offset 0.
 */
#include "AuthDbSupport.h"

#include "CDb.h"
#include "records/Constants.h"
#include "records/SysPileParam.h"
#include "runtime/My_Timestamp.h"

#include <QDateTime>
#include <cstdio>
#include <cstring>

namespace authdb {

bool validPile(int pile) { return pile >= 0 && pile < PILE_COUNT; }

static int officeMinutes(int pile) { return validPile(pile) ? g_SYS_pileparam[pile].SYS_officetime : 0; }

QString nowUtcText(int pile)
{
    char buffer[32] = {};
    My_Timestamp().Get_MY_getCurrentTimeToUTC(buffer, officeMinutes(pile));
    return QString::fromLatin1(buffer);
}

bool expiryPassed(int pile, const QString &expiryDate)
{
    // The same reading as the clock conversion: date and time in the first
    // 19 characters, before any fraction or zone suffix.
    const QString head = expiryDate.left(19);
    // A date that cannot be read counts as expired, so a malformed record does not stay valid for
    // ever.
    if (head.size() < 19 || !QDateTime::fromString(head, QStringLiteral("yyyy-MM-ddThh:mm:ss")).isValid())
        return true;
    My_Timestamp ts;
    const QByteArray text = expiryDate.toUtf8();
    const uint32_t now = ts.Get_MY_timestamp(0, nullptr);
    const uint32_t expiry = ts.Get_MY_timestamp(officeMinutes(pile), text.constData());
    // The expiry second itself already counts as passed.
    return now >= expiry;
}

QString maskToken(const QString &token)
{
    const int n = token.size();
    // "ABCD1234" becomes "AB****34", "ABCDE" becomes "A***E", and four characters or fewer are
    // masked entirely.
    const int keep = n >= 8 ? 2 : (n >= 5 ? 1 : 0);
    return token.left(keep) + QString(n - 2 * keep, QLatin1Char('*')) + token.right(keep);
}

static QString literal(const QVariant &v)
{
    if (v.isNull())
        return QStringLiteral("NULL");
    switch (v.type()) {
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
    case QVariant::Double:
        return v.toString();
    default:
        // Quotes are doubled as in SQL, so O'Neil is logged as 'O''Neil'.
        return QLatin1Char('\'') + v.toString().replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
    }
}

void logStatement(const QString &section, const QString &sql, const QVariantList &values)
{
    QString text;
    int next = 0;
    for (const QChar c : sql) {
        if (c == QLatin1Char('?') && next < values.size())
            text += literal(values.at(next++));
        else
            text += c;
    }
    CDb::EnqueueLogData(QStringLiteral("Platform"), 0, section, QStringLiteral("sql"),
                        QStringLiteral("[ %1 ]").arg(text));
}

void copyOut(char *dst, std::size_t size, const QString &text)
{
    if (!dst || size == 0)
        return;
    const QByteArray bytes = text.toUtf8();
    std::size_t n = std::size_t(bytes.size());
    if (n > size - 1) {
        n = size - 1;
        // Steps back over UTF-8 continuation bytes so that no character is cut in half: "abcé" has
        // 5 bytes, and with size 5 the cut at 4 falls inside the é, so only "abc" is copied.
        while (n > 0 && (uchar(bytes.at(int(n))) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(dst, bytes.constData(), n);
    // Zeroing the whole rest ends the string and removes what the buffer held before.
    std::memset(dst + n, 0, size - n);
}

void consoleLine(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace authdb
