/*
 * Stores the limits per pile; client words start at 0, meaning none set.
 */
#include "records/SmartChargeData.h"

_SYS_smart_Charge_Data g_SYS_smart_Charge_Data[PILE_COUNT];
