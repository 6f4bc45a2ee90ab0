#include "Ocpp16Threads.h"

#include "COcpp16PlatFormReadThread.h"
#include "COcpp16PlatFormWritThread.h"
#include "CSocketUtil.h"
#include "records/ThreadSlots.h"
#include "runtime/CThread.h"

#include <QString>

namespace {

QString kindName(int pile)
{
    return pile == 0 ? QStringLiteral("DC_CCM") : pile == 1 ? QStringLiteral("AC_CCM") : QStringLiteral("noKnowCCM");
}

} // namespace

void OCPP16_ReadThread_create(int pile)
{
    if (pile < 0 || pile >= PILE_COUNT || OCPP16_RThread[pile])
        return;
    CSocketUtil::initNetLocker(pile);
    createWorkerOnce(OCPP16_RThread[pile], [pile] {
        return new COcpp16PlatFormReadThread(QStringLiteral("......COcpp16_RThread[%1]......").arg(kindName(pile)), pile);
    });
}

void OCPP16_WriteThread_create(int pile)
{
    if (pile < 0 || pile >= PILE_COUNT)
        return;
    createWorkerOnce(OCPP16_WThread[pile], [pile] {
        return new COcpp16PlatFormWritThread(QStringLiteral("......COcpp16_WThread[%1]......").arg(kindName(pile)), pile);
    });
}
