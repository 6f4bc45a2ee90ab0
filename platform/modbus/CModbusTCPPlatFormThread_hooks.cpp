// Write hooks of registers 24600 to 24603: charging output, gun 1's power and
// current limits, reboot. Each acts on gun 1 of the thread's pile.
//
// 24601 and 24602 are gun 1's operating limits: a write sets the limit the
// module is given (profiles may lower it further, 0 pauses the output) and a
// read shows the limit in force. The gun's rated maximum stays as configured;
// a write above it is refused whole. 24600 and 24603 take 0 or 1; no other
// register takes a write.
#include "modbus/CModbusTCPPlatFormThread.h"
#include "modbus/ModbusTcpFrame.h"

#include "gun/Charge_RunStopThread.h"
#include "records/Constants.h"
#include "records/GunRuntime.h"
#include "records/QunParam.h"
#include "records/SmartChargeData.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"

#include <QDebug>

namespace {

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

uint8_t CModbusTCPPlatFormThread::refusedWrite(const modbus::Operation &op) const
{
    if (op.functionCode != modbus::FC_WRITE_SINGLE_REGISTER && op.functionCode != modbus::FC_WRITE_MULTIPLE_REGISTERS)
        return 0;
    // only the four control registers take writes; the rest of the image
    // shows the station's own values
    for (int i = 0; i < op.values.size(); ++i) {
        const int address = int(op.start) + i;
        if (address < REG_OUTPUT_SWITCH || address > REG_RESET)
            return modbus::EX_ILLEGAL_ADDRESS;
    }
    const _SYS_Qun_PARAM &gun = g_SYS_QunPARAM[gunIndex(m_pile, 1)];
    for (int i = 0; i < op.values.size(); ++i) {
        const int address = int(op.start) + i;
        const int value = op.values.at(i);
        const bool onOff = address == REG_OUTPUT_SWITCH || address == REG_RESET;
        if ((onOff && value != 0 && value != 1) || (address == REG_POWER_LIMIT && value > gun.Gun_Max_PW)
            || (address == REG_CURRENT_LIMIT && value * 10 > gun.Gun_Max_Cur))
            return modbus::EX_ILLEGAL_VALUE;
    }
    return 0;
}

void CModbusTCPPlatFormThread::PowerLimit()
{
    const int value = mapped(REG_POWER_LIMIT);
    qInfo().noquote() << "CModbusTCPPlatFormThread::PowerLimit" << value << "kW";
    g_SYS_smart_Charge_Data[m_pile].clientPowerLimit[1].store(_SYS_smart_Charge_Data::clientLimitWord(value));
    wakeGun(m_pile, 1); // its limit step publishes the new limit
}

void CModbusTCPPlatFormThread::AmpLimit()
{
    const int amps = mapped(REG_CURRENT_LIMIT);
    qInfo().noquote() << "CModbusTCPPlatFormThread::AmpLimit:" << amps << "A";
    g_SYS_smart_Charge_Data[m_pile].clientCurrentLimit[1].store(_SYS_smart_Charge_Data::clientLimitWord(amps * 10));
    wakeGun(m_pile, 1);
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
