#include "StartupEnvironment.h"
#include "support/ApplicationTestPeer.h"
#include "TestApplication.h"

#include "app/AppServicesSession.h"
#include "app/AppSound.h"
#include "app/Application.h"
#include "app/CommandLineOptions.h"
#include "app/HostOrientation.h"
#include "app/HostServices.h"
#include "app/MapPositionStore.h"
#include "ui/settings/Settings.h"
#include "ui/SkinListener.h"
#include "ui/controls/SoundControl.h"
#include "os/text/Locale.h"
#include "screens/SplashScreen.h"
#include "gfx/Canvas.h"
#include "screens/map/MapScreen.h"
#include "screens/places/ObjectPageMarkers.h"
#include "screens/places/ObjectPropertiesPage.h"
#include "ui/richtext/RichTextView.h"
#include "screens/places/PlaceServices.h"
#include "screens/talks/TalkDialog.h"
#include "skin/ScreenKey.h"
#include "skin/SkinPackage.h"
#include "services/friends/FriendsService.h"
#include "services/talks/TalkManager.h"
#include "services/TrafficCounter.h"
#include "support/LoopTask.h"
#include "support/CommandOutput.h"
#include "support/ServicesPeer.h"
#include "services/clients/RoadEventsClient.h"
#include "services/OnlinePeer.h"
#include "app/AppRoadEvents.h"
#include "app/AppWeather.h"
#include "gps/PositionFilter.h"
#include "render/view/MapUnits.h"
#include "ui/widgets/Label.h"
#include "support/ControlFinder.h"
#include "ui/screen/Screen.h"
#include "support/Text.h"
#include "support/TimeScale.h"
#include "os/core/Exception.h"
#include "app/MapSession.h"
#include "app/OnlineServices.h"
#include "app/UiShell.h"
#include "os/io/DeviceRoot.h"
#include "os/io/FileSystem.h"

#include "screens/search/HistoryPage.h"

#include "exchange/WaypointStore.h"
#include "screens/places/WaypointListModel.h"
#include "screens/places/WaypointsScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <functional>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> allSteps{
    "settings",    "suppressMessages", "mapFormats",   "trafficCounters", "dashboard",    "screenSize",
    "skinPackage", "styleVariant",     "commandLineLanguage", "interfaceLanguage", "quickSkin", "splash",
    "fullSkin",    "splashNotify",     "version",      "holders",         "onlineLayer",  "gpsLog",
    "gpsChain",    "sound",            "updates",      "onlineServices", "messageStore", "scripts",
    "mainWindow",
};

// The shut-down follows every start-up, also one that ended early: the stages backwards,
// first what stops (the URL queue, the GPS, the sound, the route worker, the network), then
// what goes, the settings written at the end.
const std::vector<std::string> shutdownSteps{
    "urlQueue",    "gps",         "sound",          "navigationSession", "network",    "popup",
    "mapScreen",   "models",      "tracksAndWaypoints", "onlineServices", "trafficCounter", "updates",
    "holders",     "unitOptions", "imageCache",     "skin",              "dataFields", "settings",
    "textMessageListeners", "platformSingletons", "platform",
};

std::vector<std::string> followedByShutdown(std::vector<std::string> steps)
{
    steps.insert(steps.end(), shutdownSteps.begin(), shutdownSteps.end());
    return steps;
}

const char16_t* const reinstallText =
    u"Failed to open Skin Kestrun.qs2 due to errors. Please, reinstall the application.";

class CountingListener : public SkinListener {
public:
    void onSkinChanged() override { ++count; }
    int count = 0;
};

// One start-up of the program's application object on the test thread, on a fresh root.
// The callback runs on the loop just before the main window is shown; the main window then
// closes at once.
class ApplicationStartupTest : public testing::Test {
protected:
    explicit ApplicationStartupTest(bool withSkin = true)
        : environment(withSkin)
    {
        // Every box the program draws itself gets its default answer, tapped where the box
        // says it is.
        host.messageBox.onAnnounce = [this](int32_t x, int32_t y) {
            app.dispatcher().touchDown(x, y);
            app.dispatcher().touchUp(x, y);
        };
    }

    int32_t start(const std::vector<const char16_t*>& arguments = {}, std::function<void()> beforeMainWindow = {})
    {
        os::Vector<os::String> list;
        for (const char16_t* argument : arguments)
            list.push_back(os::String(argument));
        app.setCommandLine(list);
        ApplicationTestPeer::setStepObserver(app, [&, beforeMainWindow](const char* step) {
            steps.push_back(step);
            // A receiver chosen before: the quit posted below would otherwise close the
            // start-up search's dialog and leave its posted end in the queue at exit.
            if (std::string(step) == "suppressMessages" && Settings::instance().GpsSource.get() == -1)
                Settings::instance().GpsSource.set(2);
            if (std::string(step) != "mainWindow")
                return;
            if (beforeMainWindow)
                beforeMainWindow();
            app.postQuit();
        });
        return app.run(os::String(), os::Vector<os::String>());
    }

    // Whether the host's message box showed the text.
    bool hostShowed(const std::u16string& wanted) const
    {
        const std::vector<std::u16string>& shown = host.messageBox.shown;
        return std::find(shown.begin(), shown.end(), wanted) != shown.end();
    }

    std::u16string standardSkinDevicePath() const
    {
        return u"\\Applications\\Install\\" + text(os::FileSystem::builtInApplicationId(0)) + u"\\Install\\Kestrun.qs2";
    }

    FakeHost host;
    HostScope scope{host};
    StartupEnvironment environment;
    Application app;
    std::vector<std::string> steps;
};

class ApplicationStartupWithoutSkinTest : public ApplicationStartupTest {
protected:
    ApplicationStartupWithoutSkinTest()
        : ApplicationStartupTest(false)
    {
    }
};

TEST_F(ApplicationStartupTest, StepsRunInOrderUpToTheMainWindow)
{
    bool splashShown = false;
    int32_t splashStage = -1;
    std::u16string splashText;
    bool holders = false;
    bool soundFeedback = false;
    std::u16string skinPath;
    start({}, [&] {
        // Sound control runs and is the controls' press feedback.
        soundFeedback = app.sound() && ui::SoundControl::installed() == &app.sound()->control();
        auto* splash = dynamic_cast<SplashScreen*>(app.popup());
        splashShown = splash && app.isPopupShown();
        if (splash) {
            splashStage = splash->frame() && splash->frame()->isValid() ? 1 : 0;
            splashText = text(splash->text());
        }
        holders = app.unitOptions() && app.mapOrientationOption() && app.mapPositionStore() && ApplicationTestPeer::powerOptions(app) &&
                  app.updateManager() && app.appUpdateController() && app.productController() && app.imageCache();
        skinPath = app.skin() ? text(app.skin()->path().text()) : u"";
    });

    EXPECT_EQ(steps, followedByShutdown(allSteps));
    EXPECT_TRUE(splashShown);
    EXPECT_EQ(splashStage, 1);
    EXPECT_EQ(splashText, u"Load skin...");
    EXPECT_TRUE(holders);
    EXPECT_TRUE(soundFeedback);
    EXPECT_EQ(ui::SoundControl::installed(), nullptr);
    EXPECT_EQ(skinPath, standardSkinDevicePath());
    // The main window was shown and painted, then everything was taken down again.
    std::vector<std::string> calls = host.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "screen.present"), calls.end());
    EXPECT_EQ(app.mainWindow(), nullptr);
    EXPECT_EQ(app.skin(), nullptr);
    EXPECT_EQ(app.unitOptions(), nullptr);
    EXPECT_TRUE(host.messageBox.shown.empty());

    // The stored skin is the package that loaded, and the version is the build's.
    std::string settings = environment.settingsText();
    std::string storedSkin = "Skin = \\Applications\\Install\\" +
                             utf8(os::FileSystem::builtInApplicationId(0)) + "\\Install\\Kestrun.qs2";
    EXPECT_NE(settings.find(storedSkin), std::string::npos) << settings.substr(0, 400);
    EXPECT_NE(settings.find("LastUsedKestrunVersion = " + utf8(os::String(programVersion))),
              std::string::npos);
}

TEST_F(ApplicationStartupWithoutSkinTest, MissingStandardSkinEndsTheStartWithTheReinstallMessage)
{
    EXPECT_EQ(app.run(os::String(), os::Vector<os::String>()), 0);
    // No observer: the start ended by itself, without a main window to close.
    EXPECT_EQ(app.mainWindow(), nullptr);
    EXPECT_TRUE(hostShowed(reinstallText));
    EXPECT_TRUE(hostShowed(u"Kestrun Navigator"));
}

TEST_F(ApplicationStartupWithoutSkinTest, StartStopsAtTheQuickSkinLoad)
{
    start();
    std::vector<std::string> expected(allSteps.begin(), std::find(allSteps.begin(), allSteps.end(), "splash"));
    EXPECT_EQ(steps, followedByShutdown(expected));
    EXPECT_TRUE(hostShowed(reinstallText));
}

TEST_F(ApplicationStartupTest, ConfiguredSkinOrTheStandardOne)
{
    // A good copy in the content root's skins folder, and a damaged file beside it.
    std::string skins = environment.root().data("KestrunContent/Skins");
    environment.installSkin(skins + "/Other.qs2");
    std::ofstream(skins + "/Broken.qs2") << "not a package";
    std::filesystem::create_directories(skins + "/Folder.qs2");
    std::u16string contentSkins = u"\\Applications\\Data\\" + text(os::FileSystem::builtInApplicationId(0)) +
                                  u"\\Data\\IsolatedStore\\KestrunContent\\Skins\\";
    struct Case {
        const char* name;
        std::u16string configured;
        std::u16string loaded;
        bool message;
        // What the message adds after the standard text: why the skin did not open.
        std::u16string cause = u"";
    };
    const Case cases[] = {
        {"good configured skin", contentSkins + u"Other.qs2", contentSkins + u"Other.qs2", false},
        {"missing configured skin", contentSkins + u"Gone.qs2", standardSkinDevicePath(), false},
        {"damaged configured skin", contentSkins + u"Broken.qs2", standardSkinDevicePath(), true,
         u" File " + contentSkins + u"Broken.qs2 is damaged (it is not a skin package that can be opened)."},
        {"a folder in the configured skin's place", contentSkins + u"Folder.qs2", standardSkinDevicePath(), true,
         u" File " + contentSkins + u"Folder.qs2 cannot be read (a folder has its name)."},
        {"nothing configured", u"", standardSkinDevicePath(), false},
    };
    for (const Case& c : cases) {
        host.messageBox.shown.clear();
        host.messageBox.announced.clear();
        steps.clear();
        Settings::initialize();
        Settings::instance().Skin.set(os::String(c.configured.c_str()));
        std::u16string loaded;
        start({}, [&] { loaded = text(app.skin()->path().text()); });
        EXPECT_EQ(steps, followedByShutdown(allSteps)) << c.name;
        EXPECT_EQ(loaded, c.loaded) << c.name;
        EXPECT_EQ(text(Settings::instance().Skin.get()), c.loaded) << c.name;
        std::u16string message = u"Failed to open skin " + c.configured +
                                 u" due to errors. Standard skin will be opened (Kestrun.qs2)." + c.cause;
        // The standard skin is not yet the current one while it loads: the host's box tells it.
        EXPECT_EQ(hostShowed(message), c.message) << c.name;
    }
}

// What a test throws into the start-up: a failure with a text of its own.
class InjectedFailure : public os::Exception {
public:
    os::String message() const override { return os::String(u"Injected start-up failure"); }
};

// A start-up that fails while one of the owners is being built, each in turn: the owners
// built before go again in the reverse order, the failure is told in the application's box,
// the shut-down runs all its steps and the run ends as every run does.
TEST_F(ApplicationStartupTest, AFailureWhileAnOwnerIsBuiltTakesDownWhatWasBuiltInReverse)
{
    // Each owner with the start-up step that builds it, in the order of the start-up.
    const std::vector<std::pair<std::string, std::string>> owners{
        {"onlineServices", "trafficCounters"}, {"uiShell", "skinPackage"}, {"mapSession", "holders"},
        {"navigation", "gpsChain"}};
    for (size_t failing = 0; failing < owners.size(); ++failing) {
        const std::string& name = owners[failing].first;
        std::vector<std::string> events;
        ApplicationTestPeer::setOwnerObserver(app, [&](const char* owner, Application::OwnerEvent event) {
            const bool building = event == Application::OwnerEvent::building;
            events.push_back((building ? "build " : "delete ") + std::string(owner));
            if (building && owner == name)
                throw InjectedFailure();
        });
        steps.clear();
        host.messageBox.shown.clear();
        host.messageBox.announced.clear();
        Settings::initialize();
        EXPECT_EQ(start(), 0) << name;

        std::vector<std::string> expectedEvents;
        for (size_t i = 0; i <= failing; ++i)
            expectedEvents.push_back("build " + owners[i].first);
        for (size_t i = failing; i-- > 0;)
            expectedEvents.push_back("delete " + owners[i].first);
        EXPECT_EQ(events, expectedEvents) << name;
        const auto stop = std::find(allSteps.begin(), allSteps.end(), owners[failing].second);
        ASSERT_NE(stop, allSteps.end());
        EXPECT_EQ(steps, followedByShutdown(std::vector<std::string>(allSteps.begin(), stop + 1))) << name;
        // The application's box: the host's before the skin is there, the skin's after.
        const std::u16string told = u"Injected start-up failure";
        const std::vector<std::u16string>& announced = host.messageBox.announced;
        EXPECT_TRUE(hostShowed(told) || std::find(announced.begin(), announced.end(), told) != announced.end())
            << name;
        EXPECT_EQ(app.online(), nullptr) << name;
        EXPECT_EQ(ApplicationTestPeer::shell(app), nullptr) << name;
        EXPECT_EQ(ApplicationTestPeer::mapSession(app), nullptr) << name;
        EXPECT_EQ(app.navigationSession(), nullptr) << name;
        EXPECT_EQ(app.mainWindow(), nullptr) << name;
    }
    ApplicationTestPeer::setOwnerObserver(app, {});
}

// A thread that counts its traffic keeps the counter it took: the shut-down lets go of the
// counter, which lives on while a request still counts into it (under ASan, a counter
// deleted under the request fails here).
TEST_F(ApplicationStartupTest, ATrafficCounterTakenByARequestOutlivesTheShutDown)
{
    os::RefPtr<TrafficCounter> kept;
    start({}, [&] {
        kept = app.trafficCounter();
        if (kept)
            kept->add(100, 50);
    });
    ASSERT_TRUE(kept);
    EXPECT_EQ(app.trafficCounter(), nullptr);
    kept->add(7, 3);
    EXPECT_EQ(kept->currentReceived(), 107u);
    EXPECT_EQ(kept->currentSent(), 53u);
}

// A quit asked for while any step of the start-up runs ends the run: the start-up goes on
// to the main window, whose first quit step closes it, within the time the host grants a
// quit.
TEST_F(ApplicationStartupTest, AQuitAskedForDuringAnyStartupStepEndsTheRunInTime)
{
    const auto grace = std::chrono::seconds(5 * test_support::timeScale());
    for (const std::string& at : allSteps) {
        steps.clear();
        Settings::initialize();
        std::chrono::steady_clock::time_point asked{};
        app.setCommandLine(os::Vector<os::String>());
        ApplicationTestPeer::setStepObserver(app, [&](const char* step) {
            steps.push_back(step);
            if (std::string(step) == "suppressMessages" && Settings::instance().GpsSource.get() == -1)
                Settings::instance().GpsSource.set(2);
            if (step == at) {
                asked = std::chrono::steady_clock::now();
                app.postQuit();
            }
        });
        EXPECT_EQ(app.run(os::String(), os::Vector<os::String>()), 0) << at;
        EXPECT_LT(std::chrono::steady_clock::now() - asked, grace) << at;
        EXPECT_EQ(steps, followedByShutdown(allSteps)) << at;
        EXPECT_EQ(app.mainWindow(), nullptr) << at;
    }
}

TEST_F(ApplicationStartupTest, CommandLineOptionsChangeTheStart)
{
    struct Case {
        const char* name;
        std::vector<const char16_t*> arguments;
        bool splash;
        bool loadActiveRoute;
        int32_t language;
        int32_t mapLanguage;
        bool firstStart;
    };
    const Case cases[] = {
        // The first start's language dialog stores the language it was accepted with; the
        // map language stays the maps' own until chosen.
        {"no options", {}, true, true, 0x409, 0xFFFF, true},
        {"suppressed messages", {u"-SuppressMessages"}, false, false, 0x409, 0xFFFF, true},
        {"started in the background", {u"-StartInBG"}, false, true, 0xFFFF, 0xFFFF, true},
        // A language given on the command line counts as the stored one (the licence was
        // accepted in an earlier run, so no first-start dialog asks again).
        {"language", {u"-Language=419"}, true, true, 0x419, 0x419, false},
    };
    for (const Case& c : cases) {
        Settings::initialize();
        Settings::instance().LoadActiveRoute.set(true);
        Settings::instance().SystemLanguage.set(0xFFFF);
        Settings::instance().MapLanguage.set(0xFFFF);
        Settings::instance().ShowLicense.set(c.firstStart);
        bool splash = true;
        // Read before the shut-down, whose save of the active route sets it again.
        bool loadActiveRoute = true;
        start(c.arguments, [&] {
            splash = app.popup() != nullptr;
            loadActiveRoute = Settings::instance().LoadActiveRoute.get();
        });
        EXPECT_EQ(splash, c.splash) << c.name;
        EXPECT_EQ(loadActiveRoute, c.loadActiveRoute) << c.name;
        EXPECT_TRUE(Settings::instance().LoadActiveRoute.get()) << c.name;
        EXPECT_EQ(Settings::instance().SystemLanguage.get(), c.language) << c.name;
        EXPECT_EQ(Settings::instance().MapLanguage.get(), c.mapLanguage) << c.name;
        EXPECT_EQ(ApplicationTestPeer::isFirstStart(app), c.firstStart) << c.name;
    }
}

// A receiver never chosen is searched for at start-up, in a dialog that closes by itself when
// the search finds one: here the host's location service, the operating-system source. The
// run quits only once the maps are being opened, after the dialog.
TEST_F(ApplicationStartupTest, AReceiverNeverChosenIsSearchedForAndTheDialogClosesByItself)
{
    const std::u16string everySource = u"Operating system (GPS API);Demo track;Simulation by keyboard";
    struct Case {
        const char* name;
        std::vector<const char16_t*> arguments;
        int32_t storedSource;
        int32_t source;
        std::u16string detected;
    };
    const Case cases[] = {
        {"never chosen", {}, -1, 2, everySource},
        {"chosen before", {}, 1, 1, u""},
        {"started in the background", {u"-StartInBG"}, -1, -1, u""},
        {"suppressed messages", {u"-SuppressMessages"}, -1, -1, u""},
    };
    for (const Case& c : cases) {
        Settings::initialize();
        Settings::instance().GpsSource.set(c.storedSource);
        Settings::instance().GpsDetectedSources.set(os::String());
        os::Vector<os::String> list;
        for (const char16_t* argument : c.arguments)
            list.push_back(os::String(argument));
        app.setCommandLine(list);
        bool reachedMaps = false;
        ApplicationTestPeer::setProgressObserver(app, [&](const os::String& shown) {
            if (text(shown) != u"Initializing maps..." || reachedMaps)
                return;
            reachedMaps = true;
            app.postQuit();
        });
        app.run(os::String(), os::Vector<os::String>());
        ApplicationTestPeer::setProgressObserver(app, {});
        EXPECT_TRUE(reachedMaps) << c.name;
        EXPECT_EQ(Settings::instance().GpsSource.get(), c.source) << c.name;
        EXPECT_EQ(text(Settings::instance().GpsDetectedSources.get()), c.detected) << c.name;
        if (c.source == 2) {
            // Saved at once, in the file.
            const std::string file = environment.settingsText();
            EXPECT_NE(file.find("GpsSource = 2\r\n"), std::string::npos) << c.name;
            EXPECT_NE(file.find("GpsDetectedSources = Operating system (GPS API);Demo track;"), std::string::npos)
                << c.name;
        }
    }
}

TEST_F(ApplicationStartupTest, ScreenChangesReloadTheSkinAndTellTheListeners)
{
    int sameSize = -1, rotated = -1, rotatedAgain = -1, rotatedBack = -1;
    ScreenKey afterRotation;
    start({}, [&] {
        CountingListener listener;
        // Registered twice, removed once: still registered once.
        app.addSkinListener(&listener);
        app.removeSkinListener(&listener);
        app.onScreenChanged(os::ScreenSize{480, 800});
        sameSize = listener.count;
        app.onScreenChanged(os::ScreenSize{800, 480});
        rotated = listener.count;
        app.skin()->currentLayout(afterRotation);
        app.onScreenChanged(os::ScreenSize{800, 480});
        rotatedAgain = listener.count;
        app.onScreenChanged(os::ScreenSize{480, 800});
        rotatedBack = listener.count;
    });
    EXPECT_EQ(sameSize, 0);
    EXPECT_EQ(rotated, 1);
    EXPECT_EQ(afterRotation.width, 800);
    EXPECT_EQ(afterRotation.height, 480);
    EXPECT_EQ(rotatedAgain, 1);
    EXPECT_EQ(rotatedBack, 2);
}

TEST_F(ApplicationStartupTest, InterfaceLanguageFallsBackToTheSystemsAndToEnglish)
{
    Settings::initialize();
    Settings::instance().SystemLanguage.set(0xFFFF);
    EXPECT_FALSE(app.selectInterfaceLanguage(false));
    Settings::instance().SystemLanguage.set(0x407);
    EXPECT_TRUE(app.selectInterfaceLanguage(false));
    // No catalogue is installed, so US English is loaded; the stored language stays.
    EXPECT_EQ(os::Locale::instance()->languageId(), 0x409);
    EXPECT_EQ(Settings::instance().SystemLanguage.get(), 0x407);
    EXPECT_FALSE(app.selectInterfaceLanguage(true));
}

TEST_F(ApplicationStartupTest, MapPositionIsStoredTwiceTheInternalCoordinate)
{
    Settings::initialize();
    MapPositionStore store;
    store.saveCenter(10, -3);
    store.saveZoom(7);
    EXPECT_EQ(Settings::instance().MapXc.get(), 20);
    EXPECT_EQ(Settings::instance().MapYc.get(), -6);
    EXPECT_EQ(Settings::instance().MapZoom.get(), 7);
}

TEST_F(ApplicationStartupTest, ServicesConnectionResumesAndKeepsTheSessionId)
{
    environment.root().writeFile(environment.root().data("Software/Brask/Kestrun Navigator/settings.001.ini"),
                                 "TCPSessionID = 77\r\n");
    int32_t resumed = -1;
    start({}, [&] {
        AppServicesSession* session = app.servicesConnection();
        ASSERT_NE(session, nullptr);
        resumed = session->sessionId();
        // The server hands out a new session.
        session->onSessionInfo(::session::SessionInfo {::session::SessionInfo::infoNew, 1234});
        // Building it again keeps the connection that exists.
        app.createServicesConnection();
        EXPECT_EQ(app.servicesConnection(), session);
    });
    EXPECT_EQ(resumed, 77);
    EXPECT_EQ(app.servicesConnection(), nullptr);
    EXPECT_NE(environment.settingsText().find("TCPSessionID = 1234\r\n"), std::string::npos);
}


TEST_F(ApplicationStartupTest, RoadEventsClientRidesTheSessionWhileEventsAreOn)
{
    environment.root().writeFile(environment.root().data("Software/Brask/Kestrun Navigator/settings.001.ini"),
                                 "EnableEvents = 1\r\n");
    bool made = false;
    start({}, [&] {
        clients::RoadEventsClient* client = app.roadEventsClient().get();
        made = client != nullptr;
        if (!client)
            return;
        // Made with the jams service, and registered because the setting was on at start.
        EXPECT_TRUE(client->isRegistered());
        EXPECT_EQ(app.roadEventsClient().get(), client);
        EXPECT_NE(app.jamsService().get(), nullptr);
        struct Step {
            bool enabled;
            bool registered;
        } steps[] = {{false, false}, {false, false}, {true, true}, {true, true}, {false, false}};
        for (const Step& step : steps) {
            Settings::instance().EnableEvents.set(step.enabled);
            client->applySetting(false);
            EXPECT_EQ(client->isRegistered(), step.registered) << step.enabled;
        }
    });
    EXPECT_TRUE(made);
    EXPECT_EQ(app.roadEventsClient().get(), nullptr);
}

// The real application against the friends test server: made with the online services,
// turned on after start-up with the token an older version kept in the settings (kind 1,
// no password), online, and logged out at quit. The token then lives only in its own file.
TEST_F(ApplicationStartupTest, FriendsServiceLogsInWithTheKeptTokenAndOutAtQuit)
{
    ServicesPeer::Options options;
    options.plugins.push_back(std::string(KESTRUN_SOURCE_DIR) + "/tests/services/friends_channels.py");
    ServicesPeer peer(R"({"friends": {"answers": [{"on": 0, "send": [
        {"type": 1, "user": 77, "device": 6, "token": "old-T0K3N-canary", "fields": [], "devices": []}]}]}})",
                      options);
    if (ServicesPeer::certificateFolder().empty())
        GTEST_SKIP() << "openssl could not make the test certificates";
    ASSERT_TRUE(peer.isRunning());
    host.network.connected = 1;
    bool online = false;
    bool madeBefore = false;
    ApplicationTestPeer::setStepObserver(app, [&](const char* step) {
        steps.push_back(step);
        Settings& settings = Settings::instance();
        // The first "onlineServices" is the start-up's step, the second the shut-down's.
        if (std::string(step) == "onlineServices" && std::count(steps.begin(), steps.end(), "onlineServices") == 1) {
            madeBefore = app.friendsService().get() != nullptr;
            settings.ServicesHost.set(os::String(u"localhost"));
            settings.ServicesPort.set(peer.port());
            os::String caFile;
            os::fromUtf8(caFile, ServicesPeer::certificate("ca.crt").c_str());
            settings.ServicesCaFile.set(caFile);
            settings.EnableKestrunJams.set(true);
            settings.EnableKestrunFriends.set(true);
            settings.FriendsServiceEnabled.set(true);
            settings.FriendsUserName.set(u"ann");
            settings.FriendsRT.set(true);
            settings.FriendsToken.set(u"old-T0K3N-canary");
            // The user allows internet use once and for all: no question stops the login.
            settings.CanUseInternetForServices.set(0);
        }
        if (std::string(step) != "mainWindow")
            return;
        friends::FriendsService* service = app.friendsService().get();
        ASSERT_NE(service, nullptr);
        EXPECT_EQ(service->state(), 2u);
        app.promptOnlineServices();
        EXPECT_EQ(service->state(), 0u);
        // The answer is taken on the session thread; the state follows it there.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!service->isOnline() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        online = service->isOnline();
        app.postQuit();
    });
    app.run(os::String(), os::Vector<os::String>());
    EXPECT_FALSE(madeBefore);
    EXPECT_TRUE(online);
    EXPECT_EQ(app.friendsService().get(), nullptr);
    ASSERT_TRUE(peer.waitFor({"\"friends_request\": {\"type\": 0,", "\"login\": \"ann\"", "\"credential_kind\": 1",
                              "\"credential_bytes\": 16"}));
    ASSERT_TRUE(peer.waitFor({"\"friends_request\": {\"type\": 20}"}));

    // The token is in its own owner-only file and nowhere else on the device.
    std::string tokenFile;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(environment.root().root())) {
        if (!entry.is_regular_file())
            continue;
        const std::string contents = TempDeviceRoot::readFile(entry.path().string());
        if (entry.path().filename() == "friends.token") {
            tokenFile = entry.path().string();
            EXPECT_EQ(contents, "old-T0K3N-canary");
            continue;
        }
        EXPECT_EQ(contents.find("T0K3N"), std::string::npos) << entry.path();
    }
    ASSERT_FALSE(tokenFile.empty());
    struct stat info {};
    ASSERT_EQ(::stat(tokenFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(environment.settingsText().find("<kept in friends.token>"), std::string::npos);
}


// Work for the application's loop once the main window runs.
using test_support::LoopTask;

// The application's talk manager: made with the online services and installed as the
// current one, a received text counted, a message 86 whose value is no talk opening
// nothing, and the talks saved whole and owner-only at quit, where the file's own reader
// finds the message.
TEST_F(ApplicationStartupTest, TalksLiveWithTheOnlineServicesAndAreSavedAtQuit)
{
    bool made = false;
    start({}, [&] {
        talks::TalkManager* manager = app.talkManager();
        made = manager != nullptr;
        if (!manager)
            return;
        EXPECT_EQ(talks::TalkManager::current(), manager);
        // The dialog's position picker reaches the map: its view, its marker, and the map
        // that address searches would use.
        talks::PlacePages* places = talks::PlacePages::current();
        EXPECT_NE(places, nullptr);
        if (places) {
            if (MapScreen* screen = MapScreen::current()) {
                EXPECT_EQ(places->mapZoom(), screen->view().level);
                EXPECT_EQ(places->mapCentre().x, screen->view().centerX);
                gfx::Point marked;
                EXPECT_EQ(places->markedPoint(marked), !screen->marker().isHidden());
            }
            EXPECT_EQ(places->canSearchAddresses(), app.openMap() != nullptr);
            // The history picker runs its page modally: a task in the page's loop waits
            // until the page is on top and closes it with Back's result, and the picker
            // answers that nothing was chosen.
            bool shown = false;
            uint32_t tries = 0;
            std::function<void()> closeWhenShown = [&] {
                if (auto* page = dynamic_cast<search::HistoryPage*>(app.topWindow())) {
                    shown = true;
                    page->close(1);
                } else if (++tries < 100000) {
                    app.postMessage(Application::callMessage, uintptr_t(new LoopTask(closeWhenShown)));
                }
            };
            app.postMessage(Application::callMessage, uintptr_t(new LoopTask(closeWhenShown)));
            gfx::Point none;
            EXPECT_FALSE(places->pickHistoryItem(none));
            EXPECT_TRUE(shown);
            // The waypoint picker runs the waypoints screen in select mode: the row chosen
            // there gives its waypoint's position.
            const Waypoint* stored = WaypointStore::instance().create(gfx::Point{123456, 654321}, os::DateTime(),
                                                                      0.0f, false, u"Picked", u"", true);
            bool listed = false;
            tries = 0;
            std::function<void()> chooseWhenShown = [&] {
                if (auto* screen = dynamic_cast<places::WaypointsScreen*>(app.topWindow())) {
                    for (int32_t row = 0; row < screen->model().itemCount(); ++row)
                        if (screen->model().waypointAt(row) == stored) {
                            listed = true;
                            screen->itemChosen(row);
                        }
                    if (!listed)
                        screen->onBack();
                } else if (++tries < 100000) {
                    app.postMessage(Application::callMessage, uintptr_t(new LoopTask(chooseWhenShown)));
                }
            };
            app.postMessage(Application::callMessage, uintptr_t(new LoopTask(chooseWhenShown)));
            gfx::Point picked;
            EXPECT_TRUE(places->selectWaypoint(picked));
            EXPECT_TRUE(listed);
            EXPECT_EQ(picked, stored->position);
        }
        talks::FriendsDataRecord record;
        record.time = os::DateTime(int64_t(1700000000));
        record.flags = talks::FriendsDataRecord::incoming | talks::FriendsDataRecord::unread;
        record.text = u"hi there";
        manager->receiveTextMessage(u"+4930", u"Bo", record);
        EXPECT_EQ(manager->unreadCount(), 1u);
        app.sendMessage(Application::showTalkDialogMessage, uintptr_t(0x1234));
    });
    EXPECT_TRUE(made);
    EXPECT_EQ(app.talkManager(), nullptr);
    EXPECT_EQ(talks::TalkManager::current(), nullptr);
    EXPECT_EQ(talks::PlacePages::current(), nullptr);

    std::string file;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(environment.root().root()))
        if (entry.is_regular_file() && entry.path().filename() == "KestrunTalks.bin")
            file = entry.path().string();
    ASSERT_FALSE(file.empty());
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string decoded =
        commandOutput("python3 " + std::string(KESTRUN_SOURCE_DIR) + "/tools/talks_dump.py '" + file + "'");
    EXPECT_NE(decoded.find("talk 0 number=+4930 name=Bo messages=1"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("flags=0x3 time=1700000000 position=- text=hi there"), std::string::npos) << decoded;
}

// The message store at start: an old message file of the GPS data folder (written by
// tools/old_messages_writer.py) is queued at start-up, reaches the talks on the loop and is
// removed only once the talks file holds it; the store goes before the manager at quit.
TEST_F(ApplicationStartupTest, AnOldMessageFileIsImportedIntoTheTalksFileAtStart)
{
    std::string folder;
    ASSERT_TRUE(os::toNativePath(os::Path(os::FileSystem::dataFolder(), u"GPS Tracks and Waypoints").text(), folder, true));
    std::filesystem::create_directories(folder);
    const std::string old = folder + "/DataMessage.06.bin";
    const std::string description = folder + "/old.json";
    std::ofstream(description) << R"({"version": 6, "messages": [{"number": "+4930777", "name": "Cy",
      "a": "meet here", "b": "", "x": 10, "y": 20, "when": "2026-12-17T10:00:00"}]})";
    ASSERT_EQ(std::system(("python3 " + std::string(KESTRUN_SOURCE_DIR) + "/tools/old_messages_writer.py '" + old +
                           "' '" + description + "'")
                              .c_str()),
              0);
    std::filesystem::remove(description);
    bool queued = false;
    start({}, [&] {
        // Read at start, not yet handed over: the file is still there.
        queued = std::filesystem::exists(old);
    });
    EXPECT_TRUE(queued);
    EXPECT_FALSE(std::filesystem::exists(old));
    const std::string decoded = commandOutput("python3 " + std::string(KESTRUN_SOURCE_DIR) + "/tools/talks_dump.py '" +
                                              folder + "/KestrunTalks.bin'");
    EXPECT_NE(decoded.find("talk 0 number=+4930777 name=Cy messages=1"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("position=10,20 text=meet here"), std::string::npos) << decoded;
}

// A properties page that notes what it shows once its online information has arrived
// (the first two places' texts), then closes.
class AnsweredPropertiesPage : public places::ObjectPropertiesPage {
public:
    AnsweredPropertiesPage(const screens::PageContext& page, const std::vector<PlaceRecord>& places)
        : ObjectPropertiesPage(page, places, gfx::Point{0, 0}, 0)
    {
    }
    void onInfoReceived(clients::PropertiesInfoRequest& request) override
    {
        ObjectPropertiesPage::onInfoReceived(request);
        for (int i = 0; i < 2; ++i) {
            richtext::RichTextView* view = onlineView();
            texts.push_back(!view ? "<none>"
                                  : utf8(view->document() ? view->document()->text() : view->plainText()));
            nextObject();
        }
        setDialogResult(cancelled);
        close(0);
    }
    std::vector<std::string> texts;
};


// Waits (bounded) until the peer has logged count requests.
bool peerLogged(const OnlinePeer& peer, size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (peer.log().size() < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The properties page in the running application: the object information of its ten
// shown places is asked of the server the setting names, the answer comes back on the
// application thread as message 34 and each place shows its own line; with the online
// services forbidden nothing is sent and the page is loaded without answers.
TEST_F(ApplicationStartupTest, ThePropertiesPageShowsTheObjectInformationTheServerAnswers)
{
    OnlinePeer peer;
    ASSERT_TRUE(peer.isRunning());
    std::string body;
    for (int i = 1; i <= 10; ++i)
        body += (i > 1 ? "\\n" : "") + std::string("info ") + std::to_string(i);
    peer.setRoutes("{\"/poi/info\": [{\"body_text\": \"" + body + "\"}]}");
    std::vector<PlaceRecord> twelve;
    for (int i = 0; i < 12; ++i) {
        PlaceRecord place;
        place.name = wide("Place " + std::to_string(i + 1));
        place.position = gfx::Point{degreesToMapUnits(11.5 + i * 0.001), degreesToMapUnits(48.1)};
        place.typeCode = 0x2A00;
        twelve.push_back(place);
    }
    struct Case {
        const char* what;
        int32_t permission;
        std::vector<std::string> texts;
        size_t logged;
    } cases[] = {
        {"allowed", 0, {"info 1", "info 2"}, 1},
        {"forbidden", 2, {"", ""}, 1},
    };
    std::vector<std::vector<std::string>> shown;
    std::string language;
    std::vector<uint32_t> markers;
    std::vector<size_t> requested;
    start({}, [&] {
        Settings& settings = Settings::instance();
        settings.PoiInfoServerUrl.set(wide(peer.base()));
        settings.ShowOnlinePOI.set(true);
        settings.FirstPropertiesOpening.set(false);
        language = utf8(os::Locale::instance()->languageCode());
        for (const Case& c : cases) {
            settings.CanUseInternetForServices.set(c.permission);
            const screens::PageContext context = app.pageContext();
            AnsweredPropertiesPage page(context, twelve);
            markers.push_back(page.markers()->count());
            requested.push_back(page.requestedPositions().size());
            context.modal.runModal(page);
            shown.push_back(page.texts);
        }
    });
    ASSERT_EQ(shown.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(shown[i], cases[i].texts);
        EXPECT_EQ(markers[i], 10u);
        EXPECT_EQ(requested[i], 10u);
    }
    ASSERT_EQ(peer.log().size(), 1u);
    EXPECT_EQ(peer.query("len(log[0]['query']['request'][0].split('\\n'))"), "10");
    EXPECT_EQ(peer.query("log[0]['query']['request'][0].split('\\n')[9].split(',', 3)[3]"), "Place 10");
    EXPECT_EQ(peer.query("log[0]['query']['version'][0] + ' ' + log[0]['query']['language'][0]"), "3.0 " + language);
}

// The map's road-event button works at the point the user means: the view's centre with
// nothing else, the last position once there is one, the map cursor while it is set.
TEST_F(ApplicationStartupTest, TheRoadEventButtonTakesTheCursorElseThePositionElseTheViewCentre)
{
    const gfx::Point position{degreesToMapUnits(13.4), degreesToMapUnits(52.5)};
    const gfx::Point cursor{degreesToMapUnits(2.35), degreesToMapUnits(48.85)};
    std::vector<gfx::Point> expected, taken;
    std::vector<std::string> failures;
    auto look = [&] {
        MapScreen* screen = MapScreen::current();
        if (!screen) {
            failures.push_back("no map screen");
            return;
        }
        AppRoadEvents events(app);
        screen->marker().setHidden(true);
        expected.push_back(screen->view().screenToMap(screen->view().centerPixel()));
        taken.push_back(events.referencePoint());
        app.positionFilter().update(position, 0.0f, false, 0.0f, false, os::DateTime(), false);
        expected.push_back(position);
        taken.push_back(events.referencePoint());
        screen->setCursorAt(cursor, 0.0f, nullptr);
        expected.push_back(cursor);
        taken.push_back(events.referencePoint());
    };
    start({}, [&] { app.postMessage(Application::callMessage, uintptr_t(new LoopTask([&] { look(); }))); });
    EXPECT_EQ(failures, std::vector<std::string>{});
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(taken, expected);
}

// The current forecast is asked for the point the user looks at: the view's centre
// without anything else, the last position once there is one, the map cursor while it is
// set; each as the weather server read it.
TEST_F(ApplicationStartupTest, TheWeatherIsAskedForTheCursorElseThePositionElseTheViewCentre)
{
    OnlinePeer peer;
    ASSERT_TRUE(peer.isRunning());
    // A good answer, so that a worker takes the next request without the wait after a failure.
    peer.setRoutes("{\"/cgi-bin/meteo.fcgi\": [{\"weather\": {\"name\": \"Town\", \"lon\": 1.5, \"lat\": 2.5,"
                   " \"periods\": [{\"time\": \"2026-06-10T09:00:00Z\", \"temperature\": 12}]}}]}");
    const gfx::Point position{degreesToMapUnits(13.4), degreesToMapUnits(52.5)};
    const gfx::Point cursor{degreesToMapUnits(2.35), degreesToMapUnits(48.85)};
    std::vector<gfx::Point> expected;
    std::vector<std::string> failures;
    auto askFromTheMap = [&] {
        MapScreen* screen = MapScreen::current();
        AppWeather* weather = app.weather();
        if (!screen || !weather) {
            failures.push_back("no map screen or weather service");
            return;
        }
        Settings::instance().WeatherServerUrl.set(wide(peer.base()));
        Settings::instance().AutoWeatherUpdate.set(true);
        screen->marker().setHidden(true);
        auto ask = [&](const char* what, const gfx::Point& point) {
            expected.push_back(point);
            weather->service().update();
            if (!peerLogged(peer, expected.size()))
                failures.push_back(std::string(what) + ": nothing asked");
        };
        ask("the view's centre", screen->view().screenToMap(screen->view().centerPixel()));
        app.positionFilter().update(position, 0.0f, false, 0.0f, false, os::DateTime(), false);
        ask("the last position", position);
        screen->setCursorAt(cursor, 0.0f, nullptr);
        ask("the cursor", cursor);
    };
    start({}, [&] {
        app.postMessage(Application::callMessage, uintptr_t(new LoopTask([&] { askFromTheMap(); })));
    });
    EXPECT_EQ(failures, std::vector<std::string>{});
    ASSERT_EQ(expected.size(), 3u);
    ASSERT_EQ(peer.log().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string at = "log[" + std::to_string(i) + "]['query']";
        EXPECT_NEAR(std::stod(peer.query(at + "['latitude'][0]")), mapUnitsToDegrees(expected[i].y), 1e-9);
        EXPECT_NEAR(std::stod(peer.query(at + "['longitude'][0]")), mapUnitsToDegrees(expected[i].x), 1e-9);
    }
}

}

TEST_F(ApplicationStartupTest, TheEffectiveScreenOrientationIsTheUsersUnlessItLeavesItToTheSystem)
{
    HostOrientation& orientation = HostServices::instance().orientation();
    int32_t chosenTwo = -1, leftToTheSystem = -1, handedAtStart = -1;
    ApplicationTestPeer::setStepObserver(app, [&](const char* step) {
        const std::string name(step);
        Settings& settings = Settings::instance();
        if (name == "dashboard") {
            // An earlier run recorded 3; the user chose 2.
            settings.SystemScreenOrientation.set(3);
            settings.ScreenOrientation.set(2);
        }
        if (name != "mainWindow")
            return;
        chosenTwo = app.effectiveScreenOrientation();
        handedAtStart = orientation.lastApplied();
        settings.ScreenOrientation.set(5);
        leftToTheSystem = app.effectiveScreenOrientation();
        app.postQuit();
    });
    app.run(os::String(), os::Vector<os::String>());
    EXPECT_EQ(chosenTwo, 2);
    EXPECT_EQ(handedAtStart, 2) << "the start turns the screen to the effective orientation";
    // The host reports 0 at this start; that replaces the 3 of the earlier run.
    EXPECT_EQ(leftToTheSystem, 0);
    EXPECT_EQ(orientation.lastApplied(), 0) << "the shut-down hands back the system's orientation";
    EXPECT_EQ(host.orientation.requests, std::vector<int32_t>{0});
}

// The first start asks for the language and the licence, and every start shows the safety
// warning until "Don't show" is ticked. Each dialog is announced to the host with the point
// of its way forward; the script answers each by its caption, "ok" where the dialog says
// its default answer is. The run quits once the maps are being opened.
TEST_F(ApplicationStartupTest, TheFirstStartDialogsAnswerTheirSettings)
{
    const std::u16string language = u"Language", licence = u"License agreement", warning = u"WARNING",
                         question = u"Kestrun Navigator";
    struct Case {
        const char* name;
        std::vector<const char16_t*> arguments;
        bool licenceInstalled;
        // One answer for each box in turn: "ok", "left" (Exit or Back), "dontShow" (tick, then Ok).
        std::vector<std::string> answers;
        std::vector<std::u16string> captions;
        bool reachedMaps;
        const char* showLicense;
        const char* showWarning;
    };
    const Case cases[] = {
        {"all accepted", {}, true, {}, {language, licence, warning}, true, "0", "1"},
        {"warning not to be shown again", {}, true, {"ok", "ok", "dontShow"}, {language, licence, warning}, true, "0", "0"},
        {"licence declined by Back", {}, true, {"ok", "left"}, {language, licence, language, licence, warning}, true,
         "0", "1"},
        {"language dialog left by Exit", {}, true, {"left"}, {language, question}, false, "1", nullptr},
        // The message of an incomplete installation is a box of the program's own.
        {"no licence installed", {}, false, {}, {language, question}, false, "1", nullptr},
        {"started in the background", {u"-StartInBG"}, true, {}, {warning}, true, "1", "1"},
        {"suppressed messages", {u"-SuppressMessages"}, true, {}, {language, licence}, true, "0", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartupEnvironment fresh;
        if (!c.licenceInstalled)
            std::filesystem::remove(fresh.installFolder() + "/License Agreement (en).txt");
        Settings::initialize();
        Settings::instance().GpsSource.set(2);
        host.messageBox.announced.clear();
        host.messageBox.shown.clear();
        size_t next = 0;
        host.messageBox.onAnnounce = [&](int32_t x, int32_t y) {
            const std::string answer = next < c.answers.size() ? c.answers[next] : "ok";
            ++next;
            auto* top = dynamic_cast<ui::Screen*>(app.topWindow());
            if (answer == "left" && top) {
                EXPECT_TRUE(test_support::tapCentre(app.dispatcher(), top->leftButton()));
                return;
            }
            if (answer == "dontShow" && top) {
                EXPECT_TRUE(test_support::tapCheckMark(
                    app.dispatcher(), test_support::findControlByCaption(top->root(), os::String(u"Don't show"))));
            }
            app.dispatcher().touchDown(x, y);
            app.dispatcher().touchUp(x, y);
        };
        os::Vector<os::String> list;
        for (const char16_t* argument : c.arguments)
            list.push_back(os::String(argument));
        app.setCommandLine(list);
        bool reachedMaps = false;
        ApplicationTestPeer::setProgressObserver(app, [&](const os::String& shown) {
            if (text(shown) != u"Initializing maps..." || reachedMaps)
                return;
            reachedMaps = true;
            app.postQuit();
        });
        app.run(os::String(), os::Vector<os::String>());
        ApplicationTestPeer::setProgressObserver(app, {});

        std::vector<std::u16string> captions;
        for (size_t i = 0; i < host.messageBox.announced.size(); i += 2)
            captions.push_back(host.messageBox.announced[i]);
        // The quit question of the run's end is not part of the start.
        if (c.reachedMaps && !captions.empty() && captions.back() == question)
            captions.pop_back();
        EXPECT_EQ(captions, c.captions);
        EXPECT_EQ(reachedMaps, c.reachedMaps);
        const std::u16string incomplete = u"Incomplete setup!\nPlease reinstall application.";
        const std::vector<std::u16string>& announced = host.messageBox.announced;
        EXPECT_EQ(std::find(announced.begin(), announced.end(), incomplete) != announced.end(), !c.licenceInstalled);
        const std::string file = fresh.settingsText();
        EXPECT_NE(file.find(std::string("ShowLicense = ") + c.showLicense + "\r\n"), std::string::npos) << file;
        if (c.showWarning) {
            EXPECT_NE(file.find(std::string("ShowSafetyWarning = ") + c.showWarning + "\r\n"), std::string::npos)
                << file;
        }
        app.setCommandLine(os::Vector<os::String>());
    }
}
