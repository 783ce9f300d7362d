/*
 * Tests the application's services connection from address choice and short string encoding up to
 * a full session with a test server. The session works on its own thread and passes results to the
 * application thread through a port; `PumpedPort` holds those messages until the test pumps it,
 * which makes the hand-over visible. Small test settings stand behind the session id, one in
 * memory and one that records the calling threads. The last test joins the parts: settings give
 * the endpoint, the peer issues an id, and the id ends up in the settings file.
 */
#include "FakeHost.h"

#include "app/AppServicesSession.h"
#include "app/HostServices.h"
#include "os/sys/NetworkState.h"
#include "app/ServerAddress.h"
#include "app/ServicesConnection.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/DataWriter.h"
#include "os/net/SecureConnection.h"
#include "os/net/SocketStreams.h"
#include "os/TempDeviceRoot.h"
#include "services/ServicesPermissionHook.h"
#include "services/ShortUtf8.h"
#include "support/ServicesPeer.h"
#include "support/SessionDoubles.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// A server address with fixed addresses and start offset.
class FixedServerAddress : public ServerAddress {
public:
    FixedServerAddress(uint32_t addresses, uint16_t offset)
        : ServerAddress(os::String(u"server.invalid"), ServicesConnection::port)
        , m_offset(offset)
    {
        for (uint32_t i = 0; i < addresses; ++i) {
            // The last byte is the position in the list, so a test can tell from `current()[3]`
            // which address was picked.
            const uint8_t address[4] = {10, 0, 0, uint8_t(i)};
            addAddress(address);
        }
    }

protected:
    // A fixed offset makes the order of addresses predictable.
    uint16_t nextStartOffset() override { return m_offset; }

private:
    uint16_t m_offset;
};

// Keeps the session id in memory and counts the stores, so a test can tell a late store from a
// missing one.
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

// The settings-backed ids, with the threads that touched them: the settings belong to the
// application thread.
class ThreadCheckedSetting : public StoredSessionId {
public:
    std::vector<std::thread::id> threads;
    int32_t load() override
    {
        // The thread is noted before the call goes on to the real settings, so the list follows
        // the order of the calls.
        threads.push_back(std::this_thread::get_id());
        return StoredSessionId::load();
    }
    void store(int32_t sessionId) override
    {
        threads.push_back(std::this_thread::get_id());
        StoredSessionId::store(sessionId);
    }
    bool loadClientId(uint8_t* id) override
    {
        threads.push_back(std::this_thread::get_id());
        return StoredSessionId::loadClientId(id);
    }
    void storeClientId(const uint8_t* id) override
    {
        threads.push_back(std::this_thread::get_id());
        StoredSessionId::storeClientId(id);
    }
};

using sessiontest::writtenBytes;

}

TEST(ServicesConnectionTest, ServerAddressStartsAtTheOffset)
{
    FixedServerAddress address(3, 5);
    // Offset 5 over 3 addresses starts at 5 % 3 = 2, and the next two indexes wrap to 0 and 1.
    // Index 3 is past the end, because each address gets one turn.
    const uint8_t expected[] = {2, 0, 1};
    for (uint32_t index = 0; index < 3; ++index) {
        ASSERT_TRUE(address.resolve(index));
        EXPECT_EQ(address.current()[3], expected[index]) << index;
    }
    EXPECT_FALSE(address.resolve(3));
    EXPECT_EQ(address.port(), 7390);

    // No address was added here, and names under `.invalid` are reserved so that they do not
    // resolve.
    ServerAddress unknown(os::String(u"server.invalid"), 7390);
    EXPECT_FALSE(unknown.resolve(0));
}

TEST(ServicesConnectionTest, SessionIdIsKeptAcrossStarts)
{
    MemorySetting setting;
    {
        // Declared before the connection, so it is destroyed after it and outlives a session that
        // may still post to it.
        sessiontest::PumpedPort port;
        ServicesConnection connection(nullptr, &setting, ServicesEndpoint(), &port);
        AppServicesSession& session = connection.session();
        EXPECT_EQ(session.sessionId(), 0);
        // Id 0 means that there is no session, so it is not current even though it equals the
        // stored value.
        EXPECT_FALSE(session.isCurrentSession(0));
        EXPECT_FALSE(session.isCurrentSession(1234));
        session.onSessionInfo(session::SessionInfo {session::SessionInfo::infoNew, 1234});
        // The session thread's info reaches the setting on the application thread only.
        EXPECT_EQ(setting.stores, 0);
        port.pump();
        EXPECT_EQ(setting.stores, 1);
        EXPECT_EQ(setting.value, 1234);
        EXPECT_TRUE(session.isCurrentSession(1234));
        EXPECT_FALSE(session.isCurrentSession(1235));
    }
    // The first connection is gone by now; the id can only come from the shared setting, loaded
    // during construction.
    ServicesConnection next(nullptr, &setting);
    EXPECT_EQ(next.session().sessionId(), 1234);
    EXPECT_TRUE(next.session().isCurrentSession(1234));
}

TEST(ServicesConnectionTest, ClientIdentityBytes)
{
    sessiontest::PumpedPort port;
    AppServicesSession session(nullptr, 0, nullptr, port);
    // The first byte is the length, 9 here and 15 for the platform. The literal is split because
    // the digit 7 would otherwise be read as part of the hex escape.
    EXPECT_EQ(writtenBytes([&](os::DataWriter& w) { session.writeVersion(w); }), std::string("\x09" "7.5.0.603"));
    EXPECT_EQ(writtenBytes([&](os::DataWriter& w) { session.writePlatform(w); }), std::string("\x0f" "Windows Phone 7"));
}

TEST(ServicesConnectionTest, ShortUtf8CountsBytesAndStopsBeforeByte256)
{
    // The expected string is built with a count, since a plain "\0" literal would convert to an
    // empty string.
    EXPECT_EQ(writtenBytes([](os::DataWriter& w) { writeShortUtf8(w, os::String()); }), std::string(1, '\0'));
    EXPECT_EQ(writtenBytes([](os::DataWriter& w) { writeShortUtf8(w, os::String(u"\u00fc")); }), std::string("\x02\xc3\xbc"));
    // 128 two-byte characters are 256 bytes: the last one does not fit and is left out whole.
    os::String wide;
    for (int i = 0; i < 128; ++i)
        wide.append(os::Char(u'\u00fc'));
    std::string bytes = writtenBytes([&](os::DataWriter& w) { writeShortUtf8(w, wide); });
    // 127 characters of two bytes make 254, plus the length byte. Filling up to 255 would cut the
    // last character in half.
    ASSERT_EQ(bytes.size(), 1u + 254u);
    // The cast matters where char is signed: 254 would read as -2.
    EXPECT_EQ(uint8_t(bytes[0]), 254);
}

TEST(ServicesConnectionTest, RefusedPermissionStopsTheConnectBeforeTheNetwork)
{
    ServicesConnection connection(nullptr, nullptr);
    connection.permissionHook().setInternetAllowed(false);
    // Starts at a value other than the expected code, so the check below shows that connect wrote
    // it.
    int32_t code = -1;
    EXPECT_FALSE(connection.streams().connection().connect(nullptr, &code));
    EXPECT_EQ(code, ServicesPermissionHook::refusedByUser);
    // A flag other than 0 is not the user's question.
    EXPECT_NE(connection.permissionHook().askPermission(1, nullptr), ServicesPermissionHook::refusedByUser);
}

TEST(ServicesConnectionTest, SessionWorkerStartsStopsAndRestarts)
{
    sessiontest::PumpedPort port;
    AppServicesSession session(nullptr, 7, nullptr, port);
    // Restart on a stopped session does not start it; on a running one, further down, it leaves
    // the worker running.
    session.restart();
    EXPECT_FALSE(session.isRunning());
    ASSERT_TRUE(session.start());
    EXPECT_TRUE(session.isRunning());
    session.restart();
    EXPECT_TRUE(session.isRunning());
    session.stop();
    EXPECT_FALSE(session.isRunning());
    // The id given at construction survives the worker's start, restart and stop.
    EXPECT_EQ(session.sessionId(), 7u);
}

TEST(ServicesConnectionTest, ClientIdIsMadeOnceAndKept)
{
    // This setting holds no client id, so nothing but the session itself can keep the id stable
    // between two writes.
    MemorySetting setting;
    sessiontest::PumpedPort port;
    uint8_t first[16];
    uint8_t again[16];
    {
        AppServicesSession session(nullptr, 0, &setting, port);
        session.writeClientId(first);
        session.writeClientId(again);
        EXPECT_EQ(std::memcmp(first, again, 16), 0);
    }
    // Without a stored id each session makes its own.
    AppServicesSession other(nullptr, 0, &setting, port);
    other.writeClientId(again);
    EXPECT_NE(std::memcmp(first, again, 16), 0);
}

// The application's session against the services test server, with the server, port and
// CA file in the settings of a fresh device root.
TEST(ServicesConnectionTest, NewSessionIsStoredInTheSettingsFile)
{
    // The scripted id is above the signed 32-bit maximum of 2147483647, so the whole path from the
    // wire to the settings file is tested with a value that turns negative when stored.
    ServicesPeer peer("{\"first_session\": 3000000001}");
    // Checked before `isRunning()`, so a machine without usable openssl skips the test and does
    // not fail it.
    if (ServicesPeer::certificateFolder().empty())
        GTEST_SKIP() << "openssl could not make the test certificates";
    ASSERT_TRUE(peer.isRunning());
    TempDeviceRoot root;
    // The host reports a network connection.
    FakeHost host;
    host.network.connected = 1;
    HostServices::instance().setHost(host.object());
    // Objects left by an earlier test would still hold values from another device root; dropping
    // them makes `initialize()` begin with the fresh one.
    SettingsRegistry::destroy();
    Settings::destroy();
    Settings::initialize();
    Settings& settings = Settings::instance();
    settings.ServicesHost.set(os::String(u"localhost"));
    settings.ServicesPort.set(peer.port());
    os::String caFile;
    os::fromUtf8(caFile, ServicesPeer::certificate("ca.crt").c_str());
    settings.ServicesCaFile.set(caFile);
    ASSERT_TRUE(Settings::startCompleted());
    {
        ThreadCheckedSetting stored;
        sessiontest::PumpedPort port;
        // The endpoint is taken from the settings at this point, so host, port and CA file have to
        // be set beforehand.
        ServicesConnection connection(nullptr, &stored, ServicesEndpoint::fromSettings(), &port);
        sessiontest::RecordingListener listener;
        connection.session().addListener(&listener);
        // The id reaches the setting once the application thread takes the session's message.
        ASSERT_TRUE(port.pumpUntil([&] {
            return listener.count("started") == 1 && settings.TCPSessionID.get() == int32_t(3000000001u);
        })) << utf8(connection.session().lastError());
        // Removed before the stop, so nothing reported while stopping can enter the list compared
        // below.
        connection.session().removeListener(&listener);
        connection.session().stop();
        EXPECT_EQ(listener.notices, (std::vector<std::string> {"allowed", "started"}));
        EXPECT_EQ(connection.session().sessionId(), 3000000001u);
        // Load, client id load and store, session id store: all on this thread.
        EXPECT_EQ(stored.threads, std::vector<std::thread::id>(4, std::this_thread::get_id()));
    }
    const std::string file = root.data("Software/Brask/Kestrun Navigator/settings.001.ini");
    const std::string text = TempDeviceRoot::readFile(file);
    // The u32 id keeps its 32 bits in the signed setting.
    EXPECT_NE(text.find("TCPSessionID = " + std::to_string(int32_t(3000000001u)) + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("ServicesClientId"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner and
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The peer saw the application's opening: its version and platform, mode 0, no id,
    // and the stored client id as the first identity block.
    ASSERT_TRUE(peer.waitFor({"\"opening\""}));
    const std::string line = peer.lines({"\"opening\""})[0];
    const os::ByteBuffer& clientId = Settings::instance().ServicesClientId.get();
    // The size is asserted first because exactly 16 bytes are read from this buffer below.
    ASSERT_EQ(clientId.size(), 16u);
    // Strings with zero bytes are built with explicit lengths, as a plain literal would end at the
    // first zero. The sum is 5 + 16 + 16 + 10 + 16 + 1 = 64 bytes.
    const std::string expected = std::string("\0\0\0\0\3", 5) +
                                 std::string(reinterpret_cast<const char*>(clientId.data()), 16) + std::string(16, '\0') +
                                 "\x09" "7.5.0.603" "\x0f" "Windows Phone 7" + std::string(1, '\0');
    EXPECT_EQ(ServicesPeer::field(line, "payload"), ServicesPeer::hex(expected));
    // Without a fixture, the shared objects are cleared by hand. The connection's scope has
    // already closed, so no session still uses the settings, and the host is detached before the
    // local `FakeHost` dies.
    SettingsRegistry::destroy();
    Settings::destroy();
    HostServices::instance().setHost(nullptr);
    os::NetworkState::destroy();
}
