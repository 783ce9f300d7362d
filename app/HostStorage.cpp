/*
 * Asks the host for its free bytes and caps the answer at INT64_MAX, since a larger count would
 * turn negative when signed and could pass for the -1 of failure.
 */
#include "app/HostStorage.h"

int64_t HostStorage::freeSpace()
{
    uint64_t bytes = 0;
    if (!host() || failed(host()->freeSpace(&bytes)))
        return -1;
    return bytes > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(bytes);
}
