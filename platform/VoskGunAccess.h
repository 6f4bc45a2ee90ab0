// The platform client's view of a gun: whole copies of its live data and
// charge record taken under the gun's lock (the charging thread's accessors),
// and changes of its live data made under that lock. Guns registered without
// a charging thread (tests, the pile's own slot) are reached through the
// run-time registry.
#pragma once

#include "records/GunRecords.h"

#include <cstdint>
#include <functional>

namespace vosk {

struct GunView {
    Gun_Data_struct live;
    Gun_Data_record record;
    uint8_t ccmStatus = 0; // the module's gun status (1 starting)
};

// False, view untouched, for a gun without records.
bool gunView(int pile, int gun, GunView &view);
// False for a gun without records.
bool updateGun(int pile, int gun, const std::function<void(Gun_Data_struct &)> &change);

} // namespace vosk
