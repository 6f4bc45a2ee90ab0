/*
 * Defines the worker-thread pointers, all null at first. The thread classes are only
 * forward-declared, so this unit can store pointers to them but not use the objects.
 */
#include "records/ThreadSlots.h"

CLogThread *g_pCollateLogThread = nullptr;
CNetOpThread *NetOp_Thread = nullptr;
CCM_ReadThread *CCM_RThread[PILE_COUNT] = {};
CCM_WriteThread *CCM_WThread[PILE_COUNT] = {};
Card_ReadThread *Card_RThread[PILE_COUNT] = {};
// Thirteen entries per pile: gun 5 of pile 0 is at 0 * 13 + 5 = 5.
Charge_RunStopThread *Charge_RunStop_Thread[PILE_COUNT * GUN_SLOTS] = {};
COcpp16PlatFormReadThread *OCPP16_RThread[PILE_COUNT] = {};
COcpp16PlatFormWritThread *OCPP16_WThread[PILE_COUNT] = {};
COcpp20PlatFormReadThread *OCPP20_RThread[PILE_COUNT] = {};
COcpp20PlatFormWriteThread *OCPP20_WThread[PILE_COUNT] = {};
CVOskPlatFormReadThread *VOskPlatFormReadThread[PILE_COUNT] = {};
CVOskPlatFormWriteThread *VOskPlatFormWriteThread[PILE_COUNT] = {};
CModbusTCPPlatFormThread *ModbusTCP_Thread[PILE_COUNT] = {};
