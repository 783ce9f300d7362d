// What the map buttons read of the real application's services: the sound path's mute,
// the installed online data layers, the friends service, the talks and the road-events
// client, asked through the application's map commands after a real start-up.

#include "StartupEnvironment.h"
#include "TestApplication.h"

#include "app/AppMapCommands.h"
#include "app/AppSound.h"
#include "app/Application.h"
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
        record.flags = talks::FriendsDataRecord::incoming | (i < unread ? talks::FriendsDataRecord::unread : 0);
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
        app.setStepObserver([&, check](const char* step) {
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
        jams::JamsService* jams = app.jamsService();
        ASSERT_NE(jams, nullptr);
        ASSERT_TRUE(buttons.dataLayerStatus(OnlineDataLayer::kindJams, status, level));
        EXPECT_EQ(status, jams->status());
        EXPECT_EQ(level, int32_t(jams->level()));
        clients::RoadEventsClient* events = app.existingRoadEventsClient();
        ASSERT_NE(events, nullptr);
        EXPECT_EQ(buttons.canReportRoadEvent(), events->canSendReport());
        // A kind nothing is installed for.
        EXPECT_FALSE(buttons.dataLayerStatus(5, status, level));

        // The friends service made with the online services, turned off: not online, no news.
        friends::FriendsService* friendsService = app.friendsService();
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
        if (c.picture)
            EXPECT_EQ(utf8(picture), c.picture);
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
