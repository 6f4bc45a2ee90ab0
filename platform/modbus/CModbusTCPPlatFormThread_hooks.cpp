// Write hooks of registers 24600 to 24603: charging output, gun 1's power and
// current limits, reboot. Each acts on gun 1 of the thread's pile.
#include "modbus/CModbusTCPPlatFormThread.h"

#include "CDb.h"
#include "gun/Charge_RunStopThread.h"
#include "records/Constants.h"
#include "records/QunParam.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"

#include <QDebug>

namespace {

// The smart-charging step and the meter values read the limits without a
// lock: each is replaced as one whole value.
void storeWhole(int32_t &field, int32_t value)
{
    __atomic_store_n(&field, value, __ATOMIC_RELEASE);
}

uint8_t gun1Status(int pile)
{
    Charge_RunStopThread *gun = Charge_RunStop_Thread[gunIndex(pile, 1)];
    return gun ? gun->workStatus() : 0;
}

} // namespace

void CModbusTCPPlatFormThread::FuncWhenRegWrite(unsigned short address)
{
    switch (address) {
    case REG_OUTPUT_SWITCH:
        ElectricExe();
        break;
    case REG_POWER_LIMIT:
        PowerLimit();
        break;
    case REG_CURRENT_LIMIT:
        AmpLimit();
        break;
    case REG_RESET:
        PileReset();
        break;
    default:
        break;
    }
}

void CModbusTCPPlatFormThread::ElectricExe()
{
    Charge_RunStopThread *pileThread = Charge_RunStop_Thread[gunIndex(m_pile, 0)];
    if (!pileThread)
        return;
    const uint16_t value = mapped(REG_OUTPUT_SWITCH);
    if (value == 0) {
        qInfo().noquote() << "CModbusTCPPlatFormThread::ElectricExe Off";
        pileThread->updateGunData([](Gun_Data_struct &d) { d.W_OutputCtrl = 1; });
    } else if (gun1Status(m_pile) == 0) {
        qInfo().noquote() << "CModbusTCPPlatFormThread::ElectricExe On";
        pileThread->updateGunData([](Gun_Data_struct &d) { d.W_OutputCtrl = 0; });
    }
}

void CModbusTCPPlatFormThread::PowerLimit()
{
    const int value = mapped(REG_POWER_LIMIT);
    qInfo().noquote() << "CModbusTCPPlatFormThread::PowerLimit" << value << "kW";
    storeWhole(g_SYS_QunPARAM[gunIndex(m_pile, 1)].Gun_Max_PW, value);
    CDb::saveGun_SYS_PARAM(1, m_pile, QStringLiteral("Gun_Max_PW"), value);
}

void CModbusTCPPlatFormThread::AmpLimit()
{
    const int amps = mapped(REG_CURRENT_LIMIT);
    qInfo().noquote() << "CModbusTCPPlatFormThread::AmpLimit:" << amps << "A";
    storeWhole(g_SYS_QunPARAM[gunIndex(m_pile, 1)].Gun_Max_Cur, amps * 10);
    CDb::saveGun_SYS_PARAM(1, m_pile, QStringLiteral("Gun_Max_Cur"), amps * 10);
}

void CModbusTCPPlatFormThread::PileReset()
{
    if (mapped(REG_RESET) != 1)
        return;
    const uint8_t status = gun1Status(m_pile);
    if (status != 0 && status != 6 && status != 8)
        return;
    qInfo().noquote() << "CModbusTCPPlatFormThread::PileReset";
    CUtil::SafeModeReset();
}
