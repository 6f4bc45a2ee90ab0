/*
 * Creates and deletes the process-wide recursive file lock, where repeated calls do no harm; the
 * parameter hooks below touch no file and keep no state.
 */
#include "runtime/CSetting.h"

QReadWriteLock *CSetting::g_fileLocker = nullptr;

void CSetting::initfileLocker()
{
    if (!g_fileLocker)
        g_fileLocker = new QReadWriteLock(QReadWriteLock::Recursive);
}

void CSetting::uninitfileLocker()
{
    delete g_fileLocker;
    g_fileLocker = nullptr;
}

bool CSetting::loadSysParam() { return true; }

bool CSetting::loadOcppKeyValue() { return true; }

bool CSetting::setOcppKeyValue() { return true; }

void CSetting::saveSysParam() {}
