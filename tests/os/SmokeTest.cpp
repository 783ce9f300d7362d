/*
 * Checks at compile time that os::Char takes two bytes, so the running test has nothing left to
 * fail.
 */
#include "os/Types.h"
#include <gtest/gtest.h>
TEST(SmokeTest, CharIsUtf16) { static_assert(sizeof(os::Char) == 2); SUCCEED(); }
