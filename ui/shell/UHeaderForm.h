// The bar across the top of the main window: date and time, the network
// picture, one message line fed by the UI signal hub, and the settings
// button. The button opens the password prompt (the AccountForm of the
// screen factory); the entry decides the access level iPrilevel with which
// the settings open (passwordRight()).
//
//   header = new UHeaderForm(QString(), SpecSetting::getRect("mainwidget/pUHeaderForm"), mainWindow);
//   connect(header, &UHeaderForm::passwordRight, mainWindow, &mainwidget::ReceiveFromHeaderRight);
//
// Access check ([SYS] of "../setting/sys_param_DC.ini", read at every
// attempt through the configuration store, nothing kept): an entry that
// verifies against "hmi_password2" opens level 2; while "hmi_password2" is
// missing or empty the factory password of the installation defaults
// ([HMI] factory_password of "../setting/install_defaults.ini", stored form
// only) stands in for it. Otherwise level 1 opens for "hmi_password1" with
// "hmi_password_type" 0, or for the time code (day, hour, minute of the
// current local time, "ddhhmm") with type 1. A missing type is written as 0.
// Stored forms: HmiPassword.h. GUI thread only.
#pragma once

#include "WrongEntryLock.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

class IAccountForm;
class QFrame;
class QLabel;
class QTimer;
class TouchLabel;

class UHeaderForm : public QWidget {
    Q_OBJECT
public:
    // The name is not used. clockLabel is a child of parent.
    UHeaderForm(QString name, QRect rect, QWidget *parent);
    ~UHeaderForm() override;

    // Fonts of the clock and the message line in the current language.
    void initUIText();
    // Shows the message line's text again for 5 s.
    void TimerStart();

    // "ddhhmm" of the given local time, and of the current time (injectable clock).
    static QString timeCode(const QDateTime &local);
    static QString currentTimeCode();
    // Theme key of the network picture for a network type and link state.
    static QString networkPictureKey(int netType, bool linkUp);

    TouchLabel *settingsButton = nullptr;
    QTimer *clockTimer = nullptr;
    QLabel *networkLabel = nullptr;
    TouchLabel *clockLabel = nullptr;
    QLabel *messageLabel = nullptr;
    QTimer *messageTimer = nullptr; // made on the first message
    QPointer<IAccountForm> accountForm; // made on the first opening
    // Key of the network picture shown last (empty before the first tick).
    QString networkKey;

signals:
    void passwordError(); // declared for openers; never emitted
    void returnParamClose(); // declared for openers; never emitted
    void passwordRight();

public slots:
    void on_MBtnSetCVD_clicked();
    // The 1 s tick: clock and network picture.
    void handleSelfTimeoutEvent();
    // Wrong entries slow the login down (WrongEntryLock, kept across a
    // restart) and each one writes a security line to the log; during a
    // pause every entry is refused unchecked, and the message line says that
    // entries are paused and until when.
    void ReceiveValueFromAccountForm(QString entry);
    // Forgets the wrong entries (tests).
    void resetLoginLock() { m_loginLock.noteRight(); }
    void ReceiveErrorMessageSingal(QString text);

protected:
    // The gear follows its button: grey while the button is disabled.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupUI();
    void showSettingsPicture(bool active);
    // Level of an entry: 2, 1, or 0.
    int accessLevel(const QString &entry);
    // The text of the key with the end of the running pause ("HH:mm").
    QString pausedText(const QString &key);

    QString m_settingsFile;
    WrongEntryLock m_loginLock{QStringLiteral("settings_login")};
    QPointer<TouchLabel> m_clockOwned; // clockLabel, which the destructor deletes while it exists
    QLabel *m_settingsPicture = nullptr;
    QPixmap m_settingsActive; // the theme's gear
    QPixmap m_settingsGrey; // the same, greyed, made once
    QImage m_networkImage;
    QFrame *m_frame = nullptr;
};
