#include "app/AppServicesSession.h"
#include "app/ServerAddress.h"
#include "app/ServicesConnection.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/DataWriter.h"
#include "os/net/SecureConnection.h"
#include "os/net/SocketStreams.h"
#include "services/ServicesPermissionHook.h"
#include "services/ShortUtf8.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// A server address with fixed addresses and start offset.
class FixedServerAddress : public ServerAddress {
public:
    FixedServerAddress(uint32_t addresses, uint16_t offset)
        : ServerAddress(os::String(u"server.invalid"), ServicesConnection::port)
        , m_offset(offset)
    {
        for (uint32_t i = 0; i < addresses; ++i) {
            const uint8_t address[4] = {10, 0, 0, uint8_t(i)};
            addAddress(address);
        }
    }

protected:
    uint16_t nextStartOffset() override { return m_offset; }

private:
    uint16_t m_offset;
};

class MemorySetting : public SessionIdSetting {
public:
    int32_t value = 0;
    int stores = 0;
    int32_t load() override { return value; }
    void store(int32_t sessionId) override
    {
        value = sessionId;
        ++stores;
    }
};

std::string written(const std::function<void(os::DataWriter&)>& write)
{
    os::ByteBufferOutputStream out(64);
    os::DataWriter writer(out);
    write(writer);
    os::Vector<uint8_t> bytes;
    out.takeBytes(bytes);
    return std::string(bytes.begin(), bytes.end());
}

}

TEST(ServicesConnectionTest, ServerAddressStartsAtTheOffset)
{
    FixedServerAddress address(3, 5);
    const uint8_t expected[] = {2, 0, 1};
    for (uint32_t index = 0; index < 3; ++index) {
        ASSERT_TRUE(address.resolve(index));
        EXPECT_EQ(address.current()[3], expected[index]) << index;
    }
    EXPECT_FALSE(address.resolve(3));
    EXPECT_EQ(address.port(), 7390);

    ServerAddress unknown(os::String(u"server.invalid"), 7390);
    EXPECT_FALSE(unknown.resolve(0));
}

TEST(ServicesConnectionTest, SessionIdIsKeptAcrossStarts)
{
    MemorySetting setting;
    {
        ServicesConnection connection(nullptr, &setting);
        AppServicesSession& session = connection.session();
        EXPECT_EQ(session.sessionId(), 0);
        EXPECT_FALSE(session.isCurrentSession(0));
        EXPECT_FALSE(session.isCurrentSession(1234));
        session.onSessionInfo(ServicesSessionInfo {1234});
        EXPECT_EQ(setting.value, 1234);
        EXPECT_TRUE(session.isCurrentSession(1234));
        EXPECT_FALSE(session.isCurrentSession(1235));
    }
    ServicesConnection next(nullptr, &setting);
    EXPECT_EQ(next.session().sessionId(), 1234);
    EXPECT_TRUE(next.session().isCurrentSession(1234));
}

TEST(ServicesConnectionTest, ClientIdentityBytes)
{
    AppServicesSession session(nullptr, 0, nullptr);
    EXPECT_EQ(written([&](os::DataWriter& w) { session.writeVersion(w); }), std::string("\x09" "7.5.0.603"));
    EXPECT_EQ(written([&](os::DataWriter& w) { session.writePlatform(w); }), std::string("\x0f" "Windows Phone 7"));
}

TEST(ServicesConnectionTest, ShortUtf8CountsBytesAndStopsBeforeByte256)
{
    EXPECT_EQ(written([](os::DataWriter& w) { writeShortUtf8(w, os::String()); }), std::string(1, '\0'));
    EXPECT_EQ(written([](os::DataWriter& w) { writeShortUtf8(w, os::String(u"\u00fc")); }), std::string("\x02\xc3\xbc"));
    // 128 two-byte characters are 256 bytes: the last one does not fit and is left out whole.
    os::String wide;
    for (int i = 0; i < 128; ++i)
        wide.append(os::Char(u'\u00fc'));
    std::string bytes = written([&](os::DataWriter& w) { writeShortUtf8(w, wide); });
    ASSERT_EQ(bytes.size(), 1u + 254u);
    EXPECT_EQ(uint8_t(bytes[0]), 254);
}

TEST(ServicesConnectionTest, RefusedPermissionStopsTheConnectBeforeTheNetwork)
{
    ServicesConnection connection(nullptr, nullptr);
    connection.permissionHook().setInternetAllowed(false);
    int32_t code = -1;
    EXPECT_FALSE(connection.streams().connection().connect(nullptr, &code));
    EXPECT_EQ(code, ServicesPermissionHook::refusedByUser);
    // A flag other than 0 is not the user's question.
    EXPECT_NE(connection.permissionHook().askPermission(1, nullptr), ServicesPermissionHook::refusedByUser);
}

TEST(ServicesConnectionTest, SessionWorkerStartsStopsAndRestarts)
{
    AppServicesSession session(nullptr, 7, nullptr);
    session.restart();
    EXPECT_FALSE(session.isRunning());
    ASSERT_TRUE(session.start());
    EXPECT_TRUE(session.isRunning());
    session.restart();
    EXPECT_TRUE(session.isRunning());
    session.stop();
    EXPECT_FALSE(session.isRunning());
    EXPECT_EQ(session.sessionId(), 7);
}
