// The end of a charge: the stop sequence, the failed start, the mirror of a
// module-side end and the hand-off of finished records to the client.
#include "gun/Charge_RunStopThread.h"

void Charge_RunStopThread::Work_Stop_Charger_LC() {}

void Charge_RunStopThread::Work_Stop_FailCharger_LC() {}

void Charge_RunStopThread::Work_CCMtoFreeState_LC() {}

int Charge_RunStopThread::Post_StopTransaction(int resend)
{
    (void)resend;
    return 0;
}
