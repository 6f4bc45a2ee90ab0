/*
 * Connects the station's own reports to the send thread's static tables: login, heartbeat and
 * connector status as station encoders, events as queue senders, and the status check as a step of
 * the run loop. Only the login answer gets a handler in the read thread.
 */
#include "Ocpp201BootStatus.h"

#include "COcpp20PlatFormReadThread.h"
#include "COcpp20PlatFormWriteThread.h"

void ocpp201RegisterBootAndStatus()
{
    using W = COcpp20PlatFormWriteThread;
    W::setStationEncoder(OCPP_201_CMD_BootNotification, [](W &w, int) { return w.encodeSendBuf02(); });
    W::setStationEncoder(OCPP_201_CMD_Heartbeat, [](W &w, int) { return w.encodeSendBuf29(); });
    W::setStationEncoder(OCPP_201_CMD_StatusNotification,
                         [](W &w, int slot) { return w.encodeSendBuf59(uint8_t(slot)); });
    // Queue senders receive no slot, so these two messages are not tied to a connector.
    W::setQueueSender(OCPP_201_CMD_NotifyEvent, [](W &w) { return w.encodeSendBuf38(); });
    W::setQueueSender(OCPP_201_CMD_SecurityEventNotification, [](W &w) { return w.encodeSendBuf49(); });
    W::setStep(W::RunStep::StatusCheck, [](W &w) { w.workState_change_Send(); });
    // Heartbeat, NotifyEvent, SecurityEventNotification and StatusNotification
    // answers only end their wait, which the dispatcher does without a handler.
    COcpp20PlatFormReadThread::setAnswerHandler(
        OCPP_201_CMD_BootNotification,
        [](COcpp20PlatFormReadThread &r, const OcppMessage &m) { r.handleRecvBuf02(m); });
}
