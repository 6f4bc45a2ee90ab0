// The numeric keypad: power and current limits, ports, addresses, dates,
// thresholds. It edits one TouchLabel value field in place; ok hands the
// finished text back through returnValue, any other closing puts back the
// text the field had when it was chosen.
//
// It is a frameless child widget of its screen, never a modal dialog. A
// screen owns at most one, made on first use and reused:
//
//   if (!pCNumKeyBoardDialog) {
//       pCNumKeyBoardDialog = new CNumKeyBoardDialog(QString(),
//           SpecSetting::getRect(QStringLiteral("FactoryParameterForm/pCNumKeyBoardDialog")), this);
//       connect(pCNumKeyBoardDialog, &CNumKeyBoardDialog::returnValue,
//               this, &FactoryParameterForm::ReceiveValueFromKeyBoard);
//   }
//   if (pCfullKeyBoardDialog)
//       pCfullKeyBoardDialog->close();           // one keyboard at a time
//   pCNumKeyBoardDialog->valueName = field->name();
//   pCNumKeyBoardDialog->setEditPair(field, QStringLiteral("FactoryParameterForm/vlabMaxPowerValue"));
//   pCNumKeyBoardDialog->show();
//   ...
//   void FactoryParameterForm::ReceiveValueFromKeyBoard(QString name, QString value)
//   {
//       // branch on name, check the range, store; the field already shows value
//   }
//
// Keys: digits and "." act on the press, esc, ok, del, clear and "+ / -" on
// the release. Rules: one decimal point and none on an empty field, a lone
// "0" is replaced by the next digit, "+ / -" puts a leading "-" or removes it,
// ok drops a trailing ".". Range checks are the screen's.
//
// Theme: rectangles "CNumKeyBoardDialog/pN0" ... "pN9", "pPoint", "pEsc",
// "pOk", "pClear", "pDel", "pNegative", "pFrame" (relative to the keypad);
// styles "CNumKeyBoardDialog/pFrame", "CNumKeyBoardDialog/pN0" (all keys),
// "CfullKeyBoardDialog/vlabValue" (the field while it is edited); texts
// "CNumKeyBoardDialog.pEsc", "pOk", "pClear" and "pDel" (the function keys, in
// the language in force each time the keypad is shown: a keypad kept by its
// screen follows a change of language at its next showing).
#pragma once

#include "StyledTarget.h"

#include <QDialog>
#include <QPointer>
#include <QRect>
#include <QString>

class QFrame;
class TouchLabel;

class CNumKeyBoardDialog : public QDialog {
    Q_OBJECT
public:
    CNumKeyBoardDialog(QString text, QRect rect, QWidget *parent);
    ~CNumKeyBoardDialog() override;

    // Makes the field the target; styleKey names its normal style, which it
    // gets back when another field is chosen or the keypad closes. A keypad
    // that would cover the field moves above or below it.
    void setEditPair(TouchLabel *target, QString styleKey);

    // Whole numbers only: no "." and no "+ / -" key.
    void setWholeNumbers(bool whole);

    QString getValue() const { return QString(); }
    void setValue(QString) {}

    // Handed back as the first argument of returnValue; the screen writes it.
    QString valueName;

signals:
    void returnValue(QString name, QString value);

public slots:
    // One key: key is the key character of digits and the point, -1 otherwise.
    void handleChildPressedEvent(QString keyName, int key);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setupUI();
    // The function keys' captions in the current language.
    void captionKeys();
    void setTargetText(const QString &text);

    QString m_text;
    QRect m_home; // the place the screen gave
    QRect m_movedTo; // where it was put clear of its target
    QString editValue;
    QPointer<TouchLabel> valueLabel;
    StyledTarget prevLabel;
    StyledTarget curLabel;
    QFrame *pFrame = nullptr;
    bool m_wholeNumbers = false;
};
