#include "records/SysPileParam.h"

_SYS_pile_PARAM g_SYS_pileparam[PILE_COUNT];
QMutex g_SYS_pileTextLocker;
