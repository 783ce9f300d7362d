/*
 * Passes boxes to the host as BSTRs: show hands one over for display, while announce and
 * announceClosed report the beginning and end of a box the program draws.
 */
#include "app/HostMessageBox.h"

#include "app/BstrHolder.h"

void HostMessageBox::show(const os::String& caption, const os::String& text)
{
    if (!host())
        return;
    // Made only after the host check, so without a host nothing is allocated and the out-of-memory
    // exception cannot arise.
    BstrHolder captionString = BstrHolder::checked(caption);
    BstrHolder textString = BstrHolder::checked(text);
    host()->show(captionString.get(), textString.get());
}

void HostMessageBox::announce(const os::String& caption, const os::String& text, int32_t answerX, int32_t answerY,
                              bool exitQuestion)
{
    if (!host())
        return;
    BstrHolder captionString = BstrHolder::checked(caption);
    BstrHolder textString = BstrHolder::checked(text);
    host()->announce(captionString.get(), textString.get(), answerX, answerY, exitQuestion ? 1 : 0);
}

void HostMessageBox::announceClosed()
{
    if (host())
        host()->closed();
}
