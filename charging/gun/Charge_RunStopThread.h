// A gun's charging thread object, which is at the same time the gun's run-time
// record: live data, the charge record of the current charge, the last module
// values and the request fields other subsystems write. One object per gun and
// one for the pile (gun 0), in Charge_RunStop_Thread[pile * 13 + gun].
//
// Hand-off fields polled by other threads are atomics; the texts and the other
// fields of the live data and the charge record change under gunLock, so a
// reader never sees half a text.
#pragma once

#include "record/Charge_record_WR.h"
#include "records/GunRecords.h"
#include "runtime/CThread.h"
#include "runtime/My_Timestamp.h"
#include "smart/LimitRuns.h"
#include "smart/SmartTable.h"

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class IOcpp16ChargingClient;
class IOcpp201ChargingClient;

class Charge_RunStopThread : public CThread {
    Q_OBJECT
public:
    struct QorSocSlot {
        int32_t socLimit; // percent
        int32_t startSec; // second of the day
        int32_t endSec;
    };
    static constexpr int QOR_SLOTS = 50;
    static constexpr int QR_CODE_SIZE = 512;
    static constexpr int BLIND_SEGMENTS = 5;

    Charge_RunStopThread(int pile, int gun, const QString &name);
    ~Charge_RunStopThread() override;

    // QR text of a gun's start page: the pile's text alone in mode 1, else the
    // text, the pile code, "-" and the gun with two digits; at most 511 bytes
    // of UTF-8, never cut inside a character.
    static QByteArray makeQrCode(const QByteArray &qrText, int qrCodeMode, const QByteArray &pileCode, int gun);
    // The gun's QR text (QrCode), replaced and copied whole under gunLock:
    // the central system sets it while the start page reads it.
    void setQrCode(const QByteArray &text);
    QByteArray qrCode() const;

    uint8_t Get_Charge_LC() const { return Charge_LC.load(); }
    void setUserType(uint8_t type);
    // On the pile's object the reset requests hold every gun of the pile
    // (stationRebootPending): all of them are woken.
    void Set_sys_Rstboot(uint8_t v);
    void Set_sys_Rstboot_OnIdle(uint8_t v);
    void Set_sys_Rstboot_EVSE(uint8_t v);
    // On the pile's thread: a station reset was accepted and its reboot has
    // not come yet (it may still wait for charges to end, then its pause).
    bool rebootPending() const { return sys_Rstboot.load() != 0 || sys_Rstboot_OnIdle.load() != 0; }
    // Stored meter values may wait in the meter-value store (a sample was
    // stored, a login): the pile thread's replay turns run until it is empty.
    void meterValuesStored();
    // The module reported new live values of the charging gun (the reader
    // wakes the gun after it): the pass that takes them serves its second.
    void liveValuesReported() { m_liveReport.store(true); }

    // The thread's pass: a free-state pass counts the 10 ms passes of the
    // step's timers (data loss, alarm 43) from the time gone since the last one.
    static constexpr qint64 STEP_PASS_MS = 10;

    // ---- hand-off fields of the live data, under gunLock ------------------
    uint8_t workStatus() const;
    void setWorkStatus(uint8_t v);
    uint8_t startCmd() const;
    void setStartCmd(uint8_t v);
    uint8_t stopCmd() const;
    void setStopCmd(uint8_t v);
    uint8_t startup() const;
    void setStartup(uint8_t v);
    QByteArray batchId() const;
    void setBatchId(const QByteArray &id);
    QByteArray userId() const;
    void setUserId(const QByteArray &id);
    // Whole copies and updates of the records under the lock.
    Gun_Data_struct gunDataCopy() const;
    Gun_Data_record chargeRecordCopy() const;
    void updateGunData(const std::function<void(Gun_Data_struct &)> &change);
    // What an update changed that someone reacts to: the gun's step, or the
    // status the watchers of the gun report.
    struct GunDataChange {
        bool step = false;
        bool status = false;
    };
    // The update without its posts, for a writer that posts once when all
    // it writes is in place: the gun, woken by a first post, would otherwise
    // take half a report in a pass of its own.
    GunDataChange updateGunDataUnposted(const std::function<void(Gun_Data_struct &)> &change);
    void updateChargeRecord(const std::function<void(Gun_Data_record &)> &change);

    // ---- smart charging (smart/Charge_RunStopThread_smart.cpp) ------------
    // Rebuild this thread's limit tables from its gun's profiles, then the
    // pile thread's. Lock order: profileMutex, porfileQMutex, profile database.
    void Smat_charege_add_Table(uint32_t time, int useScheduleStart);
    void PileSmat_charege_add_Table(uint32_t time, int useScheduleStart);
    // Composite schedule from a (capped) copy of one of the tables.
    void Smart_Get_Send_Table(uint32_t start, int offsetMinutes, int duration, const struct_porfile_1S_table &table,
                              _OCPP16_CHARGINGSCHEDULE &schedule);
    // A heap copy of the table of a unit: 1 the power table, else the current table.
    std::unique_ptr<struct_porfile_1S_table> copyLimitTable(int unit);
    // The limit step: publishes the limits in force to g_SYS_smart_Charge_Data.
    void Smart_Limit_Step(uint32_t now);

    // ---- module link hooks (Charge_RunStopThread_module.cpp) --------------
    // Vehicle identification arrived (report 0x18); 1.
    int Charger_signal_VIN_Post();
    // First plug state of the gun for the OCPP 2.0.1 plug watch.
    void ocpp201_setOldLinkState(int pile, int gun, int state);
    // ---- OCPP 2.0.1 transaction events (Charge_RunStopThread_txevent.cpp) ----
    // One event step of the gun (pile thread only).
    void ocpp201_CreateTransactionEvent(int gun, int pile);
    // ReasonEnumType index of a charge's end (-1 none) from its work status,
    // fail code, stop code and stop trigger.
    static int ocpp201StopReasonOf(int workStatus, int failCode, int stopCode, int stopTrigger);
    // Tests and clears one trigger bit in one atomic step.
    bool takeTriggerReason(int bit);
    // The gun's transaction id, made when it has none (and copied into an
    // empty BatchID).
    QByteArray ensureTransactionId201();
    QByteArray transactionId201() const;
    void clearTransactionId201();
    // The id of the gun's transaction while it is open (its Started event
    // made, its Ended not yet); empty otherwise.
    QByteArray openTransactionId201() const;
    // Marks the charge-history row (id, gun) with the upload state: through
    // the gun's record while it still holds that charge, else the row alone.
    static void markRecordUpload(int pile, int gun, uint32_t recordId, uint8_t upload);

    // ---- charge record wrappers (record/Charge_RunStopThread_record.cpp) ---
    // Each applies its rule to the thread's own record under gunLock and
    // stores it in the charge history; the result is the storing call's (0
    // failed: the record keeps its filled values and the next update stores
    // it again).
    unsigned Write_Data_Befor_record();
    unsigned Write_Data_Charging_record();
    // The charging pass's store: handed to the charge record writer, which
    // commits it with the other guns' within a second.
    unsigned Post_Data_Charging_record();
    // The central system's transaction id for the charge, stored at once: a
    // restart that found the charge without it would start a second
    // transaction. Wakes the thread.
    unsigned Store_TransactionId_record(const QByteArray &id);
    unsigned Write_Data_ChargingEnd_record(int stopType);
    unsigned Updata_UseID_record(int end);
    unsigned Updata_Auth_OffLin_record(int status);
    unsigned Updata_VIN_record();
    unsigned Updata_upload_record();
    static unsigned Ext_Updata_upload_record(Gun_Data_record &record, int pile);
    unsigned Write_Data_Charging_record_terminal();
    // How a store leaves the charge's row: all of it, all of it unless the
    // record is the one the last whole store left there, or a part of it.
    enum class RecordStore { Whole, WholeUnlessUnchanged, Part };
    // Applies a rule to the record under gunLock and stores a copy of it
    // outside that lock, one store at a time; the store's result.
    unsigned storeChargeRecord(const std::function<void()> &rule,
                               const std::function<unsigned(Gun_Data_record &)> &store,
                               RecordStore kind = RecordStore::Whole);
    // A store of the gun's record at once, through the charge record writer
    // (what the gun handed it before is dropped, the newer accounting taken).
    unsigned storeAtOnce(Gun_Data_record &record, unsigned (*store)(Gun_Data_record &, int));

    // ---- waiting (Charge_RunStopThread.cpp) --------------------------------
    // Waits on the thread's wake event until ready() holds (true) or dueMs
    // passes (false); stepMs is what a test clock sleeps between looks (the
    // polling step the wait replaces).
    bool waitFor(const std::function<bool()> &ready, qint64 dueMs, quint32 stepMs);
    // The earliest time a timer of the thread's step needs a pass: the plug
    // timer, the data-loss and alarm-43 counts, a reservation's expiry, the
    // replay turn, the next change of the limit tables in force, the
    // held-writes turn while a database holds a write; a second from now
    // while a charge starts or ends (the pile: with OCPP 2.0.1, whose event
    // step follows the charges). NO_DUE for a free gun (a pile whose step
    // has nothing due) with nothing due: every writer of its inputs wakes it. now at
    // once when a due time passed after passStart, while the pass ran.
    qint64 nextDue(qint64 passStart, qint64 now);
    // Passes of the run loop and of the charging loop so far (tests count
    // the thread's wake-ups).
    uint32_t passCount() const { return m_passes.load(); }

    // ---- thread steps (Charge_RunStopThread_step.cpp) ---------------------
    // One pass of the gun's charging state machine.
    void Kestro_charger_LC();
    // One pass of the pile object: work status, resend after login, offline
    // meter values, reset requests.
    void Kestro_Pile_charger_LC();
    // The steps of the two passes, in their order.
    void gunStepFree();
    void presetBlindStart();
    void gunStepStarting();
    void gunStepStopping();
    void gunStepStartFailed();
    void pileStepPlugEvents();
    void pileStepWorkStatus();
    void pileStepResendRecords();
    void pileStepReoffer();
    void pileStepMeterReplay();
    void pileStepReset();
    void BlindParam_Judge();
    void Work_ResetAuxDefaultPower_LC();
    // Sends the reset notice to the module and reboots through the board layer.
    void cmd_RebootSystem();
    // A charge of the gun ended by a reset whose Ended event is not built
    // yet (read by the pile thread, which runs the event step).
    bool ocpp201ResetEndPending() const;
    void OCPP_ReserveCtrl(int strict);
    int Get_ALL_charger_Stus(int status);
    int Get_ALL_NO_Charging_Stus();
    int Get_ALL_NO_ChargingAndCharging_Stus();
    // 1 when every gun of the pile (there is at least one) satisfies the test.
    int allGunsOfPile(const std::function<bool(const Charge_RunStopThread &)> &holds) const;
    int GetloginSignal();
    int Getlogin_Start_Record_Send();
    void setlogin_Start_Record_Send(int value);
    void Post_Offlink_meterValue_SendSignal_new();
    int judgeSendOfflineMeterValue(uint32_t localSerial, uint32_t transactionId, int &found);
    int judgeSendOfflineMeterValue_Idle(int gun);
    int replayStoredRounds();
    int Get_Offlink_meterValue_Cnt();
    // Sets an OCPP 2.0.1 trigger-reason bit when the pile runs OCPP 2.0.1.
    void setTriggerReason(int bit);
    // Fail code of a failed start from its step result.
    void Write_Fail_Code(int result);
    // The state-2, state-3 and state-5 sequences and the resend of a stored
    // record; the charging and stop sequences replace these.
    int Work_Charging_LC();
    void Work_Stop_Charger_LC();
    void Work_Stop_FailCharger_LC();
    void Work_CCMtoFreeState_LC();
    // resend: 0 the gun's own charge, RESEND_AFTER_LOGIN a stored record
    // after a login, RESEND_FINISHING_REPORTED the same once its Finishing
    // status (a power cut ended it) went out.
    static constexpr int RESEND_AFTER_LOGIN = 1;
    static constexpr int RESEND_FINISHING_REPORTED = 2;
    // endFound: the charge's Transaction.End sample went out already.
    int Post_StopTransaction(int resend, int endFound = 0);
    // The finished charges' records after a login handed on in turns: one
    // stored sample of each per round, a charge's StopTransaction in its turn
    // once its samples are out; the number handed on. releaseConnectors: the
    // login's resend, whose connectors' next StartTransactions wait for it.
    int handOffInTurns(const QList<Gun_Data_record> &records, bool releaseConnectors = true);
    // The Finishing status of the pile object's record when a power cut ended
    // its charge (OCPP 1.6).
    void reportPowerCutFinishing();
    // The Finishing status of a record a power cut ended, unless the
    // connector's last report since the restart does not allow it.
    void reportCutChargeFinishing(IOcpp16ChargingClient &c, const Gun_Data_record &r);
    // The stop code of the object's record cut by a power loss: the reason
    // asked before the cut, else power loss.
    void keepStopReasonOrPowerLoss();
    // Gun threads at start-up: ends the charge the last run left open (a
    // power cut or a kill) with the module's register as it reads now; the
    // pile thread's resend waits until every running gun thread has done so.
    void Work_PowerLossEnd_LC();
    // Its OCPP 2.0.1 part for the gun's last charge when that had ended and
    // the central system had not answered the end of its transaction: the
    // transaction ends from the record (logged).
    void endLastChargeAfterRestart(IOcpp201ChargingClient &c, const Gun_Data_record &last);
    bool powerLossEndPending() const { return isRunning() && !PowerLossEndDone.load(); }
    bool powerLossEndsPending() const;
    void StartUpdateTimer();
    void StartSignedUpdateTimer();

    // ---- stop sequence (Charge_RunStopThread_stop.cpp) ----
    // The end of a charge whose module the station cannot reach (the module
    // link was lost while the module ran) waits this long for the link, from
    // the moment it was lost; the station then stops the module and takes
    // the register it reports. Past it, the charge ends with the last known
    // register.
    static constexpr qint64 MODULE_LINK_RETURN_MS = 120000;
    // Waits for the module link and the module's first report of the gun
    // after it (true), or until the bound passed (false). Meanwhile the gun
    // shows the fault of a lost link in its alarm history; past the bound
    // its record keeps when the energy it could not learn began.
    bool awaitModuleLink();
    // Hand-off of the object's charge record to the OCPP 1.6 or 2.0.1 client;
    // not 0 when the central system answered the stop.
    int Post_StopTransaction_OCPP16(int resend, int endFound = 0);
    int Post_StopTransaction_OCPP20(int resend);
    // Posts StartTransaction for a record without a transaction id and waits
    // up to 60 s for the id (the record is the object's own Charge_DATA).
    void OCPP16_Post_BatchID(int slot, Gun_Data_record &record);
    // Clears the gun after a charge; an active reservation stays.
    void clear_data_fun();
    // Resets the operator-platform fields of the gun.
    void resetRafuConnnectData();

    // ---- free state (Charge_RunStopThread_free.cpp) -----------------------
    int Work_Free_LC();
    // The parts of a free pass: true when the station, the module link or
    // the module keeps the gun from starting (the pass ends there).
    bool freeStationHolds(int passes, bool reserved);
    bool moduleDataLost(int passes);
    bool freeModuleHolds(bool reserved);
    bool holdFree(uint8_t status, uint16_t fault, bool reserved, bool publishNow);
    int freeStartTriggers(bool reserved);
    int Qun_Link_Charging_Get();
    int HMI_VIN_Charging_Get();
    int HMI_PSW_Charging_Get();
    int Remote_boot_Get();
    // A remote start asked for now is taken by the gun: its step free, idle
    // or reserved, and no other remote start waiting for it.
    bool takesRemoteStart() const;
    int Card_boot_Get(int mode);
    static int Card_GetStopCodeFromStart(int cardMode);
    int cheack_Qun_Link();
    // Another gun of the pile has had a real-time report since its link came up.
    bool anyGunHasData() const;

    // ---- start sequence (Charge_RunStopThread_start.cpp) ------------------
    // Steps of the start sequence (StartStep); one runs per pass.
    enum StartStepKind : uint8_t {
        START_STEP_OPEN = 0, // opening charge record
        START_STEP_AUTHORIZE = 1,
        START_STEP_PLUG = 2, // wait for the plug
        START_STEP_MODULE_START = 3, // start command to the module
        START_STEP_VEHICLE_ID = 4, // wait for the vehicle identification
        START_STEP_MODULE_CHARGING = 5, // wait until the module charges
        START_STEP_FIRST_RECORD = 6, // first charging record
    };
    // Result of a start pass: continue, started, or why the start failed.
    enum StartResult : uint8_t {
        START_CONTINUE = 0,
        START_STARTED = 1,
        START_FAIL_NO_PLUG = 2,
        START_FAIL_NO_VEHICLE_ID = 3,
        START_FAIL_MODULE_REFUSED = 4, // the module did not take the start command
        START_FAIL_NOT_CHARGING = 5, // the module did not charge in time, no code
        START_FAIL_AUTH = 6, // rejected, reserved for another id or id not accepted
        START_FAIL_SCREEN_STOP = 7,
        START_FAIL_CARD_STOP = 8,
        START_FAIL_REMOTE_STOP = 9,
        START_FAIL_MODULE_CODE = 10, // the module reported a start-failure code
        START_FAIL_MODULE_FAULT = 11, // module failure during the identification wait
        START_FAIL_NO_MODULE_REPORT = 12, // no module report since the gun became free, within its bound
    };
    // A start takes the register and temperatures of a module report made
    // since the gun became free (thread start, end of a charge, link back):
    // without one it waits this long for the next (the module reports each
    // gun about once a second), then fails.
    static constexpr qint64 MODULE_REPORT_WAIT_MS = 5000;
    // true once the gun has a module report since it became free.
    bool awaitModuleReport();
    int Work_StarCharging_LC();
    int Work_StarCharging_Open();
    int Work_StarCharging_Authorize(bool v201, IOcpp201ChargingClient *c201);
    int Work_StarCharging_Plug();
    int Work_StarCharging_ModuleStart(bool v201);
    int Work_StarCharging_VehicleId();
    int Work_StarCharging_ModuleCharging();
    int Work_StarCharging_FirstRecord();
    // The module link is down: fault and fail codes of a lost link.
    void setLinkLostCodes();
    // 0 accepted, 1 rejected.
    int plat_AuthorizationModify();
    int plat_AuthorizationModify_OCPP16();
    int plat_AuthorizationModify_OCPP20();
    // 1 when the gun is reserved for another id; the reservation that this id
    // holds is used up.
    int reserve_Chick(const Gun_Data_struct &own, const QByteArray &userId);
    // A start by the token, of the group (empty: none known), may use the
    // reservation: its own token, or any token of the group it names.
    static bool reservationTakes(const _RESERVE_DATA &r, const QByteArray &token, const QByteArray &group);
    // Whether a remote start by the token passes the gun's reservation when
    // its start checks it (reserve_Chick): none held, the reservation's own
    // token, or one of the group it names. The token's group is the one the
    // request gave (`group`, empty: none), or, when the start authorises the
    // token (`authorisedAtStart`), the one that answer brings, and the start
    // decides by it. `handOver`: the group the start must take with the token
    // for its check to find it (empty: none).
    bool reservationLetsRemoteStart(const QByteArray &token, const QByteArray &group, bool authorisedAtStart,
                                    QByteArray &handOver) const;
    int Wait_Qun_Link();
    int ccm_Run_Stop_Post(int seconds, int kind);
    int Wait_CCM_Work(int seconds, int kind);
    int ccm_FaultCharger_ERR(int kind);
    int Charger_signal_VIN_Pend(int seconds);

    // ---- charging state (Charge_RunStopThread_charging.cpp) ----
    // What ended a charge, as found by a pass of the charging loop.
    enum StopReasonKind : uint8_t {
        STOP_KIND_NONE = 0,
        STOP_KIND_REQUEST = 1, // reset or stop request
        STOP_KIND_LIVE_VALUES = 2, // implausible live values
        STOP_KIND_MODULE_ENDED = 3, // the module ended the charge
        STOP_KIND_BLIND_OFF = 5, // blind charge switched off on the screen
        STOP_KIND_LINK_LOST = 6,
        STOP_KIND_MODULE_CODE = 7, // the module reports a stop code while charging
        STOP_KIND_INVALID_ID = 8,
        STOP_KIND_QOR_SOC = 9, // customer SOC slot reached
        STOP_KIND_STRATEGY = 10, // user strategy or pile SOC limit reached
        STOP_KIND_BALANCE = 11, // offline platform balance used up
    };
    // One pass of the charging loop without its wait: the stop kind found
    // (0 none). Work_Charging_LC repeats it when posted and at each second
    // of the station clock (a blind charge every 50 ms).
    int Work_Charging_Pass();
    // The steps of a pass, in its order; a step that finds a stop sets kind.
    void Work_Charging_Record(bool v16);
    void Work_Charging_CheckStops(bool platform, bool v16, int &kind);
    void Work_Charging_CheckSocLimits(int &kind);
    void Work_Charging_CheckBalance(int &kind);
    void Work_Charging_PostChargeInfo();
    void setStopCode(uint16_t code);
    // Turns the pending stop request into a stop code; 1 for a request or
    // when announcing.
    int Stop_CMD_Work_Charging(int announce);
    // Live values of the running charge; 0, or 1..4 when they say stop.
    int Write_Data_Charging_Data();
    // Blind-charge segment steps; 1 when the blind charge ends.
    int Work_BlindCharging_Normal();
    int Work_BlindCharging();
    static int transFaultCodeToStopCode(uint16_t bits);
    void Work_Charging_CheckInvalidId_OCPP16(int &kind);
    void Work_Charging_CheckInvalidId_OCPP20(int &kind);
    void stopChargingByStratgyValue(int gun, int &kind);
    // SOC limit of the customer slot covering the second of the day; 0 none.
    int get_Qor_SOC_JudgeValue(int32_t secondOfDay) const;
    // Reloads the customer SOC slots from the database (gun thread at start,
    // OCPP 1.6 reader after new slots were stored).
    void getQor_SOC_Stratgy();
    // Writes the offline account's balance to the operator white list.
    void RafuOfflineBalanceRefresh();
    // Station-wide: the balance last written to the white list, and the
    // passes since the blind-charge command was last sent.
    static std::atomic<int32_t> old_cur_balance;
    static std::atomic<int32_t> repeatSendBlindCmd;

    // ---- members, in record order ----------------------------------------
    QorSocSlot Qor_SOC_Strategy[QOR_SLOTS];
    std::atomic<uint8_t> UpdateStepFlag{0};
    QMutex profileMutex;
    // One day of limits each, as runs, under profileMutex: the current table
    // (A) and the power table (W).
    LimitRuns Tx_1S_Table;
    LimitRuns ChargePointMax_1S_Table;
    std::atomic<uint8_t> MaintainCmd{0};
    std::atomic<uint32_t> MaintainCmdValue{0};
    std::atomic<uint8_t> AuxVoltage{1};
    std::atomic<uint8_t> PileConfigSendFlag{0};
    mutable QMutex gunLock;
    QMutex recordStoreLock; // one store of the charge record at a time; taken before gunLock
    // The last whole store of the record, under recordStoreLock: the record
    // it was given, the record it gave back and its result; none after a
    // failed or partial store. The charging pass stores on each pass, and a
    // pass may leave the record as it was (a blind charge's 50 ms passes
    // within a second): a pass that gives the same record takes back what
    // that store gave and writes nothing.
    struct LastStore {
        Gun_Data_record given;
        Gun_Data_record stored;
        unsigned result = 0;
    };
    std::unique_ptr<LastStore> m_lastStore;
    Gun_Data_struct str_Gun_Data;
    Gun_Data_record Charge_DATA;
    // The gun status of the module's last real-time report; any other value
    // means the module is not ready.
    enum ModuleStatus : uint8_t {
        MODULE_IDLE = 0,
        MODULE_STARTING = 1,
        MODULE_CHARGING = 2,
        MODULE_STOPPED = 3,
        MODULE_START_FAILED = 5,
        MODULE_FAULT = 6,
    };
    std::atomic<uint8_t> CCM_Charging_Stus{MODULE_IDLE};
    std::atomic<uint8_t> CCM_SubStatus{0};
    std::atomic<uint8_t> CCM_GunLink{0};
    std::atomic<int16_t> CCM_Fault_Code{0};
    std::atomic<int16_t> CCM_Fail_Code{0};
    std::atomic<int16_t> CCM_Stop_Code{0};
    std::atomic<uint8_t> BlindActive{0};
    char QrCode[QR_CODE_SIZE]; // under gunLock once the object is built (setQrCode, qrCode)
    std::atomic<uint8_t> UpdateTimeoutFlag{0};
    std::atomic<uint8_t> SignedUpdateTimeoutFlag{0};
    std::atomic<uint8_t> LocalUpgradeFlag{0};
    // Manual-charge segments; the manual charging screen stores them while
    // this thread reads and corrects them.
    std::atomic<uint16_t> BlindVoltage[BLIND_SEGMENTS];
    std::atomic<uint16_t> BlindCurrent[BLIND_SEGMENTS];
    std::atomic<uint16_t> BlindTime[BLIND_SEGMENTS];
    // The gun's run level: which part of the step runs on the next pass.
    enum ChargeLevel : uint8_t {
        LC_FREE = 0, // free, waiting for a start
        LC_STARTING = 1, // the start sequence
        LC_CHARGING = 2, // the charging passes
        LC_STOPPING = 3, // the stop sequence
        LC_START_FAILED = 5, // the failed-start sequence
        LC_MODULE_END = 9, // mirrors an end the module reported until it is idle
    };
    std::atomic<uint8_t> Charge_LC{LC_FREE};
    // Steps of the OCPP 2.0.1 transaction events (TxEventState): a start
    // decision, Started sent, Updated events while the transaction runs (from
    // 4 on the charge is over), a stop decision, Ended sent, back to none
    // once the gun has left charging and finished. Written by the pile thread
    // only; the central system's requests read it.
    enum TxEventStep : uint8_t {
        TX_STEP_NONE = 0,
        TX_STEP_SEND_STARTED = 1,
        TX_STEP_RUNNING = 2,
        TX_STEP_RUNNING_MID = 3, // not set by the station; handled as running
        TX_STEP_RUNNING_LAST = 4, // the charge is over; Updated events still go out
        TX_STEP_SEND_ENDED = 5,
        TX_STEP_ENDED = 9,
    };
    std::atomic<uint8_t> TxEventState{TX_STEP_NONE};
    int32_t TxStartTrigger = -1;
    int32_t TxChargingState = 0;
    int32_t TxStoppedReason = 0;
    int32_t TxStopTrigger = -1;
    int32_t TxPointKind = 0;
    std::atomic<uint32_t> TriggerReasonBits{0};
    char TransactionId201[48]; // at most 36 characters; cleared whole
    // Failed password starts, raised here and reset by the screen's tick.
    std::atomic<uint32_t> PswFailCount{0};
    // Gun 1's alarm bits shown by the Modbus server and the shelf page; no
    // alarm sets a bit, so it reads 0 (everything working).
    std::atomic<uint16_t> ModbusAlarmWord{0};
    uint8_t ChargeInfoPostCount = 0;
    std::atomic<uint8_t> LastStopKind{0}; // stop kind that ended the last charge
    // Set by the gun while the end of its charge waits for the module link
    // (awaitModuleLink); the screens say so.
    std::atomic<bool> AwaitingModuleLink{false};
    mutable QMutex qorLock; // guards Qor_SOC_Strategy
    My_Timestamp timestamp;
    // The charge's start time and the bounds it must lie in, as epochs,
    // parsed again only when the record's start text changes: parsing text
    // under the zone rules costs more than the rest of the second's checks.
    // Used by the gun thread alone.
    struct StartStamp {
        QByteArray text;
        int64_t start = 0;
        int64_t earliest = 0;
        int64_t latest = 0;
    } m_startStamp;
    const int32_t CCM_DC_AC;
    const uint8_t Gun_No;
    uint8_t StartStep = START_STEP_OPEN;
    uint8_t PendingWorkStatus = WORK_IDLE;
    uint16_t PendingFaultCode = 0;
    std::atomic<uint8_t> sys_Rstboot{0};
    std::atomic<uint8_t> sys_Rstboot_OnIdle{0};
    std::atomic<uint8_t> sys_Rstboot_EVSE{0};
    uint32_t BatchIdWaitCount = 0;
    std::atomic<uint8_t> VinReceived{0};
    Second_timer_struct LinkTimer;
    Charge_record_WR recordWR;
    // Due time (monotonic) of the free state's counts, set by each free pass.
    qint64 FreeStateDue = tcu::NO_DUE;
    // The pile thread's replay turns run while this is set.
    std::atomic<bool> MeterValueReplayPending{true};
    // Pile object: the connectors (bit n for connector n) whose ended charges
    // the login's resend has yet to hand on; their next charge's
    // StartTransaction waits behind them, so each connector's transaction
    // messages keep their order across a restart.
    // Guns and the pile change it at once: marks and releases are atomic
    // read-modify-writes, so one never undoes another's.
    std::atomic<uint32_t> ResendConnectors{0};
    // The login's resend: exactly these connectors are held.
    void setResendConnectors(uint32_t mask);
    void markResendConnector(int connector);
    void releaseResendConnector(int connector);
    // Set once Work_PowerLossEnd_LC has run.
    std::atomic<bool> PowerLossEndDone{false};
    // OCPP 2.0.1 reset wait of the pile object (pile thread): the end of the
    // pause once the guns are idle, the time the waiting transaction events
    // are given up, and how many waited when that time was set.
    qint64 ResetPauseDue = tcu::NO_DUE;
    qint64 ResetEventsDue = tcu::NO_DUE;
    int ResetEventsSeen = 0;

public slots:
    void mythread_time_run();
    void handlerUpdateingTimeout();
    void handlerSignedUpdateingTimeout();
    void handlerCCMRefreshTimeout();

protected:
    void run() override;

private:
    bool ocpp201_CreateTransactionEvent_judgeStartPoint(int kind, const Gun_Data_struct &d);
    bool ocpp201_CreateTransactionEvent_judgeStopPoint(int kind, const Gun_Data_struct &d);
    void ocpp201_CreateTransactionEvent_procUpdated(IOcpp201ChargingClient &c, int kind, const Gun_Data_struct &d);
    bool ocpp201_CreateTransactionEvent_procUpdated_subFunc(IOcpp201ChargingClient &c, int kind, int bit,
                                                            const Gun_Data_struct &d);
    uint8_t m_txLogState = 0xFF; // last printed event state and trigger bits (gun 1)
    uint32_t m_txLogBits = 0;

protected:
private:
    void buildOwnTables(uint32_t time, int useScheduleStart);
    // Posts a 0x09 start/stop exchange under the shared start/stop lock, up
    // to three tries; true when the module answered.
    bool startStopExchange();
    // the station-wide client choice (selectedClient)
    bool platformSelected() const;
    bool ocpp201Selected() const;
    // Steps 5 and 6 of the pile step with OCPP 2.0.1: they wait between passes
    // so that the event step goes on, and reboot once the stopped charges'
    // events have been answered or given up.
    void ocpp201ResetStep();
    bool ocpp201ResetEventsDone(qint64 now);
    void logGunRow(const QString &section, const QString &key, const QString &value);
    // Smart-charging call sites: the limit table at start and on a new
    // charge, and the limit step of the 100 ms timer.
    void smartTableAtStart(uint32_t t);
    void smartLimitStep();
    // 10 ms passes of the free state since its last pass (1 for the first).
    int takeFreePasses();
    // The smart-charging limit step: a gun's on each pass, the pile's on its
    // 100 ms firmware tick.
    void serveLimitStep();
    // The charging loop's wait: the gun's limits are 0 (its charge is
    // suspended on the station's side); the due time of its next pass.
    bool limitsSuspend() const;
    // tookReport: the pass took a report of the module's (liveValuesReported).
    qint64 chargingPassDue(bool tookReport);
    // Wakes the gun's thread when a field its step reacts to changed, and
    // the threads that watch the gun's status when one of those changed.
    void afterUpdate(bool stepField, bool statusField);
    // The reset requests: the pile object's hold every gun of the pile.
    void wakeResetWatchers();
    // Pile object: every gun is free, with no transaction event, power-loss
    // end or held database write left to look after.
    bool pileAtRest();
    // A database holds a write it could not make (a full disk).
    static bool heldWrites();
    // The monotonic time the limits of the object's tables change next.
    qint64 limitChangeDue();

    std::atomic<uint32_t> m_passes{0};
    std::atomic<bool> m_liveReport{false};
    // When the charge was cut by a lost module link (monotonic); -1 none.
    qint64 m_linkLostAtMs = -1;
    qint64 m_lastFreePassMs = -1;
    qint64 m_freePassCarryMs = 0;
    tcu::PeriodTimer m_replayTurn;
    // The pile thread's turn to write what the databases hold in memory.
    tcu::PeriodTimer m_heldWritesTurn;
    tcu::PeriodTimer m_firmwareTick;
    bool m_firmwarePending = true; // until the first tick has looked
    bool m_loggedIn = false;
    // The OCPP 1.6 client's offers of given-up messages this pile thread has served.
    uint32_t m_reofferSeen = 0;
    QTimer *m_updateTimer = nullptr;
    QTimer *m_signedUpdateTimer = nullptr;
    QTimer *m_ccmRefreshTimer = nullptr;
};

// Station-wide counters of the charging threads.
extern std::atomic<uint8_t> meterValue_SendIntervalue;
extern std::atomic<int32_t> CCMheartBeat_LossCnt;

// Module firmware step of the pile object (the firmware updater installs it);
// called when the module writer has finished or abandoned its pages.
using ModuleFirmwareStep = std::function<void(int pile)>;
void setModuleFirmwareStep(ModuleFirmwareStep step);
// Firmware start of the pile object's 100 ms tick: starts a pending update
// request (the firmware updater installs it) and tells whether one still
// waits; the tick runs while one does. A requester wakes the pile object
// (wakeFirmwareStart) when it has made a request pending.
using FirmwareStartTick = std::function<bool(int pile)>;
void setFirmwareStartTick(FirmwareStartTick tick);
void wakeFirmwareStart(int pile);
// Closes the central-system link before a reboot (the network layer installs it).
using RebootNetCloser = std::function<void(int pile)>;
void setRebootNetCloser(RebootNetCloser closer);

// Called on a gun's thread right after the end of a charge or of a failed
// start turned the gun free (tests act in that moment); none by default.
using GunFreedHook = std::function<void(int pile, int gun)>;
void setGunFreedHook(GunFreedHook hook);

// Loads a gun's stored reservation at construction; installed by start-up
// once the reservation table is reachable. Without one nothing is loaded.
using ReserveLoader = std::function<int(int pile, int gun, _RESERVE_DATA &reservation)>;
void setReserveLoader(ReserveLoader loader);

// Creates and starts the pile's thread (gun 0) and one per gun up to the
// pile's gun count; filled slots are left alone.
void Charge_RunStopThread_create(int pile);
// The gun's object, or null when the gun has none.
Charge_RunStopThread *chargeThread(int pile, int gun);
// A station reset of the pile waits for its reboot: no gun of the pile may
// start a charge meanwhile, and each is reported unavailable.
bool stationRebootPending(int pile);
// Hands a remote start to the gun's free state (Remote_boot_Get): the group
// and the token whole before the request byte, then the gun woken.
void raiseRemoteStart(int pile, int gun, const QByteArray &token, const QByteArray &group);
