// OCPP 2.0.1 device-model file: the reading rule of one value key, the
// mutability rule and the one-variable writer.
#include "CIniRW.h"

#include "IniText.h"
#include "Ocpp201FileKeys.h"
#include "records/SysPileParam.h"
#include "secret/SecretBox.h"

#include <QDebug>
#include <QWriteLocker>

namespace {

// A limit counts only when above 0.
float limitOf(const QVariant &limit)
{
    // A variant that does not convert to a number also gives 0, meaning no limit.
    bool ok = false;
    const float f = limit.toFloat(&ok);
    return ok && f > 0 ? f : 0.0f;
}

// The first n characters of a text, never half of a surrogate pair.
QString leftChars(const QString &text, int n)
{
    // With n = 3, the text "ab" followed by an emoji (two UTF-16 units) is cut to "ab", as the
    // third unit is only the first half of the pair.
    if (n > 0 && n < text.size() && text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

// Six significant digits hide float noise: 0.1f widened to double is 0.10000000149, yet the text
// is "0.1".
QString decimalText(float value) { return QString::number(double(value), 'g', 6); }

bool isBasicAuthPassword(const QString &component, const QString &name)
{
    return component == QLatin1String("SecurityCtrlr") && name == QLatin1String("BasicAuthPassword");
}

} // namespace

// The key is relative to the group the caller has opened. The record's present value serves as the
// default: for text and numbers an unusable key leaves it alone and writes it to the file, while
// an unusable boolean becomes false in both places.
void CIniRW::IniFileReadKEYPARAM_OCPP201_VariableValue(QSettings &settings, const QString &key, DataEnumType type,
                                                       _OCPP201_CV_Variable_Value &variable, const QVariant &lowerLimit,
                                                       const QVariant &upperLimit)
{
    const QString text = ini::text(settings.value(key));
    const float lower = limitOf(lowerLimit);
    const float upper = limitOf(upperLimit);
    // Text lengths and whole numbers are compared with rounded limits; DATA_DECIMAL uses the
    // floats as they are.
    const int lowerInt = qRound(lower);
    const int upperInt = qRound(upper);

    // The file receives the text read back from the record, not the argument, so both hold the
    // same text whatever the record kept of it.
    auto storeText = [&](const QString &t) {
        ocpp201SetText(variable, t.toUtf8());
        settings.setValue(key, QString::fromUtf8(ocpp201Text(variable)));
    };

    switch (type) {
    case DATA_BOOLEAN:
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
            variable.boolValue = 1;
        } else if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
            variable.boolValue = 0;
        } else {
            settings.setValue(key, QStringLiteral("false"));
            variable.boolValue = 0;
        }
        return;
    case DATA_STRING:
    case DATA_DATETIME:
        if (text.isEmpty()) {
            settings.setValue(key, QString::fromUtf8(ocpp201Text(variable)));
        } else if (upper > 0 && text.size() > upperInt) {
            // The upper limit is tested first and counts UTF-16 units, not the UTF-8 bytes that go
            // into the record.
            storeText(leftChars(text, upperInt));
        } else if (lower > 0 && text.size() < lowerInt) {
            // Short text is padded with zeros on the left: "7" with a lower limit of 4 becomes
            // "0007" in the record and in the file.
            storeText(text.rightJustified(lowerInt, QLatin1Char('0')));
        } else {
            storeText(text);
        }
        return;
    case DATA_SEQUENCELIST:
    case DATA_MEMBERLIST:
        if (text.isEmpty()) {
            settings.setValue(key, QString::fromUtf8(ocpp201Text(variable)));
        } else if (upper > 0 && text.size() > upperInt) {
            // The item the limit cut through is dropped whole.
            const QString cut = leftChars(text, upperInt);
            // With a limit of 14, "Energy,Power,SoC" is cut to "Energy,Power,S" and then back to
            // the comma, leaving "Energy,Power". Without a comma in the cut part the list becomes
            // empty.
            const int comma = cut.lastIndexOf(QLatin1Char(','));
            storeText(comma >= 0 ? cut.left(comma) : QString());
        } else {
            storeText(text);
        }
        return;
    case DATA_INTEGER:
    case DATA_OPTIONLIST: {
        bool ok = false;
        // Only plain decimal whole numbers pass: "12.5", "0x10" and an empty text fail, and the
        // record's value then goes to the file.
        int value = text.toInt(&ok, 10);
        if (!ok) {
            settings.setValue(key, QString::number(int(variable.intValue)));
            return;
        }
        // With limits 10 and 60, 5 becomes 10 and 90 becomes 60. The clamped number goes into the
        // record only; the file keeps its own text.
        if (lower > 0 && value < lowerInt)
            value = lowerInt;
        if (upper > 0 && value > upperInt)
            value = upperInt;
        variable.intValue = value;
        return;
    }
    case DATA_DECIMAL: {
        bool ok = false;
        // QString::toFloat uses the C locale, so "0.5" is read and "0,5" fails.
        float value = text.toFloat(&ok);
        if (!ok) {
            settings.setValue(key, decimalText(variable.decimalValue));
            return;
        }
        if (lower > 0 && value < lower)
            value = lower;
        if (upper > 0 && value > upper)
            value = upper;
        variable.decimalValue = value;
        return;
    }
    }
    // any other type: nothing read, nothing written
}

void CIniRW::IniFileReadKEYPARAM_OCPP201_mutanility(QSettings &settings, const QString &key,
                                                    MutabilityEnumType &mutability)
{
    // The comparison is case-sensitive, so "readonly" counts as unusable and is replaced in the
    // file.
    const QString text = ini::text(settings.value(key));
    if (text == QLatin1String("ReadOnly"))
        mutability = MUTABILITY_READONLY;
    else if (text == QLatin1String("WriteOnly"))
        mutability = MUTABILITY_WRITEONLY;
    else if (text == QLatin1String("ReadWrite"))
        mutability = MUTABILITY_READWRITE;
    else
        settings.setValue(key,
                          mutability == MUTABILITY_READONLY ? QStringLiteral("ReadOnly") : QStringLiteral("ReadWrite"));
}

bool CIniRW::_IniFileWriteOneVariable_OCPP201_PARAM(QSettings &settings, const QString &group,
                                                    const QString &variableName, _OCPP201_CV_Variable_DataType variable)
{
    // "ChargingStation@2" splits into the component "ChargingStation" and EVSE 2. Without "@" the
    // whole text is the component, and an EVSE that is not a number counts as 0.
    QString component = group;
    int evse = 0;
    const int at = group.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        component = group.left(at);
        bool ok = false;
        evse = group.mid(at + 1).toInt(&ok, 10);
        if (!ok)
            evse = 0;
    }
    const int guns = g_SYS_pileparam[0].Qun_Cnt;
    if (evse < 0 || evse > guns)
        evse = 0;

    // Only keys the start-up load reads are written, so every saved value
    // comes back at the next start.
    const std::vector<Ocpp201FileKey> keys = ocpp201FileKeys(ocpp20_Components[0], guns);
    // k points into keys, so the vector has to live until the last use of k below.
    const Ocpp201FileKey *k = ocpp201FindFileKey(keys, component, variableName, evse);
    if (!k) {
        qWarning() << "component file: no key for" << component << variableName << "at EVSE" << evse << "- not written";
        return false;
    }

    QString value;
    bool hasValue = true;
    switch (int(variable.dataType)) {
    case DATA_BOOLEAN:
        value = variable.boolValue ? QStringLiteral("true") : QStringLiteral("false");
        break;
    case DATA_STRING:
    case DATA_DATETIME:
    case DATA_SEQUENCELIST:
    case DATA_MEMBERLIST:
        // strnlen keeps the read inside the buffer even if the text fills it without a closing
        // zero.
        value = QString::fromUtf8(variable.stringValue, int(::strnlen(variable.stringValue, OCPP201_VALUE_SIZE)));
        break;
    case DATA_INTEGER:
    case DATA_OPTIONLIST:
        value = QString::number(int(variable.intValue));
        break;
    case DATA_DECIMAL:
        value = decimalText(variable.decimalValue);
        break;
    default:
        // A type with no text form still gets its mutability and EVSE keys updated below; only the
        // value key is left alone.
        hasValue = false;
        break;
    }
    if (hasValue && isBasicAuthPassword(component, variableName)) {
        QString sealed;
        const bool ok = SecretBox::protect(value, &sealed);
        // The clear text is wiped before ok is looked at, so the failure path leaves none behind
        // either. variable is this method's own copy, so the live record keeps its password.
        value.fill(QLatin1Char('\0'));
        std::memset(variable.stringValue, 0, sizeof variable.stringValue);
        if (!ok) {
            qWarning()
                << "component file: SecurityCtrlr BasicAuthPassword not written: the station key is not available";
            return false;
        }
        value = sealed;
    }

    // beginGroup adds to a group that is already open, which is why the caller must be outside any
    // group; otherwise the keys would land under a nested path.
    settings.beginGroup(k->group);
    const QString mutabilityKey = k->stem + QStringLiteral(".mutability");
    // The mutability is refreshed only where the file already holds one, so saving a value adds no
    // mutability key.
    if (!ini::text(settings.value(mutabilityKey)).isEmpty())
        settings.setValue(mutabilityKey, variable.mutability != MUTABILITY_READONLY ? QStringLiteral("ReadWrite")
                                                                                    : QStringLiteral("ReadOnly"));
    if (hasValue)
        settings.setValue(k->stem + QStringLiteral(".value"), value);
    const QString evseKey = k->stem + QStringLiteral(".evse");
    // EVSE 0 is written only over an existing entry, such as an old 2 that must not come back;
    // when the key is absent, none is created for 0.
    if (evse != 0 || !ini::text(settings.value(evseKey)).isEmpty())
        settings.setValue(evseKey, evse);
    settings.endGroup();
    return true;
}

bool CIniRW::IniFileWriteOneVariable_OCPP201_PARAM(const QString &file, const QString &group,
                                                   const QString &variableName, _OCPP201_CV_Variable_DataType variable)
{
    QWriteLocker lock(&p_fileLocker);
    auto settings = ini::open(file);
    const bool ok = _IniFileWriteOneVariable_OCPP201_PARAM(*settings, group, variableName, variable);
    // The call above received its own copy by value, so this one still holds any clear password
    // and has to be wiped separately.
    std::memset(variable.stringValue, 0, sizeof variable.stringValue);
    // Runs after a refusal too; nothing was set in that case, and ok keeps the result false.
    settings->sync();
    return ok && settings->status() == QSettings::NoError;
}
