// The start-up screen on a fake clock: when its end begins, the fade's steps and the
// message that deletes it; the fade's pixels against pixman's OVER of the same frame.

#include "screens/SplashScreen.h"

#include "gfx/Canvas.h"
#include "gfx/bitmap/BlendBlit.h"
#include "skin/images/CachedImage.h"
#include "skin/images/ImageNameRegistry.h"
#include "os/sys/Popup.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"

#include "support/ScreenHarness.h"
#include "support/SettingsFileTest.h"
#include "support/Text.h"

#include <gtest/gtest.h>
#include <pixman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

namespace splashscreentest {

// The messages the splash posts, kept.
class PostingApplication : public ScreenTestApplication {
public:
    using ScreenTestApplication::ScreenTestApplication;
    // Notes the id and then passes the message on, so the base class still handles it and a test
    // can count what was sent.
    void postMessage(int32_t id, uintptr_t payload) override
    {
        posted.push_back(id);
        ScreenTestApplication::postMessage(id, payload);
    }
    std::vector<int32_t> posted;
};

// What the window system shows: the frame copied last.
class FrameSurface : public os::PopupSurface {
public:
    void fill(uint32_t colour) override { fills.push_back(colour); }
    void fillRect(int32_t, int32_t, int32_t, int32_t, uint32_t colour) override { fills.push_back(colour); }
    void copyFrame(const uint32_t* pixels, int32_t width, int32_t height, int32_t stride) override
    {
        // Keeps the last frame only, with its rows joined tightly. The stride counts pixels here,
        // because it is added to a uint32_t pointer; anything beyond the width in a row is
        // dropped. The row offset is worked out in 64 bits so that a large frame cannot overflow
        // it.
        shown.clear();
        for (int32_t y = 0; y < height; ++y)
            shown.insert(shown.end(), pixels + int64_t(y) * stride, pixels + int64_t(y) * stride + width);
        this->width = width;
        this->height = height;
    }
    std::vector<uint32_t> shown;
    std::vector<uint32_t> fills;
    int32_t width = 0;
    int32_t height = 0;
};

// Joins the rows without any gap between them, the same layout as FrameSurface::shown, so the two
// can be compared directly.
std::vector<uint32_t> pixelsOf(const os::Canvas& canvas)
{
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < canvas.height(); ++y)
        out.insert(out.end(), canvas.row(y), canvas.row(y) + canvas.width());
    return out;
}

// On the built-in skin, 480 x 800, with the fake clock as the splash's clock too.
class SplashScreenTest : public SettingsFileTest {
protected:
    void SetUp() override
    {
        // The skin is copied into the test's own root first, because the package is then opened by
        // its device path there.
        std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, root.native("Kestrun.qs2"));
        package = std::make_unique<SkinPackage>(&cache);
        ASSERT_EQ(package->load(os::Path(wide("\\Kestrun.qs2")), ScreenKey {480, 800, 254}, false),
                  SkinPackage::loaded);
        app = std::make_unique<PostingApplication>(&cache);
    }
    void TearDown() override
    {
        // Released in the reverse order of SetUp(). A splash reads its time through app, but the
        // splashes are locals of the test bodies and are gone by the time this runs.
        app.reset();
        package.reset();
        SkinStyle::releaseCurrent();
    }
    std::unique_ptr<SplashScreen> makeSplash()
    {
        // The clock function looks up app at every call instead of keeping the clock. A test that
        // replaces app must therefore do so before it makes the splash, and app must live as long
        // as the splash does.
        auto splash = std::make_unique<SplashScreen>(os::String(u"1.0.6.0"),
                                                     [this] { return uint32_t(app->clock.now()); }, &cache);
        splash->show(480, 800);
        return splash;
    }
    // Moves the clock on in steps of step milliseconds.
    void run(uint64_t milliseconds, uint64_t step = 10)
    {
        // Moves in whole steps, so a time that is not a multiple of step is overshot: run(25)
        // makes three steps of 10 and ends at 30. The callers pass multiples of 10, and run(0)
        // does not move the clock.
        for (uint64_t t = 0; t < milliseconds; t += step)
            app->clock.advance(step);
    }
    int posted31() const { return int(std::count(app->posted.begin(), app->posted.end(), SplashScreen::closeMessage)); }

    ImageCache cache;
    ScreenSizeBridge screenSize {480, 800};
    std::unique_ptr<SkinPackage> package;
    std::unique_ptr<PostingApplication> app;
};

TEST_F(SplashScreenTest, TheEndComesFourSecondsAfterTheStartOrTenMillisecondsAfterALateLoading)
{
    struct Case {
        uint64_t loading;
        uint64_t fadeBeginsAt;
    };
    // The fade begins at the later of 4000 and loading + 10. Loading for 1500 waits until 4000,
    // 3990 meets both limits at 4000, and 4000 gives 4010.
    for (const Case& c : {Case {1500, 4000}, Case {0, 4000}, Case {3990, 4000}, Case {4000, 4010}, Case {10000, 10010}}) {
        SCOPED_TRACE(c.loading);
        // A new application brings a new clock and new timers, so the times of one case do not
        // carry over into the next. The previous splash has already gone at the end of its loop
        // pass.
        app = std::make_unique<PostingApplication>(&cache);
        std::unique_ptr<SplashScreen> splash = makeSplash();
        run(c.loading);
        // Tells the splash that loading has ended; the end timer must be running from here on.
        splash->notify(0);
        ASSERT_NE(splash->endTimer(), -1);
        // Nothing fades before its time.
        run(c.fadeBeginsAt - c.loading - 10);
        // The two checks are one 10 ms step apart, which pins the moment: no fade timer just
        // before it, then the end timer gone and the fade timer running.
        EXPECT_EQ(splash->fadeTimer(), -1);
        run(10);
        EXPECT_EQ(splash->endTimer(), -1);
        ASSERT_NE(splash->fadeTimer(), -1);
        EXPECT_EQ(app->clock.intervalOf(splash->fadeTimer()), SplashScreen::fadeInterval);
        // A second notify changes nothing.
        splash->notify(0);
        EXPECT_EQ(splash->endTimer(), -1);
    }
}

TEST_F(SplashScreenTest, TwentyFadeStepsTowardsTheSplashColourThenMessage31)
{
    std::unique_ptr<SplashScreen> splash = makeSplash();
    splash->setText(os::String(u"Loading.."));
    ASSERT_TRUE(splash->hasPanels());
    FrameSurface surface;
    splash->paint(surface);
    const std::vector<uint32_t> composed = pixelsOf(*splash->frame());
    // Before the fade, paint() hands the surface the composed frame unchanged.
    EXPECT_EQ(surface.shown, composed);
    splash->notify(0);
    run(4000);
    ASSERT_NE(splash->fadeTimer(), -1);
    std::vector<uint8_t> shownAlpha;
    // The counter rises by one with each interval, and paint() shows the fade frame instead of the
    // composed one for as long as the fade lasts.
    for (uint32_t tick = 1; tick <= 20; ++tick) {
        app->clock.advance(SplashScreen::fadeInterval);
        EXPECT_EQ(splash->fadeCounter(), tick);
        ASSERT_NE(splash->fadeFrame(), nullptr) << tick;
        splash->paint(surface);
        EXPECT_EQ(surface.shown, pixelsOf(*splash->fadeFrame())) << "the fade frame is shown";
    }
    EXPECT_EQ(posted31(), 0);
    // The tick that raised the counter to 20 drew nothing: frame 19 stays.
    os::Canvas expected(os::format32, 480, 800);
    // The expected picture is blended from the composed frame in one go. Equality therefore shows
    // that each step starts from that frame, and that the steps do not pile up on one another.
    SplashScreen::blendFadeStep(*splash->frame(), expected, splash->colour(), 19);
    EXPECT_EQ(pixelsOf(*splash->fadeFrame()), pixelsOf(expected));
    // The 21st interval ends the fade: it posts the close message, drops the fade frame and stops
    // the timer. The further second below shows that the message is not repeated.
    app->clock.advance(SplashScreen::fadeInterval);
    EXPECT_EQ(posted31(), 1);
    EXPECT_EQ(splash->fadeFrame(), nullptr);
    EXPECT_EQ(splash->fadeTimer(), -1);
    run(1000);
    EXPECT_EQ(posted31(), 1);

    // Opacities: the first three steps opaque, the last at 62.
    const std::vector<std::pair<uint32_t, uint8_t>> alphas = {{0, 255}, {1, 255}, {3, 255}, {4, 254}, {10, 177},
                                                              {19, 62}, {20, 50}};
    // From step 4 on the listed opacities fall by nearly 13 a step: 254 at step 4 to 177 at step
    // 10 is 77 over six steps. Step 20 has a value as well, although the run above draws nothing
    // for it.
    for (const auto& [step, alpha] : alphas)
        EXPECT_EQ(SplashScreen::fadeAlpha(step), alpha) << step;
}

// The fade step is the frame OVER the splash colour through a constant mask: pixman says
// the same within one level per channel.
TEST_F(SplashScreenTest, AFadeStepIsPixmansOverOfTheFrameWithAConstantMask)
{
    os::Canvas frame(os::format32, 97, 61);
    // The fixed seed gives the same pixels on every run, so a failure can be repeated. The top
    // byte is forced to 0xFF, which leaves the mask as the only source of transparency.
    std::mt19937 random(5);
    for (int32_t y = 0; y < frame.height(); ++y)
        for (int32_t x = 0; x < frame.width(); ++x)
            frame.row(y)[x] = random() | 0xFF000000u;
    const uint32_t colour = 0x00F0B428;
    // Covers a fully opaque step, the first one below opaque, one in the middle and the last one
    // that is drawn.
    for (uint32_t step : {1u, 4u, 10u, 19u}) {
        SCOPED_TRACE(step);
        os::Canvas fade(os::format32, frame.width(), frame.height());
        SplashScreen::blendFadeStep(frame, fade, colour, step);

        // OVER writes into its destination, so the peer buffer starts out filled with the splash
        // colour and holds the blended result afterwards.
        std::vector<uint32_t> peer(size_t(frame.width()) * frame.height(), colour | 0xFF000000u);
        pixman_image_t* destination = pixman_image_create_bits(PIXMAN_x8r8g8b8, frame.width(), frame.height(),
                                                               peer.data(), frame.width() * 4);
        pixman_image_t* source = pixman_image_create_bits(PIXMAN_x8r8g8b8, frame.width(), frame.height(),
                                                          const_cast<uint32_t*>(frame.pixels()), frame.stride());
        // pixman's colours have 16 bits a channel. Multiplying by 257 spreads 8 bits over the
        // whole range: 255 becomes 65535 and 62 becomes 15934.
        const uint16_t level = uint16_t(SplashScreen::fadeAlpha(step) * 257);
        const pixman_color_t maskColour {0, 0, 0, level};
        pixman_image_t* mask = pixman_image_create_solid_fill(&maskColour);
        pixman_image_composite32(PIXMAN_OP_OVER, source, mask, destination, 0, 0, 0, 0, 0, 0, frame.width(),
                                 frame.height());
        // The destination image was made over peer's own memory, so the result stays readable
        // after the images are released.
        pixman_image_unref(mask);
        pixman_image_unref(source);
        pixman_image_unref(destination);

        int worst = 0;
        for (int32_t y = 0; y < frame.height(); ++y)
            for (int32_t x = 0; x < frame.width(); ++x)
                for (int shift : {0, 8, 16}) {
                    // The shift binds tighter than the mask, so this takes one channel at a time.
                    // The top byte is left out, because it carries no meaning in an x8r8g8b8
                    // picture.
                    const int ours = int(fade.row(y)[x] >> shift & 0xFF);
                    const int theirs = int(peer[size_t(y) * frame.width() + x] >> shift & 0xFF);
                    worst = std::max(worst, std::abs(ours - theirs));
                }
        // One level leaves room for the two blends to round differently.
        EXPECT_LE(worst, 1);
    }
}

TEST_F(SplashScreenTest, StatusTextsRedrawOnlyTheirLineAndASizeChangeWhileHiddenWaits)
{
    std::unique_ptr<SplashScreen> splash = makeSplash();
    splash->setText(os::String(u"Loading.."));
    // Copied out now, since the next setText() changes the splash's frame.
    const std::vector<uint32_t> before = pixelsOf(*splash->frame());
    splash->setText(os::String(u"Initializing maps..."));
    EXPECT_EQ(text(splash->text()), u"Initializing maps...");
    const std::vector<uint32_t> after = pixelsOf(*splash->frame());
    // Both start beyond the rows, the first at 800 and the last at -1. If nothing differs
    // lastChanged stays -1, which the assertion below catches before the span is measured.
    int32_t firstChanged = 800, lastChanged = -1;
    for (int32_t y = 0; y < 800; ++y)
        for (int32_t x = 0; x < 480; ++x)
            if (before[size_t(y) * 480 + x] != after[size_t(y) * 480 + x]) {
                firstChanged = std::min(firstChanged, y);
                lastChanged = std::max(lastChanged, y);
            }
    ASSERT_GE(lastChanged, 0) << "the new text was drawn";
    EXPECT_LT(lastChanged - firstChanged, 100) << "only the status line changed";
    EXPECT_GT(firstChanged, 500) << "the status line sits above the maker's block at the bottom";
    EXPECT_NE(text(splash->infoText()).find(u"version 1.0.6.0"), std::u16string::npos);

    // While closed the splash keeps its old frame; the new size takes effect on opening, in both
    // directions and with the current text still in place.
    splash->setClosed(true);
    splash->resize(800, 480);
    EXPECT_EQ(splash->frame()->width(), 480);
    splash->setClosed(false);
    EXPECT_EQ(splash->frame()->width(), 800);
    EXPECT_EQ(splash->frame()->height(), 480);
    EXPECT_EQ(text(splash->text()), u"Initializing maps...");
}

TEST_F(SplashScreenTest, WithoutASkinStyleOnlyTheColourAndThePictureShow)
{
    // Must come before makeSplash(), so that the splash is composed with no style to take panels
    // from. The package stays loaded, so the cache can still deliver the picture.
    SkinStyle::releaseCurrent();
    std::unique_ptr<SplashScreen> splash = makeSplash();
    splash->setText(os::String(u"Loading.."));
    EXPECT_FALSE(splash->hasPanels());
    ASSERT_NE(splash->frame(), nullptr);
    // The colour is the skin picture's first pixel; the picture lies over it at the top,
    // centred, and nothing else is drawn.
    EXPECT_EQ(splash->colour(), 0x00F0B428u);
    // The reference below is reached through this handle, which therefore stays in scope until the
    // blit is done.
    ImageRef picture = cache.get(namedImage(NamedImage::splash_bg));
    ASSERT_TRUE(picture);
    const os::Canvas& background = *picture.canvas();
    os::Canvas expected(os::format32, 480, 800);
    expected.fill(0xFFF0B428u);
    os::blendBlit(background.bitmap(), expected, (480 - background.width()) / 2, 0, background.width(),
                  background.height(), 0, 0, os::blendOptions(255, true));
    EXPECT_EQ(pixelsOf(*splash->frame()), pixelsOf(expected));
}

}  // namespace splashscreentest
