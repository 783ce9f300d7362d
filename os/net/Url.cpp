/*
 * Splits address text into host, path, scheme and port, joins them again, and percent-encodes text
 * for use in an address. parse resets the fields first and fills them only after its checks have
 * passed. It lets an empty host through and the setters check nothing, so isValid has to judge the
 * result, and toString relies on it. parse and isDefaultPort share defaultPort, so a port that was
 * filled in is left out again when the text is rebuilt.
 */
#include "os/net/Url.h"

#include "os/core/StringBuffer.h"
#include "os/text/Translator.h"

namespace os {

namespace {

String translated(const Char* text)
{
    return Translator::instance().translate(text);
}

// The port text as a number, or -1 when it is empty, holds anything but digits or is
// above 65535.
int32_t parsePort(const String& text)
{
    if (text.isEmpty())
        return -1;
    uint32_t value = 0;
    for (uint32_t i = 0; i < text.length(); ++i) {
        Char c = *text.charAt(i);
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
        // Checking after each digit rules out overflow: value is at most 65,535 before a
        // multiplication and so at most 655,359 after it. For "65536", 6553 * 10 + 6 is refused
        // here.
        if (value > 65535)
            return -1;
    }
    return static_cast<int32_t>(value);
}

}

String InvalidURLException::message() const
{
    return m_message;
}

String UrlCodingException::message() const
{
    return m_message;
}

Url::Url(const String& text)
{
    parse(text);
}

Url::Url(const String& url, const String& path)
{
    parse(url);
    // The path is taken as given; an empty one makes isValid return false.
    m_path = path;
}

String Url::schemeName(int32_t scheme)
{
    if (scheme == schemeHttp)
        return String(u"http");
    if (scheme == schemeHttps)
        return String(u"https");
    return String();
}

uint16_t Url::defaultPort(int32_t scheme)
{
    if (scheme == schemeHttp)
        return 80;
    if (scheme == schemeHttps)
        return 443;
    return 0;
}

void Url::parse(const String& text)
{
    *this = Url();
    uint32_t separator = text.find(String(u"://"));
    if (separator == 0)
        throw InvalidURLException(translated(u"Wrong URL"));
    int32_t scheme = schemeHttp;
    uint32_t hostStart = 0;
    if (separator != npos) {
        String name = text.substr(0, separator);
        if (name == u"http")
            scheme = schemeHttp;
        else if (name == u"https")
            scheme = schemeHttps;
        else
            throw InvalidURLException(translated(u"Unsupported URL scheme"));
        hostStart = separator + 3;
    }
    // Both searches skip the scheme's own colon and slashes. For "host:8443/a" hostStart is 0,
    // colon 4 and slash 9, so the host has 4 characters and the port text starts at 5 with length
    // 4.
    uint32_t slash = text.find(u'/', hostStart);
    uint32_t colon = text.find(u':', hostStart);
    // A colon after the first slash belongs to the path, as in "host/a:b".
    bool hasPort = colon != npos && (slash == npos || colon < slash);
    uint32_t hostEnd = hasPort ? colon : (slash == npos ? text.length() : slash);
    uint16_t port = defaultPort(scheme);
    if (hasPort) {
        uint32_t portEnd = slash == npos ? text.length() : slash;
        int32_t value = parsePort(text.substr(colon + 1, portEnd - colon - 1));
        if (value < 0)
            throw InvalidURLException(translated(u"Port too big or not a number"));
        port = static_cast<uint16_t>(value);
    }
    m_host = text.substr(hostStart, hostEnd - hostStart);
    // A missing path becomes "/", since isValid demands one that is not empty.
    m_path = slash == npos ? String(u"/") : text.substr(slash);
    m_scheme = scheme;
    m_port = port;
}

bool Url::isValid() const
{
    return (m_scheme == schemeHttp || m_scheme == schemeHttps) && !m_host.isEmpty() && !m_path.isEmpty() &&
           m_port != 0;
}

bool Url::isDefaultPort() const
{
    // isValid is needed because the default URL has port 0, which equals defaultPort(schemeNone).
    return isValid() && m_port == defaultPort(m_scheme);
}

String Url::toString() const
{
    if (!isValid())
        return String();
    String out = schemeName(m_scheme);
    out.append(String(u"://"));
    out.append(m_host);
    if (!isDefaultPort()) {
        out.append(u':');
        out.append(String::fromUInt(m_port));
    }
    out.append(m_path);
    return out;
}

String Url::encode(const String& text)
{
    static const char digits[] = "0123456789ABCDEF";
    String out;
    uint32_t length = text.length();
    const Char* chars = text.c_str();
    // Room for the longest form ("%XX" for each of up to three bytes a unit), so the
    // appends below never copy the text again.
    out.reserve(length > (npos - 1) / 9 ? npos - 1 : length * 9);
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t code = chars[i];
        // A high surrogate must be followed by a low one; any other surrogate throws. The pair
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, and the extra increment skips its
        // second unit.
        if (code >= 0xD800 && code <= 0xDFFF) {
            bool paired = code <= 0xDBFF && i + 1 < length && chars[i + 1] >= 0xDC00 && chars[i + 1] <= 0xDFFF;
            if (!paired)
                throw UrlCodingException(translated(u"Can't encode URL with invalid unicode character"));
            code = 0x10000 + ((code - 0xD800) << 10) + (chars[i + 1] - 0xDC00);
            ++i;
        }
        // A zero character ends the encoding; nothing after it is written.
        if (code == 0)
            break;
        // The size of the code decides the number of UTF-8 bytes: 0x20AC falls in the three-byte
        // range and gives E2 82 AC, which the loop below writes as "%E2%82%AC".
        uint8_t bytes[4];
        uint32_t count;
        if (code < 0x80) {
            bytes[0] = static_cast<uint8_t>(code);
            count = 1;
        } else if (code < 0x800) {
            bytes[0] = static_cast<uint8_t>(0xC0 | (code >> 6));
            bytes[1] = static_cast<uint8_t>(0x80 | (code & 0x3F));
            count = 2;
        } else if (code < 0x10000) {
            bytes[0] = static_cast<uint8_t>(0xE0 | (code >> 12));
            bytes[1] = static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3F));
            bytes[2] = static_cast<uint8_t>(0x80 | (code & 0x3F));
            count = 3;
        } else {
            bytes[0] = static_cast<uint8_t>(0xF0 | (code >> 18));
            bytes[1] = static_cast<uint8_t>(0x80 | ((code >> 12) & 0x3F));
            bytes[2] = static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3F));
            bytes[3] = static_cast<uint8_t>(0x80 | (code & 0x3F));
            count = 4;
        }
        for (uint32_t b = 0; b < count; ++b) {
            uint8_t byte = bytes[b];
            bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                         byte == '-' || byte == '_' || byte == '.' || byte == '~';
            if (plain) {
                out.append(static_cast<Char>(byte));
            } else if (byte == ' ') {
                out.append(u'+');
            } else {
                out.append(u'%');
                // The high four bits come first: byte 0xAC gives digits[10], then digits[12].
                out.append(static_cast<Char>(digits[byte >> 4]));
                out.append(static_cast<Char>(digits[byte & 0xF]));
            }
        }
    }
    return out;
}

// The result 0 means either the digit 0 or no digit at all, so a caller needs isHexDigit to tell
// them apart.
uint32_t hexDigitValue(Char c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return 0;
}

bool isHexDigit(Char c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

}
