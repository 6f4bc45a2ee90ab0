// Process-wide values every UI library reads. All of them belong to the GUI
// thread: worker threads never touch them.
#pragma once

// The pile the whole UI works on; never written, so always the DC pile.
extern int DC_AC_mode;

// Current language index: selects the text of every language key and the
// font suffix. Set by the theme store at load, by the main window and by the
// language screen.
extern int SYSTEM_UI_LANGUAGE;

// What covers the home screen (OVERLAY_*), written by every screen when it
// opens or closes.
extern int iswichSetCVDEnable;
// Home idle: screensaver, card pop-up and tile touches allowed.
constexpr int OVERLAY_NONE = 0;
// A gun, settings or record screen is open.
constexpr int OVERLAY_SCREEN = 1;
// A prompt or message is over the home screen: tile touches, page swipes
// and the settings button are ignored.
constexpr int OVERLAY_PROMPT = 2;
// The card-number pop-up is showing.
constexpr int OVERLAY_CARD = 3;

// Access level of the settings screens: 0 none, 1 user, 2 factory. Set only
// by the header bar's password check.
extern int iPrilevel;
constexpr int ACCESS_NONE = 0;
constexpr int ACCESS_USER = 1;
constexpr int ACCESS_FACTORY = 2;

// Start-page switches, loaded by the main window at construction from the
// parameter file (0 or 1): start by password, start by vehicle
// identification, double-gun button, dual-BMS selection, 12 V / 24 V
// auxiliary supply choice, and the password-start lock after failures.
extern int iPassEnable;
extern int iVINEnable;
extern int iDoubleEnable;
extern int iBMSSelEnable; // 1 until the main window reads the file
extern int iAuxPowerEnable; // 1 until the main window reads the file
extern int iPassDelayEnable;

// Layout selector: 0 the large layout, 1 the seven-inch layout. The main
// window sets 0.
extern int iScreen_size;

// Gun 1's maximum voltage in 0.1 V, read by the main window at construction.
extern int gun1_MaxVoltage;

// 1 once the 4G modem reported its initialisation complete, as the main
// window read it at start-up.
extern unsigned char is4GWorking;

// 1 while the charge record screen was opened from the home screen's record
// button; that screen resets it and the overlay state when it closes.
extern int iIsFromMainUI;

// 1 while the home screen's card-number pop-up is showing.
extern unsigned char isCardActive;

// Password-start lock by gun (index = gun number, 0 unused), kept by the
// main window's tick: 1 while the gun's password start is locked after too
// many failures (the start page reads it); the lock's countdown flag, its
// tick count, and the failure count seen at the previous tick.
constexpr int kPassLockSlots = 13;
extern int iPassForbidden[kPassLockSlots];
extern int iPassForbidden_mir[kPassLockSlots];
extern int iPassForbidden_delay[kPassLockSlots];
extern int iPassWordLockCnt_mir[kPassLockSlots];

// 1 once memory or disk use above 95 % has been reported; back to 0 when
// both fell below 50 %.
extern unsigned char isMemExhaustion;
