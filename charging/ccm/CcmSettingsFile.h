// The module link's keys in "../setting/sys_standard.ini": meter makers and
// addresses per gun (read for the pile parameters, written from the
// parameter read-back) and the AC meter settings (written from the module
// information report). Every access holds the parameter files' lock; a key
// is written only when its value changes, so a module repeating its reports
// does not rewrite the file.
#pragma once

#include "ccm/CcmReports.h"
#include "records/ModuleInfo.h"

#include <QString>

namespace ccm {

struct MeterFileSetting {
    QString maker; // "" when the key is missing
    QString address;
};

MeterFileSetting readMeterSetting(int gun);
// Makers and addresses of guns 1..gunCount. Returns the number of keys written.
int storeMeterReadback(const ParamReadback &r, int gunCount);
// The four "ACMeterConfig" keys. Returns the number of keys written.
int storeAcMeterConfig(const _SYS_ACMeter_ctrlInfo &c);

} // namespace ccm
