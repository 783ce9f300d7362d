/*
 * Asks the host for each state; a missing service, a failed call and a plain no all come back as
 * false.
 */
#include "app/HostNetwork.h"

bool HostNetwork::isConnected()
{
    BOOL connected = 0;
    if (!host() || failed(host()->isConnected(&connected)))
        return false;
    return connected != 0;
}

bool HostNetwork::isCellular()
{
    BOOL cellular = 0;
    if (!host() || failed(host()->isCellular(&cellular)))
        return false;
    return cellular != 0;
}
