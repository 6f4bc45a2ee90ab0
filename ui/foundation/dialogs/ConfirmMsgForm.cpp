#include "ConfirmMsgForm.h"

#include "SpecSetting.h"
#include "ThemeKey.h"
#include "dialogs/PromptTexts.h"
#include "widgets/MainBackground.h"
#include "widgets/TimerLabel.h"
#include "widgets/TouchButton.h"
#include "widgets/WhiteGlow.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>

namespace {

const ThemeKey key("ConfirmMsgForm");

} // namespace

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
    m_pback = new QLabel(this);
    m_pback->setObjectName(QStringLiteral("m_pback"));
    m_pback->setGeometry(whole);
    screenlook::addWhiteGlow(m_pback, 50);
    m_pback->show();

    pFrame = new QFrame(this);
    pFrame->setObjectName(QStringLiteral("pFrame"));
    pFrame->setGeometry(whole);
    pFrame->setStyleSheet(SpecSetting::getStyle(key("pFrame")));

    pOKBtn = new TimerLabel(QStringLiteral("OK"), pFrame);
    pOKBtn->setAlignment(Qt::AlignCenter);
    pOKBtn->setStyleSheet(SpecSetting::getStyle(key("pOKBtn")));
    pOKBtn->setAttribute(Qt::WA_TranslucentBackground);
    pOKBtn->setFont(SpecSetting::getFont(QStringLiteral("textsize4")));
    pOKBtn->setText(QStringLiteral("OK"));
    pOKBtn->setGeometry(SpecSetting::getRect(key("pOKBtn")));
    pOKBtn->setLimitText(30, QString());
    connect(pOKBtn, &TimerLabel::signalTimeout, this, &ConfirmMsgForm::on_signalTimeout_signalTimeout);

    auto addButton = [this](const char *name) {
        auto *button = new TouchButton(this);
        button->setObjectName(QLatin1String(name));
        button->setGeometry(SpecSetting::getRect(key(name)));
        button->setText(key.text(name));
        button->show();
        return button;
    };
    pConfirmBtn = addButton("pConfirmBtn");
    connect(pConfirmBtn, &QPushButton::clicked, this, &ConfirmMsgForm::CloseConfirmMsgForm);
    pCancelBtn = addButton("pCancelBtn");
    connect(pCancelBtn, &QPushButton::clicked, this, &ConfirmMsgForm::on_pCancelBtn_clicked);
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

void ConfirmMsgForm::on_signalTimeout_signalTimeout() { on_pCancelBtn_clicked(); }

void ConfirmMsgForm::closeEvent(QCloseEvent *e)
{
    pOKBtn->pauseTimer();
    QDialog::closeEvent(e);
}
