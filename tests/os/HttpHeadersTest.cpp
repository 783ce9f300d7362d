/*
 * Checks that setting a header under a name that differs only in case replaces the value in place:
 * the count stays two and the first spelling, Accept, stays in front.
 */
#include "os/net/HttpHeaders.h"

#include <gtest/gtest.h>

TEST(HttpHeadersTest, SetReplacesIgnoringCaseAndKeepsTheFirstName)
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
