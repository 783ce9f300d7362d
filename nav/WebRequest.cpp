/*
 * Runs one HTTP exchange. perform clears the previous error and body, lets prepare complete or
 * decline the request, sends it and hands the response to handleAnswer, which gathers the body in
 * blocks. The stop event reaches both the client and the read loop, so it can end either phase.
 */
#include "nav/WebRequest.h"

#include "os/core/Exception.h"
#include "os/net/HttpClient.h"
#include "os/net/HttpRequest.h"
#include "os/net/HttpResponse.h"

WebRequest::WebRequest(const os::Url& target, int32_t method)
    : m_target(target)
    , m_method(method)
{
}

WebRequest::~WebRequest() { stop(); }

int32_t WebRequest::perform(os::Event& stop)
{
    m_error = os::String();
    m_body.resize(0);
    os::HttpRequest request(m_target, 1);
    if (!prepare(request))
        return declined;
    try {
        os::HttpClient client(connector(), &stop);
        // Any method value other than methodPost is sent as a GET.
        os::HttpResponse* response = m_method == methodPost ? client.post(request) : client.get(request);
        if (!response) {
            m_error = client.errorText();
            return noResponse;
        }
        return handleAnswer(*response, stop) ? answered : refused;
    } catch (const os::Exception& e) {
        m_error = e.message();
        return noResponse;
    }
}

bool WebRequest::prepare(os::HttpRequest& request)
{
    (void)request;
    return true;
}

bool WebRequest::handleAnswer(os::HttpResponse& response, os::Event& stop)
{
    if (response.statusCode() != 200) {
        m_error = response.errorText();
        return false;
    }
    uint8_t block[4096];
    while (!response.isEOF() && !stop.isSet()) {
        const uint32_t got = response.read(block, sizeof(block));
        if (got == 0)
            break;
        // Tested before appending, so a body of exactly the limit passes: with 1048576 allowed,
        // 1048000 held and 577 more read, the answer is refused.
        if (m_body.size() + got > m_bodyLimit) {
            m_body.resize(0);
            m_error = os::String(u"The answer is too long");
            return false;
        }
        m_body.append(block, got);
    }
    // A stop also ends the loop above, and a partial body must not pass for a whole one.
    if (stop.isSet()) {
        m_body.resize(0);
        return false;
    }
    return true;
}

os::HttpConnector* WebRequest::connector() { return nullptr; }
