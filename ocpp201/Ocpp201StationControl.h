// UnlockConnector and ChangeAvailability of the OCPP 2.0.1 client.
#pragma once

void ocpp201RegisterStationControl();
