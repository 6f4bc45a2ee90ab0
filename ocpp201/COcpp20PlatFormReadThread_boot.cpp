// The BootNotification answer on the receive thread.
#include "COcpp20PlatFormReadThread.h"

#include "CIniRW.h"
#include "COcpp20PlatFormWriteThread.h"
#include "COcppTime.h"
#include "Ocpp201Components.h"
#include "Ocpp201Log.h"
#include "board/BoardClock.h"
#include "records/PileData.h"
#include "records/SysPileParam.h"

#include <QDateTime>

namespace {

// Wait before the next BootNotification when the answer gives none: the
// station must not flood the central system.
constexpr uint16_t kDefaultBootRetrySecs = 30;

uint16_t retryPeriod(int interval)
{
    if (interval < 1)
        return kDefaultBootRetrySecs;
    return interval > 0xFFFF ? uint16_t(0xFFFF) : uint16_t(interval);
}

const char *securityEventOfBoot(int reason)
{
    if (reason == BOOT_POWER_UP)
        return "StartupOfTheDevice";
    if (reason == BOOT_FIRMWARE_UPDATE)
        return "FirmwareUpdated";
    return "ResetOrReboot";
}

} // namespace

void COcpp20PlatFormReadThread::handleRecvBuf02(const OcppMessage &m)
{
    COcpp20PlatFormWriteThread *w = writer();
    if (!w || m_pile < 0 || m_pile >= PILE_COUNT)
        return;
    _OCPP201_CMD02_BootNotificationResponse a;
    COcpp201Util::parseJson02(m.payload, a);
    const int officetime = g_SYS_pileparam[m_pile].SYS_officetime;

    switch (a.status) {
    case BOOT_STATUS_ACCEPTED: {
        // the clock takes the local time of a readable currentTime, never the received text
        int64_t utc = 0;
        if (COcppTime::parseReceivedTime(a.currentTime, utc)) {
            const QString local = QDateTime::fromSecsSinceEpoch(utc + int64_t(officetime) * 60, Qt::UTC)
                                      .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            if (!board::setSystemClock(local))
                ocpp201::logPlatform(QStringLiteral("Recv"), QStringLiteral("BootNotification"),
                                     QStringLiteral("clock not set to %1").arg(local));
        }
        _OCPP201_CV_Component_DataType &dm = ocpp20_Components[m_pile];
        dm.OCPPCommCtrlr.HeartbeatInterval.intValue = a.interval;
        if (m_pile == 0)
            CIniRW().IniFileWriteOneVariable_OCPP201_PARAM(
                QStringLiteral(OCPP_COMPONENT201_DC_FILE), QStringLiteral("OCPPCommCtrlr"),
                QStringLiteral("HeartbeatInterval"), ocpp201Copy(dm.OCPPCommCtrlr.HeartbeatInterval));
        setloginSignal(LOGIN_ACCEPTED);
        Set_cmd_02_Period(false, 0);
        setBootNotifyStatus(1);
        g_SYS_pileData[m_pile].platformTimeoutFlag = 0;
        w->util.createSecurityEventNotificationMessage(securityEventOfBoot(dm.BootReason.load()), officetime);
        w->wake();
        break;
    }
    case BOOT_STATUS_PENDING:
        Set_cmd_02_Period(true, retryPeriod(a.interval));
        setloginSignal(LOGIN_PENDING);
        break;
    default:
        // Rejected, and a status the station does not know: asked again later,
        // so the station never stays logged out until the next connection
        Set_cmd_02_Period(true, retryPeriod(a.interval));
        break;
    }
    OCPP20_RcvSignal_Post(0, OCPP_201_CMD_BootNotification);
}
