#pragma once

#include "os/core/FormatArg.h"
#include "os/core/String.h"
#include "os/core/Types.h"

#include <cstdint>

// Modal boxes titled with the application name. Until the skinned boxes exist the text
// goes to the host's message box, which can only show it: a question then gets its default
// answer without being shown.

void vshowMessage(const os::Char* format, os::FormatArgs args);
void vshowNotice(const os::Char* format, os::FormatArgs args);
bool vaskYesNo(const os::Char* format, os::FormatArgs args);

// A message with an OK button; returns when it is closed.
template <typename... Args>
void showMessage(const os::Char* format, const Args&... args)
{
    const os::FormatArg list[] = {os::FormatArg(args)..., os::FormatArg()};
    vshowMessage(format, os::FormatArgs(list, sizeof...(Args)));
}

// showMessage of the text as it stands.
void showMessageText(const os::String& text);

// A notice with an OK button.
template <typename... Args>
void showNotice(const os::Char* format, const Args&... args)
{
    const os::FormatArg list[] = {os::FormatArg(args)..., os::FormatArg()};
    vshowNotice(format, os::FormatArgs(list, sizeof...(Args)));
}

// A question with "Yes" and "No"; true for Yes. Without a box that can ask: false.
template <typename... Args>
bool askYesNo(const os::Char* format, const Args&... args)
{
    const os::FormatArg list[] = {os::FormatArg(args)..., os::FormatArg()};
    return vaskYesNo(format, os::FormatArgs(list, sizeof...(Args)));
}

// "Are you sure that you want to exit?": 1 for Yes, 2 for No. Without a box that can ask,
// the user's wish to leave stands: 1.
int32_t askQuitQuestion();
