#include "gun/Charge_RunStopThread.h"

#include "CDb.h"
#include "ccm/CcmLog.h"
#include "gun/ChargingPileSettings.h"
#include "records/GunRuntime.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "records/TextField.h"
#include "runtime/CUtil.h"
#include "runtime/Clock.h"

#include <cstring>

namespace {

QMutex g_reserveLoaderLock;
ReserveLoader g_reserveLoader;

constexpr quint32 STEP_MS = 10;
constexpr quint32 BARRIER_STEP_MS = 200;
constexpr int TIME_TIMER_MS = 100;

} // namespace

void setReserveLoader(ReserveLoader loader)
{
    QMutexLocker lock(&g_reserveLoaderLock);
    g_reserveLoader = std::move(loader);
}

Charge_RunStopThread::Charge_RunStopThread(int pile, int gun, const QString &name)
    : CThread(name), CCM_DC_AC(pile), Gun_No(uint8_t(gun))
{
    std::memset(Qor_SOC_Strategy, 0, sizeof Qor_SOC_Strategy);
    std::memset(QrCode, 0, sizeof QrCode);
    std::memset(BlindVoltage, 0, sizeof BlindVoltage);
    std::memset(BlindCurrent, 0, sizeof BlindCurrent);
    std::memset(BlindTime, 0, sizeof BlindTime);
    std::memset(TransactionId201, 0, sizeof TransactionId201);

    ReserveLoader loader;
    {
        QMutexLocker lock(&g_reserveLoaderLock);
        loader = g_reserveLoader;
    }
    if (loader)
        loader(pile, gun, str_Gun_Data.Reserve);

    // Timers live with the object; their slots run in the thread that made
    // it (the GUI thread). The module-refresh timer is never started: the run
    // loop calls its routine while UpdateStepFlag is set.
    m_timeTimer = new QTimer(this);
    connect(m_timeTimer, &QTimer::timeout, this, &Charge_RunStopThread::mythread_time_run);
    m_updateTimer = new QTimer(this);
    connect(m_updateTimer, &QTimer::timeout, this, &Charge_RunStopThread::handlerUpdateingTimeout);
    m_signedUpdateTimer = new QTimer(this);
    connect(m_signedUpdateTimer, &QTimer::timeout, this, &Charge_RunStopThread::handlerSignedUpdateingTimeout);
    m_ccmRefreshTimer = new QTimer(this);
    connect(m_ccmRefreshTimer, &QTimer::timeout, this, &Charge_RunStopThread::handlerCCMRefreshTimeout);
    m_timeTimer->start(TIME_TIMER_MS);

    const ChargingPileSettings own = chargingPileSettings(pile);
    const ChargingPileSettings dc = chargingPileSettings(0);
    const QByteArray qr = makeQrCode(own.qrCode, dc.qrCodeMode, own.pileCode, gun);
    copyText(QrCode, qr);
}

Charge_RunStopThread::~Charge_RunStopThread()
{
    unregisterGunRuntime(CCM_DC_AC, Gun_No, &str_Gun_Data);
    requestInterruption();
    wait();
}

QByteArray Charge_RunStopThread::makeQrCode(const QByteArray &qrText, int qrCodeMode, const QByteArray &pileCode,
                                            int gun)
{
    QByteArray text = qrText;
    if (qrCodeMode != 1)
        text += pileCode + '-' + QByteArray::number(gun).rightJustified(2, '0');
    if (text.size() > QR_CODE_SIZE - 1) {
        int cut = QR_CODE_SIZE - 1;
        // Step back over continuation bytes so no character is split.
        while (cut > 0 && (uchar(text.at(cut)) & 0xC0) == 0x80)
            --cut;
        text.truncate(cut);
    }
    return text;
}

void Charge_RunStopThread::setQrCode(const QByteArray &text)
{
    QMutexLocker lock(&gunLock);
    copyText(QrCode, text);
}

QByteArray Charge_RunStopThread::qrCode() const
{
    QMutexLocker lock(&gunLock);
    return textOf(QrCode);
}

void Charge_RunStopThread::setUserType(uint8_t type)
{
    QMutexLocker lock(&gunLock);
    Charge_DATA.IdTokenType = type;
}

uint8_t Charge_RunStopThread::workStatus() const
{
    QMutexLocker lock(&gunLock);
    return str_Gun_Data.Work_Status;
}

void Charge_RunStopThread::setWorkStatus(uint8_t v)
{
    QMutexLocker lock(&gunLock);
    str_Gun_Data.Work_Status = v;
}

uint8_t Charge_RunStopThread::startCmd() const
{
    QMutexLocker lock(&gunLock);
    return str_Gun_Data.W_Start_CMD;
}

void Charge_RunStopThread::setStartCmd(uint8_t v)
{
    QMutexLocker lock(&gunLock);
    str_Gun_Data.W_Start_CMD = v;
}

uint8_t Charge_RunStopThread::stopCmd() const
{
    QMutexLocker lock(&gunLock);
    return str_Gun_Data.W_Stop_CMD;
}

void Charge_RunStopThread::setStopCmd(uint8_t v)
{
    QMutexLocker lock(&gunLock);
    str_Gun_Data.W_Stop_CMD = v;
}

uint8_t Charge_RunStopThread::startup() const
{
    QMutexLocker lock(&gunLock);
    return str_Gun_Data.R_Startup;
}

void Charge_RunStopThread::setStartup(uint8_t v)
{
    QMutexLocker lock(&gunLock);
    str_Gun_Data.R_Startup = v;
}

QByteArray Charge_RunStopThread::batchId() const
{
    QMutexLocker lock(&gunLock);
    return textOf(str_Gun_Data.BatchID);
}

void Charge_RunStopThread::setBatchId(const QByteArray &id)
{
    QMutexLocker lock(&gunLock);
    copyText(str_Gun_Data.BatchID, id);
}

QByteArray Charge_RunStopThread::userId() const
{
    QMutexLocker lock(&gunLock);
    return textOf(str_Gun_Data.USER_ID);
}

void Charge_RunStopThread::setUserId(const QByteArray &id)
{
    QMutexLocker lock(&gunLock);
    copyText(str_Gun_Data.USER_ID, id);
}

Gun_Data_struct Charge_RunStopThread::gunDataCopy() const
{
    QMutexLocker lock(&gunLock);
    return str_Gun_Data;
}

Gun_Data_record Charge_RunStopThread::chargeRecordCopy() const
{
    QMutexLocker lock(&gunLock);
    return Charge_DATA;
}

void Charge_RunStopThread::updateGunData(const std::function<void(Gun_Data_struct &)> &change)
{
    QMutexLocker lock(&gunLock);
    change(str_Gun_Data);
}

void Charge_RunStopThread::updateChargeRecord(const std::function<void(Gun_Data_record &)> &change)
{
    QMutexLocker lock(&gunLock);
    change(Charge_DATA);
}

void Charge_RunStopThread::run()
{
    while (!CUtil::getThreadSync()) {
        if (isInterruptionRequested())
            return;
        tcu::sleepMs(BARRIER_STEP_MS);
    }
    qInfo().noquote() << QStringLiteral("!!!!---Charge_RunStopThread run ---!!!!");

    if (Gun_No != 0) {
        const uint64_t serial = CUtil::getModbusChargingSession(0, Gun_No, uint8_t(CCM_DC_AC));
        updateGunData([serial](Gun_Data_struct &d) { d.TransactionSerialNo = serial; });
    }
    const uint32_t last = g_SYS_QunPARAM[gunIndex(CCM_DC_AC, Gun_No)].lastDBValue;
    {
        QMutexLocker lock(&gunLock);
        Charge_DATA.clear();
        str_Gun_Data.R_Energy = last;
        str_Gun_Data.R_MeterEnergy = last;
    }
    // The firmware updater's plain-update request is cleared by the updater
    // itself when it starts.

    // Charges cut off by a power loss are still marked running: close them.
    const uint32_t t = uint32_t(tcu::nowSecs());
    {
        QList<Data_record_LIST> none;
        CDb::GetCharge_record(none, CCM_DC_AC, 4, 0, 0, nullptr);
    }
    if (g_SYS_pileparam[0].use_shelf)
        getQor_SOC_Stratgy();

    if (Gun_No != 0) {
        CDb::loadGunBlind_SYS_PARAM(CCM_DC_AC, Gun_No, BlindVoltage, BlindCurrent, BlindTime);
        BlindParam_Judge();
        smartTableAtStart(t);
    }

    while (!isInterruptionRequested()) {
        if (UpdateStepFlag.load())
            handlerCCMRefreshTimeout();
        if (Gun_No != 0)
            Kestro_charger_LC();
        else
            Kestro_Pile_charger_LC();
        tcu::sleepMs(STEP_MS);
    }
}

Charge_RunStopThread *chargeThread(int pile, int gun)
{
    if (pile < 0 || pile >= PILE_COUNT || gun < 0 || gun > MAX_GUNS)
        return nullptr;
    return Charge_RunStop_Thread[gunIndex(pile, gun)];
}

void Charge_RunStopThread_create(int pile)
{
    if (pile < 0 || pile >= PILE_COUNT)
        return;
    const int guns = chargingPileSettings(pile).gunCount;
    for (int g = 0; g <= guns; ++g) {
        createWorkerOnce(Charge_RunStop_Thread[gunIndex(pile, g)], [pile, g] {
            auto *thread = new Charge_RunStopThread(
                pile, g, QStringLiteral("......Charge_RunStopThread[%1][%2]......").arg(ccm::moduleKindName(pile)).arg(g));
            // The core utilities reach the gun's records through this registry.
            registerGunRuntime(pile, g, GunRuntime{&thread->str_Gun_Data, &thread->Charge_DATA, thread->TransactionId201});
            return thread;
        });
    }
    if (Charge_RunStopThread *first = chargeThread(pile, 1))
        first->updateGunData([](Gun_Data_struct &d) { d.R_SignalBits = 1; });
}
