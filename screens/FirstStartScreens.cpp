#include "screens/FirstStartScreens.h"

#include "screens/settings/GpsAutodetect.h"
#include "screens/settings/LanguageSettings.h"

bool showLanguageScreen(const settings::LanguageContext& context, const std::function<void(Window*)>& run)
{
    return settings::runFirstStartLanguageDialog(context, run);
}

// Until their screens are part of the start, the choices already made stand: the language
// is the one selected, the agreement counts as accepted and the warning as read.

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
