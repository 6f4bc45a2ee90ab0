/*
 * Holds the pile parameter records and their locks, maps platform type and OCPP version to a
 * client, copies tariff templates in and out under lock, and announces the SIM result.
 */
#include "records/SysPileParam.h"

_SYS_pile_PARAM g_SYS_pileparam[PILE_COUNT];
QMutex g_SYS_pileTextLocker;
QMutex g_SYS_rateTemplateLocker;

CentralSystemClient selectedClient(int platformType, int ocppVersion)
{
    // The operator platform wins whatever the OCPP version; the initial zeros match no branch and
    // give None.
    if (platformType == PLATFORM_OPERATOR)
        return CentralSystemClient::Platform;
    if (platformType == PLATFORM_OCPP && ocppVersion == OCPP_VERSION_16)
        return CentralSystemClient::Ocpp16;
    if (platformType == PLATFORM_OCPP && ocppVersion == OCPP_VERSION_201)
        return CentralSystemClient::Ocpp201;
    return CentralSystemClient::None;
}

CentralSystemClient selectedClient(const _SYS_pile_PARAM &pile)
{
    return selectedClient(pile.PlatformType.load(), pile.ocppVersion.load());
}

CentralSystemClient selectedClient() { return selectedClient(g_SYS_pileparam[PILE_DC]); }

_RATE_TEMPLATE currentRateTemplate(int pile)
{
    if (pile < 0 || pile >= PILE_COUNT)
        return _RATE_TEMPLATE();
    QMutexLocker lock(&g_SYS_rateTemplateLocker);
    // The copy is made before the lock is released, so the caller owns a whole template.
    return g_SYS_pileparam[pile].rateTemplate;
}

void setCurrentRateTemplate(int pile, const _RATE_TEMPLATE &t)
{
    if (pile < 0 || pile >= PILE_COUNT)
        return;
    QMutexLocker lock(&g_SYS_rateTemplateLocker);
    g_SYS_pileparam[pile].rateTemplate = t;
}

void publishSimInfoRead(uint8_t value)
{
    // Stored before the post, so a woken waiter's condition sees the new value.
    g_SYS_pileparam[0].simInfoRead.store(value);
    simInfoWake().post();
}

tcu::WakeEvent &simInfoWake()
{
    // Created on the first call, so its use does not depend on static initialization order.
    static tcu::WakeEvent event;
    return event;
}
