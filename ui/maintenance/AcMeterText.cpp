/*
 * Turns a meter record into label texts and checks typed meter settings. showReadings and
 * setReadingFonts use the pointers of ReadingLabels without a null test, so a screen must create
 * all its value labels first. The two parse functions match the text against a pattern before
 * converting it and write their output only on success, so the caller's old value survives a
 * refused entry.
 */
#include "AcMeterText.h"

#include "FixedPoint.h"
#include "SpecSetting.h"

#include <QLabel>
#include <QRegularExpression>

namespace acmeter {

QString fixedPoint(uint32_t value, uint32_t divisor) { return fixedpoint::text(value, divisor); }

void showReadings(const _SYS_ACMeter_info &meter, const ReadingLabels &labels)
{
    if (meter.meterStatus == kStatusWork) {
        labels.status->setText(SpecSetting::getMsg(QStringLiteral("mainwidget.vlabWork")));
        labels.status->setStyleSheet(SpecSetting::getStyle(QStringLiteral("mainwidget/vlabWork")));
    } else if (meter.meterStatus == kStatusFault) {
        labels.status->setText(SpecSetting::getMsg(QStringLiteral("mainwidget.vlabFault")));
        labels.status->setStyleSheet(SpecSetting::getStyle(QStringLiteral("mainwidget/vlabFault")));
    }
    // The numbers are written whatever the status is. An energy of 12345 shows as 12.345, a
    // voltage of 2305 as 230.5.
    labels.energy->setText(fixedPoint(meter.energy, kThousandths));
    for (int i = 0; i < kPhases; ++i) {
        labels.voltage[i]->setText(fixedPoint(meter.voltage[i], kTenths));
        labels.current[i]->setText(fixedPoint(meter.current[i], kTenths));
        labels.powerFactor[i]->setText(fixedPoint(meter.powerFactor[i], kThousandths));
        labels.power[i]->setText(fixedPoint(meter.power[i], kTenths));
    }
}

void setReadingFonts(const ReadingLabels &labels, const QFont &body)
{
    labels.status->setFont(SpecSetting::getFont(QStringLiteral("mainwidget/textsize7")));
    labels.energy->setFont(body);
    for (int i = 0; i < kPhases; ++i)
        for (QLabel *cell : {labels.voltage[i], labels.current[i], labels.powerFactor[i], labels.power[i]})
            cell->setFont(body);
}

void showCaptions(std::initializer_list<Caption> captions, const QFont &body)
{
    for (const Caption &c : captions) {
        c.label->setFont(body);
        c.label->setText(SpecSetting::getMsg(QLatin1String(c.textKey)));
    }
}

bool parseRatio(const QString &text, uint16_t *ratio)
{
    // Five digits are at most 99999, which fits in 32 bits; the test against kMaxRatio then
    // refuses 65536 and above, which the cast to 16 bits would cut.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(text).hasMatch())
        return false;
    const uint32_t value = text.toUInt();
    if (value > kMaxRatio)
        return false;
    *ratio = uint16_t(value);
    return true;
}

// For example, "1a2b" becomes "000000001A2B"; an empty text or one with a 13th digit is refused.
bool parseAddress(const QString &text, QString *address)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{1,%1}$").arg(AC_METER_ADDR_DIGITS));
    if (!hex.match(text).hasMatch())
        return false;
    *address = text.toUpper().rightJustified(AC_METER_ADDR_DIGITS, QLatin1Char('0'));
    return true;
}

} // namespace acmeter
