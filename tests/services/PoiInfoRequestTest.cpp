/*
 * Runs object-information requests against a local HTTP peer and checks what is sent, how the
 * answer becomes lines and a status, and when the request object dies. A test creates a request
 * with new and calls begin(); when the exchange is over, message 34 reaches PoiHost::postMessage
 * with a task pointer. completeNext() then runs that task on the test's thread and deletes it,
 * which also ends the request. Results must therefore be copied out into an Outcome or a
 * CountingPage, since the request is gone once completeNext() returns.
 */
#include "services/clients/PoiInfoRequest.h"
#include "services/clients/PropertiesInfoRequest.h"

#include "os/core/OwnedPtr.h"
#include "os/sys/HostBridge.h"
#include "os/sys/MainThreadTask.h"
#include "render/view/MapUnits.h"

#include "services/OnlinePeer.h"
#include "support/Text.h"
#include "support/TimeScale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <thread>

namespace poiinforequesttest {

// Reports a connected, non-cellular network, so that the outcome does not depend on the machine
// running the test.
class ConnectedBridge : public os::HostBridge {
public:
    bool isNetworkConnected() override { return true; }
    bool isNetworkCellular() override { return false; }
};

// Plays both the settings and the application's message queue. The queue has a single slot: a
// second message posted before completeNext() would overwrite the first, so the tests complete
// each request before they begin another.
class PoiHost : public clients::PoiInfoHost {
public:
    std::string url;
    bool internet = true;
    // The settings belong to the thread that made the host: the request's thread counts here
    // when it asks for them.
    std::thread::id applicationThread = std::this_thread::get_id();
    // Atomic because the request's thread may raise it while the test's thread reads it.
    std::atomic<int> settingsAskedByRequests {0};
    os::String serverUrl() override
    {
        countRequestAsking();
        return wide(url);
    }
    os::String languageCode() override
    {
        countRequestAsking();
        return u"en";
    }
    os::RefPtr<TrafficCounter> trafficCounter() override { return nullptr; }
    bool mayUseInternet() override
    {
        countRequestAsking();
        return internet;
    }
    void countRequestAsking()
    {
        if (std::this_thread::get_id() != applicationThread)
            ++settingsAskedByRequests;
    }
    // The payload must be a MainThreadTask pointer turned into an integer, because completeNext()
    // casts it back to exactly that type. Zero is reserved for an empty slot.
    void postMessage(int32_t id, uintptr_t payload) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_id = id;
        m_payload = payload;
        m_changed.notify_all();
    }
    // Waits (bounded) for message 34 and runs it as the application's handler does.
    bool completeNext()
    {
        uintptr_t payload = 0;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            // The predicate covers a message posted before the wait began as well as spurious
            // wakeups. On a timeout the result is false, which the tests turn into a failure.
            if (!m_changed.wait_for(guard, std::chrono::seconds(60 * test_support::timeScale()), [&] { return m_payload != 0; }))
                return false;
            EXPECT_EQ(m_id, 34);
            // Swapping with zero empties the slot, so the next call waits for a new message. The
            // lock is released at the end of this block, before the task runs.
            std::swap(payload, m_payload);
        }
        // The handler's part: run on this thread, then delete (which ends the request).
        os::OwnedPtr<os::MainThreadTask> task(reinterpret_cast<os::MainThreadTask*>(payload));
        task->run();
        return true;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int32_t m_id = 0;
    uintptr_t m_payload = 0;
};

// What the object page keeps of an exchange.
struct Outcome {
    std::vector<std::string> lines;
    // 99 is none of the statuses the tests expect (0, 1 and 2), so an exchange that never reported
    // is not taken for a result.
    uint32_t status = 99;
    bool finished = false;
};

class RecordingRequest : public clients::PoiInfoRequest {
public:
    RecordingRequest(const std::vector<clients::PoiInfoItem>& items, PoiHost& host, Outcome& outcome)
        : PoiInfoRequest(items, host)
        , m_outcome(outcome)
    {
    }
    // stop() is called here while m_lines and the overrides still exist; in the base destructor
    // they would already be gone.
    ~RecordingRequest() override { stop(); }

protected:
    void onLine(const os::String& line) override { m_lines.push_back(utf8(line)); }
    // Copies everything into the Outcome, which the test owns and which outlives the request.
    void onFinished() override
    {
        m_outcome.lines = m_lines;
        m_outcome.status = status();
        m_outcome.finished = true;
    }

private:
    Outcome& m_outcome;
    std::vector<std::string> m_lines;
};

// Two objects, so an answer needs exactly two lines for status 0. The comma in the first name
// makes the escaping visible in the request, and the types 0x2A00 and 0x2E01 appear there in
// decimal as 10752 and 11777.
std::vector<clients::PoiInfoItem> cafeAndShop()
{
    return {{{degreesToMapUnits(37.5), degreesToMapUnits(55.75)}, 0x2A00, u"Cafe, Bar"},
            {{degreesToMapUnits(30.25), degreesToMapUnits(59.9)}, 0x2E01, u"Shop"}};
}

TEST(PoiInfoRequestTest, NamesAreEscapedSoNoneAddsALine)
{
    // In the request a comma separates fields and a line feed separates objects. The backslash is
    // doubled as well, so that an escaped character can be told from a literal one.
    struct Case {
        const char16_t* name;
        const char* escaped;
    } cases[] = {
        {u"a,b", "a\\,b"},
        {u"back\\slash", "back\\\\slash"},
        {u"two\nlines", "two\\nlines"},
        {u"plain", "plain"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8(clients::PoiInfoRequest::escapePoiName(c.name)), c.escaped);
    std::vector<std::string> parts;
    // Line feeds separate lines and do not end them: three feeds give four lines, the last of them
    // empty. That is why a final feed in an answer counts as one line too many.
    const uint32_t count = clients::PoiInfoRequest::splitLines(u"a\n\nb\n", [&](const os::String& line) {
        parts.push_back(utf8(line));
    });
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(parts, (std::vector<std::string> {"a", "", "b", ""}));
}

TEST(PoiInfoRequestTest, RequestBodyAndAnswersAgainstThePeer)
{
    ConnectedBridge network;
    os::HostBridge::install(&network);
    // Status 0 needs as many lines as objects. With a wrong count the lines are still delivered
    // but the status is 1; an HTTP error, invalid UTF-8 or a body over 1 MiB (1,100,000 bytes
    // against 1,048,576) delivers none.
    struct Case {
        const char* name;
        std::string answer;
        std::vector<std::string> lines;
        uint32_t status;
    } cases[] = {
        {"one line per object", "{\"body_text\": \"open 9-18\\nclosed\"}", {"open 9-18", "closed"}, 0},
        {"three lines for two", "{\"body_text\": \"a\\nb\\nc\"}", {"a", "b", "c"}, 1},
        {"a final line feed", "{\"body_text\": \"a\\nb\\n\"}", {"a", "b", ""}, 1},
        {"HTTP 500", "{\"status\": 500, \"body_text\": \"a\\nb\"}", {}, 1},
        {"invalid UTF-8", "{\"body_hex\": \"c3280a41\"}", {}, 1},
        {"a NUL ends the text", "{\"body_hex\": \"610a6200630a64\"}", {"a", "b"}, 0},
        {"10^5 lines", "{\"body_text\": \"" + [] {
             std::string text;
             // The separator goes before each item but the first, so 100,000 items have 99,999
             // feeds and no empty line at the end.
             for (int i = 0; i < 100000; ++i)
                 text += i ? "\\nx" : "x";
             return text;
         }() + "\"}", std::vector<std::string>(100000, "x"), 1},
        {"over 1 MiB", "{\"body_text\": \"" + std::string(1100000, 'y') + "\"}", {}, 1},
    };
    OnlinePeer peer;
    ASSERT_TRUE(peer.isRunning());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // setRoutes also empties the log, so log[0] below is this row's request.
        peer.setRoutes("{\"/poi/info\": [" + c.answer + "]}");
        PoiHost host;
        host.url = peer.base();
        Outcome outcome;
        (new RecordingRequest(cafeAndShop(), host, outcome))->begin();
        ASSERT_TRUE(host.completeNext());
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.lines, c.lines);
        // The request text read back with parse_qs: two lines, the comma of the first name
        // escaped, the coordinates as "%.16g" of the degrees.
        const std::vector<std::string> logged = peer.queries(
            {"len(log[0]['query']['request'][0].split('\\n'))",
             "[l.rsplit(',', 2)[1:] if l.endswith('Shop') else l.split(',', 3)[2:] "
             "for l in log[0]['query']['request'][0].split('\\n')]",
             "' '.join(log[0]['query']['request'][0].split(',')[0:2])",
             "[k.split('=')[0] for k in log[0]['raw_query'].split('&')]",
             "log[0]['query']['version'][0] + ' ' + log[0]['query']['language'][0]", "log[0]['version']"});
        // queries() returns one line per expression. If the script failed, its error text would
        // give another count, and the checks below would index past the end.
        ASSERT_EQ(logged.size(), 6u);
        EXPECT_EQ(logged[0], "2");
        // Python prints a backslash inside a list as two, and C++ needs four to write those two.
        // On the wire there is a single backslash before the comma.
        EXPECT_EQ(logged[1], "[['10752', 'Cafe\\\\, Bar'], ['11777', 'Shop']]");
        double longitude = 0;
        double latitude = 0;
        std::istringstream(logged[2]) >> longitude >> latitude;
        // The expected value makes the same trip through map units and back, because that
        // conversion may round and 37.5 need not return exactly.
        EXPECT_NEAR(longitude, mapUnitsToDegrees(degreesToMapUnits(37.5)), 1e-13);
        EXPECT_NEAR(latitude, mapUnitsToDegrees(degreesToMapUnits(55.75)), 1e-13);
        EXPECT_EQ(logged[3], "['version', 'language', 'request']");
        EXPECT_EQ(logged[4], "3.0 en");
        EXPECT_EQ(logged[5], "HTTP/1.0");
        // Server address, language and permission must have been asked for on the thread that made
        // the host.
        EXPECT_EQ(host.settingsAskedByRequests.load(), 0);
    }
    os::HostBridge::install(nullptr);
}

TEST(PoiInfoRequestTest, AStopDuringTheExchangeGivesStatus2AndForbiddenSendsNothing)
{
    ConnectedBridge network;
    os::HostBridge::install(&network);
    OnlinePeer peer;
    ASSERT_TRUE(peer.isRunning());
    peer.setRoutes("{\"/poi/info\": [{\"body_text\": \"aaaaaaaaaaaaaaaaaaaaaaaaaaaa\\nb\", \"slow\": 1}]}");
    PoiHost host;
    host.url = peer.base();
    Outcome outcome;
    auto* request = new RecordingRequest(cafeAndShop(), host, outcome);
    request->begin();
    // Waits until the peer has logged the request, so that stop() falls into a running exchange
    // and not before it.
    while (peer.log().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // stop() does not delete the request. Message 34 still comes, and completing it is what frees
    // the object.
    request->stop();
    ASSERT_TRUE(host.completeNext());
    EXPECT_EQ(outcome.status, 2u);

    // Without permission the request still finishes through message 34, with status 1. The routes
    // were not set again, so the log still holds the first request, and a size of 1 proves that
    // nothing more was sent.
    host.internet = false;
    Outcome refused;
    (new RecordingRequest(cafeAndShop(), host, refused))->begin();
    ASSERT_TRUE(host.completeNext());
    EXPECT_EQ(refused.status, 1u);
    EXPECT_EQ(peer.log().size(), 1u);
    os::HostBridge::install(nullptr);
}

}

namespace poiinforequesttest {

class CountingPage : public clients::PoiInfoReceiver {
public:
    std::vector<std::vector<std::string>> received;
    std::vector<uint32_t> statuses;
    // Copies the answers, because the request passed in is deleted soon after this call.
    void onInfoReceived(clients::PropertiesInfoRequest& request) override
    {
        std::vector<std::string> lines;
        for (const os::String& answer : request.answers())
            lines.push_back(utf8(answer));
        received.push_back(lines);
        statuses.push_back(request.status());
    }
};

// Tells when message 34 has deleted it.
class WatchedRequest : public clients::PropertiesInfoRequest {
public:
    WatchedRequest(PoiHost& host, clients::PoiInfoReceiver& page, bool& deleted)
        : PropertiesInfoRequest(cafeAndShop(), host, page)
        , m_deleted(deleted)
    {
    }
    // The flag belongs to the test, so it can still be read when the request is gone.
    ~WatchedRequest() override { m_deleted = true; }

private:
    bool& m_deleted;
};

TEST(PoiInfoRequestTest, ThePageHearsOfItsAnswersUnlessItLetGoFirst)
{
    ConnectedBridge network;
    os::HostBridge::install(&network);
    OnlinePeer peer;
    ASSERT_TRUE(peer.isRunning());
    PoiHost host;
    host.url = peer.base();
    // One empty list in received means the page was called without answers; no list at all means
    // it was not called. A 404 gives the first, a detached page the second.
    struct Case {
        const char* name;
        std::string answer;
        bool detach;
        std::vector<std::vector<std::string>> received;
        std::vector<uint32_t> statuses;
    } cases[] = {
        {"two answers", "{\"body_text\": \"open\\nclosed\"}", false, {{"open", "closed"}}, {0}},
        {"a failure still reaches the page", "{\"status\": 404}", false, {{}}, {1}},
        {"the page closed first", "{\"body_text\": \"open\\nclosed\"}", true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer.setRoutes("{\"/poi/info\": [" + c.answer + "]}");
        CountingPage page;
        bool deleted = false;
        auto* request = new WatchedRequest(host, page, deleted);
        // Detaching silences the page but cancels nothing: the exchange runs, message 34 arrives,
        // and the request is still deleted.
        if (c.detach)
            request->detach();
        request->begin();
        ASSERT_TRUE(host.completeNext());
        EXPECT_TRUE(deleted);
        EXPECT_EQ(page.received, c.received);
        EXPECT_EQ(page.statuses, c.statuses);
    }
    os::HostBridge::install(nullptr);
}

}
