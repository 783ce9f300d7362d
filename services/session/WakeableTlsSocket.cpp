/*
 * Waits for TLS input and a wake descriptor together: it asks the TLS layer first, then polls the
 * raw socket.
 */
#include "services/session/WakeableTlsSocket.h"

#include "os/net/Socket.h"

#include <poll.h>

#include <climits>

namespace session {

bool WakeableTlsSocket::waitReadableOrWoken(uint32_t milliseconds, int wakeFd)
{
    // Bytes already decrypted and held by the TLS layer count as arrived.
    if (waitReadable(0))
        return true;
    const int handle = socket().handle();
    if (handle == -1)
        return false;
    pollfd entries[2] = {{handle, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int timeout = milliseconds > uint32_t(INT_MAX) ? INT_MAX : int(milliseconds);
    if (poll(entries, wakeFd >= 0 ? 2 : 1, timeout) <= 0)
        return false;
    // A wake alone gives false; error and hang-up bits, which poll reports unasked, count as
    // input.
    return entries[0].revents != 0;
}

}
