#include "ShowReasonForm.h"

#include "SpecSetting.h"
#include "UiGlobals.h"
#include "card/Card_ReadThread.h"
#include "gun/Charge_RunStopThread.h"
#include "records/Constants.h"
#include "records/ThreadSlots.h"
#include "widgets/ChildFrame.h"
#include "widgets/ScreenFrame.h"
#include "widgets/TimerLabel.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>

namespace {

// Small print: the code under a reason, for the technician.
constexpr int kCodePrintPercent = 60;

// The statuses, each with its panel.
enum Status { kStatusCard = 1, kStatusStartFailure, kStatusFault, kStatusStop };

} // namespace

QString ShowReasonForm::reasonText(const QString &words, int code, const QFont &font, const QString &nextStep)
{
    QString shown = QStringLiteral("<p align=\"center\">%1</p>").arg(words.toHtmlEscaped());
    // What the driver can do now, under why.
    if (!nextStep.isEmpty())
        shown += QStringLiteral("<p align=\"center\">%1</p>").arg(nextStep.toHtmlEscaped());
    if (code == 0)
        return shown;
    const int small = qMax(1, font.pointSize() * kCodePrintPercent / 100);
    return shown
           + QStringLiteral("<p align=\"center\" style=\"font-size:%1pt\">%2 %3</p>")
                 .arg(QString::number(small),
                      SpecSetting::getMsg(QStringLiteral("ShowReasonForm.vCodeText")).toHtmlEscaped(),
                      QString::number(code));
}

ShowReasonForm::ShowReasonForm(int gun, QWidget *parent) : QWidget(parent), m_gun(gun)
{
    screenlook::frameChild(this, QStringLiteral("ShowReasonForm"),
                           SpecSetting::getRect(QStringLiteral("ShowReasonForm/ShowReasonForm")));
    setupUI();
    initUIText();
}

ShowReasonForm::~ShowReasonForm() = default;

QFrame *ShowReasonForm::makePanel()
{
    auto *panel = new QFrame(this);
    panel->setGeometry(SpecSetting::getRect(QStringLiteral("ShowReasonForm/pFrame")));
    panel->setStyleSheet(SpecSetting::getStyle(QStringLiteral("ShowReasonForm/pFrame")));
    return panel;
}

QLabel *ShowReasonForm::makePanelText(QFrame *panel)
{
    QLabel *text = screenlook::addLabel(panel, QString(), QStringLiteral("ShowReasonForm/vTextLabel"),
                                        QStringLiteral("ShowReasonForm/vTextLabel"), Qt::AlignCenter);
    text->setWordWrap(true);
    return text;
}

void ShowReasonForm::setupUI()
{
    pFrameOK = new QFrame(this);
    pFrameOK->setObjectName(QStringLiteral("pFrameOK"));
    pFrameOK->setGeometry(SpecSetting::getRect(QStringLiteral("ShowReasonForm/pFrameOK")));
    pFrameOK->setStyleSheet(SpecSetting::getStyle(QStringLiteral("ShowReasonForm/pFrame")));

    pOKBtn = new TimerLabel(QStringLiteral("OK"), pFrameOK);
    pOKBtn->setAlignment(Qt::AlignCenter);
    pOKBtn->setStyleSheet(SpecSetting::getStyle(QStringLiteral("LanguageSetForm/pOKBtn")));
    pOKBtn->setText(QStringLiteral("OK"));
    pOKBtn->setGeometry(SpecSetting::getRect(QStringLiteral("ShowReasonForm/pOKBtn")));
    pOKBtn->setLimitText(30, SpecSetting::getMsg(QStringLiteral("ShowReasonForm.pOKBtn")));
    connect(pOKBtn, &TouchLabel::clicked, this, &ShowReasonForm::CloseShowReasonForm);
    connect(pOKBtn, &TimerLabel::signalTimeout, this, &ShowReasonForm::CloseShowReasonForm);

    for (int s = kStatusCard; s <= kStatusStop; ++s) {
        QFrame *frame = makePanel();
        frame->setObjectName(QStringLiteral("pFrame%1").arg(s));
        QLabel *text = makePanelText(frame);
        text->setObjectName(QStringLiteral("vTextLabel%1").arg(s));
        // A reason carries its code in small print; the card prompt is plain.
        if (s != kStatusCard)
            text->setTextFormat(Qt::RichText);
        m_panels[s - kStatusCard] = frame;
        m_panelTexts[s - kStatusCard] = text;
    }
    vlabGunNo = screenlook::addLabel(this, QStringLiteral("vlabGunNo"), QStringLiteral("ShowReasonForm/vlabGunNo"),
                                     QStringLiteral("ShowReasonForm/vTextLabel"), Qt::AlignCenter);
    // The panels lie on one another and under the gun label, which belongs
    // to whichever panel is shown.
    vlabGunNo->raise();
    for (QFrame *p : m_panels)
        p->hide();
}

QFrame *ShowReasonForm::panel(int status) const
{
    return status >= kStatusCard && status <= kStatusStop ? m_panels[status - kStatusCard] : nullptr;
}

QLabel *ShowReasonForm::panelText(int status) const
{
    return status >= kStatusCard && status <= kStatusStop ? m_panelTexts[status - kStatusCard] : nullptr;
}

void ShowReasonForm::readCodes(int &failCode, int &faultCode, int &stopCode) const
{
    failCode = faultCode = stopCode = 0;
    if (m_gun < 0 || m_gun > MAX_GUNS)
        return;
    const Charge_RunStopThread *t = Charge_RunStop_Thread[gunIndex(DC_AC_mode, m_gun)];
    if (!t)
        return;
    // One copy under the gun lock, so the three codes belong together.
    const Gun_Data_struct data = t->gunDataCopy();
    failCode = data.Fail_Code;
    faultCode = data.Fault_Code;
    stopCode = data.Stop_Code;
}

void ShowReasonForm::initUIText()
{
    for (QFrame *p : m_panels)
        p->hide();
    const QFont textFont = SpecSetting::getFont(QStringLiteral("ShowReasonForm/textsize1"));
    for (QLabel *text : m_panelTexts)
        text->setFont(textFont);
    pOKBtn->setFont(textFont);
    vlabGunNo->setFont(SpecSetting::getFont(QStringLiteral("ShowReasonForm/textsize2")));

    int failCode = 0;
    int faultCode = 0;
    int stopCode = 0;
    readCodes(failCode, faultCode, stopCode);
    panelText(kStatusStartFailure)
        ->setText(reasonText(SpecSetting::StartFailureWords(failCode), failCode, textFont,
                             SpecSetting::getMsg(QStringLiteral("ShowReasonForm.vNextStart"))));
    panelText(kStatusCard)->setText(SpecSetting::getMsg(QStringLiteral("ShowReasonForm.vTextLabel")));
    vlabGunNo->setText(SpecSetting::GunIndexToCharacter(m_gun) + QLatin1Char('#'));
    panelText(kStatusFault)->setText(reasonText(SpecSetting::FaultWords(faultCode), faultCode, textFont));
    panelText(kStatusStop)->setText(reasonText(SpecSetting::ShutdownWords(stopCode), stopCode, textFont));
    pOKBtn->resetLimit(30, SpecSetting::getMsg(QStringLiteral("ShowReasonForm.pOKBtn")));
}

void ShowReasonForm::setFormStatus(int status)
{
    m_status = status;
    for (int s = kStatusCard; s <= kStatusStop; ++s)
        panel(s)->setVisible(s == status);
}

void ShowReasonForm::CloseShowReasonForm()
{
    if (m_status == kStatusCard) {
        if (Card_ReadThread *card = Card_RThread[DC_AC_mode])
            card->set_Card_Gun_No(0, 0);
    } else {
        iswichSetCVDEnable = OVERLAY_NONE;
    }
    close();
    pOKBtn->pauseTimer();
}

void ShowReasonForm::closeEvent(QCloseEvent *e)
{
    pOKBtn->pauseTimer();
    QWidget::closeEvent(e);
}
