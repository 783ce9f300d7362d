// The talk manager on a friends service against the friends test server: ann is logged in,
// bob writes to her, she reads, answers and pages back through the history; what the
// server heard and what the talks file holds afterwards are checked from outside.

#include "services/talks/TalkManager.h"

#include "support/CommandOutput.h"
#include "support/FriendsServiceFixture.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using talks::FriendsDataRecord;
using talks::TalkKey;

// ann logs in; bob (user 10) is her friend and has two unread messages and one she read
// waiting. A send is accepted as message 9001; the history has one older message from bob
// and ann's own answer echoed back.
const char* const exchangeScript = R"({"friends": {"answers": [
  {"on": 0, "send": [
    {"type": 1, "user": 77, "device": 6, "token": "tk", "fields": [[0, "ann"]], "devices": [[6, "Phone"]]},
    {"type": 3, "complete": 1, "users": [
      {"user": 10, "status": 1, "fields": [[0, "bob"]], "devices": [{"id": 101, "status": 1, "name": "Bob phone"}]}]},
    {"type": 24, "messages": [
      {"id": 501, "time": 1700000050, "read": 0, "direction": 0, "peer": 10, "text": "are you there?"},
      {"id": 502, "time": 1700000051, "read": 1, "direction": 0, "peer": 10, "text": "seen already"},
      {"id": 503, "time": 1700000052, "read": 0, "direction": 0, "peer": 10, "text": "at <KestrunLoc>N55.75E37.62",
       "point": [3762000, 5575000]}]}
  ]},
  {"on": 22, "send": [{"type": 23, "message": 9001, "time": 1700000200}]},
  {"on": 28, "send": [{"type": 29, "messages": [
      {"id": 400, "time": 1699990000, "read": 1, "direction": 0, "peer": 10, "text": "older"},
      {"id": 9001, "time": 1700000200, "read": 1, "direction": 1, "peer": 10, "text": "yes, here"}]}]}
]}})";

class RecordingTalkHost : public talks::TalkManagerHost {
public:
    std::vector<int32_t> posted;
    std::vector<std::string> voice;
    std::vector<std::string> failures;
    std::vector<std::function<void()>> later;

    void postMessage(int32_t id) override { posted.push_back(id); }
    void fireSmsVoiceEvent(bool friendsSource) override { voice.push_back(friendsSource ? "friends" : "message"); }
    void runLater(uint32_t, std::function<void()> task) override { later.push_back(std::move(task)); }
    void reportSaveFailure(const os::String& text) override { failures.push_back(utf8(text)); }
    void reportFileProblem(const os::String&) override {}
    void runDelayed()
    {
        auto tasks = std::move(later);
        later.clear();
        for (auto& task : tasks)
            task();
    }
};

class StatusRecorder : public talks::TalkManagerListener {
public:
    std::vector<std::string> statuses;
    void onMessageStatus(int32_t requestId, const FriendsDataRecord& record) override
    {
        statuses.push_back(std::to_string(requestId) + " id=" + std::to_string(record.messageId) +
                           " time=" + std::to_string(record.time.toTimeT()) + " " + utf8(record.text));
    }
};

class HistoryRecorder : public talks::HistoryConsumer {
public:
    std::vector<std::string> pages;
    void onHistory(bool reset, const std::vector<FriendsDataRecord>& records) override
    {
        std::string page = reset ? "reset:" : "add:";
        for (const FriendsDataRecord& record : records)
            page += " " + std::to_string(record.messageId);
        pages.push_back(page);
    }
    void onHistoryFailed(const os::String& text) override { pages.push_back("failed " + utf8(text)); }
};

using TalkExchangeTest = friendstest::FriendsServiceFixture;

TEST_F(TalkExchangeTest, MessagesComeInAreReadAnsweredAndKept)
{
    if (!startPeer(exchangeScript))
        GTEST_SKIP() << "openssl could not make the test certificates";
    Settings::instance().FriendsUserName.set(u"ann");
    startRun();
    RecordingTalkHost talkHost;
    const std::string talksFile = root.data("GPS/KestrunTalks.bin");
    {
        talks::TalkManager manager(&folders, service.get(), &talkHost);
        StatusRecorder statuses;
        manager.addListener(&statuses);
        service->setPassword(u"pw");
        service->turnOn();
        ASSERT_TRUE(waitForState(1));
        ASSERT_TRUE(port.pumpUntil([&] { return manager.unreadCount() == 2; }));

        // One run of bob's messages: one talk, named from the friends list, the notices
        // for the two unread ones, one voice event and messages 47 and 55.
        talks::Talk* bob = manager.findTalk(TalkKey::ofFriend(10));
        ASSERT_NE(bob, nullptr);
        EXPECT_EQ(manager.talkCount(), 1u);
        EXPECT_EQ(utf8(bob->displayName()), "bob");
        EXPECT_EQ(bob->messages().size(), 3u);
        EXPECT_EQ(talkHost.voice, (std::vector<std::string> {"friends"}));
        EXPECT_NE(std::find(talkHost.posted.begin(), talkHost.posted.end(), 47), talkHost.posted.end());
        EXPECT_NE(std::find(talkHost.posted.begin(), talkHost.posted.end(), 55), talkHost.posted.end());
        talks::NewMessageNoticeRef notice = manager.takeNotification();
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(utf8(notice->text), "are you there?");
        notice = manager.takeNotification();
        ASSERT_NE(notice, nullptr);
        EXPECT_TRUE(notice->hasPosition);
        EXPECT_EQ(notice->position.x, 3762000);
        EXPECT_EQ(manager.takeNotification(), nullptr);

        // Reading confirms to the server with the ids read.
        manager.markRead(TalkKey::ofFriend(10), {501, 503});
        EXPECT_EQ(manager.unreadCount(), 0u);
        ASSERT_TRUE(peer->waitFor({"\"friends_request\": {\"type\": 25,"}));
        const std::vector<std::string> confirms = peer->lines({"\"friends_request\": {\"type\": 25,"});
        ASSERT_EQ(confirms.size(), 1u);
        EXPECT_NE(confirms[0].find("[501, "), std::string::npos) << confirms[0];
        EXPECT_NE(confirms[0].find("[503, "), std::string::npos) << confirms[0];
        EXPECT_EQ(confirms[0].find("502"), std::string::npos) << confirms[0];

        // The answer goes out as a send request and comes back accepted.
        FriendsDataRecord answer;
        answer.text = u"yes, here";
        bob->send(answer);
        ASSERT_GT(answer.requestId, 0);
        EXPECT_EQ(bob->pendingMessages().size(), 1u);
        ASSERT_TRUE(port.pumpUntil([&] { return !statuses.statuses.empty(); }));
        EXPECT_EQ(statuses.statuses,
                  (std::vector<std::string> {std::to_string(answer.requestId) + " id=9001 time=1700000200 yes, here"}));
        EXPECT_TRUE(bob->pendingMessages().empty());
        const std::vector<std::string> sends = peer->lines({"\"friends_request\": {\"type\": 22,"});
        ASSERT_EQ(sends.size(), 1u);
        EXPECT_NE(sends[0].find("\"user\": 10,"), std::string::npos) << sends[0];
        EXPECT_NE(sends[0].find("yes, here"), std::string::npos) << sends[0];

        // Paging back: the kept messages first, then the server's page, whose echo of the
        // accepted answer merges with it instead of doubling it.
        HistoryRecorder history;
        {
            talks::HistoryRequestRef request = bob->openHistory(history);
            request->fetchMore();
            request->fetchMore();
            ASSERT_TRUE(port.pumpUntil([&] { return history.pages.size() >= 4; }));
        }
        ASSERT_GE(history.pages.size(), 3u);
        EXPECT_EQ(history.pages[0], "add: 501 502 503 9001");
        EXPECT_EQ(history.pages[2], "reset: 400 9001");
        const std::vector<std::string> pages = peer->lines({"\"friends_request\": {\"type\": 28,"});
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_NE(pages[0].find("\"peer\": 10}"), std::string::npos) << pages[0];
        std::vector<uint64_t> ids;
        for (const FriendsDataRecord& record : bob->messages())
            ids.push_back(record.messageId);
        EXPECT_EQ(ids, (std::vector<uint64_t> {400, 501, 502, 503, 9001}));

        manager.removeListener(&statuses);
        service->turnOff();
    }

    // Saved at the end of the run; the file's own reader sees the same talk.
    const std::string decoded =
        commandOutput("python3 " + std::string(KESTRUN_SOURCE_DIR) + "/tools/talks_dump.py '" + talksFile + "'");
    EXPECT_NE(decoded.find("talk 2 user=10 name=bob messages=5"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("message id=503 flags=0x1 time=1700000052 position=3762000,5575000"), std::string::npos)
        << decoded;
    // The accepted answer keeps its sent mark through the server's echo of it.
    EXPECT_NE(decoded.find("message id=9001 flags=0x40 time=1700000200 position=- text=yes, here"), std::string::npos)
        << decoded;
    EXPECT_TRUE(talkHost.failures.empty());
}

}  // namespace
