/*
 * Checks how os::Url takes text apart, prints it back and encodes parameter values, along with two
 * hex digit helpers. Tables of cases drive the larger tests, and SCOPED_TRACE names the row that
 * failed. Bad schemes and ports are reported by an exception, while a URL that parses with port 0
 * or an empty host is told apart through isValid(). The tests share no state, so they can run in
 * any order.
 */
#include "os/net/Url.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

}

// Text without a scheme is read as http, a missing port takes the scheme's default and a missing
// path becomes "/". Printing drops a port that equals the default, so https with :443 prints
// without it while :8443 stays.
TEST(UrlTest, ParsesHostPortAndPath)
{
    struct Case {
        const char16_t* text;
        int32_t scheme;
        const char* host;
        uint16_t port;
        const char* path;
        const char* printed;
    };
    const Case cases[] = {
        {u"example.org", os::Url::schemeHttp, "example.org", 80, "/", "http://example.org/"},
        {u"example.org/a/b?x=1", os::Url::schemeHttp, "example.org", 80, "/a/b?x=1", "http://example.org/a/b?x=1"},
        {u"https://maps.example.org:8443/tiles?z=3&x=1", os::Url::schemeHttps, "maps.example.org", 8443,
         "/tiles?z=3&x=1", "https://maps.example.org:8443/tiles?z=3&x=1"},
        {u"https://example.org:443/a", os::Url::schemeHttps, "example.org", 443, "/a", "https://example.org/a"},
        {u"http://example.org:8080", os::Url::schemeHttp, "example.org", 8080, "/", "http://example.org:8080/"},
        {u"http://127.0.0.1:65535", os::Url::schemeHttp, "127.0.0.1", 65535, "/", "http://127.0.0.1:65535/"},
        // A colon after the first slash belongs to the path.
        {u"http://example.org/time:12", os::Url::schemeHttp, "example.org", 80, "/time:12",
         "http://example.org/time:12"},
        // Percent escapes are not decoded: the path keeps them as they stand, bad ones too.
        {u"http://example.org/a%2Fb%zz%", os::Url::schemeHttp, "example.org", 80, "/a%2Fb%zz%",
         "http://example.org/a%2Fb%zz%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.text));
        os::Url url{os::String(c.text)};
        EXPECT_EQ(url.scheme(), c.scheme);
        EXPECT_EQ(utf8(url.host()), c.host);
        EXPECT_EQ(url.port(), c.port);
        EXPECT_EQ(utf8(url.path()), c.path);
        EXPECT_TRUE(url.isValid());
        EXPECT_EQ(utf8(url.toString()), c.printed);
    }
}

TEST(UrlTest, RejectsBadSchemesAndPorts)
{
    struct Case {
        const char16_t* text;
        const char* message;
    };
    // Schemes are matched by exact case, so "HTTP" is refused. A port must be digits right up to
    // the slash or the end: an empty one, a sign or trailing letters fail, and 65536 is one past
    // the largest 16-bit port.
    const Case cases[] = {
        {u"://example.org/", "Wrong URL"},
        {u"ftp://example.org/", "Unsupported URL scheme"},
        {u"HTTP://example.org/", "Unsupported URL scheme"},
        {u"Https://example.org/", "Unsupported URL scheme"},
        {u"http://example.org:70000/", "Port too big or not a number"},
        {u"http://example.org:65536", "Port too big or not a number"},
        {u"http://example.org:/", "Port too big or not a number"},
        {u"http://example.org:", "Port too big or not a number"},
        {u"http://example.org:80abc/", "Port too big or not a number"},
        {u"http://example.org:-1/", "Port too big or not a number"},
        {u"http://example.org:+80/", "Port too big or not a number"},
        {u"http://example.org:99999999999999999999/", "Port too big or not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.text));
        // Starting from a valid URL shows that a failed parse clears the old content; an empty
        // object would pass the checks below without proving that.
        os::Url url(os::String(u"http://left.over/"));
        try {
            url.parse(os::String(c.text));
            ADD_FAILURE() << "no exception";
        } catch (const os::InvalidURLException& e) {
            EXPECT_EQ(utf8(e.message()), c.message);
        }
        // A failed parse leaves the empty URL, never a half-filled one.
        EXPECT_FALSE(url.isValid());
        EXPECT_TRUE(url.toString().isEmpty());
    }
}

TEST(UrlTest, ValidityAndDefaultPort)
{
    os::Url empty;
    EXPECT_FALSE(empty.isValid());
    EXPECT_FALSE(empty.isDefaultPort());
    EXPECT_EQ(empty.scheme(), os::Url::schemeNone);
    EXPECT_TRUE(empty.toString().isEmpty());

    // Port 0 parses without an exception, yet the URL is not valid and prints as nothing.
    os::Url zeroPort{os::String(u"http://example.org:0/")};
    EXPECT_FALSE(zeroPort.isValid());
    EXPECT_TRUE(zeroPort.toString().isEmpty());

    os::Url noHost{os::String(u"http:///path")};
    EXPECT_FALSE(noHost.isValid());

    // The second argument replaces the whole path, query included, while scheme, host and port
    // come from the first URL.
    os::Url replaced(os::String(u"https://example.org:444/old?q"), os::String(u"/new"));
    EXPECT_EQ(utf8(replaced.toString()), "https://example.org:444/new");
    EXPECT_FALSE(replaced.isDefaultPort());
    EXPECT_TRUE(os::Url(os::String(u"https://example.org/")).isDefaultPort());
}

TEST(UrlTest, NonLatinHostAndPathAreKeptAsText)
{
    // A Cyrillic host and a Chinese path come back unchanged, neither percent-encoded nor turned
    // into an ASCII form.
    os::Url url{os::String(u"http://\u043a\u0430\u0440\u0442\u0430.example/\u4e2d\u6587")};
    EXPECT_EQ(url.host(), os::String(u"\u043a\u0430\u0440\u0442\u0430.example"));
    EXPECT_EQ(url.path(), os::String(u"/\u4e2d\u6587"));
    EXPECT_TRUE(url.isValid());
}

TEST(UrlTest, EncodesUtf8BytesOfParameterValues)
{
    struct Case {
        const char16_t* text;
        const char* encoded;
    };
    // A space becomes a plus, and other bytes outside letters, digits and "-_.~" become %XX. The
    // escapes work on UTF-8 bytes, so one ü gives two of them, C3 and BC.
    const Case cases[] = {
        {u"a &\u00fc", "a+%26%C3%BC"},
        {u"AZaz09-_.~", "AZaz09-_.~"},
        {u"", ""},
        {u"/?=+%", "%2F%3F%3D%2B%25"},
        {u"\u20ac", "%E2%82%AC"},
        // A surrogate pair is one four-byte sequence.
        {u"\U0001F600", "%F0%9F%98%80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(utf8(os::Url::encode(os::String(c.text))), c.encoded);
    }
    // The text ends at its first zero character.
    EXPECT_EQ(utf8(os::Url::encode(os::String(u"ab\0cd", 5))), "ab");
}

TEST(UrlTest, EncodingALoneSurrogateFails)
{
    // A high surrogate followed by a letter, and a pair in the wrong order: neither forms a code
    // point, so there are no UTF-8 bytes to escape.
    const char16_t lone[] = {u'a', 0xD800, u'b'};
    const char16_t reversed[] = {0xDC00, 0xD800};
    for (os::String text : {os::String(lone, 3), os::String(reversed, 2)}) {
        try {
            os::Url::encode(text);
            ADD_FAILURE() << "no exception";
        } catch (const os::UrlCodingException& e) {
            EXPECT_EQ(utf8(e.message()), "Can't encode URL with invalid unicode character");
        }
    }
}

TEST(UrlTest, HexDigits)
{
    const std::string digits = "0123456789abcdefABCDEF";
    for (char c : digits) {
        EXPECT_TRUE(os::isHexDigit(static_cast<os::Char>(c))) << c;
        // Setting bit 0x20 folds upper case into lower, so 'B' (0x42) becomes 'b' (0x62) and gives
        // 1 + 10 = 11.
        uint32_t expected = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        EXPECT_EQ(os::hexDigitValue(static_cast<os::Char>(c)), expected) << c;
    }
    // These include the direct neighbours of the three ASCII ranges, plus a full-width zero. The
    // value for a non-digit is 0, the same as for '0', so callers need isHexDigit() to tell them
    // apart.
    for (os::Char c : {u'g', u'G', u' ', u'/', u':', u'@', u'`', static_cast<os::Char>(0xFF10)}) {
        EXPECT_FALSE(os::isHexDigit(c));
        EXPECT_EQ(os::hexDigitValue(c), 0u);
    }
}
