// A test peer's loopback link to a station socket of this same process: lets
// the peer send a message in pieces that the station surely reads apart.
#pragma once

namespace testsupport {

// True once every byte written on `fd` has been read off the link by its
// other end (a socket of this process); false when that is not so within
// timeoutMs, or the other end is not in this process.
bool readByOtherEnd(int fd, int timeoutMs = 5000);

} // namespace testsupport
