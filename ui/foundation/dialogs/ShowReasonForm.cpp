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

} // namespace

QString ShowReasonForm::reasonText(const QString &words, int code, const QFont &font)
{
    QString shown = QStringLiteral("<p align=\"center\">%1</p>").arg(words.toHtmlEscaped());
    if (code == 0)
        return shown;
    const int small = qMax(1, font.pointSize() * kCodePrintPercent / 100);
    return shown + QStringLiteral("<p align=\"center\" style=\"font-size:%1pt\">%2 %3</p>")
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
    if (!pFrameOK) {
        pFrameOK = new QFrame(this);
        pFrameOK->setObjectName(QStringLiteral("pFrameOK"));
        pFrameOK->setGeometry(SpecSetting::getRect(QStringLiteral("ShowReasonForm/pFrameOK")));
        pFrameOK->setStyleSheet(SpecSetting::getStyle(QStringLiteral("ShowReasonForm/pFrame")));
    }
    if (!pOKBtn) {
        pOKBtn = new TimerLabel(QStringLiteral("OK"), pFrameOK);
        pOKBtn->setAlignment(Qt::AlignCenter);
        pOKBtn->setStyleSheet(SpecSetting::getStyle(QStringLiteral("LanguageSetForm/pOKBtn")));
        pOKBtn->setText(QStringLiteral("OK"));
        pOKBtn->setGeometry(SpecSetting::getRect(QStringLiteral("ShowReasonForm/pOKBtn")));
        pOKBtn->setLimitText(30, SpecSetting::getMsg(QStringLiteral("ShowReasonForm.pOKBtn")));
        connect(pOKBtn, &TouchLabel::clicked, this, &ShowReasonForm::CloseShowReasonForm);
        connect(pOKBtn, &TimerLabel::signalTimeout, this, &ShowReasonForm::CloseShowReasonForm);
    }
    if (!pFrame1) {
        pFrame1 = makePanel();
        pFrame1->setObjectName(QStringLiteral("pFrame1"));
    }
    if (!vlabGunNo) {
        vlabGunNo = screenlook::addLabel(this, QStringLiteral("vlabGunNo"), QStringLiteral("ShowReasonForm/vlabGunNo"),
                                         QStringLiteral("ShowReasonForm/vTextLabel"), Qt::AlignCenter);
        vlabGunNo->setText(SpecSetting::GunIndexToCharacter(m_gun) + QLatin1Char('#'));
    }
    if (!vTextLabel1) {
        vTextLabel1 = makePanelText(pFrame1);
        vTextLabel1->setObjectName(QStringLiteral("vTextLabel1"));
        vTextLabel1->setText(SpecSetting::getMsg(QStringLiteral("ShowReasonForm.vTextLabel")));
    }
    QFrame **panels[] = {&pFrame2, &pFrame3, &pFrame4};
    QLabel **texts[] = {&vTextLabel2, &vTextLabel3, &vTextLabel4};
    for (int i = 0; i < 3; ++i) {
        if (!*panels[i]) {
            *panels[i] = makePanel();
            (*panels[i])->setObjectName(QStringLiteral("pFrame%1").arg(i + 2));
        }
        if (!*texts[i]) {
            *texts[i] = makePanelText(*panels[i]);
            (*texts[i])->setObjectName(QStringLiteral("vTextLabel%1").arg(i + 2));
            (*texts[i])->setTextFormat(Qt::RichText);
        }
    }
    // The panels lie on one another and under the gun label, which belongs
    // to whichever panel is shown.
    vlabGunNo->raise();
    for (int s = 1; s <= 4; ++s)
        panel(s)->hide();
}

QFrame *ShowReasonForm::panel(int status) const
{
    switch (status) {
    case 1: return pFrame1;
    case 2: return pFrame2;
    case 3: return pFrame3;
    case 4: return pFrame4;
    default: return nullptr;
    }
}

QLabel *ShowReasonForm::panelText(int status) const
{
    switch (status) {
    case 1: return vTextLabel1;
    case 2: return vTextLabel2;
    case 3: return vTextLabel3;
    case 4: return vTextLabel4;
    default: return nullptr;
    }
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
    for (int s = 1; s <= 4; ++s)
        panel(s)->hide();
    const QFont textFont = SpecSetting::getFont(QStringLiteral("ShowReasonForm/textsize1"));
    for (int s = 1; s <= 4; ++s)
        panelText(s)->setFont(textFont);
    pOKBtn->setFont(textFont);
    vlabGunNo->setFont(SpecSetting::getFont(QStringLiteral("ShowReasonForm/textsize2")));

    int failCode = 0;
    int faultCode = 0;
    int stopCode = 0;
    readCodes(failCode, faultCode, stopCode);
    vTextLabel2->setText(reasonText(SpecSetting::StartFailureWords(failCode), failCode, textFont));
    vTextLabel1->setText(SpecSetting::getMsg(QStringLiteral("ShowReasonForm.vTextLabel")));
    vlabGunNo->setText(SpecSetting::GunIndexToCharacter(m_gun) + QLatin1Char('#'));
    vTextLabel3->setText(reasonText(SpecSetting::FaultWords(faultCode), faultCode, textFont));
    vTextLabel4->setText(reasonText(SpecSetting::ShutdownWords(stopCode), stopCode, textFont));
    pOKBtn->resetLimit(30, SpecSetting::getMsg(QStringLiteral("ShowReasonForm.pOKBtn")));
}

void ShowReasonForm::setFormStatus(int status)
{
    m_status = status;
    for (int s = 1; s <= 4; ++s)
        panel(s)->setVisible(s == status);
}

void ShowReasonForm::CloseShowReasonForm()
{
    if (m_status == 1) {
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
