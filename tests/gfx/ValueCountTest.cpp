/*
 * Puts a few pixels of one colour on a small canvas and checks that counting them from a given row
 * down agrees with the yes-or-no search for the same colour and row.
 */
#include "gfx/Canvas.h"

#include <gtest/gtest.h>

namespace {

TEST(CanvasColourCountTest, CountsFromTheFirstRowDownOverAllColumns)
{
    os::Canvas canvas(os::format32, 5, 4);
    canvas.fill(0x11);
    canvas.setPixel(0, 0, 0xFFFF7F7F);
    canvas.setPixel(4, 1, 0xFFFF7F7F);
    canvas.setPixel(2, 3, 0xFFFF7F7F);
    struct Row {
        int32_t first;
        uint32_t count;
    };
    // A first row below 0 counts from row 0; at or below the bottom nothing is counted.
    const Row rows[] = {{-3, 3}, {0, 3}, {1, 2}, {2, 1}, {3, 1}, {4, 0}, {100, 0}};
    for (const Row& r : rows) {
        EXPECT_EQ(canvas.rowOperation(0xFFFF7F7F, r.first), r.count) << r.first;
        EXPECT_EQ(canvas.containsColour(0xFFFF7F7F, r.first), r.count != 0) << r.first;
    }
    // Of the 5 * 4 = 20 pixels filled, three were overwritten, which leaves 17.
    EXPECT_EQ(canvas.rowOperation(0x11, 0), 17u);
    EXPECT_FALSE(canvas.containsColour(0x12, 0));
}

TEST(CanvasColourCountTest, OtherFormatsAndInvalidCanvasesCountNothing)
{
    // The canvas is filled with the value searched for, so the 0 comes from its format and not
    // from a missing colour.
    os::Canvas narrow(os::format565, 3, 3);
    narrow.fill(0);
    EXPECT_EQ(narrow.rowOperation(0, 0), 0u);
    EXPECT_FALSE(narrow.containsColour(0, 0));
    os::Canvas invalid(os::format32, -1, 3);
    EXPECT_EQ(invalid.rowOperation(0, 0), 0u);
    EXPECT_FALSE(invalid.containsColour(0, 0));
}

}
