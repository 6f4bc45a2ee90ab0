// TriggerMessage of the OCPP 2.0.1 client: the station sends one of its own
// messages now, after the answer.
#pragma once

class COcpp20PlatFormWriteThread;

void ocpp201RegisterTriggerMessage();

// Carries out a triggered message on a slot (0: the station, or every gun
// where the message is per gun). 0 refused, 9 not implemented, else done.
int Trigger_Message_Signal(COcpp20PlatFormWriteThread &w, int slot, int requestedMessage);
