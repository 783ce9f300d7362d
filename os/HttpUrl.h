#pragma once

#include "os/String.h"

#include <cstdint>

namespace os {

// The parsed form of an "http" or "https" address as the HTTP client needs it: host,
// path (query included, "/" when none), scheme (0 http, 1 https, 2 none) and port.
class HttpUrl {
public:
    HttpUrl() = default;
    // Parses the text; a text that does not parse gives an empty (invalid) address.
    explicit HttpUrl(const String& text);

    // False, with the translated reason in error (when given), for a text that is not an
    // address; the address is then empty.
    bool parse(const String& text, String* error = nullptr);

    bool isValid() const;
    bool isDefaultPort() const;
    String toString() const;

    const String& host() const { return m_host; }
    const String& path() const { return m_path; }
    int32_t scheme() const { return m_scheme; }
    uint16_t port() const { return m_port; }
    void setHost(const String& host) { m_host = host; }
    void setPath(const String& path) { m_path = path; }
    void setScheme(int32_t scheme) { m_scheme = scheme; }
    void setPort(uint16_t port) { m_port = port; }

    static uint16_t defaultPort(int32_t scheme);
    // Form encoding of a value: UTF-8, letters, digits and "-_.~" as they are, a space as
    // "+", every other byte as "%XX". False for text that is not valid UTF-16.
    static bool encode(const String& text, String& out);

private:
    String m_host;
    String m_path;
    int32_t m_scheme = 2;
    uint16_t m_port = 0;
};

}
