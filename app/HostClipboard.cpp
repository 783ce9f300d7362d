/*
 * Converts between program strings and the BSTRs the host's clipboard works with; a failed read
 * looks the same to the caller as an empty clipboard.
 */
#include "app/HostClipboard.h"

#include "app/BstrHolder.h"

os::String HostClipboard::text()
{
    if (!host())
        return os::String();
    BstrHolder value;
    if (failed(host()->text(value.out())))
        return os::String();
    return value.toString();
}

void HostClipboard::setText(const os::String& text)
{
    if (!host())
        return;
    BstrHolder value(text);
    host()->setText(value.get());
}
