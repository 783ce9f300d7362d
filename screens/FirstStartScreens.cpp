#include "screens/FirstStartScreens.h"

#include "os/io/FileSystem.h"
#include "screens/settings/GpsAutodetect.h"
#include "screens/settings/LanguageSettings.h"
#include "screens/settings/LicenceText.h"
#include "screens/settings/SafetyWarningDialog.h"

bool showLanguageScreen(const settings::LanguageContext& context, const std::function<void(Window*)>& run)
{
    return settings::runFirstStartLanguageDialog(context, run);
}

int32_t showLicenseAgreement(const os::String& languageCode, const std::function<void(Window*)>& run,
                             const std::function<void(const os::String&)>& showMessage)
{
    return settings::runLicenseAgreement(os::FileSystem::installFolder(), languageCode, run, showMessage);
}

void showSafetyWarning(const std::function<void(Window*)>& run)
{
    settings::runSafetyWarning(run);
}

void showGpsAutodetect(GpsHub& hub, const std::function<void(Window*)>& run)
{
    settings::runGpsAutodetect(hub, true, run);
}
