// The identity and version frames of the factory form.
#include "FactoryParameterForm.h"

#include "FactoryParamFile.h"
#include "FactoryValueRules.h"
#include "SpecSetting.h"
#include "ThemeKey.h"
#include "UiGlobals.h"
#include "ccm/CCM_ReadThread.h"
#include "records/Constants.h"
#include "records/SharedStatics.h"
#include "records/ThreadSlots.h"
#include "widgets/ScreenFrame.h"
#include "widgets/ThemedTouch.h"
#include "widgets/TouchButton.h"
#include "widgets/TouchLabel.h"

#include <QFrame>
#include <QLabel>

namespace {

const ThemeKey key("FactoryParameterForm");

// The name serves as both object name and geometry key, while the style key is passed apart so
// that panels can share a look: pFrameThree is placed by its own key but styled as pFrameBottom.
QFrame *frame(const char *name, const char *styleKey, QWidget *parent)
{
    return screenlook::addPanel(parent, QLatin1String(name), key(name), key(styleKey));
}

QLabel *title(const char *name, QWidget *parent)
{
    return screenlook::addLabel(parent, QLatin1String(name), key(name), key("vlabSupPara"), Qt::AlignCenter);
}

QFrame *line(const char *name, QWidget *parent) { return screenlook::addLine(parent, key(name)); }

// The identity value fields and their [SYS] keys, in screen order.
struct IdentityRow {
    const char *caption;
    // Becomes the object name of the touch label. ReceiveValueFromKeyBoard and receiveIdentity
    // pick the handler by that name, so a rename here needs the same rename there, or the entry no
    // longer reaches its handler.
    const char *value;
    const char *key;
};
// The last row is not an identity text: its entry goes through receiveSocLimit, which stores a
// number, while the other seven are matched against kIdentity.
const IdentityRow kIdentityRows[] = {
    {"vlabBoxNum", "vlabBoxNumValue", "chargeBoxSerialNumber"},
    {"vlabChagrePMod", "vlabChagrePModValue", "chargePointModel"},
    {"vlabChagrePSNum", "vlabChagrePSNumValue", "chargePointSerialNumber"},
    {"vlabChagrePV", "vlabChagrePVValue", "chargePointVendor"},
    {"vlabMeterSNum", "vlabMeterSNumValue", "meterSerialNumber"},
    {"vlabMeterType", "vlabMeterTypeValue", "meterType"},
    {"vlabQrCode", "vlabQrCodeValue", "qrCode"},
    {"vlabSOCEnd", "vlabSOCEndValue", "soc_strategy_value"},
};

} // namespace

// Creates the panel and its captions only. It has to run before setupFrameBottomUIValue, which
// hangs the value labels and the reset button on pFrameBottom.
void FactoryParameterForm::setupFrameBottomUI()
{
    pFrameBottom = frame("pFrameBottom", "pFrameBottom", this);
    vlabConPara = title("vlabConPara", pFrameBottom);
    line("FrameLine2", pFrameBottom);
    for (const IdentityRow &row : kIdentityRows) {
        QLabel *l = caption(row.caption, pFrameBottom);
        // qstrcmp returns 0 on a match, so this picks out the one caption that may wrap.
        if (qstrcmp(row.caption, "vlabQrCode") == 0)
            l->setWordWrap(true);
    }
    vlabSOCUnit = caption("vlabSOCUnit", pFrameBottom);
    vlabSOCUnit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    vlabSOCUnit->setText(QStringLiteral("%"));
}

void FactoryParameterForm::setupFrameBottomUIValue()
{
    const QString sys = QStringLiteral("SYS");
    // Done before the loop, so that the SOC row reads a written 0 instead of showing an empty
    // field.
    if (factoryfile::text(m_paramFile, sys, QStringLiteral("soc_strategy_value")).isEmpty())
        factoryfile::write(m_paramFile, sys, QStringLiteral("soc_strategy_value"), QStringLiteral("0"));
    for (const IdentityRow &row : kIdentityRows) {
        auto *value =
            screenlook::addTouchLabel(pFrameBottom, QLatin1String(row.value), key(row.value), key("vlabBoxNumValue"));
        value->setAlignment(Qt::AlignRight | Qt::AlignHCenter | Qt::AlignVCenter);
        // The text comes from the parameter file, not from the live record.
        value->setText(factoryfile::text(m_paramFile, sys, QLatin1String(row.key)));
        connect(value, &TouchLabel::clicked, this, &FactoryParameterForm::on_TouchLabel_clicked);
    }
    vlabReset = button("vlabReset", pFrameBottom);
    connect(vlabReset, &QPushButton::clicked, this, &FactoryParameterForm::on_vlabReset_clicked);
}

// The widgets are built on the first call only, while pFrameThree is still null. Later calls skip
// to the texts below, so calling this again refreshes the values without adding a second set of
// labels or connections.
void FactoryParameterForm::setupFrameThreeUI()
{
    if (!pFrameThree) {
        pFrameThree = frame("pFrameThree", "pFrameBottom", this);
        vlabVerText = title("vlabVerText", pFrameThree);
        line("FrameLine3", pFrameThree);
        for (const char *name : {"vlabTCU", "vlabCCM", "vlabMemory", "vlabHarddisk"})
            caption(name, pFrameThree);
        // For values that cannot be tapped; their text changes only when this method runs again.
        auto plain = [this](const char *name) {
            auto *l = new QLabel(pFrameThree);
            l->setObjectName(QLatin1String(name));
            l->setGeometry(SpecSetting::getRect(key(name)));
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            l->setStyleSheet(SpecSetting::getStyle(key("vlabMaxPowerValue")));
            return l;
        };
        vlabTCUValue = plain("vlabTCUValue");
        vlabCCMValue = plain("vlabCCMValue");
        // For the two usage values, whose tap copies the current shared text into the label.
        auto tapped = [this](const char *name) {
            auto *l = screenlook::addTouchLabel(pFrameThree, QLatin1String(name), key(name), key("vlabMaxPowerValue"));
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            return l;
        };
        vlabMemoryValue = tapped("vlabMemoryValue");
        vlabHarddiskValue = tapped("vlabHarddiskValue");
        connect(vlabMemoryValue, &TouchLabel::clicked, this, &FactoryParameterForm::on_vlabMemoryValue_clicked);
        connect(vlabHarddiskValue, &TouchLabel::clicked, this, &FactoryParameterForm::on_vlabHarddiskValue_clicked);
    }
    vlabTCUValue->setText(QStringLiteral("V") + factoryrules::versionText(TCU_BUILD_NUMBER));
    // Both stay 0 when the current mode has no reader thread, and the label then shows V0.000-0.
    unsigned version = 0;
    unsigned sub = 0;
    if (CCM_ReadThread *reader = CCM_RThread[DC_AC_mode]) {
        version = reader->CCM_Version.load();
        sub = reader->CCM_SubVersion.load();
    }
    // A version of 2013 with sub-version 4 shows as V2.013-4.
    vlabCCMValue->setText(QStringLiteral("V%1-%2").arg(factoryrules::versionText(version)).arg(sub));
    vlabMemoryValue->setText(strMemoryUseRate);
    vlabHarddiskValue->setText(strHarddiskUseRate);
}

// The label does not follow strMemoryUseRate by itself; a tap fetches whatever the string holds at
// that moment.
void FactoryParameterForm::on_vlabMemoryValue_clicked() { vlabMemoryValue->setText(strMemoryUseRate); }

void FactoryParameterForm::on_vlabHarddiskValue_clicked() { vlabHarddiskValue->setText(strHarddiskUseRate); }
