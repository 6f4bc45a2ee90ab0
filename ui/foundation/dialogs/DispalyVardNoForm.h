// The card-number notice shown while a swiped card waits for the user to
// pick a gun: "Card number: ****1234" (IdMask.h: the last four characters only) and the prompt to touch a gun. A child
// drawn inside its parent at its theme rectangle; no timer, no signals: the
// owner (the main window's supervision tick) shows and closes it.
//
//   form->setCardNumber(number);   // before showing it again
//   form->initUIText();
//   form->show();
//
// Theme: "DispalyVardNoForm/DispalyVardNoForm" (own geometry),
// "DispalyVardNoForm/pFrame", "DispalyVardNoForm/vCarNoLabel",
// "DispalyVardNoForm/vTextLabel" (geometry and style each); font
// "DispalyVardNoForm/textsize1"; texts "DispalyVardNoForm.vCarNoLabel",
// "DispalyVardNoForm.vTextLabel".
#pragma once

#include <QDialog>
#include <QString>

class QFrame;
class QLabel;

class DispalyVardNoForm : public QDialog {
    Q_OBJECT
public:
    // cardNo: NUL-terminated UTF-8; null gives an empty number.
    DispalyVardNoForm(const char *cardNo, QWidget *parent);
    ~DispalyVardNoForm() override;

    // Fonts and texts, the card number included.
    void initUIText();

    QString cardNumber() const { return m_cardNo; }
    void setCardNumber(const QString &cardNo) { m_cardNo = cardNo; }
    // The number as the screen shows it: every character but the last four
    // replaced by a bullet (a number of four or fewer is all bullets).
    static QString shownNumber(const QString &cardNo);
    QLabel *cardNumberLabel() const { return vCarNoLabel; }
    QLabel *promptLabel() const { return vTextLabel; }

private:
    void setupUI();

    QFrame *pFrame = nullptr;
    QLabel *vCarNoLabel = nullptr;
    QLabel *vTextLabel = nullptr;
    QString m_cardNo;
};
