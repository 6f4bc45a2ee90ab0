// Password field that shows each new character for a moment and then only
// stars, one per character, while it keeps the clear text behind the mask.
// The shown text is the line edit's own text (Normal echo); the clear text
// exists only here and is read with getPassword().
//
// A screen creates it unfocusable, opens its full keyboard on clicked(name)
// in edit mode 2 and reads the clear text when the keyboard's OK arrives
// (the value the keyboard passes is the shown, masked text):
//
//   pPassword1 = new PasswordLineEditSet(QStringLiteral("pPassword1"), this, 300);
//   pPassword1->setFocusPolicy(Qt::NoFocus);
//   connect(pPassword1, &PasswordLineEditSet::clicked, this, &PasswordSetForm::openKeyboard);
//   ...
//   keyboard->valueName = name;
//   keyboard->setPassEditPair(pPassword1, QStringLiteral("PasswordSetForm/pPassword1"));
//   keyboard->show();
//   ...
//   void PasswordSetForm::ReceiveValueFromKeyBoard(QString name, QString)
//   {
//       if (name == QLatin1String("pPassword1"))
//           store(pPassword1->getPassword());
//   }
//
// Every change of the shown text keeps the clear text in step: the clear text
// keeps its characters up to where the old and new shown texts first differ
// and takes the new shown text from there on. So typing at the end, deleting
// the last character, clearing, the keyboard's ESC putting back the text the
// field had, and a screen setting a whole text at once all leave getPassword()
// matching the field. Only the masking itself (characters turning into "*")
// leaves the clear text alone.
//
// Stars carry no clear text, so a field that was emptied and then given its
// old stars back could not know its password again: the keyboard puts a field
// back with restorePassword, which sets both.
#pragma once

#include "widgets/HoverHand.h"

#include <QLineEdit>
#include <QString>

class PasswordLineEditSet : public HoverHand<QLineEdit> {
    Q_OBJECT
public:
    // timeout: milliseconds a new character stays visible (the screens use 300).
    PasswordLineEditSet(QString name, QWidget *parent, int timeout);
    ~PasswordLineEditSet() override;

    // The clear text behind the mask.
    QString getPassword() const { return password; }
    // One "*" per character of the shown text.
    QString getMaskPassword() const;
    void setTimeout(int ms) { timeout = ms; }
    // Shows shownText (as the field showed it before) with clear behind it;
    // both have one character per character of the password.
    void restorePassword(const QString &clear, const QString &shownText);
    QString name() const { return m_name; }

signals:
    // A left release (a finger lifted) on the field; carries the name.
    void clicked(QString name);

public slots:
    void slotCursorPositionChanged(int oldPos, int newPos);
    void slotTextEdited(const QString &text);
    void slotDisplayMaskPassword();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void startMaskTimer();

    int timeout;
    QString password;
    QString m_name;
    QString shown; // the shown text after the last change
    bool keepPassword = false; // the change under way leaves the clear text alone
};
