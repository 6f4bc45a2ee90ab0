#include "gun/ChargingPileSettings.h"

#include "records/Constants.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex g_lock;
ChargingPileSettings g_settings[PILE_COUNT];

} // namespace

ChargingPileSettings chargingPileSettings(int pile)
{
    if (pile < 0 || pile >= PILE_COUNT)
        return ChargingPileSettings();
    QMutexLocker lock(&g_lock);
    return g_settings[pile];
}

void setChargingPileSettings(int pile, const ChargingPileSettings &settings)
{
    if (pile < 0 || pile >= PILE_COUNT)
        return;
    QMutexLocker lock(&g_lock);
    g_settings[pile] = settings;
    g_settings[pile].gunCount = qBound(0, settings.gunCount, MAX_GUNS);
}
