// AT commands to the 4G modem on its command port. One command at a time:
// the port is opened, written, read and closed under one lock.
#include "runtime/CUtil.h"

#include "board/BoardPaths.h"
#include "runtime/Clock.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSerialPort>

std::atomic<bool> CUtil::is4GReady{false};
QMutex CUtil::modemPortLocker;

namespace {

const quint32 kPollMs = 5; // read poll step
const qint64 kPieceGapMs = 30; // an answer continues while pieces come this close

// The category test adds the control range 0x80 to 0x9F to the ASCII ones.
bool isControl(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control; }

// One command with at most its own line end: a line end or other control
// character inside it would make the modem run a second command.
bool isSingleCommand(const QString &command)
{
    QString body = command;
    // Takes off line ends at the end only: "AT\r\n" leaves "AT" and passes, while "AT\rATI\r\n"
    // leaves "AT\rATI" and is refused for the "\r" inside.
    while (body.endsWith(QLatin1Char('\n')) || body.endsWith(QLatin1Char('\r')))
        body.chop(1);
    if (body.isEmpty())
        return false;
    for (const QChar c : body) {
        if (isControl(c))
            return false;
    }
    return true;
}

// Text that may stand between double quotes of an AT command.
bool isQuotableField(const QString &field)
{
    for (const QChar c : field) {
        if (c == QLatin1Char('"') || isControl(c))
            return false;
    }
    return true;
}

// One to three ASCII digits. These fields stand in the command without quotes, so a comma or any
// other sign must not get through.
bool isNumberField(const QString &field)
{
    if (field.isEmpty() || field.size() > 3)
        return false;
    for (const QChar c : field) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Data-context lines (the answer to the APN query, or an echo of the APN
// command) carry the user name and password: those two fields are left out.
QString withoutCredentials(const QString &text)
{
    // Group 1 runs to the end of the first quoted field, the next two quoted fields fall away, and
    // group 2 keeps the rest: +QICSGP: 1,"net","u","p",1 becomes +QICSGP: 1,"net",1.
    static const QRegularExpression fields(
        QStringLiteral("^(.*QICSGP[^\"]*\"[^\"]*\")\\s*,\\s*\"[^\"]*\"\\s*,\\s*\"[^\"]*\"(.*)$"));
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        const int at = line.indexOf(QLatin1String("QICSGP"));
        if (at < 0)
            continue;
        const QRegularExpressionMatch m = fields.match(line);
        // A line that does not fit the pattern, such as one cut short, loses everything after the
        // 6 characters of QICSGP once a comma shows that fields follow. A line without a comma
        // stays whole.
        if (m.hasMatch())
            line = m.captured(1) + m.captured(2);
        else if (line.indexOf(QLatin1Char(','), at) >= 0)
            line = line.left(at + 6) + QStringLiteral(" (fields hidden)");
    }
    return lines.join(QLatin1Char('\n'));
}

// Reads what has arrived; true when anything did.
bool readArrived(QSerialPort &port, QByteArray &data)
{
    // No event loop runs here to fill the port's buffer; the zero wait takes in pending bytes
    // without blocking.
    if (port.bytesAvailable() <= 0)
        port.waitForReadyRead(0);
    const QByteArray piece = port.readAll();
    if (piece.isEmpty())
        return false;
    data.append(piece);
    return true;
}

bool portLost(const QSerialPort &port) { return !port.isOpen() || port.error() == QSerialPort::ResourceError; }

} // namespace

bool CUtil::GetTtyUSB2Value(const QString &command, QString &response, int waitMs)
{
    // Cleared before the first return, so a failure leaves empty text and not an earlier answer.
    response.clear();
    if (!isSingleCommand(command)) {
        qWarning() << "modem: refused a command text with control characters inside it";
        return false;
    }

    // Declared before the port, so on every return the port is destroyed, and with that closed,
    // before the lock is released.
    QMutexLocker lock(&modemPortLocker);
    QSerialPort port;
    port.setPortName(board::modemPort());
    if (!port.open(QIODevice::ReadWrite)) {
        qDebug() << "serialPort can not open !!!!!!!!!!!!";
        return false;
    }
    qDebug() << "serialPort is open!!!!!!!!!!!!";
    port.setBaudRate(QSerialPort::Baud9600, QSerialPort::AllDirections);
    port.setDataBits(QSerialPort::Data8);
    port.setStopBits(QSerialPort::OneStop);
    port.setParity(QSerialPort::NoParity);

    port.write(command.toLocal8Bit());
    port.flush();
    if (port.bytesToWrite() > 0)
        port.waitForBytesWritten(1000);

    QByteArray data;
    bool result = false;
    // Limits the wait for the first piece only. The port is looked at before the time is, so a
    // waitMs of 0 still gets one look.
    const qint64 deadline = tcu::clock().nowMs() + waitMs;
    for (;;) {
        if (readArrived(port, data)) {
            result = true;
            break;
        }
        if (portLost(port) || tcu::clock().nowMs() >= deadline)
            break;
        tcu::sleepMs(kPollMs);
    }

    if (result) {
        // Each piece starts the gap count again, whatever is left of waitMs. Pieces at 0, 20 and
        // 45 ms form one answer, and reading ends at about 75 ms.
        qint64 last = tcu::clock().nowMs();
        for (;;) {
            tcu::sleepMs(kPollMs);
            if (readArrived(port, data)) {
                last = tcu::clock().nowMs();
                continue;
            }
            if (portLost(port) || tcu::clock().nowMs() - last >= kPieceGapMs)
                break;
        }
        const int zero = data.indexOf('\0');
        response = QString::fromUtf8(zero < 0 ? data : data.left(zero));
    } else {
        qDebug() << "Failed to read the response!";
    }

    qDebug().noquote() << "Response:" << withoutCredentials(response);
    port.close();
    qDebug() << "serialPort is close!!!!!!!!!!!!";
    return result;
}

// Asks the modem until it has once answered 7; from then on the flag answers and the port is left
// alone. Until then a call can block for 3 seconds or more.
bool CUtil::Get4GInitStatus()
{
    if (is4GReady.load())
        return true;
    const QString command = QStringLiteral("AT+QINISTAT\r\n");
    QString response;
    // The result need not be checked: a failed read leaves the response empty, the match fails and
    // the flag stays false.
    GetTtyUSB2Value(command, response, 3000);

    static const QRegularExpression status(QStringLiteral("\\+QINISTAT:\\s*(.*?)\\s*OK"));
    const QRegularExpressionMatch m = status.match(response);
    const QString value = m.hasMatch() ? m.captured(1) : QString();
    bool ok = false;
    if (m.hasMatch() && value.toInt(&ok) == 7 && ok)
        is4GReady.store(true);
    qDebug().noquote() << QStringLiteral("!!!---Get4GInitStatus %1,%2,%3 ---!!!").arg(command, response, value);
    return is4GReady.load();
}

// Splits "apn:type:authentication@user:password" into five texts, so out needs room for five.
// "net:1:2@u:p" gives net, 1, 2, u, p; plain "net" gives net, 3, 0 and two empty texts; "net:1"
// keeps 0 as its authentication. Parts beyond these are ignored.
void CUtil::GetAPNDetailMessage(const QString &text, QString out[5])
{
    QString apn = text;
    QString contextType = QStringLiteral("3");
    QString authentication = QStringLiteral("0");
    QString user;
    QString password;

    if (!text.isEmpty()) {
        const QStringList atParts = text.split(QLatin1Char('@'), Qt::KeepEmptyParts);
        if (atParts.size() >= 2) {
            apn = atParts.at(0);
            user = atParts.at(1);
            const QStringList credentials = user.split(QLatin1Char(':'), Qt::KeepEmptyParts);
            if (credentials.size() >= 2) {
                user = credentials.at(0);
                password = credentials.at(1);
            }
        }
        const QStringList apnParts = apn.split(QLatin1Char(':'), Qt::KeepEmptyParts);
        if (apnParts.size() >= 3) {
            apn = apnParts.at(0);
            contextType = apnParts.at(1);
            authentication = apnParts.at(2);
        } else if (apnParts.size() == 2) {
            apn = apnParts.at(0);
            contextType = apnParts.at(1);
            authentication = QStringLiteral("0");
        }
    }
    out[0] = apn;
    out[1] = contextType;
    out[2] = authentication;
    out[3] = user;
    out[4] = password;
}

bool CUtil::makeAPNSetCommand(const QString &apnSetting, QString &command)
{
    command.clear();
    QString f[5];
    GetAPNDetailMessage(apnSetting, f);
    // Checked after the split, because each field has its own rule: the three texts go between
    // quotes, the two types stand bare.
    if (!isQuotableField(f[0]) || !isQuotableField(f[3]) || !isQuotableField(f[4]) || !isNumberField(f[1])
        || !isNumberField(f[2])) {
        qWarning() << "modem: APN setting refused (quote, control character or non-numeric type)";
        return false;
    }
    const QString quote = QStringLiteral("\"");
    // Authentication is third in the setting but last in the command: "net:1:2@u:p" gives
    // AT+QICSGP=1,1,"net","u","p",2.
    command = QStringLiteral("AT+QICSGP=1,") + f[1] + QLatin1Char(',') + quote + f[0] + quote + QLatin1Char(',') + quote
              + f[3] + quote + QLatin1Char(',') + quote + f[4] + quote + QLatin1Char(',') + f[2]
              + QStringLiteral("\r\n");
    return true;
}
