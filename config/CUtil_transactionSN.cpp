// OCPP 2.0.1 transaction ids made by the station. Built with the
// configuration store, which keeps the base and the serial number in the
// device model's tail and saves the serial.
#include "runtime/CUtil.h"

#include "CIniRW.h"
#include "Ocpp201Components.h"
#include "records/GunRuntime.h"

#include <QMutexLocker>
#include <cstring>
#include <memory>

namespace {

// The gun's records; null (no serial is to be used up) when it has no id to take.
const GunRuntime *idHolder(uint8_t gun, uint8_t pile)
{
    if (gun < 1 || gun > MAX_GUNS || pile >= PILE_COUNT)
        return nullptr;
    const GunRuntime *rt = gunRuntime(pile, gun);
    return rt && rt->transactionId201 ? rt : nullptr;
}

bool hasId(const GunRuntime *rt)
{
    std::unique_ptr<QMutexLocker> gunLock;
    if (rt->lock)
        gunLock = std::make_unique<QMutexLocker>(rt->lock);
    return rt->transactionId201[0] != 0;
}

// Under OCPP20_CreateTransactionSNLocker.
void makeId(const GunRuntime *rt, uint8_t gun, uint8_t pile)
{
    _OCPP201_CV_Component_DataType &model = ocpp20_Components[pile];
    const QByteArray base = model.transactionSnBaseText();
    const uint32_t serial = uint32_t(model.transactionSnSerialNo) + 1u; // 4294967295 wraps to 0
    model.transactionSnSerialNo = serial;
    // A failed save is not reported: the id is made all the same, and the
    // serial in memory goes on, so no number is given twice while running.
    CIniRW().IniFileSave_OCPP201_TransactionSerialNo(pile);

    QByteArray id = base.size() >= 22 ? base.right(22) : QByteArray("12345678901234567890");
    id += QByteArray::number(gun).rightJustified(2, '0');
    id += QByteArray::number(serial).rightJustified(10, '0');
    if (id.size() > TRANSACTION_ID201_SIZE - 1)
        id = id.right(TRANSACTION_ID201_SIZE - 1);

    // The gun's thread reads the id under its lock.
    std::unique_ptr<QMutexLocker> gunLock;
    if (rt->lock)
        gunLock = std::make_unique<QMutexLocker>(rt->lock);
    char *out = rt->transactionId201;
    std::memcpy(out, id.constData(), size_t(id.size()));
    std::memset(out + id.size(), 0, size_t(TRANSACTION_ID201_SIZE - id.size()));
}

} // namespace

void CUtil::ocpp20_charger_CreateTransactionSN(uint8_t gun, uint8_t pile)
{
    const GunRuntime *rt = idHolder(gun, pile);
    if (!rt)
        return;
    // Taken before the store's lock, which the save takes.
    QMutexLocker lock(&OCPP20_CreateTransactionSNLocker);
    makeId(rt, gun, pile);
}

void CUtil::ocpp20_charger_EnsureTransactionSN(uint8_t gun, uint8_t pile)
{
    const GunRuntime *rt = idHolder(gun, pile);
    if (!rt)
        return;
    QMutexLocker lock(&OCPP20_CreateTransactionSNLocker);
    if (!hasId(rt))
        makeId(rt, gun, pile);
}
