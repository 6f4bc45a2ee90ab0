/*
 * Turns the numbers of a gun record into display strings and into small rule structs for the
 * in-charge screen. The functions keep no state of their own and need no call order. Part of the
 * number formatting is left to the fixed-point and tenths helpers, and gun names and battery types
 * are looked up through SpecSetting.
 */
#include "ChargingValueText.h"

#include "DecimalTenths.h"
#include "FixedPoint.h"
#include "SpecSetting.h"

#include <QStringList>

namespace chargingtext {

namespace {

constexpr quint32 WH_PER_KWH = 1000;
constexpr unsigned FIRST_TYPE = 1;
constexpr unsigned LAST_TYPE = 8;
constexpr int OTHER_TYPE_ITEM = 8;
// 0.1 V times 0.1 A is 0.01 W and 0.1 kW is 100 W, hence 10000: 4000 x 1250 = 5000000 gives 500,
// which is 50.0 kW.
constexpr int32_t POWER_DIVISOR = 10000;
constexpr int64_t MIN_WARNING_VOLTAGE_TENTHS = 2000;
// 500 ohm per volt: kOhm x 1000 / (tenths / 10) < 500  <=>  kOhm x 20 < tenths.
constexpr int64_t OHM_PER_VOLT_FACTOR = 20;

QString twoDigits(uint16_t v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

} // namespace

QString timeText(uint16_t hours, uint16_t minutes, uint16_t seconds)
{
    return QStringLiteral("%1:%2:%3").arg(twoDigits(hours), twoDigits(minutes), twoDigits(seconds));
}

QString energyText(uint32_t wattHours) { return fixedpoint::text(wattHours, WH_PER_KWH); }

// The parameter hides the namespace of the same name, yet the call compiles because a name before
// "::" is looked up only among namespaces and types.
QString tenthsText(int64_t tenths) { return tenths::toText(tenths); }

QString hundredthsText(uint32_t hundredths)
{
    return QStringLiteral("%1.%2").arg(hundredths / 100).arg(hundredths % 100, 2, 10, QLatin1Char('0'));
}

int32_t chargingPower(uint16_t voltageTenths, int16_t currentTenths)
{
    // |65535 x -32768| fits 32 bits signed; C++ division truncates toward zero.
    return int32_t(voltageTenths) * int32_t(currentTenths) / POWER_DIVISOR;
}

bool insulationLow(uint16_t voltageTenths, uint16_t positiveKOhm, uint16_t negativeKOhm)
{
    const int64_t v = voltageTenths;
    if (v < MIN_WARNING_VOLTAGE_TENTHS)
        return false;
    // The comparison is strict: at 400.0 V (4000) a pole of 200 kOhm gives 4000 and passes, while
    // 199 kOhm gives 3980 and warns.
    return int64_t(positiveKOhm) * OHM_PER_VOLT_FACTOR < v || int64_t(negativeKOhm) * OHM_PER_VOLT_FACTOR < v;
}

QString startTimeLines(const QString &startTime)
{
    const QStringList parts = startTime.split(QLatin1Char('T'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (parts.size() < 2)
        return QString();
    return parts.at(1) + QLatin1Char('\n') + parts.at(0);
}

QString higherTemperatureText(int16_t a, int16_t b) { return tenthsText(a < b ? b : a); }

QString batteryTypeText(unsigned code)
{
    // Code 1 gives item 0 and code 8 item 7; 0 and 9 both fall to item 8.
    const int item = (code >= FIRST_TYPE && code <= LAST_TYPE) ? int(code - FIRST_TYPE) : OTHER_TYPE_ITEM;
    return SpecSetting::getMsgItem(QStringLiteral("ZulChagringForm.vlabBatteryTypeValue"), item)
        .remove(QLatin1Char('\n'));
}

BmsShowRule bmsShowRule(int standard, bool ocppAddition)
{
    using Line = BmsShowRule::Line;
    const Line b = ocppAddition ? Line::Keep : Line::Show;
    switch (standard) {
    case STANDARD_JIS:
        return {false, false, false, Line::Hide};
    case STANDARD_ANSI:
    case STANDARD_EN:
        return {true, false, true, b};
    default:
        return {true, true, true, b};
    }
}

QString gunName(int gun) { return SpecSetting::GunIndexToCharacter(gun) + QLatin1Char('#'); }

PairView pairView(int gun, bool twoGunMode, bool doubleActive, int gunCount)
{
    PairView v;
    v.title = gunName(gun);
    if (!twoGunMode)
        return v;
    const bool odd = gun % 2 == 1;
    if (doubleActive) {
        v.title = odd ? gunName(gun) + QStringLiteral(" + ") + gunName(gun + 1)
                      : gunName(gun - 1) + QStringLiteral(" + ") + gunName(gun);
        return v;
    }
    // Gun 3 of 3 gets no next button, since gun 4 is not configured.
    if (odd) {
        v.next = gun + 1 <= gunCount;
    } else {
        v.last = gun - 1 >= 1;
        v.occupied = true;
    }
    return v;
}

} // namespace chargingtext
