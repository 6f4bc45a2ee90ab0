/*
 * Builds the single hub as a function-local static on first call.
 */
#include "TransmitSignals.h"

TransmitSignals *TransmitSignals::GetInstance()
{
    static TransmitSignals RobotControl;
    return &RobotControl;
}
