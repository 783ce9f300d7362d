/*
 * Checks how leave to use the internet is decided, from a stored setting or from a question shown
 * on the application thread. PlayedHost plays that application: it gives scripted answers, counts
 * the questions and queues the prompts that workers post until pump hands them to
 * InternetPermission. A waiting worker is released when the test's thread pumps, when that thread
 * asks the same question itself, or when the worker's cancel event is set. Settings are created
 * anew over a temporary device root, so a stored answer can be read back from the file. The last
 * test follows a refusal through a real HTTP client.
 */
#include "screens/settings/InternetPermission.h"

#include "services/clients/CountingSocketConnector.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "os/net/HttpClient.h"
#include "os/net/HttpRequest.h"
#include "os/net/Url.h"
#include "os/sys/HostBridge.h"

#include "os/HttpPeer.h"
#include "os/TempDeviceRoot.h"
#include "support/NullPromptHost.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace internetpermissiontest {

using settings::ApplicationThreadPrompt;
using settings::InternetPermission;

// The application side as the test plays it: the answers given to the boxes, the thread
// that counts as the application's, and the prompts posted to it.
class PlayedHost : public NullPromptHost {
public:
    // The thread that builds the fixture, which is also the one that runs the test body, counts as
    // the application's.
    std::thread::id applicationThread = std::this_thread::get_id();
    // 0 refuses, 1 allows for the run and 2 allows and stores that. Atomic, like the other fields
    // here, because workers may read them while the test changes them.
    std::atomic<int32_t> allowAnswer {1};
    // 0 refuses and stores Forbid, 1 refuses without changing the setting, and 2 allows.
    std::atomic<int32_t> gprsAnswer {0};
    std::atomic<int> asked {0};
    std::atomic<bool> roaming {false};
    std::atomic<uint32_t> kind {2};

    int32_t askAllow(const os::String&) override
    {
        ++asked;
        return allowAnswer.load();
    }
    int32_t askUseGprs(const os::String&) override
    {
        ++asked;
        return gprsAnswer.load();
    }
    bool isApplicationThread() override { return std::this_thread::get_id() == applicationThread; }
    void postPrompt(ApplicationThreadPrompt* prompt) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Called on the worker's thread. The queue keeps plain pointers and does not own the
        // prompts.
        m_posted.push_back(prompt);
        m_changed.notify_all();
    }
    bool isRoaming() override { return roaming.load(); }
    uint32_t connectionKind() override { return kind.load(); }

    // Waits (bounded) for a posted prompt.
    bool waitPosted(size_t count = 1)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // Counts the prompts still queued, so it returns at once if an old one was not pumped, and
        // gives false after 60 seconds.
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_posted.size() >= count; });
    }
    // Delivers the posted prompts as message 13.
    size_t pump(InternetPermission& permission)
    {
        std::deque<ApplicationThreadPrompt*> posted;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // Empties the queue under the lock but delivers outside it, so workers can go on
            // posting while a question is being answered.
            posted.swap(m_posted);
        }
        for (ApplicationThreadPrompt* prompt : posted)
            permission.onPromptMessage(prompt);
        return posted.size();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<ApplicationThreadPrompt*> m_posted;
};

class InternetPermissionTest : public ::testing::Test {
protected:
    InternetPermissionTest()
    {
        // Clears settings left by earlier code in the process, so that initialize reads from the
        // new device root, which as a member is already in place.
        shutDown();
        Settings::initialize();
    }
    ~InternetPermissionTest() override { shutDown(); }
    static void shutDown()
    {
        SettingsRegistry::destroy();
        Settings::destroy();
    }
    bool hasLine(const std::string& line) const
    {
        // The added newline lets the first line of the file match too. Requiring a line end after
        // the text keeps "= 2" from matching "= 20"; both kinds of line end are accepted.
        const std::string text =
            "\n" + TempDeviceRoot::readFile(root.data("Software/Brask/Kestrun Navigator/settings.001.ini"));
        return text.find("\n" + line + "\r\n") != std::string::npos || text.find("\n" + line + "\n") != std::string::npos;
    }

    TempDeviceRoot root;
    PlayedHost host;
};

TEST_F(InternetPermissionTest, SettingsDecideAndAskOncePerRun)
{
    Settings& s = Settings::instance();
    struct Case {
        int32_t value;
        int32_t answer;
        bool allowed;
        int asked;
    } cases[] = {{0, 0, true, 0}, {2, 2, false, 0}, {7, 2, false, 0}, {1, 1, true, 1}, {1, 0, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // A new object for each case, so that no remembered answer carries over.
        InternetPermission permission(s, host);
        s.CanUseInternetForServices.set(c.value);
        host.asked = 0;
        host.allowAnswer = c.answer;
        EXPECT_EQ(permission.mayUseInternetForServices(nullptr), c.allowed);
        EXPECT_EQ(permission.mayUseInternetForServices(nullptr), c.allowed);
        EXPECT_EQ(host.asked.load(), c.asked);
    }
    // "Always allow" stores Allow; a refusal is forgotten on request, a permission kept.
    InternetPermission permission(s, host);
    s.CanUseInternetForServices.set(1);
    host.allowAnswer = 0;
    EXPECT_FALSE(permission.mayUseInternetForServices(nullptr));
    // Passing true drops a refusal only; the later calls pass false, which drops a permission too.
    permission.forgetServicesAnswer(true);
    host.allowAnswer = 2;
    host.asked = 0;
    EXPECT_TRUE(permission.mayUseInternetForServices(nullptr));
    EXPECT_EQ(host.asked.load(), 1);
    EXPECT_EQ(s.CanUseInternetForServices.get(), 0);
    EXPECT_TRUE(hasLine("CanUseInternetForServices = 0"));
}

TEST_F(InternetPermissionTest, WorkersWaitForTheApplicationThreadOrTheirCancel)
{
    Settings& s = Settings::instance();
    s.CanUseInternetForServices.set(1);
    InternetPermission permission(s, host);
    // A cancelled wait refuses and remembers nothing.
    os::Event cancel(true, false);
    std::atomic<int> cancelled {-1};
    std::thread worker([&] { cancelled = permission.mayUseInternetForServices(&cancel) ? 1 : 0; });
    // The worker must already be waiting on its prompt; cancelling sooner would not test the
    // breaking off of a wait.
    ASSERT_TRUE(host.waitPosted());
    cancel.set();
    worker.join();
    EXPECT_EQ(cancelled.load(), 0);
    EXPECT_EQ(host.asked.load(), 0);
    // The prompt is delivered after its worker has finished, so it has to stay valid until the
    // message arrives.
    host.pump(permission);
    // The question then shows, unanswered by anyone waiting: nothing was remembered, so
    // the next asker is asked again.
    EXPECT_EQ(host.asked.load(), 1);

    // A hundred workers at once: one question, one answer for all.
    host.asked = 0;
    host.allowAnswer = 1;
    permission.forgetServicesAnswer(false);
    std::atomic<int> allowed {0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 100; ++i)
        workers.emplace_back([&] { allowed += permission.mayUseInternetForServices(nullptr) ? 1 : 0; });
    ASSERT_TRUE(host.waitPosted());
    // Workers may post at different moments, so the queue is pumped again and again. The loop ends
    // only when all hundred are allowed, which is why the answer is set to 1 first.
    while (allowed.load() < 100) {
        host.pump(permission);
        std::this_thread::yield();
    }
    for (std::thread& t : workers)
        t.join();
    EXPECT_EQ(allowed.load(), 100);
    EXPECT_EQ(host.asked.load(), 1);

    // A worker holds the question while the application thread asks too: the application
    // thread answers it on the spot and both finish.
    permission.forgetServicesAnswer(false);
    host.asked = 0;
    // Clears prompts left by the hundred workers; otherwise waitPosted would return for an old one
    // before the new worker had asked.
    host.pump(permission);
    std::atomic<int> workerAnswer {-1};
    std::thread holder([&] { workerAnswer = permission.mayUseInternetForServices(nullptr) ? 1 : 0; });
    ASSERT_TRUE(host.waitPosted());
    // Asked on the application thread, so it is answered without a pump, and that answer also
    // releases the worker.
    EXPECT_TRUE(permission.mayUseInternetForServices(nullptr));
    holder.join();
    EXPECT_EQ(workerAnswer.load(), 1);
    EXPECT_EQ(host.asked.load(), 1);
    // The posted message of the answered prompt asks nothing more.
    host.pump(permission);
    EXPECT_EQ(host.asked.load(), 1);
}

TEST_F(InternetPermissionTest, GprsIsAskedOnlyOnACellularLink)
{
    Settings& s = Settings::instance();
    s.ForbidGPRSInUpdater.set(1);
    InternetPermission permission(s, host);
    host.kind = 2;
    // The setting says ask, but a link of kind 2 is not cellular, so the download is allowed with
    // no question.
    EXPECT_TRUE(permission.mayDownloadUpdatesOverGprs(nullptr));
    EXPECT_EQ(host.asked.load(), 0);
    host.kind = 1;
    host.gprsAnswer = 1;
    EXPECT_FALSE(permission.mayDownloadUpdatesOverGprs(nullptr));
    EXPECT_EQ(s.ForbidGPRSInUpdater.get(), 1);
    // The refusal is remembered, so without forgetting it the next call would not ask and the new
    // answer would go unused.
    permission.forgetUpdateGprsAnswer(false);
    host.gprsAnswer = 2;
    EXPECT_TRUE(permission.mayDownloadUpdatesOverGprs(nullptr));
    permission.forgetUpdateGprsAnswer(false);
    // The back key answers "Never use GPRS": Forbid is stored.
    host.gprsAnswer = 0;
    EXPECT_FALSE(permission.mayDownloadUpdatesOverGprs(nullptr));
    EXPECT_EQ(s.ForbidGPRSInUpdater.get(), 2);
    EXPECT_TRUE(hasLine("ForbidGPRSInUpdater = 2"));
    // Roaming asks its own question, whose answer holds for a while.
    host.asked = 0;
    host.roaming = true;
    s.CanUseInternetForServicesInRoaming.set(1);
    host.allowAnswer = 0;
    EXPECT_FALSE(permission.mayUseServicesInRoaming(nullptr));
    EXPECT_FALSE(permission.mayUseServicesInRoaming(nullptr));
    EXPECT_EQ(host.asked.load(), 1);
}

// Reports a network whatever the machine's state, so that a missing link cannot be the reason why
// the request fails.
class ConnectedBridge : public os::HostBridge {
public:
    bool isNetworkConnected() override { return true; }
};

TEST_F(InternetPermissionTest, ForbidMakesNoConnection)
{
    Settings& s = Settings::instance();
    s.CanUseInternetForServices.set(2);
    InternetPermission permission(s, host);
    ConnectedBridge bridge;
    os::HostBridge::install(&bridge);
    // The peer is ready to take a connection and read a request, so an empty request list means
    // that none was sent.
    HttpPeer peer("{\"timeout\": 3, \"connections\": [[{\"read\": true}]]}");
    ASSERT_TRUE(peer.isRunning());
    clients::TrafficConnector connector(false, nullptr, &permission);
    {
        os::HttpClient client(&connector, nullptr);
        os::HttpRequest request(os::Url(wide(peer.url("/forbidden"))), 1);
        EXPECT_EQ(client.get(request), nullptr);
        // The error text tells a refused permission apart from a failed connection, which would
        // also return null.
        EXPECT_EQ(utf8(client.errorText()), "User disabled connection.");
    }
    EXPECT_TRUE(peer.requests().empty());
    EXPECT_EQ(host.asked.load(), 0);
    // The installed bridge is a local object, so it is taken out before it goes out of scope.
    os::HostBridge::install(nullptr);
}

}
