// The on-screen QWERTY keyboard: 33 keys with four caption pages (capitals,
// lowercase, digits and punctuation, symbols). It edits its target in place
// while keys are pressed (keys act when the finger is lifted); OK hands the
// text back through returnValue(valueName, text).
//
// Targets, chosen by the setter the screen calls:
//   setEditPair(TouchLabel*, styleKey)            value label       (edit mode 3)
//   setPassEditPair(PasswordLineEditSet*, styleKey) masked password (edit mode 2)
//   setPassEdit(PasswdLineEdit*)                  login password    (edit mode 1)
// styleKey is the theme key of the target's normal style; the target gets it
// back when another target is chosen or the keyboard closes, and wears the
// keyboard's highlight style while it is edited.
//
// It is a frameless child widget of its screen, never a modal dialog. A
// screen owns at most one, made on first use and reused:
//
//   if (!pCfullKeyBoardDialog) {
//       pCfullKeyBoardDialog = new CfullKeyBoardDialog(QString(),
//           SpecSetting::getRect(QStringLiteral("NetworkParameterForm/pCfullKeyBoardDialog")), this);
//       connect(pCfullKeyBoardDialog, &CfullKeyBoardDialog::returnValue,
//               this, &NetworkParameterForm::ReceiveValueFromKeyBoard);
//   }
//   if (pCNumKeyBoardDialog)
//       pCNumKeyBoardDialog->close();             // one keyboard at a time
//   pCfullKeyBoardDialog->initUIText();           // fonts and captions of the current language
//   pCfullKeyBoardDialog->valueName = field->name();
//   pCfullKeyBoardDialog->setEditPair(field, QStringLiteral("NetworkParameterForm/vlabServerValue"));
//   pCfullKeyBoardDialog->show();
//
//   void NetworkParameterForm::ReceiveValueFromKeyBoard(QString name, QString value)
//   {
//       // branch on name, validate, store. For a PasswordLineEditSet target
//       // value is the masked text: read field->getPassword() instead.
//   }
//
// The login prompt works on its PasswdLineEdit and never writes valueName, so
// its values come back with an empty name; it also hears ESC:
//
//   connect(pCfullKeyBoardDialog, &CfullKeyBoardDialog::returnClose, this, &Screen::on_CfullKeyBoardDialog_close);
//   pCfullKeyBoardDialog->initUIText();
//   pCfullKeyBoardDialog->setPassEdit(pPasswdLineEdit);
//   pCfullKeyBoardDialog->show();
//
// Closing: OK keeps the text; ESC (which also emits returnClose) and every
// other close() put back the text a label or masked-password target had when
// it was chosen. In mode 1 ESC empties the field and another close keeps
// what was typed. Every new target starts on the capitals page, and the
// keyboard moves off its place to above or below the target when it would
// cover it.
//
// Theme: rectangles "CfullKeyBoardDialog/pBtnQ" ... "pBtnM", "pUp_low",
// "pDel", "pChar_num", "pSpace", "pOk", "pEsc", "pClear" (relative to the
// keyboard); styles "CfullKeyBoardDialog/pFrame", "pBtnQ" (letters and
// space), "pChar_num" (function keys), "vlabValue" and "vlabPasswordValue"
// (highlighted targets); fonts "CfullKeyBoardDialog/textsize1" and
// "textsize3" (shift and page keys); texts "CfullKeyBoardDialog.vMesLowercase"
// and "CfullKeyBoardDialog.vMesCapital" (shift key on pages 0 and 1), "pEsc",
// "pOk", "pClear" and "pDel" (the function keys).
#pragma once

#include "StyledTarget.h"

#include <QDialog>
#include <QMap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVector>

class PasswdLineEdit;
class PasswordLineEditSet;
class QFrame;
class QWidget;
class TouchLabel;

class CfullKeyBoardDialog : public QDialog {
    Q_OBJECT
public:
    CfullKeyBoardDialog(QString text, QRect rect, QWidget *parent);
    ~CfullKeyBoardDialog() override;

    void setEditPair(TouchLabel *target, QString styleKey);
    void setPassEditPair(PasswordLineEditSet *target, QString styleKey);
    void setPassEdit(PasswdLineEdit *target);

    // Fonts, then the captions of the current page in the current language.
    void initUIText();

    QString getValue() const { return QString(); }
    void setValue(QString) {}

    // The kind of field being edited, as getEditMode() gives it.
    enum EditMode { EditNone, EditPasswd, EditMasked, EditValue };
    int getEditMode() const { return editMode; }
    int getKeyPage() const { return keyPage; }

    // Handed back as the first argument of returnValue; the screen writes it.
    QString valueName;

signals:
    void returnValue(QString name, QString value);
    // ESC only; other closings emit nothing.
    void returnClose();

public slots:
    void handleChildPressedEvent(QString keyName, int);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void setupUI();
    void loadButtonText();
    void initButtonText();
    bool hasTarget() const;
    QString targetText() const;
    void setTargetText(const QString &text);
    void restoreTarget();
    // Makes target the field of the given kind, the keys on the letters.
    void startTarget(QWidget *target, EditMode mode);
    void setTargetMode(EditMode mode);

    int editMode = 0;
    int keyPage = 0;
    QString m_text;
    QRect m_home; // the place the screen gave
    QRect m_movedTo; // where it was put clear of its target
    QString editValue;
    QString editPassword; // clear text of a masked-password target, kept with editValue
    QMap<QString, QVector<QString>> buttonTexts;
    QFrame *pFrame = nullptr;
    QPointer<PasswdLineEdit> passwdEdit;
    QPointer<PasswordLineEditSet> passwordEdit;
    QPointer<TouchLabel> valueLabel;
    StyledTarget prevLabel;
    StyledTarget curLabel;
    StyledTarget prevPasswordEdit;
    StyledTarget curPasswordEdit;
};
