#pragma once

#include "os/net/HttpHeaders.h"
#include "os/net/Url.h"

#include <cstdint>

namespace os {

// What to ask of a server: the target, header lines, form parameters (the body of a POST,
// the query of a GET), query parameters (always in the query) and the protocol version
// (0 "HTTP/1.0", 1 "HTTP/1.1").
class HttpRequest {
public:
    HttpRequest(const Url& target, uint32_t version);

    const Url& target() const { return m_target; }
    Url& target() { return m_target; }
    HttpHeaders& headers() { return m_headers; }
    const HttpHeaders& headers() const { return m_headers; }
    HttpHeaders& formParameters() { return m_form; }
    const HttpHeaders& formParameters() const { return m_form; }
    HttpHeaders& queryParameters() { return m_query; }
    const HttpHeaders& queryParameters() const { return m_query; }
    uint32_t version() const { return m_version; }
    void setVersion(uint32_t version) { m_version = version; }

private:
    Url m_target;
    HttpHeaders m_headers;
    HttpHeaders m_form;
    HttpHeaders m_query;
    uint32_t m_version;
};

}
