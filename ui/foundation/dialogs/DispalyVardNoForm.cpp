#include "DispalyVardNoForm.h"

#include "IdMask.h"
#include "SpecSetting.h"
#include "widgets/ScreenFrame.h"

#include <QFrame>
#include <QLabel>

DispalyVardNoForm::DispalyVardNoForm(const char *cardNo, QWidget *parent)
    : QDialog(parent), m_cardNo(cardNo ? QString::fromUtf8(cardNo) : QString())
{
    screenlook::frameScreen(this, QStringLiteral("DispalyVardNoForm"),
                            SpecSetting::getRect(QStringLiteral("DispalyVardNoForm/DispalyVardNoForm")));
    setupUI();
    initUIText();
}

DispalyVardNoForm::~DispalyVardNoForm() = default;

void DispalyVardNoForm::setupUI()
{
    // A child drawn inside its parent, not a window of its own.
    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    if (!pFrame) {
        pFrame = new QFrame(this);
        pFrame->setObjectName(QStringLiteral("pFrame"));
        pFrame->setAutoFillBackground(true);
        pFrame->setGeometry(SpecSetting::getRect(QStringLiteral("DispalyVardNoForm/pFrame")));
        pFrame->setStyleSheet(SpecSetting::getStyle(QStringLiteral("DispalyVardNoForm/pFrame")));
    }
    if (!vCarNoLabel) {
        vCarNoLabel = new QLabel(pFrame);
        vCarNoLabel->setObjectName(QStringLiteral("vCarNoLabel"));
        vCarNoLabel->setAlignment(Qt::AlignCenter);
        vCarNoLabel->setWordWrap(true);
        vCarNoLabel->setGeometry(SpecSetting::getRect(QStringLiteral("DispalyVardNoForm/vCarNoLabel")));
        vCarNoLabel->setStyleSheet(SpecSetting::getStyle(QStringLiteral("DispalyVardNoForm/vCarNoLabel")));
        vCarNoLabel->setText(SpecSetting::getMsg(QStringLiteral("DispalyVardNoForm.vCarNoLabel")));
    }
    if (!vTextLabel) {
        vTextLabel = new QLabel(pFrame);
        vTextLabel->setObjectName(QStringLiteral("vTextLabel"));
        vTextLabel->setAlignment(Qt::AlignCenter);
        vTextLabel->setWordWrap(true);
        vTextLabel->setGeometry(SpecSetting::getRect(QStringLiteral("DispalyVardNoForm/vTextLabel")));
        vTextLabel->setStyleSheet(SpecSetting::getStyle(QStringLiteral("DispalyVardNoForm/vTextLabel")));
        vTextLabel->setText(SpecSetting::getMsg(QStringLiteral("DispalyVardNoForm.vTextLabel")));
    }
}

QString DispalyVardNoForm::shownNumber(const QString &cardNo)
{
    // The whole number on a public screen is a readable credential.
    return idmask::token(cardNo);
}

void DispalyVardNoForm::initUIText()
{
    const QFont font = SpecSetting::getFont(QStringLiteral("DispalyVardNoForm/textsize1"));
    vCarNoLabel->setFont(font);
    vTextLabel->setFont(font);
    vCarNoLabel->setText(SpecSetting::getMsg(QStringLiteral("DispalyVardNoForm.vCarNoLabel")) + shownNumber(m_cardNo));
    vTextLabel->setText(SpecSetting::getMsg(QStringLiteral("DispalyVardNoForm.vTextLabel")));
}
