/*
 * Checks the rows for online services, the page that stacks them, the settings reset and the
 * update dialog. The rows are built without a parent, changed once and judged by the settings
 * file. The screen tests add the built-in skin and a test application on top of the same fixture.
 * Functions passed in by the tests replace the session, the events client, the quitting and the
 * user's answer in a dialog, so that calls can be counted or scripted. The update dialog gets a
 * controller and a task whose fields are set before each refresh.
 */
#include "screens/settings/OnlineServiceItems.h"
#include "screens/settings/SettingsPage.h"
#include "screens/settings/InternetPermission.h"
#include "screens/settings/TrafficJamsPage.h"
#include "screens/settings/ApplicationUpdate.h"

#include "gps/ValueFormat.h"
#include "services/AppUpdateController.h"
#include "services/PartFileStore.h"

#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "ui/forms/FramePanel.h"
#include "ui/lists/ScrollView.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include "support/ControlFinder.h"
#include "support/NullPromptHost.h"
#include "support/PageContextFixture.h"
#include "support/ScreenHarness.h"
#include "support/SettingsFileTest.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace onlineserviceitemstest {

class OnlineItemsTest : public SettingsFileTest {
protected:
    test_support::PageContextFixture pages;
    // Refers to a member of pages, so pages has to stay declared above it.
    ImageCache& cache = pages.images;
};

TEST_F(OnlineItemsTest, TheOnlinePoiItemClearsTheFirstOpeningQuestionEitherWay)
{
    // Switching on and switching off are both tried, because either one counts as an answer to the
    // question.
    for (bool start : {false, true}) {
        SCOPED_TRACE(start);
        Settings& s = Settings::instance();
        s.ShowOnlinePOI.set(start);
        // Set to true first, so that the 0 read at the end can only come from the change to the
        // item.
        s.FirstPropertiesOpening.set(true);
        settings::OnlinePoiItem item(nullptr, pages.context());
        EXPECT_EQ(item.checked(), start);
        item.setChecked(!start);
        EXPECT_EQ(crudini("ShowOnlinePOI"), !start ? "1" : "0");
        EXPECT_EQ(crudini("FirstPropertiesOpening"), "0");
    }
}

TEST_F(OnlineItemsTest, WeatherChoicesStoreTheirSettings)
{
    settings::WeatherSettingsPanel panel(nullptr, pages.context());
    settings::WeatherUpdateGroup& group = *panel.updateGroup();
    // The default is automatic.
    EXPECT_EQ(group.selectedIndex(), 1);
    // The index of the option is also the stored value: 0 turns the automatic update off and 1
    // turns it on again.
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
    settings::SmsSettingsGroup sms(nullptr, pages.context());
    ASSERT_EQ(sms.count(), 2);
    EXPECT_TRUE(sms.isChecked(0));
    EXPECT_TRUE(sms.isChecked(1));
    sms.setChecked(1, false);
    EXPECT_EQ(crudini("KestrunMessageShowBalloon"), "0");
    sms.setChecked(0, false);
    EXPECT_EQ(crudini("KestrunMessageEnabled"), "0");

    int asked = 0;
    // The function has no client to give. The item must still store its setting, and the count of
    // 1 shows that it asks at the change and not while it is being built.
    settings::EventsDisplayItem events(nullptr, pages.context(), [&]() -> clients::RoadEventsClient* {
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
    // The skin is copied below the device root, because the package is loaded by a device path.
    // The package comes before the application, which is made last.
    void SetUp() override
    {
        std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, root.native("Kestrun.qs2"));
        package = std::make_unique<SkinPackage>(&cache);
        // A failed load ends SetUp here, and googletest then skips the test body but still calls
        // TearDown, where resetting an empty pointer does nothing. The size in the key is the same
        // 480 by 800 that the screen bridge reports.
        ASSERT_EQ(package->load(os::Path(wide("\\Kestrun.qs2")), ScreenKey {480, 800, 254}, false),
                  SkinPackage::loaded);
        app = std::make_unique<ScreenTestApplication>(&cache);
    }
    // Releases in the reverse order of SetUp. Both objects were given the image cache, which
    // belongs to the base fixture and is still alive at this point.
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
    auto* poi = new settings::OnlinePoiItem(nullptr, pages.context());
    auto* weather = new settings::WeatherSettingsPanel(nullptr, pages.context());
    page.addRow(u"", poi);
    page.addRow(u"Weather", weather);
    ASSERT_EQ(page.column()->childCount(), 2u);
    // The column holds frames, not the rows themselves, so a row is reached through content(). The
    // row with an empty title gets a frame as well, which the unchecked cast relies on.
    EXPECT_EQ(static_cast<ui::FramePanel*>(page.column()->child(0))->content(), poi);
    EXPECT_EQ(static_cast<ui::FramePanel*>(page.column()->child(1))->content(), weather);
    EXPECT_EQ(utf8(page.leftButton()->caption()), "Back");
    EXPECT_EQ(utf8(page.rightButton()->caption()), "Map");
    poi->setChecked(true);
    page.back();
    // Back closes with the cancelled result, yet nothing is undone: the row stored its value when
    // it was changed.
    EXPECT_EQ(page.dialogResult(), ui::Dialog::cancelled);
    EXPECT_EQ(crudini("ShowOnlinePOI"), "1");
}

TEST_F(SettingsScreensTest, ResetWithOkLeavesEveryDefaultAndQuitsCancelChangesNothing)
{
    Settings& s = Settings::instance();
    // These four are moved away from their defaults first; otherwise a reset that did nothing
    // would pass.
    s.AutoWeatherUpdate.set(false);
    s.ShowOnlinePOI.set(true);
    s.TCPSessionID.set(4711);
    s.WeatherServerUrl.set(u"http://127.0.0.1:1");
    int quits = 0;
    // Cancel, and the back key: nothing changes.
    for (bool backKey : {false, true}) {
        // The text of the whole file is compared, so a change to a key that this test does not
        // name would show up too.
        const std::string before = contents();
        // The callback answers in place of a user. The cast is unchecked and holds because the
        // confirmation opens this dialog.
        const screens::PageContext closing = pages.context([&](Window& window) {
            auto& dialog = static_cast<settings::ResetSettingsDialog&>(window);
            backKey ? dialog.back() : dialog.cancel();
        });
        EXPECT_FALSE(settings::confirmSettingsReset(closing, [&] { ++quits; }));
        EXPECT_EQ(contents(), before);
        EXPECT_EQ(quits, 0);
    }
    // Accepting has to do three things at once: return true, quit exactly once, and put the values
    // back both in memory and in the file.
    EXPECT_TRUE(settings::confirmSettingsReset(
        pages.context([](Window& window) { static_cast<settings::ResetSettingsDialog&>(window).accept(); }),
        [&] { ++quits; }));
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(s.AutoWeatherUpdate.get());
    EXPECT_FALSE(s.ShowOnlinePOI.get());
    EXPECT_EQ(s.TCPSessionID.get(), s.TCPSessionID.defaultValue());
    EXPECT_EQ(utf8(s.WeatherServerUrl.get()), "http://weather.kestrun.invalid");
    // What is stored holds no changed value: each key is absent or at its default.
    for (const char* key : {"AutoWeatherUpdate", "ShowOnlinePOI", "TCPSessionID", "WeatherServerUrl"}) {
        SCOPED_TRACE(key);
        // An empty answer is taken as a key that is not in the file, which is as good as its
        // default.
        const std::string value = crudini(key);
        EXPECT_TRUE(value.empty() || value == "1" || value == "0" || value == "http://weather.kestrun.invalid")
            << value;
        EXPECT_NE(value, "4711");
    }
}

}

namespace onlineserviceitemstest {

using SilentPromptHost = NullPromptHost;

TEST_F(SettingsScreensTest, JamsOptionsStoreTheirSettingAndTellWhichChanged)
{
    std::vector<std::pair<int32_t, uintptr_t>> posted;
    int sessionAsked = 0;
    // The session is absent on purpose: the options have to be stored and announced even when
    // there is none to tell.
    settings::JamsOptionsTarget target{[&]() -> NavigationSession* {
                                           ++sessionAsked;
                                           return nullptr;
                                       },
                                       [&](int32_t id, uintptr_t payload) { posted.push_back({id, payload}); }};
    SilentPromptHost prompts;
    settings::InternetPermission permission(Settings::instance(), prompts);
    settings::TrafficJamsPage page(pages.context(), permission, target);
    settings::JamsUsageItem& usage = *page.usageItem();
    ASSERT_EQ(usage.count(), 2);
    EXPECT_FALSE(usage.isChecked(0));
    EXPECT_FALSE(usage.isChecked(1));
    // "Show jams on map" alone.
    usage.setChecked(1, true);
    // The second row turns on the display alone; it must not switch on the use of jams in routing
    // along with it.
    EXPECT_EQ(crudini("ShowJams"), "1");
    EXPECT_EQ(crudini("UseJams"), "0");
    usage.setChecked(0, true);
    EXPECT_EQ(crudini("UseJams"), "1");
    // The payload names the setting and not the row: 1 for the display, which is row 1, and 2 for
    // the use, which is row 0. The order follows the two changes above.
    EXPECT_EQ(posted, (std::vector<std::pair<int32_t, uintptr_t>> {{11, 1}, {11, 2}}));
    EXPECT_EQ(sessionAsked, 2);
    page.back();
    EXPECT_EQ(crudini("ShowJams"), "1");
}

}

namespace onlineserviceitemstest {

// Holds one moment of a download in plain fields, so a test can combine states that a real
// transfer would reach only with difficulty.
class ScriptedTask : public AppUpdateTask {
public:
    int32_t state = downloading;
    int32_t percent = 0;
    int32_t reason = 0;
    uint64_t total = 0;
    uint64_t done = 0;
    int32_t progress(int32_t& out) override
    {
        // The state goes out through the parameter and the percentage is the return value; mixing
        // them up would compile, as both are int32_t.
        out = state;
        return percent;
    }
    int32_t stopReason(os::String& text) override
    {
        // The text is filled in whatever the reason is, so the dialog has to decide by the number
        // whether there is a message to show.
        text = u"Disk full";
        return reason;
    }
    uint64_t totalSize() override { return total; }
    uint64_t downloadedSize() override { return done; }
};

class ScriptedController : public AppUpdateController {
public:
    explicit ScriptedController(PartFileStore& store)
        : AppUpdateController(store)
    {
    }
    bool downloading = true;
    bool ready = false;
    // Borrowed from the test and null when there is no task, a state that the dialog has to cope
    // with.
    AppUpdateTask* task = nullptr;
    uint64_t speed = 0;
    bool refuseCancel = false;
    int installs = 0;
    bool isDownloadingUpdate() override { return downloading; }
    bool isUpdateReady() override { return ready; }
    AppUpdateTask* currentTask() override { return task; }
    uint64_t transferSpeed() override { return speed; }
    // Only answers whether the cancel is accepted; the download flag stays as the test set it.
    bool cancel() override { return !refuseCancel; }
    void install() override { ++installs; }
};

TEST_F(SettingsScreensTest, TheUpdateDialogFollowsTheController)
{
    PartFileStore downloads;
    ScriptedController controller(downloads);
    ScriptedTask task;
    struct Case {
        const char* name;
        bool downloading;
        bool hasTask;
        int32_t state;
        // In state 4 the reason decides: 1 is shown as Paused without a message, while 2 keeps the
        // status Downloading and shows one.
        int32_t reason;
        // The remaining time is what is left divided by the speed: (20480 - 10240) / 1024 = 10
        // seconds, shown as 0:00:10. A speed of 0 must give a dash and not a division, and so must
        // a total of 0.
        uint64_t total, done, speed;
        const char* status;
        const char* left;
        const char* remaining;
        // In the order of the button indexes: the first is shown while running, the second while
        // paused, the third in both, and the fourth alone when the update can be installed.
        bool buttons[4];
        bool message;
    } cases[] = {
        {"no download any more", false, true, 2, 0, 100, 10, 5, "Ready to install", "-", "-", {0, 0, 0, 1}, false},
        {"finished", true, true, 5, 0, 100, 100, 5, "Ready to install", "-", "-", {0, 0, 0, 1}, false},
        {"10,240 bytes left at 1,024 B/s", true, true, 2, 0, 20480, 10240, 1024, "Downloading", nullptr, "0:00:10",
         {1, 0, 1, 0}, false},
        {"speed 0", true, true, 2, 0, 20480, 10240, 0, "Downloading", nullptr, "-", {1, 0, 1, 0}, false},
        {"paused with a total of 0", true, true, 4, 1, 0, 0, 0, "Paused", "-", "-", {0, 1, 1, 0}, false},
        {"error while running", true, true, 4, 2, 10, 1, 0, "Downloading", "-", "-", {1, 0, 1, 0}, true},
        {"no task", true, false, 0, 0, 0, 0, 0, "", "-", "-", {1, 0, 1, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The ready flag stays false in all cases, so Ready to install has to follow from the
        // download having ended or from state 5. Without a download, a task still in state 2 is
        // ignored.
        controller.downloading = c.downloading;
        controller.task = c.hasTask ? &task : nullptr;
        controller.speed = c.speed;
        task.state = c.state;
        task.reason = c.reason;
        task.total = c.total;
        task.done = c.done;
        // A new dialog for each case, so that no text or button is left over from the one before.
        settings::ApplicationUpdateDialog dialog(controller);
        dialog.refresh();
        EXPECT_EQ(utf8(dialog.statusText()), c.status);
        // Null means that the case does not fix the wording of the size left, which depends on the
        // byte formatting.
        if (c.left) {
            EXPECT_EQ(utf8(dialog.leftText()), c.left);
        }
        EXPECT_EQ(utf8(dialog.remainingText()), c.remaining);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(dialog.isButtonShown(i), c.buttons[i]) << i;
        EXPECT_EQ(dialog.isMessageShown(), c.message);
    }
    // Downloaded at or above the total: nothing left, the total downloaded.
    controller.downloading = true;
    controller.task = &task;
    task.state = 2;
    task.total = 5000;
    // More bytes than the total: 5000 - 7000 in unsigned numbers would wrap round to a huge size,
    // so the size left has to stop at 0 and the downloaded size at 5000.
    task.done = 7000;
    settings::ApplicationUpdateDialog over(controller);
    over.refresh();
    EXPECT_EQ(utf8(over.leftText()), utf8(formatByteSize(0, false)));
    EXPECT_EQ(utf8(over.downloadedText()), utf8(formatByteSize(5000, false)));
    // Install closes with 1; a refused cancel keeps the dialog open.
    over.press(3);
    EXPECT_EQ(over.dialogResult(), ui::Dialog::accepted);
    EXPECT_EQ(controller.installs, 1);
    settings::ApplicationUpdateDialog stays(controller);
    controller.refuseCancel = true;
    // The cancel button asks the controller first. Closing after a refusal would hide a download
    // that goes on.
    stays.press(2);
    EXPECT_FALSE(stays.isClosed());
    // Without a download nothing is shown.
    controller.downloading = false;
    // With no download going on, the call returns false before any window is opened.
    EXPECT_FALSE(settings::runApplicationUpdateDialog(pages.context(), controller));
    EXPECT_EQ(pages.modal.opened, 0);
}

}

namespace onlineserviceitemstest {

TEST_F(SettingsScreensTest, TappingBackFoundByCaptionClosesThePageAndKeepsTheValue)
{
    settings::SettingsPage page(u"Online services");
    auto* poi = new settings::OnlinePoiItem(nullptr, pages.context());
    page.addRow(os::String(), poi);
    poi->setChecked(true);
    // The tap aims at the centre of the button, so the page needs its rectangles before the button
    // can be hit.
    page.layout(480, 800);
    ui::Control* back = test_support::findControlByCaption(page.root(), u"Back");
    ASSERT_NE(back, nullptr);
    // The tap is sent before the modal run starts and is what ends it. An assertion is used
    // because, without the tap, nothing in this test would close the page.
    ASSERT_TRUE(test_support::tapCentre(app->dispatcher(), back));
    app->runModal(&page);
    EXPECT_TRUE(page.isClosed());
    EXPECT_EQ(page.dialogResult(), ui::Dialog::cancelled);
    EXPECT_EQ(crudini("ShowOnlinePOI"), "1");
    // Cleared by the change to the item, not by Back; closing the page must leave both keys as
    // they were stored.
    EXPECT_EQ(crudini("FirstPropertiesOpening"), "0");
}

}
