// DataTransfer (action 6) of OCPP 1.6 in both directions.
//
// The central system's requests are answered by the reader at once: vendor
// "QZV" reads and sets the QR-code text, the station's own vendor
// (chargePointVendor) reads and sets the customer SOC-strategy schedule,
// anything else is rejected.
//
// The station's own DataTransfer CALLs (vendor reports) go through
// ocpp16::sendDataTransfer from the writer thread; they are written without
// waiting, and the central system's answers to them are read and dropped.
#pragma once

#include "Ocpp16Records.h"

#include <QByteArray>

#include <cstdint>

class COcpp16PlatFormWritThread;

// A DataTransfer request, received or sent. data is carried whole, never cut.
struct _OCPP16_DATA_06_REQ {
    _OCPP16_MSG_HEADER head; // uniqueId: a received request's id with its quotes
    char vendorId[256] = {}; // CiString255
    char messageId[51] = {}; // CiString50
    QByteArray data;
};

// The answer to a request (status 1 Accepted, anything else but 0 Rejected),
// or with status 0 the instruction to build a CALL from the request record.
struct _OCPP16_DATA_06_CONF {
    _OCPP16_MSG_HEADER head;
    int32_t dataPresent = 0; // 1: the answer carries "data"
    int32_t status = 0;
    QByteArray data;
};

namespace ocpp16 {

constexpr const char *kQrVendorId = "QZV";

// Builds the station's DataTransfer CALL {"vendorId","messageId","data"} for
// slot 0 (fresh unique id entered in the pending-id map, frame logged) and
// writes it without waiting for its answer. data is the already serialised
// report text and goes whole. Call it from the writer thread only: it uses
// the writer's DataTransfer send buffer. The result is Ocpp16SendBuf's (0
// written, 1 dropped while the link is marked failed); 1 also when the frame
// could not be built.
uint8_t sendDataTransfer(COcpp16PlatFormWritThread &writer, const QByteArray &vendorId, const QByteArray &messageId,
                         const QByteArray &data);

// Installs the request handler and the handler that drops the answers to the
// station's CALLs (start-up, before the reader runs).
void registerDataTransfer();

} // namespace ocpp16
