/*
 * Gives the shared UI values their one definition each; all start from constants, so they are
 * already set before any static object's constructor runs.
 */
#include "UiGlobals.h"

int DC_AC_mode = 0;
int SYSTEM_UI_LANGUAGE = 0;
int iswichSetCVDEnable = OVERLAY_NONE;
int iPrilevel = 0;
int iPassEnable = 0;
int iVINEnable = 0;
int iDoubleEnable = 0;
int iBMSSelEnable = 1;
int iAuxPowerEnable = 1;
int iPassDelayEnable = 0;
int iScreen_size = 0;
int gun1_MaxVoltage = 0;
int iIsFromMainUI = 0;
unsigned char is4GWorking = 0;
unsigned char isCardActive = 0;
int iPassForbidden[kPassLockSlots] = {};
int iPassForbidden_mir[kPassLockSlots] = {};
int iPassForbidden_delay[kPassLockSlots] = {};
int iPassWordLockCnt_mir[kPassLockSlots] = {};
unsigned char isMemExhaustion = 0;
