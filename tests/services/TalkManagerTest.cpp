/*
 * Drives the talk manager without a friends service: messages are handed to it directly, and fake
 * hosts, folders and a fake phone record what it asks of the application. The first tests check
 * how talks are keyed, ordered, merged, counted and announced in memory. The file tests then let
 * one manager save, read the result with a second manager or the python dump tool, and damage or
 * block the file in between. Managers stand in inner blocks there because the file is up to date
 * only once a save has run, at the latest when the manager is destroyed.
 */
#include "services/talks/TalkManager.h"
#include "services/talks/TalksFile.h"

#include "ui/DataFolders.h"
#include "support/NullDataFolders.h"

#include "os/io/ByteBufferOutputStream.h"
#include "os/io/FileSystem.h"
#include "os/sys/HostBridge.h"
#include "os/TempDeviceRoot.h"

#include "support/CommandOutput.h"
#include "support/Text.h"
#include "support/UnreadableFile.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace talkmanagertest {

using talks::FriendsDataRecord;
using talks::TalkKey;

// The two bits together are the flags=0x3 that the dump shows for message 7.
constexpr uint32_t incomingUnread = FriendsDataRecord::incoming | FriendsDataRecord::unread;

FriendsDataRecord message(uint64_t id, int64_t time, uint32_t flags, const char16_t* text)
{
    FriendsDataRecord record;
    record.messageId = id;
    record.time = os::DateTime(time);
    record.flags = flags;
    record.text = text;
    return record;
}

// The path is built from the global data folder but the folder is made through root, so the device
// root must exist before this object is constructed.
class GpsFolder : public NullDataFolders {
public:
    explicit GpsFolder(const TempDeviceRoot& root)
        : m_folder(os::FileSystem::dataFolder(), u"GPS")
    {
        root.makeFolder(root.data("GPS"));
    }
    os::Path gpsDataFolder() override { return m_folder; }

private:
    os::Path m_folder;
};

// Keeps what the manager asked of the application; the delayed saves wait for the test.
class RecordingHost : public talks::TalkManagerHost {
public:
    std::vector<int32_t> posted;
    std::vector<std::string> voice;
    std::vector<std::string> failures;
    std::vector<std::string> problems;
    // Tasks are kept and not run, so a test decides whether the delay has passed by calling
    // runDelayed.
    std::vector<std::function<void()>> later;

    void postMessage(int32_t id) override { posted.push_back(id); }
    void fireSmsVoiceEvent(bool friendsSource) override { voice.push_back(friendsSource ? "friends" : "message"); }
    void runLater(uint32_t milliseconds, std::function<void()> task) override
    {
        EXPECT_EQ(milliseconds, talks::TalkManager::saveDelayMs);
        later.push_back(std::move(task));
    }
    void reportSaveFailure(const os::String& text) override { failures.push_back(utf8(text)); }
    void reportFileProblem(const os::String& text) override { problems.push_back(utf8(text)); }
    void runDelayed()
    {
        // The list is moved out before any task runs: a task that asks for another delayed save
        // then adds to the fresh list and does not change the one being walked.
        auto tasks = std::move(later);
        later.clear();
        for (auto& task : tasks)
            task();
    }
};

// Stands in for the device's text sending. It records a text even when it refuses it, and since it
// is installed globally while living on the stack, a test must install nullptr before it goes out
// of scope.
class AcceptingPhone : public os::HostBridge {
public:
    std::vector<std::string> texts;
    bool accept = true;
    bool sendTextMessage(const os::String& number, const os::String& text) override
    {
        texts.push_back(utf8(number) + ": " + utf8(text));
        return accept;
    }
};

// The peer is the other side of the talk in both directions; the flags alone tell who wrote.
// Message 13 with flags 0 and peer 1 is our own message to user 1.
friends::MessageItem from(uint32_t peer, const FriendsDataRecord& record)
{
    friends::MessageItem item;
    item.record = record;
    item.peerUserId = peer;
    return item;
}

// Empties the queue as it reads, up to the first null notice, so a second call shows only what
// arrived since.
std::vector<std::string> notices(talks::TalkManager& manager)
{
    std::vector<std::string> out;
    while (talks::NewMessageNoticeRef notice = manager.takeNotification())
        out.push_back(utf8(notice->senderName) + ": " + utf8(notice->text));
    return out;
}

TEST(TalkKeyOrderTest, PrefixesTransportsAndOrder)
{
    struct Case {
        const char16_t* a;
        const char16_t* b;
        bool same;
    };
    // "+7" and "8" count as one prefix: both forms of the first number leave 9161234567, and "8"
    // and "+7" both leave nothing. "00" is not taken for "+", and a number without a prefix does
    // not match one that has it.
    const Case cases[] = {
        {u"+79161234567", u"89161234567", true},
        {u"89161234567", u"+79161234567", true},
        {u"+4930123", u"004930123", false},
        {u"+79161234567", u"9161234567", false},
        {u"8", u"+7", true},
    };
    for (const Case& c : cases) {
        const TalkKey a = TalkKey::ofPhone(os::String(c.a)), b = TalkKey::ofPhone(os::String(c.b));
        EXPECT_EQ(a.equals(b), c.same) << utf8(os::String(c.a)) << " " << utf8(os::String(c.b));
        // Neither less than the other must mean the same as equal; if the two disagreed, one
        // number could get two talks or an existing talk could be missed.
        EXPECT_EQ(!TalkKey::less(a, b) && !TalkKey::less(b, a), c.same) << utf8(os::String(c.a));
    }
    // Text-message talks before friends talks, friends talks by user id; transport 1 is
    // never equal, never less.
    EXPECT_TRUE(TalkKey::less(TalkKey::ofPhone(u"999"), TalkKey::ofFriend(1)));
    EXPECT_FALSE(TalkKey::less(TalkKey::ofFriend(1), TalkKey::ofPhone(u"999")));
    EXPECT_TRUE(TalkKey::less(TalkKey::ofFriend(3), TalkKey::ofFriend(20)));
    // Because such a key does not even equal itself, a search for it can find nothing.
    TalkKey other;
    other.transport = 1;
    EXPECT_FALSE(other.equals(other));
    EXPECT_FALSE(TalkKey::less(other, TalkKey::ofFriend(1)));
    EXPECT_FALSE(TalkKey::less(TalkKey::ofFriend(1), other));

    talks::TalkManager manager;
    FriendsDataRecord hello = message(0, 100, incomingUnread, u"hello");
    manager.receiveTextMessage(u"+79161234567", u"", hello);
    manager.receiveTextMessage(u"89161234567", u"", hello);
    manager.receiveTextMessage(u"+4930123", u"", hello);
    manager.receiveTextMessage(u"004930123", u"", hello);
    manager.findOrCreateTalk(TalkKey::ofFriend(9), u"Nine");
    manager.findOrCreateTalk(TalkKey::ofFriend(2), u"Two");
    // Six calls make five talks: "89161234567" joins the talk of "+79161234567", which keeps the
    // address it was created with and counts both messages as unread.
    ASSERT_EQ(manager.talkCount(), 5u);
    EXPECT_EQ(manager.talkAt(0)->key().address, os::String(u"+4930123"));
    EXPECT_EQ(manager.talkAt(1)->key().address, os::String(u"+79161234567"));
    EXPECT_EQ(manager.talkAt(1)->unreadCount(), 2u);
    // Without a common prefix the numbers compare as written: "+4" comes before "+7", and "+"
    // comes before "0", so this one is the last of the numbers.
    EXPECT_EQ(manager.talkAt(2)->key().address, os::String(u"004930123"));
    EXPECT_EQ(manager.talkAt(3)->key().userId, 2u);
    EXPECT_EQ(manager.talkAt(4)->key().userId, 9u);
    // An index equal to the count gives null.
    EXPECT_EQ(manager.talkAt(5), nullptr);
}

// The order of numbers: after "+7" or "8" on both sides, the rest code unit by code unit,
// the shorter first; without such a prefix on either side, the whole numbers.
TEST(TalkKeyOrderTest, NumbersOrderAfterTheCountryPrefix)
{
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int order;
    };
    // In the first row the prefixes go and 916 stands against 917. In the third, 91 is the
    // beginning of 9161 and so comes first. "+8" in the last row is no prefix, so the whole
    // strings are compared and 8 follows 7.
    const Case cases[] = {
        {u"+7916", u"8917", -1},
        {u"8917", u"+7916", 1},
        {u"+791", u"89161", -1},
        {u"89161", u"+791", 1},
        {u"+7", u"81", -1},
        {u"8", u"8", 0},
        // One side without the prefix: the numbers as written.
        {u"+7916", u"7916", -1},
        {u"9", u"89", 1},
        {u"", u"8", -1},
        {u"", u"", 0},
        {u"+", u"+7", -1},
        {u"+8916", u"+7916", 1},
    };
    for (const Case& c : cases) {
        const int order = talks::comparePhoneNumbers(os::String(c.a), os::String(c.b));
        // Only the sign of the result is part of the contract, so it is reduced to -1, 0 or 1
        // before comparing.
        EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.order) << utf8(os::String(c.a)) << " " << utf8(os::String(c.b));
    }
}

TEST(TalkManagerTest, BatchesByPeerNoticesAndMessages)
{
    RecordingHost host;
    talks::TalkManager manager(nullptr, nullptr, &host);
    manager.findOrCreateTalk(TalkKey::ofFriend(1), u"Ann");
    manager.findOrCreateTalk(TalkKey::ofFriend(2), u"Bob");
    // Cleared so that the next check sees only what the batch itself posts.
    host.posted.clear();

    // A, B, A: two runs for A, one for B; only incoming unread messages make notices.
    manager.messagesReceived({from(1, message(10, 100, incomingUnread, u"a1")),
                              from(2, message(11, 101, incomingUnread, u"b1")),
                              from(1, message(12, 102, FriendsDataRecord::incoming, u"a-read")),
                              from(1, message(13, 103, 0, u"a-mine"))});
    // The whole batch posts each message once and fires one voice event, however many runs or
    // peers it holds.
    EXPECT_EQ(host.posted, (std::vector<int32_t> {47, 55}));
    EXPECT_EQ(host.voice, (std::vector<std::string> {"friends"}));
    // a1 and b1 are unread; a-read came in already read and a-mine is our own, yet both are kept
    // among Ann's three messages.
    EXPECT_EQ(manager.unreadCount(), 2u);
    EXPECT_EQ(manager.findTalk(TalkKey::ofFriend(1))->messages().size(), 3u);

    // dropNotifications keeps the other talks' notices in their order.
    manager.receiveTextMessage(u"+4930", u"Carl", message(0, 104, incomingUnread, u"c1"));
    manager.messagesReceived({from(1, message(14, 105, incomingUnread, u"a2"))});
    manager.dropNotifications(TalkKey::ofFriend(2));
    // The queue was a1, b1, c1, a2; only b1 goes. The second notice for Ann stays behind Carl's,
    // so notices are not grouped by talk.
    EXPECT_EQ(notices(manager), (std::vector<std::string> {"Ann: a1", "Carl: c1", "Ann: a2"}));
    EXPECT_EQ(host.voice, (std::vector<std::string> {"friends", "message", "friends"}));
    manager.messagesReceived({from(2, message(15, 106, incomingUnread, u"b2"))});
    // Clearing the notices does not mark anything as read: b1 and b2 still count as unread below.
    manager.clearNotifications();
    EXPECT_EQ(manager.takeNotification(), nullptr);

    // Nothing new: no message 55 and no voice event; an empty list posts nothing.
    host.posted.clear();
    manager.messagesReceived({from(2, message(16, 107, 0, u"mine"))});
    manager.messagesReceived({});
    // The single 47 comes from our own message to Bob; the empty list adds nothing to it.
    EXPECT_EQ(host.posted, (std::vector<int32_t> {47}));

    uint32_t unread = 0;
    os::DateTime time;
    os::String last = u"untouched";
    // For an unknown talk the call returns false and leaves the caller's text as it was.
    EXPECT_FALSE(manager.talkSummary(TalkKey::ofFriend(99), time, last, unread));
    EXPECT_EQ(last, os::String(u"untouched"));
    // The summary gives the newest message, a2, and counts a1 and a2 as unread.
    ASSERT_TRUE(manager.talkSummary(TalkKey::ofFriend(1), time, last, unread));
    EXPECT_EQ(last, os::String(u"a2"));
    EXPECT_EQ(unread, 2u);
    // Ids 10 and 14 are Ann's a1 and a2.
    manager.markRead(TalkKey::ofFriend(1), {10, 14});
    EXPECT_EQ(manager.unreadCount(), 3u);  // Bob's two and Carl's
    // Removing a talk takes its unread messages out of the total, here b1 and b2.
    manager.removeTalk(TalkKey::ofFriend(2));
    EXPECT_EQ(manager.unreadCount(), 1u);  // Carl's
}

// Server input: duplicates, unordered pages and echoes of our own messages only merge.
TEST(TalkManagerTest, ServerInputMergesAndLosesNothing)
{
    talks::TalkManager manager;
    // Message 30 comes twice and before the older ones. Three messages must remain, in the order
    // 10, 20, 30, with 10 and 30 unread.
    manager.messagesReceived({from(5, message(30, 300, incomingUnread, u"c")), from(5, message(10, 100, incomingUnread, u"a")),
                              from(5, message(30, 300, incomingUnread, u"c again")),
                              from(5, message(20, 200, 0, u"mine"))});
    talks::Talk* talk = manager.findTalk(TalkKey::ofFriend(5));
    ASSERT_NE(talk, nullptr);
    ASSERT_EQ(talk->messages().size(), 3u);
    EXPECT_EQ(talk->messages()[0].messageId, 10u);
    EXPECT_EQ(talk->messages()[2].messageId, 30u);
    EXPECT_EQ(manager.unreadCount(), 2u);
    // The echo of our own message read by the peer clears its unread mark and adds nothing.
    FriendsDataRecord echo = message(20, 250, 0, u"mine");
    // The echo has time 250 where the kept message has 200, and it still merges because the id is
    // the same. It comes first with the unread mark and then without it.
    echo.flags = FriendsDataRecord::unread;
    manager.messagesReceived({from(5, echo)});
    echo.flags = 0;
    manager.messagesReceived({from(5, echo)});
    EXPECT_EQ(talk->messages().size(), 3u);
    // A history page that leaves some out deletes none.
    talk->setHistory({message(40, 400, 0, u"new")});
    // The page holds only message 40; it joins the three already there, so the talk has four.
    EXPECT_EQ(talk->messages().size(), 4u);
    // Send results for unknown users or requests change nothing.
    manager.sendResult(77, 1, 0, 50, 500);
    manager.sendResult(5, 12345, 0, 50, 500);
    EXPECT_EQ(talk->messages().size(), 4u);
}

TEST(TalkManagerTest, TransportsAnswerWithoutAService)
{
    talks::TalkManager manager;
    // Text messages, transport 0, need no service to be sent, which is enough for the general
    // question too. Friends messages, transport 2, need one, and without it nothing can be
    // received.
    EXPECT_TRUE(manager.canSend());
    EXPECT_TRUE(manager.canSend(0));
    EXPECT_FALSE(manager.canSend(2));
    EXPECT_FALSE(manager.canSend(1));
    EXPECT_FALSE(manager.canReceive());
    EXPECT_FALSE(manager.canReceive(0));
    EXPECT_FALSE(manager.canReceive(2));
    EXPECT_TRUE(manager.hasTransport());
    TalkKey other;
    other.transport = 1;
    // A transport the manager does not know gets null and no talk, so callers must check the
    // result.
    EXPECT_EQ(manager.findOrCreateTalk(other, u"x"), nullptr);
}

// Gives each test its own device root with a GPS folder, and the means to read or write the talks
// file from outside the manager.
class TalksFileTest : public ::testing::Test {
protected:
    std::string file() const { return root.data("GPS/KestrunTalks.bin"); }
    std::string dump() const
    {
        // The dump is made by a separate program, so a mistake that the C++ writer and reader
        // share would still show.
        return commandOutput("python3 " + std::string(KESTRUN_SOURCE_DIR) + "/tools/talks_dump.py '" + file() + "'");
    }
    void writeBadFile(const char* kind) const
    {
        ASSERT_EQ(std::system(("python3 " + std::string(KESTRUN_SOURCE_DIR) + "/tools/talks_dump.py --write " + kind +
                               " '" + file() + "'")
                                  .c_str()),
                  0);
    }
    // A manager with talks of both kinds: a friend with messages and a draft, a number
    // with a sent and a refused message.
    void fill(talks::TalkManager& manager)
    {
        manager.findOrCreateTalk(TalkKey::ofFriend(42), u"Ann");
        manager.messagesReceived({from(42, message(7, 1000, incomingUnread, u"hello")),
                                  from(42, message(8, 1001, 0, u"hi Ann"))});
        manager.findTalk(TalkKey::ofFriend(42))->setDraftText(u"later");
        talks::Talk* text = manager.findOrCreateTalk(TalkKey::ofPhone(u"+4930"), u"Bo");
        // The phone is local to this function, which is why it is uninstalled at the end; later
        // tests must not send through a dead object.
        AcceptingPhone phone;
        os::HostBridge::install(&phone);
        FriendsDataRecord sent = message(0, 0, 0, u"on my way");
        text->send(sent);
        // From here the phone refuses, so the second text stays with the talk as a failed message
        // and is saved with it.
        phone.accept = false;
        FriendsDataRecord refused = message(0, 0, 0, u"refused");
        text->send(refused);
        os::HostBridge::install(nullptr);
    }

    // Must stay before folders: members are constructed in the order of declaration, and folders
    // uses root in its constructor.
    TempDeviceRoot root;
    GpsFolder folders {root};
    RecordingHost host;
};

TEST_F(TalksFileTest, SavedWholeOwnerOnlyAndReadBack)
{
    {
        talks::TalkManager manager(&folders, nullptr, &host);
        fill(manager);
        // Saved two seconds after the change, not at once.
        EXPECT_FALSE(std::filesystem::exists(file()));
        ASSERT_FALSE(host.later.empty());
        // Runs the waiting save while the manager still lives, so the file found next comes from
        // the delayed task and not from the manager's end.
        host.runDelayed();
        ASSERT_TRUE(std::filesystem::exists(file()));
    }
    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    // Only the owner may read and write the file, since it holds private messages.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // No temporary file may remain beside the finished one.
    EXPECT_FALSE(std::filesystem::exists(file() + ".tmp"));
    const std::string decoded = dump();
    // Two messages: the refused one is written to the file along with the sent one.
    EXPECT_NE(decoded.find("talk 0 number=+4930 name=Bo messages=2"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("flags=0x80 time="), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("talk 2 user=42 name=Ann messages=2 draft=later"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("message id=7 flags=0x3 time=1000 position=- text=hello"), std::string::npos) << decoded;

    talks::TalkManager again(&folders, nullptr, &host);
    ASSERT_EQ(again.talkCount(), 2u);
    // Only Ann's hello is unread; her talk's other message is our own.
    EXPECT_EQ(again.unreadCount(), 1u);
    talks::Talk* text = again.findTalk(TalkKey::ofPhone(u"+4930"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->messages().size(), 1u);
    // The refused message waits among the failed ones again, under a new request id.
    ASSERT_EQ(text->pendingMessages().size(), 1u);
    const FriendsDataRecord failed = text->pendingMessages()[0];
    EXPECT_EQ(utf8(failed.text), "refused");
    EXPECT_EQ(failed.requestId, 1);
    // A new phone that accepts, so the message refused before the save can now go out.
    AcceptingPhone phone;
    os::HostBridge::install(&phone);
    FriendsDataRecord out;
    EXPECT_TRUE(text->resend(failed.requestId, out));
    os::HostBridge::install(nullptr);
    // The text sent has the mark <KestrunLoc><N> in front, although the record holds only
    // "refused".
    EXPECT_EQ(phone.texts, (std::vector<std::string> {"+4930: <KestrunLoc><N>refused"}));
    // Number 1 went to the refused message when it was read back.
    EXPECT_EQ(out.messageId, 2u);
    EXPECT_EQ(utf8(again.findTalk(TalkKey::ofFriend(42))->draftText()), "later");
}

TEST_F(TalksFileTest, NextLocalNumberAfterLoading)
{
    {
        talks::TalkManager manager(&folders);
        talks::Talk* empty = manager.findOrCreateTalk(TalkKey::ofPhone(u"1"), u"");
        // The cast is unchecked; it holds because a key made by ofPhone gives a text message talk.
        EXPECT_EQ(static_cast<talks::TextMessageTalk*>(empty)->nextMessageId(), 0u);
        manager.findOrCreateTalk(TalkKey::ofPhone(u"2"), u"");
        for (int i = 0; i < 8; ++i)
            manager.receiveTextMessage(u"2", u"", message(0, 100 + i, incomingUnread, u"m"));
    }
    talks::TalkManager loaded(&folders);
    // The talk without messages gives 1 after loading, where it gave 0 when new.
    EXPECT_EQ(static_cast<talks::TextMessageTalk*>(loaded.findTalk(TalkKey::ofPhone(u"1")))->nextMessageId(), 1u);
    // Numbering starts at 0, so eight messages take 0 to 7 and the next must be 8; a lower number
    // would repeat one already in the talk.
    EXPECT_EQ(static_cast<talks::TextMessageTalk*>(loaded.findTalk(TalkKey::ofPhone(u"2")))->nextMessageId(), 8u);
}

TEST_F(TalksFileTest, UnreadableFilesAreKeptAside)
{
    struct Case {
        const char* kind;
        uint32_t talks;
    };
    // The python tool writes them with a valid CRC.
    const Case cases[] = {{"huge-count", 1}, {"long-text", 0}, {"unknown-transport", 1}, {"old-tag", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Removes the last round's copy, so that the check below can only pass on a file set aside
        // in this round.
        std::filesystem::remove(file() + ".bad");
        writeBadFile(c.kind);
        // Read before the manager opens the file, because afterwards a new file stands in its
        // place.
        const std::string bad = TempDeviceRoot::readFile(file());
        {
            talks::TalkManager manager(&folders);
            EXPECT_EQ(manager.talkCount(), c.talks);
        }
        EXPECT_EQ(TempDeviceRoot::readFile(file() + ".bad"), bad);
        // The search looks only at the very start of the dump: the file now in place must be well
        // formed, whatever the old one was.
        EXPECT_EQ(dump().rfind("damaged", 0), std::string::npos) << dump();
    }
    // A bad CRC, and a file cut at every offset: no talks, the old bytes kept aside.
    {
        talks::TalkManager manager(&folders);
        fill(manager);
    }
    const std::string good = TempDeviceRoot::readFile(file());
    std::string flipped = good;
    // Changes a single bit of byte 30, which is enough for the checksum not to match.
    flipped[30] ^= 1;
    std::vector<std::string> damaged = {flipped};
    // Runs from the empty file up to one byte short of the whole; the complete file is left out
    // because it is valid.
    for (size_t cut = 0; cut < good.size(); ++cut)
        damaged.push_back(good.substr(0, cut));
    for (const std::string& bytes : damaged) {
        root.writeFile(file(), bytes);
        {
            talks::TalkManager manager(&folders);
            ASSERT_EQ(manager.talkCount(), 0u) << bytes.size();
        }
        // An empty file holds nothing worth keeping, so only its talk count is checked. For the
        // rest, each round's bytes must replace the copy left by the round before.
        if (!bytes.empty()) {
            ASSERT_EQ(TempDeviceRoot::readFile(file() + ".bad"), bytes) << bytes.size();
        }
    }
}

// The user is told once, by the file's name and the fault, when the talks file is damaged
// or cannot be read; what it held is kept aside at the next save.
TEST_F(TalksFileTest, ADamagedOrUnreadableFileIsToldByName)
{
    {
        talks::TalkManager manager(&folders);
        fill(manager);
    }
    const std::string good = TempDeviceRoot::readFile(file());
    for (const char* how : {"cut", "unreadable", "folder"}) {
        SCOPED_TRACE(how);
        // remove_all takes a file, a folder or nothing alike, so the rounds do not depend on what
        // the previous one left.
        std::filesystem::remove_all(file());
        std::filesystem::remove_all(file() + ".bad");
        const bool folder = std::string(how) == "folder";
        if (folder)
            root.makeFolder(file());
        else
            root.writeFile(file(), std::string(how) == "cut" ? good.substr(0, good.size() / 2) : good);
        // Hides the fixture's host, so the problems are counted from zero in each round.
        RecordingHost host;
        {
            // Only one round makes the talks file unreadable; the others name a path where nothing
            // stands. Declared before the manager, it outlasts it, so loading, saving and closing
            // all meet the same file.
            UnreadableFile locked(std::string(how) == "unreadable" ? file() : root.data("GPS/elsewhere"));
            talks::TalkManager manager(&folders, nullptr, &host);
            EXPECT_EQ(manager.talkCount(), 0u);
            // This save moves the faulty file aside; loading alone has only reported it.
            manager.save();
        }
        // One report in all, although the manager has loaded, saved and closed since.
        ASSERT_EQ(host.problems.size(), 1u);
        // Half a file can be read but fails its check, so it is damaged; a locked file or a folder
        // gives no bytes at all.
        const std::string expected = std::string(how) == "cut" ? "KestrunTalks.bin is damaged"
                                                              : "KestrunTalks.bin cannot be read";
        EXPECT_NE(host.problems[0].find(expected), std::string::npos) << host.problems[0];
        // Whatever stood at the path is moved as it is, so a folder becomes a folder named .bad.
        if (folder)
            EXPECT_TRUE(std::filesystem::is_directory(file() + ".bad"));
        else
            EXPECT_EQ(TempDeviceRoot::readFile(file() + ".bad"),
                      std::string(how) == "cut" ? good.substr(0, good.size() / 2) : good);
    }
}

// Writes fail at every byte of the new file (a file size limit), and once more at the
// rename: each time the old file stays whole, the failure is told once, and a later save
// writes the new one.
TEST_F(TalksFileTest, AFailingSaveLeavesTheOldFile)
{
    {
        talks::TalkManager manager(&folders);
        manager.findOrCreateTalk(TalkKey::ofFriend(1), u"old");
    }
    const std::string old = TempDeviceRoot::readFile(file());
    // Loads the old talk and then gains the two from fill, so the file to be written differs from
    // the one on disk.
    talks::TalkManager manager(&folders, nullptr, &host);
    fill(manager);
    os::ByteBufferOutputStream body(256);
    std::vector<const talks::Talk*> all;
    for (uint32_t i = 0; i < manager.talkCount(); ++i)
        all.push_back(manager.talkAt(i));
    talks::TalksFile::writeBody(body, all);
    // The body is written to memory only to learn its size; the file has four bytes before it and
    // four after.
    const size_t newSize = 4 + body.position() + 4;

    struct sigaction ignore {}, previous {};
    // A write past the size limit raises SIGXFSZ, which ends the process by default. Ignored, it
    // lets the write fail with an error that save can report.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previous);
    rlimit unlimited {};
    ::getrlimit(RLIMIT_FSIZE, &unlimited);
    for (size_t limit = 0; limit < newSize; ++limit) {
        rlimit cut = unlimited;
        // Only the soft limit is lowered, since a process without privileges cannot raise its hard
        // limit again. It is lifted right after the save, so that the test's own output is not
        // cut.
        cut.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &cut);
        const bool saved = manager.save();
        ::setrlimit(RLIMIT_FSIZE, &unlimited);
        ASSERT_FALSE(saved) << limit;
        // The old file must be unchanged byte for byte, and the unfinished temporary one gone,
        // wherever the write stopped.
        ASSERT_EQ(TempDeviceRoot::readFile(file()), old) << limit;
        ASSERT_FALSE(std::filesystem::exists(file() + ".tmp")) << limit;
    }
    ::sigaction(SIGXFSZ, &previous, nullptr);
    // Every limit from 0 to newSize - 1 made a save fail, but the user hears of it once.
    EXPECT_EQ(host.failures.size(), 1u);

    // The rename fails: a folder stands where the file goes.
    std::filesystem::remove(file());
    // A file cannot be renamed over a folder, so here the data is written in full and only the
    // last step fails.
    std::filesystem::create_directory(file());
    EXPECT_FALSE(manager.save());
    std::filesystem::remove(file());
    EXPECT_TRUE(manager.save());
    EXPECT_NE(dump().find("user=42 name=Ann"), std::string::npos);
    // Still one: the failed rename came before any save had succeeded, so it was not told again.
    EXPECT_EQ(host.failures.size(), 1u);
}

}
