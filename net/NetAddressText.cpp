/*
 * Parses a text strictly into four octets packed into 32 bits, the first on top; both checks share
 * that parser, and the netmask check also looks at the bits.
 */
#include "NetAddressText.h"

#include <QStringList>
#include <cstdint>

namespace {

bool parseIpv4(const QString &text, uint32_t &value)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    value = 0;
    for (const QString &p : parts) {
        // At most three digits reach the sum, so n stays within 999.
        if (p.isEmpty() || p.size() > 3 || (p.size() > 1 && p.at(0) == QLatin1Char('0')))
            return false;
        int n = 0;
        for (const QChar c : p) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            n = n * 10 + (c.unicode() - '0');
        }
        if (n > 255)
            return false;
        value = (value << 8) | uint32_t(n);
    }
    return true;
}

} // namespace

bool isIpv4Text(const QString &text)
{
    uint32_t v = 0;
    return parseIpv4(text, v);
}

bool isNetmaskText(const QString &text)
{
    uint32_t v = 0;
    if (!parseIpv4(text, v))
        return false;
    const uint32_t inverted = ~v;
    // contiguous ones from the top: the inverted mask is 2^k - 1
    return (inverted & (inverted + 1)) == 0;
}
