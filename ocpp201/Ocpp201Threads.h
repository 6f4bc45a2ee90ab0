// Creation of the OCPP 2.0.1 receive and send threads of a pile (once each,
// at start-up, receive thread first).
#pragma once

void OCPP20_ReadThread_create(int pile);
void OCPP20_WriteThread_create(int pile);
