/*
 * Asks for a password and hands the typed text to the opener through signals. The read-only field
 * opens an on-screen keyboard when touched, and the keyboard's answer comes back as a signal that
 * fills the field. The countdown pauses while the keyboard is up and starts over when it delivers
 * or closes. Confirm, cancel and the countdown's end all close the prompt, pause the countdown and
 * close the keyboard before they emit, so the opener's slots run with both gone.
 */
#include "AccountForm.h"

#include "SpecSetting.h"
#include "UiGlobals.h"
#include "dialogs/PromptTexts.h"
#include "keyboards/CfullKeyBoardDialog.h"
#include "keyboards/ScreenKeyboard.h"
#include "widgets/MainBackground.h"
#include "widgets/PasswdLineEdit.h"
#include "widgets/ThemedTouch.h"
#include "widgets/TimerLabel.h"
#include "widgets/TouchButton.h"
#include "widgets/WhiteGlow.h"

#include <QFrame>
#include <QLabel>

namespace {

constexpr int kPromptSeconds = 30;

// The prompt's and its keyboard's rectangles are places on the panel: an
// opener that is itself a page below the header gets them moved into its
// own coordinates, so that both stay where the theme puts them.
QRect onPanel(const QRect &rect, const QWidget *parent)
{
    // mapTo() gives the opener's offset in its window, which is taken off again: under an opener
    // at (0, 80) a theme rectangle at (100, 200) becomes (100, 120). A window, or no parent at
    // all, needs no shift.
    if (!parent || parent->isWindow())
        return rect;
    return rect.translated(-parent->mapTo(parent->window(), QPoint(0, 0)));
}

} // namespace

AccountForm::AccountForm(QRect rect, QWidget *parent) : IAccountForm(parent)
{
    setWindowTitle(QStringLiteral("AccountForm"));
    // A frameless panel inside its opener's window, so that it stacks and
    // paints with the page under it and its keyboard.
    setWindowFlags(Qt::FramelessWindowHint);
    screenlook::fillMainBackground(this);
    // The size has to be set before setupUI(), which reads width() and height() for the backdrop
    // and the frame.
    setGeometry(onPanel(rect, parent));
    setupUI();
}

// The pointer is a QPointer, so if the parent has already destroyed the keyboard it is null and
// the delete does nothing.
AccountForm::~AccountForm()
{
    // The keyboard is a child of the prompt's parent; it goes with the prompt.
    delete pCfullKeyBoardDialog.data();
}

CfullKeyBoardDialog *AccountForm::keyboard() const { return pCfullKeyBoardDialog.data(); }

void AccountForm::setupUI()
{
    const QRect whole(0, 0, width(), height());

    m_pback = new QLabel(this);
    m_pback->setObjectName(QStringLiteral("m_pback"));
    m_pback->setGeometry(whole);
    m_pback->setAttribute(Qt::WA_TranslucentBackground);
    m_pback->setWindowFlags(m_pback->windowFlags() | Qt::FramelessWindowHint);
    screenlook::addWhiteGlow(m_pback, 50);

    pFrame = new QFrame(this);
    pFrame->setObjectName(QStringLiteral("pFrame"));
    pFrame->setGeometry(whole);
    pFrame->setStyleSheet(SpecSetting::getStyle(QStringLiteral("AccountForm/pFrame")));

    pPasswdLineEdit = new PasswdLineEdit(pFrame);
    pPasswdLineEdit->setObjectName(QStringLiteral("pPasswdLineEdit"));
    pPasswdLineEdit->setReadOnly(true);
    pPasswdLineEdit->setFocusPolicy(Qt::NoFocus);
    pPasswdLineEdit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    pPasswdLineEdit->setGeometry(SpecSetting::getRect(QStringLiteral("AccountForm/pPasswdLineEdit")));
    pPasswdLineEdit->setStyleSheet(SpecSetting::getStyle(QStringLiteral("AccountForm/pPasswdLineEdit")));
    pPasswdLineEdit->setFont(SpecSetting::getFont(QStringLiteral("textsize4")));
    connect(pPasswdLineEdit, &PasswdLineEdit::clicked, this, &AccountForm::on_PasswdLineEdit_clicked);

    // Despite its name this is the countdown; the button that confirms is pConfirmBtn.
    pOKBtn = screenlook::addTouchLabel<TimerLabel>(
        pFrame, QStringLiteral("pOKBtn"), QStringLiteral("AccountForm/pOKBtn"), QStringLiteral("AccountForm/pOKBtn"));
    pOKBtn->setAttribute(Qt::WA_TranslucentBackground);
    pOKBtn->setLimitText(kPromptSeconds, SpecSetting::getMsg(QStringLiteral("AccountForm.pOKBtn")));
    connect(pOKBtn, &TimerLabel::signalTimeout, this, &AccountForm::on_signalTimeout_signalTimeout);

    pConfirmBtn = new TouchButton(this);
    pConfirmBtn->setObjectName(QStringLiteral("pConfirmBtn"));
    pConfirmBtn->setGeometry(SpecSetting::getRect(QStringLiteral("AccountForm/pConfirmBtn")));
    connect(pConfirmBtn, &QPushButton::clicked, this, &AccountForm::CloseAccountForm);

    pCancelBtn = new TouchButton(this);
    pCancelBtn->setObjectName(QStringLiteral("pCancelBtn"));
    pCancelBtn->setGeometry(SpecSetting::getRect(QStringLiteral("AccountForm/pCancelBtn")));
    connect(pCancelBtn, &QPushButton::clicked, this, &AccountForm::on_pCancelBtn_clicked);

    initUIText();
}

void AccountForm::initUIText()
{
    screenlook::showPromptTexts(QStringLiteral("AccountForm"), pOKBtn, pConfirmBtn, pCancelBtn);
    pPasswdLineEdit->setPlaceholderText(SpecSetting::getMsg(QStringLiteral("AccountForm.pPasswdLineEdit")));
}

void AccountForm::clearEntry() { pPasswdLineEdit->clear(); }

void AccountForm::on_PasswdLineEdit_clicked()
{
    // Null on the first touch, and again if the keyboard object has been destroyed meanwhile.
    // Connecting inside this branch keeps a reused keyboard from delivering its value twice.
    if (!pCfullKeyBoardDialog) {
        pCfullKeyBoardDialog = new CfullKeyBoardDialog(
            QString(),
            onPanel(SpecSetting::getRect(QStringLiteral("AccountForm/pCfullKeyBoardDialog")), parentWidget()),
            parentWidget());
        connect(pCfullKeyBoardDialog.data(), &CfullKeyBoardDialog::returnValue, this,
                &AccountForm::ReceiveValueFromKeyBoard);
        connect(pCfullKeyBoardDialog.data(), &CfullKeyBoardDialog::returnClose, this,
                &AccountForm::on_CfullKeyBoardDialog_close);
    }
    pCfullKeyBoardDialog->setPassEdit(pPasswdLineEdit);
    pCfullKeyBoardDialog->initUIText();
    pCfullKeyBoardDialog->show();
    pCfullKeyBoardDialog->raise();
    pOKBtn->pauseTimer();
}

void AccountForm::ReceiveValueFromKeyBoard(QString, QString value)
{
    // The text replaces the field's content and the name is ignored. The user gets the full 30
    // seconds again to confirm.
    pPasswdLineEdit->setText(value);
    pOKBtn->resetLimit(kPromptSeconds, QString());
    pOKBtn->restartTimer();
}

void AccountForm::on_CfullKeyBoardDialog_close()
{
    pOKBtn->resetLimit(kPromptSeconds, QString());
    pOKBtn->restartTimer();
}

void AccountForm::closeKeyboard() { keyboards::close(pCfullKeyBoardDialog); }

// Unlike closeWithoutValue(), this leaves iswichSetCVDEnable as it is. The text is read after the
// prompt is closed, which works since closing hides the widget and keeps its field.
void AccountForm::CloseAccountForm()
{
    close();
    pOKBtn->pauseTimer();
    closeKeyboard();
    emit returnValue(pPasswdLineEdit->text());
}

void AccountForm::closeWithoutValue(bool clearField)
{
    // Reset before the signal, so that the opener's slot already finds the overlay state cleared.
    iswichSetCVDEnable = OVERLAY_NONE;
    close();
    pOKBtn->pauseTimer();
    if (clearField)
        pPasswdLineEdit->clear();
    closeKeyboard();
    emit returnClose();
}

void AccountForm::on_pCancelBtn_clicked() { closeWithoutValue(true); }

void AccountForm::on_signalTimeout_signalTimeout() { closeWithoutValue(false); }
