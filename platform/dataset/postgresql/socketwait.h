#pragma once

// Waiting for a connection's socket, as each platform does it
// (socketwait_unix.cpp, socketwait_win.cpp).

namespace SocketWait {

// Waits at most the time for the socket (as libpq numbers it) to be readable,
// or writable: above zero when it is, or when it has failed or closed (the
// next read or write tells which); zero when the time ran out; below zero
// when the wait itself failed.
int ready(int socket, bool writing, int timeoutMs);

} // namespace SocketWait
