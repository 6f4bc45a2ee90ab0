// How one stored charge record is written on the charge record screen and in
// its export: texts of the record's character fields, energies, fees,
// temperatures and the gun label (the user id: IdMask.h).
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

namespace recordtext {

// A character field up to its first zero byte, never beyond its width,
// decoded as UTF-8.
QString field(const char *bytes, std::size_t width);
template <std::size_t N>
QString field(const char (&bytes)[N])
{
    return field(bytes, N);
}

// A meter register in Wh as kWh: six significant digits, trailing zeros
// dropped, exponent form from 1,000,000 kWh on ("1.23457e+06").
QString kwh(double wattHours);
// The energy charged between two registers, in kWh as above (negative when
// the meter went backwards).
QString chargedKwh(uint32_t startWh, uint32_t endWh);
// A fee in ten-thousandths of the currency unit, two decimals.
QString fee(double tenThousandths);
// A temperature in tenths of a degree, one decimal.
QString temperature(double tenths);
// The gun label: the gun's letter; a double-gun charge joins the next gun
// with "+" when that gun exists on the pile (gun + 1 <= gunCount).
QString gunLabel(int gun, bool doubleGun, int gunCount);
// A stored time with every "T" as a blank.
QString timeText(QString stored);

} // namespace recordtext
