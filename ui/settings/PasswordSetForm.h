// The settings passwords dialog: the user-level password ([SYS]
// "hmi_password1") and the factory-level one ("hmi_password2") of
// sys_param_DC.ini, each typed twice, password and confirmation, on the full
// keyboard into masked fields.
//
// Each of the four entries is untouched (standing for the stored password of
// its pair) or entered in this opening. Two entries of a pair are equal when
// both are untouched, both entered and identical, or when the entered one
// verifies against the stored value (HmiPassword::verify; a missing or empty
// stored value verifies nothing). A confirmation that is not equal to its
// password is emptied and "PasswordSetForm.vMessage" is shown.
//
// OK, or the end of the 60 s countdown of a shown dialog, stores every pair
// whose password was entered, in the stored form of HmiPassword::makeStored
// (a fresh salt each time), when both pairs are equal; an empty password is
// refused with "PasswordSetForm.vMessage" and nothing is stored; a write the
// store reports failed shows "PasswordSetForm.vMessage1". Then the keyboard
// and the dialog close. The countdown stands still while the keyboard is
// open. Cancel closes without storing anything. A hide from outside pauses
// the countdown and drops the entries, so a hidden dialog stores nothing.
//
// Entered texts live in the fields and in memory only, until the next
// opening or hide; they are never logged, shown or put in a message.
//
// Opening sequence (factory settings): initUIText();
// countdownLabel()->resetLimit(60, ""); restartTimer(); show().
//
// Theme: rects "PasswordSetForm/pFrame", "pOKBtn", "pCancelBtn", "vlabTextPass1",
// "FrameLine1", "vlabPassword1", "pPassword1", "vlabPassword1Con",
// "pPassword1Con", "vlabTextPass2", "FrameLine2", "vlabPassword2",
// "pPassword2", "vlabPassword2Con", "pPassword2Con", "pCfullKeyBoardDialog";
// styles "PasswordSetForm/pFrame", "pOKBtn", "pCancelBtn", "vlabTextPass1", "pPassword1";
// fonts "PasswordSetForm/textsize1" ... "textsize3", "LanguageSetForm/textsize2";
// texts "PasswordSetForm.vlabTextPass1", "vlabTextPass2", "vlabPassword1",
// "vlabPassword1Con", "vlabPassword2", "vlabPassword2Con", "pCancelBtn", "vMessage", "vMessage1".
#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

class CfullKeyBoardDialog;
class PasswordLineEditSet;
class QFrame;
class QLabel;
class TimerLabel;
class TouchLabel;

class PasswordSetForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCountdownSeconds = 60;

    PasswordSetForm(QRect rect, QWidget *parent);
    ~PasswordSetForm() override;

    void initUIText();
    // Empties the four fields; every entry back to untouched.
    void setupUIValue();

    TimerLabel *countdownLabel() const { return pOKBtn; }
    // "pPassword1", "pPassword1Con", "pPassword2" or "pPassword2Con".
    PasswordLineEditSet *field(const QString &name) const;
    // Null before the first touch of a field.
    CfullKeyBoardDialog *keyboard() const { return pCfullKeyBoardDialog; }
    TouchLabel *cancelButton() const { return pCancelBtn; }

public slots:
    void on_PasswdLineEdit_clicked(QString name);
    void ReceiveValueFromKeyBoard(QString name, QString value);
    // OK: stores the agreeing pairs and closes.
    void settingPassword();

signals:
    void returnMessage(QString message);

protected:
    void hideEvent(QHideEvent *event) override;

private slots:
    // The countdown's end acts as OK only on a shown dialog.
    void on_countdown_timeout();

private:
    enum Slot { Password1, Confirm1, Password2, Confirm2, SlotCount };
    struct Entry {
        bool entered = false;
        QString text;
    };

    void setupUI();
    QLabel *makeCaption(const char *name, Qt::Alignment alignment);
    // Password and confirmation of a pair (0 or 1) are equal.
    bool pairEqual(int pair) const;
    QString storedValue(int pair) const;

    QFrame *pFrame = nullptr;
    TimerLabel *pOKBtn = nullptr;
    TouchLabel *pCancelBtn = nullptr;
    QLabel *m_headings[2] = {};
    QLabel *m_captions[SlotCount] = {};
    QFrame *m_lines[2] = {};
    PasswordLineEditSet *m_fields[SlotCount] = {};
    CfullKeyBoardDialog *pCfullKeyBoardDialog = nullptr;
    Entry m_entries[SlotCount];
    bool m_changed = false;
};
