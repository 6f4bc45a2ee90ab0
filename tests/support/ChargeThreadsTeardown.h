// Ends a pile's gun threads for a test's tear-down: every thread is stopped
// before any object goes, because a running gun step reads its neighbours
// (the pile step walks the guns, a gun looks at its pair).
#pragma once

#include "gun/Charge_RunStopThread.h"
#include "records/Constants.h"
#include "records/ThreadSlots.h"

namespace testsupport {

// Ends the threads and keeps the objects: the module reader, still running,
// writes a report into a gun's record until the link is stopped.
inline void stopChargeThreads(int pile)
{
    for (int g = 0; g <= MAX_GUNS; ++g)
        if (Charge_RunStopThread *t = Charge_RunStop_Thread[gunIndex(pile, g)])
            t->requestInterruption();
    for (int g = 0; g <= MAX_GUNS; ++g)
        if (Charge_RunStopThread *t = Charge_RunStop_Thread[gunIndex(pile, g)])
            t->wait();
}

// Once nothing else touches the guns (the module link is stopped).
inline void deleteChargeThreads(int pile)
{
    stopChargeThreads(pile);
    for (int g = 0; g <= MAX_GUNS; ++g) {
        delete Charge_RunStop_Thread[gunIndex(pile, g)];
        Charge_RunStop_Thread[gunIndex(pile, g)] = nullptr;
    }
}

} // namespace testsupport
