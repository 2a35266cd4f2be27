#include "socketwait.h"

#include <winsock2.h>

namespace SocketWait {

// libpq hands out the SOCKET as an int; Windows' handles of sockets fit.
int ready(int socket, bool writing, int timeoutMs)
{
    WSAPOLLFD wanted = {};
    wanted.fd = SOCKET(socket);
    wanted.events = writing ? POLLWRNORM : POLLRDNORM;
    return WSAPoll(&wanted, 1, timeoutMs);
}

} // namespace SocketWait
