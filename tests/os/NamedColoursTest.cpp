/*
 * Checks the table of named colours, entry by entry, against a local list of expected bytes and
 * style names. Both are walked by the same index, so the order of the table is tested too.
 */
#include "os/core/NamedColours.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(NamedColoursTest, BytesInMemoryAreBlueGreenRedAlpha)
{
    struct Row {
        uint8_t blue, green, red, alpha;
        const char16_t* styleName;
    };
    const Row rows[] = {
        {0, 0, 0, 255, u"black"},       {255, 255, 255, 255, u"white"},  {192, 192, 192, 255, u"ltgray"},
        {128, 128, 128, 255, u"gray"},  {96, 96, 96, 255, u"dkgray"},    {0, 0, 255, 255, u"red"},
        {0, 0, 128, 255, u"dkred"},     {0, 255, 0, 255, u"green"},      {0, 128, 0, 255, u"dkgreen"},
        {255, 0, 0, 255, u"blue"},      {255, 128, 0, 255, nullptr},     {128, 0, 0, 255, u"dkblue"},
        {0, 255, 255, 255, u"yellow"},  {0, 128, 128, 255, u"dkyellow"}, {255, 255, 0, 255, u"cyan"},
        {128, 128, 0, 255, u"dkcyan"},  {255, 0, 255, 255, u"magenta"},  {128, 0, 128, 255, u"dkmagenta"},
    };
    // The loop below indexes namedColours by the size of rows, so a colour added on one side only
    // stops the build.
    static_assert(std::size(rows) == std::size(os::namedColours));
    for (size_t i = 0; i < std::size(rows); ++i) {
        uint8_t bytes[4];
        // Copying the raw bytes pins the layout in memory, which a comparison of the numeric value
        // would not show.
        std::memcpy(bytes, &os::namedColours[i].value, 4);
        EXPECT_EQ(bytes[0], rows[i].blue) << "colour " << i + 1;
        EXPECT_EQ(bytes[1], rows[i].green) << "colour " << i + 1;
        EXPECT_EQ(bytes[2], rows[i].red) << "colour " << i + 1;
        EXPECT_EQ(bytes[3], rows[i].alpha) << "colour " << i + 1;
        // The eleventh colour has no style name; a u16string must not be built from its null
        // pointer.
        if (rows[i].styleName) {
            EXPECT_EQ(std::u16string(os::namedColours[i].styleName), rows[i].styleName) << "colour " << i + 1;
        } else {
            EXPECT_EQ(os::namedColours[i].styleName, nullptr) << "colour " << i + 1;
        }
    }
}
