// Stand-ins of the screens that higher libraries build, given by the
// ScreenFactory while a screen's maker is not registered. A stand-in is the
// screen's name on the theme background with a close area; it takes what its
// openers hand it and only records it (readable below), so that openers can
// be built and tested before the screen exists.
//
// Window title: the screen's class name (the main window's hide-all step and
// the overlay rules find screens by it). Geometry: the rectangle its opener
// passes; screens opened with a parent only take "ScreenStandIn/screen"
// within their parent. Closing (the close area, or a countdown that runs
// out) does what the screen's own closing does for its openers: it emits
// the screen's closing signal, and resets iswichSetCVDEnable to 0 where the
// screen does that itself.
//
// Theme: "ScreenStandIn/screen" (rect), "ScreenStandIn/pFrame",
// "ScreenStandIn/vlabName", "ScreenStandIn/vlabHint",
// "ScreenStandIn/vlabCountdown", "ScreenStandIn/cancelLabel" (styles),
// "ScreenStandIn/textsize1" and "textsize2"; texts "ScreenStandIn.vlabHint"
// and "ScreenStandIn.cancelLabel".
#pragma once

#include "screens/ChargingScreens.h"
#include "screens/RecordScreens.h"
#include "screens/SettingsScreens.h"

#include <QRect>
#include <QString>

class QFrame;
class QLabel;
class QTimer;
class TimerLabel;
class TouchLabel;

// The part every stand-in shares; Screen is the screen's interface.
template <class Screen>
class StandIn : public Screen {
public:
    // Touching the close area runs closeByTouch().
    TouchLabel *closeArea() const { return m_close; }
    // Close as the screen would close itself.
    virtual void closeByTouch() = 0;

protected:
    // countdownSeconds > 0 adds a countdown label whose end acts as the close area.
    StandIn(const char *className, const QRect &rect, QWidget *parent, int countdownSeconds = 0);
    // Fonts and texts of the current language.
    void applyTexts();

    TimerLabel *m_countdown = nullptr;

private:
    QFrame *m_frame = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_hint = nullptr;
    TouchLabel *m_close = nullptr;
};

// The area a stand-in opened with a parent only covers.
QRect standInRect(QWidget *parent);

// ---- charging screens -----------------------------------------------------

class ChargeStartingFormStandIn : public StandIn<IChargeStartingForm> {
public:
    ChargeStartingFormStandIn(int gun, QWidget *parent);
    void setGunNo(int gun) override { m_gun = gun; }
    int gunNo() const override { return m_gun; }
    QTimer *checkTimer() override { return m_timer; }
    void initUIText() override { applyTexts(); }
    // Poll stopped, returnClose().
    void closeByTouch() override;

private:
    int m_gun;
    QTimer *m_timer;
};

class ZulChagringFormStandIn : public StandIn<IZulChagringForm> {
public:
    ZulChagringFormStandIn(int gun, QWidget *parent);
    void setGunNo(int gun) override { m_gun = gun; }
    int gunNo() const override { return m_gun; }
    QTimer *updateTimer() override { return m_timer; }
    void initUIText(bool) override { applyTexts(); }
    // iswichSetCVDEnable 0, returnClose().
    void closeByTouch() override;

private:
    int m_gun;
    QTimer *m_timer;
};

// ---- settings screens -----------------------------------------------------

class ParameterSetFormStandIn : public StandIn<IParameterSetForm> {
public:
    explicit ParameterSetFormStandIn(QWidget *parent);
    void initUIText() override { applyTexts(); }
    // returnValue().
    void closeByTouch() override;
};

// ---- maintenance and records screens --------------------------------------

class AlarmRecordFormStandIn : public StandIn<IAlarmRecordForm> {
public:
    explicit AlarmRecordFormStandIn(QWidget *parent);
    QTimer *refreshTimer() override { return m_timer; }
    void setClearEnable(bool allowed) override { m_clearEnable = allowed; }
    void initUIText() override { applyTexts(); }
    void GetDataFromDB() override {}
    bool clearEnable() const { return m_clearEnable; }
    // Refresh stopped, closed.
    void closeByTouch() override;

private:
    QTimer *m_timer;
    bool m_clearEnable = false;
};

class SetAuthListFormStandIn : public StandIn<ISetAuthListForm> {
public:
    explicit SetAuthListFormStandIn(QWidget *parent);
    void initUIText() override { applyTexts(); }
    void GetDataFromDB() override {}
    void closeByTouch() override;
};
