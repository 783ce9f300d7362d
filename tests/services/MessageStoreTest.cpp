// The message store against old message files written by tools/old_messages_writer.py
// (python's struct and zlib) and the talks file read back by tools/talks_dump.py.

#include "services/talks/LocationTags.h"
#include "services/talks/MessageStore.h"
#include "services/talks/Talk.h"
#include "services/talks/TalkManager.h"

#include "ui/DataFolders.h"
#include "support/NullDataFolders.h"

#include "os/io/FileSystem.h"
#include "os/TempDeviceRoot.h"

#include "support/CommandOutput.h"
#include "support/SessionDoubles.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace messagestoretest {

using talks::FriendsDataRecord;
using talks::MessageStore;
using talks::OldMessageFile;
using talks::TalkKey;

// Gives the talk manager and the store one real folder inside the temporary root; whatever else is
// asked of it falls to the base class.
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

// Swallows whatever the talk manager reports. Work passed to runLater is dropped and never runs,
// so a test cannot wait for anything delayed.
class QuietHost : public talks::TalkManagerHost {
public:
    void postMessage(int32_t) override {}
    void fireSmsVoiceEvent(bool) override {}
    void runLater(uint32_t, std::function<void()>) override {}
    void reportSaveFailure(const os::String&) override {}
    void reportFileProblem(const os::String&) override {}
};

// Records what the store posts and which numbers it looks up, so tests can also prove that a call
// did not happen. The address book knows one number and answers others with an empty name.
class StoreHost : public talks::MessageStoreHost {
public:
    bool enabled = true;
    std::vector<int32_t> posted;
    std::vector<std::string> lookedUp;
    bool messagesEnabled() override { return enabled; }
    void postMessage(int32_t id) override { posted.push_back(id); }
    os::String contactName(const os::String& number) override
    {
        lookedUp.push_back(utf8(number));
        return number == os::String(u"+4930555") ? os::String(u"Bo Contact") : os::String();
    }
};

std::string writerCommand() { return "python3 " + std::string(KESTRUN_SOURCE_DIR) + "/tools/old_messages_writer.py"; }

// The assertion is fatal only to this helper: when the writer fails, the helper returns early and
// the calling test goes on without the file. Paths are put in single quotes for the shell, so they
// must not contain one.
void writeOldFile(const std::string& path, const std::string& json)
{
    const std::string description = path + ".json";
    // The temporary stream is closed at the end of this statement, so the description is complete
    // on disk before the writer reads it.
    std::ofstream(description) << json;
    ASSERT_EQ(std::system((writerCommand() + " '" + path + "' '" + description + "'").c_str()), 0) << json;
    std::filesystem::remove(description);
}

// Three messages of two numbers in version 6: text A alone, text B alone, both; a read one,
// one without position and a deleted one that is never imported.
const char* const threeMessages = R"({"version": 6, "messages": [
  {"number": "+79161234567", "name": "Ann", "a": "only A", "b": "", "x": 100, "y": -200,
   "read": 0, "when": "2026-12-17T10:00:00"},
  {"number": "+79161234567", "name": "Ann", "a": "", "b": "only B", "x": 1, "y": 2,
   "has_position": 0, "read": 1, "when": "2026-12-17T10:05:30"},
  {"number": "+4930555", "name": "", "a": "first", "b": "second", "x": 5, "y": 6,
   "read": 0, "when": "2026-12-17T11:00:00"},
  {"number": "+4930555", "name": "", "a": "gone", "b": "", "deleted": 1, "when": 46000.5}],
  "lists": [[{"a": 1, "b": 2, "text": "dropped"}], [{"a": 3, "b": 4, "text": "also dropped"}]]})";

class MessageStoreTest : public ::testing::Test {
protected:
    std::string gps(const char* name) const { return root.data("GPS/") + name; }
    // Reads the talks file with a separate Python tool, so a mistake shared by the program's own
    // reading and writing code would still show.
    std::string dump() const
    {
        return commandOutput("python3 " + std::string(KESTRUN_SOURCE_DIR) + "/tools/talks_dump.py '" +
                             gps("KestrunTalks.bin") + "'");
    }
    // One start: a talk manager reading the talks file and a message store importing, with
    // the queue delivered as the application thread would.
    MessageStore::ImportState start(uint32_t* skipped = nullptr)
    {
        // The manager is built first because the store keeps working with it, and it is destroyed
        // last for the same reason.
        talks::TalkManager manager(&folders, nullptr, &quiet);
        MessageStore store(manager, port, &host, folders.gpsDataFolder());
        // Delivers the queued import; before this the state could be no further than queued.
        port.pump();
        if (skipped)
            *skipped = store.skippedDuplicates();
        return store.importState();
    }

    // The order of these members matters: folders is built from root, and port, as a member of the
    // fixture, outlives the managers and stores that the tests create.
    TempDeviceRoot root;
    GpsFolder folders {root};
    QuietHost quiet;
    StoreHost host;
    sessiontest::PumpedPort port;
};

TEST_F(MessageStoreTest, OldFileBecomesTextTalksAndGoesOnlyAfterTheSave)
{
    writeOldFile(gps("DataMessage.06.bin"), threeMessages);
    talks::TalkManager manager(&folders, nullptr, &quiet);
    {
        // The store has a scope of its own, so the manager can be examined after the store is
        // gone.
        MessageStore store(manager, port, &host, folders.gpsDataFolder());
        EXPECT_EQ(store.importState(), MessageStore::ImportState::queued);
        // Read, not yet handed over: the file stays and no talk exists.
        EXPECT_TRUE(std::filesystem::exists(gps("DataMessage.06.bin")));
        EXPECT_EQ(manager.talkCount(), 0u);
        port.pump();
        EXPECT_EQ(store.importState(), MessageStore::ImportState::imported);
        EXPECT_EQ(store.skippedDuplicates(), 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(gps("DataMessage.06.bin")));

    talks::Talk* ann = manager.findTalk(TalkKey::ofPhone(u"+79161234567"));
    talks::Talk* bo = manager.findTalk(TalkKey::ofPhone(u"+4930555"));
    ASSERT_NE(ann, nullptr);
    ASSERT_NE(bo, nullptr);
    EXPECT_EQ(utf8(ann->displayName()), "Ann");
    ASSERT_EQ(ann->messages().size(), 2u);
    const FriendsDataRecord& a = ann->messages()[0];
    EXPECT_EQ(utf8(a.text), "only A");
    // The file's read value of 0 becomes the unread flag; the second message, with 1, carries only
    // the incoming flag.
    EXPECT_EQ(a.flags, FriendsDataRecord::incoming | FriendsDataRecord::unread);
    EXPECT_TRUE(a.hasPosition);
    EXPECT_EQ(a.position, (gfx::Point {100, -200}));
    EXPECT_EQ(utf8(a.time.toIso8601()), "2026-12-17T10:00:00Z");
    // An imported message has no ids of its own, so it keeps 0 and -1.
    EXPECT_EQ(a.messageId, 0u);
    EXPECT_EQ(a.requestId, -1);
    const FriendsDataRecord& b = ann->messages()[1];
    EXPECT_EQ(utf8(b.text), "only B");
    EXPECT_EQ(b.flags, FriendsDataRecord::incoming);
    // The file holds the point 1, 2 for this message, but its position flag is 0 and that decides.
    EXPECT_FALSE(b.hasPosition);
    EXPECT_EQ(utf8(b.time.toIso8601()), "2026-12-17T10:05:30Z");
    ASSERT_EQ(bo->messages().size(), 1u);
    // When a message has both texts, B goes first and A follows on a new line, still as one
    // message.
    EXPECT_EQ(utf8(bo->messages()[0].text), "second\nfirst");
    // Ann's first message and the one from the other number; Ann's second was already read.
    EXPECT_EQ(manager.unreadCount(), 2u);

    // The talks file was written before the old file went.
    const std::string saved = dump();
    EXPECT_NE(saved.find("number=+79161234567 name=Ann messages=2"), std::string::npos) << saved;
    EXPECT_NE(saved.find("text=only B"), std::string::npos) << saved;
    // The deleted message must be missing from the saved file too, not just from the talks in
    // memory.
    EXPECT_EQ(saved.find("gone"), std::string::npos) << saved;
}

TEST_F(MessageStoreTest, AFailedSaveKeepsTheOldFileAndTheNextStartImportsNothingTwice)
{
    // Written before the limit below is set, since the writer is a child process and would inherit
    // it.
    writeOldFile(gps("DataMessage.06.bin"), threeMessages);
    // A full storage: the talks file cannot be written.
    {
        // A write past the file size limit raises SIGXFSZ, which ends the process by default. With
        // the signal ignored the write fails with an error instead, and the store can handle it
        // like a full storage.
        struct sigaction ignore {}, previous {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &previous);
        rlimit unlimited {};
        ::getrlimit(RLIMIT_FSIZE, &unlimited);
        // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise
        // the soft one again afterwards.
        rlimit cut = unlimited;
        cut.rlim_cur = 64;
        ::setrlimit(RLIMIT_FSIZE, &cut);
        // The result is kept and checked only after the limit is lifted, so a failure report
        // written to a file is not cut off as well.
        const MessageStore::ImportState state = start();
        ::setrlimit(RLIMIT_FSIZE, &unlimited);
        ::sigaction(SIGXFSZ, &previous, nullptr);
        EXPECT_EQ(state, MessageStore::ImportState::saveFailed);
    }
    EXPECT_TRUE(std::filesystem::exists(gps("DataMessage.06.bin")));
    // A failed save must not leave a partly written talks file behind.
    EXPECT_FALSE(std::filesystem::exists(gps("KestrunTalks.bin")));

    // Saved, then the program stopped before the old file went: both copies at the next start.
    EXPECT_EQ(start(), MessageStore::ImportState::imported);
    // Putting the same file back after a successful import gives the state of a program that
    // stopped between saving and deleting.
    writeOldFile(gps("DataMessage.06.bin"), threeMessages);
    uint32_t skipped = 0;
    EXPECT_EQ(start(&skipped), MessageStore::ImportState::imported);
    // The three live messages match ones already kept. The deleted fourth record is not counted as
    // a duplicate.
    EXPECT_EQ(skipped, 3u);
    EXPECT_FALSE(std::filesystem::exists(gps("DataMessage.06.bin")));
    talks::TalkManager manager(&folders, nullptr, &quiet);
    EXPECT_EQ(manager.findTalk(TalkKey::ofPhone(u"+79161234567"))->messages().size(), 2u);
    EXPECT_EQ(manager.findTalk(TalkKey::ofPhone(u"+4930555"))->messages().size(), 1u);

    // A new message that looks like a kept one only in its text is still taken.
    writeOldFile(gps("DataMessage.05.bin"), R"({"version": 5, "messages": [
      {"number": "+4930555", "a": "first", "b": "second", "when": "2026-12-17T11:00:01"}]})");
    // The message differs from the kept one only by one second in its time, which is enough to
    // make it a new message, so that talk grows from one to two.
    EXPECT_EQ(start(&skipped), MessageStore::ImportState::imported);
    EXPECT_EQ(skipped, 0u);
    talks::TalkManager again(&folders, nullptr, &quiet);
    EXPECT_EQ(again.findTalk(TalkKey::ofPhone(u"+4930555"))->messages().size(), 2u);
}

TEST_F(MessageStoreTest, OneFilePerStartAndOldVersionsStayUntouched)
{
    writeOldFile(gps("DataMessage.06.bin"), threeMessages);
    writeOldFile(gps("DataSMS.bin"), R"({"version": 1, "messages": [
      {"number": "+111", "a": "version one", "x": 7, "y": 8, "when": 45000.25}]})");
    // With both files present the version 6 file is taken first, and the other has to wait for the
    // next start.
    EXPECT_EQ(start(), MessageStore::ImportState::imported);
    EXPECT_FALSE(std::filesystem::exists(gps("DataMessage.06.bin")));
    EXPECT_TRUE(std::filesystem::exists(gps("DataSMS.bin")));
    EXPECT_EQ(start(), MessageStore::ImportState::imported);
    EXPECT_FALSE(std::filesystem::exists(gps("DataSMS.bin")));
    {
        talks::TalkManager manager(&folders, nullptr, &quiet);
        talks::Talk* one = manager.findTalk(TalkKey::ofPhone(u"+111"));
        ASSERT_NE(one, nullptr);
        ASSERT_EQ(one->messages().size(), 1u);
        // Version 1 has no position flag: the point is kept.
        EXPECT_TRUE(one->messages()[0].hasPosition);
        EXPECT_EQ(one->messages()[0].position, (gfx::Point {7, 8}));
        // The date is a count of days from 30 December 1899: 45000 is 15 March 2023, and the
        // fraction 0.25 is six hours.
        EXPECT_EQ(utf8(one->messages()[0].time.toIso8601()), "2023-03-15T06:00:00Z");
    }
    // Both files are gone by now, so a start finds nothing to import.
    EXPECT_EQ(start(), MessageStore::ImportState::none);

    // Versions 2 to 4, a foreign tag and a failed check: the file stays byte for byte, at
    // every start.
    struct Case {
        const char* json;
    };
    const Case cases[] = {
        {R"({"version": 2, "messages": [{"number": "+1", "a": "two"}]})"},
        {R"({"version": 4, "messages": [{"number": "+1", "a": "four"}]})"},
        {R"({"raw": "5337000000"})"},
        {R"({"raw": "5436000000000000000000000000"})"},
    };
    for (const Case& c : cases) {
        writeOldFile(gps("DataSMS.bin"), c.json);
        const std::string before = TempDeviceRoot::readFile(gps("DataSMS.bin"));
        // The second start proves that the first one changed nothing that would make the file
        // acceptable or remove it later.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(start(), MessageStore::ImportState::kept) << c.json;
            EXPECT_EQ(TempDeviceRoot::readFile(gps("DataSMS.bin")), before) << c.json;
        }
    }
    writeOldFile(gps("DataSMS.bin"), R"({"version": 1, "messages": [{"number": "+1", "a": "one"}]})");
    std::string damaged = TempDeviceRoot::readFile(gps("DataSMS.bin"));
    // Flips one bit behind the four-byte tag, so the file is still recognised and only its check
    // value no longer fits.
    damaged[8] ^= 1;
    std::ofstream(gps("DataSMS.bin"), std::ios::binary) << damaged;
    EXPECT_EQ(start(), MessageStore::ImportState::kept);
    EXPECT_EQ(TempDeviceRoot::readFile(gps("DataSMS.bin")), damaged);
    talks::TalkManager manager(&folders, nullptr, &quiet);
    // The version 2 and 4 files and the damaged one use this number, so a talk here would mean one
    // of them was imported.
    EXPECT_EQ(manager.findTalk(TalkKey::ofPhone(u"+1")), nullptr);
}

// The body of a file the writer made: between the "CRC2" tag and the trailer.
std::string bodyOf(const std::string& file) { return file.substr(4, file.size() - 8); }

TEST_F(MessageStoreTest, BodiesCutShortOrWithStrangeValuesGiveOnlyWholeRecords)
{
    writeOldFile(gps("full.bin"), threeMessages);
    // The string must live as long as the pointer below, which points into it.
    const std::string body = bodyOf(TempDeviceRoot::readFile(gps("full.bin")));
    const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());
    std::vector<talks::TextMessageItem> all;
    ASSERT_EQ(OldMessageFile::readBody(bytes, body.size(), all), OldMessageFile::State::complete);
    ASSERT_EQ(all.size(), 3u);
    // Tries every possible length. Below two bytes the version cannot be read, so the body counts
    // as foreign; from two bytes on it is known but damaged, even if all messages are whole and
    // only the lists after them are cut.
    for (size_t cut = 0; cut < body.size(); ++cut) {
        // Copied into a buffer of exactly the cut size, so a read past the end leaves the buffer
        // instead of finding the rest of the body.
        std::vector<uint8_t> part(bytes, bytes + cut);
        std::vector<talks::TextMessageItem> items;
        const OldMessageFile::State state = OldMessageFile::readBody(part.data(), part.size(), items);
        EXPECT_EQ(state, cut < 2 ? OldMessageFile::State::foreign : OldMessageFile::State::damaged) << cut;
        // Fatal, because the loop below uses the same index in both lists.
        ASSERT_LE(items.size(), all.size()) << cut;
        for (size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(text(items[i].record.text), text(all[i].record.text)) << cut;
    }

    // A count past the data, dates that are no dates, every record deleted.
    writeOldFile(gps("DataMessage.05.bin"), R"({"version": 5, "count": 1000000, "messages": [
      {"number": "+2", "a": "kept"}]})");
    // The file promises a million records and holds one. The whole record is imported, but the
    // file stays because the rest could not be read.
    EXPECT_EQ(start(), MessageStore::ImportState::kept);
    EXPECT_TRUE(std::filesystem::exists(gps("DataMessage.05.bin")));
    {
        talks::TalkManager manager(&folders, nullptr, &quiet);
        ASSERT_NE(manager.findTalk(TalkKey::ofPhone(u"+2")), nullptr);
        EXPECT_EQ(manager.findTalk(TalkKey::ofPhone(u"+2"))->messages().size(), 1u);
    }
    // At the next start the record read before is not taken again.
    uint32_t skipped = 0;
    EXPECT_EQ(start(&skipped), MessageStore::ImportState::kept);
    EXPECT_EQ(skipped, 1u);
    // Removed so that this file takes no part in the starts below.
    std::filesystem::remove(gps("DataMessage.05.bin"));

    const double strange[] = {std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300,
                              std::numeric_limits<double>::infinity()};
    std::string json = R"({"version": 6, "messages": [)";
    for (size_t i = 0; i < 4; ++i) {
        // Python's json module reads NaN and Infinity only in this spelling, while std::to_string
        // would give nan and inf. The number in the text keeps the four messages distinct.
        json += std::string(i ? "," : "") + R"({"number": "+3", "a": "odd )" + std::to_string(i) + R"(", "when": )" +
                (std::isnan(strange[i]) ? "NaN" : std::isinf(strange[i]) ? "Infinity" : std::to_string(strange[i])) + "}";
    }
    json += "]}";
    writeOldFile(gps("DataMessage.06.bin"), json);
    const std::string oddBody = bodyOf(TempDeviceRoot::readFile(gps("DataMessage.06.bin")));
    std::vector<talks::TextMessageItem> odd;
    ASSERT_EQ(OldMessageFile::readBody(reinterpret_cast<const uint8_t*>(oddBody.data()), oddBody.size(), odd),
              OldMessageFile::State::complete);
    ASSERT_EQ(odd.size(), 4u);
    // A date that cannot be represented makes the time invalid but does not cost the message or
    // the body's complete state.
    for (const talks::TextMessageItem& item : odd)
        EXPECT_FALSE(item.record.time.isValid()) << utf8(item.record.text);
    EXPECT_EQ(start(), MessageStore::ImportState::imported);
    {
        talks::TalkManager manager(&folders, nullptr, &quiet);
        ASSERT_NE(manager.findTalk(TalkKey::ofPhone(u"+3")), nullptr);
        EXPECT_EQ(manager.findTalk(TalkKey::ofPhone(u"+3"))->messages().size(), 4u);
    }

    writeOldFile(gps("DataMessage.06.bin"), R"({"version": 6, "messages": [
      {"number": "+4", "a": "x", "deleted": 1}, {"number": "+4", "a": "y", "deleted": 255}]})");
    // Any value other than 0 tried here, 1 or 255, marks a record as deleted. A file with nothing
    // left to import still counts as imported and is removed, and no empty talk is made.
    EXPECT_EQ(start(), MessageStore::ImportState::imported);
    EXPECT_FALSE(std::filesystem::exists(gps("DataMessage.06.bin")));
    talks::TalkManager manager(&folders, nullptr, &quiet);
    EXPECT_EQ(manager.findTalk(TalkKey::ofPhone(u"+4")), nullptr);
}

TEST_F(MessageStoreTest, IncomingTextsNeedATagAndReachTheTalksOnlyThroughTheQueue)
{
    talks::TalkManager manager(&folders, nullptr, &quiet);
    MessageStore store(manager, port, &host, folders.gpsDataFolder());
    EXPECT_EQ(store.importState(), MessageStore::ImportState::none);
    const os::String tagged = talks::formatLocationTag(u"at the station", true, gfx::Point {3'000'000, 4'000'000});

    // Plain text is refused and makes no talk; message 1 is posted all the same.
    EXPECT_FALSE(store.onTextMessage(u"+4930555", u"", u"see you at eight"));
    // pump() returns the number of deliveries, so 0 shows that the refused text was not even
    // queued.
    EXPECT_EQ(port.pump(), 0u);
    EXPECT_EQ(manager.talkCount(), 0u);
    EXPECT_EQ(host.posted, std::vector<int32_t>({1}));

    // From another thread: nothing reaches the manager until the queue is delivered.
    bool handled = false;
    std::thread sender([&] { handled = store.onTextMessage(u"+4930555", u"", tagged); });
    // Joining first makes it safe to read handled here and ensures that the call has finished
    // before the manager is checked.
    sender.join();
    EXPECT_TRUE(handled);
    EXPECT_EQ(manager.talkCount(), 0u);
    // The address book is asked during delivery as well, not on the thread that brought the
    // message.
    EXPECT_TRUE(host.lookedUp.empty());
    EXPECT_EQ(port.pump(), 1u);
    talks::Talk* talk = manager.findTalk(TalkKey::ofPhone(u"+4930555"));
    ASSERT_NE(talk, nullptr);
    // No sender name: the address book names the talk.
    EXPECT_EQ(host.lookedUp, std::vector<std::string>({"+4930555"}));
    EXPECT_EQ(utf8(talk->displayName()), "Bo Contact");
    ASSERT_EQ(talk->messages().size(), 1u);
    const FriendsDataRecord& record = talk->messages()[0];
    EXPECT_EQ(utf8(record.text), "at the station");
    EXPECT_TRUE(record.hasPosition);
    EXPECT_EQ(record.flags, FriendsDataRecord::incoming | FriendsDataRecord::unread);
    // The text carries no time, so the store has to supply one.
    EXPECT_TRUE(record.time.isValid());

    // A named sender is not looked up; another tag form is read too.
    EXPECT_TRUE(store.onTextMessage(u"+111", u"Cy", u"<PeerPoint>harbour<C>c"));
    port.pump();
    // Still the single lookup from before, since the given name was used.
    EXPECT_EQ(host.lookedUp.size(), 1u);
    ASSERT_NE(manager.findTalk(TalkKey::ofPhone(u"+111")), nullptr);
    EXPECT_EQ(utf8(manager.findTalk(TalkKey::ofPhone(u"+111"))->displayName()), "Cy");

    // Messages switched off: not taken, nothing posted.
    host.enabled = false;
    // Cleared because the earlier messages were posted, which would hide whether this call posts
    // anything.
    host.posted.clear();
    EXPECT_FALSE(store.onTextMessage(u"+4930555", u"", tagged));
    EXPECT_EQ(port.pump(), 0u);
    EXPECT_TRUE(host.posted.empty());
    // The pointer was taken before the second talk was added, so this check relies on a talk
    // staying in place while the manager grows.
    EXPECT_EQ(talk->messages().size(), 1u);
}

TEST_F(MessageStoreTest, AStoreGoneBeforeDeliveryLeavesTheOldFile)
{
    writeOldFile(gps("DataMessage.06.bin"), threeMessages);
    {
        talks::TalkManager manager(&folders, nullptr, &quiet);
        // Building the store queues the import, and both objects are gone before it is delivered.
        MessageStore store(manager, port, &host, folders.gpsDataFolder());
    }
    // The delivery must notice that its store no longer exists and do nothing. The old file then
    // remains the only copy, and the next start can import it.
    port.pump();
    EXPECT_TRUE(std::filesystem::exists(gps("DataMessage.06.bin")));
    EXPECT_EQ(start(), MessageStore::ImportState::imported);
}

}
