// The start-up screen's fade: one step over a 480 x 800 frame (the splash colour filled,
// then the frame blended at the step's opacity, "SplashFade/ours"), beside pixman filling
// the same colour and compositing the same pixels OVER it through a solid mask of the same
// opacity ("SplashFade/pixman").

#include "screens/SplashScreen.h"

#include "gfx/Canvas.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int32_t fadeWidth = 480;
constexpr int32_t fadeHeight = 800;
constexpr uint32_t fadeColour = 0x00F0B428;
constexpr uint32_t fadeStep = 10;

void fillFrame(uint32_t* pixels, size_t count)
{
    std::mt19937 random(7);
    for (size_t i = 0; i < count; ++i)
        pixels[i] = random() | 0xFF000000u;
}

void splashFadeOurs(benchmark::State& state)
{
    os::Canvas frame(os::format32, fadeWidth, fadeHeight);
    os::Canvas fade(os::format32, fadeWidth, fadeHeight);
    fillFrame(frame.pixels(), size_t(frame.stride() / 4) * fadeHeight);
    for (auto _ : state) {
        SplashScreen::blendFadeStep(frame, fade, fadeColour, fadeStep);
        benchmark::DoNotOptimize(fade.row(fadeHeight / 2)[fadeWidth / 2]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void splashFadePixman(benchmark::State& state)
{
    std::vector<uint32_t> frame(size_t(fadeWidth) * fadeHeight);
    std::vector<uint32_t> fade(frame.size());
    fillFrame(frame.data(), frame.size());
    pixman_image_t* source =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, fadeWidth, fadeHeight, frame.data(), fadeWidth * 4);
    pixman_image_t* destination =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, fadeWidth, fadeHeight, fade.data(), fadeWidth * 4);
    const pixman_color_t level {0, 0, 0, uint16_t(SplashScreen::fadeAlpha(fadeStep) * 257)};
    pixman_image_t* mask = pixman_image_create_solid_fill(&level);
    for (auto _ : state) {
        pixman_fill(fade.data(), fadeWidth, 32, 0, 0, fadeWidth, fadeHeight, fadeColour | 0xFF000000u);
        pixman_image_composite32(PIXMAN_OP_OVER, source, mask, destination, 0, 0, 0, 0, 0, 0, fadeWidth,
                                 fadeHeight);
        benchmark::DoNotOptimize(fade[size_t(fadeHeight / 2) * fadeWidth + fadeWidth / 2]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    pixman_image_unref(mask);
    pixman_image_unref(destination);
    pixman_image_unref(source);
}

}  // namespace

BENCHMARK(splashFadeOurs)->Name("SplashFade/ours");
BENCHMARK(splashFadePixman)->Name("SplashFade/pixman");
