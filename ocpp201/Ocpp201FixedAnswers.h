// DataTransfer, CostUpdated, ClearDisplayMessage and GetDisplayMessages: the
// station keeps no display messages, shows no central-system cost and has no
// vendor extension, so each is answered at once with a fixed answer.
#pragma once

void ocpp201RegisterFixedAnswers();
