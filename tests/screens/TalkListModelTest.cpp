/*
 * Checks how the list model turns the manager's talks into rows: their order, names, availability
 * and filtering, and the painted unread counter. The fixture loads a real skin for the pictures
 * and builds a contacts store with one known contact, and each test makes its own model over the
 * shared manager. Changes to the talks are picked up here through rebuild, while changes in the
 * friends service reach the model as the port is pumped. The service test needs a scripted peer
 * and is skipped when that cannot be started.
 */
#include "screens/talks/TalkListModel.h"

#include "gfx/Canvas.h"
#include "os/io/FileSystem.h"
#include "os/text/DateTime.h"
#include "screens/contacts/ContactsStore.h"
#include "services/talks/FriendsDataRecord.h"
#include "services/talks/Talk.h"
#include "services/talks/TalkManager.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "support/FriendsServiceFixture.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace talklisttest {

class Book : public contacts::AddressBook {
public:
    int32_t enumerate(ContactProcessor& processor) override
    {
        for (const ContactInfo& c : list)
            processor.contact(c);
        return int32_t(list.size());
    }
    std::vector<ContactInfo> list;
};

// The one known contact. Its name is composed as "Smith John (Acme)", and its number is the one
// addThreeTalks and the service test use, so those talks get this name.
ContactInfo smith()
{
    ContactInfo c;
    c.presentFields = ContactInfo::LastName | ContactInfo::FirstName | ContactInfo::CompanyName | ContactInfo::Phone |
                      ContactInfo::PhoneKind;
    c.lastName = os::String(u"Smith");
    c.firstName = os::String(u"John");
    c.companyName = os::String(u"Acme");
    c.phone = os::String(u"+1 222");
    c.phoneKind = 2;
    return c;
}

// The id is the same number as the time offset, so two messages of one talk need different seconds
// to be told apart when they are marked as read.
talks::FriendsDataRecord message(int64_t seconds, const char16_t* text, bool unreadIncoming)
{
    talks::FriendsDataRecord r;
    r.flags = unreadIncoming ? (talks::FriendsDataRecord::incoming | talks::FriendsDataRecord::unread)
                             : talks::FriendsDataRecord::sent;
    r.time = os::DateTime(1700000000 + seconds);
    r.text = os::String(text);
    r.messageId = uint64_t(seconds);
    return r;
}

// A row that cannot be used gets " (off)" before its semicolon, so one string checks order, name
// and availability together.
std::string names(const talks::TalkListModel& model)
{
    std::string out;
    for (int32_t i = 0; i < model.itemCount(); ++i) {
        const talks::TalkRow* row = model.row(i);
        out += utf8(row->name) + (row->available ? "" : " (off)") + ";";
    }
    return out;
}

// A skin for the rows' pictures, in a fresh root with the friends test server at hand.
class TalkListModelTest : public friendstest::FriendsServiceFixture {
protected:
    void SetUp() override
    {
        // The skin is copied to the native side of the test root, because load below looks it up
        // by its device path in that same root.
        std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, root.native("Kestrun.qs2"));
        SkinStyle::setVariant(true);
        package = new SkinPackage(&cache);
        ASSERT_EQ(package->load(os::Path(wide("\\Kestrun.qs2")), ScreenKey {480, 800, 254}, false),
                  SkinPackage::loaded);
        book.list = {smith()};
        store.reset(new contacts::ContactsStore(os::FileSystem::dataFolder(), book));
    }
    void TearDown() override
    {
        // The run is stopped before the skin package goes, and the package is deleted while the
        // image cache it was given, a member of this fixture, still exists.
        stopRun();
        delete package;
        SkinStyle::releaseCurrent();
    }
    // Three text-message talks: unread 3 and oldest, read and newest, read in between.
    void addThreeTalks()
    {
        // Seconds 10, 11 and 12 give three distinct unread messages, all of them older than those
        // of the other two talks.
        for (int i = 0; i < 3; ++i)
            manager.receiveTextMessage(os::String(u"+1 111"), os::String(), message(10 + i, u"hi", true));
        manager.findOrCreateTalk(talks::TalkKey::ofPhone(os::String(u"+1 222")), os::String(u"+1 222"))
            ->addMessages({message(300, u"newest", false)});
        manager.findOrCreateTalk(talks::TalkKey::ofPhone(os::String(u"+1 333")), os::String(u"Carol"))
            ->addMessages({message(200, u"middle", false)});
    }
    // The row painted into a fresh canvas, as pixels.
    std::vector<uint8_t> painted(talks::TalkListModel& model, int32_t index)
    {
        os::Canvas canvas(os::Canvas::format32, 400, 120);
        // A uniform background makes two paintings comparable: where the row draws nothing, the
        // bytes are equal.
        canvas.fill(0);
        gfx::Rect rect {0, 0, 400, 120};
        // paintRowContent gets no index, so beginRows has to choose the row first, and endRows
        // closes the pass before the next one starts.
        model.beginRows(index);
        model.paintRowContent(&canvas, rect, false);
        model.endRows();
        const uint8_t* bits = reinterpret_cast<const uint8_t*>(canvas.pixels());
        return std::vector<uint8_t>(bits, bits + size_t(canvas.stride()) * 120);
    }

    ImageCache cache;
    SkinPackage* package = nullptr;
    Book book;
    os::OwnedPtr<contacts::ContactsStore> store;
    talks::TalkManager manager;
};

TEST_F(TalkListModelTest, UnreadFirstThenNewestWithAddressBookNames)
{
    addThreeTalks();
    talks::TalkListModel model(manager, nullptr, store.get(), cache);
    // The known number shows the contact's composed name instead of the talk's own.
    EXPECT_EQ(names(model), "+1 111;Smith John (Acme);Carol;");
    EXPECT_EQ(model.row(0)->talk->unreadCount(), 3u);
    EXPECT_EQ(model.row(0)->avatar.kind, ImageKey::Kind::Named);

    // The current talk stays current when a message reorders the list.
    model.setSelectedIndex(2);
    // Carol now has an unread message at 400 and passes the other unread talk, whose newest is 12.
    // Her row goes from 2 to 0 and the selection has to follow the talk, not the index.
    manager.receiveTextMessage(os::String(u"+1 333"), os::String(), message(400, u"again", true));
    model.rebuild();
    EXPECT_EQ(names(model), "Carol;+1 111;Smith John (Acme);");
    EXPECT_EQ(model.selectedIndex(), 0);
    EXPECT_EQ(utf8(model.currentTalk()->key().address), "+1 333");

    // The typed letters keep the names with a word that starts with them.
    model.setPattern(CharPattern(os::String(u"jo")));
    EXPECT_EQ(names(model), "Smith John (Acme);");
    // "mith" occurs inside "Smith" but starts no word, so no row is left, where "jo" matched the
    // start of "John".
    model.setPattern(CharPattern(os::String(u"mith")));
    EXPECT_EQ(model.itemCount(), 0);
    EXPECT_EQ(utf8(model.emptyText()), "The list of talks is empty.");
    model.setPattern(CharPattern());

    // Deleting asks nothing: the talk leaves the manager at once.
    const uint32_t before = manager.talkCount();
    // Row 2 is Smith John again, since the empty pattern brought back all three talks.
    model.deleteTalkAt(2);
    EXPECT_EQ(manager.talkCount(), before - 1);
    EXPECT_EQ(names(model), "Carol;+1 111;");
    // Only rows 0 and 1 are left, so this index is out of range and the call must change nothing.
    model.deleteTalkAt(7);
    EXPECT_EQ(manager.talkCount(), before - 1);
}

TEST_F(TalkListModelTest, TheCounterShowsUnreadMessagesOnly)
{
    addThreeTalks();
    talks::TalkListModel model(manager, nullptr, store.get(), cache);
    // The same row is painted before and after its messages are marked as read. The model is not
    // asked to rebuild in between, because a list sorted anew would put the newest talk at row 0.
    const std::vector<uint8_t> three = painted(model, 0);
    std::vector<uint64_t> ids;
    for (const talks::FriendsDataRecord& m : model.row(0)->talk->messages())
        ids.push_back(m.messageId);
    model.row(0)->talk->markRead(ids);
    ASSERT_EQ(model.row(0)->talk->unreadCount(), 0u);
    const std::vector<uint8_t> none = painted(model, 0);
    EXPECT_NE(three, none);
}

TEST_F(TalkListModelTest, FriendsTalksAreDisabledWhileTheServiceIsOff)
{
    // The scripted peer knows user 10 as "bob", the same id as the friend talk made below, so the
    // row's name can change once the service is online.
    if (!startPeer(R"({"friends": {"answers": [
  {"on": 0, "send": [
    {"type": 1, "user": 77, "device": 6, "token": "tk", "fields": [[0, "ann"]], "devices": [[6, "Phone"]]},
    {"type": 3, "complete": 1, "users": [
      {"user": 10, "status": 1, "fields": [[0, "bob"]], "devices": [{"id": 101, "status": 1, "name": "Bob phone"}]}]},
    {"type": 8, "devices": [[101, 1]], "users": [[10, 1]]}
  ]}]}})"))
        GTEST_SKIP() << "openssl could not make the test certificates";
    Settings::instance().FriendsUserName.set(u"ann");
    startRun();
    manager.findOrCreateTalk(talks::TalkKey::ofFriend(10), os::String(u"Old name"))
        ->addMessages({message(500, u"from bob", false)});
    manager.findOrCreateTalk(talks::TalkKey::ofPhone(os::String(u"+1 222")), os::String())
        ->addMessages({message(100, u"sms", false)});
    talks::TalkListModel model(manager, service.get(), store.get(), cache);
    // Being off does not move a talk down: second 500 still stands before 100. Until the friends
    // list arrives the row shows the name the talk was made with.
    EXPECT_EQ(names(model), "Old name (off);Smith John (Acme);");
    model.setSelectedIndex(0);
    // The row is selected, but an unavailable talk is not handed out, so callers have to expect
    // null even with a valid index.
    EXPECT_EQ(model.currentTalk(), nullptr);
    model.beginRows(0);
    // Only the address is kept, to show that a disabled row is drawn with another box than a
    // usable one.
    const SkinBox* disabled = &model.rowBox();
    model.endRows();
    model.beginRows(1);
    EXPECT_NE(&model.rowBox(), disabled);
    model.endRows();

    // Online, the friend's row is usable and named by the friends list; the model follows the
    // service by itself.
    service->setPassword(u"pw");
    service->turnOn();
    // The row count is tested first, so row(0) is not followed while the list is being refilled.
    ASSERT_TRUE(port.pumpUntil([&] { return model.itemCount() == 2 && model.row(0)->available && model.row(0)->online; }));
    EXPECT_EQ(names(model), "bob;Smith John (Acme);");
    EXPECT_EQ(model.currentTalk(), model.row(0)->talk);

    service->turnOff();
    ASSERT_TRUE(waitForState(2));
    port.pump();
    ASSERT_TRUE(port.pumpUntil([&] { return !model.row(0)->available; }));
    // The selection was never cleared; the talk stops being current because its row went off
    // again.
    EXPECT_EQ(model.currentTalk(), nullptr);
}

}
