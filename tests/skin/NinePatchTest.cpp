/*
 * Tests how pictures with a one-pixel marker border are stretched, and how the marks are read into
 * a box of insets, states and colours. The suite draws numbered pictures into one package, and its
 * tests share them and one cache. A stretched key names a picture, a target size and two split
 * factors; layOutBands turns it into fixed and stretched bands, the cache returns the finished
 * picture, and stretchedBox fills the box. The last tests do without package and cache and read
 * marks from a canvas in memory.
 */
#include "PictureSkin.h"

#include "os/sys/Screen.h"
#include "skin/box/NinePatchRenderer.h"
#include "skin/images/ImageCache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace {

// The fill stays set for the draw commands after it, so one call places several points of one
// colour and calls can be joined.
std::string points(const std::string& fill, std::initializer_list<std::pair<int, int>> at)
{
    std::string text = " -fill '" + fill + "'";
    for (const auto& [x, y] : at)
        text += " -draw 'point " + std::to_string(x) + "," + std::to_string(y) + "'";
    return text;
}

const char* const black = "rgba(0,0,0,1)";

// Pictures drawn with ImageMagick into one package:
//  1: 12 x 8, stretch columns 3..5 and 8..9, stretch rows 2..3, smooth opaque content;
//  2: the 13-pixel record picture; 3: stretch columns left of the content;
//  4: no stretch pixel; 5: 1 x 1; 6: 2 x 6; 7: 3 x 3 all set; 8: five runs on the
//  bottom row; 9: runs on both lines; 10: stretch, fixed, stretch; 11: no picture.
class NinePatchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        os::Screen::setSize(480, 800);
        cache = new ImageCache;
        skin = new PictureSkin;
        // The 10 x 6 content is placed at +1+1, which leaves the outermost pixels free for the
        // marks. Its columns are 2 fixed, 3 stretched, 2 fixed, 2 stretched and 1 fixed.
        ASSERT_TRUE(skin->draw(1, "-size 12x8 xc:none \\( -size 10x6 xc:white -sparse-color Bilinear "
                                  "'0,0 red 9,0 lime 0,5 blue 9,5 yellow' \\) -geometry +1+1 -composite" +
                                      points(black, {{3, 0}, {4, 0}, {5, 0}, {8, 0}, {9, 0}, {0, 2}, {0, 3}})));
        ASSERT_TRUE(skin->draw(2, "-size 13x5 xc:none" + points("rgba(255,0,0,0.5)", {{3, 4}}) +
                                      points("rgba(128,128,128,1)", {{4, 4}, {5, 4}}) +
                                      points("rgba(0,255,0,0.5)", {{6, 4}}) + points("rgba(0,0,255,0.5)", {{7, 4}}) +
                                      points(black, {{9, 4}}) + points("rgba(255,255,255,1)", {{10, 4}}) +
                                      points("rgba(255,255,255,1)", {{12, 1}, {12, 2}, {12, 3}})));
        ASSERT_TRUE(skin->draw(3, "-size 10x5 xc:none" +
                                      points(black, {{1, 0}, {2, 0}, {4, 4}, {5, 4}, {6, 4}, {7, 4}, {9, 1}, {9, 2}})));
        ASSERT_TRUE(skin->draw(4, "-size 6x5 xc:none -fill red -draw 'rectangle 1,1 4,3'"));
        ASSERT_TRUE(skin->draw(5, "-size 1x1 xc:black"));
        ASSERT_TRUE(skin->draw(6, "-size 2x6 xc:black"));
        ASSERT_TRUE(skin->draw(7, "-size 3x3 xc:black"));
        ASSERT_TRUE(skin->draw(8, "-size 13x4 xc:none" + points("blue", {{1, 3}, {3, 3}, {5, 3}, {9, 3}}) +
                                      points(black, {{7, 3}, {12, 1}})));
        ASSERT_TRUE(skin->draw(9, "-size 8x8 xc:none" + points("blue", {{1, 7}, {2, 7}, {5, 7}, {7, 1}, {7, 2}, {7, 5}}) +
                                      points(black, {{4, 7}, {7, 4}})));
        ASSERT_TRUE(skin->draw(10, "-size 5x3 xc:none" + points(black, {{1, 0}, {3, 0}})));
        skin->write(11, "not a picture");
        ASSERT_TRUE(skin->load(*cache));
    }
    static void TearDownTestSuite()
    {
        delete skin;
        delete cache;
        SkinStyle::releaseCurrent();
    }

    // A factor is the share of the stretched length that goes to the first stretch band. The
    // default of -1 shares it by the bands' natural lengths.
    static ImageKey stretched(uint32_t number, int32_t width, int32_t height, float factorX = -1.0f,
                              float factorY = -1.0f)
    {
        ImageKey key;
        ImageKey::initStretched(key, ImageSize{width, height}, PictureSkin::keyOf(number), factorX, factorY);
        return key;
    }
    static SkinBox boxOf(const ImageKey& key)
    {
        SkinBox box;
        EXPECT_TRUE(cache->stretchedBox(box, key));
        return box;
    }
    // Both ends are inclusive, so an empty band shows a last position one below its first, such as
    // 2..1. The space after each band is part of the expected texts.
    static std::string bandsText(const os::Vector<StretchBand>& bands)
    {
        std::ostringstream text;
        for (const StretchBand& band : bands)
            text << band.targetFirst << ".." << band.targetLast << " ";
        return text.str();
    }

    static ImageCache* cache;
    static PictureSkin* skin;
};

ImageCache* NinePatchTest::cache = nullptr;
PictureSkin* NinePatchTest::skin = nullptr;

TEST_F(NinePatchTest, BandLayouts)
{
    struct Case {
        uint32_t picture;
        int32_t width;
        float factor;
        const char* columns;
    };
    // Picture 1 has 5 fixed and 3 + 2 stretched columns. At width 105 the remaining 100 are split
    // 60 to 40, or 25 to 75 with factor 0.25. Picture 10 at width 10 has 9 to share: factor 0.1
    // makes 0.9, which becomes a band of 1 and leaves 8. Picture 4 has no stretch mark, so its 4
    // columns stay one band even at width 20.
    const Case cases[] = {
        {1, 105, -1.0f, "0..1 2..61 62..63 64..103 104..104 "},
        {1, 105, 0.25f, "0..1 2..26 27..28 29..103 104..104 "},
        // Narrower than the natural width: natural lengths, cut off on the right.
        {1, 8, -1.0f, "0..1 2..4 5..6 7..8 9..9 "},
        {1, 0, -1.0f, "0..1 2..4 5..6 7..8 9..9 "},
        // A split under a target below 2 is taken of the natural stretch length.
        {1, -5, 0.5f, "0..1 2..3 4..5 6..7 8..8 "},
        // Factor 0: the first stretch band is empty.
        {1, 105, 0.0f, "0..1 2..1 2..3 4..103 104..104 "},
        {10, 10, 0.0f, "0..-1 0..0 1..9 "},
        {10, 10, 0.1f, "0..0 1..1 2..9 "},
        {4, 20, -1.0f, "0..3 "},
    };
    for (const Case& c : cases) {
        ImageRef picture = cache->get(PictureSkin::keyOf(c.picture));
        ASSERT_TRUE(picture && picture->canvas.isValid());
        os::Vector<StretchBand> columns, rows;
        layOutBands(picture->canvas, stretched(c.picture, c.width, 8, c.factor), columns, rows);
        EXPECT_EQ(bandsText(columns), c.columns) << "picture " << c.picture << " width " << c.width << " factor "
                                                 << c.factor;
    }
    ImageRef picture = cache->get(PictureSkin::keyOf(1));
    os::Vector<StretchBand> columns, rows;
    layOutBands(picture->canvas, stretched(1, 40, 20), columns, rows);
    // Of the 6 content rows 4 are fixed, so 20 - 4 = 16 go to the stretched band.
    EXPECT_EQ(bandsText(rows), "0..0 1..16 17..19 ");
}

// The stretched picture against ImageMagick's composite of the same crops: fixed bands
// copied, stretched ones enlarged with the triangle filter.
TEST_F(NinePatchTest, StretchedPictureMatchesImageMagick)
{
    const int32_t width = 40, height = 20;
    ImageRef source = cache->get(PictureSkin::keyOf(1));
    ImageRef result = cache->get(stretched(1, width, height));
    ASSERT_TRUE(source && result);
    ASSERT_EQ(result->canvas.width(), width);
    ASSERT_EQ(result->canvas.height(), height);
    os::Vector<StretchBand> columns, rows;
    layOutBands(source->canvas, stretched(1, width, height), columns, rows);

    std::string reference = skin->root().native("reference.png");
    std::ostringstream command;
    command << "-size " << width << "x" << height << " xc:none";
    for (const StretchBand& row : rows)
        for (const StretchBand& column : columns) {
            // The crop is taken from the file with its border, so a band's source positions count
            // the border while its target positions start at 0. The +repage drops the crop's own
            // offset, so that -geometry alone places the piece.
            command << " \\( '" << skin->path(1) << "' -crop " << column.sourceLength() << "x" << row.sourceLength()
                    << "+" << column.sourceFirst << "+" << row.sourceFirst << " +repage";
            // A piece stretched in one direction is resized too, its other length staying the
            // same. The exclamation mark forces the exact size, since ImageMagick would otherwise
            // keep the aspect ratio.
            if (column.kind == StretchBand::BandStretch || row.kind == StretchBand::BandStretch)
                command << " -filter Triangle -resize " << column.targetLength() << "x" << row.targetLength() << "!";
            command << " \\) -geometry +" << column.targetFirst << "+" << row.targetFirst << " -composite";
        }
    command << " 'PNG32:" << reference << "'";
    ASSERT_TRUE(magick(command.str()));
    RgbaPicture expected = readRgba(reference, width, height);
    ASSERT_EQ(expected.width, width);

    double squares = 0;
    int32_t stretchedPixels = 0;
    for (const StretchBand& row : rows)
        for (const StretchBand& column : columns)
            for (int32_t y = row.targetFirst; y <= row.targetLast; ++y)
                for (int32_t x = column.targetFirst; x <= column.targetLast; ++x) {
                    uint32_t ours = result->canvas.bitmap().pixelRGB(x, y);
                    uint32_t theirs = expected.at(x, y);
                    // Copied pixels have to match to the bit. Resampled ones may round
                    // differently, so they go into a mean error instead.
                    if (column.kind == StretchBand::BandFixed && row.kind == StretchBand::BandFixed) {
                        EXPECT_EQ(ours, theirs) << x << "," << y;
                        continue;
                    }
                    ++stretchedPixels;
                    for (int shift = 0; shift < 32; shift += 8) {
                        double d = double((ours >> shift) & 0xFF) - double((theirs >> shift) & 0xFF);
                        squares += d * d;
                    }
                }
    ASSERT_GT(stretchedPixels, 0);
    double mse = squares / (stretchedPixels * 4.0);
    // Identical pictures would divide by zero and count as 99. The limit of 30 stands for a mean
    // squared error of 255 * 255 / 1000, about 65, or roughly 8 steps per channel.
    double psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
    EXPECT_GT(psnr, 30.0) << "mean squared error " << mse;
}

TEST_F(NinePatchTest, APictureWithoutStretchKeepsItsNaturalSize)
{
    ImageRef result = cache->get(stretched(4, 20, 6));
    ASSERT_TRUE(result);
    const os::Bitmap& pixels = result->canvas.bitmap();
    // The 4 x 3 content stays in the top left corner, and the rest of the 20 x 6 target is
    // transparent.
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 20; ++x)
            EXPECT_EQ(pixels.pixelRGB(x, y), x < 4 && y < 3 ? 0xFFFF0000u : 0u) << x << "," << y;
}

TEST_F(NinePatchTest, TheThirteenPixelRecord)
{
    SkinBox box = boxOf(stretched(2, 11, 3));
    EXPECT_EQ(box.stateMode, SkinBox::StateModeColumns);
    EXPECT_EQ(box.stateCount, 2u);
    // Insets count from the edges of the content, which starts at x = 1 and is 11 wide. The run
    // from 9 to 10, which begins with black, gives the main insets 9 - 1 = 8 and 11 - 10 = 1. The
    // run from 3 to 7 gives those of state 0: 3 - 1 = 2 and 11 - 7 = 4.
    EXPECT_EQ(box.padLeft, 8);
    EXPECT_EQ(box.padRight, 1);
    EXPECT_EQ(box.statePadStart[0], 2);
    EXPECT_EQ(box.statePadEnd[0], 4);
    EXPECT_EQ(box.padTop, 0);
    EXPECT_EQ(box.padBottom, 0);
    EXPECT_EQ(box.naturalWidth, 11);
    EXPECT_EQ(box.naturalHeight, 3);
    EXPECT_EQ(box.stretchable, 0u);
    EXPECT_EQ(box.alignment, 5u);
    // Row colours from the first run (x = 3, 6, 7), decoded from their premultiplied form.
    auto near = [](uint32_t colour, uint32_t expected) {
        for (int shift = 0; shift < 32; shift += 8)
            if (std::abs(int32_t((colour >> shift) & 0xFF) - int32_t((expected >> shift) & 0xFF)) > 2)
                return false;
        return true;
    };
    EXPECT_TRUE(near(box.colours[0].row, 0x80FF0000u)) << std::hex << box.colours[0].row;
    EXPECT_TRUE(near(box.colours[1].row, 0x8000FF00u)) << std::hex << box.colours[1].row;
    EXPECT_TRUE(near(box.colours[2].row, 0x800000FFu)) << std::hex << box.colours[2].row;
    // Opaque markers carry no colour; corners stay white.
    for (const SkinBoxColours& set : box.colours) {
        EXPECT_EQ(set.column, 0u);
        EXPECT_EQ(set.corner, 0xFFFFFFFFu);
    }
}

TEST_F(NinePatchTest, StretchLeftOfTheContentWidensTheLeftInset)
{
    SkinBox natural = boxOf(stretched(3, 8, 3));
    SkinBox wide = boxOf(stretched(3, 28, 3));
    // The stretch marks at x = 1 and 2 lie before the content run from 4 to 7, so the 20 extra
    // columns all go to the left inset: 3 + 20 = 23.
    EXPECT_EQ(natural.padLeft, 3);
    EXPECT_EQ(wide.padLeft, 23);
    EXPECT_EQ(wide.padRight, natural.padRight);
    EXPECT_EQ(wide.padRight, 1);
    EXPECT_EQ(wide.stretchable, uint32_t(SkinBox::StretchX));
    EXPECT_EQ(wide.stateMode, SkinBox::StateModeSingle);
    gfx::Rect rect{0, 0, 28, 3};
    wide.applyPadding(rect, 0);
    EXPECT_EQ(rect, (gfx::Rect{23, 0, 27, 2}));
}

TEST_F(NinePatchTest, RecordsAreKeptPerFactorsNotPerEffect)
{
    // No other test here uses 50 x 12, so both lookups have to add a record. A size already laid
    // out in the shared cache would not raise the count.
    uint32_t before = cache->layoutRecordCount();
    boxOf(stretched(1, 50, 12, -1.0f));
    boxOf(stretched(1, 50, 12, 0.5f));
    EXPECT_EQ(cache->layoutRecordCount(), before + 2);
    ImageKey grey = stretched(1, 50, 12, -1.0f);
    grey.effect = ImageKey::Effect::Grey;
    boxOf(grey);
    cache->get(grey);
    cache->get(stretched(1, 50, 12, -1.0f));
    EXPECT_EQ(cache->layoutRecordCount(), before + 2);
    // A change of skin takes the records with it.
    cache->clear();
    EXPECT_EQ(cache->layoutRecordCount(), 0u);
}

TEST_F(NinePatchTest, RunsBeyondTheThirdAndRunsOnBothLines)
{
    // Five runs: three states; the opaque black fourth run is no main run.
    SkinBox five = boxOf(stretched(8, 11, 2));
    EXPECT_EQ(five.stateMode, SkinBox::StateModeColumns);
    EXPECT_EQ(five.stateCount, 3u);
    // The runs at x = 1, 3, 5, 7 and 9 are one pixel each. The first is the main run, with 1 - 1 =
    // 0 and 11 - 1 = 10. The next two become states 0 and 1, starting at 3 - 1 = 2 and 5 - 1 = 4,
    // and the last two are left out.
    EXPECT_EQ(five.padLeft, 0);
    EXPECT_EQ(five.padRight, 10);
    EXPECT_EQ(five.statePadStart[0], 2);
    EXPECT_EQ(five.statePadEnd[0], 8);
    EXPECT_EQ(five.statePadStart[1], 4);
    EXPECT_EQ(five.statePadEnd[1], 6);

    // Runs on both lines: the right column's runs make the states, and its black run
    // becomes state 0.
    SkinBox both = boxOf(stretched(9, 6, 6));
    EXPECT_EQ(both.stateMode, SkinBox::StateModeRows);
    EXPECT_EQ(both.stateCount, 2u);
    // Rows 4 to 5 of the right column, which begin with black, give the main insets 4 - 1 = 3 and
    // 6 - 5 = 1. Rows 1 to 2 give state 0 its 1 - 1 = 0 and 6 - 2 = 4.
    EXPECT_EQ(both.padTop, 3);
    EXPECT_EQ(both.padBottom, 1);
    EXPECT_EQ(both.statePadStart[0], 0);
    EXPECT_EQ(both.statePadEnd[0], 4);
    // The bottom row has its runs at the same positions, but here the first one sets the insets: 1
    // - 1 = 0 and 6 - 2 = 4.
    EXPECT_EQ(both.padLeft, 0);
    EXPECT_EQ(both.padRight, 4);
}

TEST_F(NinePatchTest, OddSourcesAndSizes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        uint32_t picture;
        int32_t width, height;
        float factorX, factorY;
        bool picturePresent;
    };
    // Too large a target gives no picture and leaves no entry in the cache, yet its box is still
    // filled in. Sizes below 1 and a factor that is not a number still give a picture.
    const Case cases[] = {
        {5, 30, 20, -1.0f, -1.0f, true},   // 1 x 1
        {6, 30, 20, -1.0f, -1.0f, true},   // 2 x 6
        {7, 30, 20, -1.0f, -1.0f, true},   // 3 x 3, every pixel set
        {11, 30, 20, -1.0f, -1.0f, true},  // bytes that do not decode
        {60, 30, 20, -1.0f, -1.0f, true},  // no such picture: the placeholder
        {1, 0, -5, -1.0f, -1.0f, true},
        {1, 30, 20, nan, 2.0f, true},
        {1, 100000, 20, -1.0f, -1.0f, false},
        {1, 20, 100000, 0.5f, 0.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "picture " << c.picture << " at " << c.width << " x " << c.height);
        ImageKey key = stretched(c.picture, c.width, c.height, c.factorX, c.factorY);
        uint32_t entries = cache->entryCount();
        ImageRef result = cache->get(key);
        SkinBox box = boxOf(key);
        // The box keeps the requested width, even 0, while the picture is at least one pixel wide
        // and high.
        EXPECT_EQ(box.targetWidth, c.width);
        if (!c.picturePresent) {
            EXPECT_FALSE(result);
            EXPECT_FALSE(cache->find(key));
            continue;
        }
        ASSERT_TRUE(result);
        // The count has to rise, so a case added here must not repeat a key that was fetched
        // before.
        EXPECT_GT(cache->entryCount(), entries);
        EXPECT_EQ(result->canvas.width(), std::max(c.width, 1));
        EXPECT_EQ(result->canvas.height(), std::max(c.height, 1));
        if (c.picture >= 5 && c.picture != 7) {
            // No marker border: transparent, no insets, no states.
            for (int32_t y = 0; y < result->canvas.height(); ++y)
                for (int32_t x = 0; x < result->canvas.width(); ++x)
                    ASSERT_EQ(result->canvas.bitmap().pixelRGB(x, y), 0u);
            EXPECT_EQ(box.stateMode, SkinBox::StateModeNone);
            // The combined bits are 0 only when all four insets are 0.
            EXPECT_EQ(box.padLeft | box.padTop | box.padRight | box.padBottom, 0);
        }
    }
}

// Marker colours and alignment, on pictures made in memory.
class MarkerCanvas {
public:
    MarkerCanvas(int32_t width, int32_t height)
        : canvas(os::format32, width, height)
    {
    }
    // Takes the pixel in its stored, premultiplied form and returns the object so that calls can
    // be chained.
    MarkerCanvas& set(int32_t x, int32_t y, uint32_t pixel)
    {
        canvas.bitmap().setPixelRaw(x, y, pixel);
        return *this;
    }
    SkinBox read()
    {
        SkinBox box(ImageSize{1, 1});
        // The scan goes first, since its insets are an input of readMarkerColours. The rectangle
        // leaves out the marker border, and its right and bottom edges are exclusive.
        ContentInsets insets = scanContentRuns(box, canvas, gfx::Rect{1, 1, canvas.width() - 1, canvas.height() - 1});
        readMarkerColours(box, canvas, insets);
        return box;
    }
    os::Canvas canvas;
};

TEST(MarkerColoursTest, AlignmentFromTheCorners)
{
    const uint32_t white = 0xFFFFFFFFu;
    struct Case {
        bool bottomLeft, bottomRight, topRight, topLeft;
        uint32_t alignment;
    };
    // The value holds two pairs of bits. The left corners set the low pair: 0 for top, 2 for
    // bottom, 1 for neither or both. The right corners set the high pair in the same way. Both
    // bottom corners thus give 2 + 4 * 2 = 10, and no corner gives 1 + 4 * 1 = 5.
    const Case cases[] = {
        {false, false, false, false, 5}, {false, false, false, true, 4}, {true, false, false, false, 6},
        {true, false, false, true, 5},   {false, true, false, false, 9}, {false, false, true, false, 1},
        {false, true, true, false, 5},   {true, true, false, false, 10}, {true, true, true, true, 5},
    };
    for (const Case& c : cases) {
        MarkerCanvas picture(5, 5);
        if (c.bottomLeft)
            picture.set(0, 4, white);
        if (c.bottomRight)
            picture.set(4, 4, white);
        if (c.topRight)
            picture.set(4, 0, white);
        if (c.topLeft)
            picture.set(0, 0, white);
        EXPECT_EQ(picture.read().alignment, c.alignment)
            << c.bottomLeft << c.bottomRight << c.topRight << c.topLeft;
    }
}

TEST(MarkerColoursTest, DecodingAndTheCornerStack)
{
    MarkerCanvas picture(7, 7);
    // Bottom row run from x = 1; its first pixel premultiplied red 64 at alpha 128.
    picture.set(1, 6, 0x80400000u).set(2, 6, 0xFF000000u).set(3, 6, 0xFF000000u);
    // Right column run: an opaque first pixel gives no colour.
    picture.set(6, 1, 0xFF00FF00u);
    picture.set(0, 6, 0xFF0000FFu).set(0, 0, 0x80008000u);
    SkinBox box = picture.read();
    // Undoing the premultiplication gives 64 * 255 / 128 = 127.5, cut to 127 or 0x7F, and the
    // alpha of 0x80 stays.
    EXPECT_EQ(box.colours[0].row, 0x807F0000u);
    EXPECT_EQ(box.colours[0].column, 0u);
    // Pushed bottom-left first, then top-left: opaque corner colours are kept.
    EXPECT_EQ(box.colours[0].corner, 0x8000FF00u);
    // The newest corner colour sits in set 0 and has moved the earlier one to set 1. Set 2
    // received none and stays white.
    EXPECT_EQ(box.colours[1].corner, 0xFF0000FFu);
    EXPECT_EQ(box.colours[2].corner, 0xFFFFFFFFu);
}

}
