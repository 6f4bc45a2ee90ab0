// Process-wide caches and locks without an owner class, created empty before
// main.
#pragma once

#include "records/Constants.h"

#include <QMutex>
#include <QString>

// Energy history: last saved time per gun, index pile * 12 + gun - 1.
extern QString timeCache[PILE_COUNT * MAX_GUNS];
// Start times of the open alarm and maintenance states, index gun - 1.
extern QString Alarm_StartTime[MAX_GUNS];
extern QString Maintenance_StartTime[MAX_GUNS];
// Smart-charging table lock, taken inside a thread's profile lock.
extern QMutex porfileQMutex;
// Memory and storage use shown by the main window and the factory screen.
extern QString strMemoryUseRate;
extern QString strHarddiskUseRate;
