// The gun threads of the pile in use, as the main window's pages read them.
#pragma once

#include "records/GunRecords.h"

class Charge_RunStopThread;

namespace shell {

// The thread of gun (0 the pile itself); nullptr out of range.
Charge_RunStopThread *gunThread(int gun);

// A copy of the gun's record; an empty record without a thread.
Gun_Data_struct gunRecord(int gun);

} // namespace shell
