#include "AcMeterText.h"

#include "SpecSetting.h"

#include <QLabel>
#include <QRegularExpression>

namespace acmeter {

QString fixedPoint(uint32_t value, uint32_t divisor)
{
    int decimals = 0;
    for (uint32_t d = divisor; d >= 10; d /= 10)
        ++decimals;
    if (decimals == 0)
        return QString::number(value);
    return QStringLiteral("%1.%2").arg(value / divisor).arg(value % divisor, decimals, 10, QLatin1Char('0'));
}

void showReadings(const _SYS_ACMeter_info &meter, const ReadingLabels &labels)
{
    if (meter.meterStatus == kStatusWork) {
        labels.status->setText(SpecSetting::getMsg(QStringLiteral("mainwidget.vlabWork")));
        labels.status->setStyleSheet(SpecSetting::getStyle(QStringLiteral("mainwidget/vlabWork")));
    } else if (meter.meterStatus == kStatusFault) {
        labels.status->setText(SpecSetting::getMsg(QStringLiteral("mainwidget.vlabFault")));
        labels.status->setStyleSheet(SpecSetting::getStyle(QStringLiteral("mainwidget/vlabFault")));
    }
    labels.energy->setText(fixedPoint(meter.energy, kThousandths));
    for (int i = 0; i < kPhases; ++i) {
        labels.voltage[i]->setText(fixedPoint(meter.voltage[i], kTenths));
        labels.current[i]->setText(fixedPoint(meter.current[i], kTenths));
        labels.powerFactor[i]->setText(fixedPoint(meter.powerFactor[i], kThousandths));
        labels.power[i]->setText(fixedPoint(meter.power[i], kTenths));
    }
}

bool parseRatio(const QString &text, uint16_t *ratio)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(text).hasMatch())
        return false;
    const uint32_t value = text.toUInt();
    if (value > kMaxRatio)
        return false;
    *ratio = uint16_t(value);
    return true;
}

bool parseAddress(const QString &text, QString *address)
{
    static const QRegularExpression hex(
        QStringLiteral("^[0-9A-Fa-f]{1,%1}$").arg(AC_METER_ADDR_DIGITS));
    if (!hex.match(text).hasMatch())
        return false;
    *address = text.toUpper().rightJustified(AC_METER_ADDR_DIGITS, QLatin1Char('0'));
    return true;
}

} // namespace acmeter
