// Constants shared by many source files.
#pragma once

#define OCPP_16_REQ "[2,"
#define OCPP_16_CONF "[3,"
#define OCPP_201_REQ "[2,"
#define OCPP_201_CONF "[3,"
#define OCPP_201_ERROR "[4,"

#define TCU_VER "1.0.00"
// Build number of this control unit's software, shown on the factory screen.
constexpr unsigned TCU_BUILD_NUMBER = 1056;
#define TCU_OCPP201_VER "1.0.00"

#define LOG_PATH "../log/"
#define LOG_THREAD_NM "log.thread"
#define SSETTING_FILE_PATH "../setting/"
#define SSETTING_PUCTURE_PATH "../UIimage/"

// Pile kinds and gun slots: per-gun arrays hold 13 entries per pile, indexed
// pile * 13 + gun (gun 0 is the pile itself).
constexpr int PILE_COUNT = 2;
constexpr int GUN_SLOTS = 13;
constexpr int MAX_GUNS = 12;
constexpr int gunIndex(int pile, int gun) { return pile * GUN_SLOTS + gun; }
// The DC pile's entry: it also holds the station-wide options (platform
// type, OCPP version, customer extensions) whatever the pile.
constexpr int PILE_DC = 0;

// Login state of a central-system client (GetloginSignal, setloginSignal).
constexpr int LOGIN_NONE = 0; // no BootNotification accepted on this connection
constexpr int LOGIN_ACCEPTED = 1;
constexpr int LOGIN_PENDING = 2; // BootNotification answered Pending: only the asked reports go out
