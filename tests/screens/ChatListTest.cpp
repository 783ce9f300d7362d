// The chat list's model and the talk dialog's composer, on the built-in skin where pictures
// and fonts matter, with real talks and a real talk manager.
#include "screens/talks/ChatListModel.h"

#include "screens/map/MapCommand.h"
#include "screens/talks/PositionSourcePicker.h"
#include "screens/talks/TalkDialog.h"

#include "services/talks/TalkManager.h"

#include "gfx/Canvas.h"
#include "gps/ValueFormat.h"
#include "os/sys/HostBridge.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "ui/Application.h"
#include "ui/forms/TextEdit.h"
#include "ui/keyboard/KeyboardLayout.h"
#include "ui/keyboard/MultiLayoutKeyboard.h"
#include "ui/menus/MenuWindow.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ImagePanel.h"
#include "ui/widgets/Label.h"

#include "os/TempDeviceRoot.h"
#include "support/PageContextFixture.h"
#include "support/ScreenHarness.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace chatlisttest {

using talks::FriendsDataRecord;

// The bare 1 passed as flags in many tests below acts as the incoming bit alone, and 0 marks an
// outgoing message.
constexpr uint32_t incomingUnread = FriendsDataRecord::incoming | FriendsDataRecord::unread;
constexpr int64_t baseTime = 1700000000;

// Leaves requestId at its default. A test that needs a pending record passes message id 0 and sets
// requestId itself, because such a record is known by its request until it has a message id.
FriendsDataRecord message(uint64_t id, int64_t time, uint32_t flags, const char16_t* text = u"m")
{
    FriendsDataRecord record;
    record.messageId = id;
    record.time = os::DateTime(time);
    record.flags = flags;
    record.text = text;
    return record;
}

// Counts the pages the list asks for.
class CountingHistory : public talks::HistoryRequest {
public:
    // Only counts and delivers nothing, so the list stays as the test built it and repeated
    // requests can be told apart.
    void fetchMore() override { ++fetches; }
    int fetches = 0;
};

// Accepts every text message and keeps them.
class PhoneBridge : public os::HostBridge {
public:
    // Installs itself as the one current bridge, so it has to be created before anything is sent.
    // The destructor always installs null rather than an earlier bridge, so two of these must not
    // overlap.
    PhoneBridge() { os::HostBridge::install(this); }
    ~PhoneBridge() override { os::HostBridge::install(nullptr); }
    bool sendTextMessage(const os::String& number, const os::String& text) override
    {
        // Stored as "number: text", which lets one comparison check both the recipient and the
        // exact body, tag included. The true result goes with the sent status that the dialog test
        // expects on the record.
        texts.push_back(utf8(number) + ": " + utf8(text));
        return true;
    }
    std::vector<std::string> texts;
};

// Holds what a list or a dialog needs. The members are built in declaration order and destroyed in
// reverse, so the cache must stay above the page context, the application and the model, which are
// all given a reference or pointer to it.
class ChatListTest : public ::testing::Test {
protected:
    void loadSkin()
    {
        // The copy goes into the temporary device root, where the device path \Kestrun.qs2 used
        // below finds it.
        std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, root.native("Kestrun.qs2"));
        SkinStyle::setVariant(true);
        package = std::make_unique<SkinPackage>(&cache);
        ASSERT_EQ(package->load(os::Path(u"\\Kestrun.qs2"), ScreenKey {480, 800, 254}, false), SkinPackage::loaded);
    }
    // Runs before the members are destroyed, so the package goes while the cache still exists.
    // Tests that never called loadSkin come through here too; their package is null and the reset
    // does nothing.
    void TearDown() override
    {
        package.reset();
        SkinStyle::releaseCurrent();
    }
    // Each call replaces the model of the call before, so a reference returned earlier is dead
    // afterwards. Tests that build several lists must finish with one before asking for the next.
    talks::ChatListModel& model(std::vector<FriendsDataRecord> records)
    {
        history = new CountingHistory;
        m_model = std::make_unique<talks::ChatListModel>(cache, talk, talks::HistoryRequestRef(history), nullptr);
        // Merging takes the records in and resort puts them in display order, so row numbers mean
        // something only after both.
        m_model->mergeRecords(records);
        m_model->resort();
        return *m_model;
    }

    TempDeviceRoot root;
    ImageCache cache;
    test_support::PageContextFixture pageContext {cache};
    std::unique_ptr<SkinPackage> package;
    ScreenTestApplication app {&cache};
    talks::FriendsTalk talk {talks::TalkKey::ofFriend(42)};
    // A plain pointer for reading the counter. The object is handed to the model through
    // HistoryRequestRef, so it must not be deleted here or read once its model is gone.
    CountingHistory* history = nullptr;

private:
    // Declared last so that it is destroyed first, before the talk and the cache it was given.
    std::unique_ptr<talks::ChatListModel> m_model;
};

TEST_F(ChatListTest, GroupsByTimeAndDirection)
{
    // Message id 0 with a request id makes the record a pending one. Its time is 5000 s before the
    // delivered message, so sorting by time alone would put it first.
    FriendsDataRecord pending = message(0, baseTime - 5000, 0, u"waiting");
    pending.requestId = 3;
    struct Case {
        const char* what;
        std::vector<FriendsDataRecord> records;
        std::vector<bool> starts;
    };
    // A row starts a group when it is the first, when it comes more than 600 s after the row
    // before, or when the direction changes: a gap of 600 s keeps the group and 601 s breaks it.
    // In the last case both records are outgoing, so direction can't be what separates them.
    const Case cases[] = {
        {"one record", {message(1, baseTime, incomingUnread)}, {true}},
        {"600 s apart", {message(1, baseTime, 1), message(2, baseTime + 600, 1)}, {true, false}},
        {"601 s apart", {message(1, baseTime, 1), message(2, baseTime + 601, 1)}, {true, true}},
        {"same second, both ways", {message(1, baseTime, 1), message(2, baseTime, 0)}, {true, true}},
        {"pending after the delivered, though earlier", {message(1, baseTime, 0), pending}, {true, true}},
    };
    for (const Case& c : cases) {
        talks::ChatListModel& list = model(c.records);
        // Fatal on a mismatch, since the loop below indexes rows by the expected count.
        ASSERT_EQ(list.itemCount(), int32_t(c.starts.size())) << c.what;
        for (size_t i = 0; i < c.starts.size(); ++i)
            EXPECT_EQ(list.startsGroup(int32_t(i)), c.starts[i]) << c.what << " row " << i;
        // A row past the end starts a group: the last row carries the bottom picture.
        EXPECT_TRUE(list.startsGroup(list.itemCount())) << c.what;
    }
    talks::ChatListModel& list = model({message(1, baseTime, 0), pending});
    // The starts in the table would be the same in either order, so the text of row 1 is what
    // proves that the pending record sorts last.
    EXPECT_EQ(utf8(list.recordAt(1).text), "waiting");
    // One record: its header and the bottom picture; pressed, the pressed ones.
    talks::ChatListModel& single = model({message(1, baseTime, 1)});
    // A lone row is both the first and the last of its group, so it takes the header and the
    // bottom picture. The pressed pictures replace both.
    EXPECT_EQ(single.headerBubble(0, false), talks::ChatListModel::headerIncoming);
    EXPECT_EQ(single.bodyBubble(0, false), talks::ChatListModel::bottomIncoming);
    EXPECT_EQ(single.headerBubble(0, true), talks::ChatListModel::headerPressed);
    EXPECT_EQ(single.bodyBubble(0, true), talks::ChatListModel::bottomPressed);
    talks::ChatListModel& pair = model({message(1, baseTime, 0), message(2, baseTime + 10, 0)});
    // Ten seconds apart and in the same direction, the two rows form one group: row 0 has a
    // follower and gets the middle picture, row 1 ends the group and gets the bottom one.
    EXPECT_EQ(pair.bodyBubble(0, false), talks::ChatListModel::middleOutgoing);
    EXPECT_EQ(pair.bodyBubble(1, false), talks::ChatListModel::bottomOutgoing);
}

TEST_F(ChatListTest, RecordsMergeByKeyAndPendingOnesByRequest)
{
    talks::ChatListModel& list = model({});
    EXPECT_EQ(utf8(list.emptyText()), "Talk is empty.");
    // The result is true when a row was added and false when an existing one was updated. The
    // second call has the same message id 5, so the count stays 1 and only the text changes.
    EXPECT_TRUE(list.addOrUpdate(message(5, baseTime, 1, u"first")));
    EXPECT_FALSE(list.addOrUpdate(message(5, baseTime, 1, u"again")));
    EXPECT_EQ(list.itemCount(), 1);
    EXPECT_EQ(utf8(list.recordAt(0).text), "again");
    FriendsDataRecord sending = message(0, baseTime + 1, FriendsDataRecord::sending, u"out");
    // With message id 0 the request id is the key, and replaceRecord below finds the row by this
    // 9.
    sending.requestId = 9;
    EXPECT_TRUE(list.addOrUpdate(sending));
    // The send result replaces the pending record in place; a failed one can be removed.
    FriendsDataRecord sent = message(77, baseTime + 2, FriendsDataRecord::sent, u"out");
    list.replaceRecord(9, sent);
    list.resort();
    EXPECT_EQ(list.itemCount(), 2);
    EXPECT_EQ(list.recordAt(1).messageId, 77u);
    // Once replaced, the row is known by message id 77, so the same message arriving again updates
    // it instead of adding a third row.
    EXPECT_FALSE(list.addOrUpdate(message(77, baseTime + 2, FriendsDataRecord::sent, u"echo")));
    FriendsDataRecord failed = message(0, baseTime + 3, FriendsDataRecord::failed, u"lost");
    failed.requestId = 4;
    list.addOrUpdate(failed);
    list.removeRecord(4);
    // No record has this request id. Removing an unknown one must leave the list alone, so the two
    // delivered rows remain.
    list.removeRecord(12345);
    EXPECT_EQ(list.itemCount(), 2);
    list.setHistoryFailed();
    // The wording follows the state of the history request and not the row count: the list still
    // holds two rows here.
    EXPECT_EQ(utf8(list.emptyText()), "Failed to get messages.");
}

TEST_F(ChatListTest, PaintingNearTheTopAsksForOlderMessages)
{
    talks::ChatListModel& list = model({message(1, baseTime, 1)});
    // Taken as a baseline, so requests made while the model was being built don't count.
    const int before = history->fetches;
    // Rows 0 and 10 ask for a page, 11 and 40 are too far down, and the second 10 asks again,
    // which makes 3. A repeat counts because the request never delivers or ends.
    for (int32_t row : {0, 10, 11, 40, 10}) {
        list.beginRows(row);
        list.endRows();
    }
    EXPECT_EQ(history->fetches - before, 3);
}

TEST_F(ChatListTest, BubblesCoverTheirShareOfTheRow)
{
    // A bubble takes four fifths of the row: 300 wide gives 240, from 0 to 240 for incoming and
    // from 60 to 300 for outgoing. A row whose right edge lies left of its left edge gives an
    // empty bubble at the left edge, not a negative width.
    EXPECT_EQ(talks::ChatListModel::bubbleRect({0, 0, 300, 40}, true), (gfx::Rect {0, 0, 240, 40}));
    EXPECT_EQ(talks::ChatListModel::bubbleRect({0, 0, 300, 40}, false), (gfx::Rect {60, 0, 300, 40}));
    EXPECT_EQ(talks::ChatListModel::bubbleRect({10, 0, 5, 40}, true), (gfx::Rect {10, 0, 10, 40}));

    // Drawn on the skin: nothing of an incoming bubble right of 240, nothing of an
    // outgoing one left of 60.
    loadSkin();
    for (const bool incoming : {true, false}) {
        talks::ChatListModel& list = model({message(1, baseTime, incoming ? 1 : 0, u"Hello there")});
        os::Canvas canvas(os::Canvas::format32, 300, 200);
        // A fill colour to compare against: a pixel that no longer has it was painted. The
        // comparison masks off the top byte, so a change in alpha alone doesn't count.
        const uint32_t sentinel = 0xFF123456u;
        canvas.fillRect(0, 0, 300, 200, sentinel);
        list.beginRows(0);
        const int32_t height = list.paintRow(canvas, {0, 0, 300, 200}, true);
        list.endRows();
        ASSERT_GT(height, 0);
        int changedInside = 0, changedOutside = 0;
        // The row may be taller than the canvas, so the scan stops at the 200 lines that exist.
        for (int32_t y = 0; y < std::min(height, 200); ++y) {
            for (int32_t x = 0; x < 300; ++x) {
                const bool inside = incoming ? x < 240 : x >= 60;
                const bool changed = (canvas.bitmap().pixelRGB(x, y) & 0xFFFFFF) != (sentinel & 0xFFFFFF);
                (inside ? changedInside : changedOutside) += changed ? 1 : 0;
            }
        }
        // Without this check the next one would also pass if nothing had been drawn at all.
        EXPECT_GT(changedInside, 0) << incoming;
        EXPECT_EQ(changedOutside, 0) << incoming;
    }
}

// A page of older messages merged while the user reads keeps the same message at the top.
TEST_F(ChatListTest, AnOlderPageLeavesTheViewWhereItWas)
{
    std::vector<FriendsDataRecord> recent;
    // The messages are 1000 s apart, over the 600 s limit, so each row starts its own group and
    // the older page doesn't change how the present rows are grouped.
    for (uint64_t id = 100; id < 150; ++id)
        recent.push_back(message(id, baseTime + int64_t(id) * 1000, 1));
    history = new CountingHistory;
    auto* owned = new talks::ChatListModel(cache, talk, talks::HistoryRequestRef(history), nullptr);
    ui::Control top(nullptr, 0);
    // The view owns the model.
    auto* view = new talks::ChatListView(&top, ui::ScrollViewContext {cache}, owned);
    talks::ChatListModel& list = view->chatModel();
    list.mergeRecords(recent);
    list.resort();
    view->appendNewItems();
    view->scrollToRow(30);
    // The message id is remembered and not the row, because 50 older records in front move every
    // row down by 50: a message at row 30 ends up at row 80.
    const uint64_t shown = list.recordAt(view->topRow()).messageId;
    std::vector<FriendsDataRecord> older;
    for (uint64_t id = 50; id < 100; ++id)
        older.push_back(message(id, baseTime + int64_t(id) * 1000, 1));
    list.mergeRecords(older);
    list.resort();
    // The model counts the merged rows until the view takes them over. appendNewItems uses that
    // count to move its top row along and leaves it at 0, so it has to follow each merge and
    // resort.
    EXPECT_EQ(list.newItemCount(), 50);
    view->appendNewItems();
    EXPECT_EQ(list.recordAt(view->topRow()).messageId, shown);
    EXPECT_EQ(list.newItemCount(), 0);
}

TEST(ComposerRulesTest, SymbolCounterAndCapitals)
{
    struct Counter {
        int32_t remaining;
        bool keyboard;
        bool empty;
        bool panel;
        const char* text;
        bool locked;
        bool send;
        bool ok;
    };
    // The panel shows only with the keyboard up and 20 or fewer symbols left. Keys lock at 0,
    // while sending stays possible until the count goes negative. An empty editor disables send
    // but not Ok, since Ok then just closes the dialog.
    const Counter counters[] = {
        {20, true, false, true, "20 symbols left", false, true, true},
        {21, true, false, false, "21 symbols left", false, true, true},
        {20, false, false, false, "20 symbols left", false, true, true},
        {1, true, false, true, "1 symbol left", false, true, true},
        {0, true, false, true, "0 symbols left", true, true, true},
        {-1, true, false, true, "1 excess symbol", true, false, false},
        {-5, true, false, true, "5 excess symbols", true, false, false},
        {1000, false, true, false, "1000 symbols left", false, false, true},
    };
    for (const Counter& c : counters) {
        const talks::SymbolCounter counter = talks::SymbolCounter::of(c.remaining, c.keyboard, c.empty);
        EXPECT_EQ(counter.panelShown, c.panel) << c.remaining;
        EXPECT_EQ(utf8(counter.text), c.text) << c.remaining;
        EXPECT_EQ(counter.excess, c.remaining < 0) << c.remaining;
        EXPECT_EQ(counter.keysLocked, c.locked) << c.remaining;
        EXPECT_EQ(counter.sendEnabled, c.send) << c.remaining;
        EXPECT_EQ(counter.okEnabled, c.ok) << c.remaining;
    }
    struct Caps {
        const char16_t* text;
        uint32_t caret;
        bool on;
    };
    // Capitals are on at the start of the text and after a full stop, exclamation or question mark
    // followed by a space. Only the text before the caret counts: in "Hi. there" caret 4 stands
    // right after the space, while caret 5 already has the "t" before it.
    const Caps caps[] = {
        {u"", 0, true},          {u"a", 1, false},       {u"Hi. ", 4, true},    {u"Hi.", 3, false},
        {u"Hi! ", 4, true},      {u"Ok? ", 4, true},     {u"a b", 3, false},    {u"Hi. there", 4, true},
        {u"Hi. there", 5, false},
    };
    for (const Caps& c : caps)
        EXPECT_EQ(talks::capitalsAt(os::String(c.text), c.caret), c.on) << utf8(os::String(c.text)) << c.caret;
    // Fifty characters are the most a name may have. A longer one is cut to 47 plus three dots,
    // which is 50 again.
    EXPECT_EQ(utf8(talks::TalkDialog::placeName(os::String(std::u16string(50, u'a').c_str()))), std::string(50, 'a'));
    EXPECT_EQ(utf8(talks::TalkDialog::placeName(os::String(std::u16string(51, u'a').c_str()))),
              std::string(47, 'a') + "...");
}

class TalkDialogTest : public ChatListTest {
protected:
    // Sends one key at a time, as a user would, so the counter, the capitals and the draft go
    // through every state in between.
    void type(talks::TalkDialog& dialog, const std::u16string& text)
    {
        for (char16_t c : text)
            dialog.typeKey(ui::KeyKind::character, os::String(c));
    }
    talks::TalkManager manager;
};

TEST_F(TalkDialogTest, CounterOfAFriendsTalk)
{
    talks::Talk* friendTalk = manager.findOrCreateTalk(talks::TalkKey::ofFriend(7), u"Ann");
    talks::TalkDialog dialog(pageContext.context(), &manager, *friendTalk);
    EXPECT_EQ(utf8(dialog.title()), "Talk with Ann");
    dialog.showComposer(true);
    // A friend's talk takes 1000 symbols. 979 leave 21, one above the point where the panel
    // appears, and the next key brings it to 20.
    type(dialog, std::u16string(979, u'x'));
    EXPECT_TRUE(dialog.counterPanel()->isHidden());
    type(dialog, u"x");
    EXPECT_FALSE(dialog.counterPanel()->isHidden());
    EXPECT_EQ(utf8(dialog.counterLabel()->text()), "20 symbols left");
    type(dialog, std::u16string(20, u'x'));
    EXPECT_EQ(utf8(dialog.counterLabel()->text()), "0 symbols left");
    EXPECT_FALSE(dialog.sendButton()->isDisabled());
    // At 0 left the keyboard locks its keys, yet the full message can still be sent.
    EXPECT_FALSE(dialog.keyboard()->canTypeAnything());
    // A key from the keyboard's own restriction is refused, but a typed one still counts.
    type(dialog, u"x");
    EXPECT_EQ(utf8(dialog.counterLabel()->text()), "1 excess symbol");
    EXPECT_TRUE(dialog.sendButton()->isDisabled());
    EXPECT_TRUE(dialog.rightButton()->isDisabled());
    dialog.typeKey(ui::KeyKind::backspace, os::String());
    EXPECT_FALSE(dialog.sendButton()->isDisabled());
    EXPECT_FALSE(dialog.rightButton()->isDisabled());
    // The draft follows every key.
    EXPECT_EQ(friendTalk->draftText().length(), 1000u);
}

TEST_F(TalkDialogTest, CapitalsFollowTheCaret)
{
    talks::Talk* friendTalk = manager.findOrCreateTalk(talks::TalkKey::ofFriend(7), u"Ann");
    talks::TalkDialog dialog(pageContext.context(), &manager, *friendTalk);
    dialog.showComposer(true);
    // No key has been typed yet, so the shift state must be brought up to date by hand once.
    dialog.updateCapitals();
    EXPECT_TRUE(dialog.keyboard()->shift());
    type(dialog, u"H");
    EXPECT_FALSE(dialog.keyboard()->shift());
    type(dialog, u"i.");
    EXPECT_FALSE(dialog.keyboard()->shift());
    type(dialog, u" ");
    EXPECT_TRUE(dialog.keyboard()->shift());
    // The caret moves from 4 back to 3, where only "Hi." stands before it. Without the space the
    // capitals go off, though the text hasn't changed.
    dialog.typeKey(ui::KeyKind::caretLeft, os::String());
    EXPECT_FALSE(dialog.keyboard()->shift());
}

// The back key (the soft-key command of key 8) deletes while the composer has text and
// leaves the dialog once it is empty.
TEST_F(TalkDialogTest, BackKeyDeletesThenLeaves)
{
    talks::Talk* friendTalk = manager.findOrCreateTalk(talks::TalkKey::ofFriend(7), u"Ann");
    talks::TalkDialog dialog(pageContext.context(), &manager, *friendTalk);
    dialog.showComposer(true);
    type(dialog, u"ab");
    // The command carries the key code in its high byte and 1 in the low one.
    const uint16_t backKey = uint16_t(ui::Dialog::backCode << 8 | 1);
    // The first press turns "ab" into "a" and the second empties the editor. The press that
    // deletes the last character must not close the dialog as well; only the third, on an empty
    // editor, does.
    for (const char* left : {"a", ""}) {
        dialog.onSoftKeyDown(backKey);
        EXPECT_TRUE(dialog.onCommand(backKey));
        EXPECT_EQ(utf8(dialog.editor()->text()), left);
        EXPECT_FALSE(dialog.isClosed());
    }
    dialog.onSoftKeyDown(backKey);
    EXPECT_TRUE(dialog.onCommand(backKey));
    EXPECT_TRUE(dialog.isClosed());
}

TEST_F(TalkDialogTest, SendCancelAndTheDraft)
{
    // Declared ahead of the dialogs so that it is installed for the send and outlives them.
    PhoneBridge phone;
    talks::Talk* text = manager.findOrCreateTalk(talks::TalkKey::ofPhone(u"+4930"), u"Bo");
    {
        talks::TalkDialog dialog(pageContext.context(), &manager, *text);
        dialog.showComposer(true);
        type(dialog, u"hi");
        dialog.send();
        EXPECT_TRUE(dialog.editor()->text().isEmpty());
        EXPECT_FALSE(dialog.attachButton()->isChecked());
        EXPECT_TRUE(dialog.composerShown());
        EXPECT_TRUE(text->draftText().isEmpty());
        ASSERT_EQ(dialog.messages().itemCount(), 1);
        // Masked, because the flags hold more than the delivery status.
        EXPECT_EQ(dialog.messages().recordAt(0).flags & FriendsDataRecord::statusBits,
                  uint32_t(FriendsDataRecord::sent));
        EXPECT_EQ(phone.texts, (std::vector<std::string> {"+4930: <KestrunLoc><N>hi"}));

        type(dialog, u"later");
        // Empties the editor and hides the composer but keeps the draft, unlike send, which clears
        // the draft too. That is why "later" is still there for the second dialog.
        dialog.clearComposer(true);
        EXPECT_TRUE(dialog.editor()->text().isEmpty());
        EXPECT_FALSE(dialog.composerShown());
        // Ok with an empty editor closes the dialog with result 1.
        dialog.accept();
        EXPECT_EQ(dialog.dialogResult(), 1);
    }
    EXPECT_EQ(utf8(text->draftText()), "later");
    // The talk outlives the first dialog and carries the draft, and a new dialog fills its editor
    // from it.
    talks::TalkDialog again(pageContext.context(), &manager, *text);
    EXPECT_EQ(utf8(again.editor()->text()), "later");
}

// An attached position lengthens the tag of a text message by its coordinates.
TEST_F(TalkDialogTest, AnAttachedPositionShortensATextMessage)
{
    talks::Talk* text = manager.findOrCreateTalk(talks::TalkKey::ofPhone(u"+4930"), u"Bo");
    int32_t plain = 0;
    {
        talks::TalkDialog dialog(pageContext.context(), &manager, *text);
        // The editor is empty, so the record costs only its tag: 12 of the 70 characters, leaving
        // 58.
        plain = text->remainingChars(dialog.buildRecord());
        EXPECT_EQ(plain, 70 - 12);
    }
    const gfx::Point moscow {224000000, 332000000};
    // Set while no dialog is open, so the next one has to pick the position up from the draft, as
    // its checked attach button shows.
    text->setDraftPosition(moscow);
    talks::TalkDialog dialog(pageContext.context(), &manager, *text);
    EXPECT_TRUE(dialog.attachButton()->isChecked());
    const int32_t placed = text->remainingChars(dialog.buildRecord());
    // "N55.65580° E37.55000°": 21 characters more.
    EXPECT_EQ(utf8(formatCoordinates(moscow, 1)).size(), 23u);
    EXPECT_EQ(plain - placed, 21);
}

TEST_F(TalkDialogTest, ShownMessagesAreReportedRead)
{
    talks::Talk* friendTalk = manager.findOrCreateTalk(talks::TalkKey::ofFriend(7), u"Ann");
    talks::TalkDialog dialog(pageContext.context(), &manager, *friendTalk);
    // The 7 pairs the record with the friend's talk that the open dialog shows. The message
    // arrives unread, and both counts must be back at 0 without any further call.
    manager.messagesReceived({{message(5, baseTime, incomingUnread, u"hello"), 7}});
    EXPECT_EQ(dialog.messages().itemCount(), 1);
    EXPECT_EQ(manager.unreadCount(), 0u);
    EXPECT_EQ(friendTalk->unreadCount(), 0u);
}

// Pages of a text-message talk reach the list through the real history request.
TEST_F(TalkDialogTest, ATextTalkPagesFiftyAtATime)
{
    talks::Talk* text = manager.findOrCreateTalk(talks::TalkKey::ofPhone(u"+4930"), u"Bo");
    for (int i = 0; i < 120; ++i)
        manager.receiveTextMessage(u"+4930", u"", message(0, baseTime + i, FriendsDataRecord::incoming, u"t"));
    talks::TalkDialog dialog(pageContext.context(), &manager, *text);
    // The dialog fetches the first page by itself when it is built.
    EXPECT_EQ(dialog.messages().itemCount(), 50);
    dialog.messages().fetchMore();
    EXPECT_EQ(dialog.messages().itemCount(), 100);
    dialog.messages().fetchMore();
    // The call before brought the last 20 of the 120 messages. This one finds nothing more and
    // must neither fail nor add rows twice.
    dialog.messages().fetchMore();
    EXPECT_EQ(dialog.messages().itemCount(), 120);
    EXPECT_EQ(dialog.messages().recordAt(0).messageId, 0u);
}

// The picker's pages as a double: what each answers, and what was run.
class FakePlaces : public talks::PlacePages {
public:
    // These four switches decide whether a page succeeds. Each page writes its own point even when
    // it returns false, so a test can tell which source was used and would notice a point taken
    // from a failed one.
    bool located = false;
    bool cursorSet = false;
    bool atlas = false;
    bool choose = false;
    std::vector<std::string> runs;
    bool estimatePosition(gfx::Point& out) override
    {
        out = {1, 2};
        return located;
    }
    bool markedPoint(gfx::Point& out) override
    {
        out = {3, 4};
        return cursorSet;
    }
    gfx::Point mapCentre() override { return {5, 6}; }
    int32_t mapZoom() override { return 7; }
    bool canSearchAddresses() override { return atlas; }
    bool selectPosition(const gfx::Point& start, int32_t zoom, gfx::Point& out) override
    {
        // The start and zoom are recorded too, to show whether the map page was opened at the
        // cursor or at the map centre.
        runs.push_back("select " + std::to_string(start.x) + "," + std::to_string(start.y) + " zoom " +
                       std::to_string(zoom));
        out = {8, 9};
        return choose;
    }
    bool selectWaypoint(gfx::Point& out) override
    {
        runs.push_back("waypoint");
        out = {10, 11};
        return choose;
    }
    bool pickAddress(gfx::Point& out) override
    {
        runs.push_back("address");
        out = {12, 13};
        return choose;
    }
    bool pickHistoryItem(gfx::Point& out) override
    {
        runs.push_back("history");
        out = {14, 15};
        return choose;
    }
    void bringMapToFront() override { runs.push_back("map"); }
    void showPlace(const os::String& name, const os::String&, const gfx::Point&) override
    {
        runs.push_back("place " + utf8(name));
    }
};

TEST(PositionSourcePickerTest, ItemsAndCommands)
{
    FakePlaces pages;
    std::vector<talks::PositionSourceItem> items = talks::positionSourceItems(pages);
    ASSERT_EQ(items.size(), 6u);
    std::vector<uint16_t> order;
    for (const auto& item : items)
        order.push_back(item.command);
    // The menu order differs from the command numbers, so the checks by index below go by this
    // list: item 0 is the current location and item 2 the address search.
    EXPECT_EQ(order, (std::vector<uint16_t> {5, 6, 3, 4, 2, 1}));
    EXPECT_TRUE(items[0].disabled);
    EXPECT_TRUE(items[2].disabled);
    pages.located = pages.atlas = true;
    // Whether an item is disabled is worked out when the list is built, so a changed condition
    // shows only in a new list.
    items = talks::positionSourceItems(pages);
    EXPECT_FALSE(items[0].disabled);
    EXPECT_FALSE(items[2].disabled);

    struct Case {
        const char* what;
        uint16_t command;
        bool cursor;
        bool choose;
        bool picked;
        gfx::Point point;
        std::vector<std::string> runs;
        // The loop presets close to 1, so 1 here means the command left it so or set it again.
        // Only the map button is expected to turn it to 0.
        uint8_t close;
    };
    // The position estimate still works here, because located was set to true above. Where nothing
    // is picked the point must stay at {0, 0}, even though the address page wrote {12, 13} before
    // returning false.
    const Case cases[] = {
        {"cursor without one: the map centre", 6, false, false, true, {5, 6}, {}, 1},
        {"cursor", 6, true, false, true, {3, 4}, {}, 1},
        {"current location", 5, false, false, true, {1, 2}, {}, 1},
        {"point from the centre, left with Back", 1, false, false, false, {0, 0}, {"select 5,6 zoom 7"}, 1},
        {"point from the cursor, chosen", 1, true, true, true, {8, 9}, {"select 3,4 zoom 7"}, 1},
        {"waypoint", 2, false, true, true, {10, 11}, {"waypoint"}, 1},
        {"address left", 3, false, false, false, {0, 0}, {"address"}, 1},
        {"history", 4, false, true, true, {14, 15}, {"history"}, 1},
        {"map button", Command::ShowMap, false, true, false, {0, 0}, {"map"}, 0},
        {"unknown", 99, false, true, false, {0, 0}, {}, 1},
    };
    for (const Case& c : cases) {
        pages.runs.clear();
        pages.cursorSet = c.cursor;
        pages.choose = c.choose;
        // A new target for each case, so a point picked earlier can't make a later case pass.
        talks::PositionSourceTarget target(pages);
        uint8_t close = 1;
        target.onMenuCommand(c.command, close);
        EXPECT_EQ(target.picked, c.picked) << c.what;
        EXPECT_EQ(target.point, c.point) << c.what;
        EXPECT_EQ(pages.runs, c.runs) << c.what;
        EXPECT_EQ(close, c.close) << c.what;
    }
}

// The picker's real menu, run modally: choosing "Cursor" closes it with the point picked.
TEST_F(ChatListTest, ThePickerMenuRunsAndClosesOnAChoice)
{
    loadSkin();
    FakePlaces pages;
    pages.cursorSet = true;
    talks::PositionSourceTarget target(pages);
    int steps = 0;
    app.onMessageHook = [&](int32_t id, uintptr_t) -> int32_t {
        if (id != 981)
            return 0;
        ++steps;
        auto* menu = dynamic_cast<ui::MenuWindow*>(app.topWindow());
        if (!menu) {
            // The menu may not be on top yet when the message arrives, so it is posted again until
            // the menu is there.
            app.postMessage(981, 0);
            return 1;
        }
        menu->choose(talks::PositionSourceTarget::cursor);
        return 1;
    };
    // Queued before the picker is opened, because that call returns only after the menu has
    // closed. The hook has to make the choice from inside the modal loop.
    app.postMessage(981, 0);
    pageContext.modal.runInApplication();
    talks::pickPositionSource(pageContext.context(), target, pages);
    EXPECT_TRUE(target.picked);
    EXPECT_EQ(target.point, (gfx::Point {3, 4}));
    // The number of tries depends on when the menu comes up, so only one is required.
    EXPECT_GE(steps, 1);
}

}
