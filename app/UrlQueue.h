#pragma once

#include "os/core/List.h"
#include "os/sys/MessageHandler.h"
#include "os/core/Mutex.h"
#include "os/core/String.h"
#include "os/net/Url.h"

#include <cstdint>

// Serves the URLs of one scheme (os::Url::schemeHttp, schemeHttps), or with schemeNone
// every URL nobody else takes, including the empty URL of a text that did not parse.
class UrlHandler {
public:
    virtual ~UrlHandler() = default;
    virtual int32_t scheme() const = 0;
    virtual void handle(const os::Url& url) = 0;
};

// Carries URL texts from any thread to the application thread and hands each one, parsed,
// to the handler of its scheme.
class UrlQueue : public os::MessageHandler {
public:
    // The process-wide queue.
    static UrlQueue& instance();

    UrlQueue() = default;
    ~UrlQueue() override;
    UrlQueue(const UrlQueue&) = delete;
    UrlQueue& operator=(const UrlQueue&) = delete;

    // Any thread: queues the text; once started, posts a delivery message.
    virtual void post(const os::String& text);
    // Application thread: registers the queue for its message and delivers what waits.
    virtual void start();
    // Application thread: deletes the handlers, drops waiting URLs, gives the id back.
    virtual void stop();
    // Takes ownership of the handler.
    virtual void addHandler(UrlHandler* handler);

    int32_t onMessage(int32_t id, uintptr_t payload) override;

    bool isStarted() const { return m_messageId != 0; }
    uint32_t pendingCount();

private:
    UrlHandler* findHandler(int32_t scheme);
    bool takeOldest(os::String& text);

    os::List<os::String> m_pending;
    os::List<UrlHandler*> m_handlers;
    int32_t m_messageId = 0;
    os::Mutex m_lock;
};
