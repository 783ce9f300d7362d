/*
 * Converts the text to a BSTR that lives just for the one call to the host, and drops it without a
 * host.
 */
#include "app/HostTextSink.h"

#include "app/BstrHolder.h"

void HostTextSink::send(const os::String& text)
{
    if (!host())
        return;
    BstrHolder string(text);
    host()->send(string.get());
}
