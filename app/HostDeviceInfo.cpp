/*
 * Fetches the identity through a BSTR holder; a failed call also gives an empty string.
 */
#include "app/HostDeviceInfo.h"

#include "app/BstrHolder.h"

os::String HostDeviceInfo::identity()
{
    if (!host())
        return os::String();
    BstrHolder text;
    if (failed(host()->identity(text.out())))
        return os::String();
    return text.toString();
}
