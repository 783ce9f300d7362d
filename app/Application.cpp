/*
 * Runs the program's life from one table of stages: start-up calls the builders forwards,
 * shut-down walks the table backwards in three passes, and the destructor repeats those passes
 * with a smaller set of actions. Other threads reach the application thread by posting messages,
 * some with heap payloads that onMessage acts on and frees. Notices live in a locked registry and
 * are drawn on whichever window is on top. Many getters forward to owner objects and give null
 * while the owner does not exist. A quit closes one window per message until the map screen ends.
 */
#include "app/Application.h"

#include "app/GpsChain.h"
#include "app/MapSession.h"
#include "app/Navigation.h"
#include "app/OnlineServices.h"
#include "app/UiShell.h"

#include "app/AppPlaceServices.h"
#include "screens/search/MyRoutePlacePages.h"
#include "screens/search/ResultTexts.h"
#include "app/DashboardSources.h"
#include "app/AppPoiInfo.h"
#include "app/AppContacts.h"
#include "app/CommandLineOptions.h"
#include "app/ContentFolders.h"
#include "app/HostServices.h"
#include "screens/map/MapScreen.h"
#include "app/MapMessages.h"
#include "render/overlays/OverlaySources.h"
#include "app/PowerOptions.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "app/UrlQueue.h"
#include "app/SkinRuntimePictures.h"
#include "app/TextMessageListeners.h"
#include "exchange/RecentTrack.h"
#include "exchange/TrackRecorder.h"
#include "search/HistoryStore.h"
#include "ui/FileNotices.h"
#include "search/PoiTypeCatalogue.h"
#include "search/SearchIndexReader.h"
#include "exchange/WaypointStore.h"
#include "gps/FileTypes.h"
#include "gps/DemoTrackSource.h"
#include "gps/GpsFixProcessor.h"
#include "gps/KeyboardSimulation.h"
#include "app/AppOverlaySources.h"
#include "app/AppRoadWarnings.h"
#include "app/AppSound.h"
#include "os/core/ProgramVersion.h"
#include "nav/RouteDemoDrive.h"
#include "gps/GpsHub.h"
#include "gps/GpsPositionProcessor.h"
#include "gps/GpsLog.h"
#include "gps/SystemGpsSource.h"
#include "os/formats/MOFile.h"
#include "os/sys/Bluetooth.h"
#include "os/sys/NetworkState.h"
#include "os/sys/Phone.h"
#include "os/sys/PowerManager.h"
#include "map/ImgMapFormat.h"
#include "map/MapFormatRegistry.h"
#include "map/atlas/AtlasFormats.h"
#include "map/OnlineDataLayer.h"
#include "os/core/ESEH.h"
#include "os/core/Exception.h"
#include "os/io/FileFault.h"
#include "os/io/FileSystem.h"
#include "os/text/Locale.h"
#include "os/core/OwnedPtr.h"
#include "os/io/Path.h"
#include "os/core/ScopedLock.h"
#include "os/sys/Screen.h"
#include "os/sys/TickCount.h"
#include "os/text/Translator.h"
#include "render/pictures/ManoeuvrePictures.h"
#include "screens/DataFields.h"
#include "screens/QuestionScreen.h"
#include "screens/SplashScreen.h"
#include "services/AppUpdateController.h"
#include "services/PartFileStore.h"
#include "services/ProductController.h"
#include "services/UpdateManager.h"
#include "skin/ScreenKey.h"
#include "skin/SkinPackage.h"
#include "ui/MessageBox.h"
#include "ui/Window.h"
#include "app/script/ApplicationScripts.h"

namespace {

// The ScreenOrientation value that leaves the orientation to the system.
constexpr int32_t systemScreenOrientation = 5;

// Atomic because other threads look the application up too, for instance to report a fault. The
// constructor fills it, not instance().
std::atomic<Application*> g_application{nullptr};

bool jamsShownInSettings()
{
    return Settings::instance().ShowJams.get();
}

const os::Char* const standardSkinName = u"Kestrun.qs2";
constexpr uint16_t usEnglish = 0x409;

// Allocated once and not deleted, so the lock is still usable by code that runs while the process
// ends.
os::Mutex& creationLock()
{
    static os::Mutex* lock = new os::Mutex;
    return *lock;
}

const os::Char* const applicationTitle = u"Kestrun Navigator";

os::Mutex& storageCardLock()
{
    static os::Mutex* lock = new os::Mutex;
    return *lock;
}

os::String& storageCardString()
{
    // Also kept to the end of the process; it is read and replaced only under storageCardLock.
    static os::String* text = new os::String(u"Card removed!");
    return *text;
}

void onOutOfMemoryCallback(const os::OutOfMemoryInfo& info)
{
    // Memory can run out before the application exists or after it has gone; then nobody is told
    // here.
    if (Application* application = Application::existingInstance())
        application->onOutOfMemory(info);
}

void onFatalCallback()
{
    if (Application* application = Application::existingInstance())
        application->terminateProcess();
}

}

// A notice shown or changed from another thread, carried to the application thread.
struct Application::NoticeMessage {
    int32_t id = 0;
    // Null in a progress update: onMessage tells a title change from a progress change by this
    // pointer.
    os::String* title = nullptr;
    os::String* text = nullptr;
    // The address of the cancel flag. The flag belongs to whoever opened the notice and is not
    // freed with the message.
    uintptr_t a = 0;
    // The percentage, passed through uint32_t so that a negative value survives the trip: -1
    // travels as 4294967295 and is read back as -1.
    uintptr_t b = 0;

    // The message owns its two strings, so deleting it is enough wherever it ends, handled or
    // discarded.
    ~NoticeMessage()
    {
        delete title;
        delete text;
    }
};

// A processor fault of another thread, with whether it is to be thrown again here.
struct Application::FaultMessage {
    os::ESEH fault;
    bool rethrow;
};

Application& Application::instance()
{
    // The usual case takes no lock. It also serves calls made while the constructor runs, which
    // would otherwise ask for the creation lock a second time on the same thread.
    if (Application* application = g_application.load())
        return *application;
    os::ScopedLock lock(creationLock());
    Application* application = g_application.load();
    // The result is not stored here, because the constructor publishes the object itself.
    if (!application)
        application = new Application;
    return *application;
}

DataFolders* Application::dataFolders() const
{
    return m_boxFolders.get();
}

Application* Application::existingInstance()
{
    return g_application.load();
}

void Application::destroyInstance()
{
    os::ScopedLock lock(creationLock());
    // The pointer is cleared before the deletion starts, so existingInstance() gives null to
    // anyone asking while the destructor runs.
    delete g_application.exchange(nullptr);
}

Application::Application()
    : m_redrawThrottle(*this)
{
    // The earlier handlers are remembered here and put back by the destructor.
    m_previousFatalHandler = os::setFatalHandler(&onFatalCallback);
    m_previousOutOfMemoryHandler = os::setOutOfMemoryHandler(&onOutOfMemoryCallback);
    m_previousFaultReporter = os::setThreadFaultReporter(&reportThreadFault);
    // From here on instance() and existingInstance() give this object, although its parts are
    // still being built below. Code called from the constructor must allow for members that are
    // still null.
    g_application.store(this);
    MapMessageSink::install(&ApplicationMapMessages::instance());
    // Comes before the stores, since the history, the waypoints and the tracks are all given this
    // one folders object.
    m_boxFolders.reset(new ContentDataFolders);
    ui::setMessageBoxFolders(m_boxFolders.get());
    // Remembered places live in the GPS data folder; the settings conversion already
    // moves the oldest ones there.
    m_historyStore.reset(new HistoryStore(*m_boxFolders));
    HistoryStore::install(m_historyStore.get());
    // The maps open their search indexes (the atlas's address levels among them) through
    // the search subsystem's reader.
    SearchIndexReader::install();
    setHistoryAddressTexts(&search::composeAddressItemTexts);
    // Junction pictures of the image cache are drawn by the renderer's manoeuvre painter.
    render::installManoeuvrePictures();
    // The painter's skin pictures come from the application's current skin.
    installSkinRuntimePictures();
    // The atlas draws the traffic layer's details while the user shows jams.
    OnlineDataLayer::setJamsShownOnMap(&jamsShownInSettings);
    // Must precede the use of m_gps below, where the waypoints get the position filter.
    createPositionStages();
    // The waypoints live in the GPS data folder and alert from the filtered position; the
    // track files go to the tracks folder.
    WaypointStore::instance().setFolders(m_boxFolders.get());
    WaypointStore::instance().setPositionFilter(&m_gps->positionFilter());
    TrackRecorder::instance().setFolders(m_boxFolders.get());
    RecentTrack::instance().setFolders(m_boxFolders.get());
    // The map overlays read the position from the filter.
    m_overlaySources.reset(new AppOverlaySources(*this));
    render::setOverlaySources(m_overlaySources.get());
    m_placeServices.reset(new AppPlaceServices(*this));
    places::setPlaceServices(m_placeServices.get());
    // The page context is asked for each time a page needs it, so it is not fixed at this early
    // moment.
    m_placePages.reset(new search::MyRoutePlacePages([this] { return pageContext(); }));
    setPlacePageHook(m_placePages.get());
}

void Application::createPositionStages()
{
    m_gps.reset(new GpsChain(*this));
}

Application::~Application()
{
    // The handlers go back first: a fault or a lack of memory during the rest of the destructor is
    // no longer sent to an object being taken apart.
    os::setThreadFaultReporter(m_previousFaultReporter);
    os::setOutOfMemoryHandler(m_previousOutOfMemoryHandler);
    os::setFatalHandler(m_previousFatalHandler);
    Application* self = this;
    if (g_application.compare_exchange_strong(self, nullptr)) {
        render::setOverlaySources(nullptr);
        places::setPlaceServices(nullptr);
        setPlacePageHook(nullptr);
        HistoryStore::install(nullptr);
        MapMessageSink::install(nullptr);
        OnlineDataLayer::setJamsShownOnMap(nullptr);
        ui::setMessageBoxFolders(nullptr);
    }
    // The store and the recorder outlive this object: they forget what it owns.
    WaypointStore& waypoints = WaypointStore::instance();
    // The three were given the same folders together, so testing the waypoint store answers for
    // the recorder and the recent track too. Folders set by someone else stay.
    if (waypoints.folders() == m_boxFolders.get()) {
        waypoints.setFolders(nullptr);
        TrackRecorder::instance().setFolders(nullptr);
        RecentTrack::instance().setFolders(nullptr);
    }
    if (waypoints.positionFilter() == &m_gps->positionFilter())
        waypoints.setPositionFilter(nullptr);
    // What the other threads posted last and nobody ran (a receiver search's progress and
    // its end, a route job) is freed while its owners still exist.
    discardPendingMessages();
    // The destructor's share of the shut-down: what this object owns, without saving.
    takeDown(false);
    delete m_commandLineOptions;
    m_commandLineOptions = nullptr;
}

void Application::reportThreadFault(const os::ESEH& fault, uint32_t hookResult)
{
    Application* application = existingInstance();
    // Runs on the thread that failed. With no application there is no queue to carry the fault, so
    // it is dropped.
    if (!application)
        return;
    // Freed by onMessage or, if it is still waiting at the end, by discardMessage. A non-zero hook
    // result means the fault is thrown again on the application thread.
    auto* message = new FaultMessage{fault, hookResult != 0};
    application->postMessage(threadFaultMessage, uintptr_t(message));
}

Window* Application::activeTopWindow() const
{
    // A window that is already closed may still be on top until its modal loop returns; it counts
    // as no window, so notices are not drawn on it.
    Window* top = topWindow();
    return top && !top->isClosed() ? top : nullptr;
}

void Application::showNewestNotice(Window* window)
{
    if (!window || window->isClosed())
        return;
    int32_t percent = 0;
    os::String title;
    os::String text;
    uint8_t* cancel = nullptr;
    {
        // The values are copied out under the lock and the window is called after it is released,
        // so drawing does not hold up threads that open notices.
        os::ScopedLock lock(m_spareLock);
        if (m_noticeRegistry.empty())
            return;
        m_noticeRegistry.get(m_noticeRegistry.newestId(), &percent, &title, &text, &cancel);
    }
    window->showNotice(title, text, cancel);
    window->setNoticeProgress(percent, cancel);
}

void Application::showModal(Window* window)
{
    bool noticeOpen;
    {
        os::ScopedLock lock(m_spareLock);
        noticeOpen = !m_noticeRegistry.empty();
    }
    if (noticeOpen) {
        // The notice leaves the window about to be covered and is shown on the new one below, so
        // it stays visible in front.
        if (Window* top = activeTopWindow())
            top->hideNotice();
    }
    showNewestNotice(window);
    os::Application::runModal(window);
    // Blocks above until the window closes. The registry is then read afresh, so a notice closed
    // or changed meanwhile appears in its present state on the window now on top.
    showNewestNotice(topWindow());
}

// Windows run under this name go through showModal too, so an open notice follows them.
void Application::runModal(Window* window)
{
    showModal(window);
}

int32_t Application::showNotice(const os::String& title, const os::String& text, uint8_t* cancel)
{
    int32_t id;
    {
        os::ScopedLock lock(m_spareLock);
        // The number is reserved at once on any thread, so the caller can use it for progress or
        // closing before the notice has been drawn.
        id = m_noticeRegistry.create();
        if (onApplicationThread())
            m_noticeRegistry.set(id, nullptr, &title, &text, &cancel);
    }
    if (!onApplicationThread()) {
        // The texts are copied because the caller's strings may be gone when the message is
        // handled. The cancel flag is passed by address and must therefore outlive the notice.
        auto* message = new NoticeMessage;
        message->id = id;
        message->title = new os::String(title);
        message->text = new os::String(text);
        message->a = uintptr_t(cancel);
        postMessage(showNoticeMessage, uintptr_t(message));
        return id;
    }
    if (Window* top = activeTopWindow())
        top->showNotice(title, text, cancel);
    return id;
}

bool Application::showPostedNotice(NoticeMessage* message)
{
    uint8_t* cancel = reinterpret_cast<uint8_t*>(message->a);
    bool accepted;
    {
        os::ScopedLock lock(m_spareLock);
        // The registry entry was reserved by showNotice and receives its contents only now. If the
        // registry refuses the number, nothing is drawn.
        accepted = m_noticeRegistry.set(message->id, nullptr, message->title, message->text, &cancel);
    }
    if (accepted) {
        if (Window* top = activeTopWindow())
            top->showNotice(*message->title, *message->text, cancel);
    }
    return true;
}

void Application::setNoticeProgress(int32_t id, int32_t percent, uint8_t* cancel)
{
    // From another thread the values travel as a message, and onMessage calls this same method
    // again on the application thread.
    if (!onApplicationThread()) {
        auto* message = new NoticeMessage;
        message->id = id;
        message->a = uintptr_t(cancel);
        message->b = uintptr_t(uint32_t(percent));
        postMessage(updateNoticeMessage, uintptr_t(message));
        return;
    }
    bool newest;
    {
        os::ScopedLock lock(m_spareLock);
        // The value is stored for an older notice as well, but only the newest one is drawn; the
        // stored value is used when the older notice is shown again.
        newest = m_noticeRegistry.set(id, &percent, nullptr, nullptr, &cancel) && m_noticeRegistry.newestId() == id;
    }
    if (!newest)
        return;
    if (Window* top = activeTopWindow())
        top->setNoticeProgress(percent, cancel);
}

void Application::setNoticeText(int32_t id, const os::String& title)
{
    if (!onApplicationThread()) {
        auto* message = new NoticeMessage;
        message->id = id;
        // A title that is not null marks this as a text update; the progress fields are left at 0
        // and are not read.
        message->title = new os::String(title);
        postMessage(updateNoticeMessage, uintptr_t(message));
        return;
    }
    bool newest;
    {
        os::ScopedLock lock(m_spareLock);
        // As with progress, an older notice keeps its new title without being drawn.
        newest = m_noticeRegistry.set(id, nullptr, &title, nullptr, nullptr) && m_noticeRegistry.newestId() == id;
    }
    if (!newest)
        return;
    if (Window* top = activeTopWindow())
        top->setNoticeText(title);
}

void Application::closeNotice(int32_t id)
{
    if (!onApplicationThread()) {
        // The number itself is the payload, so there is nothing to free if the message is
        // discarded.
        postMessage(closeNoticeMessage, uintptr_t(uint32_t(id)));
        return;
    }
    {
        os::ScopedLock lock(m_spareLock);
        // Removed under the lock before the window is touched, so a window opened from now on does
        // not bring this notice back.
        m_noticeRegistry.remove(id);
    }
    // Also when another notice was shown: an older one comes back with the next window.
    if (Window* top = activeTopWindow())
        top->hideNotice();
}

void Application::paint()
{
    // Cleared before the drawing, not after: a change made while it runs then posts another paint
    // instead of being lost.
    m_redrawPending.store(0);
    os::Application::paint();
}

void Application::requestRedraw(bool immediate)
{
    // Leaves before the pending flag is touched. Set without a message on its way, the flag would
    // swallow every later request.
    if (!dispatcher().hasWindow())
        return;
    // An immediate request from another thread cannot paint there and is posted like an ordinary
    // one.
    if (immediate && onApplicationThread()) {
        // Marks the time of a paint asked for directly, as opposed to one that came by message.
        m_immediatePaint = 1;
        paint();
        m_immediatePaint = 0;
        return;
    }
    // Further requests before the paint are absorbed.
    if (m_redrawPending.exchange(1) == 0)
        postMessage(redrawMessage, 0);
}

os::String Application::appName() const
{
    return os::String(applicationTitle);
}

void Application::onOutOfMemory(const os::OutOfMemoryInfo& record)
{
    os::String format = os::Translator::instance().translate(
        u"Not enough free memory:\n %.3f MB are requested.\n %.3f MB are free (but may be highly "
        u"fragmented).\nPress ok to close application.");
    // 1048576 bytes make one MB, so a request of 3145728 bytes is shown as 3.000.
    double requested = float(record.requested) / 1048576.0f;
    double available = float(record.available) / 1048576.0f;
    showFormattedMessage(format.c_str(), requested, available);
}

void Application::onLowMemory(const os::OutOfMemoryInfo& record)
{
    onOutOfMemory(record);
}

void Application::reportException(const os::Exception& exception)
{
    showMessage(appName(), exception.message());
}

void Application::reportStructuredException(const os::ESEH& fault)
{
    fault.report();
}

os::String Application::storageCardText()
{
    // Returns a copy made under the lock, so the caller's text does not change when another thread
    // sets a new one.
    os::ScopedLock lock(storageCardLock());
    return storageCardString();
}

void Application::setStorageCardText(const os::String& text)
{
    os::ScopedLock lock(storageCardLock());
    storageCardString() = text;
}

void Application::checkStorage()
{
    // The skin and map paths of the settings join this check once the settings exist.
    bool present = os::FileSystem::exists(os::Path(commandLine()));
    if (present || m_storageCardShown.load())
        return;
    // Set before the box opens: another storage check arriving while it is shown finds the flag
    // and does not open a second one.
    m_storageCardShown.store(true);
    showMessage(appName(), storageCardText());
    // The disorderly end: no settings are written and no stage is taken down, since the storage is
    // gone.
    terminate(false);
}

void Application::terminate(bool orderly)
{
    if (orderly) {
        // Set before onExit, whose releases write the settings to the file.
        Settings::instance().SafeExit.set(true);
        if (m_mapScreen && !m_mapScreen->isClosed()) {
            // The process ends from here without the map screen's modal loop returning, so its
            // closing handlers are called directly. They must run before onExit, which deletes the
            // screen.
            m_mapScreen->onDeactivate();
            m_mapScreen->onClose();
        }
        onExit();
    }
    terminateProcess();
}

void Application::quit(bool a, bool b)
{
    // A quit under way is not asked again (the back key pressed while it runs).
    if (m_quitting || m_askingQuit)
        return;
    // Storing the map view comes first once the map screen exists.
    if (!a && !b && !Settings::instance().QuitPromptDontAsk.get()) {
        // Stays set only while the question is open, so a repeated quit request cannot stack a
        // second question on the first.
        m_askingQuit = true;
        // The skinned box once the skin is there; before it, the plain question screen.
        int32_t answer = 0;
        if (ui::boxesUsable()) {
            // The two kinds of box answer differently: the skinned one gives 1 for yes, which is
            // translated to the value of the plain screen.
            answer = askQuitQuestion() == 1 ? QuestionScreen::yes : QuestionScreen::no;
        } else {
            os::String question = os::Translator::instance().translate(u"Are you sure that you want to exit?");
            answer = QuestionScreen::ask(question);
        }
        m_askingQuit = false;
        if (answer != QuestionScreen::yes)
            return;
    }
    // Not cleared in this method, so later requests return at the top while the windows are being
    // closed.
    m_quitting = true;
    // Route guidance, the online data layer and the friends service stop here once they exist.
    postQuit();
}

void Application::postQuit()
{
    // Posted instead of called, so the code now running in the top window can return before that
    // window is closed.
    postMessage(quitStepMessage, 0);
}

int32_t Application::batteryState(bool* charging) const
{
    // The caller may pass null when only the percentage matters.
    if (charging)
        *charging = m_charging != 0;
    return m_batteryPercent;
}

// How one stage is taken down. run is the shut-down's; drop is the destructor's share when
// the application goes without a shut-down (what this object owns, nothing saved, nothing
// process-wide), null where the owners' deletion or nothing at all takes care of it.
struct Application::Teardown {
    // A null name ends the list, because the arrays in a stage have a fixed size and their unused
    // entries stay empty.
    const char* name = nullptr;
    void (Application::*run)() = nullptr;
    // Must accept being called after run has already done its work, since the destructor also
    // comes after an orderly exit.
    void (Application::*drop)() = nullptr;
};

// One stage of the application's life: the start-up step that builds it (none for the
// process-wide objects that the steps make on first use), the owner that step builds, and
// how the stage is taken down. The start-up runs the stages forwards; the shut-down runs
// them backwards three times: the stops (threads, timers feeding work and input end and the
// route worker is joined, so nothing still running reaches what the next pass deletes), the
// releases (what the stages made is deleted and saved; the settings, made first, are
// written last), then the owners. Within a stage its stops and releases run as written.
struct Application::Stage {
    const char* step;
    // False ends the start-up at this stage. An IOException does not: it is reported and the next
    // stage runs.
    bool (Application::*start)();
    const char* owner = nullptr;
    // Deletes the stage's owner; false when it did not exist.
    bool (Application::*deleteOwner)() = nullptr;
    // Fixed sizes: a stage that needs a longer list needs a larger array here.
    Teardown stop[2] = {};
    Teardown release[4] = {};
};

// The order is behaviour, not layout. Going backwards, the stops run as URL queue, GPS, sound,
// navigation session, network; the releases begin with the popup and the map screen and reach the
// settings near the end; the owners go as navigation, map session, shell, online services. Moving
// a row changes both the start and the end of the program.
const Application::Stage Application::stages[] = {
    // The process-wide objects that the steps make on first use (the text-message
    // listeners, the phone and Bluetooth, the locale, the network state, the power
    // manager): no step builds them, and they go after the settings are written.
    {nullptr, nullptr, nullptr, nullptr, {},
     {{"textMessageListeners", &Application::deleteTextMessageListeners},
      {"platformSingletons", &Application::releasePlatformSingletons},
      {"platform", &Application::releasePlatform}}},
    {"settings", &Application::initSettings, nullptr, nullptr, {}, {{"settings", &Application::saveStateAtExit}}},
    {"suppressMessages", &Application::applyCommandLineSuppression},
    {"mapFormats", &Application::registerMapFormats},
    {"trafficCounters", &Application::createTrafficCounters, "onlineServices",
     &Application::deleteOwner<&Application::m_online>, {{"network", &Application::forbidNetwork}}},
    {"dashboard", &Application::createDashboard, nullptr, nullptr, {},
     {{"dataFields", &Application::deleteDataFields, &Application::deleteDataFields}}},
    {"screenSize", &Application::readScreenSize},
    {"skinPackage", &Application::createSkin, "uiShell", &Application::deleteOwner<&Application::m_shell>, {},
     {{"imageCache", &Application::deleteImageCache}, {"skin", &Application::deleteSkin}}},
    {"styleVariant", &Application::selectStyleVariant},
    {"commandLineLanguage", &Application::applyCommandLineLanguage},
    {"interfaceLanguage", &Application::initInterfaceLanguage},
    {"quickSkin", &Application::loadQuickSkin},
    {"splash", &Application::startSplash},
    {"fullSkin", &Application::loadFullSkin},
    {"splashNotify", &Application::notifySplash},
    {"version", &Application::recordVersion},
    {"holders", &Application::createHolders, "mapSession", &Application::deleteOwner<&Application::m_map>, {},
     {{"holders", &Application::deleteHolders}, {"unitOptions", &Application::deleteUnitOptions}}},
    {"onlineLayer", &Application::createOnlineLayer},
    {"gpsLog", &Application::openGpsLog},
    {"gpsChain", &Application::createGpsChain, "navigation", &Application::deleteOwner<&Application::m_navigation>,
     {{"navigationSession", &Application::deleteNavigationSession, &Application::deleteNavigationSession}}},
    {"sound", &Application::createSound, nullptr, nullptr,
     {{"sound", &Application::stopSound, &Application::releaseSound}}},
    {"updates", &Application::createUpdates, nullptr, nullptr, {},
     {{"updates", &Application::deleteUpdates, &Application::deleteUpdates}}},
    // The traffic totals are stored once the services have stopped counting, before the
    // data fields save the settings; those that count hold the counter itself.
    {"onlineServices", &Application::createOnlineServices, nullptr, nullptr, {},
     {{"onlineServices", &Application::destroyServicesConnection},
      {"trafficCounter", &Application::destroyTrafficCounter}}},
    {"messageStore", &Application::createMessageStore},
    {"scripts", &Application::startScripts},
    // The map data, initialised at the main window's first appearance, attaches the GPS,
    // starts the URL queue and the battery timer, makes the models and starts the tracks.
    {"mainWindow", &Application::runMainWindow, nullptr, nullptr,
     {{"urlQueue", &Application::stopUrlQueue}, {"gps", &Application::detachGps, &Application::releaseGpsChain}},
     {{"popup", &Application::deletePopup, &Application::deletePopup},
      {"mapScreen", &Application::deleteMapScreen, &Application::deleteMapScreen},
      {"models", &Application::deleteModelIndex, &Application::deleteModelIndex},
      {"tracksAndWaypoints", &Application::stopTracksAndWaypoints}}},
};

void Application::onInit()
{
    // Empty options take the place of a missing command line, so the steps can use the pointer
    // without a test.
    if (!m_commandLineOptions)
        m_commandLineOptions = new CommandLineOptions(os::Vector<os::String>());
    for (const Stage& stage : stages) {
        if (!stage.start)
            continue;
        if (m_stepObserver)
            m_stepObserver(stage.step);
        // Stays true when the step throws an IOException, which is what lets the start-up continue
        // after a storage failure.
        bool goOn = true;
        try {
            goOn = (this->*stage.start)();
        } catch (const os::IOException& failure) {
            // Storage that cannot be written (read-only or full) is reported once; the
            // program still starts and keeps its settings in memory.
            reportUnsavedState(failure);
        }
        // Happens, for example, when neither the chosen nor the standard skin can be loaded. The
        // main window is the last stage and runs modally, so otherwise this loop ends only after
        // that window has closed.
        if (!goOn)
            return;
    }
}

bool Application::initSettings()
{
    // The search history takes over its items of an old settings file in the same step.
    Settings::initialize(&HistoryStore::convertFromVersion0);
    // A settings file that was damaged or could not be read is told once, before anything else.
    const os::String problem = ui::settingsProblemText(SettingsRegistry::instance()->store().loadProblem());
    if (!problem.isEmpty())
        showMessageText(problem);
    // So is a damaged history file, before a page reads it.
    m_historyStore->check();
    return true;
}

bool Application::applyCommandLineSuppression()
{
    // Works by changing the setting itself, so it must follow the settings stage and come before
    // anything that loads the route.
    if (m_commandLineOptions->suppressMessages())
        Settings::instance().LoadActiveRoute.set(false);
    return true;
}

bool Application::registerMapFormats()
{
    ImgMapFormat::registerFormat();
    MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats);
    return true;
}

bool Application::createTrafficCounters()
{
    // Only the owner is built here, early enough for the dashboard to get the traffic counter. The
    // services themselves start in createOnlineServices, many stages later.
    if (!m_online)
        buildOwner(m_online, "onlineServices", [this] { return new OnlineServices(*this); });
    return true;
}

AppPoiInfo& Application::poiInfoHost()
{
    // Made once and kept to the end: requests still running hold it.
    os::ScopedLock lock(m_poiInfoLock);
    if (!m_poiInfo)
        m_poiInfo.reset(new AppPoiInfo(*this));
    return *m_poiInfo;
}

os::RefPtr<TrafficCounter> Application::trafficCounter()
{
    return m_online ? m_online->trafficCounter() : nullptr;
}

void Application::destroyTrafficCounter()
{
    if (m_online)
        m_online->destroyTrafficCounter();
}

bool Application::createDashboard()
{
    DataFieldSources sources;
    // The sources hold a plain pointer, so this member keeps the counter alive until
    // deleteDataFields has destroyed the fields.
    m_dataFieldsCounter = trafficCounter();
    sources.trafficCounter = m_dataFieldsCounter.get();
    if (!m_dashboardSources)
        m_dashboardSources.reset(new DashboardSources(*this));
    sources.route = m_dashboardSources.get();
    sources.recentSpeed = m_dashboardSources.get();
    sources.positionProcessor = &m_gps->positionProcessor();
    sources.system = m_dashboardSources.get();
    sources.forecast = m_dashboardSources.get();
    // Called once the sources are filled in. They point at the GPS chain from the constructor and
    // at m_dashboardSources, which both have to outlive the fields.
    createDataFields(Settings::instance(), sources);
    initScreenOrientation();
    return true;
}

bool Application::readScreenSize()
{
    os::Screen::metrics(&appScreenSize.width, &appScreenSize.height, nullptr);
    return true;
}

bool Application::createSkin()
{
    buildOwner(m_shell, "uiShell", [this] { return new UiShell(*this); });
    return true;
}

bool Application::selectStyleVariant()
{
    // Needs the shell from the stage before; without one the start-up goes on with no night mode.
    if (m_shell)
        m_shell->createNightMode();
    return true;
}

NightModeSwitch* Application::nightMode() const
{
    return m_shell ? m_shell->nightMode() : nullptr;
}

SkinPackage* Application::skin() const
{
    return m_shell ? m_shell->skin() : nullptr;
}

ImageCache* Application::imageCache() const
{
    return m_shell ? m_shell->imageCache() : nullptr;
}

UnitOptions* Application::unitOptions() const
{
    return m_map ? m_map->unitOptions() : nullptr;
}

MapOrientationOption* Application::mapOrientationOption() const
{
    return m_map ? m_map->mapOrientationOption() : nullptr;
}

MapPositionStore* Application::mapPositionStore() const
{
    return m_map ? m_map->mapPositionStore() : nullptr;
}

GpsFixProcessor* Application::gpsFixProcessor() const
{
    // Needs no test of m_gps, unlike the getters around it: the chain is built in the constructor
    // and no stage deletes it. The fix processor inside it is made later, by createGpsChain.
    return m_gps->fixProcessor();
}

GpsPositionProcessor& Application::gpsPositionProcessor() const
{
    return m_gps->positionProcessor();
}

PositionFilter& Application::positionFilter() const
{
    return m_gps->positionFilter();
}

KeyboardSimulationProvider* Application::keyboardSimulation() const
{
    return &m_gps->keyboardSimulation();
}

NavigationSession* Application::navigationSession() const
{
    return m_navigation ? m_navigation->session() : nullptr;
}

AppSound* Application::sound() const
{
    return m_navigation ? m_navigation->sound() : nullptr;
}

SessionRoadAhead* Application::sessionRoadAhead() const
{
    return m_navigation ? m_navigation->sessionRoadAhead() : nullptr;
}

Window* Application::mainWindow() const
{
    return m_mapScreen;
}

bool Application::applyCommandLineLanguage()
{
    uint16_t language = m_commandLineOptions->language();
    // A language given on the command line replaces both stored choices. The next stage reads
    // SystemLanguage, so this must come first; noLanguage leaves the settings as they are.
    if (language != CommandLineOptions::noLanguage) {
        Settings::instance().SystemLanguage.set(language);
        Settings::instance().MapLanguage.set(language);
    }
    return true;
}

bool Application::initInterfaceLanguage()
{
    // No stored language is taken as the sign of a first start.
    m_firstStart = !selectInterfaceLanguage(false);
    return true;
}

bool Application::loadQuickSkin()
{
    // The quick load comes before the splash and the full load after it, so something can be shown
    // while the larger part of the work is done.
    return loadSkin(true);
}

bool Application::startSplash()
{
    showSplash();
    // Follows showSplash, which creates the popup that shows the text.
    setPopupText(os::Translator::instance().translate(u"Load skin..."));
    return true;
}

bool Application::loadFullSkin()
{
    return loadSkin(false);
}

bool Application::notifySplash()
{
    notifyPopup(1);
    return true;
}

bool Application::recordVersion()
{
    os::String version(programVersion);
    if (Settings::instance().LastUsedKestrunVersion.get() != version)
        Settings::instance().LastUsedKestrunVersion.set(version);
    return true;
}

bool Application::createHolders()
{
    buildOwner(m_map, "mapSession", [this] { return new MapSession(*this); });
    return true;
}

bool Application::createOnlineLayer()
{
    // The online layers ride the services session: jamsService makes them on first use.
    return true;
}

bool Application::openGpsLog()
{
    GpsLog::create(Settings::instance().LogCOMPorts.get(), os::String(programVersion));
    return true;
}

bool Application::createGpsChain()
{
    // The fix processor comes before the navigation object, whose sound is started by the next
    // stage.
    m_gps->createFixProcessor();
    m_powerOptions = new PowerOptions;
    createNavigationSession();
    // This platform keeps no registry of file kinds: the base associations take the
    // program's kinds and keep nothing.
    FileAssociations associations;
    registerFileTypes(associations, os::FileSystem::installFolderString());
    return true;
}

bool Application::createSound()
{
    if (m_navigation)
        m_navigation->startSound();
    return true;
}

void Application::stopSound()
{
    if (m_navigation)
        m_navigation->stopSound();
}

void Application::createNavigationSession()
{
    buildOwner(m_navigation, "navigation", [this] { return new Navigation(*this); });
}

bool Application::startRouteDemo()
{
    const bool started = m_navigation && m_navigation->routeDemoDrive() && m_navigation->routeDemoDrive()->start();
    // The screen is told the actual state, not the result of the start: if a start is refused
    // while a demo is already running, the screen still shows it as running.
    if (m_mapScreen)
        m_mapScreen->setRouteDemoRunning(routeDemoRunning());
    return started;
}

bool Application::endRouteDemo()
{
    // The answer is whether a demo was running, so calling this without one gives false and still
    // resets the screen.
    const bool wasRunning = m_navigation && m_navigation->routeDemoDrive() && m_navigation->routeDemoDrive()->end();
    if (m_mapScreen)
        m_mapScreen->setRouteDemoRunning(false);
    MapScreen::refreshIfExists();
    return wasRunning;
}

bool Application::routeDemoRunning() const
{
    return m_navigation && m_navigation->routeDemoDrive() && m_navigation->routeDemoDrive()->isRunning();
}

GpsSource* Application::routeDemoSource() const
{
    return &m_gps->routeDemo();
}

void Application::deleteNavigationSession()
{
    // The alerts watch the session's route: they go first.
    if (m_roadWarnings)
        m_roadWarnings->unload();
    // Repeated calls find null here and skip the unloading, which lets the destructor call this
    // after a normal shut-down.
    m_roadWarnings.reset();
    if (m_navigation)
        m_navigation->deleteSession();
}

bool Application::createUpdates()
{
    // The store is first because two of the objects below keep working with it; deleteUpdates goes
    // the opposite way.
    m_downloadStore = new PartFileStore;
    m_updateManager = new UpdateManager(*m_downloadStore);
    m_appUpdateController = new AppUpdateController(*m_downloadStore);
    m_productController = new ProductController;
    return true;
}

bool Application::createOnlineServices()
{
    if (m_online)
        m_online->start();
    return true;
}

talks::TalkManager* Application::talkManager()
{
    return m_online ? m_online->talkManager() : nullptr;
}

AppWeather* Application::weather() const
{
    return m_online ? m_online->weather() : nullptr;
}

Locked<friends::FriendsService> Application::friendsService()
{
    // A caller always gets a Locked object and must test whether it holds anything. The same goes
    // for the following service getters.
    return m_online ? m_online->friendsService() : Locked<friends::FriendsService>(nullptr);
}

Locked<settings::InternetPermission> Application::internetPermission()
{
    return m_online ? m_online->internetPermission() : Locked<settings::InternetPermission>(nullptr);
}

Locked<jams::JamsService> Application::jamsService()
{
    return m_online ? m_online->jamsService() : Locked<jams::JamsService>(nullptr);
}

Locked<jams::RoadEventsLayer> Application::roadEventsLayer()
{
    return m_online ? m_online->roadEventsLayer() : Locked<jams::RoadEventsLayer>(nullptr);
}

Locked<clients::RoadEventsClient> Application::existingRoadEventsClient()
{
    return m_online ? m_online->existingRoadEventsClient() : Locked<clients::RoadEventsClient>(nullptr);
}

Locked<clients::RoadEventsClient> Application::roadEventsClient()
{
    return m_online ? m_online->roadEventsClient() : Locked<clients::RoadEventsClient>(nullptr);
}

void Application::createServicesConnection()
{
    if (m_online)
        m_online->createServicesConnection();
}

void Application::destroyServicesConnection()
{
    if (m_online)
        m_online->destroyServicesConnection();
}

AppServicesSession* Application::servicesConnection() const
{
    return m_online ? m_online->servicesConnection() : nullptr;
}

bool Application::createMessageStore()
{
    if (m_online)
        m_online->createMessageStore();
    return true;
}

bool Application::startScripts()
{
    // A flag left over from the start-up would absorb the next request; cleared, that request
    // posts its message.
    m_redrawPending.store(0);
    m_scripts.reset(new script::ApplicationScripts(*this));
    m_scripts->interpreter().load();
    return true;
}

bool Application::runMainWindow()
{
    if (!m_map)
        return true;
    m_mapScreen = &m_map->createScreen();
    // Returns when the map screen closes, so this stage lasts as long as the user works with the
    // program.
    showModal(m_mapScreen);
    return true;
}

// Builds an owner and tells the observer just before. The new object is put into its slot only
// after make returns, so the forwarding getters still see the old slot while the owner's
// constructor runs.
template <typename Owner, typename Make>
Owner& Application::buildOwner(os::OwnedPtr<Owner>& slot, const char* name, Make make)
{
    if (m_ownerObserver)
        m_ownerObserver(name, OwnerEvent::building);
    slot.reset(make());
    return *slot;
}

// The member is a template argument, so each owner gets a plain function that fits the stage
// table. False for an empty slot keeps the observer from hearing of a deletion that did not take
// place.
template <auto Slot>
bool Application::deleteOwner()
{
    if (!(this->*Slot))
        return false;
    (this->*Slot).reset();
    return true;
}

// Runs the three backward passes for both ways of ending. After an orderly exit the destructor
// comes here again, so the actions it uses must find nothing left to do.
void Application::takeDown(bool shutdown)
{
    constexpr size_t count = sizeof(stages) / sizeof(stages[0]);
    auto each = [&](const auto& teardowns) {
        for (const Teardown& teardown : teardowns) {
            if (!teardown.name)
                break;
            // A null drop means the destructor leaves that part alone, as with the settings file,
            // which it does not write.
            void (Application::*action)() = shutdown ? teardown.run : teardown.drop;
            if (!action)
                continue;
            if (shutdown && m_stepObserver)
                m_stepObserver(teardown.name);
            (this->*action)();
        }
    };
    // The index is tested and then lowered, so with three stages it takes the values 2, 1 and 0
    // and an unsigned index does not pass below zero inside the loop.
    for (size_t i = count; i-- > 0;)
        each(stages[i].stop);
    for (size_t i = count; i-- > 0;)
        each(stages[i].release);
    // The owners, emptied by the releases, in the reverse order of their building.
    for (size_t i = count; i-- > 0;) {
        const Stage& stage = stages[i];
        // The observer is told only after the deletion, and only when there was an owner to
        // delete.
        if (stage.deleteOwner && (this->*stage.deleteOwner)() && m_ownerObserver)
            m_ownerObserver(stage.owner, OwnerEvent::deleted);
    }
}

void Application::releaseSound()
{
    if (m_navigation)
        m_navigation->releaseSound();
}

int32_t Application::onExit()
{
    // The shut-down variant: it saves as well as deletes, and it runs before the destructor's own
    // pass.
    takeDown(true);
    m_mapDataStarted = false;
    return 0;
}

void Application::detachGps()
{
    // The hub is detached first, then the chain's listeners and sources are taken off it, and the
    // log is destroyed last, when they no longer deliver anything.
    GpsHub::instance().detach();
    releaseGpsChain();
    GpsLog::destroy();
}

void Application::releaseGpsChain()
{
    if (m_gps->fixProcessor())
        GpsHub::instance().removeListener(m_gps->fixProcessor());
    if (m_gps)
        GpsHub::instance().removeListener(&m_gps->positionProcessor());
    if (m_gps) {
        // A source that the hub is using is stopped before its provider is removed. The same order
        // holds for the keyboard simulation below.
        if (m_gps->demoTrack().source()->hub())
            GpsHub::instance().stop();
        GpsHub::instance().removeProvider(&m_gps->demoTrack());
    }
    if (m_gps && m_gps->routeDemo().hub())
        GpsHub::instance().stop();
    if (m_gps) {
        // The hub keeps no source of a provider it forgets.
        if (m_gps->keyboardSimulation().source()->hub())
            GpsHub::instance().stop();
        GpsHub::instance().removeProvider(&m_gps->keyboardSimulation());
    }
    // The sound object and the navigation session are deleted later in the shut-down, so the hub
    // must drop them here while both can still be reached.
    if (sound())
        GpsHub::instance().removeListener(&sound()->gpsVoice());
    if (navigationSession())
        GpsHub::instance().removeListener(navigationSession());
    if (m_gps) {
        GpsHub::instance().removeListener(&m_gps->positionFilter());
        // The filter stays alive longer than the navigation object that supplies the road ahead,
        // so the link is cut here.
        m_gps->positionFilter().setRoadAhead(nullptr);
    }
    systemGpsSource().setLocationService(nullptr);
}

void Application::stopUrlQueue()
{
    // The queue is a process-wide object started only with the map data; a shut-down before that
    // point has nothing to stop.
    if (UrlQueue::instance().isStarted())
        UrlQueue::instance().stop();
}

void Application::forbidNetwork()
{
    // The last of the stops, ahead of all the releases, so the network is already forbidden when
    // the services are deleted.
    os::NetworkState::instance().forbid();
}

void Application::deletePopup()
{
    // The battery timer starts with the map data and ends here, ahead of the popup.
    stopBatteryTimer();
    destroyPopup();
}

void Application::deleteUpdates()
{
    // The controllers and the manager go before the store they were given. Each pointer is set to
    // null, so a second call deletes nothing. The power options, made by the GPS stage, end here
    // too.
    delete m_productController;
    m_productController = nullptr;
    delete m_appUpdateController;
    m_appUpdateController = nullptr;
    delete m_updateManager;
    m_updateManager = nullptr;
    delete m_downloadStore;
    m_downloadStore = nullptr;
    delete m_powerOptions;
    m_powerOptions = nullptr;
}

void Application::deleteHolders()
{
    if (m_map)
        m_map->deleteHolders();
}

void Application::deleteImageCache()
{
    if (m_shell)
        m_shell->deleteImageCache();
}

void Application::deleteMapScreen()
{
    if (m_map)
        m_map->deleteScreen();
    // Cleared as soon as the screen is gone, so mainWindow() does not hand out a deleted window.
    // The maps are closed only after the screen that draws them, and the screen's helpers go last.
    m_mapScreen = nullptr;
    closeMaps();
    if (m_map)
        m_map->deleteScreenSupport();
}

void Application::deleteUnitOptions()
{
    if (m_map)
        m_map->deleteUnitOptions();
}

void Application::deleteTextMessageListeners()
{
    TextMessageListeners::destroy();
}

void Application::stopTracksAndWaypoints()
{
    // The table has no drop for this, so a destructor without a shut-down leaves these
    // process-wide objects running.
    RecentTrack::instance().shutdown();
    TrackRecorder::instance().shutdown();
    TrackRecorder::instance().stop();
    WaypointStore::instance().clear();
}

void Application::deleteSkin()
{
    if (m_shell)
        m_shell->deleteSkin();
}

void Application::releasePlatformSingletons()
{
    os::Phone::destroy();
    os::Bluetooth::destroy();
}

int32_t Application::effectiveScreenOrientation() const
{
    Settings& settings = Settings::instance();
    const int32_t chosen = settings.ScreenOrientation.get();
    // With 5 chosen, the orientation recorded at start-up is used; a choice of 1 gives 1.
    return chosen == systemScreenOrientation ? settings.SystemScreenOrientation.get() : chosen;
}

void Application::initScreenOrientation()
{
    HostOrientation& orientation = HostServices::instance().orientation();
    // Asked before the chosen orientation is applied, as afterwards the query would no longer give
    // the system's own. deleteDataFields hands this value back at the end.
    Settings::instance().SystemScreenOrientation.set(orientation.query());
    orientation.apply(effectiveScreenOrientation());
}

void Application::deleteDataFields()
{
    // Lets the destructor's pass return at once when the shut-down has already destroyed the
    // fields, so the settings are not saved twice.
    if (!dataFieldsCreated())
        return;
    try {
        // The fields go inside one settings batch, then the settings are saved. The screen
        // is handed back the orientation the system had at start-up.
        disableGaugeDrawing();
        HostServices::instance().orientation().apply(Settings::instance().SystemScreenOrientation.get());
        SettingsRegistry::instance()->beginBatch();
        destroyDataFields();
        // The fields are gone by now, so nothing uses the plain pointer that this reference kept
        // valid.
        m_dataFieldsCounter = nullptr;
        saveSettings();
    } catch (const os::IOException& failure) {
        reportUnsavedState(failure);
    }
}

void Application::releasePlatform()
{
    os::Locale::destroyInstance();
    os::NetworkState::destroy();
    os::PowerManager::release();
}

void Application::saveStateAtExit()
{
    // Asks for an existing registry only: a shut-down before the settings stage must not create
    // one just to write it.
    SettingsRegistry* registry = SettingsRegistry::existing();
    if (!registry)
        return;
    try {
        registry->store().writeAll();
    } catch (const os::IOException& failure) {
        reportUnsavedState(failure);
    }
}

void Application::reportUnsavedState(const os::Exception& failure)
{
    // One report per run: every later write fails the same way.
    if (m_unsavedReported)
        return;
    // Set before the box is shown, so a further failure while it is open stays quiet.
    m_unsavedReported = true;
    showMessage(appName(), failure.message());
}

void Application::onForeground()
{
    m_backgroundSince = 0;
}

void Application::onBackground()
{
    // Holds the tick count at which the program left the foreground; onForeground sets it back to
    // 0.
    m_backgroundSince = os::tickCount();
}

void Application::stopTrackRecording()
{
    TrackRecorder::instance().stop();
}

void Application::setCommandLine(const os::Vector<os::String>& arguments)
{
    delete m_commandLineOptions;
    m_commandLineOptions = new CommandLineOptions(arguments);
}

ScreenKey Application::screenKey() const
{
    int32_t resolution = 0;
    os::Screen::metrics(nullptr, nullptr, &resolution);
    // The size comes from the stored value that onScreenChanged updates, while the resolution is
    // asked of the screen each time.
    return ScreenKey{appScreenSize.width, appScreenSize.height, resolution};
}

bool Application::loadSkin(bool quick)
{
    SkinPackage* skin = this->skin();
    if (!skin)
        return false;
    os::String configured = Settings::instance().Skin.get();
    // Tries the skin from the settings and then the standard one. Only when both fail is the
    // answer false, which ends the start-up.
    if (skin->load(os::Path(configured), screenKey(), quick) == SkinPackage::loadFailed) {
        if (!loadStandardSkin(quick)) {
            // No skin: the box goes to the host's, captioned with the untranslated name.
            ::showMessage(u"Failed to open Skin Kestrun.qs2 due to errors. Please, reinstall the application.");
            return false;
        }
        // An empty setting or a file that no longer exists falls back silently; the message is for
        // a file that is there but cannot be used.
        if (!configured.isEmpty() && os::FileSystem::exists(os::Path(configured))) {
            // Noted before the message box opens, so that restoreSplash runs afterwards only if a
            // popup was up.
            bool splashShown = isPopupShown();
            // The message says why: a file that cannot be read, or one that is no skin.
            const os::Path path(configured);
            os::String cause;
            const os::String reason =
                os::probeReadable(path, &cause) == os::FileFault::unreadable
                    ? ui::unreadableFileText(path, cause)
                    : ui::damagedFileText(path, ui::translatedFormat(u"it is not a skin package that can be opened"),
                                          os::Path());
            os::String text = os::String::format(
                ui::translatedFormat(u"Failed to open skin %ls due to errors. Standard skin will be opened (Kestrun.qs2).")
                    .c_str(),
                configured);
            text.append(u' ');
            text.append(reason);
            ::showMessageText(text);
            if (splashShown)
                restoreSplash();
        }
    }
    notifySkinListeners();
    // The path really loaded is stored. When the quick load has fallen back, the full load
    // therefore starts with the standard skin and the message is not repeated.
    Settings::instance().Skin.set(skin->path().text());
    return true;
}

bool Application::loadStandardSkin(bool quick)
{
    SkinPackage* skin = this->skin();
    if (!skin)
        return false;
    os::List<os::String> candidates;
    ContentFolders::findSkinFiles(os::String(standardSkinName), candidates);
    for (const os::String& candidate : candidates) {
        // Several folders may hold the file; the first copy that loads is used, and a damaged one
        // only moves the search on.
        if (skin->load(os::Path(candidate), screenKey(), quick) != SkinPackage::loadFailed)
            return true;
    }
    return false;
}

void Application::onScreenChanged(const os::ScreenSize& size)
{
    if (size.width == appScreenSize.width && size.height == appScreenSize.height)
        return;
    // Must be set before screenKey() is called below, since the key takes its width and height
    // from here.
    appScreenSize = size;
    SkinPackage* skin = this->skin();
    // Reloads the same skin file for the new size. Listeners are told only on loaded, a stricter
    // test than in loadSkin, which accepts everything but a failure.
    if (skin && skin->load(skin->path(), screenKey(), false) == SkinPackage::loaded)
        notifySkinListeners();
}

bool Application::selectInterfaceLanguage(bool force)
{
    int32_t language = Settings::instance().SystemLanguage.get();
    bool stored = true;
    // 0xFFFF means that no language was chosen. The system's language is then used but not stored,
    // so the next start follows the system again.
    if (language == 0xFFFF || force) {
        language = int32_t(os::systemLanguageId());
        stored = false;
    }
    // A language that cannot be loaded is replaced by US English, 0x409. The answer still says
    // whether the language came from the settings, not whether it loaded.
    if (!loadLanguage(uint16_t(language)))
        loadLanguage(usEnglish);
    return stored;
}

bool Application::loadLanguage(uint16_t languageId)
{
    os::Locale* locale = os::Locale::instance();
    // The locale is changed first, because the translator picks its texts by the locale it is
    // given.
    locale->setLanguage(languageId);
    return os::Translator::instance().setLanguage(*locale, os::MOFileFolder(os::Path()));
}

void Application::applyLanguageChange()
{
    selectInterfaceLanguage(false);
    // The map and the route session have their own language setting, so they get MapLanguage and
    // not the interface language. Either may be absent.
    if (m_openMap)
        m_openMap->setLanguage(uint16_t(Settings::instance().MapLanguage.get()));
    if (navigationSession())
        navigationSession()->onMapLanguageChanged(uint16_t(Settings::instance().MapLanguage.get()));
    requestRedraw(false);
}

void Application::showSplash()
{
    // A start in the background or with messages suppressed shows no splash.
    if (m_commandLineOptions && (m_commandLineOptions->startInBackground() || m_commandLineOptions->suppressMessages()))
        return;
    setPopup(new SplashScreen(os::String(programVersion)));
    // Drawn at once, because a posted redraw would have to wait until the start-up steps let
    // messages be handled.
    requestRedraw(true);
}

void Application::restoreSplash()
{
    if (m_commandLineOptions && (m_commandLineOptions->startInBackground() || m_commandLineOptions->suppressMessages()))
        return;
    setPopup(nullptr);
    requestRedraw(true);
}

bool Application::quitStep()
{
    Window* top = topWindow();
    if (!top)
        return true;
    if (top != mainWindow()) {
        // One window per step: it unwinds, and the next step looks again.
        top->close(-2);
        // With a page and a box above the map, the first step closes the box, the second the page,
        // and the third reaches the map screen.
        postQuit();
        return true;
    }
    // Waiting for a route calculation or a map drawing belongs here once they exist.
    // State that cannot be saved is reported; the quit goes on.
    Settings& settings = Settings::instance();
    try {
        // Set before the profile is saved, and inside the try, so that a failed write is reported
        // and the map screen still closes.
        settings.SafeExit.set(true);
        os::String profile = settings.CurrentProfile.get();
        if (!profile.isEmpty())
            SettingsRegistry::instance()->store().saveProfile(profile);
    } catch (const os::IOException& failure) {
        reportUnsavedState(failure);
    }
    // Ends the modal run started in runMainWindow, which lets the start-up loop return and the
    // program go on to its shut-down.
    m_mapScreen->close(0);
    return true;
}

void Application::discardMessage(int32_t id, uintptr_t payload)
{
    // Frees what a message owns when it will not be handled. A new message with a heap payload
    // needs a case here, or its payload leaks when the queue is emptied.
    if (payload == 0)
        return;
    switch (id) {
    case threadFaultMessage:
        delete reinterpret_cast<FaultMessage*>(payload);
        break;
    case showNoticeMessage:
    case updateNoticeMessage:
        delete reinterpret_cast<NoticeMessage*>(payload);
        break;
    case callMessage:
        delete reinterpret_cast<PostedCall*>(payload);
        break;
    case routeCalculatedMessage:
        delete reinterpret_cast<RouteJob*>(payload);
        break;
    // Other payloads are numbers, or are not known to be owned by the message, so they are left
    // alone.
    default:
        break;
    }
}

int32_t Application::onMessage(int32_t id, uintptr_t payload)
{
    switch (id) {
    case terminateMessage:
        terminate(true);
        return false;
    case threadFaultMessage: {
        auto* message = reinterpret_cast<FaultMessage*>(payload);
        if (!message)
            return true;
        if (!message->rethrow) {
            message->fault.report();
            delete message;
            return true;
        }
        // The fault is copied to the stack so that the message can be freed before the throw
        // leaves this method.
        os::ESEH fault = message->fault;
        delete message;
        throw fault;
    }
    case checkStorageMessage:
        if (payload != 0 && !m_storageCardShown.load())
            checkStorage();
        return false;
    case ignoredMessage:
        return true;
    case quitRequestMessage:
        quit(false, false);
        return true;
    case redrawMessage:
        // A redraw message does not paint directly; the throttle decides when the paint takes
        // place.
        m_redrawThrottle.schedule();
        return true;
    case quitStepMessage:
        return quitStep();
    case destroyPopupMessage:
        destroyPopup();
        return true;
    case closeNoticeMessage:
        closeNotice(int32_t(uint32_t(payload)));
        return true;
    case showNoticeMessage: {
        // Ownership is taken at once, so the message is freed on each way out. An empty payload
        // counts as handled.
        os::OwnedPtr<NoticeMessage> message(reinterpret_cast<NoticeMessage*>(payload));
        return !message || showPostedNotice(message.get());
    }
    case updateNoticeMessage: {
        os::OwnedPtr<NoticeMessage> message(reinterpret_cast<NoticeMessage*>(payload));
        if (!message)
            return true;
        // One message serves two updates; the presence of a title decides which. Both methods now
        // run on the application thread and so do not post again.
        if (message->title)
            setNoticeText(message->id, *message->title);
        else
            setNoticeProgress(message->id, int32_t(uint32_t(message->b)), reinterpret_cast<uint8_t*>(message->a));
        return true;
    }
    default: {
        bool handled = false;
        // The result alone cannot show whether the message was recognised, as false is also a
        // valid answer; handled tells the two apart.
        bool result = handleMapMessage(id, payload, handled);
        if (handled)
            return result;
        break;
    }
    }
    Window* top = topWindow();
    // What nobody above has taken goes to the top window, and with no window it counts as not
    // handled.
    return top ? top->onMessage(id, payload) : false;
}

// The empty u"" literal joins with the version literal and makes the whole a 16-bit string, so
// "1.0" becomes u"1.0".
const os::Char* const programVersion = u"" KESTRUN_PROGRAM_VERSION;
// Holds no real size until the start-up stage readScreenSize; after that onScreenChanged keeps it
// current.
os::ScreenSize appScreenSize;

// For code that has no application object at hand. Null both without an application and while the
// owner of the skin does not exist; the functions below follow the same rule, so callers have to
// test the result.
SkinPackage* appSkin()
{
    Application* application = Application::existingInstance();
    return application ? application->skin() : nullptr;
}

ImageCache* appImageCache()
{
    Application* application = Application::existingInstance();
    return application ? application->imageCache() : nullptr;
}

UnitOptions* appUnitOptions()
{
    Application* application = Application::existingInstance();
    return application ? application->unitOptions() : nullptr;
}

MapOrientationOption* appMapOrientationOption()
{
    Application* application = Application::existingInstance();
    return application ? application->mapOrientationOption() : nullptr;
}

MapPositionStore* appMapPositionStore()
{
    Application* application = Application::existingInstance();
    return application ? application->mapPositionStore() : nullptr;
}

