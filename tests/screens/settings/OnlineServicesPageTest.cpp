// The online services page, the traffic-jams page and the reset confirmation run modally
// on the built-in skin; every step taps a control found by its caption through the
// dispatcher, and each case is judged by the settings file it leaves.

#include "screens/settings/InternetPermission.h"
#include "screens/settings/OnlineServicesPage.h"
#include "screens/settings/SettingsPage.h"

#include "nav/NavigationSession.h"
#include "os/io/FileSystem.h"
#include "os/net/HostAddress.h"
#include "os/net/SocketStreams.h"
#include "os/net/TlsCertificates.h"
#include "services/cache/StoreCounter.h"
#include "services/clients/RoadEventsClient.h"
#include "services/session/WakeableTlsSocket.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/lists/ScrollView.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include "support/ControlFinder.h"
#include "support/JamsDoubles.h"
#include "support/ServicesPeer.h"
#include "support/SessionDoubles.h"
#include "support/ScreenHarness.h"
#include "support/SettingsFileTest.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace onlineservicespagetest {

class QuietPrompts : public settings::PromptHost {
public:
    int32_t askAllow(const os::String&) override { return 0; }
    int32_t askUseGprs(const os::String&) override { return 0; }
    bool isApplicationThread() override { return true; }
    void postPrompt(settings::ApplicationThreadPrompt*) override {}
    bool isRoaming() override { return false; }
    uint32_t connectionKind() override { return 2; }
};

// The navigation session's surroundings as the application gives them for the jams: the
// settings are stored as the application stores them, the jam layer's switching is kept.
class JamsEnvironment : public NavigationEnvironment {
public:
    bool carPosition(route::RoadPosition&) override { return false; }
    gfx::Point viewCentre() override { return {}; }
    bool gpsRunning() override { return false; }
    void requestRedraw() override {}
    bool jamsShown() override { return Settings::instance().ShowJams.get(); }
    bool jamsUsed() override { return Settings::instance().UseJams.get(); }
    void storeJamsOptions(bool show, bool use) override
    {
        SettingsRegistry::instance()->beginBatch();
        Settings::instance().ShowJams.set(show);
        Settings::instance().UseJams.set(use);
        SettingsRegistry::instance()->endBatch();
    }
    bool hasOpenMap() override { return true; }
    void runJamLayer(bool on) override { layer.push_back(on); }

    std::vector<bool> layer;
};

using Step = std::function<void(ui::Dialog&)>;

class OnlinePagesTest : public SettingsFileTest {
protected:
    static constexpr int32_t stepMessage = 981;

    void SetUp() override
    {
        std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, root.native("Kestrun.qs2"));
        package = std::make_unique<SkinPackage>(&cache);
        ASSERT_EQ(package->load(os::Path(wide("\\Kestrun.qs2")), ScreenKey {480, 800, 254}, false),
                  SkinPackage::loaded);
        restartApplication();
    }
    // A fresh application (and dispatcher) for each modal run of a table.
    void restartApplication()
    {
        app.reset();
        app = std::make_unique<ScreenTestApplication>(&cache);
        app->onMessageHook = [this](int32_t id, uintptr_t) -> int32_t {
            if (id == stepMessage) {
                runStep();
                return 1;
            }
            return 0;
        };
    }
    void TearDown() override
    {
        app.reset();
        package.reset();
        SkinStyle::releaseCurrent();
    }

    // Runs the dialog modally with the steps, one per loop turn; a dialog still open after
    // them is cancelled and counted as stuck.
    void run(ui::Dialog& dialog, std::vector<Step> steps)
    {
        m_dialog = &dialog;
        m_steps = std::move(steps);
        m_next = 0;
        stuck = false;
        dialog.layout(480, 800);
        app->postMessage(stepMessage, 0);
        app->runModal(&dialog);
        m_dialog = nullptr;
    }

    // Taps the control showing the caption (a check box on its mark), scrolled into view
    // first when the page scrolls.
    void tap(ui::Dialog& dialog, const char16_t* caption, ui::ScrollView* view = nullptr)
    {
        // As the frame before the tap laid the page out.
        dialog.root()->layout();
        ui::Control* control = test_support::findControlByCaption(dialog.root(), os::String(caption));
        ASSERT_NE(control, nullptr) << utf8(os::String(caption));
        if (view && (control->getRect().maxY >= view->getRect().maxY || control->getRect().minY < view->getRect().minY)) {
            view->scrollTo(view->scrollOffset() + control->getRect().minY - view->getRect().minY);
            dialog.root()->layout();
        }
        bool tapped;
        if (dynamic_cast<ui::CheckBox*>(control))
            tapped = test_support::tapCheckMark(app->dispatcher(), control);
        else if (test_support::tapOption(app->dispatcher(), control))
            tapped = true;
        else
            tapped = test_support::tapCentre(app->dispatcher(), control);
        ASSERT_TRUE(tapped) << utf8(os::String(caption));
    }

    ImageCache cache;
    ScreenSizeBridge screenSize {480, 800};
    std::unique_ptr<SkinPackage> package;
    std::unique_ptr<ScreenTestApplication> app;
    bool stuck = false;

private:
    void runStep()
    {
        if (!m_dialog || m_dialog->isClosed())
            return;
        if (m_next >= m_steps.size()) {
            stuck = true;
            m_dialog->cancel();
            return;
        }
        m_steps[m_next++](*m_dialog);
        // After the step's input, so that the input is taken first.
        app->postMessage(stepMessage, 0);
    }

    ui::Dialog* m_dialog = nullptr;
    std::vector<Step> m_steps;
    size_t m_next = 0;
};

TEST_F(OnlinePagesTest, EachOnlineItemTappedOnThePageStoresItsSettingAndBothWaysOutKeepIt)
{
    struct Case {
        const char* name;
        const char16_t* tapped;
        const char16_t* leave;
        int32_t result;
        std::vector<std::pair<const char*, const char*>> stored;
    };
    const Case cases[] = {
        {"weather by hand", u"Update weather manualy", u"Back", ui::Dialog::cancelled, {{"AutoWeatherUpdate", "0"}}},
        {"weather on the map, then back", u"Show weather on map", u"Back", ui::Dialog::cancelled,
         {{"ShowWeatherOnMap", "0"}}},
        {"online object information", u"Enable downloading up to date POI information via the Internet?", u"Map",
         ui::Dialog::toMap, {{"ShowOnlinePOI", "1"}, {"FirstPropertiesOpening", "0"}}},
        // The same item again, so back on.
        {"weather on the map, then the map", u"Show weather on map", u"Map", ui::Dialog::toMap,
         {{"ShowWeatherOnMap", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restartApplication();
        QuietPrompts prompts;
        settings::InternetPermission permission(Settings::instance(), prompts);
        JamsEnvironment environment;
        NavigationSession session(environment);
        std::vector<int32_t> posted;
        settings::OnlineServicesContext context;
        context.jams = {[&] { return &session; }, [&](int32_t id, uintptr_t) { posted.push_back(id); }};
        int friendsOpened = 0;
        context.openFriendsSettings = [&] { ++friendsOpened; };
        settings::OnlineServicesPage page(cache, std::move(context));
        EXPECT_EQ(page.smsGroup(), nullptr);
        run(page, {[&](ui::Dialog& d) { tap(d, c.tapped, page.scrollView()); },
                   [&](ui::Dialog& d) { tap(d, c.leave); }});
        EXPECT_FALSE(stuck);
        EXPECT_TRUE(page.isClosed());
        EXPECT_EQ(page.dialogResult(), c.result);
        for (const auto& [key, value] : c.stored)
            EXPECT_EQ(crudini(key), value) << key;
        EXPECT_TRUE(environment.layer.empty());
        EXPECT_EQ(friendsOpened, 0);
    }
}

TEST_F(OnlinePagesTest, ShowJamsOnMapAloneStartsTheProviderWithRoutingOff)
{
    QuietPrompts prompts;
    settings::InternetPermission permission(Settings::instance(), prompts);
    JamsEnvironment environment;
    NavigationSession session(environment);
    std::vector<int32_t> posted;
    settings::TrafficJamsPage page(cache, permission,
                                   {[&] { return &session; }, [&](int32_t id, uintptr_t) { posted.push_back(id); }});
    run(page, {[&](ui::Dialog& d) { tap(d, u"Show jams on map", page.scrollView()); },
               [&](ui::Dialog& d) { tap(d, u"Back"); }});
    EXPECT_FALSE(stuck);
    EXPECT_EQ(crudini("ShowJams"), "1");
    EXPECT_EQ(crudini("UseJams"), "0");
    // The provider started for the display alone; message 11 tells of the display.
    EXPECT_EQ(environment.layer, std::vector<bool> {true});
    EXPECT_EQ(posted, std::vector<int32_t> {11});
}

TEST_F(OnlinePagesTest, TheFriendsButtonOpensTheFriendsSettingsAndThePageStays)
{
    int friendsOpened = 0;
    int eventsAsked = 0;
    settings::OnlineServicesContext context;
    context.openFriendsSettings = [&] { ++friendsOpened; };
    context.roadEvents = [&]() -> clients::RoadEventsClient* {
        ++eventsAsked;
        return nullptr;
    };
    settings::OnlineServicesPage page(cache, std::move(context));
    bool openAfterFriends = false;
    run(page, {[&](ui::Dialog& d) { tap(d, u"Friends settings", page.scrollView()); },
               [&](ui::Dialog& d) {
                   openAfterFriends = !d.isClosed();
                   tap(d, u"Enable events displaying", page.scrollView());
               },
               [&](ui::Dialog& d) { tap(d, u"Back"); }});
    EXPECT_FALSE(stuck);
    EXPECT_EQ(friendsOpened, 1);
    EXPECT_TRUE(openAfterFriends);
    EXPECT_EQ(eventsAsked, 1);
    EXPECT_EQ(crudini("EnableEvents"), "0");
}

TEST_F(OnlinePagesTest, TheResetDialogShowsTheSkinWarningOkResetsAndQuitsCancelAndBackChangeNothing)
{
    Settings& s = Settings::instance();
    s.AutoWeatherUpdate.set(false);
    s.ShowOnlinePOI.set(true);
    s.TCPSessionID.set(4711);
    struct Case {
        const char* name;
        bool backKey;
        const char16_t* tapped;
        bool reset;
    };
    const Case cases[] = {
        {"cancel", false, u"Cancel", false},
        {"the back key", true, nullptr, false},
        {"ok", false, u"Ok", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restartApplication();
        const std::string before = contents();
        int quits = 0;
        bool warningShown = false;
        const bool reset = settings::confirmSettingsReset(
            [&](Window* window) {
                auto& dialog = *static_cast<settings::ResetSettingsDialog*>(window);
                run(dialog, {[&](ui::Dialog& d) {
                    // The skin's warning picture at its own size.
                    ImageRef picture = cache.get(namedImage(NamedImage::ds_warning));
                    const gfx::Rect r = dialog.warningImage()->getRect();
                    warningShown = picture && r.width() == picture->canvas.width() &&
                                   r.height() == picture->canvas.height() && r.width() > 0;
                    if (c.backKey)
                        app->dispatcher().backKeyPress();
                    else
                        tap(d, c.tapped);
                }});
            },
            [&] { ++quits; });
        EXPECT_FALSE(stuck);
        EXPECT_TRUE(warningShown);
        EXPECT_EQ(reset, c.reset);
        EXPECT_EQ(quits, c.reset ? 1 : 0);
        if (!c.reset) {
            EXPECT_EQ(contents(), before);
            continue;
        }
        // Each key absent or at its default.
        const std::pair<const char*, const char*> defaults[] = {
            {"AutoWeatherUpdate", "1"}, {"ShowOnlinePOI", "0"}, {"TCPSessionID", "0"}};
        for (const auto& [key, value] : defaults) {
            const std::string stored = crudini(key);
            EXPECT_TRUE(stored.empty() || stored == value) << key << " " << stored;
        }
        EXPECT_TRUE(s.AutoWeatherUpdate.get());
        EXPECT_FALSE(s.ShowOnlinePOI.get());
        EXPECT_EQ(s.TCPSessionID.get(), s.TCPSessionID.defaultValue());
    }
}

// The road-events client as the application runs it: it follows "EnableEvents".
class SettingsEventsHost : public clients::RoadEventsHost {
public:
    bool eventsEnabled() override { return Settings::instance().EnableEvents.get(); }
    void requestPoint(int32_t& x, int32_t& y) override
    {
        x = 1000;
        y = -2000;
    }
    void postMessage(int32_t, uintptr_t) override {}
    void requestRedraw() override {}
    void startTimer(uint32_t) override {}
    void stopTimer() override {}
};

TEST_F(OnlinePagesTest, EventsDisplayingOffOnThePageLeavesTheRoadEventsChannelAtOnce)
{
    const std::string script = "{\"events\": {\"requests\": [[{\"update\": 7, \"full\": 1, \"added\": []}]]}}";
    ServicesPeer::Options options;
    options.plugins.push_back(std::string(KESTRUN_SOURCE_DIR) + "/tests/services/road_events_channel.py");
    ServicesPeer peer(script, options);
    if (ServicesPeer::certificateFolder().empty())
        GTEST_SKIP() << "openssl could not make the test certificates";
    ASSERT_TRUE(peer.isRunning());
    root.makeFolder(root.data("cache"));
    auto* chain = new os::TlsCaChain;
    chain->addFile(ServicesPeer::certificate("ca.crt").c_str());
    auto* socket = new session::WakeableTlsSocket(new os::HostAddress(u"localhost", peer.port()), nullptr, chain);
    socket->socket().setConnectTimeout(10000);
    sessiontest::PumpedPort port;
    os::SocketStreams streams(socket, nullptr);
    sessiontest::TestSession session(&streams, 0, port);
    session.setSessionInfoTimeout(5000);
    jamstest::MovableClock clock;
    cache::StoreCounter counter;
    SettingsEventsHost host;
    {
        clients::RoadEventsClient client(os::Path(os::FileSystem::dataFolder(), u"cache"), counter, session, host,
                                         clock);
        client.applySetting(false);
        ASSERT_TRUE(peer.waitFor({"\"events_request\""}));
        ASSERT_TRUE(client.isRegistered());
        settings::OnlineServicesContext context;
        context.roadEvents = [&] { return &client; };
        settings::OnlineServicesPage page(cache, std::move(context));
        run(page, {[&](ui::Dialog& d) { tap(d, u"Enable events displaying", page.scrollView()); },
                   [&](ui::Dialog& d) { tap(d, u"Back"); }});
        EXPECT_FALSE(stuck);
        EXPECT_EQ(crudini("EnableEvents"), "0");
        EXPECT_FALSE(client.isRegistered());
        // A report now goes nowhere; another channel still reaches the server.
        const size_t inbound = peer.lines({"\"dir\": \"in\"", "\"channel\": 4,"}).size();
        clients::RoadEventReport report;
        report.x = 1024;
        report.y = 2048;
        report.type = clients::RoadEventReport::reject;
        client.report(report);
        // Another user keeps the session up.
        sessiontest::RecordingListener keeper;
        session.addListener(&keeper);
        sessiontest::QueueProducer echo;
        session.setChannelProducer(&echo, 6);
        echo.queue("ping");
        session.wake();
        ASSERT_TRUE(peer.waitFor({"\"dir\": \"out\"", "\"channel\": 6,"}));
        EXPECT_EQ(peer.lines({"\"dir\": \"in\"", "\"channel\": 4,"}).size(), inbound);
        session.setChannelProducer(nullptr, 6);
        session.removeListener(&keeper);
    }
    session.stop();
}

}
