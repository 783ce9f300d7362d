#pragma once

#include "os/core/String.h"
#include "screens/PageContext.h"

#include <cstdint>
#include <functional>

class GpsHub;
class Window;

namespace settings {
struct LanguageContext;
}

// The screens of the first start and of the start-up checks, each run modally through the
// page context.

// The interface, map and voice language screen; true when the user confirmed, false when
// the user chose to exit.
bool showLanguageScreen(const screens::PageContext& page, const settings::LanguageContext& context);
// The licence agreement of the interface language from the install folder: 1 accepted, 2
// when no text is installed (after showMessage has told so), anything else back.
int32_t showLicenseAgreement(const screens::PageContext& page, const os::String& languageCode,
                             const std::function<void(const os::String&)>& showMessage);
// The driving-safety warning.
void showSafetyWarning(const screens::PageContext& page);
// The search for a GPS receiver at start-up; it closes by itself when a receiver is found.
void showGpsAutodetect(const screens::PageContext& page, GpsHub& hub);
