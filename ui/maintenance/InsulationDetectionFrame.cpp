/*
 * Shows one gun's two pole resistances and its detection switch, and writes the switch position
 * back to that gun's record. The constructor builds the captions, then the values from a copy of
 * the record, and sets fonts and texts last, because that step touches labels made by both earlier
 * ones. After that, values come in through updateDispalyText and go out through the switch
 * handler. The refresh blocks the switch's signals, so a position read from the gun is not written
 * back as if it had been touched.
 */
#include "InsulationDetectionFrame.h"

#include "SpecSetting.h"
#include "ThemeKey.h"
#include "UiGlobals.h"
#include "gun/Charge_RunStopThread.h"
#include "runtime/CUtil.h"
#include "widgets/NamedTexts.h"
#include "widgets/ScreenFrame.h"
#include "widgets/SwitchButton.h"
#include "widgets/TouchLabel.h"

#include <QLabel>
#include <QSignalBlocker>

#include <iterator>

namespace {

const ThemeKey key("InsulationDetectionForm");

// Each entry serves as object name, rect key and text name, so it must match the theme entries
// exactly.
const char *const kCaptionNames[] = {"vlabPosResistance", "vlabNegResistance", "vlabInsulationDetection"};

QString kiloOhms(int value) { return QString::number(value) + QStringLiteral(" K"); }

} // namespace

InsulationDetectionFrame::InsulationDetectionFrame(QRect rect, int gun, QWidget *parent) : QFrame(parent), iGunNo(gun)
{
    setAutoFillBackground(true);
    setGeometry(rect);
    setStyleSheet(SpecSetting::getStyle(QStringLiteral("InsulationDetectionForm/pFrame")));
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    setupUI();
    setupUIValue();
    initUIText();
}

void InsulationDetectionFrame::setupUI()
{
    auto label = [this](const char *name, Qt::Alignment align) {
        return screenlook::addLabel(this, QLatin1String(name), key(name), key("FontStyle"), align);
    };
    vlabGunNo = label("vlabGunNo", Qt::AlignCenter);

    screenlook::addLine(this, key("FrameLineTop1"));

    // A name added to the table without raising kCaptions stops the build here instead of leaving
    // a label out.
    static_assert(std::size(kCaptionNames) == kCaptions, "one label a caption");
    for (int i = 0; i < kCaptions; ++i)
        m_captions[i] = label(kCaptionNames[i], Qt::AlignLeft | Qt::AlignVCenter);
}

void InsulationDetectionFrame::setupUIValue()
{
    const QString style = SpecSetting::getStyle(key("FontStyle"));
    auto value = [&](const char *name) {
        auto *l = new TouchLabel(QLatin1String(name), this);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setAttribute(Qt::WA_TranslucentBackground);
        l->setFocusPolicy(Qt::NoFocus);
        l->setGeometry(SpecSetting::getRect(key(name)));
        l->setStyleSheet(style);
        return l;
    };
    vlabPosResistanceValue = value("vlabPosResistanceValue");
    vlabNegResistanceValue = value("vlabNegResistanceValue");

    pSwitchButton = new SwitchButton(SpecSetting::getRect(key("pSwitchButton")), this);
    pSwitchButton->setObjectName(QStringLiteral("pSwitchButton"));
    // Zero-initialised, so that a gun without a charge thread shows "0 K" twice and the switch off
    // rather than indeterminate values.
    Gun_Data_struct d{};
    if (Charge_RunStopThread *t = chargeThread(DC_AC_mode, iGunNo))
        d = t->gunDataCopy();
    // Index 0 is the positive pole and index 1 the negative one; a value of 500 reads "500 K".
    vlabPosResistanceValue->setText(kiloOhms(d.InsulationLimit[0]));
    vlabNegResistanceValue->setText(kiloOhms(d.InsulationLimit[1]));
    // Set before the handler is connected: building a panel writes nothing.
    pSwitchButton->setChecked(d.W_OutputCtrl != 0);
    connect(pSwitchButton, &SwitchButton::statusChanged, this, &InsulationDetectionFrame::on_pSwitchButton_clicked);
}

void InsulationDetectionFrame::initUIText()
{
    const QFont caption = SpecSetting::getFont(key("textsize2"));
    vlabGunNo->setFont(caption);
    for (QLabel *l : m_captions)
        l->setFont(caption);
    const QFont value = SpecSetting::getFont(key("textsize3"));
    vlabPosResistanceValue->setFont(value);
    vlabNegResistanceValue->setFont(value);
    vlabGunNo->setText(SpecSetting::GunIndexToCharacter(iGunNo) + QStringLiteral("#"));
    for (QLabel *l : m_captions)
        screenlook::nameTexts(key, {l});
}

void InsulationDetectionFrame::updateDispalyText(int positive, int negative, int outputControl)
{
    vlabPosResistanceValue->setText(kiloOhms(positive));
    vlabNegResistanceValue->setText(kiloOhms(negative));
    // The shown position follows the byte; only a touch writes it.
    const QSignalBlocker quiet(pSwitchButton);
    // The blocker holds until the function returns. Any non-zero byte counts as on, so 2 shows the
    // same as 1.
    pSwitchButton->setChecked(outputControl != 0);
}

// The update changes W_OutputCtrl alone, on the gun's current record, so no other field is
// overwritten from an older copy. The fault 43 count is cleared for both switch positions, and
// also when the gun has no thread.
void InsulationDetectionFrame::on_pSwitchButton_clicked(bool on)
{
    if (Charge_RunStopThread *t = chargeThread(DC_AC_mode, iGunNo)) {
        const uint8_t control = on ? 1 : 0;
        t->updateGunData([control](Gun_Data_struct &d) { d.W_OutputCtrl = control; });
    }
    CUtil::clearAlarm43Cnt();
}
