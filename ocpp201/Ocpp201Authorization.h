// Installs authorisation in the send and receive threads' tables: Authorize
// and its answer, SendLocalList, GetLocalListVersion and ClearCache (once, at
// start-up, before the threads pass their start barrier).
#pragma once

void ocpp201RegisterAuthorization();
