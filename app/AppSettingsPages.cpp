#include "app/AppSettingsPages.h"

#include "app/AppFriendsSettings.h"
#include "app/Application.h"
#include "app/AppSound.h"
#include "app/ContentFolders.h"
#include "gps/NightMode.h"
#include "screens/FirstStartScreens.h"
#include "screens/map/MapButtonsPage.h"
#include "screens/map/MapScreen.h"
#include "screens/settings/AlertsPage.h"
#include "screens/settings/GpsAutodetect.h"
#include "screens/settings/GpsSettingsPage.h"
#include "screens/settings/InterfacePage.h"
#include "screens/settings/MapSettingsPage.h"
#include "screens/settings/NavigationPage.h"
#include "screens/settings/TracksPage.h"
#include "skin/SkinPackage.h"
#include "screens/settings/FriendsSettingsPage.h"
#include "screens/settings/ApplicationUpdate.h"
#include "screens/settings/OnlineServicesPage.h"
#include "screens/settings/SettingsPage.h"
#include "screens/settings/RegionalSettings.h"
#include "screens/settings/SoundSettings.h"
#include "screens/settings/VoiceSettings.h"
#include "exchange/TrackRecorder.h"
#include "gps/GpsHub.h"
#include "gps/UnitOptions.h"
#include "nav/NavigationSession.h"
#include "services/AppUpdateController.h"
#include "map/Map.h"
#include "os/text/Locale.h"
#include "ui/MessageBox.h"
#include "ui/keyboard/KeyboardLayoutCatalogue.h"

#include <optional>
#include <vector>

namespace {

// What the friends page opens and asks. The profile, devices and position-picker pages are
// not part of the program yet: they open nothing, and the picker is as if cancelled.
settings::FriendsPageActions friendsPageActions()
{
    settings::FriendsPageActions actions;
    actions.askYesNo = [](const os::String& question) { return askYesNo(u"%ls", question); };
    actions.askConfirmation = [](const os::String& message, const os::String&) {
        return askYesNo(u"%ls", message);
    };
    return actions;
}

// What the interface page changes in the application: its skin package and night mode.
settings::InterfaceContext interfaceContext(Application& application)
{
    settings::InterfaceContext context;
    os::List<os::String> skins;
    ContentFolders::findSkinFiles(u"*.qs2", skins);
    for (const os::String& skin : skins)
        context.skinFiles.push_back(skin);
    context.loadSkin = [&application](const os::String& path) {
        SkinPackage* skin = application.skin();
        return skin && skin->load(os::Path(path), application.screenKey(), false) != SkinPackage::loadFailed;
    };
    context.skinChanged = [&application] { application.notifySkinListeners(); };
    context.showMessage = [](const os::String& text) { showMessage(u"%ls", text); };
    context.nightMode = [&application] {
        NightModeSwitch* night = application.nightMode();
        return night && night->currentMode() ? night->currentMode() : Settings::instance().NightMode.get();
    };
    context.setNightMode = [&application](int32_t mode) {
        NightModeSwitch* night = application.nightMode();
        return night && night->setNightMode(mode);
    };
    context.openMapButtons = [] { showMapButtonsPage(false); };
    return context;
}

// The voice row's packs: the sound path's list, its choice and its default.
class AppVoicePackChoices : public settings::VoicePackChoices {
public:
    explicit AppVoicePackChoices(AppSound& sound)
        : m_sound(sound)
    {
    }
    void reload() override { m_sound.reloadVoicePacks(); }
    const VoicePackList& packs() const override { return m_sound.voicePacks(); }
    int32_t defaultIndex() const override
    {
        return m_sound.voicePacks().findDefault(Settings::instance().VoicePack.get(),
                                                os::Locale::instance()->languageId());
    }
    bool choose(int32_t index) override { return m_sound.choosePack(index); }

private:
    AppSound& m_sound;
};

}  // namespace

namespace {

settings::LanguageContext appLanguageContext(Application& application, settings::VoicePackChoices* voicePacks)
{
    settings::LanguageContext context;
    context.applyLanguages = [&application] { application.applyLanguageChange(); };
    context.atlasLanguages = [&application] {
        std::vector<uint16_t> ids;
        if (Map* map = application.openMap()) {
            os::Vector<uint16_t> languages;
            map->languages(languages);
            for (uint32_t i = 0; i < languages.size(); ++i)
                ids.push_back(languages[i]);
        }
        return ids;
    };
    context.voicePacks = voicePacks;
    return context;
}

}  // namespace

bool runFirstStartLanguage(Application& application)
{
    std::optional<AppVoicePackChoices> voices;
    if (AppSound* sound = application.sound())
        voices.emplace(*sound);
    return showLanguageScreen(appLanguageContext(application, voices ? &*voices : nullptr),
                              [&application](Window* window) { application.showModal(window); });
}

AppSettingsPages::AppSettingsPages(Application& application)
    : m_application(application)
{
}

bool AppSettingsPages::open(MapCommandServices::Page page, bool& answer)
{
    using Page = MapCommandServices::Page;
    Application& application = m_application;
    ImageCache* cache = application.imageCache();
    if (!cache)
        return false;
    const auto run = [&application](Window* window) { application.showModal(window); };
    settings::JamsOptionsTarget jams {[&application] { return application.navigationSession(); },
                                      [&application](int32_t id, uintptr_t payload) {
                                          application.postMessage(id, payload);
                                      }};
    settings::InternetPermission* permission = application.internetPermission();
    answer = false;
    switch (page) {
    case Page::OnlineServicesSettings: {
        AppFriendsSettings friends(application.friendsService());
        settings::OnlineServicesContext context;
        context.permission = permission;
        context.jams = std::move(jams);
        context.roadEvents = [&application] { return application.roadEventsClient(); };
        context.friendsItem = [&]() -> ui::Control* { return new settings::FriendsTurnOnItem(nullptr, *cache, friends); };
        context.openFriendsSettings = [&] { settings::runFriendsSettings(*cache, friends, friendsPageActions(), run); };
        settings::showOnlineServicesPage(*cache, std::move(context), run);
        return true;
    }
    case Page::FriendsSettings: {
        AppFriendsSettings friends(application.friendsService());
        settings::runFriendsSettings(*cache, friends, friendsPageActions(), run);
        return true;
    }
    case Page::InterfaceSettings:
        settings::showInterfacePage(*cache, interfaceContext(application), run);
        return true;
    case Page::GpsSettings: {
        // No file browser is part of the program yet: the demo-track field only shows.
        settings::GpsPageContext context;
        context.hub = &GpsHub::instance();
        context.gpsRunning = [] { return GpsHub::instance().isRunning(); };
        context.turnOn = [&application] { application.turnGpsOn(); };
        context.turnOff = [&application] { application.turnGpsOff(); };
        context.toggle = [&application] { application.toggleGps(true); };
        context.autodetect = [&run] { settings::runGpsAutodetect(GpsHub::instance(), false, run); };
        context.tracksFolder = [] { return ContentFolders::tracksFolder().text(); };
        settings::runGpsSettings(*cache, std::move(context), run);
        return true;
    }
    case Page::MapSettings: {
        settings::MapSettingsContext context;
        context.distanceUnit = [&application] {
            UnitOptions* units = application.unitOptions();
            return units ? units->distanceUnit : 0;
        };
        context.applyOrientation = [](int32_t orientation) {
            if (MapScreen* map = MapScreen::current())
                map->setMapOrientation(orientation, false);
        };
        context.applyTilt = [](int32_t angle) {
            if (MapScreen* map = MapScreen::current())
                map->setViewTilt(angle);
        };
        settings::showMapSettingsPage(*cache, std::move(context), run);
        return true;
    }
    case Page::NavigationSettings: {
        settings::NavigationContext context;
        context.recalculateRoute = [&application] {
            if (NavigationSession* session = application.navigationSession())
                session->recalculateRoute();
        };
        context.distanceUnit = [&application] {
            UnitOptions* units = application.unitOptions();
            return units ? units->distanceUnit : 0;
        };
        settings::showNavigationPage(*cache, std::move(context), run);
        return true;
    }
    case Page::AlertsSettings:
        settings::showAlertsPage(*cache, run);
        return true;
    case Page::TrackSettings: {
        // No folder chooser is part of the program yet: the folder field only shows.
        settings::TracksContext context;
        context.recorder = &TrackRecorder::instance();
        context.tracksFolder = [] { return ContentFolders::tracksFolder().text(); };
        settings::showTracksPage(*cache, std::move(context), run);
        return true;
    }
    case Page::SoundSettings: {
        AppSound* sound = application.sound();
        if (!sound)
            return false;
        settings::SoundContext context;
        context.sound = &sound->control();
        context.applyPowerOptions = [&application] { application.applyPowerOptions(); };
        settings::runSoundPage(*cache, std::move(context), run);
        return true;
    }
    case Page::RegionalSettings: {
        std::optional<AppVoicePackChoices> voices;
        if (AppSound* sound = application.sound())
            voices.emplace(*sound);
        settings::RegionalContext context;
        context.languages = appLanguageContext(application, voices ? &*voices : nullptr);
        context.keyboards = &ui::KeyboardLayoutCatalogue::instance();
        context.unitChanged = [&application](settings::UnitChoice choice) {
            using settings::UnitChoice;
            if (choice == UnitChoice::Distance || choice == UnitChoice::Elevation) {
                if (UnitOptions* units = application.unitOptions())
                    units->refresh();
                MapScreen::refreshIfExists();
            }
            if (choice != UnitChoice::Area && choice != UnitChoice::Address)
                MapScreen::requestRedraw(false);
        };
        answer = settings::runRegionalSettings(*cache, std::move(context), run);
        return true;
    }
    case Page::JamsSettings:
        if (!permission)
            return false;
        settings::runTrafficJamsPage(*cache, *permission, std::move(jams), run);
        return true;
    case Page::ApplicationUpdate: {
        if (!permission)
            return false;
        settings::ApplicationUpdatePage updatePage(*cache, *permission);
        run(&updatePage);
        return true;
    }
    case Page::ApplicationUpdateDialog:
        if (AppUpdateController* controller = application.appUpdateController())
            answer = settings::runApplicationUpdateDialog(*controller, run);
        return true;
    default:
        return false;
    }
}

bool AppSettingsPages::confirmReset()
{
    Application& application = m_application;
    return settings::confirmSettingsReset([&application](Window* window) { application.showModal(window); },
                                          [&application] { application.quit(true, false); });
}
