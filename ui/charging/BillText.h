// Texts and values of a charge's amounts, worked out from the integers the
// records hold so that no register or fee is rounded through single
// precision on its way to the screen:
//
//   energy   register in Wh as kWh with three decimals
//            (12500 -> "12.500", 1000000000 -> "1000000.000")
//   charged  (end - start) in Wh, taken as integers, as kWh with three
//            decimals (20000001 .. 20000051 -> "0.050"; a register that
//            went back gives a negative amount)
//   money    0.0001 currency units rounded half up to cents
//            (98765 -> "9.88", 5 -> "0.00")
#pragma once

#include <QString>
#include <cstdint>

class BillText {
public:
    BillText() = delete;

    static QString energy(uint32_t registerWh);
    static QString charged(uint32_t startWh, uint32_t endWh);
    static QString money(uint32_t units);
    // The same as numbers, for the tariff chart's bars.
    static double energyValue(uint32_t wh);
    static double moneyValue(uint32_t units);

private:
    static int64_t cents(uint64_t units);
};
