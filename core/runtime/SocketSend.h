// Writing a whole buffer to a connected stream socket, shared by the station's
// plain TCP servers (module link, Modbus TCP).
#pragma once

#include <cstddef>

namespace tcu {

// Sends all `length` bytes, resuming after partial writes and EINTR; never
// raises SIGPIPE. False when the peer is gone or the socket fails.
bool sendAll(int fd, const void *data, std::size_t length);

} // namespace tcu
