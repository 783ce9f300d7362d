// The friends and message notice balloons with the built-in skin on a real screen under the
// test's clock: their rows and buttons, what each button does to the pending notices and
// the pages, the number a call dials, the wrap at three quarters of the screen width, the
// hide time, and hostile names, numbers and records from the online services.

#include "screens/map/NoticeBalloons.h"
#include "skin/images/CachedImage.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"

#include "os/text/Translator.h"
#include "support/Text.h"
#include "ui/GoldenPicture.h"
#include "ui/ScreenFixture.h"
#include "ui/controls/ControlEvent.h"
#include "ui/layout/GridLayout.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ImageButtonBase.h"
#include "ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace noticeballoonstest {

// Drives the friends and message notice balloons through their public entry points and checks what
// appears on a laid-out 480 by 800 screen. A test queues notices in the recording service, calls
// the show function, finds the balloon in the screen's control tree and sends it clicks. The
// service answers from plain queues and flags and writes the actions it receives into one ordered
// list of strings, which the tests compare whole. The slot joins both sides: it hands out the
// service and forwards balloons to the screen, noting where and how often they were shown.
// Settings must exist before the screen fixture starts, and the slot must go before the screen it
// refers to.
class RecordingNotices : public NoticeServices {
public:
    // Both queues are first in, first out: tests push at the back and the take methods remove from
    // the front, so the order of pushing decides which notice the next balloon shows.
    std::deque<friends::FriendsItem> friendNotices;
    std::deque<os::RefPtr<MessageNoticeRecord>> messageNotices;
    bool receives = true;
    bool knownFriend = false;
    // One line per recorded action, in order of arrival. Comparing the whole vector also catches
    // an extra or missing action, not just a wrong one.
    std::vector<std::string> calls;

    // Removes exactly one notice. With an empty queue it returns false and leaves item untouched.
    bool takeFriendNotice(friends::FriendsItem& item) override
    {
        if (friendNotices.empty())
            return false;
        item = friendNotices.front();
        friendNotices.pop_front();
        return true;
    }
    // Logs the clearing even when the queue was already empty, so the log tells that the request
    // came, not that something was dropped.
    void clearFriendNotices() override
    {
        friendNotices.clear();
        calls.push_back("clear friends");
    }
    void showFriendsPage(const os::String& name, uint32_t id) override
    {
        calls.push_back("friends page " + utf8(name) + " " + std::to_string(id));
    }
    // Succeeds only when knownFriend is set and the id is 77, the id that message() puts in its
    // records. One flag therefore switches between a sender with a place and one without, and on
    // failure the two points stay unwritten.
    bool friendPlace(uint32_t userId, gfx::Point& position, gfx::Point& place) override
    {
        if (!knownFriend || userId != 77)
            return false;
        position = {1000, 2000};
        place = {1010, 2020};
        return true;
    }
    bool canReceiveMessages() override { return receives; }
    os::RefPtr<MessageNoticeRecord> takeMessageNotice() override
    {
        if (messageNotices.empty())
            return {};
        // The reference is copied before the pop, so the record outlives its removal from the
        // queue.
        os::RefPtr<MessageNoticeRecord> first = messageNotices.front();
        messageNotices.pop_front();
        return first;
    }
    void clearMessageNotices() override
    {
        messageNotices.clear();
        calls.push_back("clear messages");
    }
    void openTalk(const os::String& name, const talks::TalkKey& key) override
    {
        calls.push_back("talk " + utf8(name) + " " + std::to_string(key.transport));
    }
    void showUserPosition(const gfx::Point& position, const os::String& name, const gfx::Point& place) override
    {
        calls.push_back("user " + utf8(name) + " " + std::to_string(position.x) + "," + std::to_string(position.y) +
                        " " + std::to_string(place.x) + "," + std::to_string(place.y));
    }
    void showMessageLocation(const os::String& name, const os::String& text, const gfx::Point& point) override
    {
        calls.push_back("place " + utf8(name) + " " + utf8(text) + " " + std::to_string(point.x) + "," +
                        std::to_string(point.y));
    }
    void call(const os::String& number) override { calls.push_back("call " + utf8(number)); }
};

// A real screen under the test's clock as the balloons' slot.
class ScreenSlot : public NoticeBalloonHost {
public:
    explicit ScreenSlot(ui::Screen& screen)
        : m_screen(screen)
    {
    }
    NoticeServices& noticeServices() override { return notices; }
    int32_t balloonScreenWidth() const override { return width; }
    // The anchor and the count are noted before the screen is asked to show anything, so a shown
    // count of 0 proves that no balloon was even requested.
    void showMessageBalloon(int32_t x, int32_t y, ui::Control* content, ui::Control* focus) override
    {
        anchor = {x, y};
        ++shown;
        m_screen.showMessageBalloon(x, y, content, focus);
    }
    void hideNoticeBalloon() override { m_screen.hideBalloon(); }

    RecordingNotices notices;
    // Matches the width the fixture lays the screen out with. The wrap test's limit of three
    // quarters, 360 pixels, is computed from the same 480.
    int32_t width = 480;
    gfx::Point anchor;
    int shown = 0;

private:
    // Not owned. The screen must outlive the slot, which is why TearDown resets the slot first.
    ui::Screen& m_screen;
};

class NoticeBalloonsTest : public ScreenFixture {
protected:
    // The order matters: settings left by an earlier test are destroyed, an empty settings file is
    // written, and only then are the settings initialised and the base fixture started. The screen
    // comes after the base fixture, and the slot last because it keeps a reference to the screen.
    void SetUp() override
    {
        SettingsRegistry::destroy();
        Settings::destroy();
        const std::string folder = root.data("Software/Brask/Kestrun Navigator/");
        root.makeFolder(folder);
        root.writeFile(folder + "settings.001.ini", "");
        Settings::initialize();
        ScreenFixture::SetUp();
        screen = std::make_unique<ProbeScreen>(log);
        screen->layout(480, 800);
        slot = std::make_unique<ScreenSlot>(*screen);
        // The odd height makes the expected centre a rounded one: 400 + 56 / 2 = 428 across and
        // 101 + 57 / 2 = 129 down.
        button.setBounds(gfx::Point{400, 101}, ui::ControlSize{56, 57});
    }
    // Undoes SetUp from the end: slot, screen, base fixture, then the settings, so that the next
    // test starts without values changed here.
    void TearDown() override
    {
        slot.reset();
        screen.reset();
        ScreenFixture::TearDown();
        SettingsRegistry::destroy();
        Settings::destroy();
    }
    // Null when the screen has no balloon, or has one without a NoticeBalloon inside. The pointer
    // is good only while that balloon is up, so tests fetch it again after each new notice.
    NoticeBalloon* shownBalloon() const
    {
        ui::Control* balloon = screen->balloon();
        if (!balloon)
            return nullptr;
        // The screen's frame holds the content somewhere below it.
        return findBalloon(balloon);
    }
    // Searches depth first, testing a control before its children, and returns the first match.
    static NoticeBalloon* findBalloon(ui::Control* control)
    {
        if (auto* notice = dynamic_cast<NoticeBalloon*>(control))
            return notice;
        for (uint32_t i = 0; i < control->childCount(); ++i)
            if (NoticeBalloon* found = findBalloon(control->child(i)))
                return found;
        return nullptr;
    }
    // A click of one of the balloon's buttons, as the screen hands it to the balloon.
    static void click(NoticeBalloon& balloon, ui::Control* sender)
    {
        ui::ControlEvent event(ui::ControlEvent::Click);
        event.notify(ui::ControlNotification::clicked, sender);
        balloon.handleEvent(event);
    }
    static std::string caption(ui::Button* button) { return utf8(button->caption()); }
    // Two pairs of direction and state give a balloon in these tests: 1 and 1 for a friend who
    // agreed, 0 and 0 for someone who asks.
    static friends::FriendsItem item(uint8_t direction, uint8_t state, const char16_t* name, uint32_t id = 5)
    {
        friends::FriendsItem i;
        i.direction = direction;
        i.state = state;
        i.name = name;
        i.userId = id;
        return i;
    }
    // Transport 0 gives a text message with a call button, 2 a friends message. The address is
    // written with spaces, brackets and hyphens on purpose, so that a dialled number shows the
    // filtering. The coordinates are filled in every time; only the flag says whether they count.
    static os::RefPtr<MessageNoticeRecord> message(uint32_t transport, const char16_t* sender, const char16_t* text,
                                                   bool coordinates = false)
    {
        os::RefPtr<MessageNoticeRecord> m(new MessageNoticeRecord);
        m->key.transport = transport;
        m->key.userId = 77;
        m->key.address = u"+7 (912) 345-67-89";
        m->senderName = sender;
        m->text = text;
        m->hasCoordinates = coordinates;
        m->coordinates = {300, 400};
        return m;
    }

    std::unique_ptr<ProbeScreen> screen;
    std::unique_ptr<ScreenSlot> slot;
    ui::Control button{nullptr, 0};
};

// Anna's notice is taken first, leaving Bob's. "View" opens her page and must not touch the queue.
// Carol is then added behind Bob, so the second balloon shows Bob while Carol still waits, and
// "Hide" has something left to drop.
TEST_F(NoticeBalloonsTest, AFriendsAnswerShowsItsTextTitleAndButtonsAtTheFriendsButton)
{
    slot->notices.friendNotices.push_back(item(1, 1, u"Anna", 42));
    slot->notices.friendNotices.push_back(item(0, 0, u"Bob"));
    showFriendNotice(*slot, cache, button);
    NoticeBalloon* balloon = shownBalloon();
    ASSERT_NE(balloon, nullptr);
    EXPECT_EQ(slot->anchor.x, 400 + 28);
    EXPECT_EQ(slot->anchor.y, 101 + 28);
    EXPECT_EQ(utf8(balloon->titleLabel()->text()), utf8(os::Translator::instance().translate(u"Kestrun.Friends")));
    EXPECT_EQ(utf8(balloon->textLabel()->text()), "Anna has agreed to be your friend!");
    EXPECT_EQ(caption(balloon->dismissButton()), "Hide");
    EXPECT_EQ(caption(balloon->acceptButton()), "View");
    EXPECT_LT(balloon->dismissButton()->getRect().minX, balloon->acceptButton()->getRect().minX);
    EXPECT_TRUE(balloon->headerButton()->isHidden());
    // One notice was taken: Bob still waits.
    EXPECT_EQ(slot->notices.friendNotices.size(), 1u);
    click(*balloon, balloon->acceptButton());
    EXPECT_EQ(screen->balloon(), nullptr);
    EXPECT_EQ(slot->notices.calls, std::vector<std::string>{"friends page Anna 42"});
    EXPECT_EQ(slot->notices.friendNotices.size(), 1u);

    // "Hide" drops every pending friends notice.
    slot->notices.friendNotices.push_back(item(0, 0, u"Carol"));
    showFriendNotice(*slot, cache, button);
    balloon = shownBalloon();
    ASSERT_NE(balloon, nullptr);
    EXPECT_EQ(utf8(balloon->textLabel()->text()), "Bob wants to be your friend!");
    click(*balloon, balloon->dismissButton());
    EXPECT_EQ(screen->balloon(), nullptr);
    EXPECT_TRUE(slot->notices.friendNotices.empty());
}

// The bad pairs mix known values wrongly, such as 0 with 1, or go out of range, such as 255 with
// 255. Each must still leave the queue, or it would block the notices behind it.
TEST_F(NoticeBalloonsTest, UnknownFriendsItemsAreTakenAndShowNothing)
{
    for (const friends::FriendsItem& bad : {item(1, 3, u"Anna"), item(0, 1, u"Anna"), item(1, 0, u"Anna"),
                                            item(2, 1, u"Anna"), item(255, 255, u"Anna")}) {
        slot->notices.friendNotices.push_back(bad);
        showFriendNotice(*slot, cache, button);
        EXPECT_TRUE(slot->notices.friendNotices.empty());
        EXPECT_EQ(slot->shown, 0);
    }
    // Nothing pending: nothing happens.
    showFriendNotice(*slot, cache, button);
    EXPECT_EQ(slot->shown, 0);
}

TEST_F(NoticeBalloonsTest, HostileNamesAreTextAndLongOnesAreCut)
{
    std::u16string name;
    // Repeats a right-to-left override, a percent sign and an n, so "%n" occurs in every group of
    // three characters, 10000 characters in all.
    for (int i = 0; i < 10000; ++i)
        name += (i % 3 == 0) ? u'\u202E' : (i % 3 == 1 ? u'%' : u'n');
    slot->notices.friendNotices.push_back(item(0, 0, name.c_str()));
    showFriendNotice(*slot, cache, button);
    NoticeBalloon* balloon = shownBalloon();
    ASSERT_NE(balloon, nullptr);
    const os::String text = balloon->textLabel()->text();
    // The format's own words survive, the name is cut and no "%n" was interpreted.
    EXPECT_NE(utf8(text).find("wants to be your friend!"), std::string::npos);
    // The limit covers the format's words and the cut name together, far below the 10000
    // characters put in.
    EXPECT_LT(text.length(), 300u);
    // Nothing is compared here: the paint only has to get through such a text. The temporary
    // canvas lives until the end of the statement.
    screen->paint(*std::make_unique<os::Canvas>(os::Canvas::format32, 480, 800));
}

// Shows a long text and then a short one. The first must stay within the limit and grow in height,
// the second must be narrower, which shows that the limit is a maximum and not a fixed width.
TEST_F(NoticeBalloonsTest, TitleAndTextWrapAtThreeQuartersOfTheScreenWidth)
{
    const os::String longText(u"Meet me at the old mill by the river at seven tomorrow evening, bring the maps and "
                              u"the thermos, and do not forget the spare batteries for the radio please");
    slot->notices.messageNotices.push_back(message(2, u"Anna", longText.c_str()));
    showMessageNotice(*slot, cache, button);
    NoticeBalloon* balloon = shownBalloon();
    ASSERT_NE(balloon, nullptr);
    const int32_t u = SkinStyle::current()->pixelScale();
    ui::Label* text = balloon->textLabel();
    ASSERT_NE(text, nullptr);
    // Three quarters of 480 is 360, less 8 scaled pixels; at a scale of 1 that leaves 352.
    EXPECT_LE(text->width(), 480 * 3 / 4 - 8 * u);
    EXPECT_GT(text->height(), 2 * balloon->titleLabel()->height()) << "several lines";
    // Kept as a number because this balloon is hidden before the short one is measured.
    const int32_t wide = balloon->width();
    screen->hideBalloon();

    slot->notices.messageNotices.push_back(message(2, u"Anna", u"Hi"));
    showMessageNotice(*slot, cache, button);
    balloon = shownBalloon();
    ASSERT_NE(balloon, nullptr);
    EXPECT_LT(balloon->textLabel()->width(), text ? 480 * 3 / 4 - 8 * u : 0);
    EXPECT_LE(balloon->width(), wide);
}

// Four balloons share one log that is checked only at the end, so each click must add exactly one
// entry. A step inserted between them changes the expected list.
TEST_F(NoticeBalloonsTest, MessageButtonsAndWhatTheyOpen)
{
    RecordingNotices& n = slot->notices;
    // A text message: the call button; "Open" opens its talk.
    n.messageNotices.push_back(message(0, u"Ivan", u"Call me"));
    n.messageNotices.push_back(message(0, u"Olga", u"Later"));
    showMessageNotice(*slot, cache, button);
    NoticeBalloon* balloon = shownBalloon();
    ASSERT_NE(balloon, nullptr);
    EXPECT_EQ(caption(balloon->dismissButton()), "Ignore");
    EXPECT_EQ(caption(balloon->acceptButton()), "Open");
    EXPECT_FALSE(balloon->headerButton()->isHidden());
    EXPECT_EQ(utf8(os::String(balloon->headerButton()->normalImage().body.named.name)),
              "pm_message_balloon_call.png");
    ASSERT_NE(balloon->bodyButton(), nullptr);
    EXPECT_TRUE(balloon->bodyButton()->isHidden());
    click(*balloon, balloon->headerButton());
    EXPECT_EQ(screen->balloon(), nullptr);
    // "Ignore" on the next drops every pending message notice.
    n.messageNotices.push_back(message(2, u"Pavel", u"Hi"));
    // This balloon is Olga's, pushed before Pavel's, so "Ignore" still has Pavel's notice to
    // clear.
    showMessageNotice(*slot, cache, button);
    balloon = shownBalloon();
    ASSERT_NE(balloon, nullptr);
    click(*balloon, balloon->dismissButton());
    EXPECT_TRUE(n.messageNotices.empty());
    // A friends message from a friend with a known place, naming a place itself.
    n.knownFriend = true;
    n.messageNotices.push_back(message(2, u"Anna", u"Here", true));
    showMessageNotice(*slot, cache, button);
    balloon = shownBalloon();
    ASSERT_NE(balloon, nullptr);
    EXPECT_EQ(utf8(os::String(balloon->headerButton()->normalImage().body.named.name)),
              "pm_message_balloon_goto_user.png");
    EXPECT_FALSE(balloon->headerButton()->isHidden());
    EXPECT_FALSE(balloon->bodyButton()->isHidden());
    click(*balloon, balloon->bodyButton());
    // A friends message from someone without a known place: no header button.
    n.knownFriend = false;
    // The record carries user id 77 like the others; what makes this sender unplaced is the flag
    // cleared above, not the name.
    n.messageNotices.push_back(message(2, u"Stranger", u"Hello"));
    showMessageNotice(*slot, cache, button);
    balloon = shownBalloon();
    ASSERT_NE(balloon, nullptr);
    EXPECT_TRUE(balloon->headerButton()->isHidden());
    click(*balloon, balloon->acceptButton());
    EXPECT_EQ(n.calls, (std::vector<std::string>{"call +79123456789", "clear messages", "place Anna Here 300,400",
                                                 "talk Stranger 2"}));
    EXPECT_EQ(screen->balloon(), nullptr);
}

// A message may carry a place and an empty text. The label and the body button are then not
// created at all, unlike a text without coordinates, where the body button exists but is hidden.
// Code using either must allow for null.
TEST_F(NoticeBalloonsTest, CoordinatesWithoutTextGiveNoTextRowAndNoBodyButton)
{
    slot->notices.messageNotices.push_back(message(2, u"Anna", u"", true));
    showMessageNotice(*slot, cache, button);
    NoticeBalloon* balloon = shownBalloon();
    ASSERT_NE(balloon, nullptr);
    EXPECT_EQ(balloon->textLabel(), nullptr);
    EXPECT_EQ(balloon->bodyButton(), nullptr);
    // Asking for it anyway does nothing.
    balloon->showBodyButton(namedImage(NamedImage::pm_message_balloon_goto_coords),
                            namedImage(NamedImage::pm_message_balloon_goto_coords_p));
    EXPECT_EQ(balloon->bodyButton(), nullptr);
    // Two rows fewer than with a text: title, separator, buttons.
    EXPECT_EQ(balloon->layoutGrid()->rowCount(), 3u);
}

// In "8-800-CALL-NOW" the hyphens and letters fall out and 8800 remains. In "12+34" the plus is
// dropped because it does not lead. A lone plus has no digit, so nothing is dialled. A thousand
// digits pass uncut.
TEST_F(NoticeBalloonsTest, TheCallButtonDialsOnlyDigitsAndALeadingPlus)
{
    struct Case {
        std::u16string number;
        std::string dialled;
    } cases[] = {
        {u"+7 (912) 345-67-89", "call +79123456789"},
        {u"8-800-CALL-NOW", "call 8800"},
        {u"+", ""},
        {u"", ""},
        {u"letters only", ""},
        {u"12+34", "call 1234"},
        {std::u16string(1000, u'5'), "call " + std::string(1000, '5')},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty log, so a case that dials nothing can be checked as an
        // empty list.
        slot->notices.calls.clear();
        os::RefPtr<MessageNoticeRecord> m = message(0, u"Ivan", u"Call me");
        m->key.address = c.number.c_str();
        slot->notices.messageNotices.push_back(m);
        showMessageNotice(*slot, cache, button);
        NoticeBalloon* balloon = shownBalloon();
        ASSERT_NE(balloon, nullptr);
        click(*balloon, balloon->headerButton());
        EXPECT_EQ(slot->notices.calls, c.dialled.empty() ? std::vector<std::string>{}
                                                          : std::vector<std::string>{c.dialled})
            << utf8(os::String(c.number.c_str()));
    }
}

// A setting above zero is the time in seconds, and 0 falls back to 30.
TEST_F(NoticeBalloonsTest, TheBalloonHidesAfterTheHideTimeOrThirtySeconds)
{
    struct Case {
        int32_t setting;
        uint64_t seconds;
    } cases[] = {{10, 10}, {4, 4}, {0, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        Settings::instance().HideMenuTime.set(c.setting);
        slot->notices.friendNotices.push_back(item(0, 0, u"Anna"));
        showFriendNotice(*slot, cache, button);
        ASSERT_NE(shownBalloon(), nullptr);
        // The clock counts milliseconds. For a setting of 4 it moves 3999, when the balloon must
        // still be up, and then 1 more, when it must be gone, which pins the limit to the
        // millisecond.
        app->clock.advance(c.seconds * 1000 - 1);
        EXPECT_NE(screen->balloon(), nullptr);
        app->clock.advance(1);
        EXPECT_EQ(screen->balloon(), nullptr);
    }
}

TEST_F(NoticeBalloonsTest, TheButtonsShowTheirCaptionsBesideTheirIconsOnThePlates)
{
    slot->notices.messageNotices.push_back(message(2, u"Anna", u"See you"));
    showMessageNotice(*slot, cache, button);
    NoticeBalloon* balloon = shownBalloon();
    ASSERT_NE(balloon, nullptr);
    // The screen as painted, then again with one caption taken away: the caption is drawn,
    // inside its own button, and the button is as tall as its icon.
    auto painted = [&] {
        auto out = std::make_unique<os::Canvas>(os::Canvas::format32, 480, 800);
        out->fillRect(gfx::Rect{0, 0, 480, 800}, 0xFF204060u);
        screen->paint(*out);
        return out;
    };
    const std::unique_ptr<os::Canvas> whole = painted();
    // Without the environment variable no file is written. When it is set, its value is the path
    // the frame goes to, and the checks run as usual.
    if (const char* keep = std::getenv("KESTRUN_BALLOON_PICTURE"))
        goldenpicture::writeFrame(*whole, keep);
    for (ui::Button* b : {balloon->dismissButton(), balloon->acceptButton()}) {
        const os::String shown = b->caption();
        SCOPED_TRACE(utf8(shown));
        const gfx::Rect r = b->getRect();
        ImageRef icon = cache.get(b == balloon->dismissButton() ? namedImage(NamedImage::pm_close_menu_popup)
                                                                 : namedImage(NamedImage::pm_ok_popup));
        ASSERT_TRUE(icon);
        // Allows the button to be up to two pixels shorter than its icon.
        EXPECT_GE(r.maxY - r.minY, icon->canvas.height() - 2);
        b->setCaption(os::String());
        const std::unique_ptr<os::Canvas> without = painted();
        // Put back before the next button's turn. Otherwise the second comparison with the whole
        // frame would also count the first button's missing caption, as pixels outside.
        b->setCaption(shown);
        uint64_t inside = 0, outside = 0;
        for (int32_t y = 0; y < 800; ++y)
            for (int32_t x = 0; x < 480; ++x) {
                if (whole->bitmap().pixelRGB(x, y) == without->bitmap().pixelRGB(x, y))
                    continue;
                // The right and bottom edges are exclusive, so a pixel at maxX already counts as
                // outside.
                const bool in = x >= r.minX && x < r.maxX && y >= r.minY && y < r.maxY;
                ++(in ? inside : outside);
            }
        // A few stray pixels are not enough to count as a drawn caption. The zero outside also
        // shows that removing a caption moved nothing else on the screen.
        EXPECT_GT(inside, 20u);
        EXPECT_EQ(outside, 0u);
    }
    // Dismiss on the left, accept on the right, side by side.
    EXPECT_LE(balloon->dismissButton()->getRect().maxX, balloon->acceptButton()->getRect().minX);
}

} // namespace noticeballoonstest
