/*
 * Routes the authorisation commands by filling static tables of the read and write threads, so a
 * command code leads to a member function of the thread object passed in. Authorize leaves from
 * the station and its answer returns to the read thread; the other three arrive as requests, and
 * the write thread encodes their answers.
 */
#include "Ocpp201Authorization.h"

#include "COcpp20PlatFormReadThread.h"
#include "COcpp20PlatFormWriteThread.h"

void ocpp201RegisterAuthorization()
{
    using W = COcpp20PlatFormWriteThread;
    using R = COcpp20PlatFormReadThread;
    // A station encoder hands a result back to the send thread; the answer encoders below return
    // nothing.
    W::setStationEncoder(OCPP_201_CMD_Authorize, [](W &w, int slot) { return w.encodeSendBuf01(uint8_t(slot)); });
    W::setAnswerEncoder(OCPP_201_CMD_SendLocalList, [](W &w, int slot) { w.encodeSendBuf50(slot); });
    W::setAnswerEncoder(OCPP_201_CMD_GetLocalListVersion, [](W &w, int slot) { w.encodeSendBuf23(slot); });
    W::setAnswerEncoder(OCPP_201_CMD_ClearCache, [](W &w, int slot) { w.encodeSendBuf06(slot); });
    R::setAnswerHandler(OCPP_201_CMD_Authorize, [](R &r, const OcppMessage &m) { r.handleRecvBuf01(m); });
    R::setRequestHandler(OCPP_201_CMD_SendLocalList, [](R &r, const OcppMessage &m) { r.handleRecvBuf50(m); });
    R::setRequestHandler(OCPP_201_CMD_GetLocalListVersion, [](R &r, const OcppMessage &m) { r.handleRecvBuf23(m); });
    R::setRequestHandler(OCPP_201_CMD_ClearCache, [](R &r, const OcppMessage &m) { r.handleRecvBuf06(m); });
}
