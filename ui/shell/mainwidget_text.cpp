// The main window's fonts and texts in the current language, the closing of
// every open screen, and the main window's part of a language change.
#include "mainwidget.h"

#include "CIniRW.h"
#include "IniText.h"
#include "SpecSetting.h"
#include "UHeaderForm.h"
#include "UiGlobals.h"
#include "widgets/TouchLabel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QReadLocker>

namespace {

// The read lock is held until the value has been converted, so no writer holding the same lock can
// change the file halfway through. A missing key or a value that is not a number gives 0. Gun 2 is
// looked up as SYS/gun_cn2.
int gunStandardOf(int gun)
{
    QReadLocker lock(&CIniRW::p_fileLocker);
    return ini::open(QLatin1String(SYS_STANDARD_FILE))->value(QStringLiteral("SYS/gun_cn%1").arg(gun), 0).toInt();
}

// A widget of the shelf page by name (the page may not have it).
void shelfFont(QWidget *page, const char *name, const QFont &font)
{
    // A null page and a name that is not found both end here without effect, so callers need no
    // checks of their own.
    if (QWidget *w = page ? page->findChild<QWidget *>(QLatin1String(name)) : nullptr)
        w->setFont(font);
}

// Sets the text of a named child whether it is a label or a button. The two classes share no
// setText, hence two lookups; a child of another type keeps its content.
void shelfText(QWidget *page, const char *name, const QString &text)
{
    if (!page)
        return;
    if (auto *label = page->findChild<QLabel *>(QLatin1String(name)))
        label->setText(text);
    else if (auto *button = page->findChild<QAbstractButton *>(QLatin1String(name)))
        button->setText(text);
}

// Each entry is used in several ways: as the name of the caption widget, with "Value" added as the
// name of its state widget, and, except for vlabSECC, after "mainwidget." as a message key. A new
// entry therefore needs matching widgets and a matching text.
const char *const kSignalNames[] = {"vlabF0",          "vlabFZ",           "vlabAD",
                                    "vlabSECC",        "vlabSPDSignal",    "vlabDCMeter",
                                    "vlabOpenSignal",  "vlabStopSignal",   "vlabaircondition",
                                    "vlabEleOper",     "vlabNoPowVol",     "vlabPVBelowStan",
                                    "vlabPVAboveStan", "vlabACProtection", "vlabPowerOff",
                                    "vlabHeatFault",   "vlabOpenDoor",     "vlabOverCurProtection",
                                    "vlabInsAlarm",    "vlabFireAlarm"};

// The screens HideAllWidget closes, by window title.
const char *const kClosedTitles[] = {
    "BlindChargeSetForm",   "LanguageSetForm",         "ParameterSetForm",     "AccountForm",
    "ZulChagringForm",      "ShowReasonForm",          "QRcodeOrSwipeCard",    "ChargeOrderForm",
    "ChargeRecordForm",     "FactoryParameterForm",    "NetworkParameterForm", "UserParameterForm",
    "AccumulatedPowerForm", "InsulationDetectionForm", "SetDatetimeForm",      "AlarmRecordForm",
    "ConfirmMsgForm",       "MaintainSetForm",         "ModuleInformationForm"};

// Finds its widgets by object name, so renaming one on the page silently drops it from here. Fonts
// come first, then captions, then the units. It can run again after a language change because it
// just overwrites fonts and texts.
void applyShelfTexts(QWidget *page)
{
    const QFont size5 = SpecSetting::getFont(QStringLiteral("mainwidget/textsize5"));
    const QFont size6 = SpecSetting::getFont(QStringLiteral("mainwidget/textsize6"));
    const QFont size7 = SpecSetting::getFont(QStringLiteral("mainwidget/textsize7"));
    for (const char *name :
         {"vlabMaxPower", "vlabMaxVol", "vlabMaxCurr", "vlabChargerID", "vlabGunStandard", "vlabTotalElec",
          "vlabMaxPowerValue", "vlabMaxPowerUnit", "vlabMaxVolValue", "vlabMaxVolUnit", "vlabMaxCurrValue",
          "vlabMaxCurrUnit", "vlabChargerIDValue", "vlabGunStandardValue", "vlabTotalElecValue", "vlabTotalElecUnit"})
        shelfFont(page, name, size5);
    for (const char *name : kSignalNames) {
        shelfFont(page, name, size5);
        // The joined name, such as vlabF0Value for vlabF0, lives in a temporary that lasts until
        // the call returns, so the pointer must not be kept beyond it.
        shelfFont(page, (QByteArray(name) + "Value").constData(), size7);
    }
    for (const char *name : {"vTitleText1",     "vTitleText2",          "vTitleText3",         "vTitleText4",
                             "vTitleText5",     "vlabChargeTime",       "vlabChargeEnergy",    "vlabSOC",
                             "vlabChargePower", "vlabOutputVol",        "vlabOutputCurr",      "vlabIsConnect",
                             "vlabGunStatus",   "vlabcodeText",         "vlabChargeTimeValue", "vlabChargeEnergyValue",
                             "vlabSOCValue",    "vlabChargePowerValue", "vlabOutputVolValue",  "vlabOutputCurrValue",
                             "vlabEnd"})
        shelfFont(page, name, size6);
    for (const char *name :
         {"vlabChargeEnergyUnit", "vlabSOCUnit", "vlabChargePowerUnit", "vlabOutputVolUnit", "vlabOutputCurrUnit"})
        shelfFont(page, name, size7);

    // The widget name doubles as the message key: vlabMaxVol takes mainwidget.vlabMaxVol.
    for (const char *name :
         {"vlabMaxPower", "vlabMaxVol", "vlabMaxCurr", "vlabGunStandard", "vlabChargerID", "vlabTotalElec",
          "vlabChargeTime", "vlabChargeEnergy", "vlabChargePower", "vlabOutputVol", "vlabOutputCurr", "vTitleText1",
          "vTitleText2", "vTitleText3", "vTitleText4", "vTitleText5"})
        shelfText(page, name, SpecSetting::getMsg(QStringLiteral("mainwidget.") + QLatin1String(name)));
    // qstrcmp gives 0 for equal strings, so vlabSECC gets its font above but keeps the text it
    // already has.
    for (const char *name : kSignalNames)
        if (qstrcmp(name, "vlabSECC") != 0)
            shelfText(page, name, SpecSetting::getMsg(QStringLiteral("mainwidget.") + QLatin1String(name)));
    // Three unit texts serve six labels, which keeps the rated value and the live value of one
    // quantity in the same unit wording.
    const QString power = SpecSetting::getMsg(QStringLiteral("mainwidget.vlabMaxPowerUnit"));
    const QString volt = SpecSetting::getMsg(QStringLiteral("mainwidget.vlabMaxVolUnit"));
    const QString energy = SpecSetting::getMsg(QStringLiteral("mainwidget.vlabTotalElecUnit"));
    shelfText(page, "vlabMaxPowerUnit", power);
    shelfText(page, "vlabChargePowerUnit", power);
    shelfText(page, "vlabMaxVolUnit", volt);
    shelfText(page, "vlabOutputVolUnit", volt);
    shelfText(page, "vlabTotalElecUnit", energy);
    shelfText(page, "vlabChargeEnergyUnit", energy);
    shelfText(page, "vlabEnd", SpecSetting::getMsg(QStringLiteral("ZulChagringForm.vlabEnd")));
}

} // namespace

// Safe to repeat: it sets fonts and texts and creates nothing. Widgets that do not exist are
// skipped one by one. MPileLabel gets just its font here, since showReservation writes its text.
void mainwidget::initUIText()
{
    const QFont size2 = SpecSetting::getFont(QStringLiteral("mainwidget/textsize2"));
    const QFont size5 = SpecSetting::getFont(QStringLiteral("mainwidget/textsize5"));
    const QFont header2 = SpecSetting::getFont(QStringLiteral("UHeaderForm/textsize2"));
    const QFont tile1 = SpecSetting::getFont(QStringLiteral("ScrollHome/textsize1"));
    if (MPileLabel)
        MPileLabel->setFont(size2);
    if (vlabMainMessage)
        vlabMainMessage->setFont(size2);
    if (vTextLabel)
        vTextLabel->setFont(SpecSetting::getFont(QStringLiteral("mainwidget/textsize3")));
    if (QLabel *welcome = m_homeTexts[kWelcomeText]) {
        welcome->setFont(SpecSetting::getFont(QStringLiteral("mainwidget/textsize4")));
        welcome->setText(SpecSetting::getMsg(QStringLiteral("mainwidget.MTextLabel0")));
    }
    // The shelf layout has its own set of step texts. Index 2 gives mainwidget.MTextLabelShelf2
    // there and mainwidget.MTextLabel2 otherwise.
    const QString stepKey =
        m_useShelf ? QStringLiteral("mainwidget.MTextLabelShelf%1") : QStringLiteral("mainwidget.MTextLabel%1");
    // Starts after the welcome text, which has its own font and a fixed key above.
    for (int i = kWelcomeText + 1; i < kHomeTexts; ++i) {
        if (!m_homeTexts[i])
            continue;
        m_homeTexts[i]->setFont(size5);
        m_homeTexts[i]->setText(SpecSetting::getMsg(stepKey.arg(i)));
    }
    if (vlabPileCode)
        vlabPileCode->setFont(header2);
    if (vlabChargeRecord) {
        vlabChargeRecord->setFont(header2);
        vlabChargeRecord->setText(SpecSetting::getMsg(QStringLiteral("mainwidget.vlabChargeRecord")));
    }
    // This can replace a module message on display; showModuleMessage puts that back on its next
    // run while CCM_PileByte is not zero.
    if (vlabMainMessage)
        vlabMainMessage->setText(SpecSetting::getMsg(QStringLiteral("MaintainSetForm.vlabMainMessage")));
    if (vlabEmergencyFault) {
        vlabEmergencyFault->setFont(tile1);
        vlabEmergencyFault->setText(SpecSetting::getMsgItem(QStringLiteral("ShowReasonForm.vFaultReason"), 0));
    }
    if (vlabDualBMS) {
        vlabDualBMS->setFont(tile1);
        const int page = homesStacked.currentIndex();
        // The range test keeps the index inside the six modes used here. A page of -1 or 6 falls
        // back to mode 0, and a mode other than 1 or 2 also shows vlabDualBMS0.
        const int mode = page >= 0 && page < 6 ? m_dualBmsMode[page] : 0;
        vlabDualBMS->setText(SpecSetting::getMsg(mode == 1   ? QStringLiteral("mainwidget.vlabDualBMS1")
                                                 : mode == 2 ? QStringLiteral("mainwidget.vlabDualBMS2")
                                                             : QStringLiteral("mainwidget.vlabDualBMS0")));
    }
    applyShelfTexts(pQWidgetShelf);
    // The number read for the current gun picks the item of a list message, so a missing setting
    // shows item 0.
    shelfText(pQWidgetShelf, "vlabGunStandardValue",
              SpecSetting::getMsgItem(QStringLiteral("mainwidget.vlabGunStandardValue"), gunStandardOf(m_currentGun)));
}

void mainwidget::HideAllWidget()
{
    // A screen closed first may take others with it: look at the living only.
    QList<QPointer<QWidget>> widgets;
    // allWidgets also returns children and hidden widgets, so the title test below decides what is
    // closed. A QPointer turns null when its widget is deleted, which is what the check in the
    // next loop relies on.
    for (QWidget *w : QApplication::allWidgets())
        widgets << w;
    for (const QPointer<QWidget> &w : widgets) {
        if (!w)
            continue;
        // The match is exact and case-sensitive. A screen has to carry its listed title unchanged,
        // in whatever language it is shown, to be closed here.
        const QString title = w->windowTitle();
        for (const char *closed : kClosedTitles) {
            if (title == QLatin1String(closed)) {
                w->close();
                // Leaves just the title loop; further widgets, even with the same title, are still
                // examined.
                break;
            }
        }
    }
}

// The texts are renewed first, then the latches are made stale.
void mainwidget::ReceiveLanguageSetFormSingal()
{
    initUIText();
    if (pUHeaderForm)
        pUHeaderForm->initUIText();
    // With -1 in the latch, the next feedGunStandardLatches finds a difference and writes the
    // number again. A latch at 1 goes to -1 and back to 1, so whatever follows its changes runs
    // once more in the new language.
    for (QLineEdit *latch : m_gunStandardEdit)
        if (latch)
            latch->setText(QStringLiteral("-1"));
}
