// Builds the NotifyReport requests of one report into the pile's queue: ten
// entries each, seqNo counting up from 0, "tbc" on all but the last.
#pragma once

#include "Ocpp201Components.h"
#include "Ocpp201DeviceModelRecords.h"

#include <QByteArray>

#include <memory>

class ReportWalk {
public:
    ReportWalk(int pile, int requestId);
    ~ReportWalk();
    ReportWalk(const ReportWalk &) = delete;
    ReportWalk &operator=(const ReportWalk &) = delete;

    // The entry under construction.
    _OCPP201_ReportDataType &next();
    // Closes that entry; queues the request when it is full or `last` is set.
    void commit(bool last);
    // One variable as an entry (its copy taken under the record's lock):
    // evse above 0 is named, kind is the option list of an OptionList.
    void procReportBase_OneData(const char *component, int evse, const char *name, const QByteArray &instance, int kind,
                                const Ocpp201Var &variable, bool last);

private:
    void reset();

    int m_pile;
    int m_requestId;
    int m_index = 0;
    int m_seqNo = 0;
    std::unique_ptr<_OCPP201_CMD40_NotifyReportRequest> m_request;
};
