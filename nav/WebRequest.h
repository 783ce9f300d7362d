#pragma once

#include "os/net/AsyncRequest.h"
#include "os/net/Url.h"
#include "os/core/String.h"

#include <cstdint>

namespace os {
class HttpConnector;
class HttpRequest;
}

// One HTTP exchange of the program's online requests, run on its own worker thread; its
// result reaches the application thread as the message passed to start, with the result
// code as payload. The target keeps its scheme: https goes through the TLS engine.
class WebRequest : public os::AsyncRequest {
public:
    enum Result : int32_t { answered = 0, declined = 1, noResponse = 2, refused = 3 };
    enum Method : int32_t { methodGet = 0, methodPost = 1 };

    WebRequest(const os::Url& target, int32_t method);
    ~WebRequest() override;

    const os::Url& target() const { return m_target; }
    // The most body bytes the default answer handling keeps; a longer body is refused.
    void setBodyLimit(uint64_t bytes) { m_bodyLimit = bytes; }

    // The exchange itself, on the calling thread: answered, declined (prepare said no),
    // noResponse (the client's error text) or refused (handleAnswer said no).
    int32_t perform(os::Event& stop) override;

protected:
    // Adds what the request needs; false declines it.
    virtual bool prepare(os::HttpRequest& request);
    // Takes the answer; false refuses it (with an error text, or none after a stop). The
    // default keeps the body of a 200 answer up to the body limit.
    virtual bool handleAnswer(os::HttpResponse& response, os::Event& stop);
    // The connector the client opens its sockets through; null for the built-in one.
    virtual os::HttpConnector* connector();

private:
    os::Url m_target;
    int32_t m_method;
    uint64_t m_bodyLimit = 1u << 20;
};
