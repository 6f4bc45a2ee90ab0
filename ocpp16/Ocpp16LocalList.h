// The central system's local authorisation list requests: GetLocalListVersion
// and SendLocalList. Both are decided in the reader's handler and answered on
// slot 0 by the answer pass; a list is applied in one database transaction.
#pragma once

#include "Ocpp16Records.h"
#include "OcppAuthRecords.h"

#include <QList>

// SendLocalList request. updateType: 1 Differential, 2 Full, 0 anything else.
struct _OCPP16_DATA_22_REQ {
    _OCPP16_MSG_HEADER head;
    int32_t listVersion = 0;
    QList<_OCPP16_AUTHORIZATIONDATA> localAuthorizationList;
    int32_t updateType = 0;
};

namespace ocpp16 {

// Installs the handlers in the reader and the answers in the writer.
void registerLocalList();

} // namespace ocpp16
