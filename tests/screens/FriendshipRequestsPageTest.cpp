#include "screens/friends/FriendshipRequestsPage.h"

#include "screens/friends/FriendsPages.h"
#include "screens/friends/PersonPage.h"
#include "screens/friends/UserLookupPage.h"
#include "services/friends/FriendsList.h"
#include "services/friends/FriendsService.h"
#include "services/friends/FriendshipRequests.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "support/FriendsServiceFixture.h"
#include "support/PageContextFixture.h"
#include "support/ScreenHarness.h"
#include "support/Text.h"
#include "ui/TextInputDialog.h"
#include "ui/controls/ControlEvent.h"
#include "ui/lists/ListView.h"
#include "ui/screen/CommandButton.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace friendshiprequestspagetest {

// Ann (77) with friend anna (10, privacy not defined). Requests: received from bea (20) and
// Abe (21), sent to eve (50), accepted by anna, rejected by zed (52) and Yan (53), each with
// a text of its own. A privacy change is accepted.
const char* const requestsScript = R"({"friends": {"answers": [
  {"on": 0, "send": [
    {"type": 1, "user": 77, "device": 6, "token": "tok-1", "fields": [[0, "ann"]], "devices": [[6, "Phone"]]},
    {"type": 3, "complete": 1, "users": [
      {"user": 10, "status": 2, "fields": [[0, "anna"]], "devices": []}]},
    {"type": 34, "entries": [
      {"list": 0, "direction": 0, "state": 0, "user": 20, "login": "bea", "message": "from bea"},
      {"list": 1, "direction": 1, "state": 2, "user": 52, "login": "zed", "message": "to zed"},
      {"list": 1, "direction": 1, "state": 0, "user": 50, "login": "eve", "message": "to eve"},
      {"list": 1, "direction": 1, "state": 1, "user": 10, "login": "anna-login", "message": "to anna"},
      {"list": 0, "direction": 0, "state": 0, "user": 21, "login": "Abe", "message": "from Abe"},
      {"list": 1, "direction": 1, "state": 2, "user": 53, "login": "Yan", "message": "to Yan"}]}]},
  {"on": 4, "send": [{"type": 2, "status": 0}]}]}})";

class FriendshipRequestsPageTest : public friendstest::FriendsServiceFixture {
protected:
    void SetUp() override
    {
        std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, root.native("Kestrun.qs2"));
        package = std::make_unique<SkinPackage>(&cache);
        ASSERT_EQ(package->load(os::Path(wide("\\Kestrun.qs2")), ScreenKey{480, 800, 254}, false),
                  SkinPackage::loaded);
        app = std::make_unique<ScreenTestApplication>(&cache);
    }
    void TearDown() override
    {
        stopRun();
        app.reset();
        package.reset();
        SkinStyle::releaseCurrent();
    }
    bool logIn()
    {
        if (!startPeer(requestsScript))
            return false;
        Settings::instance().FriendsUserName.set(u"ann");
        Settings::instance().FriendsServiceEnabled.set(true);
        Settings::instance().FriendsNewFriendsPrivacy.set(2);
        startRun();
        service->setPassword(u"pw");
        service->turnOn();
        EXPECT_TRUE(waitForState(1));
        EXPECT_TRUE(port.pumpUntil([&] {
            friends::FriendshipRequestsViewRef view = service->friendshipRequests().view();
            return view->find(53) != nullptr;
        }));
        return true;
    }

    ImageCache cache;
    test_support::PageContextFixture pages {cache};
    std::unique_ptr<SkinPackage> package;
    ScreenSizeBridge bridge{480, 800};
    std::unique_ptr<ScreenTestApplication> app;
};

// The groups in the order incoming, outgoing, accepted, rejected, each under its header
// once, names without case inside a group; the accepted friend under the friends list's
// name with the notice to define the privacy, the others with their own texts.
TEST_F(FriendshipRequestsPageTest, GroupsHeadersAndTexts)
{
    if (!logIn())
        GTEST_SKIP() << "openssl could not make the test certificates";
    friends::FriendsPagesContext context;
    context.service = service.get();
    pages.modal.shows = [](Window&) {};
    friends::FriendshipRequestsPage page(pages.context(), context);
    page.layout(480, 800);
    EXPECT_EQ(utf8(page.title()), "Friendship requests");
    friends::FriendshipRequestsModel& model = *page.model();
    struct Row {
        const char* name;
        const char* text;
        const char* header;
    } expected[] = {
        {"Abe", "from Abe", "Incoming requests"},
        {"bea", "from bea", ""},
        {"eve", "to eve", "Outgoing requests"},
        {"anna", "Please define privacy mode for your new friend!", "Accepted requests"},
        {"Yan", "to Yan", "Rejected requests"},
        {"zed", "to zed", ""},
    };
    ASSERT_EQ(model.itemCount(), 6);
    for (int32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const friends::FriendshipRequestRow* row = model.rowAt(i);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(utf8(row->name), expected[i].name);
        EXPECT_EQ(utf8(row->text), expected[i].text);
        const bool header = *expected[i].header != 0;
        EXPECT_EQ(model.isGroupStart(i), header);
        if (header) {
            EXPECT_EQ(utf8(friends::FriendshipRequestsModel::groupTitle(friends::FriendshipRequestsModel::groupOf(row->item))),
                      expected[i].header);
        }
    }
    // The rejected one shows the offline no-avatar picture; the accepted friend has none.
    EXPECT_EQ(model.rowAt(5)->avatar.namedId(), namedImage(NamedImage::np_avatar_no_offline).namedId());
    EXPECT_FALSE(model.isGroupStart(6));
    EXPECT_EQ(friends::FriendshipRequestsModel::groupTitle(4).length(), 0u);

    // A mode given to anna changes her notice at the next reload.
    service->friendsList().setPrivacy({{10, 1}});
    model.reload();
    EXPECT_EQ(utf8(model.rowAt(3)->text), "Now is your friend.");

    // Every row measures and draws; the first group's header is its strip picture (the dark
    // bar across the list's top) with the heading in the bar's light text colour on it.
    os::Canvas canvas(os::format32, 480, 800);
    page.paint(canvas);
    const gfx::Rect list = page.list()->getRect();
    const uint32_t bar = 0x2B3A4C;
    int32_t barRows = 0, light = 0;
    for (int32_t y = list.minY; y < list.minY + 60 && y < list.maxY; ++y) {
        int32_t barPixels = 0, lightPixels = 0;
        for (int32_t x = list.minX; x < list.maxX; ++x) {
            const uint32_t p = canvas.row(y)[x] & 0xFFFFFF;
            barPixels += p == bar;
            lightPixels += ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) > 200;
        }
        if (barPixels > (list.maxX - list.minX) / 2) {
            ++barRows;
            light += lightPixels;
        }
    }
    EXPECT_GE(barRows, 16) << "no header bar at the list's top";
    EXPECT_GT(light, 40) << "no light heading on the header bar";
}

// A row opens the user's page (the lookup page for users the device does not know), Find
// new friends asks for a login, and leaving the page drops the notices of new requests.
TEST_F(FriendshipRequestsPageTest, RowsFindAndLeaving)
{
    if (!logIn())
        GTEST_SKIP() << "openssl could not make the test certificates";
    std::vector<std::string> opened;
    friends::FriendsPagesContext context;
    context.service = service.get();
    pages.modal.shows = [&](Window& ran) {
        Window* window = &ran;
        if (auto* person = dynamic_cast<friends::PersonPage*>(window))
            opened.push_back("person " + std::to_string(person->userId()));
        else if (auto* lookup = dynamic_cast<friends::UserLookupPage*>(window))
            opened.push_back("lookup " + utf8(lookup->name()));
        else if (auto* input = dynamic_cast<ui::TextInputDialog*>(window)) {
            opened.push_back("input " + utf8(input->title()));
            input->cancel();
        }
    };
    friends::FriendshipRequestsPage page(pages.context(), context);
    page.layout(480, 800);
    auto choose = [&](int32_t row) {
        page.model()->setSelectedIndex(row);
        page.onNotify(page.list(), ui::ControlNotification(ui::ListView::itemChosen, page.list()));
    };
    choose(3);
    choose(0);
    page.onNotify(page.findButton(), ui::ControlNotification(ui::ControlNotification::clicked, page.findButton()));
    EXPECT_EQ(opened, (std::vector<std::string>{"person 10", "lookup Abe", "input Find friend by login"}));

    // Two new incoming requests came with the login: one notice is taken here, the other
    // goes with the page.
    friends::FriendsItem notice;
    ASSERT_TRUE(service->friendshipRequests().takeNotice(notice));
    page.onDeactivate();
    EXPECT_FALSE(service->friendshipRequests().takeNotice(notice));
}

}  // namespace friendshiprequestspagetest
