#include "ConfirmMsgForm.h"

#include "SpecSetting.h"
#include "dialogs/PromptTexts.h"
#include "widgets/MainBackground.h"
#include "widgets/TimerLabel.h"
#include "widgets/TouchButton.h"
#include "widgets/WhiteGlow.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>

ConfirmMsgForm::ConfirmMsgForm(QRect rect, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("ConfirmMsgForm"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    screenlook::fillMainBackground(this);
    setGeometry(rect);
    setupUI();
}

ConfirmMsgForm::~ConfirmMsgForm() = default;

void ConfirmMsgForm::setupUI()
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    const QRect whole(0, 0, width(), height());
    if (!m_pback) {
        m_pback = new QLabel(this);
        m_pback->setObjectName(QStringLiteral("m_pback"));
        m_pback->setGeometry(whole);
        screenlook::addWhiteGlow(m_pback, 50);
        m_pback->show();
    }
    if (!pFrame) {
        pFrame = new QFrame(this);
        pFrame->setObjectName(QStringLiteral("pFrame"));
        pFrame->setGeometry(whole);
        pFrame->setStyleSheet(SpecSetting::getStyle(QStringLiteral("ConfirmMsgForm/pFrame")));
    }
    if (!pOKBtn) {
        pOKBtn = new TimerLabel(QStringLiteral("OK"), pFrame);
        pOKBtn->setAlignment(Qt::AlignCenter);
        pOKBtn->setStyleSheet(SpecSetting::getStyle(QStringLiteral("ConfirmMsgForm/pOKBtn")));
        pOKBtn->setAttribute(Qt::WA_TranslucentBackground);
        pOKBtn->setFont(SpecSetting::getFont(QStringLiteral("textsize4")));
        pOKBtn->setText(QStringLiteral("OK"));
        pOKBtn->setGeometry(SpecSetting::getRect(QStringLiteral("ConfirmMsgForm/pOKBtn")));
        pOKBtn->setLimitText(30, QString());
        connect(pOKBtn, &TimerLabel::signalTimeout, this, &ConfirmMsgForm::on_signalTimeout_signalTimeout);
    }
    if (!pConfirmBtn) {
        pConfirmBtn = new TouchButton(this);
        pConfirmBtn->setObjectName(QStringLiteral("pConfirmBtn"));
        pConfirmBtn->setGeometry(SpecSetting::getRect(QStringLiteral("ConfirmMsgForm/pConfirmBtn")));
        pConfirmBtn->setText(SpecSetting::getMsg(QStringLiteral("ConfirmMsgForm.pConfirmBtn")));
        pConfirmBtn->show();
        connect(pConfirmBtn, &QPushButton::clicked, this, &ConfirmMsgForm::CloseConfirmMsgForm);
    }
    if (!pCancelBtn) {
        pCancelBtn = new TouchButton(this);
        pCancelBtn->setObjectName(QStringLiteral("pCancelBtn"));
        pCancelBtn->setGeometry(SpecSetting::getRect(QStringLiteral("ConfirmMsgForm/pCancelBtn")));
        pCancelBtn->setText(SpecSetting::getMsg(QStringLiteral("ConfirmMsgForm.pCancelBtn")));
        pCancelBtn->show();
        connect(pCancelBtn, &QPushButton::clicked, this, &ConfirmMsgForm::on_pCancelBtn_clicked);
    }
}

void ConfirmMsgForm::initUIText()
{
    screenlook::showPromptTexts(QStringLiteral("ConfirmMsgForm"), pOKBtn, pConfirmBtn, pCancelBtn);
}

void ConfirmMsgForm::ask(int seconds, const QString &question)
{
    initUIText();
    pOKBtn->resetLimit(seconds, question);
    pOKBtn->restartTimer();
    show();
}

void ConfirmMsgForm::CloseConfirmMsgForm()
{
    close();
    pOKBtn->pauseTimer();
    emit ReturnConfirm();
}

void ConfirmMsgForm::on_pCancelBtn_clicked()
{
    close();
    pOKBtn->pauseTimer();
    emit ReturnCancel();
}

void ConfirmMsgForm::on_signalTimeout_signalTimeout()
{
    on_pCancelBtn_clicked();
}

void ConfirmMsgForm::closeEvent(QCloseEvent *e)
{
    pOKBtn->pauseTimer();
    QDialog::closeEvent(e);
}
