/*
 * Tests drawing and copying of numbered skin pictures against a fake source that is installed
 * globally for each test. A request goes to the source by number and then to the fallback picture
 * if that number has none. Drawing writes onto the caller's canvas, while making a picture fills
 * the caller's reference with an independent copy, or clears it when nothing is found.
 */
#include "gfx/Canvas.h"
#include "render/style/SkinPictures.h"

#include <gtest/gtest.h>

#include <map>
#include <new>

namespace {

// Two-pixel pictures by number: an opaque pixel of the picture's colour, then a clear one.
class FakeRuntimePictures final : public render::RuntimePictureSource {
public:
    void add(int32_t number, uint32_t colour)
    {
        ImageRef picture = ImageRef::adopt(new (std::nothrow) CachedImage(2, 1));
        picture.canvas()->row(0)[0] = colour;
        picture.canvas()->row(0)[1] = 0;
        m_pictures[number] = picture;
    }
    // Throws if the number was not added, so a mistake in a test's setup shows at once.
    ImageRef held(int32_t number) const { return m_pictures.at(number); }

    ImageRef runtimePicture(int32_t number) const override
    {
        ++asked;
        const auto it = m_pictures.find(number);
        return it == m_pictures.end() ? ImageRef() : it->second;
    }

    // Counts requests, found or not. It is mutable because the lookup is const.
    mutable int asked = 0;

private:
    std::map<int32_t, ImageRef> m_pictures;
};

// Installs the pictures for one test and removes them after it.
class SkinPicturesTest : public ::testing::Test {
protected:
    // The source is installed by address, so it must be removed before the fixture and its
    // pictures member are destroyed; TearDown runs ahead of that.
    void SetUp() override { render::setRuntimePictureSource(&pictures); }
    void TearDown() override { render::setRuntimePictureSource(nullptr); }

    FakeRuntimePictures pictures;
};

constexpr uint32_t white = 0xFFFFFFFF;

}

TEST_F(SkinPicturesTest, DrawsThePictureOfTheNumberOrPictureEighteen)
{
    pictures.add(5, 0xFF112233);
    pictures.add(render::fallbackSkinImage, 0xFF445566);
    struct Case {
        int32_t number;
        uint32_t colour;
    };
    // Number 5 has its own picture. An unused number, a negative one and a very large one all draw
    // the fallback, which can also be asked for directly.
    const Case cases[] = {{5, 0xFF112233}, {6, 0xFF445566}, {-1, 0xFF445566}, {1 << 30, 0xFF445566},
        {render::fallbackSkinImage, 0xFF445566}};
    for (const Case& c : cases) {
        os::Canvas canvas(os::format32, 4, 2);
        canvas.fill(white);
        // The result is nonzero whenever something was drawn, the fallback included.
        EXPECT_NE(render::drawSkinImage(c.number, canvas, 1, 1), 0) << c.number;
        EXPECT_EQ(canvas.row(1)[1], c.colour) << c.number;
        // The clear pixel leaves the canvas as it was; nothing outside the picture changes.
        EXPECT_EQ(canvas.row(1)[2], white) << c.number;
        EXPECT_EQ(canvas.row(1)[0], white) << c.number;
        EXPECT_EQ(canvas.row(0)[1], white) << c.number;
    }
}

TEST_F(SkinPicturesTest, NoPictureDrawsNothingAndMakesNull)
{
    os::Canvas canvas(os::format32, 4, 2);
    canvas.fill(white);
    // A skin without picture 18 either.
    EXPECT_EQ(render::drawSkinImage(3, canvas, 0, 0), 0);
    // Starts out holding a picture, so the check shows that a failed request clears the reference
    // rather than leaving the old picture in it.
    ImageRef out = ImageRef::adopt(new (std::nothrow) CachedImage(1, 1));
    render::makeSkinPicture(out, 3);
    EXPECT_FALSE(out);
    // No source installed at all.
    render::setRuntimePictureSource(nullptr);
    // Picture 3 exists from here on, so the calls below fail for want of a source and not for want
    // of a picture.
    pictures.add(3, 0xFF000000);
    EXPECT_EQ(render::drawSkinImage(3, canvas, 0, 0), 0);
    render::makeSkinPicture(out, 3);
    EXPECT_FALSE(out);
    // The first draw and the first make each asked twice, for 3 and then for the fallback. The two
    // calls after the source was removed asked nothing.
    EXPECT_EQ(pictures.asked, 4);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(canvas.row(y)[x], white);
}

TEST_F(SkinPicturesTest, MadePicturesAreCopiesOfTheirOwn)
{
    pictures.add(7, 0xFF00FF00);
    pictures.add(render::fallbackSkinImage, 0xFF0000FF);
    const ImageRef skin = pictures.held(7);
    // Taken while the test holds its own reference, as the baseline for showing that making a copy
    // keeps no extra hold on the skin's picture.
    const uint32_t skinCount = skin.refCount();
    ImageRef copy;
    render::makeSkinPicture(copy, 7);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), skin.get());
    // The caller holds the sole reference to the copy, so it can be drawn on without affecting
    // another holder.
    EXPECT_EQ(copy.refCount(), 1u);
    EXPECT_EQ(skin.refCount(), skinCount);
    ASSERT_EQ(copy.canvas()->width(), 2);
    ASSERT_EQ(copy.canvas()->height(), 1);
    EXPECT_EQ(copy.canvas()->row(0)[0], 0xFF00FF00u);
    EXPECT_EQ(copy.canvas()->row(0)[1], 0u);
    // Drawing on the copy leaves the skin's picture alone.
    copy.canvas()->fill(white);
    EXPECT_EQ(skin.canvas()->row(0)[0], 0xFF00FF00u);

    ImageRef fallback;
    // No picture 99 exists, so the copy is made from the fallback, just as drawing would use it.
    render::makeSkinPicture(fallback, 99);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback.canvas()->row(0)[0], 0xFF0000FFu);
}
