/*
 * Receives, stores and reports charging profiles. The handlers run with the read thread: they
 * parse a request, change or query the database, have the guns rebuild their limit tables, and
 * post a status block to a slot. The matching encoder, run with the write thread, takes a copy of
 * that block and writes the answer. GetChargingProfiles also fills a queue per pile, guarded by a
 * mutex, from which encodeSendBuf43 sends one report at a time, posting its own signal again until
 * the queue is empty.
 */
#include "Ocpp201ChargingProfiles.h"

#include "CDb.h"
#include "COcpp201Util.h"
#include "COcpp20PlatFormReadThread.h"
#include "COcpp20PlatFormWriteThread.h"
#include "Ocpp201Components.h"
#include "Ocpp201Log.h"
#include "Ocpp201ProfileRecords.h"
#include "OcppAnswerBlock.h"
#include "gun/Charge_RunStopThread.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "runtime/Clock.h"
#include "runtime/My_Timestamp.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

namespace ocpp201profiles {

namespace {

// These codes travel in byte 0 of the answer block, from where the encoders copy them into the
// response status.
constexpr uint8_t kAccepted = 0;
constexpr uint8_t kRefused = 1; // Rejected, Unknown or NoProfiles
constexpr int kSourceCso = 3;

// Shared by the read thread, which appends, and the write thread, which takes from the front. The
// deque may be touched only under the lock; a report popped from it belongs to the taker alone, so
// it can be encoded after the lock is released.
struct ReportQueue {
    QMutex lock;
    std::deque<std::unique_ptr<_OCPP201_CMD43_ReportChargingProfilesRequest>> reports;
};

ReportQueue &reportQueue(int pile)
{
    static ReportQueue queues[PILE_COUNT];
    // An index out of range falls back to queue 0, so the reference returned is valid for any
    // argument.
    return queues[pile >= 0 && pile < PILE_COUNT ? pile : 0];
}

// Clamps the configured count to 0..MAX_GUNS, so loops over it stay within the range gunThread
// accepts.
int gunCount(int pile)
{
    const int n = g_SYS_pileparam[pile].Qun_Cnt;
    return std::min(std::max(n, 0), MAX_GUNS);
}

// Hands an answer from the read thread to the write thread: the request's raw id and the status go
// into a block, and the signal makes the encoder for the action run on that slot. Extra data is
// copied behind them for an encoder that needs part of the request. The size is not checked here,
// so the caller must keep extra within the block's data area, and slot must fit a byte.
void answer(COcpp20PlatFormReadThread &r, const OcppMessage &m, int slot, int action, uint8_t status,
            const void *extra = nullptr, size_t extraSize = 0)
{
    SignalArgBlock b = ocpp::answerBlock(m.rawId, status);
    if (extra)
        std::memcpy(b.data(), extra, extraSize);
    r.OCPP20_SendSignal_Post(uint8_t(slot), uint8_t(action), b.bytes);
}

// Needed after a change at station level, since one such profile affects the limits of every gun.
// Gun numbers start at 1; entry 0 stands for the station.
void rebuildGuns(int pile, uint32_t now)
{
    for (int g = 1; g <= gunCount(pile); ++g)
        Smat_charege_add_Table(pile, now, 0, g);
}

bool rateUnitAllowed(int pile, int unit)
{
    const QByteArray allowed = ocpp201Text(ocpp20_Components[pile].SmartChargingCtrlr.RateUnit);
    // An unset RateUnit leaves the choice open and admits either unit.
    if (allowed.isEmpty())
        return true;
    if (allowed == "A")
        return unit == RATE_UNIT_A;
    if (allowed == "W")
        return unit == RATE_UNIT_W;
    return false;
}

// Stores one profile under the given EVSE. setByPlie is 1 for the copies that storeStationDefault
// makes on the guns and 0 for a profile stored where the request put it. Only a result above zero
// counts as stored.
bool saved(const _OCPP201_ChargingProfileType &p, int evse, int pile, int setByPlie)
{
    return CDb::saveProfile201(p, evse, pile, kSourceCso, setByPlie) > 0;
}

void printStoreFailure(int evse) { ocpp201::console(QStringLiteral("!!!-1--handleRecvBuf51--%1-!!!").arg(evse)); }

// The station-wide default and its copy on every gun, all or none: when one
// store fails the rows already stored are removed again.
bool storeStationDefault(const _OCPP201_ChargingProfileType &p, int pile, uint32_t now)
{
    const int guns = gunCount(pile);
    for (int evse = 0; evse <= guns; ++evse) {
        if (saved(p, evse, pile, evse == 0 ? 0 : 1))
            continue;
        // Removes the rows stored before the failure. With two guns and a failure at EVSE 2, the
        // rows of EVSE 0 and 1 are deleted; a failure at EVSE 0 leaves nothing to undo.
        for (int undo = 0; undo < evse; ++undo)
            CDb::deleteProfile201(p.id, p.chargingProfilePurpose, undo, p.stackLevel, pile);
        // a profile these stores replaced is gone: the tables must not keep it
        if (evse > 0)
            rebuildGuns(pile, now);
        return false;
    }
    return true;
}

// Checks the gun number before the lookup. The result may be null, so callers test it first.
Charge_RunStopThread *gunThread(int pile, int gun)
{
    return gun >= 0 && gun <= MAX_GUNS ? chargeThread(pile, gun) : nullptr;
}

} // namespace

void Smat_charege_add_Table(int pile, uint32_t time, int flag, int gun)
{
    if (Charge_RunStopThread *t = gunThread(pile, gun))
        t->Smat_charege_add_Table(time, flag);
}

// Only queues the report. The caller must post the ReportChargingProfiles signal afterwards, never
// before, or the send thread could find the queue empty and clear the signal.
void reportQueueAppend(int pile, std::unique_ptr<_OCPP201_CMD43_ReportChargingProfilesRequest> report)
{
    ReportQueue &q = reportQueue(pile);
    QMutexLocker lock(&q.lock);
    q.reports.push_back(std::move(report));
}

// The count is a snapshot: the other thread may change the queue as soon as the lock is released.
int reportQueueSize(int pile)
{
    ReportQueue &q = reportQueue(pile);
    QMutexLocker lock(&q.lock);
    return int(q.reports.size());
}

void reportQueueClear(int pile)
{
    ReportQueue &q = reportQueue(pile);
    QMutexLocker lock(&q.lock);
    q.reports.clear();
}

// ---- SetChargingProfile ----------------------------------------------------------

void handleRecvBuf51(COcpp20PlatFormReadThread &r, const OcppMessage &m)
{
    const int pile = r.pileIndex();
    if (pile < 0 || pile >= PILE_COUNT)
        return;
    auto req = std::make_unique<_OCPP201_CMD51_SetChargingProfileRequest>();
    // Set before parsing, so that a field the parser does not write holds a default.
    ocpp201ProfileDefaults(req->chargingProfile);
    COcpp201Util::parseJson51(m.payload, *req);
    const uint32_t now = uint32_t(tcu::nowSecs());
    _OCPP201_ChargingProfileType &p = req->chargingProfile;
    // Converted before anything is stored, so the saved rows and the tables built from them use
    // station time. Schedule entries with a negative id are unused and are skipped.
    COcpp201Util::toStationTime(p.validFrom);
    COcpp201Util::toStationTime(p.validTo);
    for (_OCPP201_ChargingScheduleType &s : p.chargingSchedule)
        if (s.id >= 0)
            COcpp201Util::toStationTime(s.startSchedule);

    const int guns = gunCount(pile);
    const int evse = req->evseId;
    // A refused EVSE is answered through slot 0, because the number from the request may be no
    // valid slot.
    if (!rateUnitAllowed(pile, p.chargingSchedule[0].chargingRateUnit) || evse < 0 || evse > guns) {
        answer(r, m, 0, OCPP_201_CMD_SetChargingProfile, kRefused);
        return;
    }
    int &duration = p.chargingSchedule[0].duration;
    // A duration of 0 or above a day becomes SMART_DAY_SECS, the length of a gun's limit table;
    // 3600 stays as it is.
    if (duration == 0 || duration > SMART_DAY_SECS)
        duration = SMART_DAY_SECS;

    switch (p.chargingProfilePurpose) {
    case PROFILE201_STATION_MAX: {
        // The limit covers the whole station, so a request that names a single gun is refused.
        if (evse != 0) {
            answer(r, m, evse, OCPP_201_CMD_SetChargingProfile, kRefused);
            return;
        }
        const bool ok = saved(p, 0, pile, 0);
        if (ok)
            rebuildGuns(pile, now);
        answer(r, m, 0, OCPP_201_CMD_SetChargingProfile, ok ? kAccepted : kRefused);
        return;
    }
    case PROFILE201_TX_DEFAULT: {
        // EVSE 0 stores the default for the station and for each gun, and all tables follow; any
        // other EVSE changes one gun and rebuilds only its table.
        const bool ok = evse == 0 ? storeStationDefault(p, pile, now) : saved(p, evse, pile, 0);
        if (!ok)
            printStoreFailure(evse);
        else if (evse == 0)
            rebuildGuns(pile, now);
        else
            Smat_charege_add_Table(pile, now, 0, evse);
        answer(r, m, evse, OCPP_201_CMD_SetChargingProfile, ok ? kAccepted : kRefused);
        return;
    }
    case PROFILE201_TX: {
        if (evse == 0) {
            answer(r, m, 0, OCPP_201_CMD_SetChargingProfile, kRefused);
            return;
        }
        Charge_RunStopThread *gun = gunThread(pile, evse);
        const bool charging = gun && gun->workStatus() == WORK_CHARGING;
        // A profile that names a transaction must match the one running on the gun; without a
        // transactionId it applies to whatever the gun is charging now.
        const bool sameTransaction = !p.transactionId[0] || (gun && gun->batchId() == QByteArray(p.transactionId));
        if (!charging || !sameTransaction) {
            answer(r, m, evse, OCPP_201_CMD_SetChargingProfile, kRefused);
            return;
        }
        // Stored only after the charging check, so a refused profile leaves no row behind.
        const bool ok = saved(p, evse, pile, 0);
        if (ok)
            Smat_charege_add_Table(pile, now, 0, evse);
        answer(r, m, evse, OCPP_201_CMD_SetChargingProfile, ok ? kAccepted : kRefused);
        return;
    }
    default:
        answer(r, m, evse, OCPP_201_CMD_SetChargingProfile, kRefused);
        return;
    }
}

// Turns the block posted by handleRecvBuf51 into the answer. The slot must be the one the handler
// posted to, as the block is looked up by slot and action.
void encodeSendBuf51(COcpp20PlatFormWriteThread &w, int slot)
{
    SignalArgBlock b = w.argBlockCopy(slot, OCPP_201_CMD_SetChargingProfile);
    _OCPP201_CMD51_SetChargingProfileResponse a;
    a.status = b.bytes[0];
    w.writeCallResult(OCPP_201_CMD_SetChargingProfile, ocpp::blockRawId(b), COcpp201Util::encodeJson51(a));
}

// ---- ClearChargingProfile --------------------------------------------------------

void handleRecvBuf07(COcpp20PlatFormReadThread &r, const OcppMessage &m)
{
    const int pile = r.pileIndex();
    if (pile < 0 || pile >= PILE_COUNT)
        return;
    _OCPP201_CMD07_ClearChargingProfileRequest req;
    COcpp201Util::parseJson07(m.payload, req);
    // The result decides the answer: true gives Accepted, false the refused code, which stands for
    // Unknown here.
    const bool deleted =
        CDb::deleteProfile201(req.chargingProfileId, req.chargingProfilePurpose, req.evseId, req.stackLevel, pile);
    // Runs for all guns whatever the request named, because its criteria may match profiles on
    // several of them.
    rebuildGuns(pile, uint32_t(tcu::nowSecs()));
    answer(r, m, 0, OCPP_201_CMD_ClearChargingProfile, deleted ? kAccepted : kRefused);
}

void encodeSendBuf07(COcpp20PlatFormWriteThread &w, int slot)
{
    SignalArgBlock b = w.argBlockCopy(slot, OCPP_201_CMD_ClearChargingProfile);
    _OCPP201_CMD07_ClearChargingProfileResponse a;
    a.status = b.bytes[0];
    w.writeCallResult(OCPP_201_CMD_ClearChargingProfile, ocpp::blockRawId(b), COcpp201Util::encodeJson07(a));
}

// ---- GetCompositeSchedule --------------------------------------------------------

void handleRecvBuf20(COcpp20PlatFormReadThread &r, const OcppMessage &m)
{
    const int pile = r.pileIndex();
    if (pile < 0 || pile >= PILE_COUNT)
        return;
    _OCPP201_CMD20_GetCompositeScheduleRequest req;
    COcpp201Util::parseJson20(m.payload, req);
    if (req.evseId < 0 || req.evseId > gunCount(pile)) {
        answer(r, m, 0, OCPP_201_CMD_GetCompositeSchedule, kRefused);
        return;
    }
    // The setting names the unit that is not offered: with W in it, a request in A passes and one
    // in W is refused. A unit that is neither of the two is refused as well.
    const QByteArray notOffered = ocpp20_Components[pile].chargingRateUnitNotSupportText();
    const bool offered = (req.chargingRateUnit == RATE_UNIT_W && notOffered != "W")
                         || (req.chargingRateUnit == RATE_UNIT_A && notOffered != "A");
    const Ocpp201CompositeBlock block{req.chargingRateUnit, req.duration, req.evseId};
    // The EVSE serves as slot, and encodeSendBuf20 picks the gun thread by it.
    answer(r, m, req.evseId, OCPP_201_CMD_GetCompositeSchedule, offered ? kAccepted : kRefused, &block, sizeof block);
}

// Computes the composite schedule while encoding: it has the gun rebuild its table, takes the
// table in the requested unit, caps it at the gun's own maximum and condenses it into periods. A
// refused request, or a slot without a thread, gets the refused status and no schedule.
void encodeSendBuf20(COcpp20PlatFormWriteThread &w, int slot)
{
    SignalArgBlock b = w.argBlockCopy(slot, OCPP_201_CMD_GetCompositeSchedule);
    Ocpp201CompositeBlock request;
    std::memcpy(&request, b.data(), sizeof request);
    auto a = std::make_unique<_OCPP201_CMD20_GetCompositeScheduleResponse>();
    a->status = b.bytes[0];
    const int pile = w.pileIndex();
    Charge_RunStopThread *thread = gunThread(pile, slot);
    if (a->status == kAccepted && thread) {
        // This one time base goes to the table rebuild, scheduleStart and the periods, so all
        // three describe the same day.
        const uint32_t t = uint32_t(tcu::nowSecs() - 1);
        // Must come before copyLimitTable, or the answer would be made from a table with an older
        // start.
        Smat_charege_add_Table(pile, t, 0, slot);
        const int unit = request.chargingRateUnit;
        std::unique_ptr<struct_porfile_1S_table> table = thread->copyLimitTable(unit);
        const int office = g_SYS_pileparam[pile].SYS_officetime;
        My_Timestamp().MY_timestamp_to_Utctime(office, t, a->scheduleStart);
        if (slot > 0) {
            const _SYS_Qun_PARAM &gun = g_SYS_QunPARAM[gunIndex(pile, slot)];
            // The table is in W or A, the parameters are not: a Gun_Max_PW of 120 gives 120000 W
            // and a Gun_Max_Cur of 2500 gives 250 A. Slot 0 has no gun parameters and is not
            // capped.
            const float max = unit == RATE_UNIT_W ? float(gun.Gun_Max_PW) * 1000.0f : float(gun.Gun_Max_Cur / 10);
            for (int e = 0; e < SMART_DAY_SECS; ++e)
                if (table->limit[e] > max)
                    table->limit[e] = max;
        }
        // the table covers one day from t
        const int duration = std::min(std::max(request.duration, 0), SMART_DAY_SECS);
        _OCPP16_CHARGINGSCHEDULE schedule;
        thread->Smart_Get_Send_Table(t, office, duration, *table, schedule);
        // Ensures at least one period: it starts at 0 with the limit of the table's first second
        // and three phases.
        if (schedule.chargingSchedulePeriod.isEmpty())
            schedule.chargingSchedulePeriod.append({0, table->limit[0], 3});
        a->evseId = request.evseId;
        a->duration = duration;
        a->chargingRateUnit = unit;
        const int n = schedule.chargingSchedulePeriod.size();
        for (int i = 0; i < n && i < OCPP201_COMPOSITE_PERIODS_MAX; ++i) {
            const _OCPP16_CHARGINGSCHEDULEPERIOD &p = schedule.chargingSchedulePeriod.at(i);
            a->chargingSchedulePeriod[i] = {p.startPeriod, p.limit, p.numberPhases, -1};
        }
        // the answer describes only what its periods cover
        if (n > OCPP201_COMPOSITE_PERIODS_MAX)
            a->duration = schedule.chargingSchedulePeriod.at(OCPP201_COMPOSITE_PERIODS_MAX).startPeriod;
    } else {
        a->status = kRefused;
    }
    w.writeCallResult(OCPP_201_CMD_GetCompositeSchedule, ocpp::blockRawId(b), COcpp201Util::encodeJson20(*a));
}

// ---- GetChargingProfiles and ReportChargingProfiles ------------------------------

void handleRecvBuf19(COcpp20PlatFormReadThread &r, const OcppMessage &m)
{
    const int pile = r.pileIndex();
    if (pile < 0 || pile >= PILE_COUNT)
        return;
    auto req = std::make_unique<_OCPP201_CMD19_GetChargingProfilesRequest>();
    COcpp201Util::parseJson19(m.payload, *req);
    int ids[OCPP201_PROFILE_IDS_MAX] = {};
    const int count = CDb::loadProfile201_GetCount(req->evseId, req->chargingProfilePurpose, req->stackLevel,
                                                   req->chargingProfileId, req->chargingLimitSource, pile, ids);
    std::vector<std::unique_ptr<_OCPP201_CMD43_ReportChargingProfilesRequest>> found;
    const int guns = gunCount(pile);
    for (int i = 0; i < count; ++i) {
        // A negative EVSE means the station and all guns. With two guns each id is tried on EVSE
        // 0, 1 and 2, and a combination without a row is skipped.
        const int first = req->evseId < 0 ? 0 : req->evseId;
        const int last = req->evseId < 0 ? guns : req->evseId;
        for (int evse = first; evse <= last; ++evse) {
            auto report = std::make_unique<_OCPP201_CMD43_ReportChargingProfilesRequest>();
            ocpp201ProfileDefaults(report->chargingProfile);
            if (!CDb::loadProfile201_GetData(pile, evse, ids[i], *report))
                continue;
            report->requestId = req->requestId;
            found.push_back(std::move(report));
        }
    }
    // the answer is written before any report is queued, so none overtakes it
    answer(r, m, 0, OCPP_201_CMD_GetChargingProfiles, found.empty() ? kRefused : kAccepted);
    if (found.empty())
        return;
    for (auto &report : found)
        reportQueueAppend(pile, std::move(report));
    // One signal is enough for all reports, because encodeSendBuf43 posts it again while the queue
    // holds more.
    if (COcpp20PlatFormWriteThread *w = r.writer())
        w->OCPP20_SendSignal_Post(0, OCPP_201_CMD_ReportChargingProfiles);
}

void encodeSendBuf19(COcpp20PlatFormWriteThread &w, int slot)
{
    SignalArgBlock b = w.argBlockCopy(slot, OCPP_201_CMD_GetChargingProfiles);
    _OCPP201_CMD19_GetChargingProfilesResponse a;
    a.status = b.bytes[0];
    w.writeCallResult(OCPP_201_CMD_GetChargingProfiles, ocpp::blockRawId(b), COcpp201Util::encodeJson19(a));
}

// Sends the oldest report and returns 255 if there was none. Otherwise it returns the result of
// the send, or 1 when the report could not be encoded. Encoding and sending happen outside the
// queue lock, so the read thread can append meanwhile.
uint8_t encodeSendBuf43(COcpp20PlatFormWriteThread &w)
{
    ocpp201::console(QStringLiteral("!!!---encodeSendBuf43---!!!"));
    ReportQueue &q = reportQueue(w.pileIndex());
    std::unique_ptr<_OCPP201_CMD43_ReportChargingProfilesRequest> report;
    bool more = false;
    {
        QMutexLocker lock(&q.lock);
        if (q.reports.empty()) {
            // cleared under the queue lock: a report appended after this posts anew
            w.OCPP20_SendSignal_Clear(0, OCPP_201_CMD_ReportChargingProfiles);
            return 255;
        }
        report = std::move(q.reports.front());
        q.reports.pop_front();
        // Read under the same lock as the removal, so tbc fits the queue as it stood when this
        // report was taken.
        more = !q.reports.empty();
    }
    report->tbc = more;
    uint8_t result = 1;
    if (w.encodeCall(0, OCPP_201_CMD_ReportChargingProfiles, COcpp201Util::encodeJson43(*report))) {
        result = w.Ocpp20SendBuf(OCPP_201_CMD_ReportChargingProfiles, 0, false);
    } else {
        // The report has already left the queue, so it is dropped and logged. Its signal is
        // cleared here, and the check below posts a new one if others wait.
        w.OCPP20_SendSignal_Clear(0, OCPP_201_CMD_ReportChargingProfiles);
        ocpp201::logPlatform(QStringLiteral("Send/Error"), QStringLiteral("ReportChargingProfiles"),
                             QStringLiteral("profile %1 of EVSE %2 does not fit one message")
                                 .arg(report->chargingProfile.id)
                                 .arg(report->evseId));
    }
    // Asks the queue again instead of using the earlier flag, because reports may have been added
    // during the send.
    if (reportQueueSize(w.pileIndex()) > 0) {
        w.OCPP20_SendSignalDirect_Post(0, OCPP_201_CMD_ReportChargingProfiles);
        ocpp201::console(QStringLiteral("OCPP20_SendSignalDirect_Post!!!!"));
    }
    return result;
}

} // namespace ocpp201profiles

// Installs a handler and an encoder for each of the four requests. Both halves are needed: the
// handler only posts a block, and the encoder is what writes the answer.
void ocpp201RegisterChargingProfiles()
{
    using R = COcpp20PlatFormReadThread;
    using W = COcpp20PlatFormWriteThread;
    namespace p = ocpp201profiles;
    R::setRequestHandler(OCPP_201_CMD_SetChargingProfile, p::handleRecvBuf51);
    W::setAnswerEncoder(OCPP_201_CMD_SetChargingProfile, p::encodeSendBuf51);
    R::setRequestHandler(OCPP_201_CMD_ClearChargingProfile, p::handleRecvBuf07);
    W::setAnswerEncoder(OCPP_201_CMD_ClearChargingProfile, p::encodeSendBuf07);
    R::setRequestHandler(OCPP_201_CMD_GetCompositeSchedule, p::handleRecvBuf20);
    W::setAnswerEncoder(OCPP_201_CMD_GetCompositeSchedule, p::encodeSendBuf20);
    R::setRequestHandler(OCPP_201_CMD_GetChargingProfiles, p::handleRecvBuf19);
    W::setAnswerEncoder(OCPP_201_CMD_GetChargingProfiles, p::encodeSendBuf19);
    // The wrapper drops the slot, as reports are sent through slot 0 only.
    W::setStationEncoder(OCPP_201_CMD_ReportChargingProfiles, [](W &w, int) { return p::encodeSendBuf43(w); });
    // the ReportChargingProfiles answer only ends its wait, which the
    // dispatcher does without a handler
}
