#pragma once

#include "app/AppPageContext.h"
#include "app/Locked.h"
#include "app/NoticeRegistry.h"
#include "app/RedrawThrottle.h"
#include "ui/Application.h"
#include "os/core/Heap.h"
#include "os/core/List.h"
#include "os/core/OwnedPtr.h"
#include "os/core/RefPtr.h"
#include "os/core/Mutex.h"
#include "os/io/Path.h"
#include "os/core/String.h"
#include "os/sys/Thread.h"
#include "os/sys/AppMessage.h"
#include "os/sys/MainThreadTask.h"
#include "os/core/Vector.h"

#include <atomic>
#include <cstdint>
#include <functional>

class AppFriendsService;
class AvatarService;
class AppTalks;
class AppContacts;
namespace contacts {
class ContactsStore;
}
class FriendDirectory;
class AppWeather;
class AppPoiInfo;
class AppInternetPermission;
class AppOnlineLayers;
class TrafficCounter;
class DashboardSources;
class TrafficTotalsTimer;
class AppServicesSession;
class AppUpdateController;
class CommandLineOptions;
class ContentDataFolders;
class AppGpsHooks;
class AppNightMode;
class NightModeSwitch;
class AppNavigationEnvironment;
class BackgroundRouteWorker;
class NavigationSession;
class AppOverlaySources;
class GpsChain;
class MapScreen;
class MapSession;
class Navigation;
class OnlineServices;
class UiShell;
class AppSound;
class AppGuidance;
class AppRoadWarnings;
class PoiTypeCatalogue;
class SessionRoadAhead;
class FixProcessorRoadAhead;
class GpsFixProcessor;
class GpsPositionProcessor;
class GpsSwitch;
class KeyboardSimulationProvider;
class DemoTrackProvider;
class GpsSource;
class RouteDemoDrive;
class RouteDemoSource;
class PositionFilter;
class ImageCache;
class Map;
class MapOrientationOption;
class MapPositionStore;
class AppMapCommands;
class AppPlaceServices;
class HistoryStore;
class MapScreenSupport;
class ModelIndex;
class PartFileStore;
class PowerOptions;
class ProductController;
class ServicesConnection;
class SessionIdSetting;
class SkinPackage;
class AppListIcons;
class TextFitLog;
class UnitOptions;
class UpdateManager;
class Window;
struct ScreenKey;

namespace talks {
class TalkManager;
}
namespace friends {
class FriendsPositionCache;
class FriendsService;
}

namespace clients {
class RoadEventsClient;
}

namespace script {
class ApplicationScripts;
}

namespace search {
class MyRoutePlacePages;
}

namespace settings {
class InternetPermission;
}

namespace jams {
class JamsService;
class OnlineDataComposite;
class RoadEventsLayer;
}

// The program's application object: the one concrete os::Application. It runs windows,
// shows the notices of long operations on whichever window is on top, throttles redraws,
// reports failures and leads the quit. Unless said otherwise, everything runs on the
// application thread.
class Application : public os::Application {
public:
    // The application messages by name (ids above -32).
    using enum os::AppMessage::Id;

    // The payload of messages 13 and 34: its one operation runs after the popup is closed
    // (13) or on its own (34, deleted afterwards).
    using PostedCall = os::MainThreadTask;

    // The payload of message -21, not deleted: a host command with its data.
    struct HostCommand {
        uint32_t command;
        uint32_t byteLength;
        const void* data;
    };

    // The payload of message -28, deleted.
    struct MemoryReport {
        uint32_t requested;
        uint32_t available;
    };

    // The one object, built on the first call when none exists; the thread that builds it
    // is the application thread.
    static Application& instance();
    // The object when it has been built, else null. Any thread.
    static Application* existingInstance();
    // Destroys the object; for tests (the program ends its process instead).
    static void destroyInstance();

    Application();
    ~Application() override;

    // Runs the window modally; the newest open notice moves onto it and back afterwards.
    void showModal(Window* window);
    void runModal(Window* window) override;
    // What every page is opened with: the image cache, the modal run above, the settings.
    screens::PageContext pageContext();

    // Notices; any thread. Off the application thread they are carried out through
    // application messages, in order.
    int32_t showNotice(const os::String& title, const os::String& text, uint8_t* cancel) override;
    void setNoticeProgress(int32_t id, int32_t percent, uint8_t* cancel) override;
    // Replaces the notice's title.
    void setNoticeText(int32_t id, const os::String& title) override;
    void closeNotice(int32_t id) override;

    // Clears the pending redraw and paints.
    void paint() override;
    // Any thread. Immediate on the application thread paints now; otherwise one redraw
    // message is posted until the paint, which the throttle spaces one redraw interval
    // from the last throttled paint.
    void requestRedraw(bool immediate) override;

    os::String appName() const override;
    void onOutOfMemory(const os::OutOfMemoryInfo& record) override;
    void onLowMemory(const os::OutOfMemoryInfo& record) override;
    void reportException(const os::Exception& exception) override;
    void reportStructuredException(const os::ESEH& fault) override;
    void checkStorage() override;
    void terminate(bool orderly) override;

    // Leaves the application; without a or b the user is asked first.
    void quit(bool a, bool b);
    // Any thread: posts the quit step.
    void postQuit();

    // The battery percent (-1 for no reading) and, when asked, whether it is charging.
    int32_t batteryState(bool* charging) const;

    // Start-up: the steps in their fixed order, ending with the main window's modal loop.
    // A failed skin load ends it early.
    void onInit() override;
    int32_t onExit() override;
    int32_t onMessage(int32_t id, uintptr_t payload) override;
    void discardMessage(int32_t id, uintptr_t payload) override;
    void onForeground() override;
    void onBackground() override;
    void stopTrackRecording() override;
    void onScreenChanged(const os::ScreenSize& size) override;

    // Map data: the one-time initialisation after the main window first appears, and the
    // opening and closing of the current map set.
    void initMapData();
    bool openMaps(const os::String& path, bool folderOnly);
    bool openMapPaths(const os::Vector<os::String>& candidates, bool folderOnly);
    // tellFaults false: a refused index is not told, and nothing is told of the failed open.
    bool openAtlas(const os::Path& folder, uint32_t mapCount, bool tellFaults = true);
    void closeMaps();
    // "User maps": the user picks a folder of maps, which becomes the open atlas; true when
    // it opened.
    bool chooseAtlas();
    // The open map set; null while no maps are open.
    Map* openMap() const { return m_openMap.get(); }
    // The roads ahead that the position filter reads (null before the GPS start-up step).
    SessionRoadAhead* sessionRoadAhead() const;
    uint32_t startupMilliseconds() const { return m_startupMilliseconds; }
    // Told each progress text of the map-data initialisation as it is shown (tests).
    using ProgressObserver = std::function<void(const os::String& text)>;

    // Commands of several screens.
    void toggleTrackRecording();
    // GPS off when the hub runs, else on and the map screen refreshed; remember stores the
    // new state in ScanCOMPorts.
    void toggleGps(bool remember);
    // Messages 39 and 38.
    void turnGpsOn();
    void turnGpsOff();
    // The keyboard-driven position: GPS off, then the simulation as the position source,
    // or (when it ran) GPS off. True when the simulation runs afterwards.
    bool toggleKeyboardSimulation();
    // The map screen's route demo: drives the active route's items (asking first to turn a
    // running GPS off) and ends with messages 21 and 22 or when the screen ends it, putting
    // the route back. False when it cannot start / was not running.
    bool startRouteDemo();
    bool endRouteDemo();
    bool routeDemoRunning() const;
    // The route-demo source the GPS switch picks while the demo runs.
    GpsSource* routeDemoSource() const;
    void applyPowerOptions();
    void promptOnlineServices();
    bool goHome();
    bool goToWork();

    // Messages kept back while a script step must not be interrupted.
    void deferMessage(int32_t id, uintptr_t payload);
    void flushDeferredMessages() override;

    // The exit question is open, or the application is on its way out.
    bool isLeaving() const { return m_quitting || m_askingQuit; }
    // Whether the GPS runs (turned on by toggleGps and message 39, off by message 38).
    bool isGpsRunning() const;

    // Told the name of each start-up and shut-down step before it runs (tests).
    using StepObserver = std::function<void(const char* step)>;

    // Replaces the command-line options (before run).
    void setCommandLine(const os::Vector<os::String>& arguments);

    // Skin, interface language and splash screen.
    bool loadSkin(bool quick);
    // Loads the stored interface language (the system's when none is stored or force is
    // set); true when the stored one was used.
    bool selectInterfaceLanguage(bool force);
    void applyLanguageChange();
    // The screen and the skin layout chosen for it.
    ScreenKey screenKey() const;

    // The online services, null before the start-up step of the traffic counters and after
    // the shut-down.
    OnlineServices* online() const { return m_online.get(); }
    // Told each owner before it is built (a throw there fails the start-up) and after it is
    // deleted (tests).
    enum class OwnerEvent { building, deleted };
    using OwnerObserver = std::function<void(const char* owner, OwnerEvent event)>;

    SkinPackage* skin() const;
    ImageCache* imageCache() const override;
    DataFolders* dataFolders() const override;
    UnitOptions* unitOptions() const;
    MapOrientationOption* mapOrientationOption() const;
    MapPositionStore* mapPositionStore() const;
    // The road matcher of the fixes, made at start-up and the first listener of the GPS hub.
    GpsFixProcessor* gpsFixProcessor() const;
    // The holder of the active route, made at start-up; null before and after.
    NavigationSession* navigationSession() const;
    // The latest fix completed, its averages and the clock fix-ups; the second listener.
    GpsPositionProcessor& gpsPositionProcessor() const;
    // Where the vehicle is now; the third listener, asked from any thread.
    PositionFilter& positionFilter() const;
    // The GPS chain, made with the application and kept to its end.
    GpsChain& gps() const { return *m_gps; }
    bool hasGpsChain() const { return m_gps.get() != nullptr; }
    // The day and night style; null before the skin package exists.
    NightModeSwitch* nightMode() const;
    UpdateManager* updateManager() const { return m_updateManager; }
    // The source "Simulation by keyboard", which the arrow keys drive while it runs.
    KeyboardSimulationProvider* keyboardSimulation() const;
    AppUpdateController* appUpdateController() const { return m_appUpdateController; }
    ProductController* productController() const { return m_productController; }
    // Under the services lock: builds the connection to the services server, its session
    // resuming the stored session id. A connection that exists is kept.
    void createServicesConnection();
    // The session of the services connection; null while there is none.
    AppServicesSession* servicesConnection() const;
    // Under the services lock: the friends service, null before the online services were
    // made and after the shut-down deleted them.
    Locked<friends::FriendsService> friendsService();
    // The talk manager; null before the online services are made and after they go.
    talks::TalkManager* talkManager();
    // The address book's searchable copy, rebuilt from the host's contacts on first use;
    // lives until the application exits.
    contacts::ContactsStore& contactsStore();
    // Under the services lock: the decisions on internet use that the online services ask
    // from their threads; null before the online services were made and after the shut-down.
    Locked<settings::InternetPermission> internetPermission();
    // The weather service with the online services; null before they start.
    AppWeather* weather() const;
    // What the object pages' information requests reach the program through.
    AppPoiInfo& poiInfoHost();
    // Under the services lock, made on first use while the services connection exists
    // (null without one): the traffic-jam service, the user-jam layer and the composite of
    // both.
    Locked<jams::JamsService> jamsService();
    // The counter of the online traffic, kept by the reference (any thread); from the start-up
    // step that makes it to the shut-down step after the online services; null outside.
    os::RefPtr<TrafficCounter> trafficCounter();
    Locked<jams::RoadEventsLayer> roadEventsLayer();
    // The road-events client beside the jams service; null without the services session.
    Locked<clients::RoadEventsClient> roadEventsClient();
    // The road-events client when the online layers exist already; null otherwise (nothing
    // is made, so nothing asks about the Internet).
    Locked<clients::RoadEventsClient> existingRoadEventsClient();

    // The main window while it exists.
    Window* mainWindow() const;
    // The map screen the start-up built, the main window; null before and after.
    MapScreen* mapScreen() const { return m_mapScreen; }
    // The sound path once started; null before and after.
    AppSound* sound() const;
    // The road warnings and their alerts; null before the map data starts.
    AppRoadWarnings* roadWarnings() const { return m_roadWarnings.get(); }
    // The POI type catalogue with the user's display filters; null before the map data starts.
    PoiTypeCatalogue* poiCatalogue() const { return m_poiCatalogue.get(); }
    // The orientation in force: the user's ScreenOrientation, or the one the system reported
    // at start-up (SystemScreenOrientation) while that is 5.
    int32_t effectiveScreenOrientation() const;

private:
    // What the tests see beyond the program's use (tests/support/ApplicationTestPeer.h).
    friend class ApplicationTestPeer;
    void setStepObserver(StepObserver observer) { m_stepObserver = std::move(observer); }
    void setOwnerObserver(OwnerObserver observer) { m_ownerObserver = std::move(observer); }
    void setProgressObserver(ProgressObserver observer) { m_progressObserver = std::move(observer); }
    bool isRedrawPending() const { return m_redrawPending.load() != 0; }
    bool isImmediatePaint() const { return m_immediatePaint != 0; }
    RedrawThrottle& redrawThrottle() { return m_redrawThrottle; }
    NoticeRegistry& noticeRegistry() { return m_noticeRegistry; }
    uint32_t deferredMessageCount() const { return m_deferredMessages.size(); }
    // Whether a quit has been confirmed and is under way.
    bool isQuitting() const { return m_quitting; }
    bool isFirstStart() const { return m_firstStart; }
    bool isMapDataStarted() const { return m_mapDataStarted; }
    bool isMapDataReady() const { return m_mapDataReady; }
    // True once the map-data start-up has run to its end, its start-up dialogs closed; read
    // from any thread.
    bool hasFinishedStartup() const { return m_startupFinished.load(); }
    ModelIndex* modelIndex() const { return m_modelIndex; }
    PowerOptions* powerOptions() const { return m_powerOptions; }
    // The other owners, each null before the start-up step that builds it and after the
    // shut-down: the interface shell (from the skin package's step) and the map session
    // (from the holders').
    UiShell* shell() const { return m_shell.get(); }
    MapSession* mapSession() const { return m_map.get(); }
    // A test that builds a map screen of its own shows it as the application's (null takes
    // it back).
    void useMapScreen(MapScreen* screen) { m_mapScreen = screen; }
    // The text shown when the storage is missing.
    static void setStorageCardText(const os::String& text);

    // Builds an owner into its slot; the observer is told first.
    template <typename Owner, typename Make>
    Owner& buildOwner(os::OwnedPtr<Owner>& slot, const char* name, Make make);
    template <auto Slot>
    bool deleteOwner();
    struct Teardown;
    struct Stage;
    // The stages of the application's life in the order of the start-up.
    static const Stage stages[];
    // The shut-down (true) or the destructor's share of it (false), from the stages.
    void takeDown(bool shutdown);
    // A map file of a kind the atlas does not hold (a Garmin map), opened alone as the
    // current map.
    bool openSingleMap(const os::Path& file);
    // The maps the start-up opens (the last valid ones); true when they opened.
    bool reopenLastMaps();
    void collectMapCandidates(os::Vector<os::String>& candidates);
    void createModelIndex();
    void deleteModelIndex();
    void resetBatteryState();
    bool goToNamedWaypoint(const os::String& name, const os::String& title);
    void clearAddressSearchItems(const os::String& text);
    bool loadStandardSkin(bool quick);
    bool loadLanguage(uint16_t languageId);
    void showSplash();
    void restoreSplash();
    // Under the services lock: deletes the services connection (its session stops first).
    void destroyServicesConnection();
    void destroyTrafficCounter();
    // The text shown when the storage is missing.
    static os::String storageCardText();
    struct NoticeMessage;
    struct FaultMessage;


    static void reportThreadFault(const os::ESEH& fault, uint32_t hookResult);
    bool initSettings();
    bool applyCommandLineSuppression();
    bool registerMapFormats();
    bool createTrafficCounters();
    bool createDashboard();
    bool readScreenSize();
    bool createSkin();
    bool selectStyleVariant();
    bool applyCommandLineLanguage();
    bool initInterfaceLanguage();
    bool loadQuickSkin();
    bool startSplash();
    bool loadFullSkin();
    bool notifySplash();
    bool recordVersion();
    bool createHolders();
    bool createOnlineLayer();
    bool openGpsLog();
    bool createGpsChain();
    // The sound path, started with the sound settings; stopped before the settings are saved.
    bool createSound();
    void stopSound();
    // The guidance and the sound path go (the destructor's share).
    void releaseSound();
    // The position processor, the filter and the GPS switch, made with the application.
    void createPositionStages();
    void createNavigationSession();
    bool createUpdates();
    bool createOnlineServices();
    bool createMessageStore();
    bool startScripts();
    bool runMainWindow();
    void stopUrlQueue();
    void detachGps();
    // Withdraws the GPS chain from the hub and the host (also when onExit never ran).
    void releaseGpsChain();
    void forbidNetwork();
    void deletePopup();
    void deleteUpdates();
    void deleteHolders();
    // Cancels and joins the route worker and saves the active route (the session's end).
    void deleteNavigationSession();
    // Handles the route requests and results of the navigation session (messages 5, 6, 7,
    // 10, 11, 15, 25, 26, 35, 36); false for other ids.
    bool handleNavigationMessage(int32_t id, uintptr_t payload);
    void deleteImageCache();
    void deleteMapScreen();
    void deleteUnitOptions();
    void deleteTextMessageListeners();
    void stopTracksAndWaypoints();
    void deleteSkin();
    void releasePlatformSingletons();
    void deleteDataFields();
    // Stores the system's screen orientation in SystemScreenOrientation, then turns the
    // screen to the effective one.
    void initScreenOrientation();
    void releasePlatform();
    void showNewestNotice(Window* window);
    bool quitStep();
    bool handleMapMessage(int32_t id, uintptr_t payload, bool& handled);
    bool handleHostCommand(const HostCommand* command);
    bool handleLanguageMessage(const uint16_t* language);
    void showProgressText(const os::Char* text);
    bool runFirstStartDialogs();
    // The body of initMapData; false when the first-start dialogs ended the program.
    bool prepareMapData();
    // Subscribes the GPS listeners in their order and attaches the hub.
    void attachGps();
    void endSettingsBatch();
    void startBatteryTimer();
    void stopBatteryTimer();
    void saveStateAtExit();
    void reportUnsavedState(const os::Exception& failure);

    class BatteryTimer;
    struct DeferredMessage {
        int32_t id;
        uintptr_t payload;
    };
    bool showPostedNotice(NoticeMessage* message);
    Window* activeTopWindow() const;

    std::atomic<uint8_t> m_redrawPending{0};
    uint8_t m_immediatePaint = 0;
    uint8_t m_charging = 0;
    int32_t m_batteryPercent = -1;
    RedrawThrottle m_redrawThrottle;
    NoticeRegistry m_noticeRegistry;
    os::Mutex m_spareLock;
    os::ThreadFaultReporter m_previousFaultReporter = nullptr;
    os::OutOfMemoryHandler m_previousOutOfMemoryHandler = nullptr;
    os::FatalHandler m_previousFatalHandler = nullptr;

    bool m_mapDataReady = false;
    bool m_firstStart = false;
    bool m_mapDataStarted = false;
    uint32_t m_backgroundSince = 0;
    AppPageContext m_pages {*this};
    os::OwnedPtr<OnlineServices> m_online;
    os::OwnedPtr<UiShell> m_shell;
    os::OwnedPtr<MapSession> m_map;
    os::OwnedPtr<Navigation> m_navigation;
    OwnerObserver m_ownerObserver;
    // Held, not owned: the map session's screen (or a test's).
    MapScreen* m_mapScreen = nullptr;
    // The folders the message boxes name (the missing-maps question).
    os::OwnedPtr<ContentDataFolders> m_boxFolders;
    PowerOptions* m_powerOptions = nullptr;
    os::OwnedPtr<GpsChain> m_gps;
    bool m_lastMapsRetried = false;
    os::OwnedPtr<AppOverlaySources> m_overlaySources;
    os::OwnedPtr<AppPlaceServices> m_placeServices;
    os::OwnedPtr<search::MyRoutePlacePages> m_placePages;
    os::OwnedPtr<HistoryStore> m_historyStore;
    os::OwnedPtr<AppRoadWarnings> m_roadWarnings;
    os::OwnedPtr<PoiTypeCatalogue> m_poiCatalogue;
    PartFileStore* m_downloadStore = nullptr;
    UpdateManager* m_updateManager = nullptr;
    AppUpdateController* m_appUpdateController = nullptr;
    ProductController* m_productController = nullptr;
    os::Mutex m_contactsLock;
    os::OwnedPtr<AppContacts> m_contacts;
    os::Mutex m_poiInfoLock;
    os::OwnedPtr<AppPoiInfo> m_poiInfo;
    // Outlives the data fields, which read it.
    os::OwnedPtr<DashboardSources> m_dashboardSources;
    // The traffic counter the data fields count from, kept while they exist.
    os::RefPtr<TrafficCounter> m_dataFieldsCounter;
    CommandLineOptions* m_commandLineOptions = nullptr;
    StepObserver m_stepObserver;

    ModelIndex* m_modelIndex = nullptr;
    os::OwnedPtr<Map> m_openMap;
    BatteryTimer* m_batteryListener = nullptr;
    int32_t m_batteryTimer = -1;
    uint32_t m_startupMilliseconds = 0;
    std::atomic<bool> m_startupFinished{false};
    // Set once the storage-card message has been shown: it is shown once.
    std::atomic<bool> m_storageCardShown{false};
    bool m_onlinePromptsDone = false;
    bool m_quitting = false;
    bool m_askingQuit = false;
    bool m_unsavedReported = false;
    os::Vector<DeferredMessage> m_deferredMessages;
    ProgressObserver m_progressObserver;
    // The automation scripts of the "Instructions" folder; the first member to go.
    os::OwnedPtr<script::ApplicationScripts> m_scripts;
};

// Whether a current map set is open.
bool isMapOpen();


// The program's version: four dot-separated numbers.
extern const os::Char* const programVersion;
// The screen size the layouts follow.
extern os::ScreenSize appScreenSize;

SkinPackage* appSkin();
ImageCache* appImageCache();
UnitOptions* appUnitOptions();
MapOrientationOption* appMapOrientationOption();
MapPositionStore* appMapPositionStore();

