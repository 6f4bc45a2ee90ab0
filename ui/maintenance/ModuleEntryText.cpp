/*
 * Formats one power-module record as a list of display texts, with the integer fields converted to
 * decimal, tenths, offset-free temperature or upper-case hexadecimal.
 */
#include "ModuleEntryText.h"

#include "DecimalTenths.h"

namespace moduleentry {

namespace {

QString hex(uint16_t v) { return QString::number(v, 16).toUpper(); }

// Computed as int, so values below the offset turn negative: 75 gives 25 and 30 gives -20.
QString offset(uint8_t v) { return QString::number(int(v) - kTemperatureOffset); }

} // namespace

QStringList columns(const _SYS_PowerModule &m)
{
    // Byte copies out of the packed record before use.
    const uint16_t word2 = m.word2, word4 = m.word4, word6 = m.word6, word8 = m.word8;
    const uint16_t status1 = m.status1, status2 = m.status2;
    // The position in this list is the screen column, which differs from the record's order: byte1
    // precedes byte0.
    return {
        QString::number(m.byte1), // 0
        QString::number(m.byte0), // 1
        tenths::toText(word2), // 2
        tenths::toText(word4), // 3
        QString::number(m.byte10), // 4
        tenths::toText(word6), // 5
        tenths::toText(word8), // 6
        offset(m.temp1), // 7
        offset(m.temp2), // 8
        hex(status1), // 9
        hex(status2), // 10
    };
}

} // namespace moduleentry
