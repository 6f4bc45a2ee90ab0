// SecurityEventNotification: each taken event is written to the security log
// and sent once, without waiting for its answer.
#include "COcpp16PlatFormWritThread.h"

#include "CDb.h"
#include "Ocpp16SecurityRecords.h"
#include "records/SysPileParam.h"
#include "runtime/SecurityEvents.h"
#include "json/CJsonObject.h"

#include <QString>

#include <cstring>

namespace {

QByteArray encodeJson54(const _OCPP16_DATA_54_REQ &req)
{
    ocpp::CJsonObject payload;
    payload.add("type", std::string(req.type));
    payload.add("timestamp", std::string(req.timestamp));
    payload.add("techInfo", req.techInfo);
    return QByteArray::fromStdString(payload.toString());
}

} // namespace

// The buffer must hold at least 50 bytes. An unknown id leaves it as an empty text.
void COcpp16PlatFormWritThread::getSecurityEventName(char *out, int id)
{
    if (!out)
        return;
    // Clearing first supplies the terminator, because the copy below leaves it out; names must
    // therefore stay within 49 characters.
    std::memset(out, 0, 50);
    if (const char *name = tcu::securityEventName(id))
        std::memcpy(out, name, std::strlen(name));
}

// Logs the event before sending it, so the log entry remains even if the message cannot be built
// or written. A failed build returns 1.
uint8_t COcpp16PlatFormWritThread::encodeSendBuf54(int id, const char *localTime, const char *techInfo)
{
    _OCPP16_DATA_54_REQ req;
    getSecurityEventName(req.type, id);
    COcppTime::transLocalTimeToUTCtime(localTime, req.timestamp, g_SYS_pileparam[m_pile].SYS_officetime);
    // the schema's limit; the station's own texts are far shorter
    req.techInfo = QString::fromUtf8(techInfo ? techInfo : "").left(255).toStdString();

    // Keeps date and time to the second and swaps the T for a space, so 08:00:00.000Z is logged as
    // 08:00:00. The logged time is UTC like the one sent.
    QString logTime = QString::fromLatin1(req.timestamp).left(19);
    logTime.replace(QLatin1Char('T'), QLatin1Char(' '));
    CDb::UpdateSecurityLogDB(QString::fromLatin1(req.type), logTime, QString::fromStdString(req.techInfo));

    if (!encodeCall(0, OCPP16_SecurityEventNotification, encodeJson54(req)))
        return 1;
    return Ocpp16SendBuf(OCPP16_SecurityEventNotification, 0, true);
}
