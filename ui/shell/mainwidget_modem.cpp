// The modem's SIM data, read once while the main window is built: IMSI,
// ICCID and the data context go into [SYS] of "../setting/sys_param_DC.ini"
// and the identities into both pile records; then simInfoRead releases the
// network thread, which uses the same modem port afterwards.
//
// An identity the modem does not give is left empty: a made-up one would be
// reported to the central system as the SIM's. The APN value carries the
// context's user and password, so the store keeps it protected and the log
// shows it only up to its "@".
#include "mainwidget.h"

#include "CIniRW.h"
#include "IniText.h"
#include "UiGlobals.h"
#include "records/SysPileParam.h"
#include "runtime/CUtil.h"

#include <QDebug>
#include <QRegularExpression>

namespace {

const int kAnswerWaitMs = 3000;

QString storedSysText(const QString &key)
{
    QVariant value;
    if (!CIniRW().IniFileRead(QStringLiteral(SYS_PARAM_DC_FILE), QStringLiteral("SYS"), key, &value))
        return QString();
    return ini::text(value);
}

void writeSys(const QString &key, const QString &value)
{
    if (!CIniRW().IniFileWriteKey(QStringLiteral(SYS_PARAM_DC_FILE), QStringLiteral("SYS"), key, value))
        qWarning().noquote() << "mainwidget: [SYS]" << key << "not written";
}

// Capture 1 of the pattern in the modem's answer to the command; false
// when the modem did not answer or the answer does not match.
bool askModem(const QString &command, const QRegularExpression &pattern, QString *value)
{
    QString response;
    CUtil::GetTtyUSB2Value(command, response, kAnswerWaitMs);
    const QRegularExpressionMatch m = pattern.match(response);
    if (!m.hasMatch())
        return false;
    *value = m.captured(1);
    return true;
}

// The stored identities into both pile records (at most 24 bytes each).
void copyIdentitiesToRecords()
{
    const QByteArray iccid = storedSysText(QStringLiteral("iccid")).toUtf8();
    const QByteArray imsi = storedSysText(QStringLiteral("imsi")).toUtf8();
    for (int pile = 0; pile < PILE_COUNT; ++pile) {
        setPileText(pile, &_SYS_pile_PARAM::iccid, iccid);
        setPileText(pile, &_SYS_pile_PARAM::imsi, imsi);
    }
}

// "APN:type:auth" and, with a user, "@user:password", from the fields of a
// context answer: type, APN, user, password, authentication.
QString apnSetting(QString answer)
{
    answer.remove(QLatin1Char('"'));
    const QStringList f = answer.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (f.size() < 5)
        return QString();
    QString value = f.at(1) + QLatin1Char(':') + f.at(0) + QLatin1Char(':') + f.at(4);
    if (!f.at(2).isEmpty())
        value += QLatin1Char('@') + f.at(2) + QLatin1Char(':') + f.at(3);
    return value;
}

} // namespace

void mainwidget::ReadFromttyUSB2ToIni()
{
    int answered = 0;

    static const QRegularExpression imsiAnswer(QStringLiteral("CIMI\\s*(.*?)\\s*OK"));
    QString imsi;
    if (askModem(QStringLiteral("AT+CIMI\r\n"), imsiAnswer, &imsi))
        answered = 1;
    else
        writeSys(QStringLiteral("imsi"), QString());
    if (!imsi.isEmpty())
        writeSys(QStringLiteral("imsi"), imsi);

    static const QRegularExpression iccidAnswer(QStringLiteral("CCID:\\s*(.*?)\\s*OK"));
    QString iccid;
    if (askModem(QStringLiteral("AT+CCID\r\n"), iccidAnswer, &iccid)) {
        answered += 1;
        if (!iccid.isEmpty())
            writeSys(QStringLiteral("iccid"), iccid);
    } else {
        writeSys(QStringLiteral("iccid"), QString());
    }
    const uint8_t result = answered == 2 ? 2 : 1;

    static const QRegularExpression contextAnswer(QStringLiteral("\\+QICSGP: \\s*(.*?)\\s*OK"));
    QString context;
    const QString apn =
        askModem(QStringLiteral("AT+QICSGP=1\r\n"), contextAnswer, &context) ? apnSetting(context) : QString();
    writeSys(QStringLiteral("APN"), apn);
    qDebug().noquote() << QStringLiteral("!!!---_strAPNValue = %1 ---!!!").arg(apn.section(QLatin1Char('@'), 0, 0));

    copyIdentitiesToRecords();
    is4GWorking = CUtil::Get4GInitStatus() ? 1 : 0;
    // Last: it lets the network thread onto the modem port.
    publishSimInfoRead(result);
}

void mainwidget::ReCoverDefault4GMsg()
{
    if (!storedSysText(QStringLiteral("APN")).isEmpty()) {
        writeSys(QStringLiteral("imsi"), QStringLiteral("empty"));
        writeSys(QStringLiteral("iccid"), QStringLiteral("empty"));
    }
    copyIdentitiesToRecords();
    publishSimInfoRead(1);
}
