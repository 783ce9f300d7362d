#include "screens/settings/OnlineServiceItems.h"
#include "screens/settings/SettingsPage.h"
#include "screens/settings/InternetPermission.h"
#include "screens/settings/TrafficJamsPage.h"

#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "ui/forms/FramePanel.h"
#include "ui/lists/ScrollView.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include "support/ScreenHarness.h"
#include "support/SettingsFileTest.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace onlineserviceitemstest {

// The settings file as crudini reads it.
class OnlineItemsTest : public SettingsFileTest {
protected:
    std::string crudini(const std::string& key) const
    {
        const std::string file = root.data("Software/Brask/Kestrun Navigator/settings.001.ini");
        const std::string command = "crudini --get '" + file + "' '' " + key + " 2>/dev/null";
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[256];
            for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) != 0;)
                out.append(buffer, n);
            pclose(pipe);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }

    ImageCache cache;
};

TEST_F(OnlineItemsTest, TheOnlinePoiItemClearsTheFirstOpeningQuestionEitherWay)
{
    for (bool start : {false, true}) {
        SCOPED_TRACE(start);
        Settings& s = Settings::instance();
        s.ShowOnlinePOI.set(start);
        s.FirstPropertiesOpening.set(true);
        settings::OnlinePoiItem item(nullptr, cache);
        EXPECT_EQ(item.checked(), start);
        item.setChecked(!start);
        EXPECT_EQ(crudini("ShowOnlinePOI"), !start ? "1" : "0");
        EXPECT_EQ(crudini("FirstPropertiesOpening"), "0");
    }
}

TEST_F(OnlineItemsTest, WeatherChoicesStoreTheirSettings)
{
    settings::WeatherSettingsPanel panel(nullptr, cache);
    settings::WeatherUpdateGroup& group = *panel.updateGroup();
    // The default is automatic.
    EXPECT_EQ(group.selectedIndex(), 1);
    group.setChecked(0, true);
    EXPECT_FALSE(Settings::instance().AutoWeatherUpdate.get());
    EXPECT_EQ(crudini("AutoWeatherUpdate"), "0");
    group.setChecked(1, true);
    EXPECT_EQ(crudini("AutoWeatherUpdate"), "1");
    EXPECT_TRUE(panel.onMapItem()->checked());
    panel.onMapItem()->setChecked(false);
    EXPECT_EQ(crudini("ShowWeatherOnMap"), "0");
}

TEST_F(OnlineItemsTest, SmsRowsAndEventsDisplayWriteTheirKeys)
{
    settings::SmsSettingsGroup sms(nullptr, cache);
    ASSERT_EQ(sms.count(), 2);
    EXPECT_TRUE(sms.isChecked(0));
    EXPECT_TRUE(sms.isChecked(1));
    sms.setChecked(1, false);
    EXPECT_EQ(crudini("KestrunMessageShowBalloon"), "0");
    sms.setChecked(0, false);
    EXPECT_EQ(crudini("KestrunMessageEnabled"), "0");

    int asked = 0;
    settings::EventsDisplayItem events(nullptr, cache, [&]() -> clients::RoadEventsClient* {
        ++asked;
        return nullptr;
    });
    EXPECT_TRUE(events.checked());
    events.setChecked(false);
    EXPECT_EQ(crudini("EnableEvents"), "0");
    EXPECT_EQ(asked, 1);
}

// The page frame and the reset dialog on the built-in skin.
class SettingsScreensTest : public OnlineItemsTest {
protected:
    void SetUp() override
    {
        std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, root.native("Kestrun.qs2"));
        package = std::make_unique<SkinPackage>(&cache);
        ASSERT_EQ(package->load(os::Path(wide("\\Kestrun.qs2")), ScreenKey {480, 800, 254}, false),
                  SkinPackage::loaded);
        app = std::make_unique<ScreenTestApplication>(&cache);
    }
    void TearDown() override
    {
        app.reset();
        package.reset();
    }

    ScreenSizeBridge screenSize {480, 800};
    std::unique_ptr<SkinPackage> package;
    std::unique_ptr<ScreenTestApplication> app;
};

TEST_F(SettingsScreensTest, APageStacksItsRowsAndBackKeepsTheValues)
{
    settings::SettingsPage page(u"Online services");
    auto* poi = new settings::OnlinePoiItem(nullptr, cache);
    auto* weather = new settings::WeatherSettingsPanel(nullptr, cache);
    page.addRow(u"", poi);
    page.addRow(u"Weather", weather);
    ASSERT_EQ(page.column()->childCount(), 2u);
    EXPECT_EQ(static_cast<ui::FramePanel*>(page.column()->child(0))->content(), poi);
    EXPECT_EQ(static_cast<ui::FramePanel*>(page.column()->child(1))->content(), weather);
    EXPECT_EQ(utf8(page.leftButton()->caption()), "Back");
    EXPECT_EQ(utf8(page.rightButton()->caption()), "Map");
    poi->setChecked(true);
    page.back();
    EXPECT_EQ(page.dialogResult(), ui::Dialog::cancelled);
    EXPECT_EQ(crudini("ShowOnlinePOI"), "1");
}

TEST_F(SettingsScreensTest, ResetWithOkLeavesEveryDefaultAndQuitsCancelChangesNothing)
{
    Settings& s = Settings::instance();
    s.AutoWeatherUpdate.set(false);
    s.ShowOnlinePOI.set(true);
    s.TCPSessionID.set(4711);
    s.WeatherServerUrl.set(u"http://127.0.0.1:1");
    int quits = 0;
    // Cancel, and the back key: nothing changes.
    for (bool backKey : {false, true}) {
        const std::string before = contents();
        EXPECT_FALSE(settings::confirmSettingsReset(
            [&](Window* window) {
                auto* dialog = static_cast<settings::ResetSettingsDialog*>(window);
                backKey ? dialog->back() : dialog->cancel();
            },
            [&] { ++quits; }));
        EXPECT_EQ(contents(), before);
        EXPECT_EQ(quits, 0);
    }
    EXPECT_TRUE(settings::confirmSettingsReset(
        [](Window* window) { static_cast<settings::ResetSettingsDialog*>(window)->accept(); }, [&] { ++quits; }));
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(s.AutoWeatherUpdate.get());
    EXPECT_FALSE(s.ShowOnlinePOI.get());
    EXPECT_EQ(s.TCPSessionID.get(), s.TCPSessionID.defaultValue());
    EXPECT_EQ(utf8(s.WeatherServerUrl.get()), "http://weather.kestrun.invalid");
    // What is stored holds no changed value: each key is absent or at its default.
    for (const char* key : {"AutoWeatherUpdate", "ShowOnlinePOI", "TCPSessionID", "WeatherServerUrl"}) {
        SCOPED_TRACE(key);
        const std::string value = crudini(key);
        EXPECT_TRUE(value.empty() || value == "1" || value == "0" || value == "http://weather.kestrun.invalid")
            << value;
        EXPECT_NE(value, "4711");
    }
}

}

namespace onlineserviceitemstest {

class SilentPromptHost : public settings::PromptHost {
public:
    int32_t askAllow(const os::String&) override { return 0; }
    int32_t askUseGprs(const os::String&) override { return 0; }
    bool isApplicationThread() override { return true; }
    void postPrompt(settings::ApplicationThreadPrompt*) override {}
    bool isRoaming() override { return false; }
    uint32_t connectionKind() override { return 2; }
};

TEST_F(SettingsScreensTest, JamsOptionsStoreTheirSettingAndTellWhichChanged)
{
    std::vector<std::pair<int32_t, uintptr_t>> posted;
    int sessionAsked = 0;
    settings::JamsOptionsTarget target{[&]() -> NavigationSession* {
                                           ++sessionAsked;
                                           return nullptr;
                                       },
                                       [&](int32_t id, uintptr_t payload) { posted.push_back({id, payload}); }};
    SilentPromptHost prompts;
    settings::InternetPermission permission(Settings::instance(), prompts);
    settings::TrafficJamsPage page(cache, permission, target);
    settings::JamsUsageItem& usage = *page.usageItem();
    ASSERT_EQ(usage.count(), 2);
    EXPECT_FALSE(usage.isChecked(0));
    EXPECT_FALSE(usage.isChecked(1));
    // "Show jams on map" alone.
    usage.setChecked(1, true);
    EXPECT_EQ(crudini("ShowJams"), "1");
    EXPECT_EQ(crudini("UseJams"), "0");
    usage.setChecked(0, true);
    EXPECT_EQ(crudini("UseJams"), "1");
    EXPECT_EQ(posted, (std::vector<std::pair<int32_t, uintptr_t>> {{11, 1}, {11, 2}}));
    EXPECT_EQ(sessionAsked, 2);
    page.back();
    EXPECT_EQ(crudini("ShowJams"), "1");
}

}
