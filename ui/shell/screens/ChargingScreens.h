// What the shell opens of the charging screens (ui/charging). Each screen of
// that library derives from its interface here, keeps the members and
// signals declared here, and registers its maker with the ScreenFactory from
// app/ at start-up.
//
// Signals are declared here so that openers connect to them through the
// interface; the screens emit them as their own.
#pragma once

#include "screens/LocalizedScreen.h"

class QTimer;
class TimerLabel;

// Password prompt of the settings access and of the emergency-stop unlock,
// AccountForm(QRect rect, QWidget *parent). Opening sequence of its openers:
//
//   form->initUIText();
//   form->countdownLabel()->resetLimit(30, SpecSetting::getMsg("QRcodeOrSwipeCard.vTextAccount"));
//   form->countdownLabel()->restartTimer();
//   form->clearEntry();
//   form->show();
class IAccountForm : public ILocalizedScreen {
    Q_OBJECT
public:
    using ILocalizedScreen::ILocalizedScreen;

    // The 30 s countdown; its end cancels the prompt.
    virtual TimerLabel *countdownLabel() = 0;
    // Empties the password field.
    virtual void clearEntry() = 0;

signals:
    // Confirm: the text of the password field, also when empty.
    void returnValue(QString);
    // Cancel or the countdown ran out; the prompt has set iswichSetCVDEnable to 0.
    void returnClose();
};

// Start page of a gun, QRcodeOrSwipeCard(int gun, QWidget *parent).
class IQRcodeOrSwipeCard : public IGunScreen {
    Q_OBJECT
public:
    using IGunScreen::IGunScreen;

    // 500 ms work-status poll (slot ReadWorkStatusSignal); not started by the
    // constructor, the opener starts it when it is not running.
    virtual QTimer *workStatusTimer() = 0;
    // The 30 s countdown; the opener resets it to 30 with an empty text and restarts it.
    virtual TimerLabel *countdownLabel() = 0;
    virtual void initUIText() = 0;
    // 1 shows the reservation panel, any other value hides it.
    virtual void setFormStatus(int status) = 0;

public slots:
    // The work-status poll: closes the page once its gun is no longer free
    // or reserved.
    virtual void ReadWorkStatusSignal() = 0;

signals:
    // A password start was refused.
    void passwordError();
};

// Starting screen, ChargeStartingForm(int gun, QWidget *parent).
class IChargeStartingForm : public IGunScreen {
    Q_OBJECT
public:
    using IGunScreen::IGunScreen;

    // Status poll (slot CheckWorkStatus); the opener starts it with 500 ms on every opening.
    virtual QTimer *checkTimer() = 0;
    virtual void initUIText() = 0;

signals:
    // The user closed the screen, or a screen it handed over to closed.
    void returnClose();
    // The in-charge screen it opened refused a stop password.
    void pswEndError();
    // The in-charge screen it opened put up the bill of the gun's charge.
    void billShown(int gun);
};

// In-charge screen, ZulChagringForm(int gun, QWidget *parent).
class IZulChagringForm : public IGunScreen {
    Q_OBJECT
public:
    using IGunScreen::IGunScreen;

    // 1 s refresh (slot updateDispalyText); the opener starts it when it is not running.
    virtual QTimer *updateTimer() = 0;
    virtual void initUIText(bool keepPanel) = 0;
    // Puts up the bill of the gun's last finished charge over the home
    // screen (the screen itself stays hidden) and emits billShown.
    virtual void showBill() = 0;

signals:
    // Closed by its close button.
    void returnClose();
    // The charge ended and the screen hid itself.
    void returnHide();
    // The stop password did not match.
    void passwordError();
    // The screen put up the bill of the gun's finished charge.
    void billShown(int gun);
};
