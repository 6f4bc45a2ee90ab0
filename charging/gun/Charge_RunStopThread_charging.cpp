// The charging state: the loop that runs while the gun charges and the stop
// conditions it tests.
#include "gun/Charge_RunStopThread.h"

int Charge_RunStopThread::Work_Charging_LC()
{
    return 0;
}
