// OCPP 2.0.1 transaction ids made by the station. Built with the
// configuration store, which keeps the base and the serial number.
#include "runtime/CUtil.h"

#include "CIniRW.h"
#include "records/GunRuntime.h"

#include <QMutexLocker>
#include <cstring>

void CUtil::ocpp20_charger_CreateTransactionSN(uint8_t gun, uint8_t pile)
{
    if (gun < 1 || gun > MAX_GUNS || pile >= PILE_COUNT)
        return;
    const GunRuntime *rt = gunRuntime(pile, gun);
    if (!rt || !rt->transactionId201)
        return;   // no gun to give the id to: no serial is used up

    QMutexLocker lock(&OCPP20_CreateTransactionSNLocker);
    QByteArray base;
    uint32_t serial = 0;
    // A failed save is not reported: the id is made all the same.
    CIniRW().IniFileNext_OCPP201_TransactionSN(pile, &base, &serial);

    QByteArray id = base.size() >= 22 ? base.right(22) : QByteArray("12345678901234567890");
    id += QByteArray::number(gun).rightJustified(2, '0');
    id += QByteArray::number(serial).rightJustified(10, '0');
    if (id.size() > TRANSACTION_ID201_SIZE - 1)
        id = id.right(TRANSACTION_ID201_SIZE - 1);

    char *out = rt->transactionId201;
    std::memcpy(out, id.constData(), size_t(id.size()));
    std::memset(out + id.size(), 0, size_t(TRANSACTION_ID201_SIZE - id.size()));
}
