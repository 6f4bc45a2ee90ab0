#include "gun/Charge_RunStopThread.h"

#include "CDb.h"
#include "CDb_txevent201.h"
#include "DbConnection.h"
#include "ccm/CcmLog.h"
#include "gun/ChargingPileSettings.h"
#include "records/GunRuntime.h"
#include "records/PileData.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "records/TextField.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"
#include "runtime/Clock.h"

#include <QDebug>
#include <cstring>

namespace {

QMutex g_reserveLoaderLock;
ReserveLoader g_reserveLoader;

// While a charge starts or ends (or its records wait), the step looks in
// once a second; a free gun waits until posted or something is due.
constexpr qint64 BUSY_LOOK_MS = 1000;
constexpr qint64 FIRMWARE_TICK_MS = 100;
constexpr qint64 REPLAY_TURN_MS = 21 * Charge_RunStopThread::STEP_PASS_MS; // every 21st pass
constexpr qint64 HELD_WRITES_TURN_MS = 5000;
constexpr uint32_t RESERVE_GRACE_SEC = 60;

// What the gun's own step reacts to: a change by another thread wakes it.
struct StepFields {
    uint8_t start, stop, blind, link, fresh, reportSinceFree, reserved, invalidId, socKnown, idKnown;
    uint16_t signalBits;
    int32_t idStatus;
    uint32_t reserveExpiry;
    bool operator==(const StepFields &o) const
    {
        return start == o.start && stop == o.stop && blind == o.blind && link == o.link && fresh == o.fresh
               && reportSinceFree == o.reportSinceFree && reserved == o.reserved && invalidId == o.invalidId
               && socKnown == o.socKnown && idKnown == o.idKnown && signalBits == o.signalBits && idStatus == o.idStatus
               && reserveExpiry == o.reserveExpiry;
    }
};

StepFields stepFields(const Gun_Data_struct &d)
{
    return StepFields{
        d.W_Start_CMD,     d.W_Stop_CMD,      d.BlindCharge_Start, d.R_GunLink,           d.R_DataFresh,
        d.ReportSinceFree, d.Reserve.status,  d.InvalidIdSuspend,  uint8_t(d.R_SOC != 0), uint8_t(d.BatchID[0] != 0),
        d.R_SignalBits,    d.Ocpp201IdStatus, d.Reserve.expiryDate};
}

// What the central system is told of the gun (its status notifications).
struct StatusFields {
    uint8_t work, link, reserved, vehicleLeft;
    uint16_t fault;
    int32_t suspendedEVSE, suspendedEV;
    bool operator==(const StatusFields &o) const
    {
        return work == o.work && link == o.link && reserved == o.reserved && vehicleLeft == o.vehicleLeft
               && fault == o.fault && suspendedEVSE == o.suspendedEVSE && suspendedEV == o.suspendedEV;
    }
};

StatusFields statusFields(const Gun_Data_struct &d)
{
    return StatusFields{d.Work_Status, d.R_GunLink,     d.Reserve.status, d.VehicleLeftAfterEnd,
                        d.Fault_Code,  d.SuspendedEVSE, d.SuspendedEV};
}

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
    for (int i = 0; i < BLIND_SEGMENTS; ++i) {
        BlindVoltage[i].store(0);
        BlindCurrent[i].store(0);
        BlindTime[i].store(0);
    }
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
    // loop calls its routine while UpdateStepFlag is set. The limit step runs
    // in the thread itself, on each pass (serveLimitStep).
    m_updateTimer = new QTimer(this);
    connect(m_updateTimer, &QTimer::timeout, this, &Charge_RunStopThread::handlerUpdateingTimeout);
    m_signedUpdateTimer = new QTimer(this);
    connect(m_signedUpdateTimer, &QTimer::timeout, this, &Charge_RunStopThread::handlerSignedUpdateingTimeout);
    m_ccmRefreshTimer = new QTimer(this);
    connect(m_ccmRefreshTimer, &QTimer::timeout, this, &Charge_RunStopThread::handlerCCMRefreshTimeout);
    registerGunWake(pile, gun, &m_wake);

    const ChargingPileSettings own = chargingPileSettings(pile);
    const ChargingPileSettings dc = chargingPileSettings(0);
    const QByteArray qr = makeQrCode(own.qrCode, dc.qrCodeMode, own.pileCode, gun);
    copyText(QrCode, qr);
}

Charge_RunStopThread::~Charge_RunStopThread()
{
    unregisterGunRuntime(CCM_DC_AC, Gun_No, &str_Gun_Data);
    unregisterGunWake(CCM_DC_AC, Gun_No, &m_wake);
    requestInterruption();
    m_wake.post();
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
    updateGunData([v](Gun_Data_struct &d) { d.Work_Status = v; });
}

uint8_t Charge_RunStopThread::startCmd() const
{
    QMutexLocker lock(&gunLock);
    return str_Gun_Data.W_Start_CMD;
}

void Charge_RunStopThread::setStartCmd(uint8_t v)
{
    updateGunData([v](Gun_Data_struct &d) { d.W_Start_CMD = v; });
}

uint8_t Charge_RunStopThread::stopCmd() const
{
    QMutexLocker lock(&gunLock);
    return str_Gun_Data.W_Stop_CMD;
}

void Charge_RunStopThread::setStopCmd(uint8_t v)
{
    updateGunData([v](Gun_Data_struct &d) { d.W_Stop_CMD = v; });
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
    {
        QMutexLocker lock(&gunLock);
        copyText(str_Gun_Data.BatchID, id);
    }
    // The charging loop waits for the transaction id.
    wake();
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
    const GunDataChange changed = updateGunDataUnposted(change);
    afterUpdate(changed.step, changed.status);
}

Charge_RunStopThread::GunDataChange Charge_RunStopThread::updateGunDataUnposted(
    const std::function<void(Gun_Data_struct &)> &change)
{
    QMutexLocker lock(&gunLock);
    const StepFields stepBefore = stepFields(str_Gun_Data);
    const StatusFields statusBefore = statusFields(str_Gun_Data);
    change(str_Gun_Data);
    GunDataChange changed;
    changed.step = !(stepFields(str_Gun_Data) == stepBefore);
    changed.status = !(statusFields(str_Gun_Data) == statusBefore);
    return changed;
}

void Charge_RunStopThread::updateChargeRecord(const std::function<void(Gun_Data_record &)> &change)
{
    {
        QMutexLocker lock(&gunLock);
        change(Charge_DATA);
    }
    // The stop road waits for a transaction id filled into the record.
    wake();
}

void Charge_RunStopThread::afterUpdate(bool stepField, bool statusField)
{
    if (stepField)
        wake();
    if (statusField)
        gunStateWatchers(CCM_DC_AC).post();
}

void Charge_RunStopThread::Set_sys_Rstboot(uint8_t v)
{
    sys_Rstboot.store(v);
    wakeResetWatchers();
}

void Charge_RunStopThread::Set_sys_Rstboot_OnIdle(uint8_t v)
{
    sys_Rstboot_OnIdle.store(v);
    wakeResetWatchers();
}

void Charge_RunStopThread::Set_sys_Rstboot_EVSE(uint8_t v)
{
    sys_Rstboot_EVSE.store(v);
    wakeResetWatchers();
}

void Charge_RunStopThread::wakeResetWatchers()
{
    if (Gun_No != 0) {
        wake();
        return;
    }
    for (int g = 0; g <= MAX_GUNS; ++g)
        if (Charge_RunStopThread *t = chargeThread(CCM_DC_AC, g))
            t->wake();
}

void Charge_RunStopThread::meterValuesStored()
{
    MeterValueReplayPending.store(true);
    wake();
}

bool Charge_RunStopThread::waitFor(const std::function<bool()> &ready, qint64 dueMs, quint32 stepMs)
{
    bool met = false;
    m_wake.waitUntil(
        [&] {
            met = ready();
            return met || isInterruptionRequested();
        },
        dueMs, stepMs);
    return met;
}

int Charge_RunStopThread::takeFreePasses()
{
    const qint64 now = tcu::monoMs();
    int passes = 1;
    if (m_lastFreePassMs >= 0 && now >= m_lastFreePassMs) {
        const qint64 gone = now - m_lastFreePassMs + m_freePassCarryMs;
        passes = int(qMin<qint64>(gone / STEP_PASS_MS, 1 << 20));
        m_freePassCarryMs = gone % STEP_PASS_MS;
    } else {
        m_freePassCarryMs = 0;
    }
    m_lastFreePassMs = now;
    return passes;
}

void Charge_RunStopThread::serveLimitStep()
{
    if (Gun_No == 0) {
        // The pile object's 100 ms tick; a pass after a wake looks at once.
        if (!m_firmwareTick.running() || !m_firmwarePending) {
            m_firmwareTick.setPeriod(FIRMWARE_TICK_MS);
            m_firmwareTick.start(tcu::monoMs() - FIRMWARE_TICK_MS);
        }
        if (m_firmwareTick.fire())
            mythread_time_run();
        return;
    }
    // A gun's limits change with its status, its id's suspension, the
    // settings, the clients' limits and its tables: its own passes, writers
    // that wake it, and the tables' next change (nextDue) bring a pass.
    mythread_time_run();
}

qint64 Charge_RunStopThread::nextDue(qint64 passStart, qint64 now)
{
    // A due time passed before the pass began was the pass's to take (or is
    // not its business any more, like the plug timer of a gun that went
    // faulted): it never makes the wait return at once. One that passed
    // while the pass ran (a slow store) was not seen: the next pass is now.
    qint64 due = tcu::NO_DUE;
    const auto consider = [&](qint64 at) {
        if (at > now)
            due = tcu::earliest(due, at);
        else if (at > passStart)
            due = tcu::earliest(due, now);
    };
    const Gun_Data_struct d = gunDataCopy();
    if (d.Reserve.status == 1)
        consider(tcu::monoAtWall((qint64(d.Reserve.expiryDate) + RESERVE_GRACE_SEC + 1) * 1000));
    if (Gun_No == 0) {
        // The OCPP 2.0.1 event step follows the guns' charges on the second;
        // the rest of the pile step is posted by whoever changes what it
        // reads (the guns' status, logins, stored samples, resets), and a
        // write the databases hold is tried again on its turn.
        if (ocpp201Selected() && !pileAtRest())
            consider(now + BUSY_LOOK_MS);
        if (heldWrites())
            consider(m_heldWritesTurn.due());
        // the pile's limits follow its tables, free guns or not
        consider(limitChangeDue());
        if (MeterValueReplayPending.load())
            consider(m_replayTurn.due());
        if (m_firmwarePending)
            consider(m_firmwareTick.due());
        consider(ResetPauseDue);
        consider(ResetEventsDue);
        return due;
    }
    // a charging gun's limits follow its tables
    if (d.Work_Status == WORK_CHARGING)
        consider(limitChangeDue());
    if (Charge_LC.load() != LC_FREE) {
        consider(now + BUSY_LOOK_MS);
        return due;
    }
    consider(FreeStateDue);
    if (LinkTimer.running)
        consider(tcu::monoAtWall((qint64(LinkTimer.startSec) + LinkTimer.periodSec) * 1000));
    return due;
}

bool Charge_RunStopThread::pileAtRest()
{
    const int guns = chargingPileSettings(CCM_DC_AC).gunCount;
    for (int g = 1; g <= guns; ++g) {
        const Charge_RunStopThread *t = chargeThread(CCM_DC_AC, g);
        if (t && (t->Charge_LC.load() != LC_FREE || t->TxEventState != TX_STEP_NONE || t->powerLossEndPending()))
            return false;
    }
    // held writes are tried again on the held-writes turn
    return !heldWrites();
}

bool Charge_RunStopThread::heldWrites()
{
    return CDb::heldCharge_records() != 0 || CDbTxEvent201::held() != 0 || CDb::heldOCPP16_MeterValues() != 0;
}

void Charge_RunStopThread::run()
{
    if (!waitForStartBarrier())
        return;
    qInfo().noquote() << QStringLiteral("!!!!---Charge_RunStopThread run ---!!!!");

    if (Gun_No != 0) {
        const uint64_t serial = CUtil::getModbusChargingSession(0, Gun_No, uint8_t(CCM_DC_AC));
        updateGunData([serial](Gun_Data_struct &d) { d.TransactionSerialNo = serial; });
    }
    const uint32_t last = g_SYS_QunPARAM[gunIndex(CCM_DC_AC, Gun_No)].lastDBValue;
    {
        QMutexLocker lock(&gunLock);
        Charge_DATA.clear();
        // The stored register stands in only until the module reports: the
        // reader may have stored the module's own before this thread ran,
        // and the end of a charge cut by a power loss bills up to it.
        if (str_Gun_Data.R_DataFresh == 0) {
            str_Gun_Data.R_Energy = last;
            str_Gun_Data.R_MeterEnergy = last;
        }
    }
    // The firmware updater's plain-update request is cleared by the updater
    // itself when it starts.

    // Charges cut off by a power loss are still marked running: each gun
    // thread ends its own (Work_PowerLossEnd_LC, below); the pile thread
    // closes those of guns the pile no longer has.
    const uint32_t t = uint32_t(tcu::nowSecs());
    if (Gun_No == 0) {
        QList<Data_record_LIST> none;
        for (int g = chargingPileSettings(CCM_DC_AC).gunCount + 1; g <= MAX_GUNS; ++g)
            CDb::GetCharge_record(none, CCM_DC_AC, CDb::CHARGE_MODE_CLOSE_RUNNING, 0, uint8_t(g), nullptr);
    }
    if (g_SYS_pileparam[PILE_DC].use_shelf)
        getQor_SOC_Stratgy();

    if (Gun_No != 0) {
        uint16_t voltage[BLIND_SEGMENTS] = {};
        uint16_t current[BLIND_SEGMENTS] = {};
        uint16_t minutes[BLIND_SEGMENTS] = {};
        CDb::loadGunBlind_SYS_PARAM(CCM_DC_AC, Gun_No, voltage, current, minutes);
        for (int i = 0; i < BLIND_SEGMENTS; ++i) {
            BlindVoltage[i].store(voltage[i]);
            BlindCurrent[i].store(current[i]);
            BlindTime[i].store(minutes[i]);
        }
        BlindParam_Judge();
        smartTableAtStart(t);
    }

    Work_PowerLossEnd_LC();
    // The start-up reads are done; an idle gun keeps no connection open (a
    // later operation opens the one it needs) but that of its charge
    // records, which a start writes before the module is told to start:
    // opening it then, under load, held the start frame back.
    if (Gun_No != 0)
        DbSession::closeThreadConnectionsBut(CDb::ocppchargingHistoryDb);
    else
        DbSession::closeThreadConnections();

    // Pile thread: the status of the guns matters to its step (pile status,
    // plug events); login and stored samples post it.
    if (Gun_No == 0)
        gunStateWatchers(CCM_DC_AC).add(&m_wake);
    m_replayTurn.setPeriod(REPLAY_TURN_MS);
    m_replayTurn.start();
    m_heldWritesTurn.setPeriod(HELD_WRITES_TURN_MS);
    m_heldWritesTurn.start();

    // Each pass is followed by a wait for the next post or the next due
    // time; a pass that moved the state machine on is followed by the next
    // step at once.
    while (!isInterruptionRequested()) {
        m_passes.fetch_add(1);
        const qint64 passStart = tcu::monoMs();
        const uint8_t lc = Charge_LC.load();
        const uint8_t step = StartStep;
        if (UpdateStepFlag.load())
            handlerCCMRefreshTimeout();
        if (Gun_No != 0)
            Kestro_charger_LC();
        else
            Kestro_Pile_charger_LC();
        serveLimitStep();
        if (Charge_LC.load() != lc || StartStep != step)
            continue;
        m_wake.waitUntil(nextDue(passStart, tcu::monoMs()), quint32(STEP_PASS_MS));
    }
    if (Gun_No == 0)
        gunStateWatchers(CCM_DC_AC).remove(&m_wake);
}

Charge_RunStopThread *chargeThread(int pile, int gun)
{
    if (pile < 0 || pile >= PILE_COUNT || gun < 0 || gun > MAX_GUNS)
        return nullptr;
    return Charge_RunStop_Thread[gunIndex(pile, gun)];
}

bool stationRebootPending(int pile)
{
    const Charge_RunStopThread *pileThread = chargeThread(pile, 0);
    return pileThread && pileThread->rebootPending();
}

void Charge_RunStopThread_create(int pile)
{
    if (pile < 0 || pile >= PILE_COUNT)
        return;
    const int guns = chargingPileSettings(pile).gunCount;
    for (int g = 0; g <= guns; ++g) {
        createWorkerOnce(Charge_RunStop_Thread[gunIndex(pile, g)], [pile, g] {
            auto *thread = new Charge_RunStopThread(
                pile, g,
                QStringLiteral("......Charge_RunStopThread[%1][%2]......").arg(ccm::moduleKindName(pile)).arg(g));
            // The core utilities reach the gun's records through this registry.
            registerGunRuntime(
                pile, g,
                GunRuntime{&thread->str_Gun_Data, &thread->Charge_DATA, thread->TransactionId201, &thread->gunLock});
            return thread;
        });
    }
    if (Charge_RunStopThread *first = chargeThread(pile, 1))
        first->updateGunData([](Gun_Data_struct &d) { d.R_SignalBits = 1; });
}
