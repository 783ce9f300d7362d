/*
 * Checks how traffic is counted, kept between runs and held back by permission. A TrafficCounter
 * holds four values, numbered 0 to 3: current inbound, current outbound, total inbound and total
 * outbound. The totals begin at the values of two settings and are written back through them. The
 * settings tests read the ini file under a temporary device root, while the exchange tests run a
 * scripted HTTP peer and then read the counter given to the connector. The sockets learn whether a
 * network exists from a bridge installed globally, so it is installed before a connection is tried
 * and withdrawn when the scope ends.
 */
#include "services/InternetUsePrompt.h"
#include "services/ServicesPermissionHook.h"
#include "services/TrafficCounter.h"
#include "services/clients/CountingSocketConnector.h"

#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "os/net/HostAddress.h"
#include "os/net/HttpClient.h"
#include "os/net/HttpRequest.h"
#include "os/net/HttpResponse.h"
#include "os/net/Url.h"
#include "os/sys/HostBridge.h"

#include "os/HttpPeer.h"
#include "os/TempDeviceRoot.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace trafficaccountingtest {

// The host's network as the test sets it.
class NetworkBridge : public os::HostBridge {
public:
    std::atomic<bool> connected {true};
    bool isNetworkConnected() override { return connected.load(); }
    bool isNetworkCellular() override { return false; }
};

// Installs a bridge for one scope. Declared after the bridge, the guard is destroyed before it, so
// the global pointer is cleared while the bridge still exists.
struct BridgeGuard {
    explicit BridgeGuard(os::HostBridge& bridge) { os::HostBridge::install(&bridge); }
    ~BridgeGuard() { os::HostBridge::install(nullptr); }
};

// Gives one fixed answer and counts the questions, which lets a test show that a case was decided
// without asking the user.
class FixedPrompt : public InternetUsePrompt {
public:
    bool answer = true;
    int asked = 0;
    bool mayUseInternetForServices(os::Event*) override
    {
        ++asked;
        return answer;
    }
};

// Each test starts the settings on a fresh device root, as the program does.
class TrafficSettingsTest : public ::testing::Test {
protected:
    // Settings are global, so a leftover from an earlier test is dropped first. This body runs
    // once root is built, and the destructor's body before root goes, so both shutdowns find the
    // device root in place.
    TrafficSettingsTest() { shutDown(); }
    ~TrafficSettingsTest() override { shutDown(); }
    static void start() { Settings::initialize(); }
    static void shutDown()
    {
        SettingsRegistry::destroy();
        Settings::destroy();
    }
    std::string contents() const { return TempDeviceRoot::readFile(root.data("Software/Brask/Kestrun Navigator/settings.001.ini")); }
    // Matches a whole line with either line ending. The newline put before the text lets the first
    // line match too, and the ending in the pattern keeps "InetTrafficInbound = 3" from matching
    // "InetTrafficInbound = 30".
    bool hasLine(const std::string& line) const { return ("\n" + contents()).find("\n" + line + "\r\n") != std::string::npos || ("\n" + contents()).find("\n" + line + "\n") != std::string::npos; }

    TempDeviceRoot root;
};

TEST_F(TrafficSettingsTest, TotalsStartFromTheSettingsAndResetsWriteThem)
{
    start();
    Settings::instance().InetTrafficInbound.set(5000);
    Settings::instance().InetTrafficOutbound.set(700);
    // The restart makes the counter begin from what the first run left in the file, not from
    // values still in memory.
    shutDown();
    start();
    Settings& settings = Settings::instance();
    TrafficCounter counter(&settings.InetTrafficInbound, &settings.InetTrafficOutbound);
    EXPECT_EQ(counter.value(TrafficCounter::totalInbound), 5000u);
    EXPECT_EQ(counter.value(TrafficCounter::totalOutbound), 700u);
    EXPECT_EQ(counter.value(TrafficCounter::currentInbound), 0u);
    // One addition raises the current and the total counters together: 5000 + 1000 = 6000 inbound
    // and 700 + 200 = 900 outbound.
    counter.add(1000, 200);
    struct Values {
        uint64_t v[4];
    };
    auto values = [&] {
        Values out {};
        for (uint32_t i = 0; i < 4; ++i)
            out.v[i] = counter.value(i);
        return out;
    };
    Values now = values();
    EXPECT_EQ(now.v[0], 1000u);
    EXPECT_EQ(now.v[1], 200u);
    EXPECT_EQ(now.v[2], 6000u);
    EXPECT_EQ(now.v[3], 900u);
    // An index past the four counters reads as 0.
    EXPECT_EQ(counter.value(4), 0u);

    // A current counter touches no setting; a total zeroes its own only.
    counter.reset(TrafficCounter::currentInbound);
    EXPECT_EQ(counter.value(0), 0u);
    // The total stood at 6000 while its setting still held 5000: add() by itself writes nothing.
    EXPECT_EQ(settings.InetTrafficInbound.get(), 5000u);
    // Resetting a total writes 0 to the file at once, without storeTotals(). Current outbound
    // keeps its 200.
    counter.reset(TrafficCounter::totalInbound);
    counter.reset(TrafficCounter::totalOutbound);
    EXPECT_EQ(counter.value(2), 0u);
    EXPECT_EQ(counter.value(3), 0u);
    EXPECT_EQ(counter.value(1), 200u);
    EXPECT_TRUE(hasLine("InetTrafficInbound = 0")) << contents();
    EXPECT_TRUE(hasLine("InetTrafficOutbound = 0")) << contents();

    // The totals are stored, so that the next run goes on from them.
    counter.add(30, 4);
    counter.storeTotals();
    EXPECT_TRUE(hasLine("InetTrafficInbound = 30")) << contents();
    EXPECT_TRUE(hasLine("InetTrafficOutbound = 4")) << contents();
    shutDown();
    start();
    TrafficCounter next(&Settings::instance().InetTrafficInbound, &Settings::instance().InetTrafficOutbound);
    EXPECT_EQ(next.value(2), 30u);
    EXPECT_EQ(next.value(3), 4u);
}

// The application's five-minute timer is played by calling its listener: a tick writes the
// totals only when something was counted since the last write.
TEST_F(TrafficSettingsTest, TheTimerStoresTheTotalsWhileCounting)
{
    start();
    Settings& settings = Settings::instance();
    settings.InetTrafficInbound.set(100);
    settings.InetTrafficOutbound.set(7);
    TrafficCounter counter(&settings.InetTrafficInbound, &settings.InetTrafficOutbound);
    TrafficTotalsTimer timer(counter);
    EXPECT_EQ(TrafficTotalsTimer::intervalMs, 300000u);
    // The rows run in order on one counter, so each expects what the row before left: inbound goes
    // 100, 100 + 50 = 150, 150, then 151. The writes field says whether the file's text must
    // change at that tick.
    struct Tick {
        const char* name;
        uint64_t received;
        uint64_t sent;
        bool writes;
        const char* inbound;
        const char* outbound;
    } ticks[] = {
        {"nothing counted yet", 0, 0, false, "InetTrafficInbound = 100", "InetTrafficOutbound = 7"},
        {"both counted", 50, 3, true, "InetTrafficInbound = 150", "InetTrafficOutbound = 10"},
        {"idle", 0, 0, false, "InetTrafficInbound = 150", "InetTrafficOutbound = 10"},
        {"received only", 1, 0, true, "InetTrafficInbound = 151", "InetTrafficOutbound = 10"},
    };
    for (const Tick& tick : ticks) {
        SCOPED_TRACE(tick.name);
        // Idle rows call add() too, with 0 and 0, and that must not make the tick write.
        counter.add(tick.received, tick.sent);
        const std::string before = contents();
        timer.onTimer(0);
        EXPECT_EQ(contents() != before, tick.writes);
        EXPECT_TRUE(hasLine(tick.inbound)) << contents();
        EXPECT_TRUE(hasLine(tick.outbound)) << contents();
    }
    // A reset total is already 0 in its setting: the next idle tick keeps it so.
    counter.reset(TrafficCounter::totalInbound);
    // The reset already took the setting from 151 to 0, so no change is left to store and the call
    // returns false.
    EXPECT_FALSE(counter.storeChangedTotals());
    EXPECT_TRUE(hasLine("InetTrafficInbound = 0")) << contents();
}

TEST(TrafficCounterTest, ManyThreadsLoseNoAddition)
{
    // Made without settings, the counter starts its totals at 0. Four threads with 10000 additions
    // each give 4 * 10000 * 3 = 120000 inbound and 40000 outbound; a lost update would show as a
    // smaller sum.
    TrafficCounter counter;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i)
                counter.add(3, 1);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter.value(0), 120000u);
    EXPECT_EQ(counter.value(1), 40000u);
    EXPECT_EQ(counter.value(2), 120000u);
}

// Builds the peer's JSON script. The connections are JSON texts already and are joined as they
// are, with a comma before each but the first: "[a]" and "[b]" with timeout 3 give {"timeout": 3,
// "connections": [[a], [b]]}.
std::string script(const std::vector<std::string>& connections, int timeout)
{
    std::string text = "{\"timeout\": " + std::to_string(timeout) + ", \"connections\": [";
    for (size_t i = 0; i < connections.size(); ++i)
        text += (i ? ", " : "") + connections[i];
    return text + "]}";
}

TEST(CountingSocketTest, AnExchangeCountsTheBytesOnTheWire)
{
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello world";
    HttpPeer peer(script({"[{\"read\": true}, {\"send\": " + jsonText(reply) + "}]"}, 60));
    ASSERT_TRUE(peer.isRunning());
    NetworkBridge network;
    BridgeGuard guard(network);
    TrafficCounter counter;
    // Starting from 5 and 5 shows that the exchange adds to earlier counts instead of replacing
    // them.
    counter.add(5, 5);
    clients::TrafficConnector connector(true, &counter);
    {
        os::HttpClient client(&connector, nullptr);
        os::HttpRequest request(os::Url(wide(peer.url("/traffic"))), 1);
        os::HttpResponse* response = client.get(request);
        ASSERT_NE(response, nullptr) << utf8(client.errorText());
        char block[64];
        std::string body;
        // Reads until 0 marks the end of the body, so the whole reply has passed through the
        // socket before the counter is checked.
        for (uint32_t n; (n = response->read(block, sizeof block)) != 0;)
            body.append(block, n);
        EXPECT_EQ(body, "hello world");
    }
    const std::vector<std::string> requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Status line and headers count as well as the body: the reply is 50 bytes long, of which
    // "hello world" is 11, so inbound ends at 55.
    EXPECT_EQ(counter.value(TrafficCounter::currentInbound), 5 + reply.size());
    EXPECT_EQ(counter.value(TrafficCounter::currentOutbound), 5 + requests[0].size());
    // "trafficcurrent" shows the sum of both.
    EXPECT_EQ(counter.value(0) + counter.value(1), 10 + reply.size() + requests[0].size());
}

TEST(CountingSocketTest, PermissionAnswersAndTheirTexts)
{
    // The user is asked first, unless skip is set, and the network is looked at after that. So
    // "allowed but no network" asks once and still ends with status 2, while a refusal ends with
    // status 1 although the network is there. Status 0 means no error, and a null text means that
    // no message is checked.
    struct Case {
        const char* name;
        bool skip;
        bool connected;
        bool userAllows;
        bool allowed;
        uint32_t status;
        const char* text;
        int asked;
    } cases[] = {
        {"skipped, no network", true, false, false, false, 2, "Can't establish network connection.", 0},
        {"refused even with a network", false, true, false, false, 1, "User disabled connection.", 1},
        {"allowed", false, true, true, true, 0, nullptr, 1},
        {"allowed but no network", false, false, true, false, 2, "Can't establish network connection.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkBridge network;
        network.connected = c.connected;
        BridgeGuard guard(network);
        FixedPrompt prompt;
        prompt.answer = c.userAllows;
        clients::CountingSocketConnector socket(new os::HostAddress(u"127.0.0.1", 9), c.skip, nullptr, &prompt);
        EXPECT_EQ(socket.status(), 0u);
        EXPECT_EQ(socket.mayConnect(nullptr), c.allowed);
        EXPECT_EQ(socket.status(), c.status);
        EXPECT_EQ(prompt.asked, c.asked);
        if (c.text) {
            EXPECT_EQ(utf8(socket.lastErrorText()), c.text);
        }
    }
}

TEST(CountingSocketTest, ARefusalMakesNoConnectionAndFailuresCountNothing)
{
    // The peer waits for one connection for a few seconds; none may come.
    HttpPeer peer(script({"[{\"read\": true}]"}, 3));
    ASSERT_TRUE(peer.isRunning());
    NetworkBridge network;
    BridgeGuard guard(network);
    FixedPrompt prompt;
    prompt.answer = false;
    TrafficCounter counter;
    clients::TrafficConnector connector(false, &counter, &prompt);
    {
        os::HttpClient client(&connector, nullptr);
        os::HttpRequest request(os::Url(wide(peer.url("/x"))), 1);
        // A refusal reaches the caller as a null response, and the client passes on the socket's
        // own error text.
        EXPECT_EQ(client.get(request), nullptr);
        EXPECT_EQ(utf8(client.errorText()), "User disabled connection.");
    }
    EXPECT_TRUE(peer.requests().empty());
    EXPECT_EQ(counter.value(0) + counter.value(1), 0u);
    // A socket that never connected sends and receives nothing, and counts nothing.
    clients::CountingSocketConnector idle(new os::HostAddress(u"127.0.0.1", 9), true, &counter, nullptr);
    char byte = 0;
    // A result below 1 means that no byte moved, be it 0 or an error code.
    EXPECT_LT(idle.send(&byte, 1, 0), 1);
    EXPECT_LT(idle.recv(&byte, 1, 0), 1);
    EXPECT_EQ(counter.value(0) + counter.value(1), 0u);
}

}
