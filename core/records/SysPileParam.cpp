#include "records/SysPileParam.h"

_SYS_pile_PARAM g_SYS_pileparam[PILE_COUNT];
QMutex g_SYS_pileTextLocker;

void publishSimInfoRead(uint8_t value)
{
    g_SYS_pileparam[0].simInfoRead.store(value);
    simInfoWake().post();
}

tcu::WakeEvent &simInfoWake()
{
    static tcu::WakeEvent event;
    return event;
}
