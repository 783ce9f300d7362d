/*
 * Splits an address into scheme, host, port and path, joins them again, and form-encodes values.
 * parse works with positions in the text and sets the members only after its checks have passed;
 * its failures go through one helper that resets the address. isValid judges the members as they
 * stand, so the setters can change its answer.
 */
#include "os/HttpUrl.h"

#include "os/ByteBuffer.h"
#include "os/TextConversion.h"
#include "os/Translator.h"

namespace os {

HttpUrl::HttpUrl(const String& text)
{
    parse(text);
}

uint16_t HttpUrl::defaultPort(int32_t scheme)
{
    switch (scheme) {
    case 0: return 80;
    case 1: return 443;
    default: return 0;
    }
}

bool HttpUrl::parse(const String& text, String* error)
{
    *this = HttpUrl();
    auto fail = [&](const Char* reason) {
        *this = HttpUrl();
        if (error)
            *error = Translator::instance().translate(reason);
        return false;
    };
    uint32_t mark = text.find(String(u"://"));
    int32_t scheme = 0;
    uint32_t hostStart = 0;
    // A text starting with "://" has no scheme name and fails, while one without "://" is taken as
    // http from its first character.
    if (mark == 0)
        return fail(u"Wrong URL");
    if (mark != npos) {
        String name = text.substr(0, mark);
        if (name == u"http")
            scheme = 0;
        else if (name == u"https")
            scheme = 1;
        else
            return fail(u"Unsupported URL scheme");
        hostStart = mark + 3;
    }
    uint32_t slash = text.find(Char(u'/'), hostStart);
    uint32_t colon = text.find(Char(u':'), hostStart);
    uint32_t hostEnd = slash == npos ? text.length() : slash;
    uint16_t port = defaultPort(scheme);
    if (colon != npos && colon < hostEnd) {
        uint32_t value = 0;
        uint32_t digits = 0;
        for (uint32_t i = colon + 1; i < hostEnd; ++i, ++digits) {
            Char c = *text.charAt(i);
            // Testing value before each multiplication keeps it at 655359 or less, so it cannot
            // wrap. 999999 fails here on its sixth digit; 99999 leaves the loop and fails the test
            // below.
            if (c < u'0' || c > u'9' || value > 65535)
                return fail(u"Port too big or not a number");
            value = value * 10 + uint32_t(c - u'0');
        }
        if (digits == 0 || value > 65535)
            return fail(u"Port too big or not a number");
        port = uint16_t(value);
        hostEnd = colon;
    }
    m_scheme = scheme;
    m_host = text.substr(hostStart, hostEnd - hostStart);
    m_path = slash == npos ? String(u"/") : text.substr(slash);
    m_port = port;
    return true;
}

// Stricter than parse, which accepts an empty host or port 0.
bool HttpUrl::isValid() const
{
    return (m_scheme == 0 || m_scheme == 1) && !m_host.isEmpty() && !m_path.isEmpty() && m_port != 0;
}

bool HttpUrl::isDefaultPort() const
{
    return isValid() && m_port == defaultPort(m_scheme);
}

String HttpUrl::toString() const
{
    if (!isValid())
        return String();
    String text(m_scheme == 0 ? u"http://" : u"https://");
    text.append(m_host);
    if (!isDefaultPort()) {
        text.append(Char(u':'));
        text.append(String::fromUInt(m_port));
    }
    text.append(m_path);
    return text;
}

bool HttpUrl::encode(const String& text, String& out)
{
    out.clear();
    if (text.isEmpty())
        return true;
    ByteBuffer bytes;
    if (toUtf8Buffer(text, bytes) < 0)
        return false;
    static const char hex[] = "0123456789ABCDEF";
    // A zero byte ends the value, whatever follows it in the buffer.
    for (uint32_t i = 0; i < bytes.size() && bytes.data()[i] != 0; ++i) {
        uint8_t b = bytes.data()[i];
        bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')
            || b == '-' || b == '_' || b == '.' || b == '~';
        if (plain) {
            out.append(Char(b));
        } else if (b == ' ') {
            out.append(Char(u'+'));
        } else {
            out.append(Char(u'%'));
            // High half first: é is C3 A9 in UTF-8 and becomes %C3%A9.
            out.append(Char(hex[b >> 4]));
            out.append(Char(hex[b & 15]));
        }
    }
    return true;
}

}
