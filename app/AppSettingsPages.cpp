/*
 * Opens the settings pages that the map's commands ask for. open() picks the page and fills a
 * context for it, made of values, pointers and callbacks through which the page reaches the
 * application; the helpers before it build the larger or shared contexts. Callbacks that need the
 * map screen, the navigation session or the unit options fetch them when called, so they follow a
 * part that comes or goes while a page is open. Objects local to a case are lent to the page,
 * which must be finished with them when its function returns. The first-start language screen
 * shares the language and voice helpers.
 */
#include "app/AppSettingsPages.h"

#include "app/AppFriendsSettings.h"
#include "app/AppPageContext.h"
#include "app/Application.h"
#include "app/OnlineServices.h"
#include "app/AppSound.h"
#include "nav/VoicePackDownload.h"
#include "os/sys/SoundDevice.h"
#include "app/ContentFolders.h"
#include "gps/NightMode.h"
#include "screens/FirstStartScreens.h"
#include "screens/map/MapButtonsPage.h"
#include "screens/map/MapScreen.h"
#include "screens/settings/AlertsPage.h"
#include "screens/settings/GpsAutodetect.h"
#include "screens/settings/GpsSettingsPage.h"
#include "screens/settings/InterfacePage.h"
#include "screens/settings/KeyAssignmentPage.h"
#include "screens/settings/MapSettingsPage.h"
#include "screens/settings/NavigationPage.h"
#include "screens/settings/PoiFilterPages.h"
#include "screens/settings/TracksPage.h"
#include "skin/SkinPackage.h"
#include "screens/settings/FriendsSettingsPage.h"
#include "screens/settings/ApplicationUpdate.h"
#include "screens/settings/OnlineServicesPage.h"
#include "screens/settings/SettingsPage.h"
#include "screens/settings/ProfilesPage.h"
#include "screens/settings/RegionalSettings.h"
#include "screens/settings/SoundSettings.h"
#include "screens/settings/SystemSettings.h"
#include "screens/settings/VoiceSettings.h"
#include "exchange/TrackRecorder.h"
#include "gps/GpsHub.h"
#include "gps/UnitOptions.h"
#include "nav/NavigationSession.h"
#include "search/PoiTypeCatalogue.h"
#include "services/AppUpdateController.h"
#include "services/talks/TalkManager.h"
#include "map/Map.h"
#include "map/ProbedFileType.h"
#include "os/core/List.h"
#include "os/text/Locale.h"
#include "os/text/Translator.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "ui/MessageBox.h"
#include "ui/files/FileDialogs.h"
#include "ui/keyboard/KeyboardLayoutCatalogue.h"
#include "ui/menus/PopupMenu.h"

#include <optional>
#include <vector>

namespace {

// The extension a pattern such as "*.gpx" gives a typed name.
os::String patternExtension(const os::String& pattern)
{
    // The last dot decides: "*.gpx" has it at 1, so substr(2) gives "gpx", and "*.tar.gz" gives
    // "gz". A pattern without a dot gives an empty extension.
    const uint32_t dot = pattern.rfind(u'.');
    return dot == os::npos ? os::String() : pattern.substr(dot + 1);
}

// The demo-track field's file, through the open dialog over the track patterns.
bool chooseDemoTrackFile(const std::vector<os::String>& patterns, os::String& path)
{
    FileTypeList types;
    for (const os::String& pattern : patterns)
        types.append(new FileType(nullptr, pattern, patternExtension(pattern)));
    return files::showOpenFileDialog(os::String(u"DemoTrack"), path, types);
}

// A folder field's folder, through the folder dialog marking folders with such files.
bool chooseWritableFolder(const std::vector<os::String>& patterns, os::String& folder)
{
    os::Vector<files::FileFilter> filters;
    for (const os::String& pattern : patterns)
        filters.push_back(files::FileFilter(os::String(), pattern, patternExtension(pattern)));
    return files::selectFolder(filters, folder, true);
}

// What the friends page opens and asks. The profile, devices and position-picker pages are
// not part of the program yet: they open nothing, and the picker is as if cancelled.
settings::FriendsPageActions friendsPageActions()
{
    settings::FriendsPageActions actions;
    // The text goes in as the argument of %ls, so a percent sign in it is shown as it is instead
    // of being read as a format.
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
    // The list is filled once, when the context is built; a skin file added while the page is open
    // does not enter it.
    ContentFolders::findSkinFiles(u"*.qs2", skins);
    for (const os::String& skin : skins)
        context.skinFiles.push_back(skin);
    context.loadSkin = [&application](const os::String& path) {
        SkinPackage* skin = application.skin();
        // Any result other than loadFailed counts as success, and having no skin package at all
        // counts as failure.
        return skin && skin->load(os::Path(path), application.screenKey(), false) != SkinPackage::loadFailed;
    };
    context.skinChanged = [&application] { application.notifySkinListeners(); };
    context.showMessage = [](const os::String& text) { showMessage(u"%ls", text); };
    context.nightMode = [&application] {
        NightModeSwitch* night = application.nightMode();
        // A current mode of 0 falls back to the stored setting, as does a missing switch: with
        // mode 0 and a setting of 2 the answer is 2.
        return night && night->currentMode() ? night->currentMode() : Settings::instance().NightMode.get();
    };
    context.setNightMode = [&application](int32_t mode) {
        NightModeSwitch* night = application.nightMode();
        // Without a switch the answer is false, and the mode is not stored here either.
        return night && night->setNightMode(mode);
    };
    // The talks kind is listed only while messages can be sent or received at all.
    context.openMapButtons = [&application] {
        talks::TalkManager* talks = application.talkManager();
        showMapButtonsPage(application.pageContext(), talks && talks->hasTransport());
    };
    return context;
}

// The voice row's packs: the sound path's list, its choice and its default.
class AppVoicePackChoices : public settings::VoicePackChoices {
public:
    // Keeps a reference, so the sound path must outlive this object; the callers make it as a
    // local that lasts for one page.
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
    uint64_t offeredSize(int32_t index) const override
    {
        const VoicePackList& packs = m_sound.voicePacks();
        // An index of -1, or one equal to the count, gives size 0. The catalogue is asked by the
        // pack's key, not by its position in this list.
        if (index < 0 || uint32_t(index) >= packs.count())
            return 0;
        return m_sound.voicePackCatalogue().sizeOf(packs.at(uint32_t(index)).key);
    }
    os::OwnedPtr<VoicePackDownloadHandle> startInstall(int32_t index, int32_t messageId) override
    {
        return m_sound.installPack(index, messageId);
    }
    void markInstalled(int32_t index) override
    {
        // An index outside the list is ignored, which covers a list that was reloaded with fewer
        // packs after the install began.
        if (index >= 0 && uint32_t(index) < m_sound.voicePacks().count())
            m_sound.voicePacks().markInstalled(uint32_t(index));
    }
    void refreshCatalogue() override { m_sound.fetchCatalogue(); }
    void clearQueues() override { m_sound.queue().clearSpeech(); }
    void playSample() override { m_sound.queue().fire(VoiceEventSource::route(3), true); }
    bool isPlaying() override { return os::SoundDevice::instance().isPlaying(); }
    bool isMuted() const override { return m_sound.control().isMuted(); }
    void toggleMute() override { m_sound.control().toggleMute(); }

private:
    AppSound& m_sound;
};

// The GPS panel's hooks into the application's GPS.
settings::GpsPageContext gpsPageContext(Application& application, const screens::PageContext& page)
{
    settings::GpsPageContext context;
    context.chooseTrackFile = chooseDemoTrackFile;
    context.hub = &GpsHub::instance();
    context.gpsRunning = [] { return GpsHub::instance().isRunning(); };
    context.turnOn = [&application] { application.turnGpsOn(); };
    context.turnOff = [&application] { application.turnGpsOff(); };
    context.toggle = [&application] { application.toggleGps(true); };
    // The page context is captured by value: the parameter is a reference, and the callback runs
    // after this function has returned.
    context.autodetect = [page] { settings::runGpsAutodetect(page, GpsHub::instance(), false); };
    context.tracksFolder = [] { return ContentFolders::tracksFolder().text(); };
    return context;
}

// Opens the atlas of the configured maps folder; another atlas open is closed only when
// the user agrees.
bool openConfiguredMapsFolder(Application& application)
{
    // The question comes before anything changes, so a refusal returns false with the open atlas
    // and the setting as they were. With no atlas open there is no question.
    if (Map* open = application.openMap()) {
        os::String name;
        open->name(name);
        if (!askYesNo(u"You are going to open KestrunMap. Current atlas '%ls' will be closed before indexing. Continue?",
                      name))
            return false;
    }
    os::Vector<os::String> paths;
    // The folder is read from the setting at this moment, so a newly chosen one has to be stored
    // before this function is called.
    paths.push_back(Settings::instance().KestrunMapsFolder.get());
    return application.openMapPaths(paths, true);
}

// The folders panel's view of the content folders and of running downloads.
settings::FoldersContext foldersContext(Application& application)
{
    settings::FoldersContext context;
    context.mapsCandidates = [] {
        os::List<os::String> candidates;
        ContentFolders::mapsCandidates(candidates);
        std::vector<os::String> list;
        for (const os::String& candidate : candidates)
            list.push_back(candidate);
        return list;
    };
    context.downloadFolder = [] { return ContentFolders::downloadFolder().text(); };
    context.openConfiguredMapsFolder = [&application] { return openConfiguredMapsFolder(application); };
    context.isFolderChangeBlocked = [&application] {
        AppUpdateController* controller = application.appUpdateController();
        // Either kind of download blocks the change; without a controller the change is allowed.
        return controller && (controller->isDownloading() || controller->isDownloadingUpdate());
    };
    context.showFolderChangeBlocked = [] {
        showNotice(u"%ls", os::Translator::instance().translate(
                               u"Download is in progress right now. Folder settings can't be changed before it's finished."));
    };
    context.selectFolder = [](os::String& folder) { return files::selectFolder({}, folder, false); };
    return context;
}

}  // namespace

namespace {

// The voice packs are lent, not owned, and may be null; the caller must keep them alive as long as
// the returned context is in use.
settings::LanguageContext appLanguageContext(Application& application, settings::VoicePackChoices* voicePacks)
{
    settings::LanguageContext context;
    context.applyLanguages = [&application] { application.applyLanguageChange(); };
    context.atlasLanguages = [&application] {
        std::vector<uint16_t> ids;
        // The ids are read at the time of the call, so an atlas opened meanwhile is counted; no
        // open map gives an empty list.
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
    // Stays empty without sound, and the screen then gets a null pointer. Otherwise the object
    // lives in this frame, so the pointer handed on is good until this function returns.
    std::optional<AppVoicePackChoices> voices;
    if (AppSound* sound = application.sound())
        voices.emplace(*sound);
    return showLanguageScreen(application.pageContext(), appLanguageContext(application, voices ? &*voices : nullptr));
}

AppSettingsPages::AppSettingsPages(Application& application)
    : m_application(application)
{
}

// The return value says whether the page was handled, while answer carries what the page itself
// reported. The regional, key assignment, POI filter and update dialog cases set answer; the other
// pages leave it false. A missing image cache returns before answer is reset, so the caller's
// value stays in it.
bool AppSettingsPages::open(MapCommandServices::Page page, bool& answer)
{
    using Page = MapCommandServices::Page;
    Application& application = m_application;
    ImageCache* cache = application.imageCache();
    if (!cache)
        return false;
    const screens::PageContext pageContext = application.pageContext();
    // The session is given as a function, not a pointer, so the page gets the one in use at each
    // call. One case runs per call, so jams can be moved into whichever page needs it.
    settings::JamsOptionsTarget jams {[&application] { return application.navigationSession(); },
                                      [&application](int32_t id, uintptr_t payload) {
                                          application.postMessage(id, payload);
                                      }};
    // The pages run on the application thread, which alone deletes the online services.
    OnlineServices* online = application.online();
    // Both pointers stay null when the online services are absent; the cases that cannot do
    // without the permission check it and return false.
    settings::InternetPermission* permission = online ? online->internetPermissionOnAppThread() : nullptr;
    friends::FriendsService* friendsService = online ? online->friendsServiceOnAppThread() : nullptr;
    answer = false;
    switch (page) {
    case Page::OnlineServicesSettings: {
        // Lives in this case's scope and is captured by reference below, so the page has to be
        // done with both friends callbacks before showOnlineServicesPage() returns.
        AppFriendsSettings friends(friendsService);
        settings::OnlineServicesContext context;
        context.permission = permission;
        context.jams = std::move(jams);
        context.roadEvents = [online]() -> clients::RoadEventsClient* {
            return online ? online->roadEventsClientOnAppThread() : nullptr;
        };
        context.friendsItem = [&]() -> ui::Control* {
            return new settings::FriendsTurnOnItem(nullptr, pageContext, friends);
        };
        context.openFriendsSettings = [&] { settings::runFriendsSettings(pageContext, friends, friendsPageActions()); };
        settings::showOnlineServicesPage(pageContext, std::move(context));
        return true;
    }
    case Page::FriendsSettings: {
        AppFriendsSettings friends(friendsService);
        settings::runFriendsSettings(pageContext, friends, friendsPageActions());
        return true;
    }
    case Page::InterfaceSettings:
        settings::showInterfacePage(pageContext, interfaceContext(application));
        return true;
    case Page::GpsSettings:
        settings::runGpsSettings(pageContext, gpsPageContext(application, pageContext));
        return true;
    case Page::SystemSettings: {
        settings::SystemPageContext context;
        context.gps = gpsPageContext(application, pageContext);
        // The system page is still opened without sound, its sound context then getting no control
        // here; the sound page itself is refused in that case.
        if (AppSound* sound = application.sound())
            context.sound.sound = &sound->control();
        context.sound.applyPowerOptions = [&application] { application.applyPowerOptions(); };
        context.folders = foldersContext(application);
        settings::runSystemPage(pageContext, std::move(context));
        return true;
    }
    case Page::MapSettings: {
        settings::MapSettingsContext context;
        context.distanceUnit = [&application] {
            UnitOptions* units = application.unitOptions();
            return units ? units->distanceUnit : 0;
        };
        // The map screen is looked up when the user makes the choice; if there is none, the
        // callback does nothing. The tilt below works the same way.
        context.applyOrientation = [&application](int32_t orientation) {
            if (MapScreen* map = application.mapScreen())
                map->motion().setMapOrientation(orientation, false);
        };
        context.applyTilt = [&application](int32_t angle) {
            if (MapScreen* map = application.mapScreen())
                map->motion().setViewTilt(angle);
        };
        settings::showMapSettingsPage(pageContext, std::move(context));
        return true;
    }
    case Page::NavigationSettings: {
        settings::NavigationContext context;
        context.recalculateRoute = [&application] {
            // Without a session there is no route to compute again, and the call does nothing.
            if (NavigationSession* session = application.navigationSession())
                session->recalculateRoute();
        };
        context.distanceUnit = [&application] {
            UnitOptions* units = application.unitOptions();
            return units ? units->distanceUnit : 0;
        };
        settings::showNavigationPage(pageContext, std::move(context));
        return true;
    }
    case Page::AlertsSettings:
        settings::showAlertsPage(pageContext);
        return true;
    case Page::TrackSettings: {
        settings::TracksContext context;
        context.chooseFolder = chooseWritableFolder;
        context.recorder = &TrackRecorder::instance();
        context.tracksFolder = [] { return ContentFolders::tracksFolder().text(); };
        settings::showTracksPage(pageContext, std::move(context));
        return true;
    }
    case Page::SoundSettings: {
        AppSound* sound = application.sound();
        // There is no sound control to edit, so false is returned before the page opens.
        if (!sound)
            return false;
        settings::SoundContext context;
        context.sound = &sound->control();
        context.applyPowerOptions = [&application] { application.applyPowerOptions(); };
        settings::runSoundPage(pageContext, std::move(context));
        return true;
    }
    case Page::RegionalSettings: {
        // As at first start, this object must outlive the page: context.languages keeps a bare
        // pointer to it.
        std::optional<AppVoicePackChoices> voices;
        if (AppSound* sound = application.sound())
            voices.emplace(*sound);
        settings::RegionalContext context;
        context.languages = appLanguageContext(application, voices ? &*voices : nullptr);
        context.keyboards = &ui::KeyboardLayoutCatalogue::instance();
        context.unitChanged = [&application](settings::UnitChoice choice) {
            using settings::UnitChoice;
            // Distance and elevation refresh the unit options first and the map screen after them,
            // then go on to the redraw below as well. Area and address enter neither branch and
            // leave the map alone; a choice outside these four asks for the redraw alone.
            if (choice == UnitChoice::Distance || choice == UnitChoice::Elevation) {
                if (UnitOptions* units = application.unitOptions())
                    units->refresh();
                MapScreen::refreshIfExists();
            }
            if (choice != UnitChoice::Area && choice != UnitChoice::Address)
                MapScreen::requestRedraw(false);
        };
        answer = settings::runRegionalSettings(pageContext, std::move(context));
        return true;
    }
    case Page::KeyAssignment:
    case Page::KeyAssignmentList: {
        // The map's own table when the map is up, so that its keys change at once.
        std::optional<KeyBindings> own;
        KeyBindings* bindings = nullptr;
        if (MapScreen* map = application.mapScreen()) {
            bindings = &map->keyBindings();
        } else {
            // With no map screen a table is made over the KeyBinds setting. It is declared outside
            // this branch because bindings points into it until the page returns.
            own.emplace(&Settings::instance().KeyBinds);
            own->initKeyNames();
            bindings = &*own;
        }
        settings::KeyAssignmentContext context;
        context.bindings = bindings;
        context.askYesNo = [](const os::String& question) { return askYesNo(u"%ls", question); };
        context.runMenu = [&application](ui::PopupMenu& menu) { application.showModal(&menu); };
        // The first variant is the overview of the bound keys, the second edits them all.
        answer = settings::runKeyAssignmentPage(pageContext, std::move(context), page == Page::KeyAssignmentList);
        return true;
    }
    case Page::PoiFilter: {
        PoiTypeCatalogue* catalogue = application.poiCatalogue();
        if (!catalogue)
            return false;
        settings::PoiFilterContext context;
        context.catalogue = catalogue;
        // The unit is copied once at opening, unlike on the map and navigation pages, which ask
        // for it through a callback; the context's own default stands when there are no unit
        // options.
        if (UnitOptions* units = application.unitOptions())
            context.distanceUnit = units->distanceUnit;
        context.askYesNo = [](const os::String& question) { return askYesNo(u"%ls", question); };
        context.requestRedraw = [] { MapScreen::requestRedraw(false); };
        answer = settings::runPoiFilterPage(pageContext, std::move(context));
        return true;
    }
    case Page::Profiles: {
        settings::ProfilesContext context;
        context.store = &SettingsRegistry::instance()->store();
        context.askYesNo = [](const os::String& question) { return askYesNo(u"%ls", question); };
        context.showMessage = [](const os::String& text) { showMessageText(text); };
        // The callback goes through this object, so it must outlive the page; a reset confirmed
        // there can end in quitting the application.
        context.confirmReset = [this] { return confirmReset(); };
        context.quit = [&application] { application.quit(true, false); };
        settings::runProfilesPage(pageContext, std::move(context));
        return true;
    }
    case Page::JamsSettings:
        // The permission is dereferenced for the page, so null has to be refused here.
        if (!permission)
            return false;
        settings::runTrafficJamsPage(pageContext, *permission, std::move(jams));
        return true;
    case Page::ApplicationUpdate: {
        if (!permission)
            return false;
        settings::ApplicationUpdatePage updatePage(pageContext, *permission);
        // The page is a local object, so the modal run must end before this scope does. Its result
        // is not passed on, and answer stays false.
        pageContext.modal.runModal(updatePage);
        return true;
    }
    case Page::ApplicationUpdateDialog:
        // Without a controller no dialog is shown, yet the page counts as handled: the result is
        // true with answer false.
        if (AppUpdateController* controller = application.appUpdateController())
            answer = settings::runApplicationUpdateDialog(pageContext, *controller);
        return true;
    default:
        return false;
    }
}

bool AppSettingsPages::confirmReset()
{
    Application& application = m_application;
    // The callback captures the application and not this object, so quitting does not depend on
    // AppSettingsPages. The value returned is the answer of confirmSettingsReset().
    return settings::confirmSettingsReset(application.pageContext(), [&application] { application.quit(true, false); });
}
