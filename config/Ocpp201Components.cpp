// The device-model records and their texts; the built-in values come from the list.
#include "Ocpp201Components.h"

#include "Ocpp201VariableTable.h"

#include <QMutexLocker>
#include <cstring>
#include <functional>

Ocpp201ComponentRecords ocpp20_Components;

_OCPP201_CV_Component_DataType *Ocpp201ComponentRecords::records()
{
    // The acquire pairs with the release store below: a thread that sees the pointer also sees
    // fully constructed records.
    _OCPP201_CV_Component_DataType *r = m_records.load(std::memory_order_acquire);
    if (r)
        return r;
    // Made once even when threads race here; never freed, like the array it
    // replaces, so no thread can outlive it.
    static _OCPP201_CV_Component_DataType *const made = new _OCPP201_CV_Component_DataType[PILE_COUNT];
    m_records.store(made, std::memory_order_release);
    return made;
}

namespace {

template <size_t N>
void setField(char (&field)[N], const char *text)
{
    // Clearing first and copying at most N - 1 bytes keeps the field terminated: the two-byte unit
    // field takes "W" and a zero.
    std::memset(field, 0, N);
    std::memcpy(field, text, ::strnlen(text, N - 1));
}

} // namespace

_OCPP201_CV_Component_DataType::_OCPP201_CV_Component_DataType() { setDefaults(); }

void _OCPP201_CV_Component_DataType::setDefaults()
{
    ocpp201SetBuiltInDefaults(*this);

    for (const Ocpp201VariableDef &d : ocpp201AddedVariables()) {
        if (!d.defaults)
            continue;
        // every place of the variable: each EVSE block and entry it has
        const int blocks = d.evse == Ocpp201Evse::Station ? 1 : OCPP201_EVSE_BLOCKS;
        // A row with entries 0 still counts as one place, hence qMax: a per-EVSE row without
        // entries tries 13 places, a station row with 3 entries tries 3, and a null place is
        // skipped.
        for (int e = 0; e < blocks; ++e)
            for (int i = 0; i < qMax(1, d.entries); ++i)
                if (Ocpp201Var *v = ocpp201PlaceAt(d, *this, e, i))
                    d.defaults(*v);
    }

    {
        QMutexLocker lock(&textLocker);
        std::memset(transactionSnBase, 0, sizeof transactionSnBase);
        setField(chargingRateUnitNotSupport, "W");
    }
    transactionSnSerialNo = 0;
    BaseReportSummary = 0;
    BootReason = BOOT_POWER_UP;
    WhiteListVersion = 0;
    monitoringBase = 0;
    monitoringLevel = 0;
    SupportRebootEVSE = 0;
}

QByteArray _OCPP201_CV_Component_DataType::transactionSnBaseText() const
{
    QMutexLocker lock(&textLocker);
    return QByteArray(transactionSnBase, int(::strnlen(transactionSnBase, sizeof transactionSnBase)));
}

void _OCPP201_CV_Component_DataType::setTransactionSnBase(const QByteArray &base)
{
    // At most 32 bytes, so the last byte stays zero; clearing first leaves nothing of a longer old
    // base behind.
    const int n = qMin(base.size(), int(sizeof transactionSnBase) - 1);
    QMutexLocker lock(&textLocker);
    std::memset(transactionSnBase, 0, sizeof transactionSnBase);
    std::memcpy(transactionSnBase, base.constData(), size_t(n));
}

QByteArray _OCPP201_CV_Component_DataType::chargingRateUnitNotSupportText() const
{
    QMutexLocker lock(&textLocker);
    return QByteArray(chargingRateUnitNotSupport, int(::strnlen(chargingRateUnitNotSupport, 2)));
}

void _OCPP201_CV_Component_DataType::setChargingRateUnitNotSupport(char unit)
{
    QMutexLocker lock(&textLocker);
    // Any character other than 'A' is stored as 'W'.
    chargingRateUnitNotSupport[0] = unit == 'A' ? 'A' : 'W';
    chargingRateUnitNotSupport[1] = 0;
}

// Finds the owner by address: the variable belongs to the record whose memory it lies in.
// std::less is used because plain < between pointers into different objects has no specified
// result.
QMutex *ocpp201TextLocker(const Ocpp201Var &variable)
{
    const std::less<const void *> before;
    const void *v = &variable;
    // Not made yet: the variable is a copy, outside the records.
    _OCPP201_CV_Component_DataType *const records = ocpp20_Components.made();
    if (!records)
        return nullptr;
    for (int i = 0; i < PILE_COUNT; ++i) {
        const _OCPP201_CV_Component_DataType &record = records[i];
        if (!before(v, &record) && before(v, &record + 1))
            return &record.textLocker;
    }
    return nullptr;
}

QByteArray ocpp201Text(const Ocpp201Var &variable)
{
    // A null mutex makes QMutexLocker do nothing, so copies outside the records take the same path
    // without locking.
    QMutex *m = ocpp201TextLocker(variable);
    QMutexLocker lock(m);
    return QByteArray(variable.stringValue, int(::strnlen(variable.stringValue, sizeof variable.stringValue)));
}

void ocpp201SetText(Ocpp201Var &variable, const QByteArray &utf8)
{
    // An embedded NUL ends the text; a cut never leaves half a character.
    int n = qMin(int(::strnlen(utf8.constData(), size_t(utf8.size()))), OCPP201_VALUE_SIZE - 1);
    // An embedded NUL also makes n shorter than the text, but a NUL is no continuation byte, so
    // the loop then leaves n alone.
    if (n < utf8.size())
        while (n > 0 && (uchar(utf8[n]) & 0xC0) == 0x80)
            --n;
    QMutex *m = ocpp201TextLocker(variable);
    QMutexLocker lock(m);
    std::memcpy(variable.stringValue, utf8.constData(), size_t(n));
    std::memset(variable.stringValue + n, 0, size_t(OCPP201_VALUE_SIZE - n));
}

Ocpp201Var ocpp201Copy(const Ocpp201Var &variable)
{
    QMutex *m = ocpp201TextLocker(variable);
    QMutexLocker lock(m);
    // The return value is copied before the locker's destructor runs, so a text replaced under the
    // same lock cannot change halfway through.
    return variable;
}
