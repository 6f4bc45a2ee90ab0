/*
 * Turns the raw fields of a charge record into display text, leaving energies and fees to BillText
 * and gun letters to SpecSetting, so that screen and export, which both call these functions, read
 * alike.
 */
#include "ChargeRecordText.h"

#include "BillText.h"
#include "SpecSetting.h"

#include <cstring>

namespace recordtext {

namespace {
constexpr double kTemperatureScale = 10.0;
} // namespace

QString field(const char *bytes, std::size_t width)
{
    // A field filled to its full width has no zero byte; the search then finds nothing and the
    // width is the length.
    const void *zero = std::memchr(bytes, 0, width);
    const std::size_t n = zero ? std::size_t(static_cast<const char *>(zero) - bytes) : width;
    return QString::fromUtf8(bytes, int(n));
}

QString kwh(uint32_t wattHours) { return BillText::energy(wattHours); }

QString chargedKwh(uint32_t startWh, uint32_t endWh) { return BillText::charged(startWh, endWh); }

QString fee(uint32_t tenThousandths) { return BillText::money(tenThousandths); }

QString temperature(double tenths) { return QString::number(tenths / kTemperatureScale, 'f', 1); }

QString gunLabel(int gun, bool doubleGun, int gunCount)
{
    QString label = SpecSetting::GunIndexToCharacter(gun);
    // With 2 guns, a double charge on gun 1 joins both letters, while on gun 2 it shows one, as 3
    // > 2.
    if (doubleGun && gun + 1 <= gunCount)
        label += QLatin1Char('+') + SpecSetting::GunIndexToCharacter(gun + 1);
    return label;
}

QString timeText(QString stored) { return stored.replace(QLatin1Char('T'), QLatin1Char(' ')); }

} // namespace recordtext
