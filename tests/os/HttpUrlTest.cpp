/*
 * Tests address parsing and printing, the reasons given for refused addresses, form encoding and
 * header replacement. The address tests run tables of cases through a new HttpUrl each time, so no
 * case sees state left by another.
 */
#include "os/HttpHeaders.h"
#include "os/HttpUrl.h"

#include <gtest/gtest.h>

TEST(HttpUrlTest, ParsesAndPrintsAddresses)
{
    struct Case {
        const char16_t* text;
        int32_t scheme;
        const char16_t* host;
        uint16_t port;
        const char16_t* path;
        const char16_t* printed;
    };
    // Without a scheme the address counts as http (0), and without a port as port 80. Port 443 is
    // dropped when an https address is printed, while 8443 is kept. In h/p:8080 the colon follows
    // the slash, so it belongs to the path.
    const Case cases[] = {
        {u"example.com", 0, u"example.com", 80, u"/", u"http://example.com/"},
        {u"https://h.example:8443/a?b=c", 1, u"h.example", 8443, u"/a?b=c", u"https://h.example:8443/a?b=c"},
        {u"https://h.example:443/x", 1, u"h.example", 443, u"/x", u"https://h.example/x"},
        {u"http://h/p:8080", 0, u"h", 80, u"/p:8080", u"http://h/p:8080"},
        {u"http://127.0.0.1:65535", 0, u"127.0.0.1", 65535, u"/", u"http://127.0.0.1:65535/"},
    };
    for (const Case& c : cases) {
        os::HttpUrl url;
        ASSERT_TRUE(url.parse(os::String(c.text)));
        EXPECT_EQ(url.scheme(), c.scheme);
        EXPECT_EQ(url.host(), os::String(c.host));
        EXPECT_EQ(url.port(), c.port);
        EXPECT_EQ(url.path(), os::String(c.path));
        EXPECT_EQ(url.toString(), os::String(c.printed));
    }
}

TEST(HttpUrlTest, RejectsBadAddresses)
{
    struct Case {
        const char16_t* text;
        const char16_t* reason;
    };
    // The scheme match is case-sensitive, so HTTP is refused. A port that is empty, has a letter,
    // exceeds 65535 or would overflow even 64 bits gives one and the same reason.
    const Case cases[] = {
        {u"://host/", u"Wrong URL"},
        {u"ftp://host/", u"Unsupported URL scheme"},
        {u"HTTP://host/", u"Unsupported URL scheme"},
        {u"http://host:70000/", u"Port too big or not a number"},
        {u"http://host:/", u"Port too big or not a number"},
        {u"http://host:8o/", u"Port too big or not a number"},
        {u"http://host:99999999999999999999/", u"Port too big or not a number"},
    };
    for (const Case& c : cases) {
        os::HttpUrl url;
        os::String reason;
        EXPECT_FALSE(url.parse(os::String(c.text), &reason));
        EXPECT_EQ(reason, os::String(c.reason));
        EXPECT_FALSE(url.isValid());
        EXPECT_TRUE(url.toString().isEmpty());
    }
}

TEST(HttpUrlTest, FormEncoding)
{
    os::String out;
    // The space becomes a plus, and U+00FC is escaped as its two UTF-8 bytes, C3 and BC.
    ASSERT_TRUE(os::HttpUrl::encode(os::String(u"a &\u00fc-_.~"), out));
    EXPECT_EQ(out, os::String(u"a+%26%C3%BC-_.~"));
    // 0xD800 is a high surrogate with no low one after it, so it has no valid UTF-8 form and
    // encoding must fail.
    const os::Char unpaired[] = {u'a', 0xD800, 0};
    EXPECT_FALSE(os::HttpUrl::encode(os::String(unpaired), out));
}

TEST(HttpUrlTest, HeadersReplaceIgnoringCase)
{
    os::HttpHeaders headers;
    headers.set(os::String(u"Accept"), os::String(u"a"));
    headers.set(os::String(u"X-Other"), os::String(u"o"));
    headers.set(os::String(u"ACCEPT"), os::String(u"b"));
    EXPECT_EQ(headers.count(), 2u);
    EXPECT_EQ(headers.find(os::String(u"accept")), os::String(u"b"));
    EXPECT_EQ(headers.pairs().front().name, os::String(u"Accept"));
    EXPECT_TRUE(headers.find(os::String(u"Missing")).isEmpty());
    headers.clear();
    EXPECT_TRUE(headers.isEmpty());
}
