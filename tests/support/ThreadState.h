// What a thread of this process is doing, as the kernel shows it: for a test
// that must know another thread is held on a lock before it goes on.
#pragma once

#include <QByteArray>

namespace testsupport {

// True when a thread of this process named `name` (a Qt thread is named
// after its class) sleeps in a lock wait.
bool threadWaitsOnLock(const QByteArray &name);

} // namespace testsupport
