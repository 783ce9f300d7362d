#include "app/Application.h"
#include "app/Navigation.h"
#include "app/GpsChain.h"
#include "ui/files/FileDialogs.h"

#include "app/AppPageContext.h"
#include "app/CommandLineOptions.h"
#include "app/ContentFolders.h"
#include "screens/map/MapScreen.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "app/UnsupportedUrlHandler.h"
#include "app/UrlQueue.h"
#include "app/HostServices.h"
#include "app/AppGpsHooks.h"
#include "app/AppRoadWarnings.h"
#include "app/AppSettingsPages.h"
#include "app/AppSound.h"
#include "render/view/ScaleLadder.h"
#include "search/AddressIndexBuilders.h"
#include "search/PoiTypeCatalogue.h"
#include "gps/GpsFixProcessor.h"
#include "nav/BackgroundRouteWorker.h"
#include "nav/NavigationSession.h"
#include "gps/DemoTrackSource.h"
#include "gps/GpsHub.h"
#include "gps/GpsPositionProcessor.h"
#include "gps/KeyboardSimulation.h"
#include "gps/SystemGpsSource.h"
#include "exchange/RecentTrack.h"
#include "exchange/TrackRecorder.h"
#include "exchange/WaypointStore.h"
#include "map/AtlasIndex.h"
#include "map/CannotResolveException.h"
#include "map/Map.h"
#include "map/MapFolderScan.h"
#include "map/atlas/indexer/CreateAtlas.h"
#include "map/atlas/indexer/MapDescriptor.h"
#include "map/MapFormatException.h"
#include "os/sys/Progress.h"
#include "map/MapFormatRegistry.h"
#include "map/ModelIndex.h"
#include "map/UnknownMapFormatException.h"
#include "os/io/FileSystem.h"
#include "os/io/IOExceptions.h"
#include "os/sys/TickCount.h"
#include "os/sys/TimerListener.h"
#include "os/text/Language.h"
#include "os/text/Locale.h"
#include "os/text/Translator.h"
#include "screens/DataFields.h"
#include "screens/FirstStartScreens.h"
#include "services/ProductController.h"
#include "ui/MessageBox.h"

#include <cstdlib>
#include <memory>
#include <vector>

bool isMapOpen()
{
    const Application* app = Application::existingInstance();
    return app && app->openMap() != nullptr;
}

namespace {

constexpr uint32_t batteryInterval = 2000;
constexpr int32_t russian = 0x419;
const os::Char* const damagedFileText = u"The file format is not supported or the file is damaged:\n'%ls'.";
// The same with the reader's words for what is wrong on a line of their own.
const os::Char* const damagedFileFaultText = u"The file format is not supported or the file is damaged:\n'%ls'.\n%ls";

bool isExistingFolder(const os::String& path)
{
    return !path.isEmpty() && os::FileSystem::isDirectory(os::Path(path));
}

// A map file that the folder's atlas does not hold (the atlas takes own maps and their
// containers): a file of another registered format, such as a Garmin map.
bool isSingleMapFile(const os::String& path)
{
    const os::Path file(path);
    if (path.isEmpty() || !os::FileSystem::isFile(file))
        return false;
    os::String extension = file.extension();
    if (isAtlasMapExtension(extension.c_str()))
        return false;
    extension.toLower();
    return !MapFormatRegistry::instance().isOwnMap(extension.c_str()) && isKnownMapFile(path);
}

// Tells the driver of each map that the atlas build left out because it cannot be read:
// the file's name and, where its reader says, what is wrong with it.
void reportRejectedMaps(const std::vector<os::String>& rejected)
{
    for (const os::String& path : rejected) {
        const os::String name = os::Path(path).fileName();
        try {
            MapLocation location(path, 0, nullptr);
            MapSourceFactory files;
            std::unique_ptr<Map> map(MapFormatRegistry::openMap(files.createSource(location), location, 7, Map::ownLanguage));
            if (!map)
                ::showMessage(damagedFileText, name);
            // A map that opens was left out for another reason (the atlas is full).
        } catch (const MapFormatException& failure) {
            if (failure.fault().isEmpty())
                ::showMessage(damagedFileText, name);
            else
                ::showMessage(damagedFileFaultText, name, failure.fault());
        } catch (const os::IOException& failure) {
            showMessageText(failure.message());
        } catch (const os::Exception&) {
            ::showMessage(damagedFileText, name);
        }
    }
}

}

class Application::BatteryTimer : public os::TimerListener {
public:
    explicit BatteryTimer(Application& application)
        : m_application(application)
    {
    }
    void onTimer(int32_t) override { m_application.resetBatteryState(); }

private:
    Application& m_application;
};

void Application::showProgressText(const os::Char* text)
{
    os::String translated = os::Translator::instance().translate(text);
    if (m_progressObserver)
        m_progressObserver(translated);
    setPopupText(translated);
}

void Application::initMapData()
{
    // The settings changed here are written once at the end: storage that cannot be written
    // fails that one write, and the map data is still initialised.
    SettingsRegistry::instance()->beginBatch();
    bool completed = false;
    try {
        completed = prepareMapData();
    } catch (...) {
        endSettingsBatch();
        throw;
    }
    endSettingsBatch();
    if (!completed)
        return;
    try {
        Settings::startCompleted();
    } catch (const os::IOException& failure) {
        reportUnsavedState(failure);
    }
    m_mapDataReady = true;
}

void Application::endSettingsBatch()
{
    try {
        saveSettings();
    } catch (const os::IOException& failure) {
        reportUnsavedState(failure);
    }
}

bool Application::prepareMapData()
{
    Settings& settings = Settings::instance();
    settings.KeepVisible.set(true);
    m_mapDataStarted = true;
    // The phone-state listener has nothing to watch on this platform.
    srand(os::tickCount());
    applyPowerOptions();
    setStorageCardText(os::Translator::instance().translate(
        u"Map files and executable module are missing. Please, check your flash-card and restart a application."));
    settings.LogCOMPorts.set(false);

    TrackRecorder::instance().init(settings.RecordTrack.get(), m_mapScreen && m_mapScreen->isRouteDemoRunning());
    RecentTrack::instance().init(settings.RecordTrack.get());

    showProgressText(u"Initializing GPS...");
    attachGps();
    // The voice packs and sound output join here.

    bool startInBackground = m_commandLineOptions && m_commandLineOptions->startInBackground();
    bool suppressMessages = m_commandLineOptions && m_commandLineOptions->suppressMessages();
    if ((m_firstStart || settings.ShowLicense.get()) && !startInBackground) {
        if (!runFirstStartDialogs())
            return false;
    }

    showProgressText(u"Initializing POI filters...");
    if (!m_poiCatalogue) {
        m_poiCatalogue.reset(new PoiTypeCatalogue(settings, maxScaleLevel()));
        m_poiCatalogue->build();
    }
    // The map draws the points and labels the catalogue's filters let through.
    if (MapScreen* screen = m_mapScreen)
        screen->painter().setPoiFilter(new CataloguePoiFilter(*m_poiCatalogue));
    if (!m_roadWarnings)
        m_roadWarnings.reset(new AppRoadWarnings(*this));
    m_roadWarnings->load();
    showProgressText(u"Initializing models...");
    createModelIndex();

    resetBatteryState();
    startBatteryTimer();

    UrlQueue::instance().addHandler(new UnsupportedUrlHandler);
    UrlQueue::instance().start();

    if (!suppressMessages && settings.ShowSafetyWarning.get()) {
        dismissPopup();
        showSafetyWarning(pageContext());
        restoreSplash();
    }
    if (!startInBackground && !suppressMessages && settings.GpsSource.get() == -1) {
        dismissPopup();
        showGpsAutodetect(pageContext(), GpsHub::instance());
        restoreSplash();
    }

    showProgressText(u"Initializing maps...");
    os::Vector<os::String> candidates;
    collectMapCandidates(candidates);
    if (!candidates.empty())
        openMapPaths(candidates, isExistingFolder(candidates[0]));
    restoreSplash();

    showProgressText(u"Load waypoints and routes...");
    // The route of the last run is offered before the waypoints load.
    if (navigationSession()) {
        dismissPopup();
        navigationSession()->restoreActiveRoute();
        restoreSplash();
    }
    WaypointStore::instance().load();
    enableGaugeDrawing();

    m_startupMilliseconds = os::tickCount() - startTick();
    m_startupFinished.store(true);
    return true;
}

void Application::attachGps()
{
    GpsHub& hub = GpsHub::instance();
    systemGpsSource().setLocationService(&HostServices::instance().location());
    // The first listener: every later one finds the road matches of the fix already made.
    // The position processor and the position filter follow it in this order, and the
    // navigation session after them.
    if (m_gps->fixProcessor())
        hub.addListener(m_gps->fixProcessor(), os::String(), 0xFFFFFFFF, true);
    hub.addListener(&m_gps->positionProcessor(), os::String(), 0xFFFFFFFF, true);
    hub.addListener(&m_gps->positionFilter(), os::String(), 0xFFFFFFFF, true);
    if (navigationSession())
        hub.addListener(navigationSession(), os::String(), 0xFFFFFFFF, true);
    if (sound())
        hub.addListener(&sound()->gpsVoice(), os::String(), 0xFFFFFFFF, true);
    hub.addProvider(&m_gps->demoTrack());
    hub.addProvider(&m_gps->keyboardSimulation());
    m_gps->hooks().loadTimeZones();
    hub.attach();
}

bool Application::runFirstStartDialogs()
{
    Settings& settings = Settings::instance();
    dismissPopup();
    int32_t agreement = settings.ShowLicense.get() ? 0 : 1;
    for (;;) {
        selectInterfaceLanguage(true);
        if (!runFirstStartLanguage(*this)) {
            postQuit();
            return false;
        }
        if (settings.ShowLicense.get())
            agreement = showLicenseAgreement(pageContext(), os::Locale::instance()->languageInfo().languageCode(),
                                             [](const os::String& text) { showMessageText(text); });
        if (agreement == 2) {
            postQuit();
            return false;
        }
        if (agreement == 1)
            break;
    }
    settings.ShowLicense.set(false);
    settings.OptionPA_StreetAddressFormat.set(settings.SystemLanguage.get() == russian ? 1 : 0);
    restoreSplash();
    return true;
}

void Application::createModelIndex()
{
    deleteModelIndex();
    os::Vector<os::Path> folders;
    os::List<os::String> roots;
    ContentFolders::roots(roots);
    for (const os::String& root : roots)
        folders.push_back(os::Path(os::Path(root), os::String(u"Models")));
    folders.push_back(os::Path(os::FileSystem::installFolder(), os::String(u"models")));
    m_modelIndex = new ModelIndex(ContentFolders::gpsDataFolder());
    m_modelIndex->setFolders(folders);
}

void Application::deleteModelIndex()
{
    delete m_modelIndex;
    m_modelIndex = nullptr;
}

void Application::resetBatteryState()
{
    // The host gives no battery readings on this platform.
    m_batteryPercent = -1;
    m_charging = 0;
}

void Application::startBatteryTimer()
{
    stopBatteryTimer();
    m_batteryListener = new BatteryTimer(*this);
    m_batteryTimer = addTimer(batteryInterval, m_batteryListener);
}

void Application::stopBatteryTimer()
{
    if (m_batteryTimer != -1)
        removeTimer(m_batteryTimer);
    delete m_batteryListener;
    m_batteryListener = nullptr;
}

void Application::collectMapCandidates(os::Vector<os::String>& candidates)
{
    if (m_commandLineOptions && !m_commandLineOptions->firstArgument().isEmpty()) {
        candidates.push_back(m_commandLineOptions->firstArgument());
        return;
    }
    os::String stored = Settings::instance().MapFileName.get();
    if (!stored.isEmpty()) {
        os::Path path(stored);
        if (os::FileSystem::isDirectory(path) || isAtlasMapExtension(path.extension().c_str()) ||
            isSingleMapFile(stored))
            candidates.push_back(stored);
    }
    candidates.push_back(os::Path(u"..\\atlas").absoluteToInstall().text());
    os::Path mapsFolder = ContentFolders::mapsFolder();
    if (mapsFolder.isValid())
        candidates.push_back(mapsFolder.text());
    os::List<os::String> more;
    ContentFolders::mapsCandidates(more);
    for (const os::String& folder : more) {
        if (os::Path(folder).isValid())
            candidates.push_back(folder);
    }
}

bool Application::openMaps(const os::String& path, bool folderOnly)
{
    // The jams session is forgotten here once the jams service exists.
    os::Vector<os::String> candidates;
    candidates.push_back(path);
    return openMapPaths(candidates, folderOnly);
}

bool Application::chooseAtlas()
{
    os::String folder;
    return files::selectFolder(os::Vector<files::FileFilter>(), folder, false) && openMaps(folder, true);
}

bool Application::reopenLastMaps()
{
    os::Vector<os::String> candidates;
    collectMapCandidates(candidates);
    return !candidates.empty() && openMapPaths(candidates, isExistingFolder(candidates[0]));
}

bool Application::openMapPaths(const os::Vector<os::String>& candidates, bool folderOnly)
{
    MapScreen* mapScreen = m_mapScreen;
    if (candidates.empty() || (folderOnly && !isExistingFolder(candidates[0]))) {
        if (mapScreen)
            mapScreen->onMapsChanged();
        return false;
    }
    closeMaps();
    // The first candidate that exists: a fresh root has no atlas folder of the install but
    // its maps folder holds the sample map.
    os::String first = candidates[0];
    for (const os::String& candidate : candidates) {
        if (os::FileSystem::exists(os::Path(candidate))) {
            first = candidate;
            break;
        }
    }
    if (isSingleMapFile(first))
        return openSingleMap(os::Path(first));
    try {
        MapFolderScan scan{os::Path(first)};
        uint32_t mapCount = 0;
        // The index is a cache of the folder's maps: one that is current by its file list but
        // that the atlas refuses (cut, damaged) is built again from the maps, untold.
        if (!scan.needsRebuild(&mapCount) && openAtlas(os::Path(first), mapCount, false))
            return true;
        closeMaps();
        // The index is built here without a screen of its own: a fresh root's sample map,
        // or a folder whose maps changed, opens at once.
        os::Progress progress(os::String(), os::String(), 0, 100);
        std::vector<os::String> rejected;
        try {
            // The index carries the address hierarchy of the maps that have address data;
            // its scratch files go beside the index.
            SearchAddressIndexFactory addressIndexes(scan.indexPath.parentPath());
            const int32_t built =
                createAtlas(scan, progress, &rejected, true, &addressIndexes, m_poiCatalogue.get());
            // The maps left out are named; the others open. The folder still lists the maps
            // left out, so its check finds the new index out of date until they are mended:
            // the index opens with the maps it holds.
            std::vector<os::String> unopened = scan.unreadable;
            unopened.insert(unopened.end(), rejected.begin(), rejected.end());
            reportRejectedMaps(unopened);
            if (built > 0 && (!scan.needsRebuild(&mapCount) || !unopened.empty()))
                return openAtlas(os::Path(first), mapCount != 0 ? mapCount : uint32_t(built));
        } catch (const os::IOException& failure) {
            showMessageText(failure.message());
        } catch (const os::Exception& failure) {
            // CreateAtlasException and the readers' format errors: the maps stay closed.
            showMessageText(failure.message());
        }
        // The configured maps stay as the driver chose them: a map repaired or replaced
        // opens at the next start.
    } catch (const CannotResolveException& failure) {
        showMessageText(failure.message());
    }
    if (MapScreen* screen = m_mapScreen)
        screen->onMapsChanged();
    return false;
}

bool Application::openAtlas(const os::Path& folder, uint32_t mapCount, bool tellFaults)
{
    uint32_t started = os::tickCount();
    os::Path index;
    // Faults left untold stay the caller's to deal with.
    const auto tell = [tellFaults](auto&& show) {
        if (tellFaults)
            show();
    };
    try {
        if (os::FileSystem::exists(folder)) {
            if (!atlasIndexPath(folder, index, true) && !os::FileSystem::isFile(index))
                atlasIndexPath(folder, index, false);
            if (mapCount != 0) {
                auto language = uint16_t(Settings::instance().MapLanguage.get());
                MapLocation location(index.text(), 0, nullptr);
                MapSourceFactory files;
                m_openMap.reset(MapFormatRegistry::openMap(files.createSource(location), location, 0, language));
            } else {
                m_openMap.reset();
            }
        }
    } catch (const UnknownMapFormatException& failure) {
        tell([&] { ::showMessage(damagedFileText, failure.fileName()); });
    } catch (const MapFormatException& failure) {
        // A reader that took the file and refused it says what is wrong.
        tell([&] {
            if (failure.fault().isEmpty())
                ::showMessage(damagedFileText, index.fileName());
            else
                ::showMessage(damagedFileFaultText, index.fileName(), failure.fault());
        });
    } catch (const os::FormatException&) {
        // A format that took the file and then found it damaged.
        tell([&] { ::showMessage(damagedFileText, index.fileName()); });
    } catch (const os::IOException& failure) {
        tell([&] { showMessageText(failure.message()); });
    }
    if (!m_openMap && !tellFaults)
        return false;
    if (MapScreen* mapScreen = m_mapScreen)
        mapScreen->onMapsChanged();
    if (m_navigation && m_navigation->routeWorker())
        m_navigation->routeWorker()->setMap(m_openMap.get());
    if (m_openMap) {
        lastMapOpenDuration = os::tickCount() - started;
        Settings::instance().MapFileName.set(folder.text());
        return true;
    }
    // The setting is kept: the maps it names were told as damaged and open again once
    // they are mended.
    return false;
}

bool Application::openSingleMap(const os::Path& file)
{
    const uint32_t started = os::tickCount();
    closeMaps();
    try {
        auto language = uint16_t(Settings::instance().MapLanguage.get());
        MapLocation location(file.text(), 0, nullptr);
        MapSourceFactory files;
        m_openMap.reset(MapFormatRegistry::openMap(files.createSource(location), location, 0, language));
        if (!m_openMap)
            ::showMessage(damagedFileText, file.fileName());
    } catch (const UnknownMapFormatException&) {
        ::showMessage(damagedFileText, file.fileName());
    } catch (const MapFormatException& failure) {
        if (failure.fault().isEmpty())
            ::showMessage(damagedFileText, file.fileName());
        else
            ::showMessage(damagedFileFaultText, file.fileName(), failure.fault());
    } catch (const os::FormatException&) {
        ::showMessage(damagedFileText, file.fileName());
    } catch (const os::IOException& failure) {
        showMessageText(failure.message());
    }
    if (MapScreen* mapScreen = m_mapScreen)
        mapScreen->onMapsChanged();
    if (m_navigation && m_navigation->routeWorker())
        m_navigation->routeWorker()->setMap(m_openMap.get());
    if (!m_openMap)
        return false;
    lastMapOpenDuration = os::tickCount() - started;
    Settings::instance().MapFileName.set(file.text());
    return true;
}

void Application::closeMaps()
{
    // The composite online layer stops here once it exists. The route worker lets go of
    // the maps before they close.
    if (navigationSession())
        navigationSession()->stopRouteCalculation();
    if (m_navigation && m_navigation->routeWorker())
        m_navigation->routeWorker()->setMap(nullptr);
    m_openMap.reset();
}
