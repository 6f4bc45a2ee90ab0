// The database folder takes writes again after a test made it refuse them
// (tests/support/FullDiskVfs.h): the held writes are stored and the
// refusals the station was told of are forgotten, so the next test starts
// from a healthy folder. Header only: the suites that include it link the
// databases.
#pragma once

#include "CDb.h"
#include "DbWriteHealth.h"
#include "FullDiskVfs.h"

namespace testsupport {

inline void writableAgain()
{
    FullDiskVfs::setWritable();
    CDb::flushHeldWrites();
    dbhealth::writeSucceeded(CDb::ocppchargingHistoryDb);
    dbhealth::checkFolder(false);
}

} // namespace testsupport
