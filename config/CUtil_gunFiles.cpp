// The CUtil operations of the gun state that write parameter files. They are
// built with the configuration store because they share its file lock.
#include "runtime/CUtil.h"

#include "CIniRW.h"
#include "IniText.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"

#include <QMutexLocker>
#include <QReadLocker>
#include <QWriteLocker>

namespace {

// One pair of guns (1-2, 3-4, ...) shares one stored double-gun mode.
QString doubleModeKey(int gun) { return QStringLiteral("BMSDOUBLMOD/BMS_index%1").arg((gun - 1) / 2); }

} // namespace

void CUtil::saveDoubleGunMode(int gun, int mode)
{
    if (gun < 1 || gun > MAX_GUNS)
        return;
    const int stored = (mode == 1 || mode == 2) ? mode : 2;
    {
        QWriteLocker lock(&CIniRW::p_fileLocker);
        auto settings = ini::open(QStringLiteral(SYS_STANDARD_FILE));
        settings->setValue(doubleModeKey(gun), stored);
        settings->sync();
    }
    SetDoubleMode(gun, stored);
    SetDoubleModeFlag(gun, true);
}

int CUtil::getDoubleGunBMSMode(int pile, int gun)
{
    if (pile < 0 || pile >= PILE_COUNT || gun < 0 || gun > MAX_GUNS)
        return 0;
    const int b = g_SYS_QunPARAM[gunIndex(pile, gun)].two_gun_mod;
    if (gun < 1 || b == 0)
        return b;
    int h, m;
    {
        QReadLocker lock(&CIniRW::p_fileLocker);
        auto settings = ini::open(QStringLiteral(SYS_STANDARD_FILE));
        h = settings->value(QStringLiteral("SYS/gun_cn%1").arg(gun), 0).toInt();
        m = settings->value(doubleModeKey(gun), 0).toInt();
    }
    return (h != 0 && m == 1) ? 2 : b;
}

void CUtil::setGunIndexOffset_iniFile(int index, int value)
{
    if (index < 0 || index > MAX_GUNS)
        return;
    QWriteLocker lock(&CIniRW::p_fileLocker);
    auto settings = ini::open(QStringLiteral(SYS_STANDARD_FILE));
    settings->setValue(QStringLiteral("SHOWOFFSET/gun_cn%1").arg(index), value);
    settings->sync();
}

void CUtil::setGunIndexOffset(int index, int value)
{
    setGunIndexOffset_Data(index, value);
    setGunIndexOffset_iniFile(index, value);
}

void CUtil::setPileCode(const QString &code)
{
    // Only the file changes; the record keeps its value until the next start.
    CIniRW().IniFileWrite(QStringLiteral(SYS_PARAM_DC_FILE), QStringLiteral("SYS"), QStringLiteral("pileCode"), code);
}

uint64_t CUtil::getModbusChargingSession(int advance, uint8_t gun, uint8_t pile)
{
    Q_UNUSED(gun);
    if (pile >= PILE_COUNT)
        return 0;
    // Read under the lock too: a 64-bit value may be torn on the board, and
    // the number given must be the one this call made.
    QMutexLocker lock(&localBatchIDLocker);
    if (advance == 1) {
        ++g_SYS_pileparam[pile].modbus_TransactionSerialNo;
        CIniRW().IniFileSave_modbus_TransactionSerialNo(pile);
    }
    return g_SYS_pileparam[pile].modbus_TransactionSerialNo;
}
