/*
 * Runs the friends service against a test server, with the test thread in the role of the
 * application. A test calls startPeer, then startRun, and then pumps the port so that posted
 * messages reach their handlers; the host and the listener record what comes back. stopRun
 * followed by another startRun plays a restart of the program, since the peer, the settings, the
 * device root and the records stay in the fixture. Messages and avatar requests may arrive from
 * other threads, so those are kept under locks.
 */
#pragma once

// The friends service against the friends test server: the application's message queue
// pumped by the test, the host that keeps what the service asked of the application, and
// one run of the program (settings on a fresh device root, the services session over TLS
// and the friends service with a clock the test sets).

#include "services/friends/FriendsService.h"
#include "services/session/WakeableTlsSocket.h"

#include "ui/DataFolders.h"
#include "support/NullDataFolders.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include "os/io/FileSystem.h"
#include "os/net/HostAddress.h"
#include "os/net/Socket.h"
#include "os/net/SocketStreams.h"
#include "os/net/TlsCertificates.h"
#include "os/net/TlsSocket.h"
#include "os/sys/MessageHandler.h"
#include "os/TempDeviceRoot.h"

#include "support/ServicesPeer.h"
#include "support/SessionDoubles.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace friendstest {

// The application's message queue for several handlers, delivered when the test pumps.
class ServicePort : public session::NoticePort {
public:
    // Ids count up from 100 and are not reused, so a message left over for a removed handler
    // cannot reach a later one.
    int32_t registerHandler(os::MessageHandler* handler) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int32_t id = m_nextId++;
        m_handlers[id] = handler;
        return id;
    }
    // Does not wait for a handler that pump is running at that moment. The id is set to 0, which
    // is never handed out.
    void unregisterHandler(int32_t& id) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_handlers.erase(id);
        id = 0;
    }
    void postMessage(int32_t id, uintptr_t payload) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_posted.push_back({id, payload});
        m_changed.notify_all();
    }
    // Delivers until the queue is empty, including messages that the handlers post meanwhile. The
    // handler runs after the lock is released, because it may post or unregister and the mutex is
    // not recursive. A message whose handler is gone is dropped.
    void pump()
    {
        for (;;) {
            std::pair<int32_t, uintptr_t> message;
            os::MessageHandler* handler = nullptr;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_posted.empty())
                    return;
                message = m_posted.front();
                m_posted.pop_front();
                auto found = m_handlers.find(message.first);
                if (found != m_handlers.end())
                    handler = found->second;
            }
            if (handler)
                handler->onMessage(message.first, message.second);
        }
    }
    // The condition is tested after each pump and before the deadline, so it gets at least one try
    // even with a timeout of 0. It runs without the lock and may use the port.
    bool pumpUntil(const std::function<bool()>& condition, int timeoutMs = 60000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            pump();
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::unique_lock<std::mutex> lock(m_mutex);
            // A post ends the wait early. The 50 ms cap is for conditions that come true without
            // any message, such as a counter raised on another thread.
            m_changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return !m_posted.empty(); });
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int32_t m_nextId = 100;
    std::map<int32_t, os::MessageHandler*> m_handlers;
    std::deque<std::pair<int32_t, uintptr_t>> m_posted;
};

class RootFolders : public NullDataFolders {
public:
    explicit RootFolders(const TempDeviceRoot& root)
        : m_folder(os::FileSystem::dataFolder(), u"GPS")
    {
        root.makeFolder(root.data("GPS"));
    }
    os::Path gpsDataFolder() override { return m_folder; }

private:
    os::Path m_folder;
};

// Keeps what the service asked of the application; the delayed tasks wait for the test.
class RecordingHost : public friends::FriendsServiceHost {
public:
    // The vectors and plain counters down to voiceEvents have no lock, unlike the members of
    // Shared.
    std::vector<uint32_t> loginDialogs;
    std::vector<std::string> messageBoxes;
    std::vector<uint32_t> delays;
    std::vector<std::function<void()>> later;
    // A balance, like exchange below: starts minus stops, so 0 means that every start was matched.
    int ticking = 0;
    int exchange = 0;
    int avatarStops = 0;
    int voiceEvents = 0;

    void askForLogin(uint32_t payload) override { loginDialogs.push_back(payload); }
    void showMessageText(const os::String& text) override { messageBoxes.push_back(utf8(text)); }
    void setExchangeUsed(bool used) override { exchange += used ? 1 : -1; }
    void stopAvatarDownloads() override { ++avatarStops; }
    void fireFriendsVoiceEvent() override { ++voiceEvents; }
    void startTicks(uint32_t) override { ++ticking; }
    void stopTicks() override { --ticking; }
    // Nothing runs by itself: the task waits for runDelayed. The delay is only noted, and delays
    // keeps the whole history while later is emptied.
    void runLater(uint32_t milliseconds, std::function<void()> task) override
    {
        delays.push_back(milliseconds);
        later.push_back(std::move(task));
    }
    // What the components ask from the session thread too (held apart, so that the host
    // stays assignable).
    struct Shared {
        std::atomic<int> redraws {0};
        std::atomic<int> noticePosts {0};
        std::mutex avatarsLock;
        std::vector<std::string> avatars;
    };
    // Copies of a host count into the same Shared; assigning a newly made RecordingHost starts
    // again from zero.
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    friends::PlaceDescriber* describer = nullptr;
    int redraws() const { return shared->redraws.load(); }
    int noticePosts() const { return shared->noticePosts.load(); }
    // Returns a copy, so the test can go through it while more requests come in.
    std::vector<std::string> avatars()
    {
        std::lock_guard<std::mutex> guard(shared->avatarsLock);
        return shared->avatars;
    }
    void requestMapRedraw() override { ++shared->redraws; }
    void postFriendshipNotices() override { ++shared->noticePosts; }
    void requestAvatar(uint32_t userId, const os::String& avatarId, uint8_t sizeClass) override
    {
        std::lock_guard<std::mutex> guard(shared->avatarsLock);
        // User 7 with avatar abc and size class 2 is kept as "7 abc 2".
        shared->avatars.push_back(std::to_string(userId) + " " + utf8(avatarId) + " " + std::to_string(sizeClass));
    }
    friends::PlaceDescriber* placeDescriber() override { return describer; }

    void runDelayed()
    {
        // The list is moved out first, because a task may call runLater again: that would grow the
        // vector being walked. Such a new task waits for the next runDelayed.
        auto tasks = std::move(later);
        later.clear();
        for (auto& task : tasks)
            task();
    }
};

class StateListener : public friends::FriendsServiceListener {
public:
    std::vector<uint32_t> states;
    std::vector<uint32_t> registrations;
    void stateChanged(uint32_t state) override { states.push_back(state); }
    void registrationResult(uint8_t code) override { registrations.push_back(code); }
};

// One run of the program against the friends test server: settings on a fresh device
// root (kept across runs), the services session over TLS and the friends service.
class FriendsServiceFixture : public ::testing::Test {
protected:
    FriendsServiceFixture() { shutDownSettings(); }
    // The run ends before the settings are destroyed, since the service was built on
    // Settings::instance().
    ~FriendsServiceFixture() override
    {
        stopRun();
        peer.reset();
        shutDownSettings();
    }
    static void shutDownSettings()
    {
        SettingsRegistry::destroy();
        Settings::destroy();
    }

    // Answers false when there is no certificate folder; the settings are then not initialized and
    // startRun must not follow. A peer that is not running marks the test as failed but still
    // answers true. The settings are set up here and not in startRun, so that they last over
    // several runs.
    bool startPeer(const std::string& script, const char* certificate = nullptr)
    {
        ServicesPeer::Options options;
        if (certificate)
            options.certificate = certificate;
        options.plugins.push_back(std::string(KESTRUN_SOURCE_DIR) + "/tests/services/friends_channels.py");
        peer.reset(new ServicesPeer(script, options));
        if (ServicesPeer::certificateFolder().empty())
            return false;
        EXPECT_TRUE(peer->isRunning());
        Settings::initialize();
        return true;
    }

    // Needs a startPeer that answered true, and a stopRun before any second call: streams.reset
    // would otherwise delete the streams that the old session still points to.
    void startRun(const char* caFile = "ca.crt")
    {
        auto* chain = new os::TlsCaChain;
        chain->addFile(ServicesPeer::certificate(caFile).c_str());
        auto* socket = new session::WakeableTlsSocket(new os::HostAddress(u"localhost", peer->port()), nullptr, chain);
        socket->socket().setConnectTimeout(10000);
        streams.reset(new os::SocketStreams(socket, nullptr));
        session.reset(new sessiontest::TestSession(streams.get(), 0, port));
        session->setSessionInfoTimeout(5000);
        // The clock reads the atomic now at each call, so the test can move the time while the
        // service runs.
        service.reset(new friends::FriendsService(*session, port, Settings::instance(), folders, host,
                                                  [this] { return now.load(); }));
        service->addListener(&listener);
    }
    // Takes the run down in reverse order of building: the service refers to the session, and the
    // session to the streams. The null checks let it be called before any run and again from the
    // destructor.
    void stopRun()
    {
        if (service)
            service->removeListener(&listener);
        if (session)
            session->stop();
        service.reset();
        session.reset();
        streams.reset();
    }
    // The reporter is flushed only if the client's flush succeeded; each has its own limit of
    // 20000.
    bool flush() { return service->client().flush(20000) && service->reporter().flush(20000); }
    // Only the latest state counts. If 1, 2 and 3 all arrive in one pump, waiting for 2 does not
    // end on them; a state already reached answers at once.
    bool waitForState(uint32_t state)
    {
        return port.pumpUntil([&] { return !listener.states.empty() && listener.states.back() == state; });
    }
    std::string tokenFile() const { return root.data("GPS/friends.token"); }

    TempDeviceRoot root;
    // Built from root, which must therefore stay declared above it.
    RootFolders folders {root};
    ServicePort port;
    RecordingHost host;
    StateListener listener;
    std::atomic<int64_t> now {1700000000};
    std::unique_ptr<ServicesPeer> peer;
    std::unique_ptr<os::SocketStreams> streams;
    std::unique_ptr<sessiontest::TestSession> session;
    std::unique_ptr<friends::FriendsService> service;
};

}  // namespace friendstest
