#include "CvoskUtil.h"

#include "runtime/My_Timestamp.h"
#include "runtime/ZoneSuffix.h"

#include <QDateTime>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// "+hhmm" or "-hhmm" of an offset in minutes east of UTC.
void zoneSuffix(int offsetMinutes, char *out, std::size_t size)
{
    const long long m = offsetMinutes;
    const long long a = m < 0 ? -m : m;
    // offsets are within a day; the field has room for two digits each
    const unsigned hours = unsigned((a / 60) % 100);
    const unsigned minutes = unsigned(a % 60);
    std::snprintf(out, size, "%c%02u%02u", m < 0 ? '-' : '+', hours, minutes);
}

void writeText(char *out, const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    const std::size_t n = qMin(std::size_t(bytes.size()), CvoskUtil::TIME_TEXT_SIZE - 1);
    std::memcpy(out, bytes.constData(), n);
    out[n] = '\0';
}

// Zoned time text of broken-down fields.
void writeZoned(char *out, int year, int month, int day, int hour, int minute, int second, int offsetMinutes)
{
    char zone[8];
    zoneSuffix(offsetMinutes, zone, sizeof zone);
    // the fields come from digit pairs; the modulo keeps each in its width
    std::snprintf(out, CvoskUtil::TIME_TEXT_SIZE, "%04u-%02u-%02uT%02u:%02u:%02u%s", unsigned(year) % 10000u,
                  unsigned(month) % 100u, unsigned(day) % 100u, unsigned(hour) % 100u, unsigned(minute) % 100u,
                  unsigned(second) % 100u, zone);
}

// Decimal digits of a field of the text (the field is inside the first `len`
// characters); reading stops at the first character that is no digit.
int fieldValue(const char *text, std::size_t len, std::size_t from, std::size_t width)
{
    int v = 0;
    for (std::size_t i = from; i < from + width && i < len; ++i) {
        if (text[i] < '0' || text[i] > '9')
            break;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

// Offset in seconds of what follows the 19 characters of a platform time:
// ".fraction", then "Z" or a signed suffix; anything else counts as UTC.
int trailingZoneSeconds(const QString &text)
{
    int i = 19;
    if (i < text.size() && text.at(i) == QLatin1Char('.')) {
        ++i;
        while (i < text.size() && text.at(i).isDigit())
            ++i;
    }
    return i < text.size() ? zoneSuffixSeconds(text.mid(i)) : 0;
}

int bcdValue(unsigned char b) { return 10 * (b / 16) + (b % 16); }

} // namespace

void CvoskUtil::getCurrentTime(char *out, int offsetMinutes)
{
    My_Timestamp ts;
    char local[20] = {};
    ts.Get_MY_localcurrenttime(local, 0);
    char zone[8];
    zoneSuffix(offsetMinutes, zone, sizeof zone);
    std::snprintf(out, TIME_TEXT_SIZE, "%s%s", local, zone);
}

void CvoskUtil::getLocalCurTime(char *out, int withSpace)
{
    std::memset(out, 0, TIME_TEXT_SIZE);
    My_Timestamp ts;
    ts.Get_MY_localcurrenttime(out, withSpace ? 1 : 0);
}

int CvoskUtil::transUTCtimeToLocaltime(const char *utc, char *out, int offsetMinutes)
{
    out[0] = '\0';
    const QString text = QString::fromLatin1(utc ? utc : "");
    if (text.size() < 19 || text.at(10) != QLatin1Char('T'))
        return 1;
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(text.mid(11, 8), QStringLiteral("hh:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return 1;
    const QDateTime at(date, time, Qt::UTC);
    const QDateTime local = at.addSecs(qint64(offsetMinutes) * 60 - trailingZoneSeconds(text));
    writeText(out, local.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    return 1;
}

void CvoskUtil::transTimeDataToUTCtime(unsigned int epoch, char *out, int offsetMinutes)
{
    const qint64 e = qint64(epoch) - qint64(offsetMinutes) * 60;
    writeText(out, QDateTime::fromSecsSinceEpoch(e, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")));
}

int CvoskUtil::transTimeStringToUTCtime(const char *text, char *out, int offsetMinutes)
{
    const struct tm t = convertTimeStrToTmStruct(text);
    if (t.tm_year + 1900 < 2018)
        return 0;
    writeZoned(out, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, offsetMinutes);
    return 1;
}

int CvoskUtil::transLocalTimeToUTCtime(const unsigned char *bcd, char *out, int offsetMinutes)
{
    if (!bcd)
        return 0;
    const int year = 100 * bcdValue(bcd[0]) + bcdValue(bcd[1]);
    if (year <= 2017)
        return 0;
    writeZoned(out, year, bcdValue(bcd[2]), bcdValue(bcd[3]), bcdValue(bcd[4]), bcdValue(bcd[5]), bcdValue(bcd[6]),
               offsetMinutes);
    return 1;
}

struct tm CvoskUtil::convertTimeStrToTmStruct(const char *text)
{
    struct tm t;
    std::memset(&t, 0, sizeof t);
    const std::size_t len = text ? strnlen(text, 19) : 0;
    t.tm_year = fieldValue(text, len, 0, 4) - 1900;
    t.tm_mon = fieldValue(text, len, 5, 2) - 1;
    t.tm_mday = fieldValue(text, len, 8, 2);
    t.tm_hour = fieldValue(text, len, 11, 2);
    t.tm_min = fieldValue(text, len, 14, 2);
    t.tm_sec = fieldValue(text, len, 17, 2);
    return t;
}

long long CvoskUtil::CalculateTimeDifference(const char *from, const char *to)
{
    if (!from || !to || !from[0] || !to[0])
        return 0;
    // wall-clock fields on both sides: the zone and its daylight saving do not enter
    struct tm a = convertTimeStrToTmStruct(from);
    struct tm b = convertTimeStrToTmStruct(to);
    return static_cast<long long>(timegm(&b)) - static_cast<long long>(timegm(&a));
}

unsigned int CvoskUtil::convertWhiteListTimeToTimestamp(const char *text, int offsetMinutes)
{
    if (!text || strnlen(text, 14) < 14) {
        My_Timestamp ts;
        return ts.Getlocalcurrenttimestamp();
    }
    const QDateTime at = QDateTime::fromString(QString::fromLatin1(text, 14), QStringLiteral("yyyyMMddhhmmss"));
    if (!at.isValid())
        return 0;
    return static_cast<unsigned int>(at.toSecsSinceEpoch() + qint64(offsetMinutes) * 60);
}
