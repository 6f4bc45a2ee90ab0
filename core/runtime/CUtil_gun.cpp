/*
 * Keeps the state that threads share about the guns: start requests, double-gun modes, display
 * offsets, a fault counter and the network texts. Single values are atomics, polled without a
 * lock, while the texts are read and written under a mutex because a QString cannot be copied
 * while another thread changes it. A start request is stored first and then wakes the gun's
 * thread. The per-gun calls check their number before they touch an array, so a bad gun cannot
 * reach outside it.
 */
#include "runtime/CUtil.h"

#include "records/GunRuntime.h"
#include "records/PileData.h"
#include "records/SysPileParam.h"

#include <QMutexLocker>
#include <cstring>

// Static storage starts zeroed, so without an initialiser the flags begin false and the modes
// begin at 0.
std::atomic<bool> CUtil::isVINStart[12];
std::atomic<bool> CUtil::isPSWStart[12];
QMutex CUtil::passwordLocker;
std::atomic<int> CUtil::Ut_doubleMode[13];
std::atomic<bool> CUtil::Ut_doubleMode_Flag[13];
std::atomic<int> CUtil::gunIndexOffset[13];
std::atomic<int> CUtil::iAlarm43Cnt{0};
std::atomic<bool> CUtil::flag_Meter_lock{false};
QMutex CUtil::netTextLocker;
QMutex *CUtil::g_lineLocker = nullptr;

namespace {

bool validGun(int gun) { return gun >= 1 && gun <= MAX_GUNS; }

bool validPile(int pile) { return pile >= 0 && pile < PILE_COUNT; }

} // namespace

// The screens' start requests are for the guns of the DC pile (pile 0);
// setting one wakes that gun's thread.
void CUtil::SetVINStartFlag(int gun, bool flag)
{
    if (!validGun(gun))
        return;
    // Stored before the wake, so the woken thread finds the request already set. Withdrawing a
    // request wakes nobody.
    isVINStart[gun - 1].store(flag);
    if (flag)
        wakeGun(0, gun);
}

bool CUtil::GetVINStartFlag(int gun) { return validGun(gun) && isVINStart[gun - 1].load(); }

void CUtil::SetPSWStartFlag(int gun, bool flag, const QString &password)
{
    if (!validGun(gun))
        return;
    {
        // Text and flag change under one lock, so a reader cannot pair a new flag with an old
        // password. The block ends before wakeGun, so the woken thread does not run into a lock
        // still held here.
        QMutexLocker lock(&passwordLocker);
        PasswordData[gun - 1] = flag ? password : QString();
        isPSWStart[gun - 1].store(flag);
    }
    if (flag)
        wakeGun(0, gun);
}

bool CUtil::GetPSWStartFlag(int gun, QString &password)
{
    if (!validGun(gun))
        return false;
    QMutexLocker lock(&passwordLocker);
    // For a valid gun the caller's text is replaced even when the flag turns out false.
    password = PasswordData[gun - 1];
    return isPSWStart[gun - 1].load();
}

void CUtil::SetDoubleMode(int gun, int mode)
{
    if (validGun(gun))
        Ut_doubleMode[gun].store(mode);
}

int CUtil::GetDoubleMode(int gun) { return validGun(gun) ? Ut_doubleMode[gun].load() : 0; }

void CUtil::SetDoubleModeFlag(int gun, bool flag)
{
    if (validGun(gun))
        Ut_doubleMode_Flag[gun].store(flag);
}

bool CUtil::GetDoubleModeFlag(int gun) { return validGun(gun) && Ut_doubleMode_Flag[gun].load(); }

bool CUtil::TakeDoubleModeFlag(int gun) { return validGun(gun) && Ut_doubleMode_Flag[gun].exchange(false); }

void CUtil::setGunIndexOffset_Data(int index, int value)
{
    if (index >= 0 && index <= MAX_GUNS)
        gunIndexOffset[index].store(value);
}

int CUtil::getGunIndexOffset(int index) { return index >= 0 && index <= MAX_GUNS ? gunIndexOffset[index].load() : 0; }

void CUtil::increaseAlarm43Cnt()
{
    // Every gun thread counts here; the exchange keeps the cap under races.
    int current = iAlarm43Cnt.load();
    int next;
    do {
        // A failed exchange loads the newer count into current, so next is worked out afresh and
        // no other thread's step is lost. 49999 goes to 50000, then 50001, then back to 50000, so
        // the count cannot overflow.
        next = current > 50000 ? 50000 : current + 1;
    } while (!iAlarm43Cnt.compare_exchange_weak(current, next));
}

int CUtil::getAlarm43Cnt() { return iAlarm43Cnt.load(); }

void CUtil::clearAlarm43Cnt() { iAlarm43Cnt.store(0); }

void CUtil::setMeterValue_lock(bool lock) { flag_Meter_lock.store(lock); }

bool CUtil::getMeterValue_lock() { return flag_Meter_lock.load(); }

bool CUtil::SaveEth0NetMessage(const QString &text, int which)
{
    QMutexLocker lock(&netTextLocker);
    (which == 0 ? Eth0IPAddr : Eth0NetGate) = text;
    return true;
}

QString CUtil::ReadEth0NetMessage(int which)
{
    QMutexLocker lock(&netTextLocker);
    return which == 0 ? Eth0IPAddr : Eth0NetGate;
}

bool CUtil::SaveWiFiNetMessage(const QString &text, int which)
{
    QMutexLocker lock(&netTextLocker);
    (which == 0 ? WiFiIPAddr : WiFiNetGate) = text;
    return true;
}

QString CUtil::ReadWiFiNetMessage(int which)
{
    QMutexLocker lock(&netTextLocker);
    return which == 0 ? WiFiIPAddr : WiFiNetGate;
}

const char *CUtil::get_CCM_CmdName(int kind)
{
    switch (kind) {
    case 0:
        return "DC_CCM";
    case 1:
        return "AC_CCM";
    default:
        return "noKnowCCM";
    }
}

QString CUtil::getCustomQEBData(int pile)
{
    if (!validPile(pile))
        return QString();
    const char *key = g_SYS_pileparam[pile].qeb_ocpp_key;
    // The length is bounded by the field size, so a key that fills its field without a terminator
    // is still read correctly.
    return QString::fromLocal8Bit(key, int(strnlen(key, sizeof g_SYS_pileparam[pile].qeb_ocpp_key)));
}

int CUtil::getCCMHasGetRealData(uint8_t pile)
{
    return validPile(pile) ? g_SYS_pileData[pile].CCM_RealDataFlag.load() : 0;
}

uint32_t CUtil::getCCMGetDBData(uint8_t pile, uint8_t gun)
{
    Gun_Data_struct live;
    // A failed copy gives 0, which a caller cannot tell from a meter that reads 0.
    return copyGunLive(pile, gun, live) ? live.R_MeterEnergy : 0;
}

void CUtil::initLineLocker()
{
    if (!g_lineLocker)
        g_lineLocker = new QMutex;
}

void CUtil::uninitLineLocker()
{
    // No thread may hold or wait for the lock at this point. Clearing the pointer lets
    // initLineLocker make a new one later.
    delete g_lineLocker;
    g_lineLocker = nullptr;
}
