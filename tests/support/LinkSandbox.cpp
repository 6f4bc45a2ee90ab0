/*
 * Builds the sandbox and clears it in reverse; SIGPIPE stays ignored afterwards, and the
 * environment variable ends unset whatever it held before.
 */
#include "LinkSandbox.h"

#include <QtGlobal>

#include <csignal>

void testsupport::LinkSandbox::enterSandbox(tcu::Clock &clock)
{
    std::signal(SIGPIPE, SIG_IGN);
    tree = std::make_unique<TempWorkTree>();
    scopedClock = std::make_unique<ScopedClock>(clock);
    runner = std::make_unique<RecordingRunner>();
    qputenv("OPERATING_ENVIRONMENT", "PC");
}

void testsupport::LinkSandbox::leaveSandbox()
{
    qunsetenv("OPERATING_ENVIRONMENT");
    runner.reset();
    scopedClock.reset();
    tree.reset();
}
