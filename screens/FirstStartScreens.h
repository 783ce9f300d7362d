#pragma once

#include <cstdint>
#include <functional>

class GpsHub;
class Window;

namespace settings {
struct LanguageContext;
}

// The screens of the first start and of the start-up checks, shown modally.

// The interface, map and voice language screen, run modally through run; true when the
// user confirmed, false when the user chose to exit.
bool showLanguageScreen(const settings::LanguageContext& context, const std::function<void(Window*)>& run);
// The start-up sequence's form: the language already selected stands (true).
bool showLanguageScreen();
// The licence agreement: 1 accepted, 2 declined, anything else back.
int32_t showLicenseAgreement();
// The driving-safety warning.
void showSafetyWarning();
// The search for a GPS receiver at start-up, run modally through run; it closes by itself
// when a receiver is found.
void showGpsAutodetect(GpsHub& hub, const std::function<void(Window*)>& run);
