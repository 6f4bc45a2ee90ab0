// The end of a charge: the stop sequence, the failed start, the mirror of a
// module-side end, and the clean-up of the gun afterwards.
#include "gun/ChargeCodes.h"
#include "gun/Charge_RunStopThread.h"

#include "CDb.h"
#include "ccm/CcmLog.h"
#include "clients/ChargingClients.h"
#include "records/PileData.h"
#include "records/SysPileParam.h"
#include "runtime/Clock.h"

#include <QDebug>
#include <cstring>

namespace {

using namespace chargecodes;

constexpr int STOP_WAIT_SEC = 1; // module answer wait of one stop command
constexpr int STOP_KIND = 1;
constexpr quint32 STOP_REPEAT_MS = 1000;
constexpr quint32 LAST_VALUES_MS = 5000; // the module's last values arrive
constexpr quint32 HANDOFF_PAUSE_MS = 2000;
constexpr quint32 AFTER_HANDOFF_MS = 3000;
constexpr quint32 FREE_POLL_MS = 100;
constexpr qint64 UNPLUGGED_MS = 30 * FREE_POLL_MS; // unplugged this long (30 passes): free
constexpr quint32 FAIL_SHOW_MS[] = {3000, 3000, 4000}; // the screens show the failure ~10 s
constexpr quint32 MIRROR_POLL_MS = 1000;
constexpr quint32 LINK_LOOK_MS = 1000; // step of a test clock while the end waits for the module link
// The operator platform's writer builds the ended charge's messages from the
// gun's data within this (it may be answering other messages first).
constexpr qint64 PLATFORM_MESSAGES_MS = 60000;
constexpr qint64 PLATFORM_LOOK_MS = 1000; // a link that drops meanwhile is seen at the next look

bool moduleRuns(uint8_t status)
{
    return status == Charge_RunStopThread::MODULE_STARTING || status == Charge_RunStopThread::MODULE_CHARGING;
}

// The values the module's real-time report writes into the live data.
void keepModuleReport(const Gun_Data_struct &from, Gun_Data_struct &to)
{
    to.R_Voltage = from.R_Voltage;
    to.R_Current = from.R_Current;
    to.R_Energy = from.R_Energy;
    to.R_MeterEnergy = from.R_MeterEnergy;
    std::memcpy(to.R_BMS_Block, from.R_BMS_Block, sizeof to.R_BMS_Block);
    to.R_StartStep = from.R_StartStep;
    to.R_GunLink = from.R_GunLink;
    to.R_DataFresh = from.R_DataFresh;
}

// A transaction profile ends with its transaction, or with the start that
// failed; the other purposes stay.
void deleteTransactionProfiles(int gun, int pile)
{
    CDb::deleteProfile(gun, pile);
    CDb::deleteProfile201(-1, PROFILE201_TX, gun, -1, pile);
}

// The operator platform's account block as the platform client expects it
// between charges: result 0, the byte after it 1 (the opening balance's low
// byte), the offline-account flag 2, everything else 0.
void resetPlatformFields(Gun_Data_struct &d)
{
    std::memset(d.CardNumberCopy, 0, sizeof d.CardNumberCopy);
    std::memset(d.CardNumberPHY, 0, sizeof d.CardNumberPHY);
    d.CardType = 0;
    d.VoskAuthResult = 0;
    std::memset(&d.VoskAccount, 0, sizeof d.VoskAccount);
    std::memset(d.VoskReserved, 0, sizeof d.VoskReserved);
    reinterpret_cast<uint8_t *>(&d.VoskAccount)[0] = 1;
    d.VoskAccount.chargeType = 2;
}

QMutex g_freedHookLock;
GunFreedHook g_freedHook;

} // namespace

void setGunFreedHook(GunFreedHook hook)
{
    QMutexLocker lock(&g_freedHookLock);
    g_freedHook = std::move(hook);
}

void Charge_RunStopThread::Work_Stop_Charger_LC()
{
    const QString kind = ccm::moduleKindName(CCM_DC_AC);
    const QString section = QStringLiteral("Work_Stop_Charger_LC");
    const QString key = QStringLiteral("Status");
    const _SYS_pile_Data &pd = g_SYS_pileData[CCM_DC_AC];

    logGunRow(
        section, key,
        QStringLiteral(
            "[CCM = %1][Gun_no = %2] = Charge_RunStop_Thread[this->CCM_DC_AC][Gun_No]->str_Gun_Data.Stop_Code=[%3]")
            .arg(kind)
            .arg(Gun_No)
            .arg(gunDataCopy().Stop_Code));

    // 1. A module last seen running that the station cannot reach may
    // charge on: the end waits for the link (up to its bound) and for the
    // register the module reports then.
    const bool cutByLink = m_linkLostAtMs >= 0;
    bool waitedForLink = false;
    if (pd.CCM_Network_Status.load() != 1 && moduleRuns(CCM_Charging_Stus.load())) {
        waitedForLink = true;
        awaitModuleLink();
    }
    m_linkLostAtMs = -1;

    // 2. Stop the module, again each second until it stopped; a lost link
    // ends this at once.
    const auto moduleStopped = [this, &pd] {
        return !moduleRuns(CCM_Charging_Stus.load()) || pd.CCM_Network_Status.load() != 1;
    };
    while (!moduleStopped() && !isInterruptionRequested()) {
        ccm_Run_Stop_Post(STOP_WAIT_SEC, STOP_KIND);
        logGunRow(section, key,
                  QStringLiteral("[CCM = %1][Gun_no = %2] = "
                                 "Charge_RunStop_Thread[this->CCM_DC_AC][Gun_No]->str_Gun_Data.W_Stop_CMD=[%3]")
                      .arg(kind)
                      .arg(Gun_No)
                      .arg(stopCmd()));
        waitFor(moduleStopped, tcu::monoMs() + STOP_REPEAT_MS, STOP_REPEAT_MS);
    }
    tcu::sleepMs(LAST_VALUES_MS);

    // 3. Close and store the record, then show the end of the charge. After
    // a wait for the link the register has moved since the last charging
    // pass: the charge's energy follows it.
    if (waitedForLink) {
        const uint32_t start = chargeRecordCopy().start_Energe;
        updateGunData([start](Gun_Data_struct &d) {
            if (d.R_Energy >= start)
                d.used_charging_Energe = d.R_Energy - start;
        });
    }
    Write_Data_ChargingEnd_record(1);
    // OCPP 2.0.1: the transaction cut by the link ends now, with the
    // register the record took.
    if (cutByLink)
        setTriggerReason(TRIGGER_ABNORMAL);
    setWorkStatus(WORK_FINISHED);

    const bool platform = platformSelected();
    if (selectedClient() == CentralSystemClient::Ocpp16) {
        if (IOcpp16ChargingClient *c = ChargingClients::ocpp16(CCM_DC_AC)) {
            bool post = false;
            updateGunData([&post](Gun_Data_struct &d) {
                post = d.MeterValueEndSent == 0;
                d.MeterValueEndSent = 1;
            });
            if (post) {
                c->set_MeterValue_End_New(Gun_No);
                qDebug().noquote()
                    << QStringLiteral("!!!---Work_Stop_Charger_LC MeterValue End-(%1)---!!!").arg(Gun_No);
            }
        }
    }

    // 4. Hand the record on. Without a login it keeps upload 2 and the pile
    // thread resends it after the next login. The operator platform queues
    // its bill itself, whatever the OCPP login says.
    tcu::sleepMs(HANDOFF_PAUSE_MS);
    if (platform || GetloginSignal() == LOGIN_ACCEPTED) {
        qDebug().noquote() << QStringLiteral("!!!---Work_Stop_Charger_LC Post_StopTransaction-(%1)---!!!").arg(Gun_No);
        Post_StopTransaction(0);
    }
    setTriggerReason(TRIGGER_CHARGING_STATE);
    tcu::sleepMs(AFTER_HANDOFF_MS);
    if (platform) {
        if (IVoskChargingClient *v = ChargingClients::vosk(CCM_DC_AC))
            v->setChargedSignal(Gun_No, 1, nullptr);
    }

    // 5. Wait until the gun is free: the module idle, or the gun unplugged
    // for 3 s while the module reports neither running nor stopped. The
    // reader wakes the thread on each change of both.
    qint64 unpluggedSince = -1;
    while (!isInterruptionRequested()) {
        if (startup() == START_MANUAL)
            break;
        const uint8_t st = CCM_Charging_Stus.load();
        qint64 due = tcu::NO_DUE;
        if (moduleRuns(st)) {
            ccm_Run_Stop_Post(STOP_WAIT_SEC, STOP_KIND);
            due = tcu::monoMs() + FREE_POLL_MS;
        } else if (st == MODULE_IDLE) {
            break;
        } else if (st != MODULE_STOPPED) {
            if (cheack_Qun_Link() == 0) {
                const qint64 now = tcu::monoMs();
                if (unpluggedSince < 0)
                    unpluggedSince = now;
                if (now - unpluggedSince >= UNPLUGGED_MS)
                    break;
                due = unpluggedSince + UNPLUGGED_MS;
            } else {
                unpluggedSince = -1;
            }
        }
        const uint8_t link = cheack_Qun_Link();
        waitFor([this, st, link] { return CCM_Charging_Stus.load() != st || cheack_Qun_Link() != link; },
                tcu::earliest(due, tcu::monoMs() + FREE_POLL_MS * 10), FREE_POLL_MS);
    }

    // 6. Clean up. The gun's transaction profiles end with the charge,
    // before the gun reads free: a profile a remote start stores from then
    // on is the next charge's.
    deleteTransactionProfiles(Gun_No, CCM_DC_AC);
    clear_data_fun();
    Smat_charege_add_Table(uint32_t(tcu::nowSecs()), 0);
}

bool Charge_RunStopThread::awaitModuleLink()
{
    const qint64 since = m_linkLostAtMs >= 0 ? m_linkLostAtMs : tcu::monoMs();
    const QString section = QStringLiteral("Work_Stop_Charger_LC");
    const QString key = QStringLiteral("ModuleLink");
    const QString gun = QStringLiteral("[CCM = %1][Gun_no = %2]").arg(ccm::moduleKindName(CCM_DC_AC)).arg(Gun_No);
    // The last register known is the one of the moment the link was lost.
    const qint64 lostAtSecs = tcu::nowSecs() - (tcu::monoMs() - since) / 1000;
    // The lost link is the charging gun's fault too: its alarm history
    // shows it from now until the link is back, and the screens say that
    // the end waits for it.
    CDb::RecordGunFault(Gun_No, FAULT_LINK_LOST);
    AwaitingModuleLink.store(true);
    // Meanwhile the transaction goes on and the station supplies nothing
    // it can answer for: the gun shows SuspendedEVSE. The register of the
    // module's next report is the one to take.
    updateGunData([](Gun_Data_struct &d) {
        d.SuspendedEVSE = 1;
        d.R_DataFresh = 0;
    });
    setTriggerReason(TRIGGER_SUSPENDED_EVSE);
    logGunRow(section, key,
              QStringLiteral("%1 = module link lost while charging: the end waits up to %2 s for it")
                  .arg(gun)
                  .arg(MODULE_LINK_RETURN_MS / 1000));
    const _SYS_pile_Data &pd = g_SYS_pileData[CCM_DC_AC];
    const bool back =
        waitFor([this, &pd] { return pd.CCM_Network_Status.load() == 1 && gunDataCopy().R_DataFresh != 0; },
                since + MODULE_LINK_RETURN_MS, LINK_LOOK_MS);
    AwaitingModuleLink.store(false);
    if (isInterruptionRequested())
        return back;
    const uint32_t reg = gunDataCopy().R_Energy;
    if (back) {
        CDb::RecordGunFault(Gun_No, 0);
        logGunRow(section, key, QStringLiteral("%1 = module link back, register %2").arg(gun).arg(reg));
        qInfo().noquote() << QStringLiteral("!!!---module link back-(%1)-register(%2)---!!!").arg(Gun_No).arg(reg);
    } else {
        const QString line = QStringLiteral("%1 = module link not back within %2 s: the charge ends with the last "
                                            "known register %3; the energy after it is unknown")
                                 .arg(gun)
                                 .arg(MODULE_LINK_RETURN_MS / 1000)
                                 .arg(reg);
        logGunRow(section, key, line);
        qWarning().noquote() << line;
        // The bill and the record say so. The fault stays with the gun until
        // its free state sees the link again.
        updateChargeRecord([lostAtSecs](Gun_Data_record &r) { r.EnergyUnknownAfter = uint32_t(lostAtSecs); });
    }
    return back;
}

void Charge_RunStopThread::Work_Stop_FailCharger_LC()
{
    const _SYS_pile_Data &pd = g_SYS_pileData[CCM_DC_AC];
    const auto moduleStopped = [this, &pd] {
        return !moduleRuns(CCM_Charging_Stus.load()) || pd.CCM_Network_Status.load() != 1;
    };
    while (!moduleStopped() && !isInterruptionRequested()) {
        ccm_Run_Stop_Post(STOP_WAIT_SEC, STOP_KIND);
        waitFor(moduleStopped, tcu::monoMs() + STOP_REPEAT_MS, STOP_REPEAT_MS);
    }

    // A failed start is not reported as a transaction: stored as uploaded.
    Write_Data_ChargingEnd_record(0);
    setWorkStatus(WORK_START_FAILED);

    const bool platform = platformSelected();
    IVoskChargingClient *v = platform ? ChargingClients::vosk(CCM_DC_AC) : nullptr;
    tcu::sleepMs(FAIL_SHOW_MS[0]);
    if (v)
        v->setStartFailSignal(Gun_No, 1, nullptr);
    tcu::sleepMs(FAIL_SHOW_MS[1]);
    if (v)
        v->setBillSignal(Gun_No, 1, nullptr);
    tcu::sleepMs(FAIL_SHOW_MS[2]);

    if (startup() != START_MANUAL) {
        while (!isInterruptionRequested()) {
            const uint8_t st = CCM_Charging_Stus.load();
            if (moduleRuns(st))
                ccm_Run_Stop_Post(STOP_WAIT_SEC, STOP_KIND);
            if (cheack_Qun_Link() == 0 || CCM_Charging_Stus.load() == MODULE_IDLE)
                break;
            // Until unplugged or the module changes; a running module is
            // told to stop again each 100 ms.
            const uint8_t now = CCM_Charging_Stus.load();
            waitFor([this, now] { return cheack_Qun_Link() == 0 || CCM_Charging_Stus.load() != now; },
                    tcu::monoMs() + (moduleRuns(now) ? FREE_POLL_MS : FREE_POLL_MS * 10), FREE_POLL_MS);
        }
    }
    // A profile the start brought (a remote start's) would limit the next
    // charge: it ends here, as with a charge.
    deleteTransactionProfiles(Gun_No, CCM_DC_AC);
    clear_data_fun();
    Smat_charege_add_Table(uint32_t(tcu::nowSecs()), 0);
}

void Charge_RunStopThread::Work_CCMtoFreeState_LC()
{
    while (!isInterruptionRequested()) {
        const uint8_t st = CCM_Charging_Stus.load();
        if (st == MODULE_STOPPED) {
            Charge_LC.store(LC_STOPPING);
            const uint16_t code = uint16_t(CCM_Stop_Code.load());
            updateGunData([code](Gun_Data_struct &d) {
                d.Work_Status = WORK_FINISHED;
                d.Stop_Code = code;
            });
        } else if (st == MODULE_START_FAILED) {
            Charge_LC.store(LC_START_FAILED);
            const uint16_t code = uint16_t(CCM_Fail_Code.load());
            updateGunData([code](Gun_Data_struct &d) {
                d.Work_Status = WORK_START_FAILED;
                d.Fail_Code = code;
            });
        } else {
            break;
        }
        waitFor([this, st] { return CCM_Charging_Stus.load() != st; }, tcu::monoMs() + MIRROR_POLL_MS, MIRROR_POLL_MS);
    }
    Charge_LC.store(LC_FREE);
    // The reader may have marked the vehicle gone while this ran (it marks
    // only in the stop state, which the gun has left now): no charge of
    // the gun's own ended, so the mark goes.
    updateGunData([](Gun_Data_struct &d) { d.VehicleLeftAfterEnd = 0; });
}

void Charge_RunStopThread::clear_data_fun()
{
    // The operator platform builds the ended charge's StartFail, ChargeEnd
    // and bill from the gun's data when it sends them: they are built before
    // the data go. Its state of the charge is reset before the gun reads
    // free, so that a start the platform makes from then on keeps its
    // account and its answer.
    const bool platform = platformSelected();
    if (IVoskChargingClient *v = platform ? ChargingClients::vosk(CCM_DC_AC) : nullptr) {
        const qint64 due = tcu::monoMs() + PLATFORM_MESSAGES_MS;
        const auto built = [this, v] { return !v->chargeMessagesPending(Gun_No); };
        while (!built() && !isInterruptionRequested() && tcu::monoMs() < due)
            waitFor(built, tcu::earliest(due, tcu::monoMs() + PLATFORM_LOOK_MS), FREE_POLL_MS);
        if (!built())
            logGunRow(QStringLiteral("clear_data_fun"), QStringLiteral("Platform"),
                      QStringLiteral("[CCM = %1][Gun_no = %2] = the platform client did not send the charge's "
                                     "messages within %3 s: they are dropped, a charge's bill goes with the "
                                     "stored bills of the next connection")
                          .arg(ccm::moduleKindName(CCM_DC_AC))
                          .arg(Gun_No)
                          .arg(PLATFORM_MESSAGES_MS / 1000));
        v->initAllChgSignal(Gun_No);
    }

    PendingFaultCode = 0;
    sys_Rstboot.store(0);
    sys_Rstboot_EVSE.store(0); // a reset of the gun ends with its charge or failed start
    StartStep = START_STEP_OPEN;
    PendingWorkStatus = WORK_IDLE;

    if (IOcpp16ChargingClient *c = ChargingClients::ocpp16(CCM_DC_AC))
        c->clearStartTransactionAnswered(Gun_No);

    LinkTimer = Second_timer_struct();

    // The start requests made while the gun ended go before it reads free
    // (a card swiped at an ending gun starts nothing). A request made once
    // it reads free (a remote start is taken only then) is the next
    // charge's and stays.
    _SYS_pile_Data &pd = g_SYS_pileData[CCM_DC_AC];
    if (Gun_No < PILE_SLOTS) {
        pd.Received_cardStartup[Gun_No].store(0);
        std::memset(pd.Received_cardNumber[Gun_No], 0, ID_TOKEN_SIZE);
        pd.Remote_boot[Gun_No].store(0);
        std::memset(pd.Remote_idTag[Gun_No], 0, ID_TOKEN_SIZE);
        std::memset(pd.Remote_groupIdTag[Gun_No], 0, ID_TOKEN_SIZE);
    }
    {
        QMutexLocker lock(&gunLock);
        // The reservation (with its expiry text) outlives the charge. So do
        // the values of the module's last real-time report (register,
        // temperatures, plug and the rest of its state) and their
        // freshness: they are the module's readings, never the zeros of a
        // cleared record, and the module, which reports about once a
        // second, is not lost because a charge ended. A start takes only a
        // report made from now on: it waits for the module's next one
        // (ReportSinceFree).
        const Gun_Data_struct before = str_Gun_Data;
        str_Gun_Data.clear();
        Charge_DATA.clear();
        keepModuleReport(before, str_Gun_Data);
        if (before.Reserve.status == 1)
            str_Gun_Data.Reserve = before.Reserve;
        if (platform)
            resetPlatformFields(str_Gun_Data);
        // Free together with the cleared record: no reader sees a free gun
        // with its ended charge's status, nor marks the cleared record as
        // one the vehicle left.
        Charge_LC.store(LC_FREE);
    }
    GunFreedHook hook;
    {
        QMutexLocker lock(&g_freedHookLock);
        hook = g_freedHook;
    }
    if (hook)
        hook(CCM_DC_AC, Gun_No);
}

void Charge_RunStopThread::resetRafuConnnectData()
{
    QMutexLocker lock(&gunLock);
    resetPlatformFields(str_Gun_Data);
}
