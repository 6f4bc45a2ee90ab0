// The charge a gun's last run left open: the process was killed or the power
// went while the gun started or charged. The module may have charged on
// meanwhile, so at start-up the gun thread takes the module's register (after
// stopping a module that still runs) and closes the charge with it. The
// record then goes to the central system like any unsent one: OCPP 1.6 after
// the login, OCPP 2.0.1 by the Ended event of the transaction left open (or,
// when the event store lost it, of the transaction the record names).
#include "gun/ChargeCodes.h"
#include "gun/Charge_RunStopThread.h"

#include "CDb.h"
#include "ccm/CCM_WriteThread.h"
#include "ccm/CcmLog.h"
#include "clients/ChargingClients.h"
#include "records/PileData.h"
#include "records/ThreadSlots.h"
#include "runtime/Clock.h"

#include <QDebug>
#include <memory>

namespace {

using namespace chargecodes;

// How long the gun waits for the module's first report after the restart;
// without one the charge ends with its last stored register. (Not the
// start's shorter wait of the same kind, a member of the class.)
constexpr qint64 RESTART_REPORT_WAIT_MS = 30000;
constexpr int STOP_WAIT_SEC = 20;
constexpr int STOP_KIND = 1;
constexpr quint32 POLL_MS = 10; // step of a test clock that cannot block
// A record's upload mark once the central system has its transaction's end.
constexpr uint8_t RECORD_UPLOADED = 1;

bool moduleRuns(uint8_t status)
{
    return status == Charge_RunStopThread::MODULE_STARTING || status == Charge_RunStopThread::MODULE_CHARGING;
}

bool hasTransactionId(const Gun_Data_record &r)
{
    const QByteArray id = textOf(r.BatchID);
    return !id.isEmpty() && id != "0" && id != "-1";
}

} // namespace

void Charge_RunStopThread::Work_PowerLossEnd_LC()
{
    struct Done {
        Charge_RunStopThread &t;
        ~Done()
        {
            t.PowerLossEndDone.store(true);
            // the pile thread's resend waits for it
            if (Charge_RunStopThread *pile = chargeThread(t.CCM_DC_AC, 0))
                pile->wake();
        }
    } done{*this};
    if (Gun_No == 0)
        return;

    Gun_Data_record cut;
    {
        QList<Data_record_LIST> none;
        CDb::GetCharge_record(none, CCM_DC_AC, CDb::CHARGE_MODE_RUNNING_OF_GUN, 0, Gun_No, &cut);
    }
    IOcpp201ChargingClient *c201 = ocpp201Selected() ? ChargingClients::ocpp201(CCM_DC_AC) : nullptr;
    const QByteArray openTx = c201 ? c201->transactionOpenAtStart(Gun_No) : QByteArray();
    const auto closeOthers = [this] {
        QList<Data_record_LIST> none;
        CDb::GetCharge_record(none, CCM_DC_AC, CDb::CHARGE_MODE_CLOSE_RUNNING, 0, Gun_No, nullptr);
    };
    if (cut.id == 0 && openTx.isEmpty()) {
        closeOthers();
        return;
    }
    // OCPP 1.6: the gun's next StartTransaction waits until the login's
    // resend has handed this charge on
    if (cut.id != 0 && !ocpp201Selected() && !platformSelected())
        if (Charge_RunStopThread *pile = chargeThread(CCM_DC_AC, 0))
            pile->markResendConnector(Gun_No);

    // 1. The module's register: its first report of the gun; a module that
    // still runs the charge is stopped first.
    const bool reported =
        waitFor([this] { return gunDataCopy().R_DataFresh != 0; }, tcu::monoMs() + RESTART_REPORT_WAIT_MS, POLL_MS);
    const bool wasRunning = reported && moduleRuns(CCM_Charging_Stus.load());
    if (wasRunning) {
        ccm_Run_Stop_Post(STOP_WAIT_SEC, STOP_KIND);
        // the stop was this sequence's own: the next charge starts without it
        updateGunData([](Gun_Data_struct &d) {
            d.W_Stop_CMD = 0;
            d.Fail_Code = 0;
        });
    }
    uint32_t moduleRegister = 0;
    if (reported) {
        // the reader changes the status and the register of one report
        // under the frame lock: read them as one report left them
        CCM_WriteThread *w = CCM_WThread[CCM_DC_AC];
        const auto frame = w ? std::make_unique<QMutexLocker>(&w->CCM_SThread_Locket) : nullptr;
        moduleRegister = gunDataCopy().R_Energy;
    }

    // 2. Close the record with it. A register below the charge's last one
    // is not the charge's (a replaced or reset meter): the last one stays.
    const bool fromModule = reported && moduleRegister >= cut.Energe_NOW;
    const uint32_t reg = fromModule ? moduleRegister : cut.Energe_NOW;
    const uint16_t stopCode = (cut.id != 0 && cut.Stop_Code != 0) ? cut.Stop_Code : STOP_POWER_LOSS;
    if (cut.id != 0) {
        cut.Energe_NOW = reg;
        cut.used_charging_Energe = reg > cut.start_Energe ? reg - cut.start_Energe : 0;
        if (fromModule) {
            char now[32] = {};
            timestamp.Get_MY_localcurrenttime(now, 0);
            copyText(cut.End_Time, now);
        }
        // a stop asked before the cut keeps its reason
        cut.Stop_Code = stopCode;
        // energy delivered (or a transaction begun) makes it a transaction
        if (cut.used_charging_Energe > 0 || hasTransactionId(cut))
            cut.Stop_Type = 1;
        // Stop_Why stays 1: its hand-off reports the cut charge as such
        cut.charging_flag = 0;
        if (CDb::updataCharge_record_onlyUpload(cut, CCM_DC_AC) == 0)
            logGunRow(QStringLiteral("Work_PowerLossEnd_LC"), QStringLiteral("Store"),
                      QStringLiteral("[CCM = %1][Gun_no = %2] = record %3 not stored")
                          .arg(ccm::moduleKindName(CCM_DC_AC))
                          .arg(Gun_No)
                          .arg(cut.id));
    }
    closeOthers();
    const QString source = fromModule ? QStringLiteral("module") : QStringLiteral("last stored");
    logGunRow(QStringLiteral("Work_PowerLossEnd_LC"), QStringLiteral("Status"),
              QStringLiteral("[CCM = %1][Gun_no = %2] = record %3 closed, register %4 (%5), stop code %6%7")
                  .arg(ccm::moduleKindName(CCM_DC_AC))
                  .arg(Gun_No)
                  .arg(cut.id)
                  .arg(reg)
                  .arg(source)
                  .arg(stopCode)
                  .arg(wasRunning ? QStringLiteral(", module stopped") : QString()));
    qInfo().noquote() << QStringLiteral("!!!---Work_PowerLossEnd_LC-(%1)-record(%2)-register(%3)-%4-code(%5)---!!!")
                             .arg(Gun_No)
                             .arg(cut.id)
                             .arg(reg)
                             .arg(source)
                             .arg(stopCode);

    // 3. OCPP 2.0.1: end the transaction the cut left open, after its
    // queued events, with the register as its Transaction.End sample.
    if (!c201)
        return;
    // the record's transaction, unless the central system answered its
    // Ended event (the answer marks the record) before the cut
    const QByteArray recordTx =
        cut.id != 0 && hasTransactionId(cut) && cut.upload != RECORD_UPLOADED ? textOf(cut.BatchID) : QByteArray();
    if (openTx.isEmpty() && recordTx.isEmpty())
        return;
    const Gun_Data_struct d = gunDataCopy();
    if (!fromModule)
        updateGunData([reg](Gun_Data_struct &g) { g.R_Energy = reg; });
    const int reason = ocpp201StopReasonOf(WORK_FINISHED, 0, stopCode, TRIGGER_ABNORMAL);
    const int state = d.R_GunLink == 1 ? TX_STATE_EV_CONNECTED : TX_STATE_IDLE;
    if (!openTx.isEmpty()) {
        const bool ownRecord = cut.id != 0 && (cut.BatchID[0] == 0 || textOf(cut.BatchID) == openTx);
        c201->endTransactionAfterRestart(Gun_No, openTx, reason, state, ownRecord ? cut.id : 0);
    }
    // A transaction the store does not know as open while the charge's
    // record names it: its events were held in memory (the store refused
    // them) and went with the process; the central system may have had its
    // Started event. It ends as the record and the module tell it.
    if (recordTx.isEmpty() || recordTx == openTx
        || !c201->endRecordedTransactionAfterRestart(Gun_No, recordTx, reason, state, cut.id))
        return;
    const QString line = QStringLiteral("[CCM = %1][Gun_no = %2] = transaction %3 not in the event store (its events "
                                        "were lost with the process): ended from record %4, register %5 (%6)")
                             .arg(ccm::moduleKindName(CCM_DC_AC))
                             .arg(Gun_No)
                             .arg(QString::fromLatin1(recordTx))
                             .arg(cut.id)
                             .arg(reg)
                             .arg(source);
    logGunRow(QStringLiteral("Work_PowerLossEnd_LC"), QStringLiteral("Transaction"), line);
    qWarning().noquote() << line;
}
