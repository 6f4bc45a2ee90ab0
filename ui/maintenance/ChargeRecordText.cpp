#include "ChargeRecordText.h"

#include "SpecSetting.h"

#include <cstring>

namespace recordtext {

namespace {
constexpr int kEnergyDigits = 6;
constexpr double kWhPerKWh = 1000.0;
constexpr double kFeeScale = 10000.0;
constexpr double kTemperatureScale = 10.0;
} // namespace

QString field(const char *bytes, std::size_t width)
{
    const void *zero = std::memchr(bytes, 0, width);
    const std::size_t n = zero ? std::size_t(static_cast<const char *>(zero) - bytes) : width;
    return QString::fromUtf8(bytes, int(n));
}

QString kwh(double wattHours) { return QString::number(wattHours / kWhPerKWh, 'g', kEnergyDigits); }

QString chargedKwh(uint32_t startWh, uint32_t endWh)
{
    return QString::number(endWh / kWhPerKWh - startWh / kWhPerKWh, 'g', kEnergyDigits);
}

QString fee(double tenThousandths) { return QString::number(tenThousandths / kFeeScale, 'f', 2); }

QString temperature(double tenths) { return QString::number(tenths / kTemperatureScale, 'f', 1); }

QString gunLabel(int gun, bool doubleGun, int gunCount)
{
    QString label = SpecSetting::GunIndexToCharacter(gun);
    if (doubleGun && gun + 1 <= gunCount)
        label += QLatin1Char('+') + SpecSetting::GunIndexToCharacter(gun + 1);
    return label;
}

QString timeText(QString stored) { return stored.replace(QLatin1Char('T'), QLatin1Char(' ')); }

} // namespace recordtext
