#include "services/talks/FriendsDataRecord.h"
#include "services/talks/TalkManager.h"

#include "os/io/ByteBufferOutputStream.h"
#include "os/io/DataWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> writtenRecord(const talks::FriendsDataRecord& record)
{
    os::ByteBufferOutputStream out(64);
    os::DataWriter writer(out);
    record.write(writer);
    os::Vector<uint8_t> bytes;
    out.takeBytes(bytes);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

talks::FriendsDataRecord message(uint64_t id, int64_t time, uint32_t flags, const char16_t* text)
{
    talks::FriendsDataRecord record;
    record.messageId = id;
    record.time = os::DateTime(time);
    record.flags = flags;
    record.text = text;
    return record;
}

TEST(TalkRecordTest, StatusBitsAndTheFileForm)
{
    talks::FriendsDataRecord record;
    record.markFailed();
    record.markSending();
    EXPECT_EQ(record.flags & talks::FriendsDataRecord::statusBits, uint32_t(talks::FriendsDataRecord::sending));
    record.markSent();
    EXPECT_EQ(record.flags & talks::FriendsDataRecord::statusBits, uint32_t(talks::FriendsDataRecord::sent));
    record.markUnread();
    EXPECT_TRUE(record.isUnread());
    EXPECT_EQ(record.flags & talks::FriendsDataRecord::statusBits, uint32_t(talks::FriendsDataRecord::sent));

    record.messageId = 0x0102030405060708ull;
    record.time = os::DateTime(int64_t(1700000000));
    record.extraText = u"ab";
    record.text = u"\u00e9";
    record.requestId = 77;
    const std::vector<uint8_t> plain = writtenRecord(record);
    EXPECT_EQ(plain.size(), 4u + 8 + 4 + (4 + 2 * 2) + (4 + 2) + 1);
    record.hasPosition = true;
    record.position = gfx::Point {-3, 4};
    const std::vector<uint8_t> placed = writtenRecord(record);
    EXPECT_EQ(placed.size(), plain.size() + 8);
    size_t offset = 0;
    talks::FriendsDataRecord back;
    ASSERT_TRUE(talks::FriendsDataRecord::read(placed.data(), placed.size(), offset, back));
    EXPECT_EQ(offset, placed.size());
    EXPECT_EQ(back.requestId, -1);
    EXPECT_EQ(back.messageId, record.messageId);
    EXPECT_EQ(back.text, record.text);
    EXPECT_EQ(back.extraText, record.extraText);
    EXPECT_EQ(back.position, record.position);
    EXPECT_EQ(back.time.toTimeT(), 1700000000u);
    // Every cut fails; a text count past the bytes fails; a position byte of 2 is no position.
    for (size_t cut = 0; cut < placed.size(); ++cut) {
        size_t at = 0;
        EXPECT_FALSE(talks::FriendsDataRecord::read(placed.data(), cut, at, back)) << cut;
    }
    std::vector<uint8_t> huge = plain;
    huge[16] = 0xFF;
    huge[19] = 0x7F;
    size_t at = 0;
    EXPECT_FALSE(talks::FriendsDataRecord::read(huge.data(), huge.size(), at, back));
    std::vector<uint8_t> two = plain;
    two.back() = 2;
    at = 0;
    ASSERT_TRUE(talks::FriendsDataRecord::read(two.data(), two.size(), at, back));
    EXPECT_FALSE(back.hasPosition);
}

class RecordingTalkListener : public talks::TalkListener {
public:
    void onMessages(talks::Talk&, const std::vector<talks::FriendsDataRecord>& records) override
    {
        batches.push_back(records.size());
    }
    std::vector<size_t> batches;
};

TEST(TalkRecordTest, UnreadCountLastMessageAndDraft)
{
    talks::FriendsTalk talk(talks::TalkKey::ofFriend(42));
    RecordingTalkListener listener;
    talk.addListener(&listener);
    const uint32_t in = talks::FriendsDataRecord::incoming | talks::FriendsDataRecord::unread;
    talk.addMessages({message(1, 100, in, u"one"), message(2, 300, in, u"two"), message(3, 200, 0, u"mine")});
    EXPECT_EQ(talk.unreadCount(), 2u);
    EXPECT_EQ(talk.lastText(), os::String(u"two"));
    // Marking read counts only messages that were unread, however often they are listed.
    talk.markRead({1, 1, 3, 99});
    EXPECT_EQ(talk.unreadCount(), 1u);
    talk.markRead({1, 3});
    EXPECT_EQ(talk.unreadCount(), 1u);
    talk.markRead({2});
    EXPECT_EQ(talk.unreadCount(), 0u);
    talk.markRead({2});
    EXPECT_EQ(talk.unreadCount(), 0u);  // never wraps
    EXPECT_FALSE(talk.hasUnread());
    // An older or equally old record leaves the last message.
    talk.addMessages({message(4, 300, 0, u"same time")});
    EXPECT_EQ(talk.lastText(), os::String(u"two"));
    EXPECT_EQ(listener.batches, (std::vector<size_t> {3, 1}));

    gfx::Point point;
    EXPECT_FALSE(talk.draftPosition(point));
    talk.setDraftPosition(gfx::Point {5, 6});
    talk.clearDraftPosition();
    EXPECT_FALSE(talk.draftPosition(point));
    EXPECT_EQ(point, (gfx::Point {5, 6}));
    talk.setDraftText(u"later");
    EXPECT_EQ(talk.draftText(), os::String(u"later"));
    talk.removeListener(&listener);
}


TEST(TalkRecordTest, PendingMessagesAndSendResults)
{
    talks::FriendsTalk talk(talks::TalkKey::ofFriend(42));
    RecordingTalkListener listener;
    talk.addListener(&listener);
    talks::FriendsDataRecord first = message(0, 500, talks::FriendsDataRecord::sending, u"first");
    first.requestId = 7;
    talks::FriendsDataRecord second = message(0, 501, talks::FriendsDataRecord::sending, u"second");
    second.requestId = 8;
    talk.addPending(first);
    talk.addPending(second);
    // Nothing is kept and nothing counted until a result arrives.
    EXPECT_TRUE(talk.messages().empty());
    EXPECT_TRUE(talk.lastText().isEmpty());

    talks::FriendsDataRecord out;
    EXPECT_FALSE(talk.applySendResult(true, 99, 1000, os::DateTime(int64_t(600)), out));
    EXPECT_EQ(talk.pendingMessages().size(), 2u);

    // A failure keeps the message pending, marked failed.
    ASSERT_TRUE(talk.applySendResult(false, 8, 0, os::DateTime(), out));
    EXPECT_EQ(out.flags & talks::FriendsDataRecord::statusBits, uint32_t(talks::FriendsDataRecord::failed));
    ASSERT_TRUE(talk.findPending(8, out));
    EXPECT_EQ(out.flags & talks::FriendsDataRecord::statusBits, uint32_t(talks::FriendsDataRecord::failed));
    EXPECT_TRUE(talk.messages().empty());

    // A success takes the server's id and time, leaves the pending list and is kept.
    ASSERT_TRUE(talk.applySendResult(true, 7, 1000, os::DateTime(int64_t(600)), out));
    EXPECT_EQ(out.messageId, 1000u);
    EXPECT_EQ(out.requestId, -1);
    EXPECT_EQ(out.time.toTimeT(), 600);
    EXPECT_EQ(out.flags & talks::FriendsDataRecord::statusBits, uint32_t(talks::FriendsDataRecord::sent));
    EXPECT_FALSE(talk.findPending(7, out));
    ASSERT_EQ(talk.messages().size(), 1u);
    EXPECT_EQ(talk.messages()[0].messageId, 1000u);
    EXPECT_EQ(talk.lastText(), os::String(u"first"));
    EXPECT_EQ(talk.unreadCount(), 0u);
    EXPECT_EQ(talk.pendingMessages().size(), 1u);
    talk.removePending(8);
    EXPECT_TRUE(talk.pendingMessages().empty());
    talk.removeListener(&listener);
}

TEST(TalkRecordTest, HistoryPageReplacesTheKeptMessagesUpToFifty)
{
    talks::FriendsTalk talk(talks::TalkKey::ofFriend(42));
    const uint32_t in = talks::FriendsDataRecord::incoming | talks::FriendsDataRecord::unread;
    talk.addMessages({message(1, 100, in, u"old")});
    std::vector<talks::FriendsDataRecord> page;
    for (uint64_t id = 10; id < 70; ++id)
        page.push_back(message(id, int64_t(id), id < 13 ? in : 0, u"h"));
    EXPECT_FALSE(talk.historyLoaded());
    talk.setHistory(page);
    ASSERT_EQ(talk.messages().size(), 50u);
    EXPECT_EQ(talk.messages().front().messageId, 10u);
    EXPECT_EQ(talk.messages().back().messageId, 59u);
    EXPECT_EQ(talk.unreadCount(), 3u);
    EXPECT_TRUE(talk.historyLoaded());
    talk.setHistoryComplete();
    talk.resetHistory();
    EXPECT_FALSE(talk.historyLoaded());
    EXPECT_FALSE(talk.historyComplete());
}

TEST(TalkRecordTest, TalksWithoutANameMakeOneUp)
{
    talks::FriendsTalk friendTalk(talks::TalkKey::ofFriend(42));
    EXPECT_EQ(friendTalk.displayName(), os::String(u"[user#42]"));
    friendTalk.setDisplayName(u"Ann");
    EXPECT_EQ(friendTalk.displayName(), os::String(u"Ann"));
    talks::TalkKey phone;
    phone.address = u"+4915112345";
    talks::TextMessageTalk textTalk(phone);
    EXPECT_EQ(textTalk.displayName(), os::String(u"+4915112345"));
}
}
