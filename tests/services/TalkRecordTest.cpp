/*
 * Checks how message records and the two kinds of talk store, count, send and page messages,
 * largely against exact bytes, counts and ids. Record tests write to an in-memory stream and read
 * the bytes back; talk tests drive a talk directly and watch it through recording doubles. History
 * tests add a bench that drains the requests a talk queued and plays the server's answers.
 * Requests on a bench are numbered from 1 in the order they are made, so an extra send or fetch
 * shifts the ids later steps rely on. The installed host bridge is shared state, so tests that set
 * one put null back before it goes out of scope.
 */
#include "services/friends/FriendsMessages.h"
#include "services/friends/FriendsProtocolClient.h"
#include "services/talks/FriendsDataRecord.h"
#include "services/talks/TalkManager.h"

#include "os/io/ByteBufferOutputStream.h"
#include "os/io/DataWriter.h"
#include "os/sys/HostBridge.h"

#include "support/SessionDoubles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies the stream's bytes into a std::vector, so that callers can compare them with ==, cut them
// short or patch single bytes.
std::vector<uint8_t> writtenRecord(const talks::FriendsDataRecord& record)
{
    os::ByteBufferOutputStream out(64);
    os::DataWriter writer(out);
    record.write(writer);
    os::Vector<uint8_t> bytes;
    out.takeBytes(bytes);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Leaves requestId, extraText and position at their defaults; a test that needs them sets them on
// the returned record.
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
    // Each mark replaces the status instead of adding to it: failed then sending leaves only
    // sending. Unread lies outside statusBits, so markUnread further down leaves the sent status
    // as it was.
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
    // The sum is 31 bytes: 16 for flags, id and time, then each text as a 4-byte unit count with
    // two bytes per unit, then one position byte. That byte is there even without a position, so a
    // position adds only its two 4-byte coordinates.
    EXPECT_EQ(plain.size(), 4u + 8 + 4 + (4 + 2 * 2) + (4 + 2) + 1);
    record.hasPosition = true;
    record.position = gfx::Point {-3, 4};
    const std::vector<uint8_t> placed = writtenRecord(record);
    EXPECT_EQ(placed.size(), plain.size() + 8);
    size_t offset = 0;
    talks::FriendsDataRecord back;
    ASSERT_TRUE(talks::FriendsDataRecord::read(placed.data(), placed.size(), offset, back));
    EXPECT_EQ(offset, placed.size());
    // The request id has no place in the file form, so 77 is lost and the record read back holds
    // -1, the value for no request.
    EXPECT_EQ(back.requestId, -1);
    EXPECT_EQ(back.messageId, record.messageId);
    EXPECT_EQ(back.text, record.text);
    EXPECT_EQ(back.extraText, record.extraText);
    EXPECT_EQ(back.position, record.position);
    EXPECT_EQ(back.time.toTimeT(), 1700000000u);
    // Every cut fails; a text count past the bytes fails; a position byte of 2 is no position.
    for (size_t cut = 0; cut < placed.size(); ++cut) {
        // Starts from zero for each cut, because read takes the offset by reference and moves it
        // on as it succeeds.
        size_t at = 0;
        EXPECT_FALSE(talks::FriendsDataRecord::read(placed.data(), cut, at, back)) << cut;
    }
    std::vector<uint8_t> huge = plain;
    // The first text count follows the 16 fixed bytes and is stored low byte first, at 16 to 19.
    // Setting its lowest and highest bytes makes it 0x7F0000FF units, far more than the buffer
    // holds, so read has to check the count against the bytes left.
    huge[16] = 0xFF;
    huge[19] = 0x7F;
    size_t at = 0;
    EXPECT_FALSE(talks::FriendsDataRecord::read(huge.data(), huge.size(), at, back));
    std::vector<uint8_t> two = plain;
    // With no position written, the last byte of the plain record is the position byte itself. The
    // read still succeeds; only a value of 1 would announce coordinates.
    two.back() = 2;
    at = 0;
    ASSERT_TRUE(talks::FriendsDataRecord::read(two.data(), two.size(), at, back));
    EXPECT_FALSE(back.hasPosition);
}

// Keeps just the size of each batch, which is enough to show how often the talk notified and with
// how many records.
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
    // The last message is chosen by time, not by id or place in the list: "two" at 300 wins over
    // "mine", which has the higher id and comes later but has time 200. Only the two records with
    // the unread flag are counted.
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
    // One notification per addMessages call, with 3 records and then 1; the markRead calls in
    // between add no batch.
    EXPECT_EQ(listener.batches, (std::vector<size_t> {3, 1}));

    gfx::Point point;
    EXPECT_FALSE(talk.draftPosition(point));
    talk.setDraftPosition(gfx::Point {5, 6});
    talk.clearDraftPosition();
    EXPECT_FALSE(talk.draftPosition(point));
    // Clearing the draft position only drops its flag. The getter returns false but still hands
    // out the stored point, and the talk record writes that point as well.
    EXPECT_EQ(point, (gfx::Point {5, 6}));
    talk.setDraftText(u"later");
    EXPECT_EQ(talk.draftText(), os::String(u"later"));
    // The listener is declared after the talk and so is destroyed first; removing it keeps the
    // talk from holding a pointer to a dead object.
    talk.removeListener(&listener);
}


TEST(TalkRecordTest, PendingMessagesAndSendResults)
{
    talks::FriendsTalk talk(talks::TalkKey::ofFriend(42));
    RecordingTalkListener listener;
    talk.addListener(&listener);
    talks::FriendsDataRecord first = message(0, 500, talks::FriendsDataRecord::sending, u"first");
    // Pending messages have no server id yet, both carry message id 0, so the request id is what
    // tells them apart when a result comes in.
    first.requestId = 7;
    talks::FriendsDataRecord second = message(0, 501, talks::FriendsDataRecord::sending, u"second");
    second.requestId = 8;
    talk.addPending(first);
    talk.addPending(second);
    // Nothing is kept and nothing counted until a result arrives.
    EXPECT_TRUE(talk.messages().empty());
    EXPECT_TRUE(talk.lastText().isEmpty());

    talks::FriendsDataRecord out;
    // No pending message has request id 99, so the result is refused and both entries stay, even
    // though it reports success.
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
    // The server's time, 600, replaces the local 500 the message was created with.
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

// A history page merges: the message kept before it stays, the page counts up to 50.
TEST(TalkRecordTest, HistoryPageMergesUpToFiftyAndDropsNothingKept)
{
    talks::FriendsTalk talk(talks::TalkKey::ofFriend(42));
    // Only the three page records with ids 10 to 12 and the old message carry these flags, which
    // gives the unread count of 4 below.
    const uint32_t in = talks::FriendsDataRecord::incoming | talks::FriendsDataRecord::unread;
    talk.addMessages({message(1, 100, in, u"old")});
    std::vector<talks::FriendsDataRecord> page;
    for (uint64_t id = 10; id < 70; ++id)
        page.push_back(message(id, int64_t(id), id < 13 ? in : 0, u"h"));
    EXPECT_FALSE(talk.historyLoaded());
    talk.setHistory(page);
    // The page has 60 records, ids 10 to 69. The limit of 50 applies to the page and not to the
    // talk, so ids 10 to 59 join message 1 and make 51.
    ASSERT_EQ(talk.messages().size(), 51u);
    // Message 1 stays in front although its time, 100, is later than the times in the page, which
    // run from 10 to 59: the kept messages are not ordered by time.
    EXPECT_EQ(talk.messages().front().messageId, 1u);
    EXPECT_EQ(talk.messages()[1].messageId, 10u);
    EXPECT_EQ(talk.messages().back().messageId, 59u);
    EXPECT_EQ(talk.unreadCount(), 4u);
    EXPECT_TRUE(talk.historyLoaded());
    talk.setHistoryComplete();
    // Clears both marks, loaded and complete, so that the history counts as not yet fetched.
    talk.resetHistory();
    EXPECT_FALSE(talk.historyLoaded());
    EXPECT_FALSE(talk.historyComplete());
}

TEST(TalkRecordTest, CharactersLeftByTransport)
{
    // A friends talk allows 1000 units and a text message 70, less the tag. Empty text costs the
    // 12 units of the location tag: 70 - 12 = 58. Five letters also need the 3 units of "<N>": 70
    // - 15 - 5 = 50. The result is not held at zero: 1001 letters give -1 and 70 - 15 - 1001 =
    // -946.
    talks::FriendsTalk friendTalk(talks::TalkKey::ofFriend(42));
    talks::TextMessageTalk textTalk(talks::TalkKey {});
    const std::u16string long1001(1001, u'a');
    struct Case {
        std::u16string text;
        int32_t friends;
        int32_t textMessage;
    };
    // A text message goes out inside the tag: "<KestrunLoc>" alone, "<N>" before a text.
    for (const Case& c : {Case {u"", 1000, 58}, Case {u"h\u00e9llo", 995, 50}, Case {long1001, -1, -946}}) {
        talks::FriendsDataRecord record = message(0, 0, 0, u"");
        record.text = os::String(c.text.c_str(), uint32_t(c.text.size()));
        EXPECT_EQ(friendTalk.remainingChars(record), c.friends);
        EXPECT_EQ(textTalk.remainingChars(record), c.textMessage);
    }
}

TEST(TalkRecordTest, TalksWithoutANameMakeOneUp)
{
    // The made-up name comes from the key: the number in brackets for a friend, the plain address
    // for a text-message talk. A name that was set takes precedence.
    talks::FriendsTalk friendTalk(talks::TalkKey::ofFriend(42));
    EXPECT_EQ(friendTalk.displayName(), os::String(u"[user#42]"));
    friendTalk.setDisplayName(u"Ann");
    EXPECT_EQ(friendTalk.displayName(), os::String(u"Ann"));
    talks::TalkKey phone;
    phone.address = u"+4915112345";
    talks::TextMessageTalk textTalk(phone);
    EXPECT_EQ(textTalk.displayName(), os::String(u"+4915112345"));
}

std::vector<uint8_t> writtenTalk(const talks::Talk& talk)
{
    os::ByteBufferOutputStream out(256);
    os::DataWriter writer(out);
    talk.write(writer);
    os::Vector<uint8_t> bytes;
    out.takeBytes(bytes);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Joins expected fields in file order. They are built by hand with the helpers below rather than
// with DataWriter, so a change in the writer's byte order or field sizes shows up as a difference.
std::vector<uint8_t> bytesOf(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Low byte first: 1120, which is 0x460, becomes 60 04 00 00. Negative coordinates are cast by the
// caller, so -2 becomes FE FF FF FF.
std::vector<uint8_t> u32(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// The count in front is in UTF-16 units, not bytes: "Ann" gives 3 and then six bytes, and an empty
// text is just four zero bytes.
std::vector<uint8_t> units(const std::u16string& text)
{
    std::vector<uint8_t> out = u32(uint32_t(text.size()));
    for (char16_t unit : text) {
        out.push_back(uint8_t(unit));
        out.push_back(uint8_t(unit >> 8));
    }
    return out;
}

// Stands in for the phone: it records number and text instead of sending them. Each unit is
// narrowed to a char, so only ASCII comes through unchanged, which is enough for the numbers and
// texts used here.
class TextRecordingBridge : public os::HostBridge {
public:
    std::vector<std::pair<std::string, std::string>> texts;
    bool sendTextMessage(const os::String& number, const os::String& text) override
    {
        std::string n, t;
        for (uint32_t i = 0; i < number.length(); ++i)
            n += char(number.c_str()[i]);
        for (uint32_t i = 0; i < text.length(); ++i)
            t += char(text.c_str()[i]);
        texts.push_back({n, t});
        return accept;
    }
    bool accept = true;
};

// The two talk records of the talks file, byte for byte: a friends talk stores its 50
// newest messages, oldest first, a text-message talk all of them; the draft point is
// always written, its flag says whether it counts.
TEST(TalkRecordTest, TalkRecordsInTheTalksFile)
{
    talks::FriendsTalk empty(talks::TalkKey::ofFriend(42));
    empty.setDisplayName(u"Ann");
    empty.setDraftPosition(gfx::Point {-2, 3});
    empty.clearDraftPosition();
    // With a message count of 0 the last text and its time are left out, and the draft text
    // follows directly. The cleared point is still written behind its 0 flag.
    EXPECT_EQ(writtenTalk(empty), bytesOf({u32(42), units(u"Ann"), u32(0), units(u""), {0}, u32(uint32_t(-2)), u32(3)}));

    talks::FriendsTalk full(talks::TalkKey::ofFriend(7));
    std::vector<talks::FriendsDataRecord> many;
    // Merged newest first, so the ascending order expected in the file can't come from the order
    // of arrival. The unsigned id stops the loop when it reaches 0 and doesn't wrap.
    for (uint64_t id = 120; id >= 1; --id)
        many.push_back(message(id, int64_t(1000 + id), 0, u"m"));
    for (const talks::FriendsDataRecord& record : many)
        full.merge(record);
    full.setDraftText(u"hi");
    full.setDraftPosition(gfx::Point {5, 6});
    // After the count come the text and time of the last message, here "m" and 1000 + 120 = 1120,
    // and only then the records. Of 120 messages the newest 50 are stored, ids 71 to 120.
    std::vector<uint8_t> expected = bytesOf({u32(7), units(u""), u32(50), units(u"m"), u32(1120)});
    for (uint64_t id = 71; id <= 120; ++id) {
        const std::vector<uint8_t> record = writtenRecord(message(id, int64_t(1000 + id), 0, u"m"));
        expected.insert(expected.end(), record.begin(), record.end());
    }
    expected = bytesOf({expected, units(u"hi"), {1}, u32(5), u32(6)});
    EXPECT_EQ(writtenTalk(full), expected);

    talks::TalkKey phone;
    phone.address = u"+4915112345";
    talks::TextMessageTalk text(phone);
    // This record begins with the address as a text, where a friends talk has a 4-byte number; the
    // remaining fields have the same layout.
    EXPECT_EQ(writtenTalk(text), bytesOf({units(u"+4915112345"), units(u""), u32(0), units(u""), {0}, u32(0), u32(0)}));
    talks::FriendsDataRecord outgoing = message(0, 0, 0, u"on my way");
    TextRecordingBridge bridge;
    os::HostBridge::install(&bridge);
    text.send(outgoing);
    os::HostBridge::install(nullptr);
    text.setDisplayName(u"Bo");
    // send takes the record by reference and fills in what it assigns, such as the time, so the
    // expected bytes have to be built from outgoing after the call.
    expected = bytesOf({units(u"+4915112345"), units(u"Bo"), u32(1), units(u"on my way"),
                        u32(outgoing.time.toTimeT()), writtenRecord(outgoing), units(u""), {0}, u32(0), u32(0)});
    EXPECT_EQ(writtenTalk(text), expected);
}

// Turns each call into one string, such as "reset 851 852", "add 0" or "failed" with its text, so
// that a test can compare kind, order and ids of the calls at once.
class RecordingConsumer : public talks::HistoryConsumer {
public:
    std::vector<std::string> parts;
    void onHistory(bool reset, const std::vector<talks::FriendsDataRecord>& records) override
    {
        std::string part = reset ? "reset" : "add";
        for (const talks::FriendsDataRecord& record : records)
            part += " " + std::to_string(record.messageId);
        parts.push_back(part);
    }
    void onHistoryFailed(const os::String& text) override
    {
        std::string part = "failed ";
        for (uint32_t i = 0; i < text.length(); ++i)
            part += char(text.c_str()[i]);
        parts.push_back(part);
    }
    // Swaps the list out, so the next take holds only the calls made since this one.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(parts);
        return out;
    }
};

// The messages component of a friends service without a session: its requests stay queued
// where the test reads them, and the test plays the server's answers.
struct MessagesBench {
    class Owner : public friends::RequestOwner {
    public:
        bool handleRequestError(const friends::PendingRequestRef&, uint8_t) override { return true; }
    } owner;
    // The order of these members matters: messages is built from client, requests and port, and
    // requests from owner, so each must be declared before its user and is destroyed after it.
    sessiontest::PumpedPort port;
    friends::FriendsProtocolClient client {nullptr};
    friends::PendingRequestList requests {owner, [] { return int64_t(1000); }};
    friends::FriendsMessages messages {client, requests, port};

    // The page numbers of the history requests queued since the last call.
    std::vector<int> historyPages()
    {
        std::vector<int> pages;
        session::ChannelProducer& producer = client.producer();
        producer.begin();
        for (;;) {
            os::ByteBufferOutputStream body(64);
            uint8_t kind = 0, type = 0;
            if (!producer.produce(body, kind, type))
                break;
            os::Vector<uint8_t> bytes;
            // The page number starts at 4 + 1 + 4 = 9, and 13 bytes is the shortest body that
            // holds it whole. Only its low byte is read, which is enough for page numbers below
            // 256.
            body.takeBytes(bytes);
            // Request id, lead byte, page size (u32), then the page number (u32).
            if (type == 28 && bytes.size() >= 13)
                pages.push_back(int(bytes[9]));
        }
        producer.end();
        return pages;
    }
    std::vector<talks::FriendsDataRecord> page(uint64_t firstId, uint32_t count)
    {
        std::vector<talks::FriendsDataRecord> records;
        for (uint32_t i = 0; i < count; ++i)
            records.push_back(message(firstId + i, int64_t(firstId + i), 0, u"p"));
        return records;
    }
    // Gives each record the friend number 42, the key of the bench talks that load history, and
    // pumps the port so that the answer has been delivered when the call returns.
    void answer(uint32_t requestId, const std::vector<talks::FriendsDataRecord>& records)
    {
        std::vector<friends::MessageItem> items;
        for (const talks::FriendsDataRecord& record : records)
            items.push_back({record, 42});
        messages.onMessages(requestId, items);
        port.pump();
    }
};

TEST(TalkHistoryTest, FriendsTalkPagesKeptThenServerHistoryOneRequestAtATime)
{
    MessagesBench bench;
    talks::FriendsTalk talk(talks::TalkKey::ofFriend(42), &bench.messages);
    talk.addMessages({message(900, 900, 0, u"kept")});
    talks::FriendsDataRecord waiting = message(0, 0, 0, u"waiting");
    // This send takes request id 1, so the history pages below have ids 2, 3 and 4. The message
    // has no server id and shows up as "add 0" in the consumer.
    talk.send(waiting);
    EXPECT_EQ(waiting.requestId, 1);
    RecordingConsumer consumer;
    talks::HistoryRequestRef history = talk.openHistory(consumer);

    // First call: the kept and the pending messages, then page 0 is asked for; a second
    // call while it is outstanding does nothing.
    history->fetchMore();
    history->fetchMore();
    EXPECT_EQ(consumer.take(), (std::vector<std::string> {"add 900", "add 0"}));
    EXPECT_EQ(bench.historyPages(), (std::vector<int> {0}));

    // A page of another request (a closed dialog's) changes nothing; a full page resets what
    // is shown and becomes the kept messages; the next call asks for page 1.
    bench.answer(77, bench.page(1, 50));
    EXPECT_TRUE(consumer.take().empty());
    EXPECT_FALSE(talk.historyLoaded());
    bench.answer(2, bench.page(851, 50));
    std::vector<std::string> parts = consumer.take();
    // The reset clears what the consumer shows, so the message still waiting has to be added again
    // after the page.
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].substr(0, 14), "reset 851 852 ");
    EXPECT_EQ(parts[1], "add 0");
    EXPECT_TRUE(talk.historyLoaded());
    EXPECT_FALSE(talk.historyComplete());
    // The page runs from 851 to 900 and already contains the kept message 900; equal ids merge
    // into one, which leaves 50 and not 51.
    EXPECT_EQ(talk.messages().size(), 50u);
    history->fetchMore();
    EXPECT_EQ(bench.historyPages(), (std::vector<int> {1}));

    // A failed page reaches the consumer; the next call asks for the same page again; a
    // short page completes the history and nothing more is asked.
    bench.requests.onRequestStatus(3, 7);
    bench.port.pump();
    EXPECT_EQ(consumer.take(), (std::vector<std::string> {"failed Server returns error code 7"}));
    history->fetchMore();
    EXPECT_EQ(bench.historyPages(), (std::vector<int> {1}));
    // Twenty records are fewer than the page size of 50, which marks the end of the history. Later
    // pages are added without a reset, so the waiting message isn't repeated.
    bench.answer(4, bench.page(800, 20));
    parts = consumer.take();
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].substr(0, 12), "add 800 801 ");
    EXPECT_TRUE(talk.historyComplete());
    history->fetchMore();
    EXPECT_TRUE(bench.historyPages().empty());

    // A dialog opened after the history was loaded starts from the kept messages.
    RecordingConsumer second;
    talks::HistoryRequestRef again = talk.openHistory(second);
    again->fetchMore();
    // One call for the kept messages and one for the waiting one. The history is already complete,
    // so no request follows.
    EXPECT_EQ(second.take().size(), 2u);
    EXPECT_TRUE(bench.historyPages().empty());
}

TEST(TalkHistoryTest, AFailedFirstPageIsAskedForAgain)
{
    MessagesBench bench;
    talks::FriendsTalk talk(talks::TalkKey::ofFriend(42), &bench.messages);
    RecordingConsumer consumer;
    talks::HistoryRequestRef history = talk.openHistory(consumer);
    history->fetchMore();
    EXPECT_EQ(bench.historyPages(), (std::vector<int> {0}));
    // Cancelling ends the outstanding request with code 254, which reaches the consumer like a
    // server error.
    bench.requests.cancelAll();
    bench.port.pump();
    EXPECT_EQ(consumer.take().back(), "failed Server returns error code 254");
    history->fetchMore();
    EXPECT_EQ(bench.historyPages(), (std::vector<int> {0}));
    // The repeated call only asks for page 0 again; the opening step that reports kept and pending
    // messages isn't run twice.
    EXPECT_TRUE(consumer.take().empty());
}

TEST(TalkHistoryTest, FriendsSendsWaitForTheirResultAndOnlyFailedOnesAreSentAgain)
{
    MessagesBench bench;
    talks::FriendsTalk talk(talks::TalkKey::ofFriend(42), &bench.messages);
    talks::FriendsDataRecord record = message(0, 0, 0, u"hello");
    record.hasPosition = true;
    record.position = gfx::Point {1, 2};
    talk.send(record);
    EXPECT_EQ(record.requestId, 1);
    EXPECT_EQ(record.flags & talks::FriendsDataRecord::statusBits, uint32_t(talks::FriendsDataRecord::sending));
    EXPECT_TRUE(record.time.isValid());
    EXPECT_TRUE(talk.messages().empty());
    ASSERT_EQ(talk.pendingMessages().size(), 1u);
    talks::FriendsDataRecord out;
    // A message still marked sending can't be sent again, which would risk delivering it twice; a
    // failed result has to come first.
    EXPECT_FALSE(talk.resend(1, out));
    ASSERT_TRUE(talk.applySendResult(false, 1, 0, os::DateTime(), out));
    ASSERT_TRUE(talk.resend(1, out));
    EXPECT_EQ(out.requestId, 2);
    EXPECT_EQ(out.text, os::String(u"hello"));
    ASSERT_EQ(talk.pendingMessages().size(), 1u);
    // The resend gets a new request id and takes the place of the old entry, so id 1 no longer
    // finds anything.
    EXPECT_EQ(talk.pendingMessages()[0].requestId, 2);
    // The failure was applied to the talk directly and not through the request list, so the list
    // still holds the first request beside the new one.
    EXPECT_EQ(bench.requests.size(), 2u);
    talk.discard(2);
    EXPECT_TRUE(talk.pendingMessages().empty());

    // Without the messages component a send fails at once and waits for nothing.
    talks::FriendsTalk alone(talks::TalkKey::ofFriend(43));
    talks::FriendsDataRecord lost = message(0, 0, 0, u"x");
    alone.send(lost);
    EXPECT_EQ(lost.flags & talks::FriendsDataRecord::statusBits, uint32_t(talks::FriendsDataRecord::failed));
    EXPECT_TRUE(alone.pendingMessages().empty());
}

TEST(TalkHistoryTest, TextTalkSendsThroughThePhoneAndPagesFromTheNewest)
{
    TextRecordingBridge bridge;
    os::HostBridge::install(&bridge);
    talks::TalkKey key;
    // The number is cleaned before it reaches the phone: spaces, brackets, dashes and the later
    // plus are dropped, and only the leading plus stays.
    key.address = u"+49 (151) 123-45+6";
    talks::TextMessageTalk talk(key);
    for (int i = 0; i < 120; ++i) {
        talks::FriendsDataRecord record = message(99, 0, 0, u"t");
        talk.send(record);
        // The talk numbers its own messages from 0 and overwrites the 99 given here; there is no
        // server to assign an id and no result to wait for.
        EXPECT_EQ(record.messageId, uint64_t(i));
        EXPECT_EQ(record.flags & talks::FriendsDataRecord::statusBits, uint32_t(talks::FriendsDataRecord::sent));
        EXPECT_EQ(record.requestId, -1);
    }
    os::HostBridge::install(nullptr);
    ASSERT_EQ(bridge.texts.size(), 120u);
    EXPECT_EQ(bridge.texts[0], (std::pair<std::string, std::string> {"+49151123456", "<KestrunLoc><N>t"}));
    EXPECT_EQ(talk.nextMessageId(), 120u);
    talks::FriendsDataRecord out;
    // Texts are finished when send returns, so none is pending and there is nothing to resend.
    EXPECT_FALSE(talk.resend(5, out));

    RecordingConsumer consumer;
    talks::HistoryRequestRef history = talk.openHistory(consumer);
    const auto span = [](uint64_t first, uint64_t last) {
        std::string part = "add";
        for (uint64_t id = first; id <= last; ++id)
            part += " " + std::to_string(id);
        return part;
    };
    for (int call = 0; call < 4; ++call)
        history->fetchMore();
    // Pages are cut from the newest end, but each lists its ids upwards: 120 messages give 50, 50
    // and 20. The fourth call finds nothing left and doesn't report an empty page.
    EXPECT_EQ(consumer.take(), (std::vector<std::string> {span(70, 119), span(20, 69), span(0, 19)}));
}

}
