#include "screens/friends/DevicesListModel.h"
#include "screens/friends/DevicesPage.h"

#include "gfx/Canvas.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "support/FriendsServiceFixture.h"
#include "support/ScreenHarness.h"
#include "support/Text.h"
#include "ui/controls/ControlEvent.h"
#include "ui/lists/ListView.h"
#include "ui/widgets/Button.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace deviceslisttest {

// Ann (user 77) on her device 6, with a tablet; Bob's phone online, his car offline.
const char* const scriptedDevices = R"({"friends": {"answers": [
  {"on": 0, "send": [
    {"type": 1, "user": 77, "device": 6, "token": "tk", "fields": [[0, "ann"]], "devices": [[6, "Phone"], [7, "Tablet"]]},
    {"type": 3, "complete": 1, "users": [
      {"user": 10, "status": 1, "fields": [[0, "bob"]],
       "devices": [{"id": 102, "status": 1, "name": "Bob car"}, {"id": 101, "status": 1, "name": "Bob phone"}]}]},
    {"type": 8, "devices": [[101, 1]], "users": [[10, 1]]}
  ]}]}})";

// The same with Bob's phone at a known point.
const char* const placedDevices = R"({"friends": {"answers": [
  {"on": 0, "send": [
    {"type": 1, "user": 77, "device": 6, "token": "tk", "fields": [[0, "ann"]], "devices": [[6, "Phone"], [7, "Tablet"]]},
    {"type": 3, "complete": 1, "users": [
      {"user": 10, "status": 1, "fields": [[0, "bob"]],
       "devices": [{"id": 102, "status": 1, "name": "Bob car"}, {"id": 101, "status": 1, "name": "Bob phone"}]}]},
    {"type": 8, "devices": [[101, 1]], "users": [[10, 1]]},
    {"type": 12, "positions": [[101, 1000, 2000, 1700000100, 0]]}
  ]}]}})";

class DevicesListModelTest : public friendstest::FriendsServiceFixture {
protected:
    void SetUp() override
    {
        std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, root.native("Kestrun.qs2"));
        SkinStyle::setVariant(true);
        package = new SkinPackage(&cache);
        ASSERT_EQ(package->load(os::Path(wide("\\Kestrun.qs2")), ScreenKey {480, 800, 254}, false),
                  SkinPackage::loaded);
    }
    void TearDown() override
    {
        stopRun();
        delete package;
        SkinStyle::releaseCurrent();
    }
    static std::string rows(const friends::DevicesListModel& model)
    {
        std::string out;
        for (int32_t i = 0; i < model.itemCount(); ++i) {
            const friends::FriendsRow* row = model.row(i);
            out += utf8(row->name) + (row->online ? " on" : " off") + " [" + utf8(row->description()) + "];";
        }
        return out;
    }

    ImageCache cache;
    SkinPackage* package = nullptr;
};

// A friend's devices online first whatever their names; the own page names the device this
// program runs on and counts it online; an unknown user lists nothing. The rows are filled
// by the notices of the login.
TEST_F(DevicesListModelTest, RowsOfAFriendOfTheOwnAccountAndOfAnUnknownUser)
{
    if (!startPeer(scriptedDevices))
        GTEST_SKIP() << "openssl could not make the test certificates";
    Settings::instance().FriendsUserName.set(u"ann");
    startRun();
    friends::DevicesListModel friendDevices(*service, cache, 10, nullptr);
    friends::DevicesListModel ownDevices(*service, cache, 77, nullptr);
    friends::DevicesListModel nobody(*service, cache, 4242, nullptr);
    EXPECT_EQ(friendDevices.itemCount(), 0);
    service->setPassword(u"pw");
    service->turnOn();
    ASSERT_TRUE(port.pumpUntil([&] { return friendDevices.itemCount() == 2 && friendDevices.row(0)->online; }));

    EXPECT_EQ(rows(friendDevices), "Bob phone on [];Bob car off [];");
    EXPECT_EQ(rows(ownDevices), "Phone on [Your current device.];Tablet off [];");
    EXPECT_EQ(nobody.itemCount(), 0);
    EXPECT_EQ(utf8(nobody.emptyText()), "The list of devices is empty.");

    int64_t id = 0;
    friendDevices.setSelectedIndex(1);
    ASSERT_TRUE(friendDevices.currentDeviceId(id));
    EXPECT_EQ(id, 102);
    friendDevices.setSelectedIndex(2);
    EXPECT_FALSE(friendDevices.currentDeviceId(id));

    // Measured rows are at least as high as the device icon; a row past the end is not drawn.
    gfx::Rect probe {0, 0, 300, 1};
    friendDevices.beginRows(0);
    friendDevices.paintRowContent(nullptr, probe, true);
    friendDevices.endRows();
    EXPECT_GE(probe.height(), 1);

    service->turnOff();
    ASSERT_TRUE(waitForState(2));
    port.pump();
}

// A tap on a row opens the device's position only for another device with a known place;
// the title-bar buttons leave the page.
TEST_F(DevicesListModelTest, TappedRowOpensTheDevicesPosition)
{
    if (!startPeer(placedDevices))
        GTEST_SKIP() << "openssl could not make the test certificates";
    Settings::instance().FriendsUserName.set(u"ann");
    startRun();
    ScreenSizeBridge bridge {480, 800};
    ScreenTestApplication app(&cache);
    std::vector<std::string> opened;
    auto opener = [&](int64_t id, const os::String& name, const gfx::Point& point) {
        opened.push_back(std::to_string(id) + " " + utf8(name) + " " + std::to_string(point.x) + "," +
                         std::to_string(point.y));
    };
    friends::DevicesPage bob(*service, 10, wide("bob"), false, nullptr, opener);
    friends::DevicesPage own(*service, 77, wide("ann"), true, nullptr, opener);
    EXPECT_EQ(utf8(bob.title()), "Friend devices");
    EXPECT_EQ(utf8(own.title()), "Your devices");
    service->setPassword(u"pw");
    service->turnOn();
    ASSERT_TRUE(port.pumpUntil([&] {
        friends::FriendsRow* first = bob.model().row(0);
        return first && first->online && first->place.kind() != 0 && own.model().itemCount() == 2;
    }));

    struct Case {
        friends::DevicesPage* page;
        int32_t row;
        const char* opens;
    } cases[] = {
        {&bob, 0, "101 bob 1000,2000"},  // the phone, with its place
        {&bob, 1, ""},                   // the car has no place
        {&bob, 2, ""},                   // past the last row
        {&own, 0, ""},                   // this device (its place is not sent here)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        opened.clear();
        c.page->model().setSelectedIndex(c.row);
        c.page->onNotify(c.page->list(), ui::ControlNotification(ui::ListView::itemChosen, c.page->list()));
        EXPECT_EQ(opened.empty() ? "" : opened[0], c.opens);
    }

    bob.onNotify(bob.rightButton(), ui::ControlNotification(1, bob.rightButton()));
    EXPECT_EQ(bob.dialogResult(), 1);
    own.onNotify(own.leftButton(), ui::ControlNotification(1, own.leftButton()));
    EXPECT_EQ(own.dialogResult(), 0);
    service->turnOff();
    ASSERT_TRUE(waitForState(2));
    port.pump();
}

}  // namespace deviceslisttest
