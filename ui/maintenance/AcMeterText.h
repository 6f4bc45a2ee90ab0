// The AC meter's readings as both meter screens show them, and the checks of
// the meter settings typed on the maintenance screen.
//
// Readings are formatted from their integers (value / 10 with one decimal,
// value / 1000 with three), so a 32-bit energy register shows every digit.
// The whole record is copied under the module records' lock once per
// refresh, so one refresh never mixes two reports.
#pragma once

#include "records/ModuleInfo.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

class QFont;
class QLabel;

namespace acmeter {

constexpr uint8_t kStatusWork = 0;
constexpr uint8_t kStatusFault = 1;
constexpr int kPhases = 3;
constexpr uint32_t kTenths = 10;
constexpr uint32_t kThousandths = 1000;
constexpr uint32_t kMaxRatio = 65535;

// value / divisor with as many decimals as the divisor has zeros.
QString fixedPoint(uint32_t value, uint32_t divisor);

// The value labels of one meter screen.
struct ReadingLabels {
    QLabel *status = nullptr;
    QLabel *energy = nullptr;
    QLabel *voltage[kPhases] = {};
    QLabel *current[kPhases] = {};
    QLabel *powerFactor[kPhases] = {};
    QLabel *power[kPhases] = {};
};

// One refresh: the status label only for a known status (text and style),
// every value label every time.
void showReadings(const _SYS_ACMeter_info &meter, const ReadingLabels &labels);

// The fonts of the value labels: the status in the status font of the home
// page, the others in body.
void setReadingFonts(const ReadingLabels &labels, const QFont &body);

// A caption of a meter screen and the key of its text.
struct Caption {
    QLabel *label;
    const char *textKey;
};

// Each caption in body with its text in the current language.
void showCaptions(std::initializer_list<Caption> captions, const QFont &body);

// The same for a screen's caption labels and the table they were made from,
// whose rows name their text in textKey.
template <class Row, std::size_t N>
void showCaptionTable(QLabel *const (&labels)[N], const Row (&rows)[N], const QFont &body)
{
    for (std::size_t i = 0; i < N; ++i)
        showCaptions({{labels[i], rows[i].textKey}}, body);
}

// A current transformer ratio: a whole decimal number from 0 to 65535.
bool parseRatio(const QString &text, uint16_t *ratio);
// A meter address: 1 to 12 hexadecimal digits, left-padded with "0" to 12
// and upper-cased (the module takes exactly 12).
bool parseAddress(const QString &text, QString *address);

} // namespace acmeter
