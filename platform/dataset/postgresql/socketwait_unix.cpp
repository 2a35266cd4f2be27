/*
 * Waits on one socket with poll and hands its result back unchanged.
 */
#include "socketwait.h"

#include <poll.h>

namespace SocketWait {

int ready(int socket, bool writing, int timeoutMs)
{
    pollfd wanted = {socket, short(writing ? POLLOUT : POLLIN), 0};
    return ::poll(&wanted, 1, timeoutMs);
}

} // namespace SocketWait
