// Whole numbers in a fixed unit shown as decimals (Wh as kWh, tenths of a
// volt as volts), from the integers, so that no digit is lost to floating
// point.
#pragma once

#include <QString>
#include <QtGlobal>

namespace fixedpoint {

// value / divisor with as many decimals as the divisor (a power of ten) has
// zeros: "12.500" for 12500 / 1000, "-0.250" for -250 / 1000, "7" for 7 / 1.
// Exact for every 64-bit value.
QString text(qint64 value, quint32 divisor);

// An entered decimal text cut at its first point, unchecked: "12.5" is "12"
// and "5", "7" is "7" with no point, ".5" is "" and "5", "7." is "7" and ""
// with the point.
struct DecimalParts {
    QString whole;
    QString fraction;
    bool hasPoint = false;
};
DecimalParts split(const QString &text);

} // namespace fixedpoint
