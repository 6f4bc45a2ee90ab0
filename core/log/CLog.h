// Daily text logs under "../log/": the general log "yyyyMMdd.log" and the
// platform log "yyyyMMdd.platform.log". Each line is opened, written and
// closed by the date of that moment, so lines after midnight go to the next
// day's file without a rotation step. A writer never waits more than 1 s for
// its file; a line that cannot get the file in time goes to the console only.
// Lines are written as given: a message text is masked before it gets here
// (net/LogMask.h).
#pragma once

#include <QReadWriteLock>
#include <QString>
#include <cstdio>

class CLog {
public:
    CLog() = delete;

    // Made once by start-up before any thread writes; the writers make them
    // on first use too.
    static void initLogFileLocker();
    static void initPlatlogFileLocker();

    static void save(QString text);
    static void savePlatform(QString text);

    static constexpr int LOCK_WAIT_MS = 1000;

    static FILE *pLogFile;
    static FILE *pPlatformLogFile;
    static QReadWriteLock *logFileLocker;
    static QReadWriteLock *platformLogFileLocker;

private:
    static bool openLogFile();
    static bool openPlatformLogFile();
    static void closeLogFile();
    static void closePlatformLogFile();
};
