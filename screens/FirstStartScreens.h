#pragma once

#include <cstdint>
#include <functional>

class GpsHub;
class Window;

// The screens of the first start and of the start-up checks, shown modally.

// The interface and map language screen; true when the user confirmed.
bool showLanguageScreen();
// The licence agreement: 1 accepted, 2 declined, anything else back.
int32_t showLicenseAgreement();
// The driving-safety warning.
void showSafetyWarning();
// The search for a GPS receiver at start-up, run modally through run; it closes by itself
// when a receiver is found.
void showGpsAutodetect(GpsHub& hub, const std::function<void(Window*)>& run);
