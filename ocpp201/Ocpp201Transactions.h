// Registration of the transaction events, meter values and
// GetTransactionStatus with the OCPP 2.0.1 threads.
#pragma once

class COcpp20PlatFormReadThread;
struct OcppMessage;

namespace ocpp201tx {
// The TransactionEvent answer (receive thread).
void handleRecvBuf60(COcpp20PlatFormReadThread &r, const OcppMessage &m);
// GetTransactionStatus (receive thread): the answer block posted on slot 0.
void handleRecvBuf27(COcpp20PlatFormReadThread &r, const OcppMessage &m);
} // namespace ocpp201tx

void ocpp201RegisterTransactions();
