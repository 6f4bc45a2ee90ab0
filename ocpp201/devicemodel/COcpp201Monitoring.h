// Variable monitors of the OCPP 2.0.1 client: SetVariableMonitoring (56),
// ClearVariableMonitoring (10), SetMonitoringBase (53), SetMonitoringLevel
// (54), GetMonitoringReport (25) with the NotifyMonitoringReport requests (39)
// it queues, and the periodic availability events of the 1 s timer.
//
// Per pile: the list of stored monitors (loaded from the monitor table when
// the send thread starts, kept in step with the table by the store), the
// built-in monitor set, and the report queue. The list lock guards every use
// of the list and of the periodic tick counters (receive thread and the 1 s
// step); when the monitor database lock is needed too it is taken first.
// The report queue has its own lock, held for the queue operation only.
//
// Every SetVariableMonitoring entry gets a result; a database failure is
// answered Rejected. FactoryDefault and HardWiredOnly delete the custom
// monitors from the table as well, so they stay gone after a restart.
#pragma once

#include "Ocpp201MonitoringRecords.h"

#include <QByteArray>
#include <QList>

#include <memory>
#include <vector>

class COcpp20PlatFormReadThread;
class COcpp20PlatFormWriteThread;
struct OcppMessage;
struct _OCPP201_EventDataType;
namespace ocpp {
class CJsonObject;
}

class COcpp201Monitoring {
public:
    // Handlers, answer encoders, the report sender and the send thread's
    // steps (once at start-up).
    static void registerHandlers();

    // ---- monitor lists --------------------------------------------------------------
    // The send thread's start: the built-in set, then the stored monitors.
    static void loadMonitorLists(int pile);
    static QList<_OCPP201_SetMonitoringDataType> monitors(int pile);
    static QList<_OCPP201_SetMonitoringDataType> factoryMonitors(int pile);
    // Empties the lists, the counters and the report queue (tests).
    static void reset(int pile);

    // ---- SetVariableMonitoring ----------------------------------------------------
    static void handleRecvBuf56(COcpp20PlatFormReadThread &reader, const OcppMessage &m);
    // Every entry of "setMonitoringData", in order.
    static std::vector<_OCPP201_SetMonitoringDataType> parseJson56(const ocpp::CJsonObject &payload);
    // One result per entry.
    static std::vector<_OCPP201_SetMonitoringResultType> setVariableMonitoring(
        int pile, const std::vector<_OCPP201_SetMonitoringDataType> &items);
    // 0 Accepted, 1 UnknownComponent, 2 UnknownVariable or 4 Rejected, by the
    // variables' supportsMonitoring flags; names compare exactly.
    static int checkComponentAndVariableName(int pile, const _OCPP201_SetMonitoringDataType &item);
    static QByteArray encodeJson56(const std::vector<_OCPP201_SetMonitoringResultType> &results);
    static void encodeSendBuf56(COcpp20PlatFormWriteThread &writer, int slot);

    // ---- ClearVariableMonitoring --------------------------------------------------
    static void handleRecvBuf10(COcpp20PlatFormReadThread &reader, const OcppMessage &m);
    static std::vector<int> parseJson10(const ocpp::CJsonObject &payload);
    static std::vector<_OCPP201_ClearMonitoringResultType> clearVariableMonitoring(int pile,
                                                                                   const std::vector<int> &ids);
    static QByteArray encodeJson10(const std::vector<_OCPP201_ClearMonitoringResultType> &results);
    static void encodeSendBuf10(COcpp20PlatFormWriteThread &writer, int slot);

    // ---- SetMonitoringBase, SetMonitoringLevel --------------------------------------
    static void handleRecvBuf53(COcpp20PlatFormReadThread &reader, const OcppMessage &m);
    static int parseJson53(const ocpp::CJsonObject &payload);
    static uint8_t setMonitoringBase(int pile, int base);
    static void encodeSendBuf53(COcpp20PlatFormWriteThread &writer, int slot);
    static void handleRecvBuf54(COcpp20PlatFormReadThread &reader, const OcppMessage &m);
    static int parseJson54(const ocpp::CJsonObject &payload);
    static uint8_t setMonitoringLevel(int pile, int severity);
    static void encodeSendBuf54(COcpp20PlatFormWriteThread &writer, int slot);
    // {"status": "Accepted" | "Rejected" | "EmptyResultSet" | "NotSupported"}
    static QByteArray encodeJsonStatus(uint8_t status);

    // ---- GetMonitoringReport, NotifyMonitoringReport -------------------------------
    static void handleRecvBuf25(COcpp20PlatFormReadThread &reader, const OcppMessage &m);
    static void parseJson25(const ocpp::CJsonObject &payload, _OCPP201_CMD25_GetMonitoringReportRequest &request);
    // The answer's status; an accepted request has built its report, which
    // joins the queue once the answer is written (releaseReport).
    static uint8_t getMonitoringReport(int pile, const _OCPP201_CMD25_GetMonitoringReportRequest &request);
    static void encodeSendBuf25(COcpp20PlatFormWriteThread &writer, int slot);
    // Moves the report built for the last answer into the queue.
    static void releaseReport(int pile);
    static QByteArray encodeJson39(const _OCPP201_CMD39_NotifyMonitoringReportRequest &request, int guns);
    // The queue sender: -1 when the queue is empty, else the pump's result.
    static int encodeSendBuf39(COcpp20PlatFormWriteThread &writer);
    static int reportQueueSize(int pile);

    // ---- periodic events -------------------------------------------------------------
    // The 1 s step: NotifyEvents for the due Periodic AvailabilityState monitors.
    static void Timed_VariableMonitoring_Send(COcpp20PlatFormWriteThread &writer);
    // Under the list lock: the evse id of the monitor at position p when it is
    // due now (its counter advanced), else 0.
    static int Get_clockAligned_VariableMonitoring(int pile, int p);
    static _OCPP201_EventDataType Timed_VariableMonitoring_fillData_EVSE_Avai(int pile, int evse);
};
