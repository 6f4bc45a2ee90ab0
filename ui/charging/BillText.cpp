/*
 * Turns the integer amounts of a charge into texts and numbers for display, with money rounded to
 * cents by one shared function.
 */
#include "BillText.h"

#include "FixedPoint.h"

namespace {

constexpr quint32 WH_PER_KWH_WHOLE = 1000;
constexpr uint64_t UNITS_PER_CENT = 100;
constexpr double WH_PER_KWH = 1000.0;

} // namespace

QString BillText::energy(uint32_t registerWh) { return fixedpoint::text(qint64(registerWh), WH_PER_KWH_WHOLE); }

QString BillText::charged(uint32_t startWh, uint32_t endWh)
{
    return fixedpoint::text(int64_t(endWh) - int64_t(startWh), WH_PER_KWH_WHOLE);
}

// Adding 50 before the division rounds half up: 9850 gives 99, 9849 gives 98. The 64-bit parameter
// keeps the sum from wrapping.
int64_t BillText::cents(uint64_t units) { return int64_t((units + UNITS_PER_CENT / 2) / UNITS_PER_CENT); }

QString BillText::money(uint32_t units)
{
    const int64_t c = cents(units);
    return QStringLiteral("%1.%2").arg(c / 100).arg(c % 100, 2, 10, QLatin1Char('0'));
}

double BillText::energyValue(uint32_t wh) { return double(wh) / WH_PER_KWH; }

double BillText::moneyValue(uint32_t units) { return double(cents(units)) / 100.0; }
