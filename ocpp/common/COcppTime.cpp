// Time texts of the OCPP messages. Local times are the station clock's
// wall time; the offset (minutes east of UTC) is the pile's SYS_officetime.
// Shifts are done on plain date-times, free of the host's zone rules.
#include "COcppTime.h"

#include "runtime/Clock.h"
#include "runtime/ZoneSuffix.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cstdio>
#include <cstring>

namespace {

void writeOut(char *out, const QString &text)
{
    if (!out)
        return;
    const QByteArray b = text.toLatin1();
    const int n = qMin(b.size(), 24);
    std::memcpy(out, b.constData(), size_t(n));
    out[n] = '\0';
}

// The clock's wall time as a zone-free date-time.
QDateTime localNow()
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(tcu::clock().nowMs(), Qt::LocalTime);
    return QDateTime(now.date(), now.time(), Qt::UTC);
}

QDateTime parsePlain(const QString &text, const QString &format)
{
    QDateTime t = QDateTime::fromString(text, format);
    if (!t.isValid())
        return QDateTime();
    return QDateTime(t.date(), t.time(), Qt::UTC);
}

} // namespace

bool COcppTime::parseReceivedTime(const char *text, int64_t &utcSecs, int *millis)
{
    if (!text)
        return false;
    static const QRegularExpression re(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})[Tt ](\\d{2}:\\d{2}:\\d{2})(?:\\.(\\d{1,9}))?"
                       "(?:([Zz])|([+-])(\\d{2}):?(\\d{2}))?$"));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(text).trimmed());
    if (!m.hasMatch())
        return false;
    const QDateTime t =
        parsePlain(m.captured(1) + QLatin1Char('T') + m.captured(2), QStringLiteral("yyyy-MM-ddThh:mm:ss"));
    if (!t.isValid())
        return false;
    int64_t secs = t.toSecsSinceEpoch();
    if (!m.captured(5).isEmpty()) {
        const int hh = m.captured(6).toInt();
        const int mm = m.captured(7).toInt();
        if (mm > 59 || hh * 60 + mm > kMaxZoneOffsetMinutes)
            return false;
        const int zone = (hh * 60 + mm) * 60;
        secs += m.captured(5) == QLatin1String("+") ? -zone : zone;
    }
    utcSecs = secs;
    if (millis)
        *millis = m.captured(3).isEmpty() ? 0 : (m.captured(3) + QStringLiteral("00")).left(3).toInt();
    return true;
}

void COcppTime::getCurrentTime(char *out, const char *compact)
{
    if (!out)
        return;
    if (!compact) {
        writeOut(out, localNow().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")));
        return;
    }
    const QDateTime t = parsePlain(QString::fromLatin1(compact), QStringLiteral("yyyyMMddhhmmss"));
    writeOut(out, t.isValid() ? t.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")) : QString());
}

int COcppTime::transLocalTimeToUTCtime(const char *localText, char *out, int offsetMinutes)
{
    QString s = localText ? QString::fromLatin1(localText) : QString();
    if (s.size() >= 20)
        s = s.left(19);
    QDateTime t = parsePlain(s, QStringLiteral("yyyy-MM-ddThh:mm:ss"));
    if (!t.isValid()) {
        writeOut(out, QString());
        return 1;
    }
    t = t.addSecs(-qint64(offsetMinutes) * 60);
    writeOut(out, t.toString(QStringLiteral("yyyy-MM-ddThh:mm:ssZ")));
    return 1;
}

namespace {

// A received time as local wall time: the instant plus the offset. A text
// shorter than a date-time stands for now; any other text that is no
// date-time gives the current local time.
QDateTime receivedToLocal(const char *received, int offsetMinutes)
{
    const QByteArray text = received ? QByteArray(received) : QByteArray();
    if (text.trimmed().size() < 19)
        return localNow().addSecs(qint64(offsetMinutes) * 60);
    int64_t utc = 0;
    int ms = 0;
    if (!COcppTime::parseReceivedTime(text.constData(), utc, &ms))
        return localNow();
    return QDateTime::fromSecsSinceEpoch(utc, Qt::UTC).addMSecs(ms).addSecs(qint64(offsetMinutes) * 60);
}

} // namespace

int COcppTime::transUTCtimeToStdtime(const char *received, char *out, int offsetMinutes)
{
    writeOut(out, receivedToLocal(received, offsetMinutes).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzzZ")));
    return 1;
}

int COcppTime::transUTCtimeToLocaltime(const char *received, char *out, int offsetMinutes)
{
    writeOut(out, receivedToLocal(received, offsetMinutes).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    return 1;
}
