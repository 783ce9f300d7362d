// What the map buttons read of the real application's services: the sound path's mute,
// the installed online data layers, the friends service, the talks and the road-events
// client, asked through the application's map commands after a real start-up.

#include "support/LoopTask.h"
#include "support/ApplicationTestPeer.h"
#include "StartupEnvironment.h"
#include "TestApplication.h"

#include "app/AppMapCommands.h"
#include "app/AppSound.h"
#include "app/Application.h"
#include "app/ContentFolders.h"
#include "app/MapScreenSupport.h"
#include "screens/places/PlaceServices.h"
#include "screens/places/PositionPage.h"
#include "search/HistoryItem.h"
#include "search/HistoryStore.h"
#include "ui/controls/ControlEvent.h"
#include "ui/widgets/Button.h"
#include "render/view/MapView.h"
#include "screens/map/ServiceButtons.h"
#include "services/ProductController.h"
#include "services/UpdateManager.h"
#include "map/Map.h"
#include "map/OnlineDataLayer.h"
#include "services/clients/Forecast.h"
#include "services/clients/RoadEventsClient.h"
#include "services/friends/FriendsService.h"
#include "services/jams/JamsService.h"
#include "services/talks/TalkManager.h"
#include "support/Text.h"
#include "ui/settings/Settings.h"
#include "MapWriter.h"
#include "OsmScene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace appmapcommandstest {

// Records of a talk: count incoming messages, unread ones first.
std::vector<talks::FriendsDataRecord> incoming(uint32_t unread, uint32_t read, uint64_t firstId)
{
    std::vector<talks::FriendsDataRecord> records;
    for (uint32_t i = 0; i < unread + read; ++i) {
        talks::FriendsDataRecord record;
        record.flags = talks::FriendsDataRecord::incoming | (i < unread ? uint32_t(talks::FriendsDataRecord::unread) : 0u);
        record.messageId = firstId + i;
        record.text = os::String(u"hello");
        records.push_back(record);
    }
    return records;
}

class AppMapCommandsTest : public testing::Test {
protected:
    AppMapCommandsTest()
    {
        host.messageBox.onAnnounce = [this](int32_t x, int32_t y) {
            app.dispatcher().touchDown(x, y);
            app.dispatcher().touchUp(x, y);
        };
    }
    // A start-up that runs the check just before the main window and then quits.
    void startAndCheck(std::function<void()> check)
    {
        ApplicationTestPeer::setStepObserver(app, [&, check](const char* step) {
            if (std::string(step) != "mainWindow")
                return;
            ran = true;
            check();
            app.postQuit();
        });
        app.run(os::String(), os::Vector<os::String>());
        EXPECT_TRUE(ran);
    }

    FakeHost host;
    HostScope scope{host};
    StartupEnvironment environment;
    Application app;
    bool ran = false;
};

TEST_F(AppMapCommandsTest, TheButtonsReadTheRunningServicesAndMakeNone)
{
    startAndCheck([this] {
        AppMapCommands commands(app);
        MapButtonServices& buttons = commands;

        // The mute is the sound path's, and the sound button's toggle reaches it.
        ASSERT_NE(app.sound(), nullptr);
        const bool muted = app.sound()->control().isMuted();
        EXPECT_EQ(buttons.isMuted(), muted);
        commands.toggleMute();
        EXPECT_EQ(buttons.isMuted(), !muted);
        EXPECT_EQ(app.sound()->control().isMuted(), !muted);
        commands.toggleMute();
        EXPECT_EQ(buttons.isMuted(), muted);

        // No traffic-jam layer until the online layers exist: asking makes none.
        int32_t status = -7, level = -7;
        EXPECT_FALSE(buttons.dataLayerStatus(OnlineDataLayer::kindJams, status, level));
        EXPECT_EQ(OnlineDataLayer::forKind(OnlineDataLayer::kindJams), nullptr);
        EXPECT_FALSE(buttons.canReportRoadEvent());
        // Made on purpose, the layer answers its own status and level.
        jams::JamsService* jams = app.jamsService().get();
        ASSERT_NE(jams, nullptr);
        ASSERT_TRUE(buttons.dataLayerStatus(OnlineDataLayer::kindJams, status, level));
        EXPECT_EQ(status, jams->status());
        EXPECT_EQ(level, int32_t(jams->level()));
        // Its texts for the jams button's information.
        os::String statusText(u"unset"), detailText(u"unset"), expectedStatus, expectedDetail;
        ASSERT_TRUE(buttons.dataLayerTexts(OnlineDataLayer::kindJams, statusText, detailText));
        jams->statusText(expectedStatus);
        jams->detailText(expectedDetail);
        EXPECT_EQ(utf8(statusText), utf8(expectedStatus));
        EXPECT_EQ(utf8(detailText), utf8(expectedDetail));
        EXPECT_FALSE(buttons.dataLayerTexts(5, statusText, detailText));
        clients::RoadEventsClient* events = app.existingRoadEventsClient().get();
        ASSERT_NE(events, nullptr);
        EXPECT_EQ(buttons.canReportRoadEvent(), events->canSendReport());
        // A kind nothing is installed for.
        EXPECT_FALSE(buttons.dataLayerStatus(5, status, level));

        // The friends service made with the online services, turned off: not online, no news.
        friends::FriendsService* friendsService = app.friendsService().get();
        const int32_t expectedState =
            friendsService ? int32_t(friendsService->state()) : int32_t(friends::FriendsService::off);
        EXPECT_EQ(buttons.friendsState(), expectedState);
        EXPECT_NE(buttons.friendsState(), int32_t(friends::FriendsService::online));
        EXPECT_EQ(buttons.pendingFriendNews(), 0);
        EXPECT_EQ(commands.pendingFriendRequests(), 0u);

        // Unread messages of every talk, and none without the talk manager.
        EXPECT_EQ(buttons.unreadTalks(), 0);
        talks::TalkManager manager;
        talks::TalkManager* before = talks::TalkManager::current();
        talks::TalkManager::setCurrent(&manager);
        talks::Talk* anna = manager.findOrCreateTalk(talks::TalkKey::ofFriend(5), os::String(u"Anna"));
        talks::Talk* ben = manager.findOrCreateTalk(talks::TalkKey::ofFriend(6), os::String(u"Ben"));
        ASSERT_TRUE(anna && ben);
        anna->addMessages(incoming(3, 0, 100));
        ben->addMessages(incoming(1, 2, 200));
        EXPECT_EQ(buttons.unreadTalks(), 4);
        anna->markRead({100, 101});
        EXPECT_EQ(buttons.unreadTalks(), 2);
        talks::TalkManager::setCurrent(before);
        EXPECT_EQ(buttons.unreadTalks(), 0);

        // No forecast asked for yet: the weather button keeps its "none" picture.
        os::String picture;
        EXPECT_FALSE(buttons.currentWeatherIcon(picture));
    });
}

// A download as a worker would keep it: a state and a stop reason.
class ScriptedUpdateTask : public UpdateTask {
public:
    ScriptedUpdateTask(int32_t state, int32_t reason)
        : m_state(state)
        , m_reason(reason)
    {
    }
    int32_t progress(int32_t& state) override
    {
        state = m_state;
        return 40;
    }
    int32_t stopReason(os::String& text) override
    {
        text = u"No space left";
        return m_reason;
    }

private:
    int32_t m_state;
    int32_t m_reason;
};

// A map screen that only hands the application's services to the button.
class ServicesOnlyScreen : public MapButtonHost {
public:
    explicit ServicesOnlyScreen(MapButtonServices& services)
        : m_services(services)
    {
    }
    MapButtonServices& buttonServices() override { return m_services; }
    const MapView& buttonView() const override { return m_view; }
    void requestButtonRedraw() override {}
    void zoomIn() override {}
    void zoomOut() override {}
    void resumeFollowing() override {}
    void toggleMapView() override {}
    void showViewMenu() override {}
    void showSoundMenu() override {}
    void showJamsMenu() override {}
    void showFriendsMenu() override {}
    void showGpsMenu() override {}
    void showUpdateMenu(int32_t) override {}
    void showHint(int32_t, int32_t, const os::String&) override {}
    void showMessageBalloon(int32_t, int32_t, ui::Control* content, ui::Control*) override { delete content; }

private:
    MapButtonServices& m_services;
    MapView m_view;
};

TEST_F(AppMapCommandsTest, TheUpdateButtonReadsTheUpdateManagerAndTheProductList)
{
    startAndCheck([this] {
        AppMapCommands commands(app);
        ServicesOnlyScreen screen(commands);
        UpdateManager* updates = app.updateManager();
        ProductController* products = app.productController();
        ASSERT_TRUE(updates && products && app.imageCache());
        UpdateButton button(nullptr, *app.imageCache(), Settings::instance(), screen);
        auto picture = [&] { return utf8(os::String(button.normalImage().body.named.name)); };
        // Nothing downloads on this platform: no download, hidden by default.
        EXPECT_EQ(button.state(), 0);
        button.setHidden(false);
        EXPECT_TRUE(button.isHidden());

        os::Vector<Product> list;
        list.push_back(Product{os::String(u"Maps of Finland"), false});
        list.push_back(Product{os::String(u"Voice Anna"), true});
        list.push_back(Product{os::String(u"Maps of Estonia"), true});
        EXPECT_EQ(products->setProducts(std::move(list)), 2u);
        EXPECT_EQ(button.state(), 5);
        EXPECT_EQ(picture(), "mb_kestrun_update_found.png");

        struct Case {
            int32_t state;
            int32_t reason;
            const char* picture;
        } cases[] = {
            {UpdateTask::downloading, 0, "mb_kestrun_update_running.png"},
            {UpdateTask::stopped, UpdateTask::pausedByUser, "mb_kestrun_update_paused.png"},
            {UpdateTask::stopped, 3, "mb_kestrun_update_error.png"},
            {UpdateTask::finished, 0, "mb_kestrun_update_install.png"},
            // A task in state 3 leaves the answer to the product list.
            {UpdateTask::invalid, 0, "mb_kestrun_update_found.png"},
        };
        for (const Case& c : cases) {
            updates->setCurrentTask(os::OwnedPtr<UpdateTask>(new ScriptedUpdateTask(c.state, c.reason)));
            EXPECT_EQ(picture(), c.picture) << c.state << " " << c.reason;
        }
        // A waiting update comes before any task.
        updates->setWaitingUpdate(os::String(u"update.pkg"));
        EXPECT_EQ(picture(), "mb_kestrun_update_install.png");
        updates->clearWaitingUpdate();
        updates->setCurrentTask(os::OwnedPtr<UpdateTask>());
        products->setProducts(os::Vector<Product>());
        EXPECT_EQ(button.state(), 0);

        // The content maps folder's atlas, or any other maps.
        Settings& settings = Settings::instance();
        const os::String configured = settings.MapFileName.get();
        const os::Path maps = ContentFolders::mapsFolder();
        ASSERT_TRUE(maps.isValid());
        settings.MapFileName.set(maps.text());
        EXPECT_TRUE(commands.usesContentAtlas());
        const std::string other = environment.root().native("Other maps");
        std::filesystem::create_directories(other);
        settings.MapFileName.set(os::String(u"\\Other maps"));
        EXPECT_FALSE(commands.usesContentAtlas());
        settings.MapFileName.set(os::String());
        EXPECT_FALSE(commands.usesContentAtlas());
        settings.MapFileName.set(configured);
    });
}

// The place button of a message balloon, as the program's map screen support answers it:
// the place's page, and the place in the history. The page runs in the application's modal
// loop: a task there waits until it is on top, notes what it shows and leaves it with Back.
TEST_F(AppMapCommandsTest, AMessagesPlaceOpensItsPageAndIsRemembered)
{
    startAndCheck([this] {
        MapScreenSupport support(app);
        NoticeServices& notices = support;
        std::vector<std::string> shown;
        uint32_t tries = 0;
        std::function<void()> backWhenShown = [&] {
            auto* page = dynamic_cast<places::PositionPage*>(app.topWindow());
            if (!page) {
                if (++tries < 100000)
                    app.postMessage(Application::callMessage, uintptr_t(new test_support::LoopTask(backWhenShown)));
                return;
            }
            const PlaceRecord* place = page->place();
            shown.push_back((place ? utf8(place->name) + " / " + utf8(place->text) : std::string("-")) + " at " +
                            std::to_string(page->targetPoint().x) + "," + std::to_string(page->targetPoint().y));
            page->onNotify(page->leftButton(),
                           ui::ControlNotification(ui::ControlNotification::clicked, page->leftButton()));
        };
        app.postMessage(Application::callMessage, uintptr_t(new test_support::LoopTask(backWhenShown)));
        notices.showMessageLocation(os::String(u"Anna"), os::String(u"Meet me here"), gfx::Point{123456, 654321});
        EXPECT_EQ(shown, std::vector<std::string>{"Anna / Meet me here at 123456,654321"});
        HistoryStore* store = HistoryStore::installed();
        ASSERT_NE(store, nullptr);
        HistoryItemList recent;
        store->loadList(recent, false);
        ASSERT_GE(recent.size(), 1u);
        EXPECT_EQ(utf8(recent.at(0).name), "Anna");
        EXPECT_EQ(recent.at(0).position, (gfx::Point{123456, 654321}));
    });
}

TEST(AppMapCommandsWeatherTest, TheButtonShowsTheFirstPeriodNotEarlierThanNow)
{
    const os::DateTime now(2026, 7, 1, 12, 0, 0, 0, true);
    auto period = [](int32_t hour, uint8_t cloudiness, uint8_t storm, float rain = 0) {
        clients::ForecastRecord record;
        record.time = os::DateTime(2026, 7, 1, hour, 0, 0, 0, true);
        record.cloudiness = cloudiness;
        record.thunderstorm = storm;
        record.precipitationKind = rain > 0 ? 1 : 0;
        record.precipitationAmount = rain;
        return record;
    };
    struct Case {
        std::vector<clients::ForecastRecord> periods;
        const char* picture;
    };
    for (const Case& c : {
             // The past periods are passed over; the one at the present time counts.
             Case{{period(6, 90, 0), period(9, 90, 0), period(12, 10, 0), period(15, 60, 0)}, "mb_weather_clear.png"},
             // Thunder makes heavy rain a storm, not a dry sky.
             Case{{period(6, 10, 0), period(18, 30, 80, 12.0f)}, "mb_weather_storm.png"},
             Case{{period(12, 30, 80), period(18, 30, 80, 12.0f)}, "mb_weather_fair.png"},
             Case{{period(13, 30, 0, 60.0f)}, "mb_weather_cloudburst.png"},
             Case{{period(6, 10, 0), period(11, 10, 0)}, nullptr},
             Case{{}, nullptr},
         }) {
        clients::Forecast forecast;
        forecast.periods = c.periods;
        os::String picture(u"unchanged");
        EXPECT_EQ(AppMapCommands::forecastPicture(forecast, now, picture), c.picture != nullptr);
        if (c.picture) {
            EXPECT_EQ(utf8(picture), c.picture);
        }
    }
}

}  // namespace appmapcommandstest

namespace appmapcommandstest {

const char* const streetOsm = R"(<?xml version="1.0" encoding="UTF-8"?>
<osm version="0.6">
  <node id="1" lat="48.195" lon="11.595"/>
  <node id="2" lat="48.205" lon="11.605"/>
  <way id="3"><nd ref="1"/><nd ref="2"/><tag k="highway" v="residential"/><tag k="name" v="Long Street"/></way>
</osm>
)";

// The find menu's address command after a real start-up: without a map nothing opens and
// nothing is said; an atlas without a postal-address index gets the warning instead of
// the page.
TEST_F(AppMapCommandsTest, TheAddressSearchOfAMapWithoutPostalAddressesWarnsAndOpensNothing)
{
    startAndCheck([this] {
        app.closeMaps();
        {
            AppMapCommands commands(app);
            uint8_t close = 7;
            EXPECT_TRUE(static_cast<MapCommandServices&>(commands).open(MapCommandServices::Page::AddressSearch,
                                                                        &close));
            EXPECT_EQ(close, 0);
            EXPECT_TRUE(host.messageBox.announced.empty());
            EXPECT_TRUE(host.messageBox.shown.empty());
        }
        const std::string folder = environment.root().native("Streets");
        std::filesystem::create_directories(folder);
        const std::vector<uint8_t> map = mapwriter::buildOwnMap(mapwriter::osmScene(streetOsm, 19));
        std::ofstream(folder + "/street.qm2", std::ios::binary)
            .write(reinterpret_cast<const char*>(map.data()), std::streamsize(map.size()));
        ASSERT_TRUE(app.openMaps(os::String(u"\\Streets"), true));
        ASSERT_NE(app.openMap(), nullptr);
        EXPECT_FALSE(app.openMap()->hasAddressIndex());
        AppMapCommands commands(app);
        MapCommandServices& pages = commands;
        const size_t before = host.messageBox.announced.size() + host.messageBox.shown.size();
        uint8_t close = 7;
        EXPECT_TRUE(pages.open(MapCommandServices::Page::AddressSearch, &close));
        EXPECT_EQ(close, 0);
        std::vector<std::u16string> texts = host.messageBox.announced;
        texts.insert(texts.end(), host.messageBox.shown.begin(), host.messageBox.shown.end());
        ASSERT_GT(texts.size(), before);
        bool warned = false;
        for (const std::u16string& text : texts)
            warned = warned || text.find(u"postal addresses") != std::u16string::npos;
        EXPECT_TRUE(warned);
    });
}

}  // namespace appmapcommandstest

namespace appmapcommandstest {

// The find menu's point-of-interest command after a real start-up: without a map nothing
// opens and nothing is said; a map without an index to search by type gets the warning
// instead of the area menu.
TEST_F(AppMapCommandsTest, ThePoiSearchOfAMapWithoutAnIndexWarnsAndOpensNothing)
{
    startAndCheck([this] {
        app.closeMaps();
        {
            AppMapCommands commands(app);
            EXPECT_TRUE(static_cast<MapCommandServices&>(commands).open(MapCommandServices::Page::PoiSearch, nullptr));
            EXPECT_TRUE(host.messageBox.announced.empty());
            EXPECT_TRUE(host.messageBox.shown.empty());
        }
        const std::string folder = environment.root().native("Pois");
        std::filesystem::create_directories(folder);
        const std::vector<uint8_t> map = mapwriter::buildOwnMap(mapwriter::osmScene(streetOsm, 19));
        std::ofstream(folder + "/street.qm2", std::ios::binary)
            .write(reinterpret_cast<const char*>(map.data()), std::streamsize(map.size()));
        ASSERT_TRUE(app.openMaps(os::String(u"\\Pois"), true));
        ASSERT_NE(app.openMap(), nullptr);
        EXPECT_FALSE(app.openMap()->hasTypeIndex());
        AppMapCommands commands(app);
        MapCommandServices& pages = commands;
        const size_t before = host.messageBox.announced.size() + host.messageBox.shown.size();
        EXPECT_TRUE(pages.open(MapCommandServices::Page::PoiSearch, nullptr));
        std::vector<std::u16string> texts = host.messageBox.announced;
        texts.insert(texts.end(), host.messageBox.shown.begin(), host.messageBox.shown.end());
        ASSERT_GT(texts.size(), before);
        bool warned = false;
        for (const std::u16string& text : texts)
            warned = warned || text.find(u"index data for fast searching") != std::u16string::npos;
        EXPECT_TRUE(warned);
    });
}

}  // namespace appmapcommandstest
