// Writing to a connected stream socket, shared by the station's plain TCP
// servers: the module link's blocking writer and the Modbus TCP server's
// non-blocking one. Neither ever writes a byte of a frame twice: a peer reads
// a stream, and a frame begun again after part of it went is garbage to it.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace tcu {

// Sends bytes [done, length), resuming after partial writes and EINTR, and
// advances `done` by what went. False when the peer is gone, the socket
// fails or its send time-out runs out: a caller that tries again passes the
// same `done` and sends only the rest. Never raises SIGPIPE.
bool sendAll(int fd, const void *data, std::size_t length, std::size_t &done);

// One send of what the socket takes now, never waiting: the byte count (0
// when its buffer is full), or -1 when the peer is gone or the socket failed.
// Never raises SIGPIPE.
ssize_t sendNow(int fd, const void *data, std::size_t length);

} // namespace tcu
