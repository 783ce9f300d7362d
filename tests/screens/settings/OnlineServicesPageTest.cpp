// The online services page, the traffic-jams page and the reset confirmation run modally
// on the built-in skin; every step taps a control found by its caption through the
// dispatcher, and each case is judged by the settings file it leaves.

#include "screens/settings/FriendsSettingsPage.h"
#include "screens/settings/InternetPermission.h"
#include "screens/settings/OnlineServicesPage.h"
#include "screens/settings/SettingsPage.h"

#include "nav/NavigationSession.h"
#include "support/NullNavigationEnvironment.h"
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
#include "support/ModalPageTest.h"
#include "support/NullPromptHost.h"
#include "support/ServicesPeer.h"
#include "support/SessionDoubles.h"
#include "support/ScreenHarness.h"
#include "support/SettingsFileTest.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace onlineservicespagetest {

using QuietPrompts = NullPromptHost;

// The navigation session's surroundings as the application gives them for the jams: the
// settings are stored as the application stores them, the jam layer's switching is kept.
class JamsEnvironment : public NullNavigationEnvironment {
public:
    bool carPosition(route::RoadPosition&) override { return false; }
    gfx::Point viewCentre() override { return {}; }
    bool gpsRunning() override { return false; }
    void requestRedraw() override {}
    // Both answers are read from the live settings, so a change made through storeJamsOptions is
    // seen by the session the next time it asks.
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
    // Each switch is appended in order, so a test can check the count as well as the direction:
    // {true} means switched on once and never off again, and an empty list means the layer was
    // left alone.
    void runJamLayer(bool on) override { layer.push_back(on); }

    std::vector<bool> layer;
};

using test_support::Step;

// The subclass adds nothing and only gives these cases their own suite name. The base class
// supplies the tools used throughout: run plays a list of steps against a modal page, one lambda
// per step, and stuck is checked after it.
class OnlinePagesTest : public test_support::ModalPageTest {};

TEST_F(OnlinePagesTest, EachOnlineItemTappedOnThePageStoresItsSettingAndBothWaysOutKeepIt)
{
    struct Case {
        const char* name;
        const char16_t* tapped;
        const char16_t* leave;
        int32_t result;
        // Keys and the text expected for them in the settings file. A row lists several pairs when
        // one tap changes several settings, as the object information item does by also clearing
        // FirstPropertiesOpening.
        std::vector<std::pair<const char*, const char*>> stored;
    };
    // The rows run in order and share one settings file. The second row stores ShowWeatherOnMap as
    // 0 and the fourth taps the same item to get 1, so the fourth fails if the second is removed
    // or moved behind it.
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
        // A restart keeps what earlier rows stored; the fourth row depends on that.
        restartApplication();
        QuietPrompts prompts;
        settings::InternetPermission permission(Settings::instance(), prompts);
        JamsEnvironment environment;
        NavigationSession session(environment);
        std::vector<int32_t> posted;
        settings::OnlineServicesContext context;
        // The jams part of the context is two callables: one hands out the session on demand, the
        // other records the message ids the page posts.
        context.jams = {[&] { return &session; }, [&](int32_t id, uintptr_t) { posted.push_back(id); }};
        int friendsOpened = 0;
        context.openFriendsSettings = [&] { ++friendsOpened; };
        // The context's lambdas capture the session, the posted list and the counter by reference.
        // Those are declared before the page, so they are destroyed after it and the captures stay
        // valid for its whole life.
        settings::OnlineServicesPage page(pages.context(), std::move(context));
        EXPECT_EQ(page.smsGroup(), nullptr);
        // The first step changes the setting, the second closes the page and so lets run return.
        // Items in the list are tapped with the scroll view, the Back and Map buttons without it.
        run(page, {[&](ui::Dialog& d) { tap(d, c.tapped, page.scrollView()); },
                   [&](ui::Dialog& d) { tap(d, c.leave); }});
        EXPECT_FALSE(stuck);
        EXPECT_TRUE(page.isClosed());
        EXPECT_EQ(page.dialogResult(), c.result);
        // The value is read back as text from the settings file, not from the Settings object, so
        // a change held only in memory would fail here.
        for (const auto& [key, value] : c.stored)
            EXPECT_EQ(crudini(key), value) << key;
        // Weather and object information must not touch the jam layer or open the friends
        // settings, even though the context offers both.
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
    settings::TrafficJamsPage page(pages.context(), permission,
                                   {[&] { return &session; }, [&](int32_t id, uintptr_t) { posted.push_back(id); }});
    // Only the display option is tapped. UseJams has to stay 0 in the file, which shows that the
    // two options are stored independently.
    run(page, {[&](ui::Dialog& d) { tap(d, u"Show jams on map", page.scrollView()); },
               [&](ui::Dialog& d) { tap(d, u"Back"); }});
    EXPECT_FALSE(stuck);
    EXPECT_EQ(crudini("ShowJams"), "1");
    EXPECT_EQ(crudini("UseJams"), "0");
    // The provider started for the display alone; message 11 tells of the display.
    EXPECT_EQ(environment.layer, std::vector<bool> {true});
    // Comparing whole vectors also rules out extra traffic: a second message, or a layer switched
    // off again when Back closes the page, would make the lists differ.
    EXPECT_EQ(posted, std::vector<int32_t> {11});
}

TEST_F(OnlinePagesTest, TheFriendsButtonOpensTheFriendsSettingsAndThePageStays)
{
    int friendsOpened = 0;
    int eventsAsked = 0;
    settings::OnlineServicesContext context;
    context.openFriendsSettings = [&] { ++friendsOpened; };
    // The page is given no client here. It must still store the setting, and the counter shows
    // that it asks for the client exactly once, for the tap, and not while being built.
    context.roadEvents = [&]() -> clients::RoadEventsClient* {
        ++eventsAsked;
        return nullptr;
    };
    settings::OnlineServicesPage page(pages.context(), std::move(context));
    bool openAfterFriends = false;
    run(page, {[&](ui::Dialog& d) { tap(d, u"Friends settings", page.scrollView()); },
               [&](ui::Dialog& d) {
                   // Whether the page stayed open has to be sampled inside the next step, because
                   // by the time run returns Back has closed it.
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
    // All three settings are moved off their defaults (1, 0 and 0), otherwise a reset would change
    // nothing that could be observed.
    s.AutoWeatherUpdate.set(false);
    s.ShowOnlinePOI.set(true);
    s.TCPSessionID.set(4711);
    struct Case {
        const char* name;
        bool backKey;
        const char16_t* tapped;
        bool reset;
    };
    // The confirming row has to come last. It puts the settings back to their defaults, after
    // which the declining rows would only compare defaults with defaults.
    const Case cases[] = {
        {"cancel", false, u"Cancel", false},
        {"the back key", true, nullptr, false},
        {"ok", false, u"Ok", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restartApplication();
        // The snapshot is taken after the restart, so anything the restart itself writes is not
        // mistaken for an effect of the dialog.
        const std::string before = contents();
        int quits = 0;
        bool warningShown = false;
        // The function builds the dialog itself and passes it to the window callback, which plays
        // the user's step. Its return value tells whether the reset was confirmed, and the last
        // argument is called to quit the application.
        const bool reset = settings::confirmSettingsReset(
            pages.context([&](Window& window) {
                // The cast is unchecked and relies on the reset dialog being the only window
                // opened through this context.
                auto& dialog = static_cast<settings::ResetSettingsDialog&>(window);
                run(dialog, {[&](ui::Dialog& d) {
                    // The skin's warning picture at its own size.
                    ImageRef picture = cache.get(namedImage(NamedImage::ds_warning));
                    // The picture has to be measured during the modal run, while the dialog
                    // exists; afterwards only the flag is left to check.
                    const gfx::Rect r = dialog.warningImage()->getRect();
                    // The null test comes first so that the canvas is not read through an empty
                    // reference. The width check keeps an empty picture in an empty control from
                    // counting as a match.
                    warningShown = picture && r.width() == picture->canvas.width() &&
                                   r.height() == picture->canvas.height() && r.width() > 0;
                    // The back key has no caption. Its row carries a null one, which must not
                    // reach tap.
                    if (c.backKey)
                        app->dispatcher().backKeyPress();
                    else
                        tap(d, c.tapped);
                }});
            }),
            [&] { ++quits; });
        EXPECT_FALSE(stuck);
        EXPECT_TRUE(warningShown);
        EXPECT_EQ(reset, c.reset);
        EXPECT_EQ(quits, c.reset ? 1 : 0);
        // After a refusal the whole file must be unchanged, which covers every key at once. The
        // default checks below would fail for these rows, as the altered values are still in
        // place.
        if (!c.reset) {
            EXPECT_EQ(contents(), before);
            continue;
        }
        // Each key absent or at its default.
        const std::pair<const char*, const char*> defaults[] = {
            {"AutoWeatherUpdate", "1"}, {"ShowOnlinePOI", "0"}, {"TCPSessionID", "0"}};
        // A reset may either drop a key or write its default, so an empty result is accepted as
        // well as the default text.
        for (const auto& [key, value] : defaults) {
            const std::string stored = crudini(key);
            EXPECT_TRUE(stored.empty() || stored == value) << key << " " << stored;
        }
        // The live Settings object must be reset too, not just the file.
        EXPECT_TRUE(s.AutoWeatherUpdate.get());
        EXPECT_FALSE(s.ShowOnlinePOI.get());
        EXPECT_EQ(s.TCPSessionID.get(), s.TCPSessionID.defaultValue());
    }
}

// The road-events client as the application runs it: it follows "EnableEvents".
class SettingsEventsHost : public clients::RoadEventsHost {
public:
    // The setting is read at each call, so the client sees the page's change as soon as it asks
    // again.
    bool eventsEnabled() override { return Settings::instance().EnableEvents.get(); }
    void requestPoint(int32_t& x, int32_t& y) override
    {
        x = 1000;
        y = -2000;
    }
    void postMessage(int32_t, uintptr_t) override {}
    void requestRedraw() override {}
    // The client's timer requests are dropped, so no timer tick can add traffic to the line counts
    // compared in the test below.
    void startTimer(uint32_t) override {}
    void stopTimer() override {}
};

TEST_F(OnlinePagesTest, EventsDisplayingOffOnThePageLeavesTheRoadEventsChannelAtOnce)
{
    const std::string script = "{\"events\": {\"requests\": [[{\"update\": 7, \"full\": 1, \"added\": []}]]}}";
    ServicesPeer::Options options;
    options.plugins.push_back(std::string(KESTRUN_SOURCE_DIR) + "/tests/services/road_events_channel.py");
    ServicesPeer peer(script, options);
    // This check stands before the one for a running peer, so that a machine unable to make the
    // certificates skips the test instead of failing it.
    if (ServicesPeer::certificateFolder().empty())
        GTEST_SKIP() << "openssl could not make the test certificates";
    ASSERT_TRUE(peer.isRunning());
    root.makeFolder(root.data("cache"));
    auto* chain = new os::TlsCaChain;
    // The test's own certificate authority is added to the chain so that the socket can verify the
    // local peer during the TLS handshake.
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
        // The inner block ends the client and the page before session.stop() is called, while the
        // session, host, clock and counter they work with still exist.
        clients::RoadEventsClient client(os::Path(os::FileSystem::dataFolder(), u"cache"), counter, session, host,
                                         clock);
        // EnableEvents is still on at this point, so applying the setting registers the client,
        // and its first request reaches the peer.
        client.applySetting(false);
        ASSERT_TRUE(peer.waitFor({"\"events_request\""}));
        // The client acknowledges the server's answer on its own: counted before the page
        // runs, a late acknowledgement would look like traffic after the channel was left.
        ASSERT_TRUE(peer.waitFor({"\"events_ack\""}));
        ASSERT_TRUE(client.isRegistered());
        settings::OnlineServicesContext context;
        context.roadEvents = [&] { return &client; };
        settings::OnlineServicesPage page(pages.context(), std::move(context));
        // Unticking the item stores 0, and the page passes the change to the client it gets from
        // the context. The registration is checked right after the run without any wait, so
        // leaving the channel must not depend on an answer from the server.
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
        // Channel 6 has nothing to do with road events. It shows that the session still carries
        // traffic, so silence on channel 4 cannot be explained by a dead connection.
        session.setChannelProducer(&echo, 6);
        echo.queue("ping");
        session.wake();
        // The ping is queued after the report, and its answer proves a full round trip since then.
        // Without this wait the count below could be taken before a wrongly sent report had
        // arrived.
        ASSERT_TRUE(peer.waitFor({"\"dir\": \"out\"", "\"channel\": 6,"}));
        EXPECT_EQ(peer.lines({"\"dir\": \"in\"", "\"channel\": 4,"}).size(), inbound);
        // Producer and listener are locals of this block while the session lives on, so both must
        // be detached before they go out of scope.
        session.setChannelProducer(nullptr, 6);
        session.removeListener(&keeper);
    }
    session.stop();
}

}

namespace onlineservicespagetest {

// The friends service as the page drives it, recording every call.
class RecordingFriends : public settings::FriendsSettingsService {
public:
    uint32_t serviceState = off;
    bool credentials = false;
    // Commands are kept as short strings in call order, so a test can compare the whole sequence.
    // The queries for state and credentials and the listener changes leave no entry.
    std::vector<std::string> calls;
    std::vector<settings::FriendsStateListener*> listeners;

    void turnOn() override { calls.push_back("turnOn"); }
    void turnOff() override { calls.push_back("turnOff"); }
    void forgetCredentials() override { calls.push_back("forgetCredentials"); }
    uint32_t state() override { return serviceState; }
    bool hasCredentials() override { return credentials; }
    void forgetStoredToken() override { calls.push_back("forgetStoredToken"); }
    void setExchangePeriod(uint32_t seconds) override { calls.push_back("period " + std::to_string(seconds)); }
    void setPositionSource(bool useGps, const gfx::Point& manual) override
    {
        calls.push_back(std::string(useGps ? "gps " : "manual ") + std::to_string(manual.x) + " " +
                        std::to_string(manual.y));
    }
    void setPublishing(bool publish, bool showPublic) override
    {
        // A bool passed to std::to_string becomes 1 or 0, so publishing without showing others
        // reads "publish 1 0".
        calls.push_back("publish " + std::to_string(publish) + " " + std::to_string(showPublic));
    }
    void addStateListener(settings::FriendsStateListener* listener) override { listeners.push_back(listener); }
    void removeStateListener(settings::FriendsStateListener* listener) override
    {
        listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
    }
    void report(uint32_t state)
    {
        // The state is set before anyone is told, so a listener that calls state() from its
        // callback gets the new value. The loop walks a copy of the list because a callback may
        // add or remove listeners, which would invalidate iterators into the original.
        serviceState = state;
        for (settings::FriendsStateListener* listener : std::vector<settings::FriendsStateListener*>(listeners))
            listener->onServiceState(state);
    }
};

TEST_F(OnlinePagesTest, AStoredPeriodOutsideTheStepsShowsTenSecondsAndAStepStoresItsPeriod)
{
    // Seven seconds is not one of the slider's steps, so the page has to fall back to the step for
    // ten seconds, which is step 4.
    Settings::instance().PositionsExchangeFrequency.set(7);
    RecordingFriends friends;
    settings::FriendsSettingsPage page(pages.context(), friends, {});
    settings::ExchangeFrequencyRow& row = *page.exchangeRow();
    EXPECT_EQ(row.item()->lowValue(), 4);
    EXPECT_EQ(utf8(row.titleLabel()->text()), "Positions exchange frequency (10 sec)");
    EXPECT_EQ(utf8(row.box()->leftCaption()->text()), "One second");
    EXPECT_EQ(utf8(row.box()->rightCaption()->text()), "One minute");
    // Nothing is stored until the slider moves.
    EXPECT_EQ(crudini("PositionsExchangeFrequency"), "7");
    // Positions between steps are turned into a step: 6.2 stores 20 seconds and 8.6 stores 60. The
    // last row moves back down, so storing works in both directions.
    const struct {
        float position;
        const char* stored;
        const char* title;
    } cases[] = {{0.0f, "1", "(1 sec)"}, {8.6f, "60", "(60 sec)"}, {6.2f, "20", "(20 sec)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        row.item()->setValue(c.position, nullptr, ui::TrackBar::LowThumb);
        // Setting the value places the thumb; this call plays the notification of a user's drag,
        // after which the file, the title and the service must all agree.
        row.item()->onThumbMoved(ui::TrackBar::LowThumb);
        EXPECT_EQ(crudini("PositionsExchangeFrequency"), c.stored);
        EXPECT_NE(utf8(row.titleLabel()->text()).find(c.title), std::string::npos) << utf8(row.titleLabel()->text());
        // Only the last call is compared, because the list is not cleared after the page is built.
        EXPECT_EQ(friends.calls.back(), std::string("period ") + c.stored);
    }
    // Step numbers outside the scale, above or below, give the same ten seconds as an unknown
    // stored period.
    EXPECT_EQ(settings::exchangeFrequencyValue(10), 10u);
    EXPECT_EQ(settings::exchangeFrequencyValue(-1), 10u);
}

TEST_F(OnlinePagesTest, ShowingOtherPeopleNeedsPublishingAndAskingNoSendsNothing)
{
    struct Case {
        const char* name;
        bool answer;
        bool publish;
        bool show;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"no", false, false, false, {}},
        {"yes", true, true, true, {"publish 1 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restartApplication();
        // A restart keeps stored settings, so each row switches both options off itself and the
        // tap starts from the same state.
        Settings::instance().FriendsPublishLocation.set(false);
        Settings::instance().FriendsShowPublicPeople.set(false);
        RecordingFriends friends;
        std::vector<std::string> asked;
        settings::FriendsPageActions actions;
        actions.askYesNo = [&](const os::String& question) {
            asked.push_back(utf8(question));
            return c.answer;
        };
        settings::FriendsSettingsPage page(pages.context(), friends, actions);
        // Whatever was sent while the page was being built is dropped, so the final list holds
        // only what the tap caused.
        friends.calls.clear();
        run(page, {[&](ui::Dialog& d) { tap(d, u"Show other people locations", page.scrollView()); },
                   [&](ui::Dialog& d) { tap(d, u"Back"); }});
        EXPECT_FALSE(stuck);
        // This has to be an ASSERT: the next line reads asked[0], which does not exist if no
        // question was put.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_NE(asked[0].find("Do you want to publish your location?"), std::string::npos);
        EXPECT_EQ(page.publishPanel()->isChecked(0), c.publish);
        EXPECT_EQ(page.publishPanel()->isChecked(1), c.show);
        EXPECT_EQ(crudini("FriendsPublishLocation"), c.publish ? "1" : "0");
        EXPECT_EQ(crudini("FriendsShowPublicPeople"), c.show ? "1" : "0");
        // Agreeing switches both options on with a single "publish 1 1", not one call per option.
        // Refusing sends nothing at all.
        EXPECT_EQ(friends.calls, c.calls);
    }
    // Clearing "Publish my location" clears the other option too; from code nothing is asked.
    RecordingFriends friends;
    int asked = 0;
    settings::FriendsPageActions actions;
    // The comma operator counts the question and then answers yes. If the page asked, the option
    // would be allowed, so both the counter and the unchecked box would give it away.
    actions.askYesNo = [&](const os::String&) { return ++asked, true; };
    settings::FriendsSettingsPage page(pages.context(), friends, actions);
    // The "yes" row above left both options stored as on, and this part starts from that state.
    ASSERT_TRUE(page.publishPanel()->isChecked(1));
    friends.calls.clear();
    page.publishPanel()->setChecked(0, false);
    EXPECT_FALSE(page.publishPanel()->isChecked(1));
    EXPECT_EQ(crudini("FriendsShowPublicPeople"), "0");
    EXPECT_EQ(friends.calls, std::vector<std::string> {"publish 0 0"});
    // With publishing off, the second option cannot be switched on from code: it stays unchecked
    // and no question is asked.
    page.publishPanel()->setChecked(1, true);
    EXPECT_FALSE(page.publishPanel()->isChecked(1));
    EXPECT_EQ(asked, 0);
}

TEST_F(OnlinePagesTest, TheManualPositionAsksThePickerFirstAndACancelKeepsTheGps)
{
    struct Case {
        const char* name;
        bool picked;
        gfx::Point point;
        const char* storedX;
        const char* storedY;
        std::vector<std::string> calls;
    };
    // The file holds twice the picked coordinate: 100 is stored as 200 and -200 as -400. At the
    // edge 2000000000 doubles to 4000000000, which is clamped to 2147483647. The service gets half
    // the stored value, so 1073741823 there, and -1073741824 for the other axis.
    const Case cases[] = {
        {"cancelled", false, {}, "0", "0", {}},
        {"picked", true, {100, -200}, "200", "-400", {"manual 100 -200"}},
        // Doubled in 64 bits and clamped: the far east stays east.
        {"at the edge", true, {2000000000, -2000000000}, "2147483647", "-2147483648",
         {"manual 1073741823 -1073741824"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restartApplication();
        Settings& s = Settings::instance();
        s.FriendsUseFakePosition.set(false);
        // A stored position of 0, 0 counts as none chosen yet, which is what makes the page open
        // the picker.
        s.FriendsFakePositionX.set(0);
        s.FriendsFakePositionY.set(0);
        RecordingFriends friends;
        int pickers = 0;
        settings::FriendsPageActions actions;
        actions.selectPosition = [&](gfx::Point& point) {
            ++pickers;
            point = c.point;
            // The return value decides: on false the page must leave the source on GPS, store
            // nothing and send nothing to the service.
            return c.picked;
        };
        settings::FriendsSettingsPage page(pages.context(), friends, actions);
        EXPECT_TRUE(page.positionButton()->isDisabled());
        friends.calls.clear();
        run(page, {[&](ui::Dialog& d) { tap(d, u"Specify position manually", page.scrollView()); },
                   [&](ui::Dialog& d) { tap(d, u"Back"); }});
        EXPECT_FALSE(stuck);
        EXPECT_EQ(pickers, 1);
        // Entry 1 of the group is the manual source. After a cancel it must be unticked again, and
        // the position button, usable only with the manual source, stays disabled.
        EXPECT_EQ(page.positionGroup()->isChecked(1), c.picked);
        EXPECT_EQ(crudini("FriendsUseFakePosition"), c.picked ? "1" : "0");
        EXPECT_EQ(crudini("FriendsFakePositionX"), c.storedX);
        EXPECT_EQ(crudini("FriendsFakePositionY"), c.storedY);
        EXPECT_EQ(page.positionButton()->isDisabled(), !c.picked);
        EXPECT_EQ(friends.calls, c.calls);
    }
    // With a position stored, choosing the manual source asks nothing; the position button
    // always asks.
    restartApplication();
    // The position from the edge row is still stored; only the source goes back to GPS, so that
    // the tap is a real change.
    Settings::instance().FriendsUseFakePosition.set(false);
    RecordingFriends friends;
    int pickers = 0;
    settings::FriendsPageActions actions;
    actions.selectPosition = [&](gfx::Point& point) {
        ++pickers;
        point = {7, 9};
        return true;
    };
    settings::FriendsSettingsPage page(pages.context(), friends, actions);
    friends.calls.clear();
    run(page, {[&](ui::Dialog& d) { tap(d, u"Specify position manually", page.scrollView()); },
               [&](ui::Dialog& d) { tap(d, u"Specify current position", page.scrollView()); },
               [&](ui::Dialog& d) { tap(d, u"Back"); }});
    EXPECT_FALSE(stuck);
    EXPECT_EQ(pickers, 1);
    // The first entry is the stored edge position, halved and sent without the picker. The second
    // comes from the position button, whose picker returned 7, 9, stored doubled so that X reads
    // 14.
    EXPECT_EQ(friends.calls, (std::vector<std::string> {"manual 1073741823 -1073741824", "manual 7 9"}));
    EXPECT_EQ(crudini("FriendsFakePositionX"), "14");
}

TEST_F(OnlinePagesTest, TheServiceGoingOfflineClearsTheSwitchWithoutTurningItOff)
{
    // Settings, service state and credentials are all prepared before the page is built, because
    // the switch and the buttons are checked straight after construction.
    Settings::instance().FriendsServiceEnabled.set(true);
    Settings::instance().FriendsRT.set(true);
    RecordingFriends friends;
    friends.serviceState = settings::FriendsSettingsService::online;
    friends.credentials = true;
    int confirmations = 0;
    settings::FriendsPageActions actions;
    actions.askConfirmation = [&](const os::String& message, const os::String& confirm) {
        ++confirmations;
        EXPECT_EQ(utf8(message), "You will need to enter password on next login!");
        EXPECT_EQ(utf8(confirm), "Forget password");
        return true;
    };
    settings::FriendsSettingsPage page(pages.context(), friends, actions);
    EXPECT_TRUE(page.turnOnItem()->checked());
    EXPECT_FALSE(page.profileButton()->isDisabled());
    EXPECT_FALSE(page.devicesButton()->isDisabled());
    EXPECT_FALSE(page.forgetButton()->isDisabled());
    // Connecting: the switch stays, profile and devices wait for the service.
    friends.report(settings::FriendsSettingsService::connecting);
    EXPECT_TRUE(page.turnOnItem()->checked());
    EXPECT_TRUE(page.profileButton()->isDisabled());
    EXPECT_TRUE(page.devicesButton()->isDisabled());
    friends.report(settings::FriendsSettingsService::off);
    EXPECT_FALSE(page.turnOnItem()->checked());
    EXPECT_EQ(crudini("FriendsServiceEnabled"), "0");
    // The list has not been cleared since the start, so building the page sent nothing either.
    // Sending turnOff here would answer the service's own report with a command to do what it has
    // already done.
    EXPECT_TRUE(friends.calls.empty());
    // The user's ticks switch the service; Forget password after its confirmation.
    run(page, {[&](ui::Dialog& d) { tap(d, u"Turn on Kestrun.Friends", page.scrollView()); },
               [&](ui::Dialog& d) { tap(d, u"Turn on Kestrun.Friends", page.scrollView()); },
               [&](ui::Dialog& d) { tap(d, u"Forget password", page.scrollView()); },
               [&](ui::Dialog& d) { tap(d, u"Back"); }});
    EXPECT_FALSE(stuck);
    // The first tap ticks the switch that the offline report cleared, the second unticks it.
    // Forgetting the password then drops the credentials before the stored token.
    EXPECT_EQ(friends.calls, (std::vector<std::string> {"turnOn", "turnOff", "forgetCredentials", "forgetStoredToken"}));
    EXPECT_EQ(confirmations, 1);
    EXPECT_EQ(crudini("FriendsRT"), "0");
    // The recording service still reports credentials here, so the page must disable the button on
    // its own after the confirmation.
    EXPECT_TRUE(page.forgetButton()->isDisabled());
}

}
