#pragma once

#include "os/core/Exception.h"
#include "os/core/String.h"
#include "os/core/Types.h"

#include <cstdint>

namespace os {

// A web address that could not be parsed.
class InvalidURLException : public FormatException {
public:
    explicit InvalidURLException(const String& message)
        : m_message(message)
    {
    }
    String message() const override;

private:
    String m_message;
};

// A text that could not be URL-encoded.
class UrlCodingException : public FormatException {
public:
    explicit UrlCodingException(const String& message)
        : m_message(message)
    {
    }
    String message() const override;

private:
    String m_message;
};

// The parsed form of an http or https address: host, path (query included), scheme and
// port. The default URL is empty and not valid.
class Url {
public:
    enum Scheme : int32_t {
        schemeHttp = 0,
        schemeHttps = 1,
        schemeNone = 2,
    };

    Url() = default;
    // Parses the text; throws InvalidURLException.
    explicit Url(const String& text);
    // Parses the text, then replaces the path.
    Url(const String& url, const String& path);

    // Replaces the URL by the parsed text. A text without "://" is taken as http. Throws
    // InvalidURLException (the URL is then left empty).
    void parse(const String& text);

    bool isValid() const;
    bool isDefaultPort() const;
    // The empty string for an invalid URL; the port only when it is not the default.
    String toString() const;

    const String& host() const { return m_host; }
    const String& path() const { return m_path; }
    int32_t scheme() const { return m_scheme; }
    uint16_t port() const { return m_port; }
    void setHost(const String& host) { m_host = host; }
    void setPath(const String& path) { m_path = path; }
    void setScheme(int32_t scheme) { m_scheme = scheme; }
    void setPort(uint16_t port) { m_port = port; }

    // "http" or "https"; the empty string for any other index.
    static String schemeName(int32_t scheme);
    // 80 or 443; 0 for any other index.
    static uint16_t defaultPort(int32_t scheme);

    // The text as UTF-8, letters, digits and "-_.~" kept, a space as "+", every other byte
    // as "%XX" (upper-case hex). Throws UrlCodingException for a lone surrogate.
    static String encode(const String& text);

private:
    String m_host;
    String m_path;
    int32_t m_scheme = schemeNone;
    uint16_t m_port = 0;
};

// 0..15 for a hexadecimal digit of either case, 0 for any other character.
uint32_t hexDigitValue(Char c);
bool isHexDigit(Char c);

}
