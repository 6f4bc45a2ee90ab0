#include "record/ChargeBatchWriter.h"

#include "CDb.h"
#include "records/SysPileParam.h"
#include "runtime/CThread.h"
#include "runtime/Clock.h"

#include <QMutex>
#include <QMutexLocker>

#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// The step of a test clock that cannot block.
constexpr quint32 TEST_CLOCK_STEP_MS = 10;

struct GunKey {
    int pile;
    uint8_t gun;
    bool operator<(const GunKey &o) const { return pile != o.pile ? pile < o.pile : gun < o.gun; }
};

using Records = std::map<GunKey, std::unique_ptr<Gun_Data_record>>;

// One batch or one store at once at a time: a record stored at once is
// never overwritten by an older one of the same gun.
QMutex s_writeLock;
// What follows, under s_queueLock.
std::mutex s_queueLock;
std::condition_variable s_roundDone;
Records s_handed;     // latest record per gun, not written yet
Records s_written;    // the record as last written per gun (its accounting)
qint64 s_due = tcu::NO_DUE;
bool s_writing = false;
uint64_t s_rounds = 0;

GunKey keyOf(int pile, const Gun_Data_record &r)
{
    return GunKey{pile, r.Gun_cn};
}

// Under s_queueLock.
void takeWrittenAccounting(int pile, Gun_Data_record &r)
{
    const auto w = s_written.find(keyOf(pile, r));
    if (r.id != 0 && w != s_written.end() && w->second->id == r.id)
        ChargeBatchWriter::takeAccounting(r, *w->second);
}

// Under s_queueLock.
void remember(int pile, const Gun_Data_record &r)
{
    std::unique_ptr<Gun_Data_record> &w = s_written[keyOf(pile, r)];
    if (!w)
        w = std::make_unique<Gun_Data_record>();
    *w = r;
}

void writeHanded()
{
    QMutexLocker writing(&s_writeLock);
    std::vector<CDb::ChargeUpdate> batch;
    {
        std::lock_guard<std::mutex> lock(s_queueLock);
        s_writing = true;
        for (auto &h : s_handed) {
            CDb::ChargeUpdate u;
            u.pile = h.first.pile;
            u.record = std::move(h.second);
            takeWrittenAccounting(u.pile, *u.record);
            batch.push_back(std::move(u));
        }
        s_handed.clear();
        // While guns hand records the writer keeps its pace; one round
        // without any lets it wait without a due time.
        s_due = batch.empty() ? tcu::NO_DUE : tcu::monoMs() + ChargeBatchWriter::COMMIT_PERIOD_MS;
    }
    CDb::updataCharge_records(batch);
    std::lock_guard<std::mutex> lock(s_queueLock);
    for (CDb::ChargeUpdate &u : batch) {
        if (u.result != 0) {
            remember(u.pile, *u.record);
            continue;
        }
        // Not written and not held (a statement failed): tried again with
        // the next round, unless the gun handed a newer one meanwhile.
        const GunKey k = keyOf(u.pile, *u.record);
        if (!u.held && s_handed.find(k) == s_handed.end()) {
            s_handed[k] = std::move(u.record);
            if (s_due == tcu::NO_DUE)
                s_due = tcu::monoMs() + ChargeBatchWriter::COMMIT_PERIOD_MS;
        }
    }
    s_writing = false;
    ++s_rounds;
    s_roundDone.notify_all();
}

class WriterThread : public CThread {
public:
    WriterThread() : CThread(QStringLiteral("ChargeBatchWriter")) { setObjectName(QStringLiteral("ChargeBatch")); }

protected:
    void run() override
    {
        while (!isInterruptionRequested()) {
            qint64 due;
            {
                std::lock_guard<std::mutex> lock(s_queueLock);
                due = s_due;
            }
            if (due != tcu::NO_DUE && tcu::monoMs() >= due) {
                writeHanded();
                continue;
            }
            m_wake.waitUntil(due, TEST_CLOCK_STEP_MS);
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
    if (g_SYS_pileparam[0].PlatformType == 1)
        own.used_charging_Energe = stored.used_charging_Energe;
}

unsigned ChargeBatchWriter::post(int pile, Gun_Data_record &record)
{
    if (record.id == 0 || (pile != 0 && pile != 1))
        return 0;
    WriterThread *const thread = writer();
    bool arm = false;
    {
        std::lock_guard<std::mutex> lock(s_queueLock);
        takeWrittenAccounting(pile, record);
        std::unique_ptr<Gun_Data_record> &h = s_handed[keyOf(pile, record)];
        if (!h)
            h = std::make_unique<Gun_Data_record>();
        *h = record;
        if (s_due == tcu::NO_DUE) {
            s_due = tcu::monoMs() + COMMIT_PERIOD_MS;
            arm = true;
        }
    }
    // A writer with a due time is woken by it; only the first record of a
    // round wakes it to take the due time.
    if (arm)
        thread->wake();
    return record.id;
}

unsigned ChargeBatchWriter::storeNow(int pile, Gun_Data_record &record,
                                      const std::function<unsigned(Gun_Data_record &)> &store, Accounting accounting)
{
    QMutexLocker writing(&s_writeLock);
    {
        std::lock_guard<std::mutex> lock(s_queueLock);
        s_handed.erase(keyOf(pile, record));
        if (accounting == Accounting::Take)
            takeWrittenAccounting(pile, record);
    }
    const unsigned result = store(record);
    std::lock_guard<std::mutex> lock(s_queueLock);
    if (result != 0)
        remember(pile, record);
    return result;
}

void ChargeBatchWriter::flush()
{
    std::unique_lock<std::mutex> lock(s_queueLock);
    if (s_handed.empty() && !s_writing)
        return;
    // something was handed: the writer runs
    WriterThread *const thread = writer();
    const uint64_t target = s_rounds + (s_writing ? 2 : 1);
    s_due = tcu::monoMs();
    lock.unlock();
    thread->wake();
    lock.lock();
    s_roundDone.wait(lock, [target] { return s_rounds >= target; });
}

void ChargeBatchWriter::takeWritten(int pile, Gun_Data_record &own)
{
    std::lock_guard<std::mutex> lock(s_queueLock);
    takeWrittenAccounting(pile, own);
}

int ChargeBatchWriter::pending()
{
    std::lock_guard<std::mutex> lock(s_queueLock);
    return int(s_handed.size());
}
