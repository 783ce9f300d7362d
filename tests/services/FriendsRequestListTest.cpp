#include "services/friends/FriendsNotices.h"
#include "services/friends/PendingRequests.h"

#include "support/SessionDoubles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records every failure it hears of; answers as told.
class RecordingOwner : public friends::RequestOwner {
public:
    explicit RecordingOwner(std::string name, bool handles = true)
        : m_name(std::move(name))
        , m_handles(handles)
    {
    }
    bool handleRequestError(const friends::PendingRequestRef& request, uint8_t code) override
    {
        calls->push_back(m_name + " " + std::to_string(request->requestId) + ":" + std::to_string(code));
        if (onCall)
            onCall();
        return m_handles;
    }
    std::vector<std::string>* calls = nullptr;
    std::function<void()> onCall;

private:
    std::string m_name;
    bool m_handles;
};

struct RequestListBench {
    RequestListBench()
        : list(service, [this] { return clock; })
    {
        service.calls = &calls;
        component.calls = &calls;
        refusing.calls = &calls;
    }
    // The service's tick: a sweep every five seconds.
    void tickUntil(int64_t end)
    {
        while (clock < end) {
            clock += 5;
            list.sweep();
        }
    }

    int64_t clock = 1000;
    std::vector<std::string> calls;
    RecordingOwner service {"service"};
    RecordingOwner component {"component"};
    RecordingOwner refusing {"refusing", false};
    friends::PendingRequestList list;
};

TEST(FriendsRequestListTest, MissingAnswersFailAtTheFirstTickAfterTheDeadline)
{
    RequestListBench bench;
    bench.list.add(4, 1, &bench.component);   // 15 s
    bench.list.add(0, 2, &bench.refusing);    // 180 s, its owner passes the failure on
    bench.tickUntil(1015);
    EXPECT_TRUE(bench.calls.empty());  // the deadline itself is not past
    bench.tickUntil(1020);
    EXPECT_EQ(bench.calls, (std::vector<std::string> {"component 1:255"}));
    bench.tickUntil(1180);
    EXPECT_EQ(bench.calls.size(), 1u);
    bench.tickUntil(1185);
    EXPECT_EQ(bench.calls, (std::vector<std::string> {"component 1:255", "refusing 2:255", "service 2:255"}));
    EXPECT_EQ(bench.list.size(), 0u);
    EXPECT_EQ(friends::PendingRequest::timeoutSeconds(13), 15u);
    EXPECT_EQ(friends::PendingRequest::timeoutSeconds(15), 180u);
}

TEST(FriendsRequestListTest, TakeStatusAndLogOff)
{
    RequestListBench bench;
    bench.list.add(7, 5, &bench.component);
    bench.list.add(1, 5, nullptr, 42);
    bench.list.add(3, 6, &bench.component);
    // A specific kind skips the other kinds with the same id; kind 16 takes the oldest.
    friends::PendingRequestRef profile = bench.list.take(5, 1);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->kind, 1u);
    EXPECT_EQ(profile->userId, 42u);
    EXPECT_FALSE(bench.list.take(5, 2));
    bench.list.add(1, 5, nullptr);
    friends::PendingRequestRef any = bench.list.take(5, friends::PendingRequest::anyKind);
    ASSERT_TRUE(any);
    EXPECT_EQ(any->kind, 7u);
    // A status for an unknown id is ignored; a known one goes to the owner, or to the
    // service when there is none.
    EXPECT_FALSE(bench.list.onRequestStatus(99, 3));
    EXPECT_TRUE(bench.list.onRequestStatus(5, 4));
    EXPECT_EQ(bench.calls, (std::vector<std::string> {"service 5:4"}));

    // Log-off: every request fails with 254 in order; one added from a callback goes too.
    bench.calls.clear();
    bench.list.add(2, 8, &bench.refusing);
    bench.component.onCall = [&] { bench.list.add(0, 9, nullptr); };
    bench.list.cancelAll();
    EXPECT_EQ(bench.calls, (std::vector<std::string> {"component 6:254", "refusing 8:254", "service 8:254"}));
    EXPECT_EQ(bench.list.size(), 0u);
}

class CountingListener {
public:
    std::vector<std::string> heard;
};

TEST(FriendsNoticeTest, NoticesInOrderToTheListenersPresentAndDroppedWithoutListeners)
{
    sessiontest::PumpedPort port;
    {
        friends::FriendsListenerList<CountingListener> list(port);
        CountingListener first, second;
        list.notify([](CountingListener& l) { l.heard.push_back("before"); });
        EXPECT_EQ(port.waiting(), 0u);  // nobody listens: dropped
        list.addListener(&first);
        list.notify([](CountingListener& l) { l.heard.push_back("one"); });
        list.notify([](CountingListener& l) { l.heard.push_back("two"); });
        list.addListener(&second);
        port.pump();
        EXPECT_EQ(first.heard, (std::vector<std::string> {"one", "two"}));
        EXPECT_EQ(second.heard, (std::vector<std::string> {"one", "two"}));
        list.removeListener(&first);
        list.notify([](CountingListener& l) { l.heard.push_back("three"); });
        port.pump();
        EXPECT_EQ(first.heard.size(), 2u);
        EXPECT_EQ(second.heard.size(), 3u);
        // Undelivered at destruction: never delivered.
        list.notify([](CountingListener& l) { l.heard.push_back("lost"); });
    }
    port.pump();

    // A listener that takes itself and the next one out while it hears a notice: the next
    // one hears nothing, the others go on.
    {
        friends::FriendsListenerList<CountingListener> list(port);
        CountingListener leaving, removed, staying;
        list.addListener(&leaving);
        list.addListener(&removed);
        list.addListener(&staying);
        list.notify([&](CountingListener& l) {
            l.heard.push_back("bye");
            if (&l == &leaving) {
                list.removeListener(&leaving);
                list.removeListener(&removed);
            }
        });
        port.pump();
        EXPECT_EQ(leaving.heard, (std::vector<std::string> {"bye"}));
        EXPECT_TRUE(removed.heard.empty());
        EXPECT_EQ(staying.heard, (std::vector<std::string> {"bye"}));
    }

    friends::FriendsTaskQueue tasks(port);
    std::vector<int> ran;
    tasks.queue([&] { ran.push_back(1); });
    tasks.queue(nullptr);
    tasks.queue([&] { ran.push_back(2); });
    EXPECT_TRUE(ran.empty());  // nothing runs on the queuing thread
    port.pump();
    EXPECT_EQ(ran, (std::vector<int> {1, 2}));
}

}
