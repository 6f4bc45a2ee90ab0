// The value handler of the factory form: pile limits, time-zone offset,
// identity texts and the SOC limit. Nothing is stored unless it is stored
// the same in the file and in the record.
#include "FactoryParameterForm.h"

#include "FactoryParamFile.h"
#include "FactoryValueRules.h"
#include "SpecSetting.h"
#include "UiGlobals.h"
#include "WholeStore.h"
#include "ccm/CCM_ReadThread.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "widgets/TouchLabel.h"

namespace {

const QString kSys = QStringLiteral("SYS");

// Makes the charger-module link send its parameter frame again.
void askModuleForParameters()
{
    // The null test covers a mode that has no reader thread; the request is then simply dropped.
    if (CCM_ReadThread *reader = CCM_RThread[DC_AC_mode])
        reader->paramAckFlag.store(0);
}

// One identity field: its label, key, record field and message limit.
struct IdentityField {
    // Has to equal the object name given to the value label in setupFrameBottomUI's row table, as
    // receiveIdentity searches by it.
    const char *label;
    const char *key;
    int fieldBytes; // record width, terminator included
    int maxChars; // BootNotification limit in characters, 0 when none
    // A plain function pointer, which the lambdas in the table can become because they capture
    // nothing. Each one names its own record field, since the fields are arrays whose widths may
    // differ and one pointer type could not hold them all.
    void (*store)(const QByteArray &);
};

// The BootNotification builder sends vendor and model as 20-character texts
// and the other identity texts as 25-character fields holding 24 bytes.
constexpr int kBootShortText = 20;

// Takes the array size from the type of the member pointer at compile time, so the limits in the
// table follow the record when a field is resized.
template <std::size_t N>
constexpr int width(char (_SYS_pile_PARAM::*)[N])
{
    return int(N);
}

// Only model and vendor carry a character limit; the other five rows are bounded by their record
// width alone. The SOC limit is absent because it is a number with its own handler.
const IdentityField kIdentity[] = {
    {"vlabBoxNumValue", "chargeBoxSerialNumber", width(&_SYS_pile_PARAM::chargeBoxSerialNumber), 0,
     [](const QByteArray &t) { setPileText(DC_AC_mode, &_SYS_pile_PARAM::chargeBoxSerialNumber, t); }},
    {"vlabChagrePModValue", "chargePointModel", width(&_SYS_pile_PARAM::chargePointModel), kBootShortText,
     [](const QByteArray &t) { setPileText(DC_AC_mode, &_SYS_pile_PARAM::chargePointModel, t); }},
    {"vlabChagrePSNumValue", "chargePointSerialNumber", width(&_SYS_pile_PARAM::chargePointSerialNumber), 0,
     [](const QByteArray &t) { setPileText(DC_AC_mode, &_SYS_pile_PARAM::chargePointSerialNumber, t); }},
    {"vlabChagrePVValue", "chargePointVendor", width(&_SYS_pile_PARAM::chargePointVendor), kBootShortText,
     [](const QByteArray &t) { setPileText(DC_AC_mode, &_SYS_pile_PARAM::chargePointVendor, t); }},
    {"vlabMeterSNumValue", "meterSerialNumber", width(&_SYS_pile_PARAM::meterSerialNumber), 0,
     [](const QByteArray &t) { setPileText(DC_AC_mode, &_SYS_pile_PARAM::meterSerialNumber, t); }},
    {"vlabMeterTypeValue", "meterType", width(&_SYS_pile_PARAM::meterType), 0,
     [](const QByteArray &t) { setPileText(DC_AC_mode, &_SYS_pile_PARAM::meterType, t); }},
    {"vlabQrCodeValue", "qrCode", width(&_SYS_pile_PARAM::qrCode), 0,
     [](const QByteArray &t) { setPileText(DC_AC_mode, &_SYS_pile_PARAM::qrCode, t); }},
};

} // namespace

// Entry point for a finished keyboard input. The order of the tests carries the rules for empty
// input: office time and the media rows are asked first because they answer an empty entry with a
// message, and only then are empty entries dropped. An unknown name has no label and changes
// nothing.
void FactoryParameterForm::ReceiveValueFromKeyBoard(QString name, QString value)
{
    TouchLabel *label = valueLabel(name);
    if (!label)
        return;
    if (name == QLatin1String("vlabOfficetimeValue")) {
        receiveOfficeTime(label, value);
        return;
    }
    // The media rows refuse an empty entry.
    if (receiveMedia(label, value))
        return;
    // Every other row ignores an empty entry.
    if (value.isEmpty())
        return;
    if (name == QLatin1String("vlabMaxPowerValue"))
        receivePower(label, value);
    else if (name == QLatin1String("vlabMaxCurValue"))
        receiveTenths(label, value, true);
    else if (name == QLatin1String("vlabSDCurValue"))
        receiveTenths(label, value, false);
    else if (name == QLatin1String("vlabSOCEndValue"))
        receiveSocLimit(label, value);
    else
        receiveIdentity(label, value);
}

// Shared end of a refused entry: the caller passes the stored value, already formatted for
// display, so the label does not keep the rejected input.
void FactoryParameterForm::refuse(TouchLabel *label, const QString &shown, const QString &messageKey)
{
    label->setText(shown);
    emit returnMessage(SpecSetting::getMsg(messageKey));
}

// An accepted limit goes to the file, the record and the label, and the module is asked last, so
// that the record already holds the new limit when the parameter frame is requested. A refused one
// changes neither file nor record.
void FactoryParameterForm::receivePower(TouchLabel *label, const QString &value)
{
    int kw = 0;
    if (!factoryrules::parseWholeLimit(value, &kw)) {
        const QString stored = factoryfile::text(m_paramFile, kSys, QStringLiteral("pile_Max_PW"));
        bool ok = false;
        const int number = stored.toInt(&ok);
        // If the file holds no readable number either, the label is left empty instead of showing
        // a misleading 0.
        refuse(label, ok ? QString::number(number) : QString(), QStringLiteral("AppUserFrame.vMessage"));
        return;
    }
    factoryfile::write(m_paramFile, kSys, QStringLiteral("pile_Max_PW"), kw);
    // The cast keeps the value only while kLimitMax fits in 16 bits; raising that limit needs a
    // wider field.
    tcu::storeWhole(g_SYS_pileparam[DC_AC_mode].pile_Max_PW, uint16_t(kw));
    label->setText(QString::number(kw));
    askModuleForParameters();
}

// One handler for both currents, which are kept as whole tenths: an entry of 12.5 is stored as
// 125, and 12 is stored as 120 and shown as 12.0. The flag selects the file key and the record
// field, and the two choices must stay paired.
void FactoryParameterForm::receiveTenths(TouchLabel *label, const QString &value, bool maxCurrent)
{
    const QString fileKey =
        maxCurrent ? QStringLiteral("Pile_Max_Cur") : QStringLiteral("pile_StopCharging_lowCurrent");
    int tenths = 0;
    if (!factoryrules::parseTenths(value, &tenths)) {
        bool ok = false;
        const int stored = factoryfile::text(m_paramFile, kSys, fileKey).toInt(&ok);
        refuse(label, ok ? factoryrules::tenthsText(stored) : QString(), QStringLiteral("AppUserFrame.vMessage"));
        return;
    }
    factoryfile::write(m_paramFile, kSys, fileKey, tenths);
    _SYS_pile_PARAM &pile = g_SYS_pileparam[DC_AC_mode];
    // The conditional names the field itself and not a copy only while both fields have the same
    // type.
    tcu::storeWhole(maxCurrent ? pile.Pile_Max_Cur : pile.pile_StopCharging_lowCurrent, uint16_t(tenths));
    label->setText(factoryrules::tenthsText(tenths));
    askModuleForParameters();
}

void FactoryParameterForm::receiveOfficeTime(TouchLabel *label, const QString &value)
{
    // An empty entry is refused here with its own message, which is why the caller sends this row
    // off before its general empty test.
    if (value.isEmpty() || !isInt(value)) {
        const int stored = factoryfile::number(m_paramFile, kSys, QStringLiteral("SYS_officetime"), 0);
        refuse(label, QString::number(stored), QStringLiteral("FactoryParameterForm.vMessage1"));
        return;
    }
    const int minutes = value.toInt();
    factoryfile::write(m_paramFile, kSys, QStringLiteral("SYS_officetime"), minutes);
    tcu::storeWhole(g_SYS_pileparam[DC_AC_mode].SYS_officetime, int32_t(minutes));
    label->setText(value);
}

// Numbers out of range are not refused but corrected by socLimit, and the label shows the
// corrected limit: an entry of 50 comes back as 80.
void FactoryParameterForm::receiveSocLimit(TouchLabel *label, const QString &value)
{
    bool ok = false;
    const int entered = value.toInt(&ok);
    if (!ok) {
        // Not a whole number: nothing changes, the stored limit shows again.
        label->setText(
            QString::number(factoryfile::number(m_paramFile, kSys, QStringLiteral("soc_strategy_value"), 0)));
        return;
    }
    const int limit = factoryrules::socLimit(entered);
    factoryfile::write(m_paramFile, kSys, QStringLiteral("soc_strategy_value"), QString::number(limit));
    // The narrowing loses nothing, since socLimit returns at most 100.
    g_SYS_pileparam[DC_AC_mode].soc_strategy_value.store(uint8_t(limit));
    label->setText(QString::number(limit));
    askModuleForParameters();
}

// Finds the row by the label's object name. False means either that the text did not fit or that
// no row has this name; only the first case shows a message.
bool FactoryParameterForm::receiveIdentity(TouchLabel *label, const QString &value)
{
    for (const IdentityField &f : kIdentity) {
        if (label->objectName() != QLatin1String(f.label))
            continue;
        const QString fileKey = QLatin1String(f.key);
        // Checked before the file is written, so a text too long for the record does not end up in
        // the file alone.
        if (!factoryrules::fitsIdentity(value, f.fieldBytes, f.maxChars)) {
            refuse(label, factoryfile::text(m_paramFile, kSys, fileKey), QStringLiteral("AppUserFrame.vMessage"));
            return false;
        }
        factoryfile::write(m_paramFile, kSys, fileKey, value);
        // Stored as UTF-8, the same encoding in which fitsIdentity counted the bytes.
        f.store(value.toUtf8());
        label->setText(value);
        return true;
    }
    return false;
}
