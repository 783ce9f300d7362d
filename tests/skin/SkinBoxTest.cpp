/*
 * Checks the geometry of a skin box on plain numbers, without loading a picture. Most tests set up
 * a box with a natural size, stretch flags and padding, then compare the content area or the outer
 * size it works out with values done by hand. The results hang on three things together: whether
 * the box may stretch in a direction, how the given size compares with the natural one, and which
 * state's insets apply. The last test checks how a box recognises the image key made for it.
 */
#include "skin/box/SkinBox.h"

#include <gtest/gtest.h>

namespace {

// The target size is set equal to the natural one. The default alignment 5 centres in both
// directions.
SkinBox record(int32_t naturalWidth, int32_t naturalHeight, uint32_t stretch, uint32_t alignment = 5)
{
    SkinBox box(ImageSize{naturalWidth, naturalHeight});
    box.naturalWidth = naturalWidth;
    box.naturalHeight = naturalHeight;
    box.stretchable = stretch;
    box.alignment = alignment;
    return box;
}

TEST(SkinBoxTest, ANewRecord)
{
    // The constructor sets only the target size from its argument; the natural size stays 0 until
    // someone fills it in.
    SkinBox box(ImageSize{30, 12});
    EXPECT_EQ(box.targetWidth, 30);
    EXPECT_EQ(box.targetHeight, 12);
    EXPECT_EQ(box.alignment, 5u);
    EXPECT_EQ(box.factorX, -1.0f);
    EXPECT_EQ(box.factorY, -1.0f);
    EXPECT_EQ(box.padLeft + box.padTop + box.padRight + box.padBottom, 0);
    EXPECT_EQ(box.naturalWidth, 0);
    for (const SkinBoxColours& set : box.colours)
        EXPECT_EQ(set.corner | set.column | set.row, 0u);
}

TEST(SkinBoxTest, ApplyPaddingAndOuterRect)
{
    struct Case {
        const char* what;
        SkinBox box;
        bool outer;
        gfx::Rect in;
        gfx::Rect out;
    };
    // 40 wide with insets of 6 and 4 leaves 30 for the content. In a rectangle of 100 the fixed
    // box therefore ends at 6 + 30 = 36, while the stretching one takes the width given and ends
    // at 100 - 4 = 96. In rectangles narrower than 40 the right edge stays where it was.
    SkinBox fixed = record(40, 30, 0);
    fixed.padLeft = 6;
    fixed.padRight = 4;
    SkinBox stretching = fixed;
    stretching.stretchable = SkinBox::StretchX;
    // Alignment says which edge of the content holds still when the outer rectangle is worked out.
    // Aligned left it starts at 10 - 6 = 4 and runs 40 to 44; aligned right it ends at 20 + 4 = 24
    // and starts at -16. Centred, a picture 41 wide around 10 of content has 31 to spare and puts
    // 15 of it on the left.
    SkinBox left = fixed;
    left.alignment = 4;
    SkinBox right = fixed;
    right.alignment = 6;
    // Alignment 9 is centred across and at the bottom: the lower edge is 20 + 3 = 23 and the upper
    // one 23 - 8 = 15.
    SkinBox bottom = record(10, 8, 0, 9);
    bottom.padBottom = 3;
    const Case cases[] = {
        {"fixed, wider than the picture", fixed, false, {0, 0, 100, 30}, {6, 0, 36, 30}},
        {"fixed, narrower than the picture", fixed, false, {0, 0, 20, 30}, {6, 0, 20, 30}},
        {"stretching, wider", stretching, false, {0, 0, 100, 30}, {6, 0, 96, 30}},
        {"stretching, not wider", stretching, false, {0, 0, 30, 30}, {6, 0, 30, 30}},
        {"outer of a centred picture", record(41, 21, 0), true, {10, 10, 20, 20}, {-5, 5, 36, 26}},
        {"outer of a stretching picture", stretching, true, {10, 0, 20, 30}, {4, 0, 24, 30}},
        {"outer, left", left, true, {10, 0, 20, 30}, {4, 0, 44, 30}},
        {"outer, right", right, true, {10, 0, 20, 30}, {-16, 0, 24, 30}},
        {"outer, bottom", bottom, true, {0, 10, 10, 20}, {0, 15, 10, 23}},
    };
    for (const Case& c : cases) {
        // Both methods change the rectangle they are given, so each case works on a copy.
        gfx::Rect rect = c.in;
        if (c.outer)
            c.box.outerRect(rect, 0);
        else
            c.box.applyPadding(rect, 0);
        EXPECT_EQ(rect, c.out) << c.what << ": " << rect.minX << "," << rect.minY << "," << rect.maxX << ","
                               << rect.maxY;
    }
}

TEST(SkinBoxTest, ContentAndOuterSizes)
{
    struct Case {
        uint32_t stretch;
        bool outer;
        SkinBox::Size in;
        SkinBox::Size out;
    };
    const uint32_t both = SkinBox::StretchX | SkinBox::StretchY;
    const Case cases[] = {
        {0, false, {10, 10}, {30, 16}},
        {both, false, {10, 10}, {30, 16}},
        {SkinBox::StretchX, false, {10, 10}, {30, 16}},
        {both, false, {100, 50}, {90, 46}},
        {0, false, {100, 50}, {30, 16}},
        {SkinBox::StretchY, false, {100, 50}, {30, 46}},
        {both, true, {5, 5}, {40, 20}},
        {both, true, {50, 30}, {60, 34}},
        {0, true, {50, 30}, {40, 20}},
    };
    for (const Case& c : cases) {
        // The insets add up to 10 across and 4 down, so the natural 40 x 20 leaves 30 x 16 of
        // content. A stretching box given 100 x 50 offers 90 x 46, but never less than the natural
        // content. The other way round, content of 5 x 5 needs 15 x 9 and is raised to 40 x 20,
        // while 50 x 30 needs 60 x 34.
        SkinBox box = record(40, 20, c.stretch);
        box.padLeft = 7;
        box.padRight = 3;
        box.padTop = 1;
        box.padBottom = 3;
        SkinBox::Size size = c.in;
        if (c.outer)
            box.outerSize(size, 0);
        else
            box.contentSize(size, 0);
        EXPECT_EQ(size.width, c.out.width) << c.stretch << " " << c.outer << " " << c.in.width;
        EXPECT_EQ(size.height, c.out.height) << c.stretch << " " << c.outer << " " << c.in.width;
    }
}

TEST(SkinBoxTest, TextAlignFlags)
{
    // Each pair is the box alignment and the text flags. The two sets number left and centre the
    // other way round, and likewise top and centre: 0 and 1 change places, 0 and 4 change places,
    // 2 and 8 stay. So 9, which is 1 + 8, becomes 0 + 8.
    const uint32_t cases[][2] = {{5, 0}, {4, 1}, {6, 2}, {9, 8}, {0, 5}, {1, 4}, {10, 10}};
    for (const auto& c : cases) {
        SkinBox box = record(1, 1, 0, c[0]);
        EXPECT_EQ(box.textAlignFlags(), c[1]) << c[0];
    }
}

TEST(SkinBoxTest, StateInsetsFollowTheMode)
{
    SkinBox box = record(40, 20, 0);
    box.padLeft = 1;
    box.padRight = 2;
    box.padTop = 3;
    box.padBottom = 4;
    // State n takes its insets from index n - 1, and state 0 uses the plain padding of the box.
    // State 2 across is therefore 30 + 40 = 70.
    box.statePadStart[0] = 10;
    box.statePadEnd[0] = 20;
    box.statePadStart[1] = 30;
    box.statePadEnd[1] = 40;
    box.stateMode = SkinBox::StateModeColumns;
    box.stateCount = 3;
    EXPECT_EQ(box.horizontalPadding(0), 3);
    EXPECT_EQ(box.horizontalPadding(1), 30);
    EXPECT_EQ(box.horizontalPadding(2), 70);
    EXPECT_EQ(box.verticalPadding(1), 7);
    // Rows move the state insets to the vertical direction, and the horizontal one goes back to 1
    // + 2 = 3 for every state tested.
    box.stateMode = SkinBox::StateModeRows;
    EXPECT_EQ(box.horizontalPadding(1), 3);
    EXPECT_EQ(box.verticalPadding(1), 30);
    EXPECT_EQ(box.verticalPadding(2), 70);
    gfx::Rect rect{0, 0, 40, 20};
    box.applyPadding(rect, 2);
    // The insets of state 2 are larger than the box is high: the bottom edge comes out as 30 + (20
    // - 70) = -20 and is not clamped.
    EXPECT_EQ(rect, (gfx::Rect{1, 30, 38, -20}));
}

TEST(SkinBoxTest, MatchesItsStretchedKey)
{
    ImageKey source;
    ImageKey::initNamed(source, nullptr, 77, 1);
    ImageKey key;
    ImageKey::initStretched(key, ImageSize{50, 20}, source, 0.5f, -1.0f);
    // The box keeps the factorY of -1 from its constructor, which equals the one in the key.
    SkinBox box(ImageSize{50, 20});
    box.imageId = 77;
    box.factorX = 0.5f;
    EXPECT_TRUE(box.matchesKey(key));
    // The effect takes no part in the match, so a grey variant still belongs to the same box.
    key.effect = ImageKey::Effect::Grey;
    EXPECT_TRUE(box.matchesKey(key));
    ImageKey other;
    ImageKey::initStretched(other, ImageSize{50, 20}, source, -1.0f, -1.0f);
    EXPECT_FALSE(box.matchesKey(other));
    // One pixel of difference in the target height is enough to refuse the key.
    ImageKey::initStretched(other, ImageSize{50, 21}, source, 0.5f, -1.0f);
    EXPECT_FALSE(box.matchesKey(other));
}

}
