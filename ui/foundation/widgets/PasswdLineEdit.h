// Password field with an eye button: the whole text is masked from the first
// character on, a touch on the eye shows it in clear and the second button
// masks it again. The field takes no typing of its own on the station: its
// screen makes it read-only and unfocusable, opens the full keyboard on
// clicked() and lets the keyboard set the text (edit mode 1,
// CfullKeyBoardDialog::setPassEdit).
//
//   auto *field = new PasswdLineEdit(this);
//   field->setObjectName(QStringLiteral("pPasswdLineEdit"));
//   field->setStyleSheet(SpecSetting::getStyle(QStringLiteral("AccountForm/pPasswdLineEdit")));
//   field->setPlaceholderText(SpecSetting::getMsg(QStringLiteral("AccountForm.pPasswdLineEdit")));
//   field->setReadOnly(true);
//   field->setFocusPolicy(Qt::NoFocus);
//   connect(field, &PasswdLineEdit::clicked, this, &AccountForm::openKeyboard);
//
// A prompt belongs in the placeholder text: a text set with setText is a
// password and is masked. The screen reads the password with text().
//
// Theme: pictures "PasswdLineEdit/x_pBtnShow" and "PasswdLineEdit/x_pBtnHide".
// A style sheet the screen sets replaces the star mask rule of the field.
#pragma once

#include "widgets/HoverHand.h"

#include <QLineEdit>

class QPushButton;

class PasswdLineEdit : public HoverHand<QLineEdit> {
    Q_OBJECT
public:
    explicit PasswdLineEdit(QWidget *parent);
    ~PasswdLineEdit() override;

    // Both stay off on the station: no selecting by double-click or drag, no
    // right-button press or context menu.
    void setSelection(bool allowed);
    void setContextMenu(bool allowed);

    bool isPasswordVisible() const { return passwordVisible; }
    QPushButton *showPasswordButton() const { return showButton; }
    QPushButton *hidePasswordButton() const { return hideButton; }

signals:
    // A left release (a finger lifted) on the field.
    void clicked();

public slots:
    void slot_textChanged(const QString &text);
    void slot_show();
    void slot_hide();
    void slot_clear();

protected:
    bool eventFilter(QObject *object, QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPushButton *showButton = nullptr;
    QPushButton *hideButton = nullptr;
    bool selection = false;
    bool contextMenu = false;
    bool passwordVisible = false;
};
