// Every command of the map's menus, run through the real map screen of a real start-up with
// the application's own map commands behind it: each opens a page, changes a setting, calls
// a service or moves the map, or is offered disabled (or not at all) where nothing stands
// behind it. A page that opens is closed again by a timer running inside its modal loop.

#include "StartupEnvironment.h"
#include "support/ApplicationTestPeer.h"
#include "TestApplication.h"

#include "app/AppMapCommands.h"
#include "app/Application.h"
#include "os/sys/AppMessage.h"
#include "os/sys/MainThreadTask.h"
#include "os/sys/TimerListener.h"
#include "render/view/MapUnits.h"
#include "render/view/MapView.h"
#include "map/route/RoadPosition.h"
#include "screens/map/MainPage.h"
#include "screens/map/MapCommand.h"
#include "screens/map/MapMenus.h"
#include "screens/map/MapScreen.h"
#include "screens/map/MapControlKinds.h"
#include "screens/map/ServiceButtons.h"
#include "ui/widgets/AnchoredBalloon.h"
#include "ui/widgets/Label.h"
#include "services/UpdateManager.h"
#include "gps/KeyboardSimulation.h"
#include "gps/PositionFilter.h"
#include "services/UpdateTask.h"
#include "support/Text.h"
#include "ui/MessageBox.h"
#include "ui/Window.h"
#include "ui/screen/Dialog.h"
#include "services/ProductController.h"
#include "map/Map.h"
#include "nav/NavigationSession.h"
#include "ui/screen/Screen.h"
#include "ui/menus/PopupMenu.h"
#include "ui/menus/MenuWindow.h"
#include "ui/settings/Settings.h"
#include "support/MapScreenTestPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cxxabi.h>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace mapcommandwalktest {

std::string className(const Window& window)
{
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(window).name(), nullptr, nullptr, &status);
    std::string text = status == 0 && name ? name : typeid(window).name();
    std::free(name);
    const size_t colon = text.rfind("::");
    return colon == std::string::npos ? text : text.substr(colon + 2);
}

// Closes whatever window lies over the map screen, recording what it was, from inside
// the window's own modal loop.
class PageCloser final : public os::TimerListener {
public:
    PageCloser(Application& app, Window& map)
        : m_app(app)
        , m_map(map)
    {
    }

    void onTimer(int32_t) override
    {
        Window* top = m_app.topWindow();
        quietTicks = top == &m_map ? quietTicks + 1 : 0;
        if (top == &m_map && mapOnTop && quietTicks >= quietTicksWanted) {
            std::function<void()> call = std::move(mapOnTop);
            mapOnTop = nullptr;
            call();
            return;
        }
        if (!top || top == &m_map || top->isClosed())
            return;
        std::string name = className(*top);
        if (auto* box = dynamic_cast<ui::MessageBox*>(top))
            name += " \"" + utf8(box->text()) + "\"";
        opened.push_back(name);
        // Back, as the user leaves a page; a question answered Yes where asked to.
        auto* dialog = dynamic_cast<ui::Dialog*>(top);
        if (dialog && answerYes && dynamic_cast<ui::QuestionBox*>(top))
            dialog->accept();
        else if (dialog)
            dialog->cancel();
        if (!top->isClosed())
            top->close(0);
    }

    std::vector<std::string> opened;
    // Called once when the map has been on top for the ticks wanted.
    std::function<void()> mapOnTop;
    uint32_t quietTicks = 0;
    uint32_t quietTicksWanted = 1;
    // Questions are answered Yes, else every window closes with 0 (No, Back).
    bool answerYes = false;

private:
    Application& m_app;
    Window& m_map;
};

// A map download under way, so that the download commands have something to act on.
class RunningDownload final : public UpdateTask {
public:
    int32_t progress(int32_t& state) override
    {
        state = downloading;
        return 40;
    }
    int32_t stopReason(os::String& text) override
    {
        text = os::String();
        return notStopped;
    }
};

class WalkTask final : public os::MainThreadTask {
public:
    explicit WalkTask(std::function<void()> work)
        : m_work(std::move(work))
    {
    }
    void run() override { m_work(); }

private:
    std::function<void()> m_work;
};

// What the walk can see change around one command.
struct Snapshot {
    std::map<std::string, int64_t> settings;
    int32_t centerX = 0, centerY = 0, tilt = 0, rotation = 0;
    float zoom = 0;
    bool downloadPaused = false, downloadRunning = false, gpsRunning = false, markerShown = false, route = false;
    uint32_t productsAsked = 0;

    static Snapshot take(Application& app)
    {
        Settings& s = Settings::instance();
        Snapshot shot;
        shot.settings = {
            {"MapOrientation", s.MapOrientation.get()},
            {"ClockFormat24H", s.ClockFormat24H.get()},
            {"FriendsServiceEnabled", s.FriendsServiceEnabled.get()},
            {"NightMode", s.NightMode.get()},
            {"SoundMute", s.SoundMute.get()},
            {"FindByCoordsLat", s.FindByCoordsLat.get()},
            {"FindByCoordsLon", s.FindByCoordsLon.get()},
            {"UseJams", s.UseJams.get()},
            {"MapView", s.MapView.get()},
            {"ShowJams", s.ShowJams.get()},
        };
        shot.gpsRunning = app.isGpsRunning();
        shot.route = app.navigationSession() && app.navigationSession()->hasActiveRoute();
        if (MapScreen* screen = MapScreen::current())
            shot.markerShown = !screen->marker().isHidden();
        if (ProductController* products = app.productController())
            shot.productsAsked = products->countProducts(ProductController::isUpdateRequested);
        const MapView& view = MapScreen::current() ? MapScreen::current()->view() : globalMapView();
        shot.centerX = view.centerX;
        shot.centerY = view.centerY;
        shot.tilt = view.tilt;
        shot.rotation = view.rotation;
        shot.zoom = view.zoom;
        if (UpdateManager* updates = app.updateManager()) {
            shot.downloadPaused = updates->isPaused();
            shot.downloadRunning = updates->isBusy();
        }
        return shot;
    }

    // The differences as words: "set Name", "view", "download paused" ...
    static std::string changes(const Snapshot& before, const Snapshot& after)
    {
        std::string text;
        auto add = [&](const std::string& word) { text += (text.empty() ? "" : ",") + word; };
        for (const auto& [name, value] : before.settings)
            if (after.settings.at(name) != value)
                add("set " + name);
        if (before.centerX != after.centerX || before.centerY != after.centerY || before.zoom != after.zoom
            || before.rotation != after.rotation)
            add("map moved");
        if (before.tilt != after.tilt)
            add("view tilted");
        if (before.downloadPaused != after.downloadPaused)
            add(after.downloadPaused ? "download paused" : "download resumed");
        if (before.markerShown != after.markerShown)
            add(after.markerShown ? "marker shown" : "marker hidden");
        if (before.gpsRunning != after.gpsRunning)
            add(after.gpsRunning ? "GPS on" : "GPS off");
        if (before.productsAsked != after.productsAsked)
            add("product updates asked for");
        if (before.route != after.route)
            add(after.route ? "route set" : "route dropped");
        if (before.downloadRunning != after.downloadRunning)
            add(after.downloadRunning ? "download started" : "download ended");
        return text;
    }
};

class MapCommandWalkTest : public testing::Test {
protected:
    // Runs the work on the map screen once the main window's loop runs; with quit the
    // application quits after it, else the work quits it itself.
    void startAndRun(std::function<void(MapScreen&)> work, bool quit = true)
    {
        ApplicationTestPeer::setStepObserver(app, [&, work](const char* step) {
            if (std::string(step) == "suppressMessages") {
                // The receivers found before and the internet allowed: the walk meets no
                // search of receivers and no internet question of a worker at random.
                Settings& settings = Settings::instance();
                settings.GpsSource.set(gpsSource);
                settings.GpsDetectedSources.set(os::String(u"Operating system (GPS API);Demo track;"));
                settings.CanUseInternetForServices.set(0);
                // The view the walk's rows are written for: the sample town at level 10, too
                // coarse for 3D, rather than a fresh root's first view.
                settings.MapXc.set(137319648);
                settings.MapYc.set(573926936);
                settings.MapZoom.set(10);
            }
            if (std::string(step) != "mainWindow")
                return;
            app.postMessage(Application::callMessage, uintptr_t(new WalkTask([&, work, quit] {
                if (MapScreen* screen = MapScreen::current()) {
                    ran = true;
                    work(*screen);
                }
                if (quit || !ran)
                    app.postQuit();
            })));
        });
        app.run(os::String(), os::Vector<os::String>());
        EXPECT_TRUE(ran);
    }

    // The default content the host installs on a fresh root: the sample town's map.
    static StartupEnvironment& withDefaultContent(StartupEnvironment& environment)
    {
        std::filesystem::copy(KESTRUN_DEFAULT_CONTENT, environment.root().native(""),
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing);
        return environment;
    }

    // The GPS source the start-up finds chosen (2 the demo track, 4 the keyboard).
    int32_t gpsSource = 2;
    FakeHost host;
    HostScope scope{host};
    StartupEnvironment environment{StartupEnvironment::FirstStart::AnsweredBefore};
    StartupEnvironment& content = withDefaultContent(environment);
    Application app;
    bool ran = false;
};

// One command per posted task, so that what a command posts (the main pages open through
// messages) is handled before the next command runs and counts as its effect.
class CommandWalk {
public:
    CommandWalk(Application& app, MapScreen& screen, std::vector<uint16_t> ids, std::function<void()> done)
        : m_app(app)
        , m_screen(screen)
        , m_closer(app, screen)
        , m_ids(std::move(ids))
        , m_done(std::move(done))
    {
        m_timer = m_app.addTimer(20, &m_closer);
    }
    ~CommandWalk() { m_app.removeTimer(m_timer); }

    void next()
    {
        // A page the last command opened through a message is still up: the closer takes it
        // first, so that it counts for that command.
        if (m_app.topWindow() != &m_screen) {
            m_closer.mapOnTop = [this] { next(); };
            return;
        }
        finishLast();
        // The start-up's own questions (the online services on the first map, the friends
        // login) come first: the walk starts once the map has been on top for half a second.
        if (m_settle) {
            m_settle = false;
            m_closer.quietTicksWanted = 25;
            m_closer.mapOnTop = [this] {
                m_closer.quietTicksWanted = 1;
                next();
            };
            return;
        }
        if (m_index == m_ids.size()) {
            m_done();
            return;
        }
        const uint16_t id = m_ids[m_index++];
        m_closer.opened.clear();
        m_closer.answerYes = id == Command::CancelDownload;
        m_before = Snapshot::take(m_app);
        m_current = id;
        uint8_t close = 1;
        m_screen.onMenuCommand(id, close);
        m_app.postMessage(Application::callMessage, uintptr_t(new WalkTask([this] { next(); })));
    }

    std::map<uint16_t, std::string> effects;

private:
    void finishLast()
    {
        if (m_current < 0)
            return;
        std::string effect = Snapshot::changes(m_before, Snapshot::take(m_app));
        for (const std::string& page : m_closer.opened)
            effect += (effect.empty() ? "" : ",") + ("opened " + page);
        effects[uint16_t(m_current)] = effect;
        m_current = -1;
    }

    Application& m_app;
    MapScreen& m_screen;
    PageCloser m_closer;
    std::vector<uint16_t> m_ids;
    std::function<void()> m_done;
    int32_t m_timer = -1;
    size_t m_index = 0;
    int32_t m_current = -1;
    bool m_settle = true;
    Snapshot m_before;
};

// The table of ids of the map's menus (the map page's and the map screen's), with what each
// does on the default content with a map download under way: the pages it opens (closed
// with Back, questions answered No except Cancel download), the settings it changes, the
// services it reaches; an empty effect says why nothing happens here, and the entry is
// then disabled in its menu (checked below) or offered only in a state this run is not in.
struct CommandEffect {
    uint16_t id;
    const char* effect;
    const char* why;
};

const CommandEffect expectedEffects[] = {
    {Command::StartRouteDemo, "", "no route: disabled in the route menu"},
    {Command::StopRouteDemo, "", "no demo runs: offered only while one does"},
    {Command::NextViaPoint, "", "no route: disabled in the route-guidance menu"},
    {Command::Avoid, "", "no route: disabled in the route menu"},
    {Command::MapSettings, "opened MapSettingsPage", ""},
    {Command::NavigationSettings, "opened NavigationPage", ""},
    {Command::GuidanceSettings, "opened NavigationPage", ""},
    {Command::RegionalSettings, "opened RegionalSettingsPage", ""},
    {Command::OnlineServicesSettings, "opened OnlineServicesPage", ""},
    {Command::InterfaceSettings, "opened InterfacePage", ""},
    {Command::TrackSettings, "opened TracksPage", ""},
    {Command::SystemSettings, "opened SystemPage", ""},
    {Command::ApplicationUpdate, "opened ApplicationUpdatePage", ""},
    {Command::AlertsSettings, "opened AlertsPage", ""},
    {Command::NightSkin, "set NightMode", ""},
    {Command::DaySkin, "set NightMode", ""},
    {Command::AutoSkin, "set NightMode", ""},
    {Command::RoutePlan, "", "no route: disabled in the route menu"},
    {Command::StopGuidance, "", "no route: disabled in the route-guidance menu"},
    {Command::RouteWidget, "opened MenuScreen", ""},
    {Command::EditRoute, "", "no route: disabled in the route menu"},
    {Command::ShowRoute, "", "no route: disabled in the route-guidance menu"},
    {Command::RecalculateRoute, "", "no route to calculate again; in no menu"},
    {Command::ImportRoute, "opened FileBrowser", ""},
    {Command::ExportRoute, "", "no route: disabled in the route menu"},
    {Command::KeyAssignment, "opened KeyAssignmentPage", ""},
    {Command::KeyAssignmentList, "opened KeyAssignmentPage", ""},
    {Command::PoiFilter, "opened PoiFilterPage", ""},
    {Command::UserMaps, "opened FileBrowser", ""},
    {Command::FindByAddress, "opened AddressSearchPage", ""},
    {Command::NearestPlaces, "opened MenuScreen", ""},
    {Command::FindByCoordinates, "set FindByCoordsLat,set FindByCoordsLon,opened CoordinateSearchPage", ""},
    {Command::History, "opened HistoryPage", ""},
    {Command::Favorites, "opened HistoryPage", ""},
    {Command::Waypoints, "opened WaypointsScreen", ""},
    {Command::MainMenu, "opened MenuScreen", ""},
    {Command::FindMenu, "opened MenuScreen", ""},
    {Command::FindMenuAgain, "opened MenuScreen", ""},
    {Command::Market, "", "no market: disabled in the main menu"},
    {Command::SettingsMenu, "opened MenuScreen", ""},
    {Command::RouteMenu, "opened RouteMenuScreen", ""},
    {Command::Profiles, "opened ProfilesPage", ""},
    {Command::OnTheMap, "marker shown", ""},
    {Command::BackToSettingsMenu, "opened MenuScreen,opened MenuScreen", ""},
    {Command::ShowMap, "", "the map is in front already"},
    {Command::MapPageCommand, "", "the map page: the map is shown already"},
    {Command::DashboardPage, "opened DashboardPage", ""},
    {Command::SatellitesPage, "opened GpsStatusPage", ""},
    {Command::WeatherPage, "opened WeatherPage", ""},
    {Command::FindFriends, "", "the friends service is not online: disabled in the find menu"},
    {Command::NorthUp, "set MapOrientation", ""},
    {Command::TrackUp, "set MapOrientation", ""},
    {Command::PlainView, "set MapView", ""},
    {Command::PanoramicView, "", "3D is not allowed on this view: the view menu offers it off"},
    {Command::ToggleJams, "set ShowJams,set UseJams", ""},
    {Command::ToggleSound, "set SoundMute", ""},
    {Command::SoundSettings, "opened SoundPage", ""},
    {Command::JamsSettings, "opened TrafficJamsPage", ""},
    {Command::UpdateJamsNow, "", "no jams layer on: disabled in the jams menu"},
    {Command::JamsInformation, "", "no jams layer on: disabled in the jams menu"},
    {Command::GpsSettings, "opened GpsSettingsPage", ""},
    {Command::ToggleGps, "GPS off", ""},
    {Command::ClockFormat, "set ClockFormat24H", ""},
    {Command::UpdateAll, "product updates asked for", ""},
    {Command::AllProducts, "", "no market: disabled in the update menu"},
    {Command::MyProducts, "", "no market: disabled in the update menu"},
    {Command::ProductUpdates, "", "no market: disabled in the update menu"},
    {Command::InstallUpdate, "", "nothing downloaded to install: offered in the ready state only"},
    {Command::PauseDownload, "download paused", ""},
    {Command::ResumeDownload, "download resumed", ""},
    {Command::DownloadDetails, "opened MapDownloadDialog", ""},
    {Command::CancelDownload, "download ended,opened QuestionBox \"Do you really want to cancel download?\"", ""},
    {Command::PauseProgramUpdate, "", "no program download on this platform"},
    {Command::ResumeProgramUpdate, "", "no program download on this platform"},
    {Command::InstallProgramUpdate, "", "no program download on this platform"},
    {Command::CancelProgramUpdate, "", "no program download on this platform"},
    {Command::ProgramUpdateDetails, "", "no program download on this platform"},
    {Command::CheckProgramUpdate, "", "no update server: the check finds nothing"},
    // Turned on, the service connects (no server here: it says so), then asks for the
    // login, whose Back turns it off again.
    {Command::ToggleFriends, "opened QuestionBox \"Server is unavailable. Check your Internet connection.\",opened FriendsLoginDialog", ""},
    {Command::FindFriendByLogin, "", "the friends service is not online: disabled in the friends menu"},
    {Command::FriendshipRequests, "", "the friends service is not online: disabled in the friends menu"},
    {Command::FriendsList, "", "the friends service is not online: disabled in the friends menu"},
    {Command::FriendsSettings, "opened FriendsSettingsPage", ""},
    {Command::TalkList, "opened TalkListDialog", ""},
};

// Whether the menu holds the command, and whether disabled.
bool hasDisabled(const ui::MenuWindow& menu, uint16_t command)
{
    for (uint32_t i = 0; i < menu.panel().itemCount(); ++i)
        if (menu.panel().item(i).command == command)
            return menu.panel().item(i).disabled;
    return false;
}

TEST_F(MapCommandWalkTest, EveryCommandOpensChangesCallsOrIsDisabled)
{
    std::vector<uint16_t> ids;
    for (const CommandEffect& row : expectedEffects)
        ids.push_back(row.id);
    std::unique_ptr<CommandWalk> walk;
    std::map<uint16_t, bool> disabled;
    startAndRun([&](MapScreen& screen) {
        EXPECT_NE(app.openMap(), nullptr);
        os::Vector<Product> products;
        products.push_back(Product{os::String(u"Sample town"), true, false});
        app.productController()->setProducts(std::move(products));
        app.updateManager()->setCurrentTask(os::OwnedPtr<UpdateTask>(new RunningDownload));
        // The entries the walk finds doing nothing, as their menus offer them now.
        MenuScreen main(screen, os::String(u"Main menu"), nullptr, 0, 1, false);
        mapmenus::fillMainMenu(main, screen.services());
        disabled[Command::Market] = hasDisabled(main, Command::Market);
        ui::PopupMenu guidance(screen, os::String(u"Route"), 0, true);
        mapmenus::fillRouteGuidanceMenu(guidance, screen.services(), false);
        disabled[Command::StopGuidance] = hasDisabled(guidance, Command::StopGuidance);
        disabled[Command::ShowRoute] = hasDisabled(guidance, Command::ShowRoute);
        disabled[Command::NextViaPoint] = hasDisabled(guidance, Command::NextViaPoint);
        RouteMenuScreen routeMenu(screen, Settings::instance(), screen.services(), false);
        for (uint16_t id : {Command::RoutePlan, Command::EditRoute, Command::ExportRoute, Command::Avoid,
                            Command::StartRouteDemo})
            disabled[id] = hasDisabled(routeMenu, id);
        ui::PopupMenu update(screen, os::String(u"My Kestrun"), 0, true);
        MapScreenTestPeer::fillUpdateMenu(screen, update, 0);
        for (uint16_t id : {Command::AllProducts, Command::MyProducts, Command::ProductUpdates})
            disabled[id] = hasDisabled(update, id);
        ui::PopupMenu jams(screen, os::String(u"Traffic jams"), 0, true);
        MapScreenTestPeer::fillJamsMenu(screen, jams);
        disabled[Command::UpdateJamsNow] = hasDisabled(jams, Command::UpdateJamsNow);
        disabled[Command::JamsInformation] = hasDisabled(jams, Command::JamsInformation);
        ui::PopupMenu friendsMenu(screen, os::String(u"Friends"), 0, true);
        MapScreenTestPeer::fillFriendsMenu(screen, friendsMenu);
        for (uint16_t id : {Command::FindFriendByLogin, Command::FriendshipRequests, Command::FriendsList})
            disabled[id] = hasDisabled(friendsMenu, id);
        MenuScreen find(screen, os::String(u"Find"), nullptr, 0, 1, true);
        mapmenus::fillFindMenu(find, screen.services());
        disabled[Command::FindFriends] = hasDisabled(find, Command::FindFriends);

        // The online services' questions of the first map come with the first routing
        // settings message: asked (and answered No) before the walk.
        app.postMessage(Application::routingSettingsMessage, 0);
        walk.reset(new CommandWalk(app, screen, ids, [&] { app.postQuit(); }));
        walk->next();
    }, false);
    ASSERT_TRUE(walk);
    for (const CommandEffect& row : expectedEffects) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%04X", row.id);
        EXPECT_EQ(walk->effects[row.id], row.effect) << hex;
        if (std::string(row.why).find("disabled") != std::string::npos) {
            EXPECT_TRUE(disabled[row.id]) << hex << ": " << row.why;
        }
    }
    // The table walks every command of the list but Exit (the bad-input test ends the
    // program with it) and the icon menus' own previous-page command.
    for (Command::Id id : Command::all) {
        if (id == Command::Exit || id == Command::PreviousMenuPage)
            continue;
        const bool walked = std::any_of(std::begin(expectedEffects), std::end(expectedEffects),
                                        [id](const CommandEffect& row) { return row.id == id; });
        EXPECT_TRUE(walked) << int(id);
    }
}

// Polls until the condition holds or the time is up, inside the running loop.
class Poll final : public os::TimerListener {
public:
    Poll(Application& app, std::function<bool()> done, std::function<void(bool)> then, uint32_t limitMs)
        : m_app(app)
        , m_done(std::move(done))
        , m_then(std::move(then))
        , m_limit(limitMs)
    {
        m_timer = m_app.addTimer(50, this);
    }
    ~Poll() override { m_app.removeTimer(m_timer); }

    void onTimer(int32_t) override
    {
        if (!m_then)
            return;
        m_elapsed += 50;
        const bool done = m_done();
        if (!done && m_elapsed < m_limit)
            return;
        std::function<void(bool)> then = std::move(m_then);
        m_then = nullptr;
        then(done);
    }

private:
    Application& m_app;
    std::function<bool()> m_done;
    std::function<void(bool)> m_then;
    uint32_t m_limit;
    uint32_t m_elapsed = 0;
    int32_t m_timer = -1;
};

// With the keyboard simulation as the GPS source, the arrow keys drive the simulated car
// instead of zooming and switching pages, and its position moves on the map.
TEST_F(MapCommandWalkTest, ArrowKeysDriveTheKeyboardSimulation)
{
    std::unique_ptr<Poll> poll;
    float speed = -1, course = -1, zoomBefore = 0, zoomAfter = 0;
    int32_t pageAfter = -1;
    bool moved = false, running = false;
    gfx::Point first, last;
    gpsSource = 4;
    startAndRun([&](MapScreen& screen) {
        if (!app.isGpsRunning())
            app.toggleGps(false);
        KeyboardSimulation& simulation = app.keyboardSimulation()->simulation();
        poll.reset(new Poll(app, [&] { return simulation.isRunning(); }, [&, &screen = screen](bool started) {
            running = started;
            zoomBefore = screen.view().zoom;
            // Up twice (faster), right once (course + 5), left twice (course - 5 twice).
            screen.onZoomIn();
            screen.onZoomIn();
            screen.onNextPage();
            screen.onPreviousPage();
            screen.onPreviousPage();
            zoomAfter = screen.view().zoom;
            pageAfter = screen.state().currentPage;
            speed = simulation.speed();
            course = simulation.course();
            app.positionFilter().lastPosition(first);
            poll.reset(new Poll(app, [&] {
                return app.positionFilter().lastPosition(last) && (last.x != first.x || last.y != first.y);
            }, [&](bool done) {
                moved = done;
                app.postQuit();
            }, 10000));
        }, 10000));
    }, false);
    EXPECT_TRUE(running);
    EXPECT_EQ(speed, 2.0f);
    EXPECT_EQ(course, 355.0f);
    EXPECT_EQ(zoomAfter, zoomBefore);
    EXPECT_EQ(pageAfter, 0);
    EXPECT_TRUE(moved) << first.x << "," << first.y;
}

// The content folder of the default content: the automation scripts' "Instructions" lie
// beside its maps folder.
std::filesystem::path contentFolder(const std::string& root)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_directory() && entry.path().filename() == "KestrunContent")
            return entry.path();
    return {};
}

// An automation script through the real application: its route lines plan a route in the
// sample town with the navigation session, and its "menu" line reaches the map's command
// handler, which opens the main menu. With that route the route menu's entries that are
// disabled without one are enabled and each opens what it says.
TEST_F(MapCommandWalkTest, AScriptsMenuLineOpensTheMainMenuAndTheRouteCommandsAnswerWithARoute)
{
    const std::filesystem::path content = contentFolder(environment.root().native(""));
    ASSERT_FALSE(content.empty());
    std::filesystem::create_directories(content / "Instructions");
    {
        std::ofstream script(content / "Instructions" / "route.txt", std::ios::binary);
        script << "routeStart 48.1000, 11.5000\nrouteGoTo 48.1120, 11.5200\nmenu\n";
    }
    // Show route first, after the map was moved off the route; Stop Route Guidance last.
    const std::vector<uint16_t> ids = {Command::ShowRoute, Command::RoutePlan, Command::EditRoute,
                                       Command::ExportRoute, Command::StopGuidance};
    std::unique_ptr<Poll> poll;
    std::unique_ptr<CommandWalk> walk;
    std::string menuOpened;
    bool routeWhenMenu = false;
    std::map<uint16_t, bool> disabled;
    startAndRun([&](MapScreen& screen) {
        poll.reset(new Poll(app, [&] {
            Window* top = app.topWindow();
            if (!top || top == &screen || top->isClosed())
                return false;
            if (className(*top) == "MenuScreen") {
                menuOpened = top == screen.mainMenu ? "main menu" : className(*top);
                NavigationSession* session = app.navigationSession();
                routeWhenMenu = session && session->hasActiveRoute();
                top->close(0);
                return true;
            }
            // The start-up's own questions: No.
            if (auto* dialog = dynamic_cast<ui::Dialog*>(top))
                dialog->cancel();
            return false;
        }, [&, &screen = screen](bool) {
            RouteMenuScreen routeMenu(screen, Settings::instance(), screen.services(), false);
            for (uint16_t id : {Command::RoutePlan, Command::EditRoute, Command::ShowRoute, Command::ExportRoute})
                disabled[id] = hasDisabled(routeMenu, id);
            screen.motion().scrollBy(160, 240);
            walk.reset(new CommandWalk(app, screen, ids, [&] { app.postQuit(); }));
            walk->next();
        }, 60000));
    }, false);
    EXPECT_EQ(menuOpened, "main menu");
    EXPECT_TRUE(routeWhenMenu);
    for (uint16_t id : {Command::RoutePlan, Command::EditRoute, Command::ShowRoute, Command::ExportRoute})
        EXPECT_FALSE(disabled[id]) << id;
    ASSERT_TRUE(walk);
    const std::map<uint16_t, std::string> expected = {
        {Command::ShowRoute, "map moved"},
        {Command::RoutePlan, "opened RoutePage"},
        {Command::EditRoute, "opened MenuScreen"},
        {Command::ExportRoute, "opened FileBrowser"},
        {Command::StopGuidance, "route dropped"},
    };
    for (const auto& [id, effect] : expected)
        EXPECT_EQ(walk->effects[id], effect) << std::hex << id;
}

// Commands the map cannot obey: unknown ids, the command of a page or menu that is open
// already, the same command twice at once, and commands while the program asks whether to
// quit. Each is ignored (or refused), never a crash, a second page or a hang at quit.
TEST_F(MapCommandWalkTest, UnknownRepeatedAndLateCommandsAreIgnored)
{
    std::vector<std::string> opened;
    std::vector<uint8_t> closes;
    bool clockBack = false, quitAsked = false;
    std::unique_ptr<Poll> poll;
    startAndRun([&](MapScreen& screen) {
        // The first id past the list's last is unknown as well.
        const uint16_t pastTheList = uint16_t(Command::all[std::size(Command::all) - 1] + 1);
        for (uint16_t id : {uint16_t(0x0000), uint16_t(0x0FFF), uint16_t(0x1033), pastTheList, uint16_t(0x7FFF),
                            uint16_t(0xFFFF)}) {
            uint8_t close = 0;
            screen.onMenuCommand(id, close);
            closes.push_back(close);
        }
        // Twice in one go: the clock format is back where it was.
        const bool clock = Settings::instance().ClockFormat24H.get();
        uint8_t close = 0;
        screen.onMenuCommand(Command::ClockFormat, close);
        screen.onMenuCommand(Command::ClockFormat, close);
        clockBack = Settings::instance().ClockFormat24H.get() == clock;
        // The command of what is open, sent again from inside it.
        int32_t step = 0;
        Window* mapSettings = nullptr;
        Window* mainMenu = nullptr;
        poll.reset(new Poll(app, [&] {
            Window* top = app.topWindow();
            if (!top || top == &screen)
                return false;
            const std::string name = className(*top);
            if (step == 0 && name == "MapSettingsPage") {
                step = 1;
                mapSettings = top;
                uint8_t again = 0;
                screen.onMenuCommand(Command::MapSettings, again);
                opened.push_back(app.topWindow() == mapSettings ? "one map settings page" : "a second page");
                top->close(0);
            } else if ((step == 1 && name == "MapSettingsPage" && top != mapSettings)
                       || (step == 3 && name == "MenuScreen" && top != mainMenu)) {
                // What a repeated command opened over its own page: closed, and told.
                opened.push_back("a second " + name);
                top->close(0);
            } else if (step == 2 && name == "MenuScreen") {
                mainMenu = top;
                step = 3;
                uint8_t again = 0;
                screen.onMenuCommand(Command::MainMenu, again);
                opened.push_back(app.topWindow() == top ? "one main menu" : "a second menu");
                top->close(0);
            } else if (step == 4 && name == "QuestionBox" && app.isLeaving()) {
                // The exit question is up: a page command now opens nothing over it.
                step = 5;
                quitAsked = app.isLeaving();
                uint8_t late = 0;
                screen.onMenuCommand(Command::MapSettings, late);
                opened.push_back(app.topWindow() == top ? "nothing over the exit question" : "a page while leaving");
                static_cast<ui::Dialog*>(top)->accept();
                return true;
            } else if (auto* dialog = dynamic_cast<ui::Dialog*>(top)) {
                // The start-up's own questions: No.
                dialog->cancel();
            }
            return false;
        }, [](bool) {}, 20000));
        uint8_t first = 0;
        screen.onMenuCommand(Command::MapSettings, first);
        step = 2;
        screen.onMenuCommand(Command::MainMenu, first);
        step = 4;
        // Exit: the question is asked and answered Yes; the program ends.
        Settings::instance().QuitPromptDontAsk.set(false);
        screen.onMenuCommand(Command::Exit, first);
    }, false);
    EXPECT_EQ(closes, std::vector<uint8_t>(6, 1));
    EXPECT_TRUE(clockBack);
    EXPECT_TRUE(quitAsked);
    EXPECT_EQ(opened, (std::vector<std::string>{"one map settings page", "one main menu",
                                                "nothing over the exit question"}));
}

// The map's "no maps open" message opens the last valid maps again, once a run.
TEST_F(MapCommandWalkTest, TheNoMapMessageOpensTheLastMapsAgain)
{
    bool reopened = false, keptClosed = false;
    startAndRun([&](MapScreen&) {
        ASSERT_NE(app.openMap(), nullptr);
        app.closeMaps();
        app.sendMessage(MapScreen::noMapMessage, 0);
        reopened = app.openMap() != nullptr;
        app.closeMaps();
        app.sendMessage(MapScreen::noMapMessage, 0);
        keptClosed = app.openMap() == nullptr;
    });
    EXPECT_TRUE(reopened);
    EXPECT_TRUE(keptClosed);
}

// What the map's commands post to the application comes back handled: the main pages
// (16 to 19, each opening its page), the jams information (32) and the no-map message (28).
TEST_F(MapCommandWalkTest, TheMessagesTheMapPostsAreHandled)
{
    std::vector<std::pair<int32_t, bool>> answers;
    std::vector<std::string> pages;
    startAndRun([&](MapScreen& screen) {
        PageCloser closer(app, screen);
        int32_t timer = app.addTimer(20, &closer);
        // The online services' questions of the first map first (answered No).
        app.sendMessage(Application::routingSettingsMessage, 0);
        closer.opened.clear();
        for (int32_t id : {int32_t(MainPage::routePageMessage), int32_t(MainPage::dashboardMessage),
                           int32_t(MainPage::satellitesMessage), int32_t(MainPage::weatherMessage),
                           int32_t(os::AppMessage::jamsInformationMessage),
                           int32_t(MapScreen::noMapMessage)})
            answers.push_back(std::make_pair(id, app.sendMessage(id, uintptr_t(Command::ShowMap)) != 0));
        app.removeTimer(timer);
        pages = closer.opened;
    });
    for (const auto& [id, handled] : answers)
        EXPECT_TRUE(handled) << id;
    EXPECT_EQ(pages, (std::vector<std::string>{"MainRoutePage", "DashboardPage", "GpsStatusPage", "WeatherPage"}));
}

// Every id of the application's message list is taken by the real application (or by the
// map screen it hands the main pages' messages to), with the payload that asks for nothing:
// a message posted by one side and dropped by the other fails here. Left out: the ones
// that end the run (termination, the quit and its steps), which the quit's own tests post,
// and the two whose answer is not "taken" but a result: the storage check (always No, so
// that the host checks as well) and a host command (whether the command it carries ran).
// Sends the route page's closing message once the route page is on top, and closes the page
// itself when the message did not.
class RouteCloser final : public os::TimerListener {
public:
    explicit RouteCloser(Application& app)
        : m_app(app)
    {
    }

    void onTimer(int32_t) override
    {
        Window* top = m_app.topWindow();
        if (m_done || !top || top->isClosed() || className(*top) != "MainRoutePage")
            return;
        m_done = true;
        answered = m_app.sendMessage(os::AppMessage::closeRoutePageMessage, 0) != 0;
        closedByMessage = top->isClosed();
        if (!closedByMessage)
            top->close(0);
    }

    bool answered = false;
    bool closedByMessage = false;

private:
    Application& m_app;
    bool m_done = false;
};

TEST_F(MapCommandWalkTest, EveryListedMessageIsHandled)
{
    bool routePageClosed = false;
    const std::vector<int32_t> leftOut = {os::AppMessage::terminateMessage, os::AppMessage::quitRequestMessage,
                                          os::AppMessage::quitStepMessage, os::AppMessage::checkStorageMessage,
                                          os::AppMessage::hostCommandMessage};
    std::vector<std::pair<int32_t, bool>> answers;
    startAndRun([&](MapScreen& screen) {
        PageCloser closer(app, screen);
        int32_t timer = app.addTimer(20, &closer);
        // The online services' questions of the first map first (answered No).
        app.sendMessage(Application::routingSettingsMessage, 0);
        for (int32_t id : os::AppMessage::all) {
            if (std::find(leftOut.begin(), leftOut.end(), id) != leftOut.end())
                continue;
            // The route page's own message is sent below, with that page on top.
            if (id == os::AppMessage::closeRoutePageMessage)
                continue;
            const bool mainPage = id >= os::AppMessage::routePageMessage && id <= os::AppMessage::weatherPageMessage;
            answers.push_back(std::make_pair(id, app.sendMessage(id, mainPage ? uintptr_t(Command::ShowMap) : 0) != 0));
        }
        app.removeTimer(timer);
        // The route page open (message 16 runs it until it closes): message 27 closes it.
        RouteCloser routeCloser(app);
        timer = app.addTimer(20, &routeCloser);
        app.sendMessage(os::AppMessage::routePageMessage, uintptr_t(Command::ShowMap));
        app.removeTimer(timer);
        answers.push_back(std::make_pair(int32_t(os::AppMessage::closeRoutePageMessage), routeCloser.answered));
        routePageClosed = routeCloser.closedByMessage;
    });
    ASSERT_FALSE(answers.empty());
    // The update button's hints answer as the screen's own handler does (no: they are the
    // map's notes, not a request it took).
    const std::vector<int32_t> answeredNo = {os::AppMessage::updatesFoundMessage, os::AppMessage::updateReadyMessage};
    for (const auto& [id, handled] : answers) {
        const bool no = std::find(answeredNo.begin(), answeredNo.end(), id) != answeredNo.end();
        EXPECT_EQ(handled, !no) << "message " << id;
    }
    EXPECT_TRUE(routePageClosed);
}

// The texts of the labels at or below the control, in tree order.
void labelTexts(const ui::Control* control, std::vector<std::string>& out)
{
    if (!control)
        return;
    if (auto* label = dynamic_cast<const ui::Label*>(control))
        out.push_back(utf8(label->text()));
    for (uint32_t i = 0; i < control->childCount(); ++i)
        labelTexts(control->child(i), out);
}

// A failed SMS (message 24), sent to the real application, comes back as the offer to try
// again in a hint that points at the centre of the shown SMS button; with the button hidden
// in its state the message is taken and shows nothing.
TEST_F(MapCommandWalkTest, AFailedSmsShowsItsHintAtTheShownSmsButtonsCentre)
{
    struct Seen {
        bool handled = false;
        std::vector<std::string> texts;
        gfx::Point anchor{-1, -1};
    };
    Seen shown, hiddenButton;
    gfx::Point centre{-1, -1};
    bool buttonFound = false;
    startAndRun([&](MapScreen& screen) {
        PageCloser closer(app, screen);
        int32_t timer = app.addTimer(20, &closer);
        app.sendMessage(Application::routingSettingsMessage, 0);
        app.removeTimer(timer);
        const MapControlKind& kind = *MapControlKind::find(MessagesButton::kind);
        auto send = [&](Seen& seen) {
            screen.hideBalloon();
            screen.refresh();
            seen.handled = app.sendMessage(os::AppMessage::smsFailedMessage, 0) != 0;
            labelTexts(screen.balloon(), seen.texts);
            if (auto* balloon = dynamic_cast<ui::AnchoredBalloon*>(screen.balloon()))
                seen.anchor = balloon->anchor();
        };
        // No unread talks: the button is in its state 0, shown by default.
        MapControlKind::setStateEnabled(Settings::instance(), kind, true, 0);
        screen.refresh();
        for (MapControl* control : MapScreenTestPeer::mapControls(screen))
            if (auto* sms = dynamic_cast<MessagesButton*>(control); sms && !sms->isHidden()) {
                buttonFound = true;
                const gfx::Rect r = sms->getRect();
                centre = {r.minX + (r.maxX - r.minX) / 2, r.minY + (r.maxY - r.minY) / 2};
            }
        send(shown);
        MapControlKind::setStateEnabled(Settings::instance(), kind, false, 0);
        send(hiddenButton);
        MapControlKind::setStateEnabled(Settings::instance(), kind, true, 0);
        screen.hideBalloon();
    });
    ASSERT_TRUE(buttonFound);
    EXPECT_TRUE(shown.handled);
    EXPECT_EQ(shown.texts, (std::vector<std::string>{"Failed to send Kestrun.SMS. Try again?"}));
    EXPECT_EQ(shown.anchor.x, centre.x);
    EXPECT_EQ(shown.anchor.y, centre.y);
    EXPECT_TRUE(hiddenButton.handled);
    EXPECT_EQ(hiddenButton.texts, std::vector<std::string>{});
}

// A command reached from its menu entry and from a bound key runs the one handler under the
// command table's rule: "By Address" opens the address search from the find menu and from
// a key bound to "Search by address" while a map is open; with no map open the entry is
// disabled and neither route opens anything.
TEST_F(MapCommandWalkTest, MenuEntryAndBoundKeyRunTheSameCommandUnderItsRule)
{
    std::vector<std::string> withMap, withoutMap;
    bool disabledWithMap = true, disabledWithoutMap = false;
    startAndRun([&](MapScreen& screen) {
        PageCloser closer(app, screen);
        int32_t timer = app.addTimer(20, &closer);
        app.sendMessage(Application::routingSettingsMessage, 0);
        // "Search by address" (action 25) on Tab, which it takes before "next page" (33).
        constexpr int32_t searchByAddress = 25;
        constexpr int32_t tabKey = 7;
        constexpr uint16_t tabKeyWord = 9 << 8;
        auto* bindings = const_cast<KeyBindings*>(screen.state().keyBindings);
        ASSERT_TRUE(bindings);
        bindings->keyBindings()[searchByAddress] = KeyBinding{tabKey, 1};
        auto both = [&](std::vector<std::string>& opened, bool& disabled) {
            MenuScreen find(screen, os::String(u"Find"), nullptr, 0, 1, true);
            mapmenus::fillFindMenu(find, screen.services());
            disabled = hasDisabled(find, Command::FindByAddress);
            closer.opened.clear();
            find.choose(Command::FindByAddress);
            opened.push_back("menu:" + (closer.opened.empty() ? std::string("nothing") : closer.opened.front()));
            closer.opened.clear();
            screen.onKeyEvent(tabKeyWord, false, 0);
            opened.push_back("key:" + (closer.opened.empty() ? std::string("nothing") : closer.opened.front()));
        };
        ASSERT_NE(app.openMap(), nullptr);
        both(withMap, disabledWithMap);
        app.closeMaps();
        both(withoutMap, disabledWithoutMap);
        app.removeTimer(timer);
    });
    EXPECT_FALSE(disabledWithMap);
    EXPECT_EQ(withMap, (std::vector<std::string>{"menu:AddressSearchPage", "key:AddressSearchPage"}));
    EXPECT_TRUE(disabledWithoutMap);
    EXPECT_EQ(withoutMap, (std::vector<std::string>{"menu:nothing", "key:nothing"}));
}

// The key actions of the application's own commands, on a bound key: "Go!" (35) plans a
// route to the centre of the map, "Turn off autorouting" (43) drops it, and "Toggle GPS
// on/off manually" (42) makes the keyboard simulation the position source and, again,
// turns it off.
TEST_F(MapCommandWalkTest, GoAutoroutingAndKeyboardSimulationKeysReachTheApplication)
{
    constexpr int32_t goAction = 35, keyboardAction = 42, autoroutingAction = 43, nextPageAction = 33;
    constexpr int32_t tabKey = 7;
    constexpr uint16_t tabKeyWord = 9 << 8;
    std::unique_ptr<Poll> poll;
    bool routed = false, droppedByKey = false, simulationOn = false, simulationOff = false, gpsOffAfter = false;
    std::unique_ptr<PageCloser> closer;
    int32_t closerTimer = -1;
    startAndRun([&](MapScreen& screen) {
        closer.reset(new PageCloser(app, screen));
        closerTimer = app.addTimer(20, closer.get());
        app.sendMessage(Application::routingSettingsMessage, 0);
        closer->opened.clear();
        auto* bindings = const_cast<KeyBindings*>(screen.state().keyBindings);
        bindings->keyBindings()[nextPageAction].key = -1;
        const auto press = [bindings, &screen](int32_t action) {
            for (int32_t a : {goAction, keyboardAction, autoroutingAction})
                bindings->keyBindings()[a].key = a == action ? tabKey : -1;
            screen.onKeyEvent(tabKeyWord, false, 0);
        };
        NavigationSession* session = app.navigationSession();
        session->setStartPoint(route::RoadPosition::at(gfx::Point{degreesToMapUnits(11.5000), degreesToMapUnits(48.1000)}),
                               true);
        MapView view = screen.view();
        view.setCenter(MapViewListener::none(), gfx::Point{degreesToMapUnits(11.5200), degreesToMapUnits(48.1120)});
        screen.setView(view);
        press(goAction);
        poll.reset(new Poll(app, [session] { return session->hasActiveRoute(); }, [&, session, press](bool done) {
            routed = done;
            press(autoroutingAction);
            droppedByKey = !session->hasActiveRoute();
            GpsSource* keyboard = app.keyboardSimulation()->source();
            press(keyboardAction);
            simulationOn = keyboard->hub() != nullptr && app.isGpsRunning();
            press(keyboardAction);
            simulationOff = keyboard->hub() == nullptr;
            gpsOffAfter = !app.isGpsRunning();
            app.removeTimer(closerTimer);
            app.postQuit();
        }, 20000));
    }, false);
    EXPECT_TRUE(routed);
    EXPECT_TRUE(droppedByKey);
    EXPECT_TRUE(simulationOn);
    EXPECT_TRUE(simulationOff);
    EXPECT_TRUE(gpsOffAfter);
    ASSERT_TRUE(closer);
    EXPECT_EQ(closer->opened, std::vector<std::string>{});
}

}  // namespace mapcommandwalktest
