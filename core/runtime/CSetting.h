// Hooks of the older settings class that start-up and a few clients still
// call. The parameter files are read and written by the configuration store;
// these hooks only answer.
#pragma once

#include <QReadWriteLock>

class CSetting {
public:
    static QReadWriteLock *g_fileLocker; // recursive, created at start-up

    static void initfileLocker();
    static void uninitfileLocker();

    static bool loadSysParam(); // true, nothing else
    static bool loadOcppKeyValue(); // true, nothing else
    static bool setOcppKeyValue(); // true, nothing else
    static void saveSysParam(); // nothing
};
