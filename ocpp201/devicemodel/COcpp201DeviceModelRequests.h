// The central system's device-model requests on the receive thread:
// GetVariables (28), SetVariables (57) and GetBaseReport (17) with the
// NotifyReport requests (40) the send thread sends from the report queue.
//
// Every item of a GetVariables or SetVariables request gets a result (an
// item without a component name is UnknownComponent, one without a variable
// name UnknownVariable); the first 10 and 30 items are answered. Names and
// instances compare without regard to letter case and are echoed as
// received. SecurityCtrlr BasicAuthPassword is never answered, reported or
// logged.
//
// The result lists belong to the pile and are touched by its receive thread
// only (the reply pass runs there); the report queue is shared with the send
// thread under its own lock, held for the list operation only.
#pragma once

#include "Ocpp201DeviceModelRecords.h"

#include <QByteArray>

#include <memory>
#include <vector>

class COcpp20PlatFormReadThread;
class COcpp20PlatFormWriteThread;
struct OcppMessage;
struct _OCPP201_CV_Variable_DataType;
namespace ocpp {
class CJsonObject;
}

class COcpp201DeviceModelRequests {
public:
    // Request handlers, answer encoders and the NotifyReport sender (once at start-up).
    static void registerHandlers();

    // ---- GetVariables -------------------------------------------------------------
    static void handleRecvBuf28(COcpp20PlatFormReadThread &reader, const OcppMessage &m);
    // Fills the pile's getVariableResultList: one result per item, at most ten.
    static void answerGetVariables(int pile, const ocpp::CJsonObject &payload);
    // Items from the payload; false when "getVariableData" is no array.
    static bool parseJson28(const ocpp::CJsonObject &payload, _OCPP201_CMD28_GetVariablesRequest &request);
    static void getVariableDataResult_ProcOne(int pile, _OCPP201_GetVariableResultType &result,
                                              const _OCPP201_GetVariableDataType &item);
    static QByteArray encodeJson28(const std::vector<_OCPP201_GetVariableResultType> &results);
    static void encodeSendBuf28(COcpp20PlatFormWriteThread &writer, int slot);
    static const std::vector<_OCPP201_GetVariableResultType> &getVariableResultList(int pile);

    // ---- SetVariables ---------------------------------------------------------------
    static void handleRecvBuf57(COcpp20PlatFormReadThread &reader, const OcppMessage &m);
    // Judges and applies the items; fills the pile's setVariableResults (at most 30).
    static void answerSetVariables(int pile, const ocpp::CJsonObject &payload);
    static bool parseJson57(const ocpp::CJsonObject &payload, _OCPP201_CMD57_SetVariablesRequest &request);
    // Judges one item, applies it to the pile's device model and saves it
    // (pile 0 only: the component file is the DC pile's).
    static void setVariableDataResult_ProcOne(int pile, _OCPP201_SetVariableResultType &result,
                                              const _OCPP201_SetVariableDataType &item);
    // Stores the number of an option-list text into the kind's variable; an
    // empty text changes nothing. False for a text the list does not hold
    // (nothing stored).
    static bool converOptionListToInt(int pile, const _OCPP201_SetVariableDataType &item, int kind);
    static QByteArray encodeJson57(const std::vector<_OCPP201_SetVariableResultType> &results);
    static void encodeSendBuf57(COcpp20PlatFormWriteThread &writer, int slot);
    static const std::vector<_OCPP201_SetVariableResultType> &setVariableResults(int pile);

    // ---- base reports -------------------------------------------------------------------
    static void handleRecvBuf17(COcpp20PlatFormReadThread &reader, const OcppMessage &m);
    static void parseJson17(const ocpp::CJsonObject &payload, _OCPP201_CMD17_GetBaseReportRequest &request);
    // The status the request gets; an accepted one has queued its report.
    static uint8_t judgeBaseReport(int pile, const _OCPP201_CMD17_GetBaseReportRequest &request);
    // The walk of ConfigurationInventory (0) and FullInventory (1) into the queue.
    static void procReportBaseData(int pile, int requestId, int reportBase);
    static void procReportBaseData_SummaryInventory(int pile, int requestId);
    static void encodeSendBuf17(COcpp20PlatFormWriteThread &writer, int slot);
    static QByteArray encodeJson40(const _OCPP201_CMD40_NotifyReportRequest &request, int guns);
    // Sends the oldest queued NotifyReport and waits for its answer; posts
    // the next. 255 when the queue was empty, else the pump's result.
    static uint8_t encodeSendBuf40(COcpp20PlatFormWriteThread &writer);

    // The report queue of a pile (NotifyReport requests, oldest first).
    static int notifyReportQueueSize(int pile);
    static std::unique_ptr<_OCPP201_CMD40_NotifyReportRequest> takeNotifyReport(int pile);
    static void clearNotifyReportQueue(int pile);

private:
    friend class ReportWalk;
    static void queueNotifyReport(int pile, std::unique_ptr<_OCPP201_CMD40_NotifyReportRequest> request);
};
