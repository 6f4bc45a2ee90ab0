#include "CLogThread.h"

#include "CDb.h"
#include "records/SysPileParam.h"
#include "runtime/Clock.h"

#include <QDateTime>
#include <cstdio>

CLogThread::CLogThread(int pileIndex_, QString name, QObject *parent, RealDataProbe realData)
    : CThread(name, parent), pileIndex(pileIndex_), m_realData(std::move(realData))
{
    saveTimer = new QTimer;
    connect(saveTimer, &QTimer::timeout, this, &CLogThread::TimeDBSave, Qt::DirectConnection);
    saveTimer->start(SAVE_PERIOD_MS);
}

CLogThread::~CLogThread()
{
    requestInterruption();
    m_wake.post();
    wait();
    delete saveTimer;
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

bool CLogThread::realDataSeen() const
{
    return m_realData && m_realData(pileIndex);
}

void CLogThread::writeNewDayRows()
{
    const int guns = gunCount();
    for (int gun = 1; gun <= guns; ++gun)
        CDb::UpdateDBNewDataDb(uint8_t(pileIndex), uint8_t(gun), CDb::currentMeterRegister(pileIndex, gun));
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
    while (!isInterruptionRequested()) {
        if (!realDataArrived && realDataSeen()) {
            realDataArrived = true;
            savedDate.store(getDBSaveDate());
            writeNewDayRows();
        }
        bool drained = true;
        if (CDb::logQueueCount() > 0)
            drained = CDb::DequeueLogDataAndInsertLogDb();

        const qint64 now = tcu::monoMs();
        if (now >= purgeDue) {
            purgeDue += PURGE_PERIOD_MS;
            if (purgeDue <= now)
                purgeDue = now + PURGE_PERIOD_MS;
            Time24HUpdate();
        }
        // Until the module's first report the probe is looked at once a
        // second (the reader also posts it); then only queued entries and
        // the purge wake the thread.
        qint64 due = realDataArrived ? purgeDue : tcu::earliest(purgeDue, now + REAL_DATA_LOOK_MS);
        // Entries queued while the drain ran do not post (the queue was not
        // empty): they go in the next drain; a failed drain tries again later.
        if (CDb::logQueueCount() > 0)
            due = tcu::earliest(due, now + (drained ? DRAIN_PERIOD_MS : RETRY_MS));
        if (m_wake.waitUntil(due, DRAIN_PERIOD_MS)) {
            // Entries queued within the drain period go into one write.
            tcu::sleepMs(DRAIN_PERIOD_MS);
        }
    }
    CDb::unsetLogThreadWake(&m_wake);
}

bool CLogThread::Time24HUpdate()
{
    return CDb::PurgeLogDb();
}

void CLogThread::TimeDBSave()
{
    const int guns = gunCount();
    if (guns == 0)
        return;
    const QDate today = QDateTime::fromSecsSinceEpoch(tcu::nowSecs(), Qt::LocalTime).date();
    const int todayKey = (today.year() & 0xFF) * 65536 + today.month() * 256 + today.day();
    bool newDayWritten = false;
    for (int gun = 1; gun <= guns; ++gun) {
        int value = 0;
        if (CDb::GetDBData(pileIndex, gun, today.year(), today.month(), today.day(), &value)) {
            CDb::UpdataDBData(gun, pileIndex, saveCount);
        } else {
            saveCount = 0;
            CDb::SaveDBData(gun, pileIndex, 0);
        }
        tcu::sleepMs(2);
        if (realDataSeen() && savedDate.load() != todayKey) {
            CDb::UpdateDBNewDataDb(uint8_t(pileIndex), uint8_t(gun), CDb::currentMeterRegister(pileIndex, gun));
            newDayWritten = true;
        }
    }
    if (newDayWritten)
        savedDate.store(todayKey);
    ++saveCount;
}
