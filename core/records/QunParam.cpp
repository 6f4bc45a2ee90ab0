/*
 * Holds the gun parameter table, whose limits start at zero, not at the GUN_DEFAULT values.
 */
#include "records/QunParam.h"

_SYS_Qun_PARAM g_SYS_QunPARAM[PILE_COUNT * GUN_SLOTS];
