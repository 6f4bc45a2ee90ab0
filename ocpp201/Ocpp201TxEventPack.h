// A TransactionEvent request as the bytes kept for it while it waits to be
// sent, and back. A start password used as the idToken is kept only in its
// protected form (SecretBox); without the station key it is left out.
#pragma once

#include "Ocpp201TxRecords.h"

#include <QByteArray>

namespace ocpp201txpack {

QByteArray pack(const _OCPP201_CMD60_TransactionEventRequest &event);
// False, r unusable, for bytes that are not a whole packed event.
bool unpack(const QByteArray &bytes, _OCPP201_CMD60_TransactionEventRequest &event);

} // namespace ocpp201txpack
