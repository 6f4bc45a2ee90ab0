/*
 * Holds the module and AC-meter records and passes them between threads. An update runs the
 * caller's change on the record itself under one shared mutex; a copy returns a snapshot taken
 * under the same mutex. The constructors zero the packed bytes.
 */
#include "records/ModuleInfo.h"

#include "records/TextField.h"

#include <cstring>

_SYS_ModuleInfo g_SYS_ModuleInfo;
_SYS_ACMeter_info g_SYS_ACMeterInfo;
_SYS_ACMeter_ctrlInfo g_SYS_ACMeter_ctrlInfo;

std::mutex &moduleRecordsLock()
{
    // Built on first use, so it is ready even for a call made while other globals are still being
    // initialised.
    static std::mutex lock;
    return lock;
}

void acMeterInfoUpdate(const std::function<void(_SYS_ACMeter_info &)> &change)
{
    std::lock_guard<std::mutex> lock(moduleRecordsLock());
    // The change runs with the lock held, so it must not call an update or copy function:
    // std::mutex cannot be locked twice by one thread.
    change(g_SYS_ACMeterInfo);
}

_SYS_ACMeter_info acMeterInfoCopy()
{
    std::lock_guard<std::mutex> lock(moduleRecordsLock());
    return g_SYS_ACMeterInfo;
}

void acMeterCtrlUpdate(const std::function<void(_SYS_ACMeter_ctrlInfo &)> &change)
{
    std::lock_guard<std::mutex> lock(moduleRecordsLock());
    change(g_SYS_ACMeter_ctrlInfo);
}

_SYS_ACMeter_ctrlInfo acMeterCtrlCopy()
{
    std::lock_guard<std::mutex> lock(moduleRecordsLock());
    return g_SYS_ACMeter_ctrlInfo;
}

void moduleInfoUpdate(const std::function<void(_SYS_ModuleInfo &)> &change)
{
    std::lock_guard<std::mutex> lock(moduleRecordsLock());
    change(g_SYS_ModuleInfo);
}

_SYS_ModuleInfo moduleInfoCopy()
{
    std::lock_guard<std::mutex> lock(moduleRecordsLock());
    return g_SYS_ModuleInfo;
}

_SYS_ModuleInfo::_SYS_ModuleInfo() { std::memset(static_cast<void *>(this), 0, sizeof(*this)); }

_SYS_ACMeter_ctrlInfo::_SYS_ACMeter_ctrlInfo()
{
    std::memset(static_cast<void *>(this), 0, sizeof(*this));
    copyText(Ctrl_ACMeterComAddr, "000000000001");
}

_SYS_ACMeter_info::_SYS_ACMeter_info()
{
    // ctrlInfo is already built by its own constructor: clear only the
    // measurements in front of it.
    std::memset(static_cast<void *>(this), 0, AC_METER_WIRE_SIZE);
}
