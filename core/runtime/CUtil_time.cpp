/*
 * Converts time texts to a shifted 24-character form, packs the current time as BCD digits, tests
 * a text against a date format, and spreads rate stages over half-hour slots. The current time
 * comes from tcu::clock() through clockNow, which also stands in when a time text cannot be read.
 * Results go into buffers or records of the caller.
 */
#include "runtime/CUtil.h"

#include "records/RateTemplate.h"
#include "runtime/Clock.h"
#include "runtime/ZoneSuffix.h"

#include <QDateTime>
#include <cstdio>
#include <cstring>

namespace {

QDateTime clockNow() { return QDateTime::fromMSecsSinceEpoch(tcu::clock().nowMs(), Qt::LocalTime); }

QString clockNowText() { return clockNow().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")); }

// Hours of a time word; only the low seven bits of the decoded value count.
int bcdHour(uint16_t word) { return CUtil::bcd2Dec(uint8_t(word >> 8)) & 0x7F; }

// Any non-zero low byte selects the second half of the hour: hour 8 with low byte 0x30 gives 2 * 8
// + 1 = slot 17, with 0x00 slot 16.
int halfHourSlot(uint16_t word) { return 2 * bcdHour(word) + ((word & 0xFF) != 0 ? 1 : 0); }

} // namespace

// out needs room for 25 bytes: 24 characters and the terminator. The result is 1 even when the
// current time was used instead of the input.
int CUtil::transUTCtimeToStdtime(const char *in, char *out, int offsetMinutes)
{
    QString s = in ? QString::fromUtf8(in) : QString();
    if (s.size() < 19)
        s = clockNowText();
    s = s.toUpper();
    s[10] = QLatin1Char('T');

    int zoneOffset = 0;
    bool zoneInRange = true;
    const int p = s.lastIndexOf(QLatin1Char('+'));
    const int m = s.lastIndexOf(QLatin1Char('-'));
    // The dashes of the date sit at 4 and 7, so only one beyond index 18, after the seconds, can
    // start a zone suffix.
    if (m > 18 || p > 0) {
        const int start = p > 0 ? p : m;
        const QString head = s.left(start);
        if (head.size() < 19) {
            s = clockNowText();
        } else {
            zoneOffset = zoneSuffixSeconds(s.mid(start), &zoneInRange);
            s = head.left(19);
        }
    }

    QString format;
    if (!s.contains(QLatin1Char('.'))) {
        format = s.size() < 20 ? QStringLiteral("yyyy-MM-ddThh:mm:ss") : QStringLiteral("yyyy-MM-ddThh:mm:ssZ");
    } else if (s.size() >= 24) {
        // Keeps three digits of the fraction; a shorter fraction is dropped altogether in the
        // branch below.
        s = s.left(23) + QLatin1Char('Z');
        format = QStringLiteral("yyyy-MM-ddThh:mm:ss.zzzZ");
    } else {
        s = s.left(19);
        format = QStringLiteral("yyyy-MM-ddThh:mm:ss");
    }
    std::printf("transUTCtimeToLocaltime dateFormat=[%s]\n", format.toLatin1().constData());

    // Date and time are read apart and shifted as a plain clock reading (UTC
    // spec): a wall time that daylight saving skips or repeats locally must
    // neither be refused nor move by an hour.
    QDateTime t;
    const QDate date = QDate::fromString(s.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(s.mid(11), format.mid(11));
    // The suffix offset is taken off to reach UTC, then the wanted one is added. For 10:00 with a
    // suffix of 3600 seconds and offsetMinutes 480, that is 10:00 + 8 h - 1 h = 17:00.
    if (date.isValid() && time.isValid() && zoneInRange)
        t = QDateTime(date, time, Qt::UTC).addSecs(qint64(offsetMinutes) * 60 - zoneOffset);
    else
        t = clockNow();
    const QByteArray text = t.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzzZ")).toLatin1();
    const size_t n = size_t(qMin(text.size(), 24));
    std::memcpy(out, text.constData(), n);
    out[n] = '\0';
    return 1;
}

void CUtil::getCurrentTime(uint8_t *out)
{
    const QByteArray text = clockNow().toString(QStringLiteral("yyyyMMddhhmmss")).toLatin1();
    if (text.size() < 14)
        return;
    // Two digits go into each byte, so the year 2024 gives 0x20 and 0x24. out needs 8 bytes, the
    // last being 0xFF.
    for (int i = 0; i < 7; ++i)
        out[i] = uint8_t(((text.at(2 * i) - '0') << 4) | (text.at(2 * i + 1) - '0'));
    out[7] = 0xFF;
}

bool CUtil::checkDateTimeFormat(const char *text, const QString &format)
{
    if (!text)
        return false;
    // Reads at most 24 bytes, so text need not be terminated if it is at least that long; anything
    // beyond is not looked at.
    const size_t len = strnlen(text, 24);
    const QString s = QString::fromUtf8(text, int(len));
    return QDateTime::fromString(s, format).isValid();
}

bool CUtil::net2LocalTemplate(const _RATE_TEMPLATE &platform, _RATE_TEMPLATE &local)
{
    // A template larger than the record's capacity is refused outright.
    if (platform.nums > 48)
        return false;
    local.nums = 48;
    local.version = platform.version;
    local.loss_rate = platform.loss_rate;
    for (int i = 0; i < platform.nums; ++i) {
        const _RATE_STAGE &seg = platform.stages[i];
        const int s = halfHourSlot(seg.start_time);
        const int e = halfHourSlot(seg.end_time);
        // End slot 48 is midnight at the end of the day and is allowed because the end is
        // exclusive. A stage with s equal to e fills nothing.
        if (s > 47 || e > 48 || s > e)
            return false;
        for (int k = s; k < e; ++k) {
            local.stages[k].stages_code = seg.stages_code;
            local.stages[k].electric_price = seg.electric_price;
            local.stages[k].service_price = seg.service_price;
            local.stages[k].service_rate = seg.service_rate;
        }
    }
    return true;
}
