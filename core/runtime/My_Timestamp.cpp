#include "runtime/My_Timestamp.h"

#include "runtime/CSecondText.h"
#include "runtime/Clock.h"
#include "runtime/ZoneSuffix.h"

#include <QDateTime>
#include <QString>
#include <cstring>

namespace {

constexpr int DATE_CHARS = 10; // "yyyy-MM-dd", then the T or the blank

void writeText(char *buffer, const QString &text, int length)
{
    const QByteArray bytes = text.toLatin1();
    const int n = qMin(length, bytes.size());
    std::memcpy(buffer, bytes.constData(), size_t(n));
    buffer[n] = '\0';
}

QString clockText(qint64 epoch, const char *pattern)
{
    return QDateTime::fromSecsSinceEpoch(epoch, Qt::LocalTime).toString(QLatin1String(pattern));
}

// Offset in seconds of a zone suffix that follows the 19 characters of the
// date and time (".123" skipped; "Z" or nothing is 0); false for an offset
// no zone has.
bool zoneSeconds(const QString &text, int &seconds)
{
    int i = 19;
    if (i < text.size() && text.at(i) == QLatin1Char('.')) {
        ++i;
        while (i < text.size() && text.at(i).isDigit())
            ++i;
    }
    bool inRange = true;
    seconds = i < text.size() ? zoneSuffixSeconds(text.mid(i), &inRange) : 0;
    return inRange;
}

} // namespace

uint32_t My_Timestamp::Getlocalcurrenttimestamp() { return uint32_t(tcu::nowSecs()); }

uint32_t My_Timestamp::Getlocalcurrenttimestamp_office(int offsetMinutes)
{
    return uint32_t(tcu::nowSecs()) + uint32_t(offsetMinutes * 60);
}

uint32_t My_Timestamp::Get_MY_timestamp(int offsetMinutes, const char *text)
{
    const QString full = text ? QString::fromUtf8(text) : QString();
    QString s = full;
    const int dot = s.indexOf(QLatin1Char('.'));
    if (dot > 0)
        s = s.left(dot);
    const int plus = s.indexOf(QLatin1Char('+'));
    if (plus > 0)
        s = s.left(plus);
    if (s.size() < 19)
        return Getlocalcurrenttimestamp();
    const QDateTime dt = QDateTime::fromString(s.left(19), QStringLiteral("yyyy-MM-ddThh:mm:ss"));
    uint32_t epoch = 4294967295u;
    int zone = 0;
    if (dt.isValid() && zoneSeconds(full, zone))
        epoch = uint32_t(QDateTime(dt.date(), dt.time(), Qt::LocalTime).toSecsSinceEpoch()) - uint32_t(zone);
    return epoch + uint32_t(offsetMinutes * 60);
}

void My_Timestamp::MY_timestamp_to_Utctime(int offsetMinutes, uint32_t epoch, char *buffer)
{
    const qint64 e = qint64(uint32_t(epoch - uint32_t(offsetMinutes * 60)));
    writeText(buffer, clockText(e, "yyyy-MM-ddThh:mm:ss") + QLatin1Char('Z'), 20);
}

void My_Timestamp::MY_timestamp_to_time(uint32_t epoch, char *buffer)
{
    writeText(buffer, clockText(qint64(epoch), "yyyy-MM-ddThh:mm:ss"), 19);
}

void My_Timestamp::Get_MY_localcurrenttime(char *buffer, uint8_t blank)
{
    // Every charging pass stamps its record: the second's text is made once
    // for the process (CSecondText), not once per call.
    CSecondText::text(tcu::nowSecs(), buffer);
    if (blank && buffer[DATE_CHARS] == 'T')
        buffer[DATE_CHARS] = ' ';
}

void My_Timestamp::Get_MY_localcurrentDate(char *buffer)
{
    writeText(buffer, clockText(tcu::nowSecs(), "yyyy-MM-dd"), 10);
}

void My_Timestamp::Get_MY_localcurrenttimeZ(char *buffer)
{
    writeText(buffer, clockText(tcu::nowSecs(), "yyyyMMddhhmmss"), 14);
}

void My_Timestamp::Get_MY_getCurrentTimeToUTC(char *buffer, int offsetMinutes)
{
    writeText(buffer, clockText(tcu::nowSecs() - qint64(offsetMinutes) * 60, "yyyy-MM-ddThh:mm:ss") + QLatin1Char('Z'),
              20);
}

int My_Timestamp::Second_timer(Second_timer_struct &t)
{
    const int32_t now = int32_t(tcu::nowSecs());
    if (!t.running) {
        t.startSec = now;
        t.remainSec = t.periodSec;
        t.running = 1;
    }
    t.nowSec = now;
    if (t.nowSec < t.startSec || (t.startSec < 0 && t.nowSec > 0)) {
        t.remainSec = 0;
        t.running = 0;
        return 0;
    }
    if (t.nowSec - t.startSec >= t.periodSec) {
        t.remainSec = 0;
        t.running = 0;
        return 1;
    }
    t.remainSec = t.periodSec - (t.nowSec - t.startSec);
    return 0;
}

int My_Timestamp::msleep(uint32_t milliseconds)
{
    // Goes through the station's sleeper so that tests can replace time;
    // answers 0 as a select() that timed out would.
    tcu::sleepMs(milliseconds);
    return 0;
}
