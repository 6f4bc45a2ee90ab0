// The battery data panel of the in-charge screen: what the vehicle's battery
// management reports, shown by the gun standard's rule.
#include "ZulChagringForm.h"

#include "ChargingValueText.h"
#include "SpecSetting.h"
#include "UiGlobals.h"
#include "records/GunRecords.h"
#include "records/SysPileParam.h"
#include "widgets/MainBackground.h"
#include "widgets/ScreenFrame.h"
#include "widgets/TouchLabel.h"

#include <QFrame>
#include <QLabel>

namespace {

const QString kForm = QStringLiteral("ZulChagringForm/");
const QString kText = QStringLiteral("ZulChagringForm.");

// The panel's pairs in refresh order, with the group the show rule treats
// them by.
enum class Group { Demand, Permissible, Measured };
// The name is the caption's; the value label's name is derived from it by adding "Value".
struct Pair {
    const char *name;
    Group group;
};
// The position in this table is the index into m_bmsCaptions, m_bmsValues and the texts of
// showBmsValues(). Entry 4, vlabMeasureVol, for example gets texts[4], made from detectVol. Insert
// or move a pair only together with its text.
const Pair kPairs[] = {
    {"vlabDemandVol", Group::Demand},      {"vlabDemandCur", Group::Demand},
    {"vlabPerMaxVol", Group::Permissible}, {"vlabPerMaxCur", Group::Permissible},
    {"vlabMeasureVol", Group::Measured},   {"vlabMeasureCur", Group::Measured},
    {"vlabMaxUnitVol", Group::Measured},   {"vlabMaxPerUnitVol", Group::Measured},
    {"vlabCapaCityRate", Group::Measured}, {"vlabRemainTime", Group::Measured},
    {"vlabBatteryType", Group::Measured},
};

} // namespace

void ZulChagringForm::setupFrameBMSUI()
{
    pFrameBMS = new QFrame(this);
    pFrameBMS->setObjectName(QStringLiteral("pFrameBMS"));
    pFrameBMS->setGeometry(SpecSetting::getRect(kForm + QStringLiteral("pFrameBMS")));
    // The station's own dark blue, as every screen; a style sheet here would
    // reach every label of the panel.
    pFrameBMS->setAutoFillBackground(true);
    screenlook::fillMainBackground(pFrameBMS);
    pFrameBMS->hide();
    // Rects are relative to the panel, since it is the parent. The captions are appended in table
    // order, which the index use in HideShowBMSValues() relies on.
    for (const Pair &p : kPairs) {
        const QString name = QLatin1String(p.name);
        QLabel *caption = makeLabel(name, pFrameBMS, kForm + QStringLiteral("MLabel13"), false);
        caption->setWordWrap(true);
        caption->setText(SpecSetting::getMsg(kText + name));
        m_bmsCaptions << caption;
    }
    m_bmsCancel = screenlook::addCancelLabel(pFrameBMS, kForm + QStringLiteral("cancelLabel"));
    m_bmsCancel->setText(SpecSetting::getMsg(QStringLiteral("ParameterSetForm.cancelLabel")));
    m_bmsCancel->setFont(SpecSetting::getFont(QStringLiteral("ParameterSetForm/textsize1")));
    connect(m_bmsCancel, &TouchLabel::clicked, pFrameBMS, &QFrame::hide);
}

// Needs the panel from setupFrameBMSUI() as parent. "vlabDemandVol" gives "vlabDemandVolValue" as
// object name and rect key; the text stays empty until showBmsValues() runs.
void ZulChagringForm::setupFrameBMSUIValue()
{
    for (const Pair &p : kPairs) {
        const QString name = QLatin1String(p.name) + QStringLiteral("Value");
        m_bmsValues << makeLabel(name, pFrameBMS, kForm + QStringLiteral("MLabel13"), false);
    }
}

QString ZulChagringForm::GetBatteryType(quint16 code) { return chargingtext::batteryTypeText(code); }

void ZulChagringForm::showBmsValues(const Gun_Data_struct &d)
{
    using chargingtext::hundredthsText;
    using chargingtext::tenthsText;
    // Follows the order of kPairs. The two unit voltages go through hundredthsText, the remaining
    // time is printed as a plain integer, and the battery type becomes a text.
    const QString texts[] = {
        tenthsText(d.R_DemandVoltage), tenthsText(d.R_DemandCurrent),     tenthsText(d.maxAllowVol),
        tenthsText(d.maxAllowCur),     tenthsText(d.detectVol),           tenthsText(d.detectCur),
        hundredthsText(d.maxUnitVol),  hundredthsText(d.maxUnitAllowVol), tenthsText(d.rateCapacity),
        QString::number(d.restTime),   GetBatteryType(d.batterType),
    };
    // Stops the build when a pair is added without a text or the reverse. Two swapped entries
    // still compile, so check the order by eye.
    static_assert(sizeof texts / sizeof texts[0] == sizeof kPairs / sizeof kPairs[0], "one text per pair");
    // Hidden lines are written too, so a line that a later rule shows already holds its latest
    // value.
    for (int i = 0; i < m_bmsValues.size(); ++i)
        m_bmsValues[i]->setText(texts[i]);
}

// Applies the rule for m_standard, which must be up to date. Setting a line visible does not open
// the panel: while the panel is hidden its children stay unseen and only remember their state.
void ZulChagringForm::HideShowBMSValues()
{
    const chargingtext::BmsShowRule rule =
        chargingtext::bmsShowRule(m_standard, g_SYS_pileparam[DC_AC_mode].kyb_ocpp16_addition != 0);
    for (int i = 0; i < m_bmsCaptions.size(); ++i) {
        const Group group = kPairs[i].group;
        // The demand pairs are shown under every rule. With permissible true and measured false,
        // for instance, entries 0 to 3 are visible and 4 to 10 are hidden.
        const bool shown = group == Group::Demand || (group == Group::Permissible ? rule.permissible : rule.measured);
        m_bmsCaptions[i]->setVisible(shown);
        m_bmsValues[i]->setVisible(shown);
    }
    // The temperature lines lie on the page itself, not in the panel, so this change is seen even
    // while the panel is closed.
    for (const char *name : {"vlabTemp_A", "vlabTemp_AValue"})
        findChild<QLabel *>(QLatin1String(name))->setVisible(rule.temperatureA);
    // Keep leaves the B lines as setupUI() or an earlier call set them, so it must not be treated
    // as either Show or Hide.
    if (rule.temperatureB != chargingtext::BmsShowRule::Line::Keep)
        for (const char *name : {"vlabTemp_B", "vlabTemp_BValue"})
            findChild<QLabel *>(QLatin1String(name))
                ->setVisible(rule.temperatureB == chargingtext::BmsShowRule::Line::Show);
}
