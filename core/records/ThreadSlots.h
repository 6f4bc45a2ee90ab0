// Slots of the worker-thread objects. Each is null until its create function
// fills it once at start-up; start-up fills only the DC slots. Nothing clears
// or replaces a filled slot.
#pragma once

#include "records/Constants.h"

class CLogThread;
class CNetOpThread;
class CCM_ReadThread;
class CCM_WriteThread;
class Card_ReadThread;
class Charge_RunStopThread;
class COcpp16PlatFormReadThread;
class COcpp16PlatFormWritThread;
class COcpp20PlatFormReadThread;
class COcpp20PlatFormWriteThread;
class CVOskPlatFormReadThread;
class CVOskPlatFormWriteThread;
class CModbusTCPPlatFormThread;

extern CLogThread *g_pCollateLogThread;
extern CNetOpThread *NetOp_Thread;
extern CCM_ReadThread *CCM_RThread[PILE_COUNT];
extern CCM_WriteThread *CCM_WThread[PILE_COUNT];
extern Card_ReadThread *Card_RThread[PILE_COUNT];
// Indexed pile * 13 + gun; gun 0 is the pile's own thread.
extern Charge_RunStopThread *Charge_RunStop_Thread[PILE_COUNT * GUN_SLOTS];
extern COcpp16PlatFormReadThread *OCPP16_RThread[PILE_COUNT];
extern COcpp16PlatFormWritThread *OCPP16_WThread[PILE_COUNT];
extern COcpp20PlatFormReadThread *OCPP20_RThread[PILE_COUNT];
extern COcpp20PlatFormWriteThread *OCPP20_WThread[PILE_COUNT];
extern CVOskPlatFormReadThread *VOskPlatFormReadThread[PILE_COUNT];
extern CVOskPlatFormWriteThread *VOskPlatFormWriteThread[PILE_COUNT];
extern CModbusTCPPlatFormThread *ModbusTCP_Thread[PILE_COUNT];
