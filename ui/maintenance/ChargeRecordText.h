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

// Energies and fees as the bill writes them (BillText.h), so that a record
// reads as its bill did: a meter register in Wh as kWh with three decimals,
// the energy charged between two registers likewise (negative when the meter
// went backwards), a fee in ten-thousandths of the currency unit rounded
// half up to cents.
QString kwh(uint32_t wattHours);
QString chargedKwh(uint32_t startWh, uint32_t endWh);
QString fee(uint32_t tenThousandths);
// A temperature in tenths of a degree, one decimal.
QString temperature(double tenths);
// The gun label: the gun's letter; a double-gun charge joins the next gun
// with "+" when that gun exists on the pile (gun + 1 <= gunCount).
QString gunLabel(int gun, bool doubleGun, int gunCount);
// A stored time with every "T" as a blank.
QString timeText(QString stored);

} // namespace recordtext
