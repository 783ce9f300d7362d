#include "screens/friends/UserLookupPage.h"

#include "screens/friends/FriendsPages.h"
#include "screens/friends/PersonPage.h"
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
#include "ui/widgets/Button.h"

#include "gfx/Canvas.h"
#include "support/DimmedUnderNotice.h"
#include "tests/ui/GoldenPicture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace userlookuptest {

// Ann (77) logs in with friend anna (10); the server's answers to a search (30) and to a
// profile request (32) come from each test.
std::string script(const std::string& search, const std::string& profile)
{
    return R"({"friends": {"answers": [
  {"on": 0, "send": [
    {"type": 1, "user": 77, "device": 6, "token": "tok-1", "fields": [[0, "ann"]], "devices": [[6, "Phone"]]},
    {"type": 3, "complete": 1, "users": [
      {"user": 10, "status": 1, "fields": [[0, "anna"]], "devices": []}]}]},
  {"on": 30, "send": [)" + search + R"(]},
  {"on": 32, "send": [)" + profile + R"(]}]}})";
}

const char* const profileOfZed = R"({"type": 33, "fields": [[0, "zed"], [2, "Harbour"]]})";

// What a person page run on top of the lookup page showed.
struct Shown {
    uint32_t userId;
    uint32_t relation;
    std::string name;
};

class UserLookupPageTest : public friendstest::FriendsServiceFixture {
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
    bool logIn(const std::string& search, const std::string& profile)
    {
        if (!startPeer(script(search, profile)))
            return false;
        Settings::instance().FriendsUserName.set(u"ann");
        startRun();
        service->setPassword(u"pw");
        service->turnOn();
        EXPECT_TRUE(waitForState(1));
        return true;
    }
    // Person pages run on top are recorded and left with the given action.
    friends::PersonPageServices services()
    {
        pages.modal.shows = [this](Window& window) { runPerson(&window); };
        return friends::PersonPageServices();
    }
    void runPerson(Window* window)
    {
        auto* page = dynamic_cast<friends::PersonPage*>(window);
        ASSERT_NE(page, nullptr);
        shown.push_back({page->userId(), page->relation(), utf8(page->name())});
        leave(*page);
    }
    bool waitClosed(friends::UserLookupPage& page)
    {
        return port.pumpUntil([&] { return page.isClosed(); });
    }

    ImageCache cache;
    test_support::PageContextFixture pages {cache};
    std::unique_ptr<SkinPackage> package;
    ScreenSizeBridge bridge{480, 800};
    std::unique_ptr<ScreenTestApplication> app;
    std::vector<Shown> shown;
    std::function<void(friends::PersonPage&)> leave = [](friends::PersonPage& page) { page.back(); };
};

void click(friends::UserLookupPage& page, ui::Control* control)
{
    ASSERT_NE(control, nullptr);
    page.onNotify(control, ui::ControlNotification(ui::ControlNotification::clicked, control));
}

// A login the device does not know: the search, then the profile of the first user found,
// shown under relation 5 until a refresh finds the user. Back on the person page still ends
// the lookup with 1, so the login is not asked for again.
TEST_F(UserLookupPageTest, ALoginFoundOnTheServerOpensItsProfile)
{
    if (!logIn(R"({"type": 31, "items": [[60, "zed", ""], [61, "zedd", ""]]})", profileOfZed))
        GTEST_SKIP() << "openssl could not make the test certificates";
    // While zed's page is open another search answers: it is not this lookup's any more.
    struct Found : friends::UserDirectoryListener {
        int count = 0;
        void usersFound(const std::vector<uint32_t>&) override { ++count; }
    } found;
    leave = [&](friends::PersonPage& person) {
        service->userDirectory().addListener(&found);
        service->userDirectory().searchUsers(0, u"zed", 1, 0);
        EXPECT_TRUE(port.pumpUntil([&] { return found.count > 0; }));
        service->userDirectory().removeListener(&found);
        person.back();
    };
    friends::UserLookupPage page(pages.context(), *service, services(), wide("zed"), false);
    page.layout(480, 800);
    EXPECT_TRUE(page.waiting());
    EXPECT_EQ(utf8(page.title()), "zed");
    EXPECT_EQ(utf8(page.statusButton()->caption()), "Loading, please wait...");
    // Tapping the waiting text does nothing.
    click(page, page.statusButton());
    EXPECT_FALSE(page.isClosed());

    ASSERT_TRUE(waitClosed(page));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].userId, 60u);
    EXPECT_EQ(shown[0].relation, friends::PersonPage::unresolvedRelation);
    EXPECT_EQ(shown[0].name, "zed");
    EXPECT_EQ(page.dialogResult(), ui::Dialog::accepted);
    EXPECT_EQ(page.result(), 0);
    EXPECT_FALSE(page.waiting());
    ASSERT_TRUE(flush());
    const std::vector<std::string> searches = peer->lines({"\"friends_request\": {\"type\": 30,"});
    ASSERT_EQ(searches.size(), 2u);
    for (const char* part : {"\"mode\": 0", "\"query\": \"zed\"", "\"a\": 1", "\"b\": 0"})
        EXPECT_NE(searches[0].find(part), std::string::npos) << searches[0];
    // Only the first user's profile is asked for, once.
    const std::vector<std::string> profiles = peer->lines({"\"friends_request\": {\"type\": 32,"});
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_NE(profiles[0].find("\"user\": 60"), std::string::npos) << profiles[0];
}

// Users at hand (the own account, a friend) open at once without a profile request; the
// lookup page closes with the person page's outcome, so Back asks for a login again.
TEST_F(UserLookupPageTest, UsersAtHandOpenAtOnce)
{
    if (!logIn(R"({"type": 31, "items": [[77, "ann", ""], [60, "zed", ""]]})", profileOfZed))
        GTEST_SKIP() << "openssl could not make the test certificates";
    {
        friends::UserLookupPage page(pages.context(), *service, services(), wide("ann"), false);
        ASSERT_TRUE(waitClosed(page));
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].userId, 77u);
        EXPECT_EQ(shown[0].relation, friends::PersonPage::ownRelation);
        EXPECT_EQ(page.dialogResult(), ui::Dialog::cancelled);
    }
    // Map on the person page: the lookup page closes with 1 and the result of the person page.
    shown.clear();
    leave = [](friends::PersonPage& page) { page.accept(); };
    {
        friends::UserLookupPage page(pages.context(), *service, services(), wide("ann"), true);
        ASSERT_TRUE(waitClosed(page));
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(page.dialogResult(), ui::Dialog::accepted);
    }
    ASSERT_TRUE(flush());
    EXPECT_TRUE(peer->lines({"\"friends_request\": {\"type\": 32,"}).empty());
}

// No user found, or the server refuses: the page's own error text with the error icons; a
// tap on it then cancels. The right button leaves with 1, to the map when it is Map.
TEST_F(UserLookupPageTest, ErrorsAndTheTitleButtons)
{
    if (!logIn(R"({"type": 31, "items": []})", R"({"type": 2, "status": 1})"))
        GTEST_SKIP() << "openssl could not make the test certificates";
    struct Case {
        const char* label;
        bool byLogin;
        const char* text;
    } cases[] = {
        {"nobody found", true,
         "No users found. You can go back and retry your search.\nPlease be sure to enter valid login."},
        {"profile refused", false, "Information is unavailable, please try again later."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<friends::UserLookupPage> page;
        if (c.byLogin)
            page = std::make_unique<friends::UserLookupPage>(pages.context(), *service, services(), wide("nobody"), false);
        else
            page = std::make_unique<friends::UserLookupPage>(pages.context(), *service, services(), wide("Someone"), 90, false);
        page->layout(480, 800);
        ASSERT_TRUE(port.pumpUntil([&] { return !page->waiting(); }));
        EXPECT_EQ(utf8(page->statusButton()->caption()), c.text);
        EXPECT_EQ(page->statusButton()->iconForState(0)->namedId(), namedImage(NamedImage::pm_friends_error).namedId());
        EXPECT_FALSE(page->isClosed());
        click(*page, page->statusButton());
        EXPECT_TRUE(page->isClosed());
        EXPECT_EQ(page->dialogResult(), ui::Dialog::cancelled);
    }
    EXPECT_TRUE(shown.empty());

    struct Leave {
        bool map;
        bool back;
        int32_t dialogResult;
        int32_t windowResult;
    } leaves[] = {{true, false, 1, -2}, {false, false, 1, 0}, {true, true, 0, 0}};
    for (const Leave& l : leaves) {
        friends::UserLookupPage page(pages.context(), *service, services(), wide("Someone"), 90, l.map);
        page.layout(480, 800);
        click(page, l.back ? page.backButton() : page.rightButton());
        EXPECT_TRUE(page.isClosed());
        EXPECT_EQ(page.dialogResult(), l.dialogResult);
        EXPECT_EQ(page.result(), l.windowResult);
    }
}

// The session ends while the page waits for a profile (the page then tells that the
// information is unavailable): the whole page, its status line too, is dimmed under the
// "Service is unavailable" notice (every pixel halved, checked with PIL).
TEST_F(UserLookupPageTest, TheWaitingPageIsDimmedWhenTheServiceGoes)
{
    if (std::system((std::string(KESTRUN_PEER_PYTHON) + " -c 'import PIL' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "python3-PIL is not installed";
    if (!logIn(R"({"type": 31, "items": []})", ""))
        GTEST_SKIP() << "openssl could not make the test certificates";
    friends::UserLookupPage page(pages.context(), *service, services(), wide("Someone"), 90, false);
    page.layout(480, 800);
    page.onShown();
    ASSERT_TRUE(page.waiting());
    service->turnOff();
    ASSERT_TRUE(port.pumpUntil([&] { return page.unavailableOverlay() != nullptr; }));
    auto frame = [&] {
        auto canvas = std::make_unique<os::Canvas>(os::format32, 480, 800);
        canvas->fill(0xFF000000);
        page.paint(*canvas);
        return canvas;
    };
    const gfx::Rect plate = page.unavailableOverlay()->child(0)->getRect();
    const gfx::Rect dimmed = page.unavailableOverlay()->getRect();
    const gfx::Rect status = page.statusButton()->getRect();
    EXPECT_TRUE(status.minX >= dimmed.minX && status.maxX <= dimmed.maxX && status.minY >= dimmed.minY &&
                status.maxY <= dimmed.maxY);
    page.unavailableOverlay()->setHidden(true);
    const std::string before = goldenpicture::writeFrame(*frame(), root.native("lookup-before.png"));
    page.unavailableOverlay()->setHidden(false);
    const std::string after = goldenpicture::writeFrame(*frame(), root.native("lookup-after.png"));
    long undimmed = -1;
    EXPECT_EQ(dimmedtest::notHalvedUnderNotice(KESTRUN_PEER_PYTHON, root.native(""), before, after, plate, dimmed,
                                               undimmed, false),
              0);
    EXPECT_GT(undimmed, 0);
}

// showFriendsPage for a user the device does not know runs the lookup page, which asks the
// server for the profile and shows it.
TEST_F(UserLookupPageTest, TheFriendsPageOfAnUnknownUser)
{
    if (!logIn(R"({"type": 31, "items": []})", profileOfZed))
        GTEST_SKIP() << "openssl could not make the test certificates";
    friends::FriendsPagesContext context;
    context.service = service.get();
    std::vector<std::string> lookups;
    pages.modal.shows = [&](Window& ran) {
        Window* window = &ran;
        if (auto* lookup = dynamic_cast<friends::UserLookupPage*>(window)) {
            lookups.push_back(utf8(lookup->title()));
            ASSERT_TRUE(waitClosed(*lookup));
            return;
        }
        runPerson(window);
    };
    friends::showFriendsPage(pages.context(), context, wide("zed"), 60);
    EXPECT_EQ(lookups, std::vector<std::string>{"zed"});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].userId, 60u);
    EXPECT_EQ(shown[0].name, "zed");
}

}  // namespace userlookuptest
