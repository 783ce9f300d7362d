/*
 * Passes the query on when a host is attached; the result does not depend on it.
 */
#include "app/HostOrientation.h"

int32_t HostOrientation::query()
{
    if (host())
        host()->query(0);
    return 0;
}
