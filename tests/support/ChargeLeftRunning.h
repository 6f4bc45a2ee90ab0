// The charge record a power cut leaves still marked running. Header only and
// free of the gun threads: the database suites use it as well.
#pragma once

#include "records/GunRecords.h"
#include "records/TextField.h"

namespace testsupport {

// Gun 1's charge under the transaction batchId, running when the power went:
// card "CARD-RO", 5000 Wh at its start, 5600 Wh stored last.
inline Gun_Data_record chargeLeftRunning(const char *batchId, const char *startTime, const char *lastTime)
{
    Gun_Data_record r;
    r.Gun_cn = 1;
    r.upload = 2;
    r.Stop_Why = 1;
    r.charging_flag = 1;
    r.Startup = 1;
    copyText(r.USER_ID, "CARD-RO");
    copyText(r.start_time, startTime);
    copyText(r.End_Time, lastTime);
    copyText(r.BatchID, batchId);
    r.start_Energe = 5000;
    r.Energe_NOW = 5600;
    return r;
}

} // namespace testsupport
