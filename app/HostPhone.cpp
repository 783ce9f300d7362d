/*
 * Passes calls and text messages to the host as BSTRs; a call reports nothing back, a message
 * reports whether the host's result was a success.
 */
#include "app/HostPhone.h"

#include "app/BstrHolder.h"

void HostPhone::call(const os::String& number)
{
    if (!host() || number.isEmpty())
        return;
    BstrHolder numberString(number);
    host()->call(numberString.get());
}

bool HostPhone::sendText(const os::String& number, const os::String& text)
{
    // Only the number is checked; an empty text is still passed on.
    if (!host() || number.isEmpty())
        return false;
    BstrHolder numberString(number);
    BstrHolder textString(text);
    return succeeded(host()->sendText(numberString.get(), textString.get()));
}
