#include "services/clients/UpdateTrafficConnector.h"

#include "os/net/HostAddress.h"
#include "os/sys/Event.h"
#include "os/sys/HostBridge.h"

#include "support/Text.h"

#include <gtest/gtest.h>

#include <vector>

namespace updateconnectiontest {

class SwitchableBridge : public os::HostBridge {
public:
    bool connected = true;
    bool cellular = false;
    bool roaming = false;
    bool isNetworkConnected() override { return connected; }
    bool isNetworkCellular() override { return cellular; }
    bool isRoaming() override { return roaming; }
};

// The user's decisions: GPRS only matters on a cellular link, roaming only while roaming.
class Decisions : public clients::UpdateDownloadPermission {
public:
    explicit Decisions(SwitchableBridge& bridge)
        : m_bridge(bridge)
    {
    }
    bool allowGprs = true;
    bool allowRoaming = true;
    int asked = 0;
    // Off a cellular link this agrees without counting a question, so a false allowGprs has no
    // effect there: the "wifi, home" row has both answers false and is still allowed.
    bool mayDownloadUpdatesOverGprs(os::Event*) override
    {
        if (!m_bridge.cellular)
            return true;
        ++asked;
        return allowGprs;
    }
    bool mayDownloadUpdatesInRoaming(os::Event*) override
    {
        if (!m_bridge.roaming)
            return true;
        ++asked;
        return allowRoaming;
    }

private:
    // Held by reference, so the bridge must outlive this object; the table loop declares it first.
    SwitchableBridge& m_bridge;
};

// Notes each sleep instead of waiting, so a delay of a second costs the test no time.
class RecordingThrottle : public clients::DownloadThrottle {
public:
    bool updating = false;
    std::vector<uint32_t> sleeps;
    bool jamsUpdating() override { return updating; }
    void sleep(uint32_t milliseconds) override { sleeps.push_back(milliseconds); }
};

TEST(UpdateConnectionTest, RefusalsAndTheirTexts)
{
    struct Case {
        const char* name;
        bool connected, cellular, roaming, allowGprs, allowRoaming, cancelled;
        bool allowed;
        const char* text;
        int asked;
    } cases[] = {
        {"wifi, home", true, false, false, false, false, false, true, nullptr, 0},
        {"cellular, GPRS refused", true, true, false, false, true, false, false, "User disabled connection over GPRS.", 1},
        {"cellular, GPRS allowed", true, true, false, true, true, false, true, nullptr, 1},
        {"roaming refused", true, false, true, true, false, false, false, "User disabled connection.", 1},
        {"no network", false, false, false, true, true, false, false, "Can't establish network connection.", 0},
        {"cancelled before any question", true, true, true, true, true, true, false, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwitchableBridge bridge;
        bridge.connected = c.connected;
        bridge.cellular = c.cellular;
        bridge.roaming = c.roaming;
        os::HostBridge::install(&bridge);
        Decisions decisions(bridge);
        decisions.allowGprs = c.allowGprs;
        decisions.allowRoaming = c.allowRoaming;
        // In the cancelled row the event is set from the start, and mayConnect() gives up with no
        // question asked although the link is both cellular and roaming.
        os::Event cancel(true, c.cancelled);
        clients::UpdateSocketConnector socket(new os::HostAddress(u"127.0.0.1", 9), nullptr, &decisions, nullptr);
        EXPECT_EQ(socket.mayConnect(&cancel), c.allowed);
        EXPECT_EQ(decisions.asked, c.asked);
        if (c.text) {
            EXPECT_EQ(utf8(socket.lastErrorText()), c.text);
        }
        // The bridge lives for one row and must be withdrawn before it goes. The checks above are
        // non-fatal, so this line is reached; an ASSERT would return past it.
        os::HostBridge::install(nullptr);
    }
}

TEST(UpdateConnectionTest, DownloadsGiveWayWhileJamsUpdate)
{
    // The delays fit 1000 ms per 10240 bytes, rounded down: 2048 bytes give 200, and 10 bytes give
    // 0.
    EXPECT_EQ(clients::UpdateSocketConnector::throttleDelay(10240), 1000u);
    EXPECT_EQ(clients::UpdateSocketConnector::throttleDelay(10), 0u);
    RecordingThrottle throttle;
    clients::UpdateSocketConnector socket(new os::HostAddress(u"127.0.0.1", 9), nullptr, nullptr, &throttle);
    std::vector<char> block(10240, 'x');
    throttle.updating = true;
    // Unconnected, the base send fails; the sleep comes first all the same.
    socket.send(block.data(), 10240, 0);
    socket.send(block.data(), 10, 0);
    socket.recv(block.data(), 2048, 0);
    throttle.updating = false;
    socket.send(block.data(), 10240, 0);
    // Four calls leave three entries: the 10-byte send still sleeps, for 0 ms, and the last send
    // adds none because updating is off.
    EXPECT_EQ(throttle.sleeps, (std::vector<uint32_t> {1000, 0, 200}));
}

}
