/*
 * Ties each device-model request code to its handler on the reading side and its answer encoder on
 * the writing side.
 */
#include "COcpp201DeviceModelRequests.h"

#include "COcpp20PlatFormReadThread.h"
#include "COcpp20PlatFormWriteThread.h"

void COcpp201DeviceModelRequests::registerHandlers()
{
    using R = COcpp20PlatFormReadThread;
    using W = COcpp20PlatFormWriteThread;
    R::setRequestHandler(OCPP_201_CMD_GetVariables, handleRecvBuf28);
    W::setAnswerEncoder(OCPP_201_CMD_GetVariables, encodeSendBuf28);
    R::setRequestHandler(OCPP_201_CMD_SetVariables, handleRecvBuf57);
    W::setAnswerEncoder(OCPP_201_CMD_SetVariables, encodeSendBuf57);
    R::setRequestHandler(OCPP_201_CMD_GetBaseReport, handleRecvBuf17);
    W::setAnswerEncoder(OCPP_201_CMD_GetBaseReport, encodeSendBuf17);
    // The station starts this message itself, so it has no request handler; the slot is ignored
    // because encodeSendBuf40 takes its request from the report queue.
    W::setStationEncoder(OCPP_201_CMD_NotifyReport, [](W &w, int) { return encodeSendBuf40(w); });
}
