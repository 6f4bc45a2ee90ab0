#include "record/ChargeBatchWriter.h"

#include "CDb.h"
#include "records/SysPileParam.h"
#include "runtime/CThread.h"
#include "runtime/Clock.h"

#include <QMutex>
#include <QMutexLocker>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace {

// The writer's pace is a bound on what a power cut loses, so it runs on the
// machine's steady time, not on the station clock tests replace: the
// writer lives as long as the process, beyond any test's clock.
qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct GunKey {
    int pile;
    uint8_t gun;
    bool operator<(const GunKey &o) const { return pile != o.pile ? pile < o.pile : gun < o.gun; }
};

using Records = std::map<GunKey, std::unique_ptr<Gun_Data_record>>;

// Never destroyed: the writer thread waits on it for the process's life.
struct State {
    // One batch or one store at once at a time: a record stored at once is
    // never overwritten by an older one of the same gun.
    QMutex writeLock;
    // What follows, under queueLock.
    std::mutex queueLock;
    std::condition_variable roundDone;
    std::condition_variable writerWake;
    Records handed; // latest record per gun, not written yet
    Records written; // the record as last written per gun (its accounting)
    std::set<GunKey> roundWrote; // written by a round, not yet taken by the gun
    qint64 due = tcu::NO_DUE;
    bool writing = false;
    uint64_t rounds = 0;
};

State &st()
{
    static State *const state = new State;
    return *state;
}

GunKey keyOf(int pile, const Gun_Data_record &r) { return GunKey{pile, r.Gun_cn}; }

// Under st().queueLock. The gun's record takes what a round wrote since the
// gun last took it; a record a round is about to write takes whatever was
// written last.
void takeWrittenAccounting(int pile, Gun_Data_record &r, bool forRound = false)
{
    State &s = st();
    const GunKey k = keyOf(pile, r);
    const auto w = s.written.find(k);
    if (r.id == 0 || w == s.written.end() || w->second->id != r.id)
        return;
    if (forRound) {
        ChargeBatchWriter::takeAccounting(r, *w->second);
    } else if (s.roundWrote.erase(k) != 0) {
        ChargeBatchWriter::takeAccounting(r, *w->second);
    }
}

// The record without the fields every charging pass changes (the samples,
// the running counters and the accounting a store computes from them).
void clearSamples(Gun_Data_record &r)
{
    std::memset(r.End_Time, 0, sizeof r.End_Time);
    r.SOC = 0;
    r.Energe_NOW = 0;
    r.Energe_reverse_NOW = 0;
    r.used_charging_Energe = 0;
    r.used_charging_reverse_Energe = 0;
    r.Charging_service_fee = 0;
    r.Charging_usage_fee = 0;
    r.Charging_fee = 0;
    r.periodCount = 0;
    r.currentPeriod = 0;
    std::memset(static_cast<void *>(r.periods), 0, sizeof r.periods);
    r.MaxGunTemp = 0;
    r.MinGunTemp = 0;
}

// Under st().queueLock.
void remember(int pile, const Gun_Data_record &r)
{
    std::unique_ptr<Gun_Data_record> &w = st().written[keyOf(pile, r)];
    if (!w)
        w = std::make_unique<Gun_Data_record>();
    *w = r;
}

void writeHanded()
{
    QMutexLocker writing(&st().writeLock);
    std::vector<CDb::ChargeUpdate> batch;
    {
        std::lock_guard<std::mutex> lock(st().queueLock);
        st().writing = true;
        for (auto &h : st().handed) {
            CDb::ChargeUpdate u;
            u.pile = h.first.pile;
            u.record = std::move(h.second);
            takeWrittenAccounting(u.pile, *u.record, true);
            batch.push_back(std::move(u));
        }
        st().handed.clear();
        // While guns hand records the writer keeps its pace; one round
        // without any lets it wait without a due time.
        st().due = batch.empty() ? tcu::NO_DUE : steadyMs() + ChargeBatchWriter::COMMIT_PERIOD_MS;
    }
    CDb::updataCharge_records(batch);
    std::lock_guard<std::mutex> lock(st().queueLock);
    for (CDb::ChargeUpdate &u : batch) {
        if (u.result != 0) {
            remember(u.pile, *u.record);
            st().roundWrote.insert(keyOf(u.pile, *u.record));
            continue;
        }
        // Not written and not held (a statement failed): tried again with
        // the next round, unless the gun handed a newer one meanwhile.
        const GunKey k = keyOf(u.pile, *u.record);
        if (!u.held && st().handed.find(k) == st().handed.end()) {
            st().handed[k] = std::move(u.record);
            if (st().due == tcu::NO_DUE)
                st().due = steadyMs() + ChargeBatchWriter::COMMIT_PERIOD_MS;
        }
    }
    st().writing = false;
    ++st().rounds;
    st().roundDone.notify_all();
}

class WriterThread : public CThread {
public:
    // It waits on st().writerWake under st().queueLock, not on its wake event.
    WriterThread() : CThread(QStringLiteral("ChargeBatchWriter")) { setObjectName(QStringLiteral("ChargeBatch")); }

protected:
    void run() override
    {
        std::unique_lock<std::mutex> lock(st().queueLock);
        for (;;) {
            if (st().due != tcu::NO_DUE && steadyMs() >= st().due) {
                lock.unlock();
                writeHanded();
                lock.lock();
            } else if (st().due == tcu::NO_DUE) {
                st().writerWake.wait(lock);
            } else {
                st().writerWake.wait_until(lock,
                                           std::chrono::steady_clock::time_point(std::chrono::milliseconds(st().due)));
            }
        }
    }
};

// Started with the first record handed; it runs for the process's life.
WriterThread *writer()
{
    static WriterThread *const thread = [] {
        auto *t = new WriterThread();
        t->start();
        return t;
    }();
    return thread;
}

} // namespace

void ChargeBatchWriter::takeAccounting(Gun_Data_record &own, const Gun_Data_record &stored)
{
    own.id = stored.id;
    own.currentPeriod = stored.currentPeriod;
    std::memcpy(own.periods, stored.periods, sizeof own.periods);
    own.periodCount = stored.periodCount;
    own.Charging_service_fee = stored.Charging_service_fee;
    own.Charging_usage_fee = stored.Charging_usage_fee;
    own.Charging_fee = stored.Charging_fee;
    if (selectedClient() == CentralSystemClient::Platform)
        own.used_charging_Energe = stored.used_charging_Energe;
}

unsigned ChargeBatchWriter::post(int pile, Gun_Data_record &record)
{
    if (record.id == 0 || (pile != 0 && pile != 1))
        return 0;
    writer();
    bool arm = false;
    {
        std::lock_guard<std::mutex> lock(st().queueLock);
        // the pass's rule clears the fees: a handed record always takes them
        takeWrittenAccounting(pile, record, true);
        st().roundWrote.erase(keyOf(pile, record));
        std::unique_ptr<Gun_Data_record> &h = st().handed[keyOf(pile, record)];
        if (!h)
            h = std::make_unique<Gun_Data_record>();
        *h = record;
        if (st().due == tcu::NO_DUE) {
            st().due = steadyMs() + COMMIT_PERIOD_MS;
            arm = true;
        }
    }
    // A writer with a due time is woken by it; only the first record of a
    // round wakes it to take the due time.
    if (arm)
        st().writerWake.notify_one();
    return record.id;
}

unsigned ChargeBatchWriter::storeNow(int pile, Gun_Data_record &record,
                                     const std::function<unsigned(Gun_Data_record &)> &store, Accounting accounting)
{
    QMutexLocker writing(&st().writeLock);
    {
        std::lock_guard<std::mutex> lock(st().queueLock);
        st().handed.erase(keyOf(pile, record));
        if (accounting == Accounting::Take)
            takeWrittenAccounting(pile, record);
    }
    const unsigned result = store(record);
    std::lock_guard<std::mutex> lock(st().queueLock);
    if (result != 0) {
        remember(pile, record);
        st().roundWrote.erase(keyOf(pile, record));
    }
    return result;
}

void ChargeBatchWriter::flush()
{
    std::unique_lock<std::mutex> lock(st().queueLock);
    if (st().handed.empty() && !st().writing)
        return;
    // something was handed: the writer runs
    const uint64_t target = st().rounds + (st().writing ? 2 : 1);
    st().due = steadyMs();
    st().writerWake.notify_one();
    st().roundDone.wait(lock, [target] { return st().rounds >= target; });
}

void ChargeBatchWriter::takeWritten(int pile, Gun_Data_record &own)
{
    std::lock_guard<std::mutex> lock(st().queueLock);
    takeWrittenAccounting(pile, own);
}

bool ChargeBatchWriter::onlySamplesChanged(int pile, const Gun_Data_record &record)
{
    // Copies on the stack: every charging gun asks at the same second, and
    // the heap's lock would make them wait for each other.
    Gun_Data_record a = record;
    Gun_Data_record b;
    {
        std::lock_guard<std::mutex> lock(st().queueLock);
        const auto w = st().written.find(keyOf(pile, record));
        if (record.id == 0 || w == st().written.end() || w->second->id != record.id)
            return false;
        b = *w->second;
    }
    clearSamples(a);
    clearSamples(b);
    return std::memcmp(static_cast<const void *>(&a), static_cast<const void *>(&b), sizeof a) == 0;
}

void ChargeBatchWriter::powerCut()
{
    QMutexLocker writing(&st().writeLock);
    std::lock_guard<std::mutex> lock(st().queueLock);
    st().handed.clear();
    st().written.clear();
    st().roundWrote.clear();
    st().due = tcu::NO_DUE;
}

int ChargeBatchWriter::pending()
{
    std::lock_guard<std::mutex> lock(st().queueLock);
    return int(st().handed.size());
}
