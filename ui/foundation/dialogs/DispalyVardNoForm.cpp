#include "DispalyVardNoForm.h"

#include "IdMask.h"
#include "SpecSetting.h"
#include "ThemeKey.h"
#include "widgets/ChildFrame.h"
#include "widgets/ScreenFrame.h"

#include <QFrame>
#include <QLabel>

namespace {

const ThemeKey key("DispalyVardNoForm");

} // namespace

DispalyVardNoForm::DispalyVardNoForm(const char *cardNo, QWidget *parent)
    : QDialog(parent), m_cardNo(cardNo ? QString::fromUtf8(cardNo) : QString())
{
    screenlook::frameChild(this, QStringLiteral("DispalyVardNoForm"), SpecSetting::getRect(key("DispalyVardNoForm")));
    setupUI();
    initUIText();
}

DispalyVardNoForm::~DispalyVardNoForm() = default;

void DispalyVardNoForm::setupUI()
{
    pFrame = screenlook::addPanel(this, QStringLiteral("pFrame"), key("pFrame"), key("pFrame"), QFrame::NoFrame);
    auto addLine = [this](const char *name) {
        auto *label = new QLabel(pFrame);
        label->setObjectName(QLatin1String(name));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setGeometry(SpecSetting::getRect(key(name)));
        label->setStyleSheet(SpecSetting::getStyle(key(name)));
        return label;
    };
    vCarNoLabel = addLine("vCarNoLabel");
    vTextLabel = addLine("vTextLabel");
}

QString DispalyVardNoForm::shownNumber(const QString &cardNo)
{
    // The whole number on a public screen is a readable credential.
    return idmask::token(cardNo);
}

void DispalyVardNoForm::initUIText()
{
    const QFont font = SpecSetting::getFont(key("textsize1"));
    vCarNoLabel->setFont(font);
    vTextLabel->setFont(font);
    vCarNoLabel->setText(key.text("vCarNoLabel") + shownNumber(m_cardNo));
    vTextLabel->setText(key.text("vTextLabel"));
}
