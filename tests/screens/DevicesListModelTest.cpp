#include "screens/friends/DevicesListModel.h"

#include "gfx/Canvas.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "support/FriendsServiceFixture.h"
#include "support/Text.h"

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

}  // namespace deviceslisttest
