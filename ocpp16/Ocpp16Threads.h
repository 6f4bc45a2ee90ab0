// Creation of the OCPP 1.6 reader and writer of a pile (once each, at start-up).
#pragma once

void OCPP16_ReadThread_create(int pile);
void OCPP16_WriteThread_create(int pile);
