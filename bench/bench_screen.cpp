// Screens: press-to-click dispatch through a screen of 300 controls, reported as events
// per second ("ScreenPressClick/ours", no peer); and the popup's darkened copy of the whole
// screen (a copy of the canvas, then the half-brightness pass) at 480 x 800 and 1080 x 1920
// beside pixman compositing the screen through a solid half-alpha mask into a new image
// ("PopupDarken/ours/W", "PopupDarken/pixman/W").

#include "gfx/Canvas.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/sys/Screen.h"
#include "ui/controls/Control.h"
#include "ui/controls/ControlEvent.h"
#include "ui/screen/Screen.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// The first benchmark sends pointer presses through a screen crowded with overlapping panels and
// proves by counting that each one came back as a click. The other two start from the same
// generated picture and time making a half-bright copy, once with the canvas's own copy and
// darkenRect and once with pixman. All inputs are built before the timed loops, while the copies
// are allocated and released inside them on both sides.
constexpr int32_t cellWidth = 48;
constexpr int32_t cellHeight = 36;
constexpr int32_t columns = 10;
// Ten columns of 48 fill the 480 pixel width and twenty rows of 36 take 720 of the 800 pixel
// height, so all the targets lie on the screen.
constexpr int32_t rows = 20;
constexpr int32_t clusters = 15;

// A control that takes presses and reports its clicks, as buttons do.
class PressTarget : public ui::Control {
public:
    explicit PressTarget(ui::Control* parent)
        : ui::Control(parent, ui::Align::Left | ui::Align::Top)
    {
    }
    void onPress(ui::ControlEvent& e) override { e.handled = 1; }
    void onRelease(ui::ControlEvent& e) override { e.handled = 1; }
    // The count kept here is what the benchmark compares with its number of passes.
    void onClick(ui::ControlEvent& e) override
    {
        e.notify(ui::ControlNotification::clicked, this);
        e.handled = 1;
        ++clicks;
    }
    uint64_t clicks = 0;
};

// 200 targets in 15 nested panels with 85 more plain controls: 300 controls in the client.
class BenchScreen : public ui::Screen {
public:
    BenchScreen()
        : ui::Screen(os::String(u"Bench"), false, false, false)
    {
        // The panels come first because they are the parents of all the rest. Targets are dealt
        // out in turn, so target 17 goes to panel 17 % 15 = 2.
        for (int32_t c = 0; c < clusters; ++c)
            panels.push_back(new ui::Control(client(), ui::Align::Left | ui::Align::Top));
        for (int32_t i = 0; i < columns * rows; ++i)
            targets.push_back(new PressTarget(panels[size_t(i % clusters)]));
        for (int32_t i = 0; i < 300 - clusters - columns * rows; ++i)
            new ui::Control(panels[size_t(i % clusters)], ui::Align::Left | ui::Align::Top);
    }
    void layout(int32_t width, int32_t height) override
    {
        ui::Screen::layout(width, height);
        // Every panel covers the full area from (0, 0), so they lie on top of one another and a
        // target's position in its panel is also its position in the client. Target 37 sits in
        // column 7, row 3, at (336, 108), and the size less 2 leaves a gap to its neighbours.
        for (ui::Control* panel : panels)
            panel->setBounds({0, 0}, {width, height});
        for (size_t i = 0; i < targets.size(); ++i)
            targets[i]->setBounds({int32_t(i % columns) * cellWidth, int32_t(i / columns) * cellHeight},
                                  {cellWidth - 2, cellHeight - 2});
    }
    std::vector<ui::Control*> panels;
    std::vector<PressTarget*> targets;
};

void screenPressClickOurs(benchmark::State& state)
{
    os::Screen::setSize(480, 800);
    BenchScreen screen;
    screen.layout(480, 800);
    std::mt19937 random(7);
    std::vector<std::pair<int32_t, int32_t>> points;
    for (int i = 0; i < 4096; ++i) {
        const uint32_t cell = random() % uint32_t(columns * rows);
        // The offset of 10 falls inside a 46 x 34 target: cell 37 is pressed at (346, 118). The
        // fixed seed repeats the same presses in each run.
        points.emplace_back(int32_t(cell % columns) * cellWidth + 10, int32_t(cell / columns) * cellHeight + 10);
    }
    size_t next = 0;
    for (auto _ : state) {
        // The mask wraps the index after 4,096 points and works because that is a power of two;
        // the number of points and the mask must change together.
        const auto& p = points[next++ & 4095];
        screen.onPointerDown(p.first, p.second);
        screen.onPointerUp(p.first, p.second);
    }
    uint64_t clicks = 0;
    for (PressTarget* target : screen.targets)
        clicks += target->clicks;
    // One click is due for each pass, so a lost or doubled click shows as an error and not as a
    // misleading time.
    if (clicks != uint64_t(state.iterations()))
        state.SkipWithError("a press did not end in a click");
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// The caller owns the canvas. Pixels are opaque and vary with both coordinates, each channel
// wrapping at 256: the pixel at x 40, y 100 is 0xFF182C8C.
os::Canvas* makeScreenCanvas(int32_t width, int32_t height)
{
    auto* canvas = new os::Canvas(os::format32, width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            canvas->row(y)[x] = 0xFF000000u | uint32_t(x * 7 & 0xFF) << 16 | uint32_t(y * 3 & 0xFF) << 8 | uint32_t((x + y) & 0xFF);
    return canvas;
}

int32_t heightFor(int32_t width)
{
    // Any width other than 480 gets 1920, so a new width in the registrations needs its own case
    // here.
    return width == 480 ? 800 : 1920;
}

void popupDarkenOurs(benchmark::State& state)
{
    const int32_t width = int32_t(state.range(0));
    const int32_t height = heightFor(width);
    os::OwnedPtr<os::Canvas> screen(makeScreenCanvas(width, height));
    for (auto _ : state) {
        os::OwnedPtr<os::Canvas> copy(screen->copy());
        copy->darkenRect(gfx::Rect{0, 0, width, height});
        benchmark::DoNotOptimize(copy->row(height / 2)[width / 2]);
    }
}

void popupDarkenPixman(benchmark::State& state)
{
    const int32_t width = int32_t(state.range(0));
    const int32_t height = heightFor(width);
    os::OwnedPtr<os::Canvas> screen(makeScreenCanvas(width, height));
    // The image uses the canvas's pixels in place, so the canvas must outlive it.
    pixman_image_t* source = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height,
                                                      reinterpret_cast<uint32_t*>(screen->row(0)), screen->stride());
    // Only the mask's alpha counts here. With the SRC operator it scales all four channels, so the
    // opaque alpha is halved along with the colours.
    const pixman_color_t half{0, 0, 0, 0x8000};
    pixman_image_t* mask = pixman_image_create_solid_fill(&half);
    for (auto _ : state) {
        // With null bits pixman allocates the pixels itself and frees them at the unref below. Its
        // stride is in bytes, hence width * 4.
        pixman_image_t* copy = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, nullptr, width * 4);
        pixman_image_composite32(PIXMAN_OP_SRC, source, mask, copy, 0, 0, 0, 0, 0, 0, width, height);
        benchmark::DoNotOptimize(pixman_image_get_data(copy)[size_t(height / 2) * width + width / 2]);
        pixman_image_unref(copy);
    }
    pixman_image_unref(mask);
    pixman_image_unref(source);
}

}  // namespace

BENCHMARK(screenPressClickOurs)->Name("ScreenPressClick/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(popupDarkenOurs)->Name("PopupDarken/ours")->Arg(480)->Arg(1080)->Unit(benchmark::kMicrosecond);
BENCHMARK(popupDarkenPixman)->Name("PopupDarken/pixman")->Arg(480)->Arg(1080)->Unit(benchmark::kMicrosecond);
