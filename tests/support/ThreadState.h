// What a thread of this process is doing, as the kernel shows it: for a test
// that must know another thread is held on a lock before it goes on.
#pragma once

#include <QByteArray>

#include <sys/types.h>

namespace testsupport {

// True when a thread of this process named `name` (a Qt thread is named
// after its class) sleeps in a lock wait.
bool threadWaitsOnLock(const QByteArray &name);

// The same for the thread with kernel id `tid` (std::threads and the main
// thread share the program's name).
bool threadWaitsOnLock(pid_t tid);

// The kernel id of the calling thread.
pid_t currentThreadId();

} // namespace testsupport
