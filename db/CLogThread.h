// The log thread: writes the event-log queue into log.db in batches, one
// write each: the first entry queued into an empty queue wakes it, and the
// entries queued within GATHER_MS after it go into the same write (a full
// batch of CDb::LOG_BATCH_ROWS goes at once; what waits at a stop is
// written before the thread ends). After a write it looks again PACE_MS
// later, and entries queued until then wait for that look; a look that
// finds none lets the next first entry wake it again. It purges the event log to its last 15
// days every 24 hours (counted from start-up, in this thread, so the GUI
// thread never waits for a drain), and keeps each gun's daily energy row
// with the energy save every SAVE_PERIOD_MS, in this thread too: it writes
// databases, which the GUI thread never does.
//
// The charger-module real-data flag lives with the charging threads, which
// this library cannot see: start-up passes a probe for it. Without one the
// flag reads as never set, so no new-day rows are written. The meter
// registers come through CDb::setMeterReader.
#pragma once

#include "runtime/CThread.h"

#include <atomic>
#include <functional>

class CLogThread : public CThread {
    Q_OBJECT
public:
    using RealDataProbe = std::function<bool(int pile)>;

    CLogThread(int pileIndex, QString name, QObject *parent = nullptr, RealDataProbe realData = {});
    ~CLogThread() override;

    static constexpr int GATHER_MS = 500;
    // While entries keep coming (they come in bursts a second apart under a
    // charge) the thread writes once this long after its last write.
    static constexpr int PACE_MS = 1000;
    static constexpr quint32 WAIT_STEP_MS = 50; // step of a test clock that cannot block
    static constexpr int REAL_DATA_LOOK_MS = 1000;
    static constexpr int RETRY_MS = 1000; // after a failed drain
    static constexpr int SAVE_PERIOD_MS = 10000;
    static constexpr qint64 PURGE_PERIOD_MS = 86400000;

    // Date key of the current local date: (year & 0xFF) * 65536 + month * 256 + day.
    static int getDBSaveDate();

    int savedDateKey() const { return savedDate.load(); }
    int saveCountValue() const { return saveCount; }

public slots:
    // The daily purge; the VACUUM result.
    bool Time24HUpdate();
    // One energy-save pass over the pile's guns (the thread's own, every
    // SAVE_PERIOD_MS).
    void TimeDBSave();

protected:
    // Loops until interruption is requested (never, in the station).
    void run() override;

private:
    int gunCount() const;
    bool realDataSeen() const;
    // Each gun's row of today in DBNewData; true when every gun has it.
    bool writeNewDayRows();

    int pileIndex;
    int saveCount = 0;
    std::atomic<int> savedDate{0};
    // A gun of the day in savedDate still lacks its new-day row.
    std::atomic<bool> m_newDayRowsDue{false};
    RealDataProbe m_realData;
};
