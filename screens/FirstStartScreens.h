#pragma once

#include <cstdint>

// The screens of the first start and of the start-up checks, shown modally.

// The interface and map language screen; true when the user confirmed.
bool showLanguageScreen();
// The licence agreement: 1 accepted, 2 declined, anything else back.
int32_t showLicenseAgreement();
// The driving-safety warning.
void showSafetyWarning();
// The search for a GPS receiver.
void showGpsAutodetect();
