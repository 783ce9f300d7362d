#pragma once

#include "os/core/String.h"

#include <cstdint>
#include <functional>

class GpsHub;
class Window;

namespace settings {
struct LanguageContext;
}

// The screens of the first start and of the start-up checks, each run modally through run
// (the application's modal show).

// The interface, map and voice language screen; true when the user confirmed, false when
// the user chose to exit.
bool showLanguageScreen(const settings::LanguageContext& context, const std::function<void(Window*)>& run);
// The licence agreement of the interface language from the install folder: 1 accepted, 2
// when no text is installed (after showMessage has told so), anything else back.
int32_t showLicenseAgreement(const os::String& languageCode, const std::function<void(Window*)>& run,
                             const std::function<void(const os::String&)>& showMessage);
// The driving-safety warning.
void showSafetyWarning(const std::function<void(Window*)>& run);
// The search for a GPS receiver at start-up; it closes by itself when a receiver is found.
void showGpsAutodetect(GpsHub& hub, const std::function<void(Window*)>& run);
