// Start-up hand-off and shutdown of the station process.
#pragma once

#include "records/SysPileParam.h"

#include <QList>
#include <QString>

// Loads every parameter file, the per-gun parameters and the tariff template
// into the global records and writes back the start-up keys' defaults.
void Data_Init_pileparam();

// Parameters, log thread, resolver line, every worker thread and the
// auxiliary-supply choices, in that order.
void Kestro_man();

// Console and signal mask, the log locks and the log thread (once).
void log_Init(int pile);
bool loadParametes();

// A reboot of the pile (pile thread) first asks the central-system link to close.
void installRebootNetCloser();
void installFirmwareUpdater();

// Moves the board's web server start script out of the boot sequence.
int closeHttpRemoteCtrl();

// Loads the theme and text store once the start barrier is open, before the
// main window; false when the theme file is missing (the screens then use the
// store's defaults).
bool loadIniSettings();

// Registers the screens of the higher UI libraries with the screen factory;
// called before the main window is built.
void registerScreens();

// Starts the central-system client selectedClient names.
void startCentralSystemClient(int pile);

// Auxiliary-supply choice of every gun of the DC pile from "sys_standard.ini".
void loadAuxVoltageChoices();

// The Modbus TCP server of the pile, when its parameters switch it on.
void startModbusServer(int pile);
