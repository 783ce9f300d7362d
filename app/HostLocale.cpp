/*
 * Fetches the culture name through a BSTR holder; a failed call also gives an empty string.
 */
#include "app/HostLocale.h"

#include "app/BstrHolder.h"

os::String HostLocale::cultureName()
{
    if (!host())
        return os::String();
    BstrHolder name;
    if (failed(host()->cultureName(name.out())))
        return os::String();
    return name.toString();
}
