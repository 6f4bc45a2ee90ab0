// What the shell opens of the settings screens (ui/settings). Each screen of
// that library derives from its interface here and registers its maker with
// the ScreenFactory from app/ at start-up.
#pragma once

#include "screens/LocalizedScreen.h"

#include <QDate>
#include <QTime>

class TimerLabel;

// Settings menu, ParameterSetForm(QWidget *parent).
// Its texts come with the layout of the current access level (iPrilevel).
class IParameterSetForm : public ILocalizedScreen {
    Q_OBJECT
public:
    using ILocalizedScreen::ILocalizedScreen;

signals:
    // The menu was closed.
    void returnValue();
};

// Date and time form, SetDatetimeForm(QRect rect, QWidget *parent). Opening
// sequence: initUIText(); countdownLabel()->resetLimit(60, ""); restartTimer(); show().
// Its texts put the countdown back to 60 s; the fields keep what they
// showed last (the station clock when the form was built).
class ISetDatetimeForm : public ILocalizedScreen {
    Q_OBJECT
public:
    using ILocalizedScreen::ILocalizedScreen;

    // The OK label with its countdown; its end acts as OK.
    virtual TimerLabel *countdownLabel() = 0;

signals:
    // OK or the end of the countdown: the validated date and time shown.
    void returnClose(QDate, QTime);
};
