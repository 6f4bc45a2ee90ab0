// A connect that Qt refuses (a misspelt signal or slot, a null sender or
// receiver) only prints a warning and leaves the control dead. Installed for
// the whole run, this turns every such warning into a failure of the test
// that caused it; one outside any test fails the run.
#pragma once

namespace uitest {

// Installs the message handler; the previous one still prints every message.
void failOnConnectWarnings();
// Warnings seen while no test was running.
int connectWarningsOutsideTests();

} // namespace uitest
