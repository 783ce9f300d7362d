#include "screens/FirstStartScreens.h"

#include "screens/settings/GpsAutodetect.h"

// Until the settings pages exist, the choices already made stand: the language is the
// one selected, and the agreement counts as accepted.

bool showLanguageScreen()
{
    return true;
}

int32_t showLicenseAgreement()
{
    return 1;
}

void showSafetyWarning()
{
}

void showGpsAutodetect(GpsHub& hub, const std::function<void(Window*)>& run)
{
    settings::runGpsAutodetect(hub, true, run);
}
