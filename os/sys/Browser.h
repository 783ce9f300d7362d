#pragma once

#include "os/core/String.h"

namespace os {

// Opens the URL in the system browser.
void openUrl(const String& url);

}
