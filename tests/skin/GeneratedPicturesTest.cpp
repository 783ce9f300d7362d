/*
 * Checks pictures made on request from an ImageKey: ramps, radial shadings, globes, junctions,
 * avatars and icons laid over a stretched source. The first fixture calls the renderers directly,
 * while the second sends keys through one image cache and one drawn package shared by its tests.
 * Dither, junction painter, junction smoothing and current style are settings that outlive a test,
 * so whatever a test changes has to be put back. Expected colours come from a small copy of the
 * ramp arithmetic, from a peer script, and from the plain colours of pictures drawn for the tests.
 */
#include "PictureSkin.h"
#include "tests/skin/TextFixture.h"

#include "os/sys/Screen.h"
#include "services/AvatarService.h"
#include "skin/images/GeneratedPictures.h"
#include "gfx/bitmap/Random.h"
#include "skin/images/GradientPictures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace generatedpicturestest {

constexpr uint32_t red = 0xFFFF0000;
constexpr uint32_t blue = 0xFF0000FF;

// The byte mix of the gradient ramps: entry i of n.
uint32_t rampEntry(uint32_t a, uint32_t b, int64_t i, int64_t n)
{
    // The last entry is b itself. The formula below would stop short of it: for entry 19 of 20, t
    // is 972 of 1024.
    if (i >= n - 1)
        return b;
    // The share of b in 1024ths, rounded down; entry 0 gives t = 0 and so exactly a.
    uint64_t t = uint64_t(1024 * i / n);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // Each byte is mixed on its own, alpha included. Half way, with t = 512, the bytes 0x20
        // and 0xE0 give (512 * 32 + 512 * 224) >> 10 = 128.
        uint64_t mixed = ((1024 - t) * ((a >> shift) & 0xFF) + t * ((b >> shift) & 0xFF)) >> 10;
        out |= uint32_t(mixed) << shift;
    }
    return out;
}

// The picture must not be empty, and x and y must lie inside its canvas.
uint32_t pixel(const ImageRef& picture, int32_t x, int32_t y)
{
    return picture->canvas.row(y)[x];
}

// PSNR in dB over the colour channels of two pictures of the same size.
double psnr(const ImageRef& ours, const std::vector<uint32_t>& theirs)
{
    // The other picture is expected row after row without gaps, one word a pixel. Callers compare
    // its size with ours first, since the index below relies on it.
    const os::Canvas& canvas = ours->canvas;
    double sum = 0;
    size_t count = 0;
    for (int32_t y = 0; y < canvas.height(); ++y)
        for (int32_t x = 0; x < canvas.width(); ++x) {
            uint32_t a = canvas.row(y)[x];
            uint32_t b = theirs[size_t(y) * size_t(canvas.width()) + size_t(x)];
            // Stops before bit 24, so alpha does not count towards the error.
            for (int shift = 0; shift < 24; shift += 8) {
                double d = double((a >> shift) & 0xFF) - double((b >> shift) & 0xFF);
                sum += d * d;
                ++count;
            }
        }
    double mse = sum / double(count);
    // Equal pictures would divide by zero, so they get 99 dB. Otherwise a mean squared error of
    // 13, for instance, gives about 37 dB.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::vector<uint32_t> cairoGradient(const std::string& arguments)
{
    // KESTRUN_SOURCE_DIR has to be a string literal, as it is joined to the literals beside it by
    // adjacency alone.
    std::string command = std::string(KESTRUN_PEER_PYTHON) + " '" KESTRUN_SOURCE_DIR
                          "/tests/skin/peers/gradient_peers.py' " + arguments;
    std::string hex = commandOutput(command);
    std::vector<uint32_t> words;
    // Eight hexadecimal digits make one pixel. A shorter rest, such as a closing line break, is
    // left out.
    for (size_t i = 0; i + 8 <= hex.size(); i += 8)
        words.push_back(uint32_t(std::stoul(hex.substr(i, 8), nullptr, 16)));
    return words;
}

class GradientPicturesTest : public ::testing::Test {
protected:
    // Comparing with rampEntry pixel by pixel needs the noise switched off. Tests that want it
    // switch it on themselves, and TearDown restores the default in either case.
    void SetUp() override { setGradientDither(0); }
    void TearDown() override { setGradientDither(defaultGradientDither); }

    ImageRef framedBox(int32_t w, int32_t h, uint32_t c1, uint32_t c2, uint8_t vertical, uint8_t framed = 0,
                       uint32_t frame = 0)
    {
        ImageKey key;
        // The key takes the frame colour, the framed switch and then the direction, which is not
        // the order of this helper's parameters.
        ImageKey::initFramedBox(key, {w, h}, c1, c2, frame, framed, vertical);
        return FramedBoxRenderer().render(key);
    }
    ImageRef gradient(int32_t w, int32_t h, uint32_t c1, uint32_t c2)
    {
        ImageKey key;
        ImageKey::initGradient(key, {w, h}, c1, c2);
        return GradientRenderer().render(key);
    }
};

TEST_F(GradientPicturesTest, FramedBoxBandAndRamp)
{
    const uint32_t c1 = 0xFF204060, c2 = 0xFFE0C0A0;
    ImageRef v = framedBox(90, 30, c1, c2, 1);
    ASSERT_TRUE(v);
    // The first third of the length is a plain band in c1: 10 of 30 rows. The ramp then runs over
    // the other 20, so row 10 is its entry 0, still c1, and row 29 its entry 19, exactly c2.
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x : {0, 45, 89})
            ASSERT_EQ(pixel(v, x, y), y < 10 ? c1 : rampEntry(c1, c2, y - 10, 20)) << x << "," << y;
    EXPECT_EQ(pixel(v, 3, 10), c1);
    EXPECT_EQ(pixel(v, 3, 29), c2);

    ImageRef h = framedBox(90, 30, c1, c2, 0);
    // The same split along the width: 30 columns of band, then a ramp of 60.
    ASSERT_TRUE(h);
    for (int32_t x = 0; x < 90; ++x)
        ASSERT_EQ(pixel(h, x, 17), x < 30 ? c1 : rampEntry(c1, c2, x - 30, 60)) << x;

    // Height 2: no band, the ramp covers both rows.
    ImageRef low = framedBox(5, 2, c1, c2, 1);
    ASSERT_TRUE(low);
    EXPECT_EQ(pixel(low, 2, 0), c1);
    EXPECT_EQ(pixel(low, 2, 1), c2);

    // The frame is one pixel on every side.
    ImageRef framed = framedBox(20, 12, c1, c2, 1, 1, 0xFF000000);
    ASSERT_TRUE(framed);
    EXPECT_EQ(pixel(framed, 0, 5), 0xFF000000u);
    EXPECT_EQ(pixel(framed, 19, 5), 0xFF000000u);
    EXPECT_EQ(pixel(framed, 7, 11), 0xFF000000u);
    EXPECT_EQ(pixel(framed, 1, 1), c1);
}

TEST_F(GradientPicturesTest, RadialCentreAndRadius)
{
    const uint32_t c1 = 0xFFFFFFFF, c2 = 0xFF103050;
    ImageRef wide = gradient(100, 40, c1, c2);
    ASSERT_TRUE(wide);
    // The centre lies at three fifths of the width and half the height, (60, 20) here. The radius
    // is 40, and the corner (0, 0), some 63 pixels away, already has the outer colour.
    EXPECT_EQ(pixel(wide, 60, 20), c1);
    EXPECT_EQ(pixel(wide, 0, 0), c2);
    EXPECT_EQ(pixel(wide, 70, 20), rampEntry(c1, c2, 10, 40));
    EXPECT_EQ(pixel(wide, 60 + 38, 20), rampEntry(c1, c2, 38, 40));
    // Distance 39 is the last of 40 ramp entries, hence c2 without any mixing; distance 38 is
    // still a mixture.
    EXPECT_EQ(pixel(wide, 60 + 39, 20), c2);

    // Tall: centre (24, 50), radius 50.
    ImageRef tall = gradient(40, 100, c1, c2);
    ASSERT_TRUE(tall);
    EXPECT_EQ(pixel(tall, 24, 50), c1);
    EXPECT_EQ(pixel(tall, 24, 5), rampEntry(c1, c2, 45, 50));
    // Distance 49 is the last of 50 entries, so this pixel has the outer colour too.
    EXPECT_EQ(pixel(tall, 24, 1), c2);
}

TEST_F(GradientPicturesTest, CloseToCairo)
{
    struct Case {
        const char* what;
        bool framed;
        int32_t w, h;
        uint8_t vertical;
        // Arguments for the peer script. For a radial they continue after the size with the centre
        // and the radius, which must match what the renderer derives from the size, as tested
        // above.
        std::string peer;
    };
    const uint32_t c1 = 0xFF2050A0, c2 = 0xFFF0D010;
    const Case cases[] = {
        {"vertical box", true, 90, 30, 1, "framed 90 30 1 2050A0 F0D010"},
        {"horizontal box", true, 90, 30, 0, "framed 90 30 0 2050A0 F0D010"},
        {"tall box", true, 16, 120, 1, "framed 16 120 1 2050A0 F0D010"},
        {"wide radial", false, 100, 40, 0, "radial 100 40 60 20 40 2050A0 F0D010"},
        {"tall radial", false, 40, 100, 0, "radial 40 100 24 50 50 2050A0 F0D010"},
    };
    for (uint32_t dither : {0u, defaultGradientDither}) {
        setGradientDither(dither);
        for (const Case& c : cases) {
            ImageRef ours = c.framed ? framedBox(c.w, c.h, c1, c2, c.vertical) : gradient(c.w, c.h, c1, c2);
            ASSERT_TRUE(ours);
            std::vector<uint32_t> theirs = cairoGradient(c.peer);
            // psnr indexes the peer's pixels by our width and height, so a short or failed output
            // has to end the test here.
            ASSERT_EQ(theirs.size(), size_t(c.w) * size_t(c.h)) << c.what;
            double value = psnr(ours, theirs);
            std::printf("%s, dither %x: %.1f dB\n", c.what, dither, value);
            // Noise moves pixels away from the smooth ramp, so the dithered limit is one dB lower.
            // 35 dB allows a mean squared error of about 20.6, 34 dB one of about 25.9.
            EXPECT_GT(value, dither ? 34.0 : 35.0) << c.what << " dither " << dither;
        }
    }
}

// A dithered picture is the same whatever was drawn before it in the process: its noise
// comes from its renderer's source, or from the picture's own canvas.
TEST_F(GradientPicturesTest, ADitheredPictureDependsOnlyOnItsKeyAndItsRenderersSource)
{
    setGradientDither(defaultGradientDither);
    ImageRef first = gradient(30, 20, 0xFF000000, 0xFFFFFFFF);
    ImageRef between = framedBox(40, 24, 0xFF2050A0, 0xFFF0D010, 1);
    // Another dithered picture was drawn in between. If the noise came from one shared running
    // source, this one would differ from the first.
    ImageRef again = gradient(30, 20, 0xFF000000, 0xFFFFFFFF);
    ASSERT_TRUE(first && between && again);
    EXPECT_TRUE(textfixture::samePixels(first->canvas, again->canvas));
    ImageRef box = framedBox(40, 24, 0xFF2050A0, 0xFFF0D010, 1);
    ASSERT_TRUE(box);
    EXPECT_TRUE(textfixture::samePixels(between->canvas, box->canvas));
    // Renderers given one source draw their pictures from it in turn, as the image cache's
    // do: the same source started again gives the same pictures.
    ImageKey key;
    ImageKey::initGradient(key, {30, 20}, 0xFF000000, 0xFFFFFFFF);
    // Equal seeds give equal sequences, so the first picture drawn from each source must be the
    // same.
    os::NoiseRandom source(42), sameSource(42);
    const ImageRef fromSource = GradientRenderer(&source).render(key);
    const ImageRef fromSame = GradientRenderer(&sameSource).render(key);
    // Drawn second from source, which the first render has moved on; the same key therefore gives
    // different noise.
    const ImageRef next = GradientRenderer(&source).render(key);
    ASSERT_TRUE(fromSource && fromSame && next);
    EXPECT_TRUE(textfixture::samePixels(fromSource->canvas, fromSame->canvas));
    EXPECT_FALSE(textfixture::samePixels(fromSource->canvas, next->canvas));
}

TEST_F(GradientPicturesTest, DitherStaysNearThePlainRamp)
{
    setGradientDither(defaultGradientDither);
    ImageRef a = gradient(30, 20, 0xFF000000, 0xFFFFFFFF);
    ASSERT_TRUE(a);
    // The noise stays within 4 of the plain ramp, and alpha is untouched.
    setGradientDither(0);
    ImageRef plain = gradient(30, 20, 0xFF000000, 0xFFFFFFFF);
    bool moved = false;
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 30; ++x) {
            uint32_t p = pixel(a, x, y), q = pixel(plain, x, y);
            EXPECT_EQ(p >> 24, 0xFFu);
            for (int shift = 0; shift < 24; shift += 8)
                EXPECT_LE(std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)), 4);
            moved = moved || p != q;
        }
    // Without this, a dither that did nothing would pass the limit of 4 as well.
    EXPECT_TRUE(moved);
}

TEST_F(GradientPicturesTest, RoundGlobes)
{
    const uint32_t black = 0xFF000000, white = 0xFFFFFFFF;
    auto globe = [](int32_t radius, uint32_t c1, uint32_t c2, uint32_t line) {
        ImageKey key;
        // The key is filled by hand, so kind and body must agree: kind says which member of body
        // is read. The colours stand in the order highlight, shade, line.
        key.kind = ImageKey::Kind::Round;
        key.body.round = {radius, c1, c2, line};
        return RoundRenderer().render(key);
    };
    struct Size {
        int32_t radius;
        int32_t side;
    };
    // The side is 2 * radius + 1, an odd number, so one pixel lies exactly at the centre, at
    // (radius, radius).
    for (Size s : {Size{10, 21}, Size{4, 9}, Size{1, 3}}) {
        ImageRef p = globe(s.radius, black, black, white);
        ASSERT_TRUE(p) << s.radius;
        EXPECT_EQ(p->canvas.width(), s.side);
        EXPECT_EQ(p->canvas.height(), s.side);
        // The axes cross at the centre in the line colour; the corners lie outside the disc.
        EXPECT_GE(pixel(p, s.radius, s.radius) & 0xFF, 0xF0u) << s.radius;
        EXPECT_EQ(pixel(p, s.radius, s.radius) >> 24, 0xFFu) << s.radius;
        EXPECT_EQ(pixel(p, 0, 0) >> 24, 0u) << s.radius;
    }
    // Grid lines light the globe's inside away from the axes and the outline: radius 10
    // (step 2, lines at 2, 4, 6, 8) has them; radius 4 (step 0) has none.
    auto litInside = [&](int32_t radius) {
        ImageRef p = globe(radius, black, black, white);
        // Leaves out a margin near the outline and three columns and rows around the axes, since
        // those are light as well. For radius 10, g is 9 and pixels nearer to the centre than 7
        // are counted.
        int32_t g = radius - 1, lit = 0;
        for (int32_t y = 0; y < p->canvas.height(); ++y)
            for (int32_t x = 0; x < p->canvas.width(); ++x) {
                int32_t dx = x - radius, dy = y - radius;
                bool inside = dx * dx + dy * dy < (g - 2) * (g - 2) && std::abs(dx) > 1 && std::abs(dy) > 1;
                // White lines on a black globe make any colour channel a measure of brightness; a
                // limit of 60 counts softened line edges too.
                if (inside && ((pixel(p, x, y) >> 8) & 0xFF) > 60)
                    ++lit;
            }
        return lit;
    };
    EXPECT_GT(litInside(10), 12);
    EXPECT_EQ(litInside(4), 0);
    // The shading's highlight lies above and left of the centre.
    ImageRef shaded = globe(10, white, black, 0xFF808080);
    ASSERT_TRUE(shaded);
    // Both pixels lie 3 columns and 3 rows from the centre (10, 10) on opposite sides, so the grid
    // lies alike around them and the difference comes from the shading.
    EXPECT_GT(pixel(shaded, 7, 7) & 0xFF, pixel(shaded, 13, 13) & 0xFF);
    // No radius, or sides past the cache's limit: no picture.
    EXPECT_FALSE(globe(0, black, black, white));
    EXPECT_FALSE(globe(-3, black, black, white));
    // As a radius this would need a side of 2 * largestSide + 1.
    EXPECT_FALSE(globe(ImageCache::largestSide, black, black, white));
}

TEST_F(GradientPicturesTest, SidesOutsideTheLimitsGiveNoPicture)
{
    // A zero side, a negative side, one pixel past the limit, and a size whose pixels would take
    // 14.4 billion bytes, more than 32 bits can count.
    for (ImageSize size : {ImageSize{0, 10}, ImageSize{10, -1}, ImageSize{ImageCache::largestSide + 1, 4},
                           ImageSize{60000, 60000}}) {
        EXPECT_FALSE(framedBox(size.width, size.height, red, blue, 1)) << size.width << "x" << size.height;
        EXPECT_FALSE(gradient(size.width, size.height, red, blue)) << size.width << "x" << size.height;
    }
}

// Pictures drawn into one package: 1: a red source stretching both ways without content
// run; 2: the same with a content area; 3: a blue 4 x 4 icon; np_avatar_no_online.png is
// 48 pixels wide.
class GeneratedPicturesTest : public ::testing::Test {
protected:
    // Runs once for the whole fixture. The pictures and the avatar placeholder are written before
    // load, which takes the package into the cache.
    static void SetUpTestSuite()
    {
        os::Screen::setSize(480, 800);
        cache = new ImageCache;
        skin = new PictureSkin;
        // The marks lie on the clear one-pixel border: columns 1 to 10 of the top row and rows 1
        // to 10 of the left column, so all of the red square may stretch.
        const std::string stretchMarks = " -fill black -draw 'line 1,0 10,0' -draw 'line 0,1 0,10'";
        ASSERT_TRUE(skin->draw(1, "-size 12x12 xc:none -fill red -draw 'rectangle 1,1 10,10'" + stretchMarks));
        // The extra lines on the bottom row and right column, from 4 to 7, mark a content area of
        // 4 x 4, the size of the icon. They are black because the fill colour set in stretchMarks
        // still applies.
        ASSERT_TRUE(skin->draw(2, "-size 12x12 xc:none -fill red -draw 'rectangle 1,1 10,10'" + stretchMarks +
                                      " -draw 'line 4,11 7,11' -draw 'line 11,4 11,7'"));
        ASSERT_TRUE(skin->draw(3, "-size 6x6 xc:none -fill blue -draw 'rectangle 1,1 4,4'"));
        std::string folder = std::filesystem::path(skin->path(1)).parent_path().string();
        ASSERT_TRUE(magick("-size 48x40 xc:gray 'PNG32:" + folder + "/np_avatar_no_online.png'"));
        ASSERT_TRUE(skin->load(*cache));
        ASSERT_TRUE(textfixture::loadTextStyle("ManeuverButtonRoadColor 102030\nManeuverButtonRoadEdgeColor 405060\n"
                                               "ManeuverButtonArrowFillColor 708090\n"
                                               "ManeuverButtonArrowEdgeColor A0B0C0\n"
                                               "DlgBgColor1 204060\nDlgBgColor2 C0D0E0\n"));
    }
    static void TearDownTestSuite()
    {
        // The skin was loaded into the cache, so it goes first, the reverse of the order in which
        // the two were made.
        delete skin;
        delete cache;
        SkinStyle::releaseCurrent();
    }
    void SetUp() override { setGradientDither(0); }
    void TearDown() override
    {
        setGradientDither(defaultGradientDither);
        // The painter is a local variable of a test body and is gone by now; the pointer to it
        // must not stay for the next picture. Emptying the cache keeps its pictures from being
        // served to the next test.
        setManoeuvrePainter(nullptr);
        cache->clear();
    }

    static ImageCache* cache;
    static PictureSkin* skin;
};

ImageCache* GeneratedPicturesTest::cache = nullptr;
PictureSkin* GeneratedPicturesTest::skin = nullptr;

// Records what it is asked to paint; fills the picture, then throws when told to.
class FakeManoeuvrePainter : public ManoeuvrePainter {
public:
    // The arguments are recorded before anything can throw, so a test may check them after a
    // failed paint too.
    void paint(os::Canvas& canvas, gfx::Rect rect, float heading, uint8_t flag, uint32_t maneuverType,
               const uint32_t* otherRoads, uint32_t roadColour, uint32_t roadEdgeColour, uint32_t arrowFillColour,
               uint32_t arrowEdgeColour) override
    {
        ++calls;
        this->rect = rect;
        this->heading = heading;
        this->flag = flag;
        this->maneuverType = maneuverType;
        // Copies the value pointed at, so that the test does not depend on how long the caller
        // keeps it.
        this->otherRoads = *otherRoads;
        colours[0] = roadColour;
        colours[1] = roadEdgeColour;
        colours[2] = arrowFillColour;
        colours[3] = arrowEdgeColour;
        // Reads back what was set on the canvas before painting, which is how the junction
        // smoothing settings are observed.
        canvas.getSmoothing(smoothLines, smoothFills, profile);
        // Painted before the throw on purpose: green left in the picture would show that a
        // half-finished drawing was kept.
        canvas.fillRect(rect, 0xFF00FF00);
        if (throws)
            throw std::runtime_error("painter failed");
    }

    bool throws = false;
    int calls = 0;
    gfx::Rect rect;
    float heading = 0;
    uint8_t flag = 0;
    uint32_t maneuverType = 0;
    uint32_t otherRoads = 0;
    uint32_t colours[4] = {};
    uint8_t smoothLines = 0, smoothFills = 0;
    int32_t profile = 0;
};

TEST_F(GeneratedPicturesTest, JunctionPictureFromAGuidanceItem)
{
    FakeManoeuvrePainter painter;
    setManoeuvrePainter(&painter);
    GuidanceJunction item;
    // The heading is stored with 180 added from bit 11 on: 270 here means 90. Bit 20 is the flag
    // passed to the painter. The low eleven bits are all set to show that they do not leak into
    // either value.
    item.flags = (270u << 11) | (1u << 20) | 0x7FF;
    item.hasDetails = true;
    item.maneuverType = 3;
    item.otherRoads = 0xFFFF2D5A;
    ImageRef picture = drawJunctionPicture(*cache, {40, 30}, item);
    ASSERT_TRUE(picture);
    EXPECT_EQ(painter.calls, 1);
    EXPECT_EQ(painter.heading, 90.0f);
    EXPECT_EQ(painter.flag, 1);
    EXPECT_EQ(painter.maneuverType, 3u);
    EXPECT_EQ(painter.otherRoads, 0xFFFF2D5Au);
    EXPECT_EQ(painter.rect, (gfx::Rect{0, 0, 40, 30}));
    // The style gives the colours without alpha; they reach the painter opaque.
    EXPECT_EQ(painter.colours[0], 0xFF102030u);
    EXPECT_EQ(painter.colours[1], 0xFF405060u);
    EXPECT_EQ(painter.colours[2], 0xFF708090u);
    EXPECT_EQ(painter.colours[3], 0xFFA0B0C0u);
    EXPECT_EQ(painter.smoothLines, 1);
    EXPECT_EQ(painter.profile, 5);
    EXPECT_EQ(pixel(picture, 20, 15), 0xFF00FF00u);
    // The second request is served from the cache.
    ImageRef again = drawJunctionPicture(*cache, {40, 30}, item);
    EXPECT_EQ(again, picture);
    EXPECT_EQ(painter.calls, 1);
    // Heading 0 stored as 180 gives angle 0; no details give no picture and no key.
    item.flags = 180u << 11;
    ImageRef straight = drawJunctionPicture(*cache, {40, 30}, item);
    EXPECT_EQ(painter.heading, 0.0f);
    EXPECT_EQ(painter.flag, 0);
    item.hasDetails = false;
    EXPECT_FALSE(drawJunctionPicture(*cache, {40, 30}, item));
    // Still two calls: the item without details never reached the painter.
    EXPECT_EQ(painter.calls, 2);
}

TEST_F(GeneratedPicturesTest, APainterThatThrowsGivesATransparentPicture)
{
    FakeManoeuvrePainter painter;
    painter.throws = true;
    setManoeuvrePainter(&painter);
    setJunctionSmoothing(false, 2);
    ImageKey key;
    ImageKey::initJunction(key, {16, 16}, 45, 1, 0, 0xFFFFFFFF, 1, 2, 3, 4);
    ImageRef picture = cache->get(key);
    // Restored before the first assertion, since a failed ASSERT leaves the test at once and would
    // carry the setting into later tests. The picture is already drawn by then.
    setJunctionSmoothing(true, 5);
    ASSERT_TRUE(picture);
    EXPECT_EQ(painter.smoothLines, 0);
    EXPECT_EQ(painter.smoothFills, 0);
    // The painter had filled all of it with green, so the canvas must have been cleared after the
    // exception.
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
            ASSERT_EQ(pixel(picture, x, y), 0u);
    // Cached like any other picture.
    EXPECT_EQ(cache->get(key), picture);
    EXPECT_EQ(painter.calls, 1);
    // Without a painter the picture is transparent as well.
    setManoeuvrePainter(nullptr);
    // The new size makes a new key; the old one would be answered from the cache without trying to
    // paint.
    ImageKey::initJunction(key, {8, 8}, 45, 1, 0, 0xFFFFFFFF, 1, 2, 3, 4);
    ImageRef none = cache->get(key);
    ASSERT_TRUE(none);
    EXPECT_EQ(pixel(none, 4, 4), 0u);
}

TEST_F(GeneratedPicturesTest, AvatarSizesAndFiles)
{
    AvatarService service(*cache, os::Path(os::String(u"\\avatars")));
    struct Case {
        uint8_t sizeClass;
        uint16_t side;
    };
    // Classes 0, 1 and 2 stand for 32, 48 and 64 pixels; an unknown class such as 7 falls back to
    // 48.
    for (Case c : {Case{0, 32}, Case{1, 48}, Case{2, 64}, Case{7, 48}}) {
        ImageKey key;
        // Set before initAvatar and checked after it: filling in the avatar part must leave the
        // effect alone.
        key.effect = ImageKey::Effect::Grey;
        ImageKey::initAvatar(key, 6699, c.sizeClass);
        EXPECT_EQ(key.kind, ImageKey::Kind::Avatar);
        EXPECT_EQ(key.body.avatar.userId, 6699u);
        EXPECT_EQ(key.body.avatar.pixelSize, c.side) << int(c.sizeClass);
        EXPECT_EQ(key.effect, ImageKey::Effect::Grey);
    }
    // The file name is the user id in lower-case hexadecimal, then the side: 6699 is 0x1a2b.
    EXPECT_EQ(utf8(service.picturePath(6699, 48)), "\\avatars\\1a2b_48.png");

    ImageKey key;
    ImageKey::initAvatar(key, 6699, 1);
    // Missing: no picture, nothing stored, looked for again on the next request.
    uint32_t entries = cache->entryCount();
    EXPECT_FALSE(cache->get(key));
    EXPECT_EQ(cache->entryCount(), entries);
    std::filesystem::create_directories(skin->root().native("avatars"));
    const std::string file = skin->root().native("avatars/1a2b_48.png");
    ASSERT_TRUE(magick("-size 48x48 xc:blue 'PNG32:" + file + "'"));
    // The same key as the miss above, which shows that a failed lookup is not remembered.
    ImageRef picture = cache->get(key);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->canvas.width(), 48);
    EXPECT_EQ(pixel(picture, 10, 10), blue);
    // A changed file is not read again while its picture is cached.
    ASSERT_TRUE(magick("-size 48x48 xc:red 'PNG32:" + file + "'"));
    EXPECT_EQ(pixel(cache->get(key), 10, 10), blue);
    // Without the service there are no avatars.
    setAvatarFiles(nullptr);
    ImageKey other;
    // A side of 32 has no cached picture. The 48-pixel key would still be served from the cache
    // and prove nothing.
    ImageKey::initAvatarSized(other, 6699, 32);
    EXPECT_FALSE(cache->get(other));
    // Registers the service again, so that it goes out of scope in the state it had before this
    // check.
    setAvatarFiles(&service);
}

TEST_F(GeneratedPicturesTest, DamagedAvatarFilesGiveNoPicture)
{
    AvatarService service(*cache, os::Path(os::String(u"\\avatars")));
    std::filesystem::create_directories(skin->root().native("avatars"));
    // Builds the name that the service looks for, with the user id in hexadecimal: user 0x101
    // becomes 101_48.png.
    auto write = [&](uint32_t user, const std::string& bytes) {
        std::ofstream(skin->root().native("avatars/" + (std::stringstream() << std::hex << user).str() + "_48.png"),
                      std::ios::binary)
            << bytes;
    };
    std::string whole = commandOutput("convert -size 48x48 xc:blue PNG32:-");
    ASSERT_GT(whole.size(), 40u);
    // A header claiming 60,000 x 60,000 pixels over a small image body.
    std::string huge = whole;
    // In a PNG the width stands at byte 16 and the height at byte 20, four bytes each with the
    // highest first. 0x0000EA60 is 60,000.
    for (int i : {16, 20}) {
        huge[size_t(i)] = 0;
        huge[size_t(i) + 1] = 0;
        huge[size_t(i) + 2] = char(0xEA);
        huge[size_t(i) + 3] = char(0x60);
    }
    std::string wide = whole;
    // Changes only the low half of the width: 0x0430 is 1,072, while the height stays 48.
    wide[18] = 0x04;  // 1,072 pixels wide
    wide[19] = 0x30;
    // The files in turn are empty, cut in half, in another format, far too large by their header,
    // too wide, and cut off inside the header right after the width. Every one has its own user,
    // so no result can come from an earlier key.
    const std::pair<uint32_t, std::string> files[] = {
        {0x101, ""},
        {0x102, whole.substr(0, whole.size() / 2)},
        {0x103, "BM not a png at all, but long enough to be read"},
        {0x104, huge},
        {0x105, wide},
        {0x106, whole.substr(0, 20)},
    };
    for (const auto& [user, bytes] : files) {
        write(user, bytes);
        ImageKey key;
        ImageKey::initAvatarSized(key, user, 48);
        EXPECT_FALSE(cache->get(key)) << std::hex << user;
    }
    // A file beyond 4 MB is refused before it is read.
    std::string large = whole + std::string(largestAvatarFileBytes, '\0');
    write(0x107, large);
    ImageKey key;
    ImageKey::initAvatarSized(key, 0x107, 48);
    EXPECT_FALSE(cache->get(key));
}

TEST_F(GeneratedPicturesTest, StretchedOverlays)
{
    auto overlayOf = [](uint32_t source, float factorX) {
        ImageKey key;
        // The icon, picture 3, is part of every key, even where the source has no content area to
        // put it in.
        ImageKey::initStretchedOverlay(key, {40, 30}, PictureSkin::keyOf(source), PictureSkin::keyOf(3), factorX,
                                       -1.0f);
        return key;
    };
    // A source without content run: the stretched source only.
    ImageRef plain = cache->get(overlayOf(1, -1.0f));
    ASSERT_TRUE(plain);
    // Every pixel is red: neither the icon nor the source's clear border with its black marks may
    // show.
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x)
            ASSERT_EQ(pixel(plain, x, y), red) << x << "," << y;
    // With a content area: the icon at its natural size inside it, the source around it.
    ImageRef framed = cache->get(overlayOf(2, -1.0f));
    ASSERT_TRUE(framed);
    gfx::Rect icon;
    // Starts from an empty rectangle, so the first blue pixel sets all four sides and later ones
    // only widen it. The maxima are the last blue column and row themselves, hence the + 1 in the
    // sizes below.
    icon.setEmpty();
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            uint32_t p = pixel(framed, x, y);
            // Any third colour would mean that the icon was scaled and its edges blended.
            ASSERT_TRUE(p == red || p == blue) << x << "," << y;
            if (p == blue)
                gfx::Rect::extend(icon, {x, y});
        }
    EXPECT_EQ(icon.maxX - icon.minX + 1, 4);
    EXPECT_EQ(icon.maxY - icon.minY + 1, 4);
    EXPECT_GT(icon.minX, 0);
    EXPECT_GT(icon.minY, 0);
    EXPECT_LT(icon.maxX, 39);
    EXPECT_LT(icon.maxY, 29);
    // Keys that differ only in factorX draw the same picture, cached apart.
    ImageRef other = cache->get(overlayOf(2, 0.5f));
    ASSERT_TRUE(other);
    // Comparing references asks whether both are the same picture object; equal pixels are checked
    // separately below.
    EXPECT_FALSE(other == framed);
    EXPECT_TRUE(textfixture::samePixels(other->canvas, framed->canvas));
}

TEST_F(GeneratedPicturesTest, DrawFramedBox)
{
    const uint32_t c1 = 0xFF204060, c2 = 0xFFC0D0E0, frame = 0xFF000000;
    auto canvas = textfixture::whiteCanvas(60, 40);
    uint32_t entries = cache->entryCount();
    // Equal colours: a plain fill, framed only by a different colour, and no picture.
    drawFramedBox(*cache, *canvas, {5, 5, 25, 25}, c1, c1, c1, 1, 1);
    // The frame has the colour of the fill here, so the corner shows c1 either way.
    EXPECT_EQ(textfixture::pixelAt(*canvas, 5, 5), c1);
    drawFramedBox(*cache, *canvas, {30, 5, 50, 25}, c1, c1, frame, 1, 1);
    EXPECT_EQ(textfixture::pixelAt(*canvas, 30, 5), frame);
    EXPECT_EQ(textfixture::pixelAt(*canvas, 31, 6), c1);
    // Neither plain fill went through the cache, so the count has not moved.
    EXPECT_EQ(cache->entryCount(), entries);
    // Empty rectangles and rectangles outside the clip draw nothing and make no key.
    auto blank = textfixture::whiteCanvas(60, 40);
    // The first rectangle has no width; the second begins at column 70 of a canvas 60 wide.
    drawFramedBox(*cache, *blank, {10, 10, 10, 30}, c1, c2, frame, 1, 1);
    drawFramedBox(*cache, *blank, {70, 0, 90, 20}, c1, c2, frame, 1, 1);
    // A first column of -1 means that no pixel differs from the white ground.
    EXPECT_EQ(textfixture::inkColumns(*blank).first, -1);
    EXPECT_EQ(cache->entryCount(), entries);
    // Different colours: the cached picture at the rectangle.
    drawFramedBox(*cache, *blank, {10, 4, 40, 34}, c1, c2, frame, 0, 1);
    EXPECT_EQ(cache->entryCount(), entries + 1);
    EXPECT_EQ(textfixture::pixelAt(*blank, 10, 4), c1);
    // The box is 30 rows high, so row 33 is its last and the end of the ramp. The switch before
    // the direction is 0 in this call, which is why no frame colour appears at the corner.
    EXPECT_EQ(textfixture::pixelAt(*blank, 20, 33), c2);
    EXPECT_EQ(textfixture::pixelAt(*blank, 9, 4), 0xFFFFFFFFu);
    // The right side is exclusive: columns 10 to 39 are drawn and column 40 stays white.
    EXPECT_EQ(textfixture::pixelAt(*blank, 40, 20), 0xFFFFFFFFu);
}

TEST_F(GeneratedPicturesTest, DrawStyleGradient)
{
    auto canvas = textfixture::whiteCanvas(120, 60);
    uint32_t entries = cache->entryCount();
    drawStyleGradient(*cache, *canvas, {10, 10, 110, 50});
    EXPECT_EQ(cache->entryCount(), entries + 1);
    // In a rectangle of 100 x 40 the radial centre is at (60, 20), so the first dialog colour
    // appears there; the corner has the second.
    EXPECT_EQ(textfixture::pixelAt(*canvas, 10 + 60, 10 + 20), 0xFF204060u);
    EXPECT_EQ(textfixture::pixelAt(*canvas, 10, 10), 0xFFC0D0E0u);
    EXPECT_EQ(textfixture::pixelAt(*canvas, 9, 10), 0xFFFFFFFFu);
    // Equal colours fill and fetch no picture.
    ASSERT_TRUE(textfixture::loadTextStyle("DlgBgColor1 336699\nDlgBgColor2 336699\n"));
    drawStyleGradient(*cache, *canvas, {0, 0, 30, 30});
    EXPECT_EQ(textfixture::pixelAt(*canvas, 29, 29), 0xFF336699u);
    EXPECT_EQ(cache->entryCount(), entries + 1);
    // The style was loaded once for the whole fixture, and the junction test relies on its
    // colours, so the replaced style is put back here.
    ASSERT_TRUE(textfixture::loadTextStyle("ManeuverButtonRoadColor 102030\nManeuverButtonRoadEdgeColor 405060\n"
                                           "ManeuverButtonArrowFillColor 708090\n"
                                           "ManeuverButtonArrowEdgeColor A0B0C0\n"
                                           "DlgBgColor1 204060\nDlgBgColor2 C0D0E0\n"));
}

}  // namespace generatedpicturestest
