// The listening and client sockets of the station's plain TCP servers (module
// link, Modbus TCP): opening the listener, accepting one client, receiving
// with a time-out, and the client socket kept in an atomic slot that is
// replaced, closed and written under its owner's lock. Every wait runs on the
// station clock (runtime/Clock.h).
#pragma once

#include <QtGlobal>

#include <atomic>
#include <cstddef>

class QMutex;

namespace tcu {

// The step at which opening a listener failed.
enum class ListenStep { Socket, Bind, Listen };

// A listening socket on every local address at the port (address reuse,
// backlog 2): its descriptor, or -1 with `failed` set to the step.
int openListener(quint16 port, ListenStep &failed);
// Waits until deadlineMs for one client (stepMs: the step of a test clock
// that cannot block): its descriptor, whose sends time out after 1 s, or -1
// on time-out or a failed listener.
int acceptClient(int listenFd, qint64 deadlineMs, quint32 stepMs);
// One receive of at most `size` bytes, waiting until deadlineMs for the socket
// to become readable: the byte count, 0 when the peer closed, -1 on error or
// time-out.
int recvUntil(int fd, void *buffer, int size, qint64 deadlineMs, quint32 stepMs);
// Port the socket is bound to; 0 when there is none.
int boundPort(int fd);
// Puts fd (-1: none) into the slot under the lock and closes the socket the
// slot held.
void replaceSocket(QMutex &lock, std::atomic<int> &slot, int fd);
// How far one frame went on one connection, kept by a writer across its
// attempts at that frame.
struct SendProgress {
    int fd = -1;
    unsigned long socket = 0; // the socket's inode: a new connection may reuse the descriptor number
    std::size_t done = 0;
};
// Sends the frame on the slot's socket under the lock, resuming after what
// `progress` says already went on that same connection (a frame begun on a
// connection since replaced starts over on the new one); false when there is
// none or the send failed, `progress` then holds what went.
bool sendOnSocket(QMutex &lock, const std::atomic<int> &slot, const void *data, std::size_t length,
                  SendProgress &progress);

} // namespace tcu
