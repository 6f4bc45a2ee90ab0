// Texts and rules of the in-charge screen that depend only on the gun
// record's values: the number formats, the charging power, the insulation
// warning, the start time of the operator variant, the battery type, the
// battery panel's show rule by gun standard and the double-gun title.
#pragma once

#include "records/GunRecords.h"

#include <QString>
#include <cstdint>

namespace chargingtext {

// "hh:mm:ss", each part at least two digits (105 hours stay "105").
QString timeText(uint16_t hours, uint16_t minutes, uint16_t seconds);
// Wh as kWh with three decimals: 45678 -> "45.678".
QString energyText(uint32_t wattHours);
// Tenths with one decimal, sign kept: -50 -> "-5.0".
QString tenthsText(int64_t tenths);
// Hundredths with two decimals: 372 -> "3.72".
QString hundredthsText(uint32_t hundredths);

// Output power in 0.1 kW from 0.1 V and 0.1 A, truncated toward zero. 32
// bits: the module's fields allow far more than 16 bits of 0.1 kW hold
// (1250 V at 3000 A is 37500).
int32_t chargingPower(uint16_t voltageTenths, int16_t currentTenths);

// Below 500 ohm per volt on either pole from 200.0 V up; never below 200.0 V.
bool insulationLow(uint16_t voltageTenths, uint16_t positiveKOhm, uint16_t negativeKOhm);

// "yyyy-MM-ddThh:mm:ss" as the time above the date; a null string when the
// text has no "T" (the label keeps what it shows).
QString startTimeLines(const QString &startTime);

// The higher of two gun temperatures in 0.1 degC, as its text.
QString higherTemperatureText(int16_t a, int16_t b);

// Item of "ZulChagringForm.vlabBatteryTypeValue": codes 1 to 8 the first to
// the eighth, any other code the ninth; empty when the list lacks the item.
QString batteryTypeText(unsigned code);

// Whether the screen offers the stop of a start mode (R_Startup, START_*).
inline bool stopOffered(int startup)
{
    return startup == START_CARD || startup == START_VIN || startup == START_PASSWORD;
}

// Gun standard codes of sys_standard.ini.
constexpr int STANDARD_GB = 0;
constexpr int STANDARD_ANSI = 1;
constexpr int STANDARD_EN = 2;
constexpr int STANDARD_JIS = 3;
constexpr int STANDARD_NO_BMS = 4;

// What the battery panel and the gun temperature lines show for a standard.
struct BmsShowRule {
    bool permissible; // maximum permissible voltage and current
    bool measured; // measured values, cells, capacity, type, remaining time
    bool temperatureA;
    // Temperature B: shown, hidden, or left as the layout set it.
    enum class Line { Show, Hide, Keep } temperatureB;
};
BmsShowRule bmsShowRule(int standard, bool ocppAddition);

// Title and pair buttons of a gun of a double-gun pair (odd gun n with even
// gun n + 1).
struct PairView {
    QString title;
    bool last = false; // "labLast": back to the odd gun
    bool next = false; // "labNext": on to the even gun, only when configured
    bool occupied = false; // even gun lent to its partner: time of the odd gun, no energy
};
// "X#" for a gun.
QString gunName(int gun);
PairView pairView(int gun, bool twoGunMode, bool doubleActive, int gunCount);

} // namespace chargingtext
