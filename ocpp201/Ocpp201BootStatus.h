// Installs the login, heartbeat, connector status, NotifyEvent and security
// event parts in the send and receive threads' tables (once, at start-up,
// before the threads pass their start barrier).
#pragma once

void ocpp201RegisterBootAndStatus();
