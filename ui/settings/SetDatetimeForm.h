// The date and time dialog: year, month, day, hour, minute and second as
// six value labels typed on the numeric keypad. Every keypad OK checks the
// six fields in order; a field that fails keeps what was typed, outlined
// until it is accepted, and the header names the first field that failed
// and what it takes ("Month: 1 to 12"), once per check. OK refuses while a
// field is outlined, with the same message.
// The dialog dims the page behind it; its keypad takes whole numbers only.
//
// The fields show a running clock: the station clock when the dialog is
// shown, moved by what the operator typed, advancing every second. OK, or
// the end of the 60 s countdown of a shown dialog, closes an open keypad
// (dropping an unconfirmed entry) and hands the date and time shown at that
// moment to the opener through returnClose, which sets the clock from them.
// A shown date or time that does not exist, or a date outside 2023-02-25 ..
// 2099-12-31 (the range of the board's real-time clock), is not handed on:
// the message is shown and the dialog stays open with a fresh 60 s. The
// countdown stands still while the keypad is open.
//
// Opened from the settings (setOpenedFromSettings(true)) it asks to set the
// clock and has a Cancel that closes it without setting anything; opened by
// the home screen's clock check it says the clock is wrong and has no Cancel.
//
// A hide from outside (the main window's close-all step, or the opener
// being hidden) pauses the countdown, so a hidden dialog never sets the
// clock.
//
// Opening sequence of both openers (home screen's clock check, factory
// settings): initUIText(); countdownLabel()->resetLimit(60, ""); restartTimer(); show().
//
// Theme: rects "SetDatetimeForm/pFrame", "pOKBtn", "pCancelBtn", "vTextLabel",
// "vlabDateTime", "vlabYear" ... "vlabSecond", "vlabYearValue" ...
// "vlabSecondValue", "pCNumKeyBoardDialog"; styles "SetDatetimeForm/pFrame",
// "FontStyle", "vlabYearValue", "pCancelBtn", "LanguageSetForm/pOKBtn"; fonts
// "ShowReasonForm/textsize1", "ChargeRecordForm/textsize2" and "textsize3";
// texts "SetDatetimeForm.pOKBtn", "pCancelBtn", "vTextLabel" (clock wrong),
// "vTextLabel1" (from the settings), "vlabDateTime", "vlabYear" ...
// "vlabSecond", "vMessage".
#pragma once

#include "screens/SettingsScreens.h"

#include <QDate>
#include <QDateTime>
#include <QRect>
#include <QString>

class CNumKeyBoardDialog;
class QFrame;
class QLabel;
class QTimer;
class TouchLabel;

class SetDatetimeForm : public ISetDatetimeForm {
    Q_OBJECT
public:
    // The six fields, in the order they are checked.
    enum Field { Year, Month, Day, Hour, Minute, Second, FieldCount };

    // The dates the station's clock can hold.
    static const QDate kFirstDate;
    static const QDate kLastDate;
    static constexpr int kCountdownSeconds = 60;

    SetDatetimeForm(QRect rect, QWidget *parent);
    ~SetDatetimeForm() override;

    void initUIText() override;
    TimerLabel *countdownLabel() override { return pOKBtn; }

    // Checks the six shown fields; false (and the message) when one failed.
    bool checkDatefromUI();
    static bool isInt(const QString &text);

    TouchLabel *valueLabel(Field field) const { return m_values[field]; }
    // "Month: 1 to 12": the field's name and what it takes.
    QString rangeText(Field field) const;
    // The last accepted value of a field.
    int acceptedValue(Field field) const { return m_accepted[field]; }
    // Null before the first touch of a value.
    CNumKeyBoardDialog *keyboard() const { return pCNumKeyBoardDialog; }
    TouchLabel *cancelButton() const { return pCancelBtn; }
    void setOpenedFromSettings(bool fromSettings);

public slots:
    void on_TouchLabel_clicked(QString name);
    void ReceiveValueFromKeyBoard(QString name, QString value);
    // OK: hands the shown date and time on and closes, or refuses them.
    void CloseSetDatetimeForm();

signals:
    void returnMessage(QString message);

protected:
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    // The countdown's end acts as OK only on a shown dialog.
    void on_countdown_timeout();
    void cancel();

private:
    void setupUI();
    QLabel *makeTextLabel(const char *name);
    // The accepted fields as a date and time (invalid when they do not exist).
    QDateTime acceptedDateTime() const;
    // The shown fields as a date and time (invalid when they do not exist).
    QDateTime shownDateTime() const;
    void takeClock();
    // The shown fields follow the clock, but for the one being typed (and
    // `skip`); the accepted values follow while they are what is shown.
    void showRunningTime(const TouchLabel *skip = nullptr);
    // The shown fields are the time from now on.
    void runFromShown();
    // The style of each field: outlined while refused.
    QString styleKey(int field) const;
    void applyFieldStyles();

    QFrame *pFrame = nullptr;
    TimerLabel *pOKBtn = nullptr;
    TouchLabel *pCancelBtn = nullptr;
    QTimer *m_secondTimer = nullptr;
    bool m_fromSettings = false;
    // The time the fields showed at m_runningAtMs (clock ms); invalid while
    // they show a date or time that does not exist.
    QDateTime m_running;
    qint64 m_runningAtMs = 0;
    QLabel *vTextLabel = nullptr;
    QLabel *vlabDateTime = nullptr;
    QLabel *m_captions[FieldCount] = {};
    TouchLabel *m_values[FieldCount] = {};
    CNumKeyBoardDialog *pCNumKeyBoardDialog = nullptr;
    int m_accepted[FieldCount] = {};
    bool m_refused[FieldCount] = {};
};
