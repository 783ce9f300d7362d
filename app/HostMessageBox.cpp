#include "app/HostMessageBox.h"

#include "app/BstrHolder.h"

void HostMessageBox::show(const os::String& caption, const os::String& text)
{
    if (!host())
        return;
    BstrHolder captionString = BstrHolder::checked(caption);
    BstrHolder textString = BstrHolder::checked(text);
    host()->show(captionString.get(), textString.get());
}
