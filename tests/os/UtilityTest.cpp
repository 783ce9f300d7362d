/*
 * Pins down which characters separate words and the fixed results of a few small shared helpers.
 */
#include "os/core/Utility.h"

#include <gtest/gtest.h>

TEST(UtilityTest, WordSeparators)
{
    for (os::Char c : std::u16string_view(u" ,:-&.\\/;\"'()"))
        EXPECT_TRUE(os::isWordSeparator(c)) << "code unit " << int(c);
    // Tab and the no-break space do not count as separators, although the plain space does.
    for (os::Char c : std::u16string_view(u"a\tZ0_!?[]\u00A0"))
        EXPECT_FALSE(os::isWordSeparator(c)) << "code unit " << int(c);
    EXPECT_FALSE(os::isWordSeparator(0));
}

TEST(UtilityTest, SmallSharedFunctions)
{
    EXPECT_EQ(os::cpuLoad(), 50u);
    EXPECT_TRUE(os::emptyString().isEmpty());
    EXPECT_EQ(os::identity(42), 42);

    int value = 0;
    int* pointer = &value;
    // Takes the pointer by reference, so the caller's own variable becomes null.
    os::constructNull(pointer);
    EXPECT_EQ(pointer, nullptr);
}
