/*
 * Stores process-wide cached texts and a non-recursive mutex that its holder must not lock again.
 */
#include "records/SharedStatics.h"

QString timeCache[PILE_COUNT * MAX_GUNS];
QString Alarm_StartTime[MAX_GUNS];
QString Maintenance_StartTime[MAX_GUNS];
QMutex porfileQMutex;
QString strMemoryUseRate;
QString strHarddiskUseRate;
