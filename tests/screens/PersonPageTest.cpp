#include "screens/friends/PersonPage.h"

#include "screens/friends/FriendsPages.h"

#include "screens/friends/DevicesPage.h"
#include "screens/friends/PrivacyMenu.h"
#include "screens/friends/UserLookupPage.h"

#include "gfx/Canvas.h"
#include "os/text/DateTime.h"
#include "os/text/Locale.h"
#include "screens/friends/SectionButton.h"
#include "services/friends/FriendsService.h"
#include "services/friends/PublicPeople.h"
#include "services/talks/Talk.h"
#include "services/talks/TalkManager.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "support/DimmedUnderNotice.h"
#include "support/FriendsServiceFixture.h"
#include "support/PageContextFixture.h"
#include "support/PaintedArea.h"
#include "support/ScreenHarness.h"
#include "support/Text.h"
#include "ui/controls/ControlEvent.h"
#include "tests/ui/GoldenPicture.h"
#include "ui/TextInputDialog.h"
#include "ui/menus/PopupMenu.h"
#include "ui/screen/CommandButton.h"
#include "ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <string>

namespace personpagetest {

// Ann (77) logs in with her two devices. Her friends: anna (10, privacy 2, devices A, B and
// C, a city in her profile) and ben (12, only field 4 set). A public person pat (30) is met
// through her device 301, fetched on request. Ann's own request to user 50 waits, the one to
// zed (52) was rejected; yan (53) and ulf (54) ask ann; user 51 is known to nobody. Anna's message 900 arrives at the login.
const char* const people = R"({"friends": {"answers": [
  {"on": 0, "send": [
    {"type": 1, "user": 77, "device": 6, "token": "tok-1", "fields": [[0, "ann"]],
     "devices": [[6, "Phone"], [7, "Tablet"]]},
    {"type": 3, "complete": 1, "users": [
      {"user": 10, "status": 2, "fields": [[0, "anna"], [2, "Kestrel"], [18, 0]],
       "devices": [{"id": 101, "status": 1, "name": "A"}, {"id": 102, "status": 1, "name": "B"},
                   {"id": 103, "status": 1, "name": "C"}]},
      {"user": 12, "status": 1, "fields": [[0, "ben"], [4, "x"]], "devices": []}]},
    {"type": 8, "devices": [[101, 1]], "users": [[10, 1]]},
    {"type": 34, "entries": [{"list": 1, "direction": 1, "state": 0, "user": 50, "login": "eve", "message": "hi"},
                                {"list": 1, "direction": 1, "state": 2, "user": 52, "login": "zed", "message": "hey"},
                                {"list": 0, "direction": 0, "state": 0, "user": 53, "login": "yan", "message": "yo"},
                                {"list": 0, "direction": 0, "state": 0, "user": 54, "login": "ulf", "message": "yo"}]},
    {"type": 49, "entries": [{"device": 301, "state": 0, "x": 1000, "y": 2000, "time": 1699999000}]},
    {"type": 24, "messages": [{"id": 900, "time": 1699999990, "read": 0, "direction": 0, "peer": 10,
                               "text": "hello"}]}]},
  {"on": 43, "send": [{"type": 44, "users": [{"user": 30, "fields": [[0, "pat"]], "devices": [[301, "Phone"]]}]}]},
  {"on": 36, "send": [{"type": 2, "status": 10, "request_id": "same"}]}]}})";

class PersonPageTest : public friendstest::FriendsServiceFixture {
protected:
    void SetUp() override
    {
        std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, root.native("Kestrun.qs2"));
        SkinStyle::setVariant(true);
        package = new SkinPackage(&cache);
        ASSERT_EQ(package->load(os::Path(wide("\\Kestrun.qs2")), ScreenKey{480, 800, 254}, false),
                  SkinPackage::loaded);
        app = std::make_unique<ScreenTestApplication>(&cache);
    }
    void TearDown() override
    {
        talks.reset();
        stopRun();
        app.reset();
        delete package;
        SkinStyle::releaseCurrent();
    }
    // Logged in, with the friends, the request, pat's user and anna's message in.
    bool logIn()
    {
        if (!startPeer(people))
            return false;
        Settings::instance().FriendsUserName.set(u"ann");
        Settings::instance().FriendsShowPublicPeople.set(true);
        // New friends keep the privacy the server gives them.
        Settings::instance().FriendsNewFriendsPrivacy.set(2);
        startRun();
        talks = std::make_unique<talks::TalkManager>(nullptr, service.get(), nullptr);
        service->setPassword(u"pw");
        service->turnOn();
        EXPECT_TRUE(waitForState(1));
        EXPECT_TRUE(port.pumpUntil([&] { return talks->findTalk(talks::TalkKey::ofFriend(10)) != nullptr; }));
        service->publicPeople().fetchUsers({301});
        EXPECT_TRUE(port.pumpUntil([&] {
            UserLookupRef lookup = service->userDirectory().lookup();
            return bool(lookup->findUser(30));
        }));
        return true;
    }
    friends::PersonPageServices services() const
    {
        friends::PersonPageServices s;
        s.talks = talks.get();
        return s;
    }
    using UserLookupRef = friends::UserLookupRef;

    ImageCache cache;
    test_support::PageContextFixture pages {cache};
    SkinPackage* package = nullptr;
    ScreenSizeBridge bridge{480, 800};
    std::unique_ptr<ScreenTestApplication> app;
    std::unique_ptr<talks::TalkManager> talks;
};

bool shown(const ui::Control* control)
{
    return control && !control->isHidden();
}

TEST_F(PersonPageTest, WhatEachRelationShows)
{
    if (!logIn())
        GTEST_SKIP() << "openssl could not make the test certificates";
    struct Case {
        const char* label;
        uint32_t user;
        uint32_t relation;
        bool status;
        bool edit;
        bool location;
        bool privacy;
        bool messages;
        bool devices;
        bool breakFriendship;
        bool editProfile;
        uint32_t request;
        const char* requestCaption;
    } cases[] = {
        {"friend", 10, 0, true, true, true, true, true, true, true, false, 4, ""},
        {"public", 30, 1, false, false, true, false, false, false, false, false, 0, "Send request"},
        {"own", 77, 2, true, false, false, false, false, true, false, true, 4, ""},
        {"unknown, asked", 50, 5, false, false, false, false, false, false, false, false, 1, "Cancel request"},
        {"unknown", 51, 5, false, false, false, false, false, false, false, false, 0, "Send request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        friends::PersonPage page(pages.context(), *service, services(), c.user, true);
        page.layout(480, 800);
        EXPECT_EQ(page.relation(), c.relation);
        EXPECT_EQ(shown(page.statusLabel()), c.status);
        EXPECT_EQ(shown(page.headerLabel()), c.status);
        // The header keeps the text it is made with.
        EXPECT_EQ(utf8(page.headerLabel()->text()), "unknown");
        EXPECT_EQ(shown(page.editButton()), c.edit);
        EXPECT_EQ(shown(page.locationButton()), c.location);
        EXPECT_EQ(shown(page.privacyButton()), c.privacy);
        EXPECT_EQ(shown(page.messagesButton()), c.messages);
        EXPECT_EQ(shown(page.devicesButton()), c.devices);
        EXPECT_EQ(shown(page.breakFriendshipButton()), c.breakFriendship);
        EXPECT_EQ(shown(page.editProfileButton()), c.editProfile);
        EXPECT_EQ(page.requestButtonState(), c.request);
        EXPECT_EQ(shown(page.requestButton()), c.request != 4 && c.request != 3);
        if (shown(page.requestButton())) {
            EXPECT_EQ(utf8(page.requestButton()->caption()), c.requestCaption);
        }
        EXPECT_FALSE(shown(page.acceptButton()));
    }
}

TEST_F(PersonPageTest, AFriendsSectionsAndDetails)
{
    if (!logIn())
        GTEST_SKIP() << "openssl could not make the test certificates";
    friends::PersonPage anna(pages.context(), *service, services(), 10, true);
    anna.layout(480, 800);
    EXPECT_EQ(utf8(anna.name()), "anna");
    EXPECT_EQ(utf8(anna.statusLabel()->text()), "online");
    EXPECT_TRUE(anna.avatarPicture()->active());
    // Privacy 2: not defined yet, with the closed icons.
    EXPECT_EQ(anna.privacyMode(), 2u);
    EXPECT_EQ(utf8(anna.privacyButton()->caption()), "You haven't defined privacy mode for anna yet");
    EXPECT_EQ(anna.privacyButton()->picture(0).namedId(), namedImage(NamedImage::pm_friends_privacy_closed).namedId());
    EXPECT_EQ(anna.privacyButton()->picture(2).namedId(),
              namedImage(NamedImage::pm_friends_privacy_closed_d).namedId());
    // Three devices: the count and one line each.
    EXPECT_EQ(utf8(anna.devicesButton()->value()), "3");
    EXPECT_EQ(utf8(anna.devicesButton()->caption()), "1. A\n2. B\n3. C");
    // Her unread message: the count in the icon and its text under its time.
    EXPECT_EQ(utf8(anna.messagesButton()->value()), "1");
    const std::string messages = utf8(anna.messagesButton()->caption());
    EXPECT_EQ(messages.rfind("Last message: ", 0), 0u) << messages;
    EXPECT_EQ(messages.substr(messages.size() - 6), "\nhello") << messages;
    // No position yet: the location cannot be opened.
    EXPECT_EQ(utf8(anna.locationButton()->caption()), "Location is unknown");
    EXPECT_TRUE(anna.locationButton()->isDisabled());
    // A friend opens folded: the rows hidden, the toggle shown; unfolded the set rows show,
    // the birth date 0 as the locale's 1970-01-01.
    EXPECT_TRUE(anna.detailsCollapsed());
    EXPECT_FALSE(shown(anna.valueLabel(2)));
    EXPECT_TRUE(shown(anna.detailsToggle()));
    anna.setDetailsCollapsed(false);
    EXPECT_TRUE(shown(anna.valueLabel(2)));
    EXPECT_EQ(utf8(anna.valueLabel(2)->text()), "Kestrel");
    os::String epoch;
    os::Locale::instance()->formatDate(os::DateTime(int64_t(0)), epoch, 0);
    EXPECT_EQ(utf8(anna.valueLabel(18)->text()), utf8(epoch));
    EXPECT_FALSE(shown(anna.valueLabel(1)));
    for (uint32_t field : {0u, 3u, 4u})
        EXPECT_EQ(anna.valueLabel(field), nullptr) << field;

    // Only field 4 set: nothing to unfold, so no toggle.
    friends::PersonPage ben(pages.context(), *service, services(), 12, true);
    ben.layout(480, 800);
    EXPECT_FALSE(shown(ben.detailsToggle()));
    EXPECT_EQ(utf8(ben.devicesButton()->caption()), "ben hasn't shared any devices");
    EXPECT_EQ(utf8(ben.devicesButton()->value()), "");

    // The own account.
    friends::PersonPage own(pages.context(), *service, services(), 77, false);
    EXPECT_EQ(utf8(own.statusLabel()->text()), "it's you");
    EXPECT_TRUE(own.avatarPicture()->active());
    EXPECT_EQ(utf8(own.devicesButton()->value()), "2");
}

TEST_F(PersonPageTest, TheTalkIsListenedToOnceFromTheFirstMessage)
{
    if (!logIn())
        GTEST_SKIP() << "openssl could not make the test certificates";
    // Ben has no talk: nothing to listen to.
    friends::PersonPage ben(pages.context(), *service, services(), 12, true);
    EXPECT_EQ(ben.listenedTalk(), nullptr);
    // His first message makes the talk; the next refresh listens to it, once.
    talks::Talk* talk = talks->findOrCreateTalk(talks::TalkKey::ofFriend(12), os::String(u"ben"));
    ASSERT_NE(talk, nullptr);
    const uint32_t before = talk->listenerCount();
    ben.refresh();
    EXPECT_EQ(talk->listenerCount(), before + 1);
    ben.refresh();
    ben.refresh();
    EXPECT_EQ(talk->listenerCount(), before + 1);
    {
        // Closed while the talk lives: the talk no longer calls the page.
        friends::PersonPage anna(pages.context(), *service, services(), 10, true);
        talks::Talk* annas = talks->findTalk(talks::TalkKey::ofFriend(10));
        ASSERT_NE(annas, nullptr);
        EXPECT_EQ(anna.listenedTalk(), annas);
        const uint32_t listening = annas->listenerCount();
        EXPECT_GE(listening, 1u);
        anna.refresh();
        EXPECT_EQ(annas->listenerCount(), listening);
    }
    EXPECT_LT(talks->findTalk(talks::TalkKey::ofFriend(10))->listenerCount(), 2u);
}

// A friend whose friendship breaks while the page is open: the page keeps the last data
// under relation 3 and offers a request.
TEST_F(PersonPageTest, AFriendGoneWhileThePageIsOpen)
{
    if (!logIn())
        GTEST_SKIP() << "openssl could not make the test certificates";
    friends::PersonPage anna(pages.context(), *service, services(), 10, true);
    ASSERT_EQ(anna.relation(), 0u);
    // The friends list's answer that removes her, as the session hands it over.
    service->friendsList().onFriendsUpdate(false, {}, {10});
    ASSERT_TRUE(port.pumpUntil([&] { return anna.relation() == 3; }));
    EXPECT_EQ(utf8(anna.name()), "anna");
    EXPECT_EQ(anna.requestButtonState(), 0u);
    EXPECT_TRUE(shown(anna.requestButton()));
    EXPECT_FALSE(shown(anna.privacyButton()));
}

// The entry points open the person page of users known on the device, by user id or by a
// public person's device; unknown users and devices open nothing here.
TEST_F(PersonPageTest, EntryPointsOpenThePagesOfKnownUsers)
{
    if (!logIn())
        GTEST_SKIP() << "openssl could not make the test certificates";
    std::vector<std::pair<uint32_t, uint32_t>> opened;  // user, relation
    friends::FriendsPagesContext context;
    context.service = service.get();
    context.services = services();
    std::vector<std::string> lookups;
    pages.modal.shows = [&](Window& ran) {
        Window* window = &ran;
        if (auto* lookup = dynamic_cast<friends::UserLookupPage*>(window)) {
            lookups.push_back(utf8(lookup->name()));
            return;
        }
        auto* page = dynamic_cast<friends::PersonPage*>(window);
        ASSERT_NE(page, nullptr);
        opened.emplace_back(page->userId(), page->relation());
    };
    const size_t requests = peer->lines({"friends_request"}).size();
    friends::showFriendsPage(pages.context(), context, wide("anna"), 10);
    friends::showFriendsPage(pages.context(), context, wide("pat"), 30);
    friends::showFriendsPage(pages.context(), context, wide("ann"), 77);
    EXPECT_EQ(opened, (std::vector<std::pair<uint32_t, uint32_t>>{{10, 0}, {30, 1}, {77, 2}}));
    EXPECT_TRUE(lookups.empty());
    opened.clear();
    EXPECT_TRUE(friends::showDeviceOwnerPage(pages.context(), context, 301));
    EXPECT_FALSE(friends::showDeviceOwnerPage(pages.context(), context, 101));
    EXPECT_FALSE(friends::showDeviceOwnerPage(pages.context(), context, 999));
    EXPECT_EQ(opened, (std::vector<std::pair<uint32_t, uint32_t>>{{30, 1}}));
    // Known users are opened without asking the server.
    ASSERT_TRUE(flush());
    EXPECT_EQ(peer->lines({"friends_request"}).size(), requests);
    // Eve is not known on the device: the lookup page asks for her profile.
    friends::showFriendsPage(pages.context(), context, wide("eve"), 50);
    EXPECT_EQ(lookups, std::vector<std::string>{"eve"});
    EXPECT_EQ(opened.size(), 1u);
    ASSERT_TRUE(peer->waitFor({"\"friends_request\": {\"type\": 32,", "\"user\": 50"}));
}

// The server ends the session while anna's and pat's pages are open (it answers the next
// request with "Session expired"): each page is dimmed under the notice, every pixel under
// it with its red, green and blue halved (checked with PIL), pat's "Send request" button at
// the bottom too, until the next login, which takes the notice away from the same controls.
TEST_F(PersonPageTest, ASessionClosedByTheServerDimsTheOpenPage)
{
    if (std::system((std::string(KESTRUN_PEER_PYTHON) + " -c 'import PIL' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "python3-PIL is not installed";
    if (!logIn())
        GTEST_SKIP() << "openssl could not make the test certificates";
    friends::PersonPage page(pages.context(), *service, services(), 10, true);
    friends::PersonPage pat(pages.context(), *service, services(), 30, true);
    for (friends::PersonPage* open : {&page, &pat}) {
        open->layout(480, 800);
        open->onShown();
        ASSERT_EQ(open->unavailableOverlay(), nullptr);
    }
    ASSERT_FALSE(pat.requestButton()->isHidden());
    friends::SectionButton* location = page.locationButton();

    service->removeFriend(12);
    ASSERT_TRUE(port.pumpUntil([&] { return service->state() != 1; }));
    for (friends::PersonPage* open : {&page, &pat}) {
        SCOPED_TRACE(utf8(open->title()));
        auto frame = [&] {
            auto canvas = std::make_unique<os::Canvas>(os::format32, 480, 800);
            canvas->fill(0xFF000000);
            open->paint(*canvas);
            return canvas;
        };
        ASSERT_NE(open->unavailableOverlay(), nullptr);
        EXPECT_TRUE(open->rootControl()->isDisabled());
        const gfx::Rect plate = open->unavailableOverlay()->child(0)->getRect();
        const gfx::Rect dimmed = open->unavailableOverlay()->getRect();
        const std::string name = std::to_string(open->relation());
        open->unavailableOverlay()->setHidden(true);
        const std::string before = goldenpicture::writeFrame(*frame(), root.native("person-before-" + name + ".png"));
        open->unavailableOverlay()->setHidden(false);
        const std::string after = goldenpicture::writeFrame(*frame(), root.native("person-after-" + name + ".png"));
        // The notice covers the client area; the dialog background's dithered margins beside
        // it are drawn afresh at every paint, so only the pixels under it are compared.
        long undimmed = -1;
        EXPECT_EQ(dimmedtest::notHalvedUnderNotice(KESTRUN_PEER_PYTHON, root.native(""), before, after, plate, dimmed,
                                                   undimmed, false),
                  0);
        EXPECT_GT(undimmed, 0);
    }

    // Until the next login: the notice goes with the state, and anna is a friend again once
    // the friends list has come in with it.
    service->turnOff();
    EXPECT_NE(page.unavailableOverlay(), nullptr);
    service->setPassword(u"pw");
    service->turnOn();
    ASSERT_TRUE(waitForState(1));
    EXPECT_EQ(page.unavailableOverlay(), nullptr);
    EXPECT_FALSE(page.rootControl()->isDisabled());
    EXPECT_EQ(page.locationButton(), location);
    EXPECT_TRUE(port.pumpUntil([&] { return page.relation() == 0; }));
}

void click(friends::PersonPage& page, ui::Control* control)
{
    ASSERT_NE(control, nullptr);
    page.onNotify(control, ui::ControlNotification(ui::ControlNotification::clicked, control));
}

// What a modal run of the page's text input saw, and the answer it gave.
struct InputRun {
    std::string title;
    std::string text;
    uint32_t maximumLength = 0;
    bool requiresText = false;
};

// Sending a request asks for its text and shows "Cancel request" at once; cancelling asks
// first and a No sends nothing; a Yes cancels on the server.
TEST_F(PersonPageTest, SendingAndCancellingARequest)
{
    if (!logIn())
        GTEST_SKIP() << "openssl could not make the test certificates";
    std::vector<InputRun> inputs;
    std::vector<std::string> questions;
    const char16_t* answerText = u"hi pat";
    bool yes = false;
    friends::PersonPageServices s = services();
    pages.modal.shows = [&](Window& ran) {
        Window* window = &ran;
        auto* dialog = dynamic_cast<ui::TextInputDialog*>(window);
        ASSERT_NE(dialog, nullptr);
        inputs.push_back({utf8(dialog->title()), utf8(dialog->text()), dialog->maximumLength(), dialog->requiresText()});
        if (answerText) {
            dialog->setText(os::String(answerText));
            dialog->accept();
        } else {
            dialog->cancel();
        }
    };
    s.askYesNo = [&](const os::String& question) {
        questions.push_back(utf8(question));
        return yes;
    };
    friends::PersonPage pat(pages.context(), *service, s, 30, true);
    pat.layout(480, 800);
    ASSERT_EQ(pat.requestButtonState(), 0u);

    // Cancelled: nothing sent, the button as it was.
    answerText = nullptr;
    click(pat, pat.requestButton());
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].title, "Friendship request for pat");
    EXPECT_EQ(inputs[0].text,
              "Please accept me as your Kestrun friend so we can exchange our locations and chat online.");
    EXPECT_EQ(inputs[0].maximumLength, 512u);
    EXPECT_TRUE(inputs[0].requiresText);
    EXPECT_EQ(pat.requestButtonState(), 0u);

    answerText = u"hi pat";
    click(pat, pat.requestButton());
    EXPECT_EQ(pat.requestButtonState(), 1u);
    EXPECT_EQ(utf8(pat.requestButton()->caption()), "Cancel request");
    ASSERT_TRUE(peer->waitFor({"\"friends_request\": {\"type\": 5,", "\"user\": 30", "\"message\": \"hi pat\""}));

    // No: the request stays.
    click(pat, pat.requestButton());
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Do you really want to cancel your request for a friendship with pat?");
    EXPECT_EQ(pat.requestButtonState(), 1u);
    yes = true;
    click(pat, pat.requestButton());
    EXPECT_EQ(pat.requestButtonState(), 0u);
    EXPECT_EQ(utf8(pat.requestButton()->caption()), "Send request");
    ASSERT_TRUE(peer->waitFor({"\"friends_request\": {\"type\": 35,", "\"user\": 30"}));
    ASSERT_TRUE(flush());
    EXPECT_EQ(peer->lines({"\"friends_request\": {\"type\": 35,"}).size(), 1u);
    EXPECT_EQ(peer->lines({"\"friends_request\": {\"type\": 5,"}).size(), 1u);
    EXPECT_EQ(inputs.size(), 2u);
}

// Renaming asks with the current name and requires a text that is not blank; Ok sends the
// name. The privacy menu's choice is sent once; the mode already set sends nothing.
TEST_F(PersonPageTest, RenamingAndPrivacy)
{
    if (!logIn())
        GTEST_SKIP() << "openssl could not make the test certificates";
    std::vector<InputRun> inputs;
    std::vector<std::string> menus;
    uint16_t menuCommand = friends::PrivacyMenu::exactCommand;
    friends::PersonPageServices s = services();
    pages.modal.shows = [&](Window& ran) {
        Window* window = &ran;
        if (auto* menu = dynamic_cast<ui::PopupMenu*>(window)) {
            menus.push_back("menu");
            menu->choose(menuCommand);
            return;
        }
        auto* dialog = dynamic_cast<ui::TextInputDialog*>(window);
        ASSERT_NE(dialog, nullptr);
        inputs.push_back({utf8(dialog->title()), utf8(dialog->text()), dialog->maximumLength(), dialog->requiresText()});
        dialog->setText(os::String(u"Annie"));
        dialog->accept();
    };
    friends::PersonPage anna(pages.context(), *service, s, 10, true);
    anna.layout(480, 800);

    click(anna, anna.editButton());
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].title, "Enter new friend name");
    EXPECT_EQ(inputs[0].text, "anna");
    EXPECT_EQ(inputs[0].maximumLength, 256u);
    EXPECT_TRUE(inputs[0].requiresText);
    ASSERT_TRUE(peer->waitFor({"\"friends_request\": {\"type\": 39,", "\"user\": 10", "\"name\": \"Annie\""}));

    // A blank name cannot be accepted: the dialog's Ok is disabled while the text is blank.
    {
        ui::KeyboardTextInputDialog dialog(os::String(u"Enter new friend name"), os::String(u"anna"), 256, 0, true);
        dialog.setRequireText(true);
        dialog.layout(480, 800);
        ASSERT_NE(dialog.rightButton(), nullptr);
        for (const char16_t* text : {u"", u"   ", u"\t "}) {
            dialog.setText(os::String(text));
            EXPECT_TRUE(dialog.rightButton()->isDisabled()) << utf8(os::String(text));
        }
        dialog.setText(os::String(u" x "));
        EXPECT_FALSE(dialog.rightButton()->isDisabled());
    }

    const size_t privacyBefore = peer->lines({"\"friends_request\": {\"type\": 4,"}).size();
    click(anna, anna.privacyButton());
    ASSERT_EQ(menus, std::vector<std::string>{"menu"});
    ASSERT_TRUE(peer->waitFor({"\"friends_request\": {\"type\": 4,", ", 10, 1]"}));
    // The mode the page shows sends nothing.
    anna.setPrivacyMode(anna.privacyMode());
    // A menu left without a choice sends nothing either.
    menuCommand = 0;
    click(anna, anna.privacyButton());
    EXPECT_EQ(menus.size(), 2u);
    ASSERT_TRUE(flush());
    EXPECT_EQ(peer->lines({"\"friends_request\": {\"type\": 4,"}).size(), privacyBefore + 1);
}

// The state 2 button does nothing; the details toggle and frame fold and unfold; break
// friendship only after Yes; devices, messages and the location open what they show.
TEST_F(PersonPageTest, TheOtherActions)
{
    if (!logIn())
        GTEST_SKIP() << "openssl could not make the test certificates";
    std::vector<std::string> windows;
    std::vector<std::string> talksOpened;
    std::vector<std::string> questions;
    std::vector<int64_t> positions;
    bool yes = false;
    friends::PersonPageServices s = services();
    pages.modal.shows = [&](Window& ran) {
        Window* window = &ran;
        if (dynamic_cast<friends::DevicesPage*>(window))
            windows.push_back("devices");
        else
            windows.push_back("other");
    };
    s.askYesNo = [&](const os::String& question) {
        questions.push_back(utf8(question));
        return yes;
    };
    s.openTalk = [&](const os::String& name, const talks::TalkKey& key) {
        talksOpened.push_back(utf8(name) + (key.equals(talks::TalkKey::ofFriend(10)) ? " friend 10" : " other"));
    };
    s.openPosition = [&](int64_t device, const os::String&, const gfx::Point&) { positions.push_back(device); };

    friends::PersonPage anna(pages.context(), *service, s, 10, true);
    anna.layout(480, 800);
    click(anna, anna.devicesButton());
    EXPECT_EQ(windows, std::vector<std::string>{"devices"});
    click(anna, anna.messagesButton());
    EXPECT_EQ(talksOpened, std::vector<std::string>{"anna friend 10"});
    // No position: the location opens nothing.
    click(anna, anna.locationButton());
    EXPECT_TRUE(positions.empty());

    EXPECT_TRUE(anna.detailsCollapsed());
    click(anna, anna.detailsToggle());
    EXPECT_FALSE(anna.detailsCollapsed());
    EXPECT_TRUE(shown(anna.valueLabel(2)));
    click(anna, anna.detailsToggle());
    EXPECT_TRUE(anna.detailsCollapsed());
    EXPECT_FALSE(shown(anna.valueLabel(2)));

    // Break friendship: No sends nothing, Yes the break.
    click(anna, anna.breakFriendshipButton());
    ASSERT_EQ(questions, std::vector<std::string>{"Are you sure you want to break a friendship with anna?"});
    ASSERT_TRUE(flush());
    EXPECT_TRUE(peer->lines({"\"friends_request\": {\"type\": 36,"}).empty());
    yes = true;
    click(anna, anna.breakFriendshipButton());
    ASSERT_TRUE(peer->waitFor({"\"friends_request\": {\"type\": 36,", "\"user\": 10"}));
    EXPECT_EQ(windows.size(), 1u);
}

TEST_F(PersonPageTest, ARejectedRequestsButtonDoesNothing)
{
    if (!logIn())
        GTEST_SKIP() << "openssl could not make the test certificates";
    int modalRuns = 0;
    friends::PersonPageServices s = services();
    pages.modal.shows = [&](Window&) { ++modalRuns; };
    s.askYesNo = [&](const os::String&) {
        ++modalRuns;
        return true;
    };
    // Zed (52) rejected ann's request.
    friends::PersonPage eve(pages.context(), *service, s, 52, true);
    eve.layout(480, 800);
    ASSERT_EQ(eve.requestButtonState(), 2u);
    EXPECT_EQ(utf8(eve.requestButton()->caption()), "Your request was rejected");
    EXPECT_TRUE(eve.requestButton()->isDisabled());
    click(eve, eve.requestButton());
    EXPECT_EQ(modalRuns, 0);
    EXPECT_EQ(eve.requestButtonState(), 2u);
}

// A received request shows Accept and Reject instead of the request button; each sends
// its answer and the page follows the answered request.
TEST_F(PersonPageTest, AcceptAndRejectAnswerAReceivedRequest)
{
    if (!logIn())
        GTEST_SKIP() << "openssl could not make the test certificates";
    struct Case {
        uint32_t user;
        bool accept;
        const char* answer;
        uint32_t stateAfter;
    } cases[] = {{53, true, "\"answer\": 1", 4}, {54, false, "\"answer\": 0", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        friends::PersonPage page(pages.context(), *service, services(), c.user, true);
        page.layout(480, 800);
        ASSERT_EQ(page.requestButtonState(), 3u);
        EXPECT_TRUE(shown(page.acceptButton()));
        EXPECT_TRUE(shown(page.rejectButton()));
        EXPECT_FALSE(shown(page.requestButton()));
        // Both soft buttons show in a frame of the whole page.
        for (ui::Control* button : {static_cast<ui::Control*>(page.acceptButton()),
                                    static_cast<ui::Control*>(page.rejectButton())}) {
            const gfx::Rect r = button->getRect();
            const std::string path = paintedarea::pathOf(*button);
            EXPECT_TRUE(r.maxX - r.minX > 40 && r.maxY - r.minY > 20 && r.minY >= 0 && r.maxY <= 800) << path;
            EXPECT_NE(paintedarea::paintedArea(page, *button, false, r), paintedarea::paintedArea(page, *button, true, r))
                << "the button's rectangle paints the same without it\n" << path;
        }
        click(page, c.accept ? page.acceptButton() : page.rejectButton());
        EXPECT_EQ(page.requestButtonState(), c.stateAfter);
        EXPECT_FALSE(shown(page.acceptButton()));
        ASSERT_TRUE(peer->waitFor({"\"friends_request\": {\"type\": 6,", "\"user\": " + std::to_string(c.user),
                                   c.answer}));
    }
}

TEST(PersonPageTexts, ProfileValues)
{
    struct Case {
        uint32_t field;
        friends::ProfileField value;
        const char* text;
    } cases[] = {
        {5, {os::String(), true, -1, true}, "Male"},
        {5, {os::String(), false, -1, true}, "Female"},
        {8, {os::String(), false, -5, true}, "-5"},
        {8, {os::String(), false, INT32_MIN, true}, "-2147483648"},
        {2, {os::String(u"Kestrel"), false, -1, true}, "Kestrel"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8(friends::PersonPage::profileValueText(c.field, c.value)), c.text) << c.field;
    // Birth dates over the whole 32-bit range give a date each.
    for (int32_t seconds : {INT32_MIN, -1, 0, 1, INT32_MAX}) {
        friends::ProfileField date{os::String(), false, seconds, true};
        EXPECT_FALSE(friends::PersonPage::profileValueText(18, date).isEmpty()) << seconds;
    }
}

}  // namespace personpagetest
