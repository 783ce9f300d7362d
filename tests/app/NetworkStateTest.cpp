/*
 * Drives the network, phone, Bluetooth and storage wrappers against a fake host. A test sets
 * fields on the fake, calls the `os::` side and compares the answer, or reads back what the fake
 * recorded. The fixture installs the host through `HostServices` before a test and clears the
 * process-wide objects afterwards, so state such as a forbidden network does not carry over.
 */
#include "FakeHost.h"

#include "app/HostServices.h"
#include "os/sys/Bluetooth.h"
#include "os/io/FileSystem.h"
#include "os/sys/NetworkState.h"
#include "os/io/Path.h"
#include "os/sys/Phone.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class DeviceHandlesTest : public ::testing::Test {
protected:
    void SetUp() override { HostServices::instance().setHost(host.object()); }
    void TearDown() override
    {
        // The host is detached first because `host` is a member and dies with the fixture, while
        // `HostServices` lives on.
        HostServices::instance().setHost(nullptr);
        os::NetworkState::destroy();
        os::Phone::destroy();
        os::Bluetooth::destroy();
    }

    FakeHost host;
};

}

TEST_F(DeviceHandlesTest, ConnectionKindFollowsTheHost)
{
    struct Case {
        BOOL connected;
        BOOL cellular;
        bool isConnected;
        uint32_t kind;
    } cases[] = {
        {0, 0, false, 0},
        {0, 1, false, 0},
        {1, 1, true, 1},
        {1, 0, true, 2},
    };
    os::NetworkState& network = os::NetworkState::instance();
    EXPECT_EQ(&os::NetworkState::instance(), &network);
    for (const Case& c : cases) {
        host.network.connected = c.connected;
        host.network.cellular = c.cellular;
        EXPECT_EQ(network.isConnected(), c.isConnected) << c.connected << c.cellular;
        EXPECT_EQ(network.connectionKind(), c.kind) << c.connected << c.cellular;
    }
}

TEST_F(DeviceHandlesTest, ForbiddenNetworkStaysOffline)
{
    host.network.connected = 1;
    os::NetworkState& network = os::NetworkState::instance();
    EXPECT_TRUE(network.isConnected());
    EXPECT_TRUE(network.forbid());
    EXPECT_FALSE(network.isConnected());
    EXPECT_EQ(network.connectionKind(), 0u);
    // Forbidding twice still returns true and does not toggle the network back on.
    EXPECT_TRUE(network.forbid());
    EXPECT_FALSE(network.isConnected());

    // A new object after shut-down starts allowed again.
    os::NetworkState::destroy();
    EXPECT_TRUE(os::NetworkState::instance().isConnected());
}

TEST_F(DeviceHandlesTest, WithoutTheNetworkServiceNothingIsConnected)
{
    FakeHost bare({HostService::Screen});
    HostServices::instance().setHost(bare.object());
    EXPECT_FALSE(os::NetworkState::instance().isConnected());
    EXPECT_EQ(os::NetworkState::instance().connectionKind(), 0u);
    // `bare` is destroyed when this body ends, before TearDown runs, so it has to be detached
    // here.
    HostServices::instance().setHost(nullptr);
}

TEST(PhoneTest, FilterNumberKeepsDigitsAndALeadingPlus)
{
    struct Case {
        const char16_t* number;
        const char16_t* filtered;
    } cases[] = {
        {u"+49 (30) 123-45 67", u"+49301234567"},
        {u"0049 30/1234", u"0049301234"},
        {u" +1 555", u"+1555"},
        {u"12+34", u"1234"},
        {u"++7", u"+7"},
        {u"call me", u""},
        {u"", u""},
        {u"\u0661\u0662", u""},
    };
    for (const Case& c : cases) {
        // The failure message narrows each UTF-16 unit to a char, so non-ASCII input prints
        // garbled; the comparison itself is unaffected.
        EXPECT_EQ(text(os::Phone::filterNumber(c.number)), c.filtered)
            << std::string(c.number, c.number + std::char_traits<char16_t>::length(c.number));
    }
}

TEST_F(DeviceHandlesTest, PhoneGoesThroughTheHost)
{
    os::Phone& phone = os::Phone::instance();
    // Calls and texts are still forwarded although the phone reports itself unavailable.
    EXPECT_FALSE(phone.isAvailable());
    phone.call(u"+4930123");
    EXPECT_TRUE(phone.sendText(u"555", u"On my way"));
    EXPECT_EQ(host.phone.calls, (std::vector<std::u16string>{u"+4930123"}));
    // The fake records number and message as two consecutive entries.
    EXPECT_EQ(host.phone.texts, (std::vector<std::u16string>{u"555", u"On my way"}));
    EXPECT_FALSE(os::Bluetooth::instance().isSupported());
}

TEST_F(DeviceHandlesTest, FreeSpaceComesFromTheHostsStorage)
{
    // The value needs more than 32 bits; cut to 32 it would come back as 2705032827.
    host.storage.freeBytes = 7'000'000'123ull;
    uint64_t bytes = 0;
    EXPECT_TRUE(os::freeStorageSpace(os::Path(u"\\anything"), bytes));
    EXPECT_EQ(bytes, 7'000'000'123ull);
}
