/*
 * Starts the whole application on a fake host and, at the start-up step called mainWindow,
 * compares the painter's picture source with the skin the application has loaded. The checks run
 * inside the step observer, because the skin exists only while the application runs, and they end
 * the loop with postQuit.
 */
#include "StartupEnvironment.h"
#include "support/ApplicationTestPeer.h"
#include "TestApplication.h"

#include "app/Application.h"
#include "gfx/Canvas.h"
#include "render/style/SkinPictures.h"
#include "skin/SkinPackage.h"
#include "skin/images/ImageNameRegistry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Paints one picture on an opaque black canvas and returns every pixel, or nothing when
// drawSkinImage answers 0. The background is the same each time, so two results differ only where
// the pictures do.
std::vector<uint32_t> drawnPixels(int32_t number)
{
    os::Canvas canvas(os::format32, 64, 64);
    canvas.fill(0xFF000000);
    if (render::drawSkinImage(number, canvas, 0, 0) == 0)
        return {};
    return std::vector<uint32_t>(canvas.pixels(), canvas.pixels() + 64 * 64);
}

}

// The painter's skin pictures are the run-time pictures of the skin the application loaded.
TEST(SkinRuntimePicturesTest, ThePainterDrawsTheLoadedSkinsPictures)
{
    FakeHost host;
    HostScope scope{host};
    // Declared before app, so that the application is destroyed first and the settings after it.
    StartupEnvironment environment;
    Application app;
    ASSERT_TRUE(render::runtimePictureSource());
    bool checked = false;
    ApplicationTestPeer::setStepObserver(app, [&](const char* step) {
        if (std::string(step) != "mainWindow")
            return;
        ASSERT_TRUE(app.skin());
        ImageRef expected;
        app.skin()->waypointImage(expected, 3);
        ASSERT_TRUE(expected);
        const ImageRef picture = render::runtimePictureSource()->runtimePicture(3);
        EXPECT_EQ(picture.get(), expected.get());
        const std::vector<uint32_t> fallback = drawnPixels(render::fallbackSkinImage);
        EXPECT_FALSE(fallback.empty());
        EXPECT_NE(drawnPixels(3), fallback);
        // Numbers outside the run-time range take the fallback too, never a picture of the
        // ranges beside it.
        for (int32_t number : {-1, int32_t(waypointSymbolCount), 1 << 20})
            EXPECT_EQ(drawnPixels(number), fallback) << number;
        checked = true;
        app.postQuit();
    });
    app.run(os::String(), os::Vector<os::String>());
    // Shows that the observer met its step; otherwise a start-up that never reached mainWindow
    // would pass unchecked.
    EXPECT_TRUE(checked);
}
