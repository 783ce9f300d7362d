/*
 * Forwards each first-start screen to its settings page and hands any result back unchanged, so
 * start-up code needs none of the settings headers. The one thing added for the licence is the
 * install folder, where its text is looked for.
 */
#include "screens/FirstStartScreens.h"

#include "os/io/FileSystem.h"
#include "screens/settings/GpsAutodetect.h"
#include "screens/settings/LanguageSettings.h"
#include "screens/settings/LicenceText.h"
#include "screens/settings/SafetyWarningDialog.h"

bool showLanguageScreen(const screens::PageContext& page, const settings::LanguageContext& context)
{
    return settings::runFirstStartLanguageDialog(page, context);
}

int32_t showLicenseAgreement(const screens::PageContext& page, const os::String& languageCode,
                             const std::function<void(const os::String&)>& showMessage)
{
    return settings::runLicenseAgreement(page, os::FileSystem::installFolder(), languageCode, showMessage);
}

void showSafetyWarning(const screens::PageContext& page)
{
    settings::runSafetyWarning(page);
}

void showGpsAutodetect(const screens::PageContext& page, GpsHub& hub)
{
    settings::runGpsAutodetect(page, hub, true);
}
