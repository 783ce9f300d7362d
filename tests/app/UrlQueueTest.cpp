/*
 * Follows URLs from post through the application's message loop to the handler of their scheme,
 * and checks the list of text message listeners besides. Posting only stores a URL; handlers are
 * called while the loop runs, and only once the queue has been started. Each handler writes to a
 * shared log, also when it is deleted, so the log shows both the deliveries and the moment the
 * queue gives its handlers up.
 */
#include "TestApplication.h"

#include "app/TextMessageListeners.h"
#include "app/UrlQueue.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Logs "<name> <url>" for each URL it handles and "<name> deleted" when it goes.
class LoggingHandler : public UrlHandler {
public:
    LoggingHandler(std::vector<std::string>& log, const char* name, int32_t scheme)
        : m_log(log)
        , m_name(name)
        , m_scheme(scheme)
    {
    }
    ~LoggingHandler() override { m_log.push_back(m_name + " deleted"); }
    int32_t scheme() const override { return m_scheme; }
    void handle(const os::Url& url) override
    {
        // An invalid URL is passed on as an empty one, so the handler never sees the text that was
        // posted.
        m_log.push_back(m_name + " " + (url.isValid() ? utf8(url.toString()) : std::string("<empty>")));
    }

private:
    std::vector<std::string>& m_log;
    std::string m_name;
    int32_t m_scheme;
};

class UrlQueueTest : public testing::Test {
protected:
    // Runs the application loop until every message posted so far has been handled.
    void deliver()
    {
        RecordingWindow window(windowLog, "w");
        // Set anew on each call, because it captures the window of this call.
        app.onMessageHook = [&](int32_t id, uintptr_t) {
            if (id == 77)
                window.close();
            return 1;
        };
        // Posted last, so it is handled after everything already waiting; closing the window then
        // ends runModal.
        app.postMessage(77, 0);
        app.runModal(&window);
    }

    FakeHost host;
    HostScope scope{host};
    TestApplication app;
    std::vector<std::string> log;
    std::vector<std::string> windowLog;
    // Declared after log, so it is destroyed before it: a handler deleted with the queue still
    // writes its line there.
    UrlQueue queue;
};

}

TEST_F(UrlQueueTest, UrlsPostedBeforeStartAreDeliveredInOrderByScheme)
{
    queue.addHandler(new LoggingHandler(log, "http", os::Url::schemeHttp));
    queue.addHandler(new LoggingHandler(log, "fallback", os::Url::schemeNone));
    // Posting is allowed from any thread.
    std::thread poster([&] {
        queue.post(os::String(u"http://a.example/1"));
        queue.post(os::String(u"https://b.example/2"));
        queue.post(os::String(u"ftp://c.example/3"));
        queue.post(os::String(u"d.example/4"));
    });
    poster.join();
    EXPECT_EQ(queue.pendingCount(), 4u);
    queue.start();
    deliver();
    EXPECT_EQ(log, (std::vector<std::string>{"http http://a.example/1", "fallback https://b.example/2",
                                             "fallback <empty>", "http http://d.example/4"}));
    EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST_F(UrlQueueTest, BadUrlsGoToTheFallBackOrNowhere)
{
    queue.addHandler(new LoggingHandler(log, "https", os::Url::schemeHttps));
    queue.start();
    queue.post(os::String(u"http://nobody.example/"));
    // The port is above 65535, which makes the whole URL invalid. It does not reach the https
    // handler in spite of its scheme, and without a fallback it is dropped.
    queue.post(os::String(u"https://x.example:99999/"));
    deliver();
    EXPECT_TRUE(log.empty());

    // Handlers may be added while the queue runs; the next delivery already uses them.
    queue.addHandler(new LoggingHandler(log, "fallback", os::Url::schemeNone));
    queue.post(os::String(u"://broken"));
    queue.post(os::String(u"https://x.example:8443/ok"));
    deliver();
    EXPECT_EQ(log, (std::vector<std::string>{"fallback <empty>", "https https://x.example:8443/ok"}));
}

TEST_F(UrlQueueTest, StopDropsHandlersAndWaitingUrls)
{
    queue.addHandler(new LoggingHandler(log, "old", os::Url::schemeHttp));
    queue.post(os::String(u"http://dropped.example/"));
    queue.start();
    EXPECT_TRUE(queue.isStarted());
    // The URL was posted and the queue started, but no loop has run, so stop drops it undelivered.
    // The deliver below finds nothing left to hand out.
    queue.stop();
    EXPECT_FALSE(queue.isStarted());
    EXPECT_EQ(log, (std::vector<std::string>{"old deleted"}));
    deliver();

    queue.post(os::String(u"http://later.example/"));
    // A stopped queue still collects. Running the loop leaves the URL waiting until the next
    // start, which finds the new handler.
    EXPECT_EQ(queue.pendingCount(), 1u);
    deliver();
    EXPECT_EQ(log.size(), 1u);

    queue.addHandler(new LoggingHandler(log, "new", os::Url::schemeHttp));
    queue.start();
    deliver();
    EXPECT_EQ(log, (std::vector<std::string>{"old deleted", "new http://later.example/"}));
    queue.stop();
}

TEST(TextMessageListenersTest, AddingKeepsOrderAndDropsImmediateRepeats)
{
    int a = 0;
    int b = 0;
    // The list is shared by the whole process, so entries from elsewhere are removed first.
    TextMessageListeners::destroy();
    TextMessageListeners& listeners = TextMessageListeners::instance();
    listeners.add(&a);
    listeners.add(&a);
    EXPECT_EQ(listeners.count(), 1u);
    listeners.add(&b);
    // Only the last entry is compared on adding: a after a is dropped, but a after b is added
    // again, which makes a, b, a.
    listeners.add(&a);
    ASSERT_EQ(listeners.count(), 3u);
    EXPECT_EQ(listeners.at(0), &a);
    EXPECT_EQ(listeners.at(1), &b);
    EXPECT_EQ(listeners.at(2), &a);
    // Takes out the first match only, leaving b, a.
    listeners.remove(&a);
    ASSERT_EQ(listeners.count(), 2u);
    EXPECT_EQ(listeners.at(0), &b);
    // A pointer that was never added is ignored.
    listeners.remove(&listeners);
    EXPECT_EQ(listeners.count(), 2u);
    TextMessageListeners::destroy();
    EXPECT_EQ(TextMessageListeners::instance().count(), 0u);
    TextMessageListeners::destroy();
}
