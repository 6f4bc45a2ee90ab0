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

// ---- maintenance and records screens --------------------------------------

class AccumulatedPowerFormStandIn : public StandIn<IAccumulatedPowerForm> {
public:
    explicit AccumulatedPowerFormStandIn(QWidget *parent);
    void setDebugEnable(bool enabled) override { m_debug = enabled; }
    void initUIText() override { applyTexts(); }
    bool debugEnable() const { return m_debug; }
    void closeByTouch() override;

private:
    bool m_debug = false;
};
