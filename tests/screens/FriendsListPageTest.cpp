/*
 * Drives the friends list, the choice of a friend and the search by login over a real service
 * logged in to a scripted server. No window waits for a user: each one shown as modal is passed to
 * pages.modal.shows, where the test tells its kind by a cast and plays the user by choosing,
 * clicking or typing. A window opened out of another one reaches the same handler, nested inside
 * the first call. Each test logs in first and skips itself if the server cannot start.
 */
#include "screens/friends/FriendsListPage.h"

#include "screens/friends/FriendsPages.h"
#include "screens/friends/PersonPage.h"
#include "screens/friends/PrivacyMenu.h"
#include "screens/friends/UserLookupPage.h"
#include "services/friends/FriendsList.h"
#include "services/friends/FriendsService.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "support/FriendsServiceFixture.h"
#include "support/PageContextFixture.h"
#include "support/ScreenHarness.h"
#include "support/Text.h"
#include "ui/controls/ControlEvent.h"
#include "ui/TextInputDialog.h"
#include "ui/lists/ListView.h"
#include "ui/menus/PopupMenu.h"
#include "ui/widgets/Button.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace friendslistpagetest {

// Ann (77) with three friends: Bob (11, offline, privacy 2), anna (10, online, exact) and
// Carol (12, offline, rough). A search (30) finds zed (60), whose profile (33) the server
// sends.
const char* const friendsScript = R"({"friends": {"answers": [
  {"on": 0, "send": [
    {"type": 1, "user": 77, "device": 6, "token": "tok-1", "fields": [[0, "ann"]], "devices": [[6, "Phone"]]},
    {"type": 3, "complete": 1, "users": [
      {"user": 11, "status": 2, "fields": [[0, "Bob"]], "devices": [{"id": 111, "status": 1, "name": "P"}]},
      {"user": 10, "status": 1, "fields": [[0, "anna"]], "devices": [{"id": 101, "status": 1, "name": "A"}]},
      {"user": 12, "status": 3, "fields": [[0, "Carol"]], "devices": [{"id": 121, "status": 1, "name": "C"}]}]},
    {"type": 8, "devices": [[101, 1]], "users": [[10, 1]]}]},
  {"on": 30, "send": [{"type": 31, "items": [[60, "zed", ""]]}]},
  {"on": 32, "send": [{"type": 33, "fields": [[0, "zed"]]}]}]}})";

// Holds the skin and the running service that the pages need, and the small steps by which the
// tests act as the user.
class FriendsListPageTest : public friendstest::FriendsServiceFixture {
protected:
    void SetUp() override
    {
        // Placed under the device root, because the package is loaded by a device path.
        std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, root.native("Kestrun.qs2"));
        package = std::make_unique<SkinPackage>(&cache);
        ASSERT_EQ(package->load(os::Path(wide("\\Kestrun.qs2")), ScreenKey{480, 800, 254}, false),
                  SkinPackage::loaded);
        app = std::make_unique<ScreenTestApplication>(&cache);
    }
    void TearDown() override
    {
        // The service's run ends before the application and the skin go, and the shared style is
        // given up last.
        stopRun();
        app.reset();
        package.reset();
        SkinStyle::releaseCurrent();
    }
    // False just when the server does not start, which the tests take as a reason to skip; a
    // failed login shows up as a failed expectation.
    bool logIn()
    {
        if (!startPeer(friendsScript))
            return false;
        Settings::instance().FriendsUserName.set(u"ann");
        Settings::instance().FriendsServiceEnabled.set(true);
        // New friends keep the privacy the server gives them.
        Settings::instance().FriendsNewFriendsPrivacy.set(2);
        startRun();
        service->setPassword(u"pw");
        service->turnOn();
        EXPECT_TRUE(waitForState(1));
        // The friends come after the login state, so wait for Carol, the last one in the script.
        EXPECT_TRUE(port.pumpUntil([&] {
            friends::FriendsListViewRef view = service->friendsList().view();
            return view->findUser(12) != nullptr;
        }));
        return true;
    }
    // Names in the order shown, with the pattern in force, since the model counts and indexes the
    // filtered rows.
    std::vector<std::string> names(friends::FriendsListModel& model)
    {
        std::vector<std::string> out;
        for (int32_t i = 0; i < model.itemCount(); ++i)
            out.push_back(utf8(model.row(i)->name));
        return out;
    }
    // The selection is set before the page is told, because the notification names the list and
    // not the row.
    void choose(friends::FriendsListPage& page, int32_t row)
    {
        page.model()->setSelectedIndex(row);
        page.onNotify(page.list(), ui::ControlNotification(ui::ListView::itemChosen, page.list()));
    }
    // Tells the page that the control was clicked without going through pointer positions, so the
    // control need not be laid out.
    void click(friends::FriendsListPage& page, ui::Control* control)
    {
        page.onNotify(control, ui::ControlNotification(ui::ControlNotification::clicked, control));
    }

    // First of these members, so that it outlives the pages, the package and the application that
    // are given its address.
    ImageCache cache;
    test_support::PageContextFixture pages {cache};
    std::unique_ptr<SkinPackage> package;
    ScreenSizeBridge bridge{480, 800};
    std::unique_ptr<ScreenTestApplication> app;
};

// Online friends first, then by name; the pattern keeps the names that contain it, in any
// case; the privacy icons follow each friend's level.
TEST_F(FriendsListPageTest, RowsPatternAndPrivacyIcons)
{
    if (!logIn())
        GTEST_SKIP() << "openssl could not make the test certificates";
    // One answer for each menu expected, in order: hide the friend, then leave without a choice. A
    // further menu would need a further entry.
    std::vector<uint16_t> commands{friends::PrivacyMenu::hiddenCommand, 0};
    size_t menus = 0;
    friends::PersonPageServices s;
    // The same handler serves both menus and takes the next command each time.
    pages.modal.shows = [&](Window& ran) {
        Window* window = &ran;
        auto* menu = dynamic_cast<ui::PopupMenu*>(window);
        ASSERT_NE(menu, nullptr);
        menu->choose(commands[menus++]);
    };
    // With false the page browses: its title and its Map button differ from those of select mode.
    friends::FriendsListPage page(pages.context(), *service, s, false);
    page.layout(480, 800);
    EXPECT_EQ(utf8(page.title()), "Kestrun friends");
    EXPECT_EQ(utf8(page.rightButton()->caption()), "Map");
    friends::FriendsListModel& model = *page.model();
    // The server sent Bob before anna. She comes first as the one friend online; the two offline
    // follow by name.
    EXPECT_EQ(names(model), (std::vector<std::string>{"anna", "Bob", "Carol"}));
    struct Icon {
        uint32_t mode;
        NamedImage picture;
    } icons[] = {{0, NamedImage::pm_friends_list_privacy_closed}, {1, NamedImage::pm_friends_list_privacy_open},
                 {2, NamedImage::pm_friends_list_privacy_undefined}, {3, NamedImage::pm_friends_list_privacy_rough},
                 {7, NamedImage::pm_friends_list_privacy_closed}};
    // The level 7, which has no icon of its own, shows the closed one, as 0 does.
    for (const Icon& icon : icons)
        EXPECT_EQ(friends::privacyListImage(icon.mode, false).namedId(), namedImage(icon.picture).namedId())
            << icon.mode;
    // Row 1 is Bob, still at level 2 as the baseline for the change below.
    EXPECT_EQ(model.friendRow(1)->privacy, 2u);

    // Bob's undefined privacy becomes hidden; a menu left without a choice sends nothing.
    ASSERT_TRUE(flush());
    // The login may have sent requests of this type already, so they are counted after a flush and
    // later checks look at the difference.
    const size_t privacyBefore = peer->lines({"\"friends_request\": {\"type\": 4,"}).size();
    page.onPrivacyTapped(1);
    // The row shows the new level at once, before the test waits for the server to get it.
    EXPECT_EQ(model.friendRow(1)->privacy, 0u);
    // The end of the line names user 11 and level 0.
    ASSERT_TRUE(peer->waitFor({"\"friends_request\": {\"type\": 4,", ", 11, 0]"}));
    page.onPrivacyTapped(2);
    // There is no row 9, so no menu opens and the count of menus stays at two.
    page.onPrivacyTapped(9);
    EXPECT_EQ(menus, 2u);
    ASSERT_TRUE(flush());
    // After the flush, exactly one request more: the one for Bob. The menu left alone and the
    // missing row sent none.
    EXPECT_EQ(peer->lines({"\"friends_request\": {\"type\": 4,"}).size(), privacyBefore + 1);

    // Upper case "AR" is found in "Carol"; neither anna nor Bob contains it.
    model.setPattern(os::String(u"AR"));
    EXPECT_EQ(names(model), std::vector<std::string>{"Carol"});
    model.setPattern(os::String(u"xyz"));
    EXPECT_EQ(model.itemCount(), 0);
    // The same text is shown when the pattern hides all friends as the words suggest for a list
    // with none.
    EXPECT_EQ(utf8(model.emptyText()), "The list of friends is empty.");
}

// Browse mode opens the person page of the chosen row; Map leaves with -1.
TEST_F(FriendsListPageTest, BrowseModeOpensThePersonPage)
{
    if (!logIn())
        GTEST_SKIP() << "openssl could not make the test certificates";
    std::vector<uint32_t> opened;
    friends::FriendsPagesContext context;
    context.service = service.get();
    pages.modal.shows = [&](Window& ran) {
        Window* window = &ran;
        // The list comes here first. Choosing a row opens the person page, which re-enters this
        // handler before choose() returns; the list is then still open and is left by its right
        // button.
        if (auto* list = dynamic_cast<friends::FriendsListPage*>(window)) {
            // Row 2 is Carol, user 12, as anna and Bob stand above her.
            choose(*list, 2);
            click(*list, list->rightButton());
            return;
        }
        auto* person = dynamic_cast<friends::PersonPage*>(window);
        ASSERT_NE(person, nullptr);
        opened.push_back(person->userId());
    };
    EXPECT_TRUE(friends::showFriendsList(pages.context(), context));
    EXPECT_EQ(opened, std::vector<uint32_t>{12});
}

// Select mode: a chosen row returns the friend's name and id; Back, or a friend gone before
// the answer, returns false and leaves the arguments alone.
TEST_F(FriendsListPageTest, SelectFriend)
{
    if (!logIn())
        GTEST_SKIP() << "openssl could not make the test certificates";
    // What the user does in the list; set anew before each call, while the handler checks title
    // and button each time.
    std::function<void(friends::FriendsListPage&)> act;
    friends::FriendsPagesContext context;
    context.service = service.get();
    pages.modal.shows = [&](Window& ran) {
        Window* window = &ran;
        auto* list = dynamic_cast<friends::FriendsListPage*>(window);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(utf8(list->title()), "Select friend");
        EXPECT_EQ(utf8(list->rightButton()->caption()), "Ok");
        act(*list);
    };
    // Values no friend has, so that a change to either argument would be seen.
    os::String name(u"before");
    uint32_t id = 99;
    act = [&](friends::FriendsListPage& list) { click(list, list.leftButton()); };
    EXPECT_FALSE(friends::selectFriend(pages.context(), context, name, id));
    EXPECT_EQ(utf8(name), "before");
    EXPECT_EQ(id, 99u);

    // Choosing a row is enough to end the page in this mode; Ok is not pressed.
    act = [&](friends::FriendsListPage& list) { choose(list, 1); };
    ASSERT_TRUE(friends::selectFriend(pages.context(), context, name, id));
    EXPECT_EQ(utf8(name), "Bob");
    EXPECT_EQ(id, 11u);

    // Ok is pressed for Carol, then she is removed while the handler is still running.
    // selectFriend gets control back only afterwards, so it no longer finds her and must not hand
    // out her name.
    act = [&](friends::FriendsListPage& list) {
        list.model()->setSelectedIndex(2);
        click(list, list.rightButton());
        service->friendsList().onFriendsUpdate(false, {}, {12});
    };
    name = os::String(u"before");
    EXPECT_FALSE(friends::selectFriend(pages.context(), context, name, id));
    EXPECT_EQ(utf8(name), "before");
}

// "Find friend by login" reaches the search on the server and opens the person page; Back
// from the results shows the input again with the login; an empty text ends at once.
TEST_F(FriendsListPageTest, FindFriendByLogin)
{
    if (!logIn())
        GTEST_SKIP() << "openssl could not make the test certificates";
    std::vector<std::string> inputs;
    // Two are used up by the search. The empty third would end it, should the input be shown once
    // more.
    std::vector<std::string> answers{"zed", "zed", ""};
    std::vector<uint32_t> persons;
    size_t lookups = 0;
    friends::FriendsPagesContext context;
    context.service = service.get();
    pages.modal.shows = [&](Window& ran) {
        Window* window = &ran;
        if (auto* input = dynamic_cast<ui::TextInputDialog*>(window)) {
            inputs.push_back(utf8(input->title()) + ": " + utf8(input->text()));
            EXPECT_EQ(input->maximumLength(), 256u);
            // The title and text were noted just before, so the first input takes the answer at
            // index 0.
            const std::string answer = answers[inputs.size() - 1];
            input->setText(wide(answer.c_str()));
            input->accept();
            return;
        }
        if (auto* lookup = dynamic_cast<friends::UserLookupPage*>(window)) {
            ++lookups;
            // The first search is left with Back before the server answers.
            if (lookups == 1) {
                // Back on the results leads to the input again, not out of the search.
                lookup->onNotify(lookup->backButton(),
                                 ui::ControlNotification(ui::ControlNotification::clicked, lookup->backButton()));
                return;
            }
            // The second search is left alone: the answer from the server has to be pumped in, and
            // the page then closes by itself.
            ASSERT_TRUE(port.pumpUntil([&] { return lookup->isClosed(); }));
            return;
        }
        auto* person = dynamic_cast<friends::PersonPage*>(window);
        ASSERT_NE(person, nullptr);
        persons.push_back(person->userId());
        // Leaves the person page so that the search can end.
        person->back();
    };
    friends::findFriendByLogin(pages.context(), context);
    // The first input is empty; the second already holds the login that was searched for.
    EXPECT_EQ(inputs, (std::vector<std::string>{"Find friend by login: ", "Find friend by login: zed"}));
    EXPECT_EQ(lookups, 2u);
    EXPECT_EQ(persons, std::vector<uint32_t>{60});
    // Two searches reached the server, so leaving the first one early did not keep it from being
    // sent.
    ASSERT_TRUE(peer->waitFor({"\"friends_request\": {\"type\": 30,", "\"query\": \"zed\""}, 2));

    // An empty login ends at once; the service turned off asks nothing.
    inputs.clear();
    // Clearing the inputs also starts the answers again from index 0.
    answers = {""};
    friends::findFriendByLogin(pages.context(), context);
    // Shown once and accepted empty, with no second round.
    EXPECT_EQ(inputs.size(), 1u);
    Settings::instance().FriendsServiceEnabled.set(false);
    inputs.clear();
    friends::findFriendByLogin(pages.context(), context);
    // With the service off not even the input is shown.
    EXPECT_TRUE(inputs.empty());
}

}  // namespace friendslistpagetest
