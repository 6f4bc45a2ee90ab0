#include "CLogThread.h"

#include "CDb.h"
#include "records/SysPileParam.h"
#include "runtime/Clock.h"

#include <QDateTime>
#include <cstdio>

CLogThread::CLogThread(int pileIndex_, QString name, QObject *parent, RealDataProbe realData)
    : CThread(name, parent), pileIndex(pileIndex_), m_realData(std::move(realData))
{
}

CLogThread::~CLogThread()
{
    requestInterruption();
    m_wake.post();
    wait();
}

int CLogThread::getDBSaveDate()
{
    const QDate d = QDateTime::fromSecsSinceEpoch(tcu::nowSecs(), Qt::LocalTime).date();
    return (d.year() & 0xFF) * 65536 + d.month() * 256 + d.day();
}

int CLogThread::gunCount() const
{
    if (pileIndex < 0 || pileIndex >= PILE_COUNT)
        return 0;
    return g_SYS_pileparam[pileIndex].Qun_Cnt;
}

bool CLogThread::realDataSeen() const { return m_realData && m_realData(pileIndex); }

bool CLogThread::writeNewDayRows()
{
    // A gun the module has not reported yet (register 0) gets its row once
    // it has: a later save pass tries again.
    bool all = true;
    const int guns = gunCount();
    for (int gun = 1; gun <= guns; ++gun)
        all =
            CDb::UpdateDBNewDataDb(uint8_t(pileIndex), uint8_t(gun), CDb::currentMeterRegister(pileIndex, gun)) && all;
    m_newDayRowsDue.store(!all);
    return all;
}

void CLogThread::run()
{
    tcu::sleepMs(1000);
    savedDate.store(getDBSaveDate());
    std::printf("!!!!---CLogThread run ---!!!!\n");
    std::fflush(stdout);
    CDb::setLogThreadWake(&m_wake);

    bool realDataArrived = false;
    // The purge is counted from start-up on the monotonic clock: a clock set
    // backwards does not hold it back.
    qint64 purgeDue = tcu::monoMs() + PURGE_PERIOD_MS;
    // The energy-save pass writes databases: it runs here, never in the
    // GUI thread, counted from start-up.
    tcu::PeriodTimer saveTurn(SAVE_PERIOD_MS);
    saveTurn.start();
    // When the waiting entries are written: the first of them posts, and the
    // ones queued within the gathering time go into the same write. NO_DUE
    // while none waits.
    qint64 writeDue = tcu::NO_DUE;
    bool lastFailed = false;
    while (!isInterruptionRequested()) {
        if (!realDataArrived && realDataSeen()) {
            realDataArrived = true;
            savedDate.store(getDBSaveDate());
            writeNewDayRows();
        }
        qint64 now = tcu::monoMs();
        const int waiting = CDb::logQueueCount();
        if (waiting >= CDb::LOG_BATCH_ROWS && !lastFailed)
            writeDue = now; // a full batch does not wait
        else if (waiting > 0 && writeDue == tcu::NO_DUE)
            writeDue = now + GATHER_MS;
        if (now >= writeDue) {
            if (waiting == 0) {
                // A round of the pace found nothing: the next entry posts
                // again. One queued before the pace ended did not post.
                CDb::setLogWriterPaced(false);
                writeDue = CDb::logQueueCount() > 0 ? now + GATHER_MS : tcu::NO_DUE;
            } else {
                lastFailed = !CDb::DequeueLogDataAndInsertLogDb();
                now = tcu::monoMs();
                // While entries come the thread writes at its pace without
                // being posted for each first one; a failed drain tries
                // again later with what is left.
                CDb::setLogWriterPaced(!lastFailed);
                writeDue = now + (lastFailed ? RETRY_MS : PACE_MS);
            }
        }
        if (saveTurn.fire(now)) {
            TimeDBSave();
            now = tcu::monoMs();
        }
        if (now >= purgeDue) {
            purgeDue += PURGE_PERIOD_MS;
            if (purgeDue <= now)
                purgeDue = now + PURGE_PERIOD_MS;
            Time24HUpdate();
        }
        // Until the module's first report the probe is looked at once a
        // second (the reader also posts it); then only queued entries and
        // the purge wake the thread.
        const qint64 due = tcu::earliest(saveTurn.due(),
                                         realDataArrived ? purgeDue : tcu::earliest(purgeDue, now + REAL_DATA_LOOK_MS));
        m_wake.waitUntil(tcu::earliest(due, writeDue), WAIT_STEP_MS);
    }
    CDb::setLogWriterPaced(false);
    // Asked to stop: what waits is written, not lost.
    if (CDb::logQueueCount() > 0)
        CDb::DequeueLogDataAndInsertLogDb();
    CDb::unsetLogThreadWake(&m_wake);
}

bool CLogThread::Time24HUpdate() { return CDb::PurgeLogDb(); }

void CLogThread::TimeDBSave()
{
    const int guns = gunCount();
    if (guns == 0)
        return;
    const QDate today = QDateTime::fromSecsSinceEpoch(tcu::nowSecs(), Qt::LocalTime).date();
    const int todayKey = (today.year() & 0xFF) * 65536 + today.month() * 256 + today.day();
    for (int gun = 1; gun <= guns; ++gun) {
        int value = 0;
        if (CDb::GetDBData(pileIndex, gun, today.year(), today.month(), today.day(), &value)) {
            CDb::UpdataDBData(gun, pileIndex, saveCount);
        } else {
            saveCount = 0;
            CDb::SaveDBData(gun, pileIndex, 0);
        }
    }
    if (realDataSeen() && (savedDate.load() != todayKey || m_newDayRowsDue.load())) {
        writeNewDayRows();
        savedDate.store(todayKey);
    }
    ++saveCount;
}
