// The control tree: hit test and dispatch of 10,000 presses in a 500-control tree beside a
// flat scan of the same rectangles ("HitDispatch/ours", "HitDispatch/flat"); the layout of
// a 200-cell grid ("GridLayout/ours", no peer); a 480 x 800 page of 40 buttons on
// stretched skin pictures beside the same blits through pixman ("PaintButtons/ours",
// "PaintButtons/pixman"); and the ".." shortening of 200 label texts beside an hb_shape
// loop that finds the same cut ("LabelEllipsis/ours", "LabelEllipsis/harfbuzz").

#include "gfx/Canvas.h"
#include "os/core/String.h"
#include "os/io/DeviceRoot.h"
#include "os/io/Path.h"
#include "os/sys/Screen.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "ui/controls/Control.h"
#include "ui/controls/ControlEvent.h"
#include "ui/layout/GridLayout.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/Label.h"

#include "BenchSkin.h"

#include <benchmark/benchmark.h>
#include <hb-ft.h>
#include <hb.h>
#include <pixman.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Read by the HarfBuzz benchmark, which aborts if the font cannot be opened.
const char* const fontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Constructed on the first call and kept until the program ends, so the benchmarks share one image
// cache.
BenchSkin& skin()
{
    static BenchSkin instance("ui");
    return instance;
}

// A leaf that takes presses.
class Target : public ui::Control {
public:
    using ui::Control::Control;
    // Sets exactly 1 because hitDispatchOurs adds the field up to count the presses that were
    // taken.
    void onPress(ui::ControlEvent& e) override { e.handled = 1; }
};

// 20 rows of 24 targets: 500 controls with the root and the rows.
ui::Control* buildPressTree(std::vector<gfx::Rect>& flat)
{
    // The caller owns the root and keeps it in a unique_ptr; rows and targets are attached through
    // the parent passed to their constructors.
    auto* root = new ui::Control(nullptr, 5);
    root->setBounds({0, 0}, {480, 800});
    for (int row = 0; row < 20; ++row) {
        auto* line = new ui::Control(root, 0);
        line->setPassThrough(true);
        line->setBounds({0, row * 40}, {480, 40});
        for (int col = 0; col < 24; ++col) {
            auto* t = new Target(line, 0);
            // Positions are in page coordinates and not relative to the row, which is why row * 40
            // appears again here. A target leaves 2 pixels free to the right and below in its 20 x
            // 40 cell, so about one press in seven falls into a gap and hits nothing.
            t->setBounds({col * 20, row * 40}, {18, 38});
            // Taken after setBounds, so the flat list holds the final rectangles, with target
            // (row, col) at index row * 24 + col.
            flat.push_back(t->getRect());
        }
    }
    return root;
}

// The fixed seed gives both hit benchmarks the same presses, all inside the 480 x 800 page. The
// braces also fix the order of the two draws, x before y.
std::vector<gfx::Point> pressPoints()
{
    std::mt19937 random(7);
    std::vector<gfx::Point> points;
    for (int i = 0; i < 10000; ++i)
        points.push_back({int32_t(random() % 480), int32_t(random() % 800)});
    return points;
}

// Sends the presses through the root one by one and adds up how many were taken. Tree and points
// are prepared before the timing starts.
void hitDispatchOurs(benchmark::State& state)
{
    std::vector<gfx::Rect> flat;
    std::unique_ptr<ui::Control> root(buildPressTree(flat));
    std::vector<gfx::Point> points = pressPoints();
    for (auto _ : state) {
        uint32_t hits = 0;
        for (const gfx::Point& p : points) {
            // A new event for each point, since the handler writes its result into the event and a
            // reused one would still carry the last hit.
            ui::ControlEvent e(ui::ControlEvent::Press, p);
            root->handleEvent(e);
            hits += e.handled;
        }
        benchmark::DoNotOptimize(hits);
    }
}

// Builds the tree only to get the same rectangles, then searches them from last to first. They do
// not overlap, so the direction changes the time but not the number of hits.
void hitDispatchFlat(benchmark::State& state)
{
    std::vector<gfx::Rect> flat;
    std::unique_ptr<ui::Control> root(buildPressTree(flat));
    std::vector<gfx::Point> points = pressPoints();
    for (auto _ : state) {
        uint32_t hits = 0;
        for (const gfx::Point& p : points)
            for (size_t i = flat.size(); i-- > 0;)
                if (gfx::Rect::containsHalfOpen(flat[i], p)) {
                    ++hits;
                    // One press counts once, and the search ends at its hit; a press in a gap runs
                    // through all 480 rectangles.
                    break;
                }
        benchmark::DoNotOptimize(hits);
    }
}

// The grid and its 200 cells are built once, and the loop then sets the bounds of the root again
// and again to have the layout done.
void gridLayoutOurs(benchmark::State& state)
{
    ui::Control root(nullptr, 5);
    auto* grid = new ui::GridLayout(&root, 4, 4, ui::Align::FillWidth | ui::Align::Top);
    for (uint32_t i = 0; i < 200; ++i) {
        // Created without a parent because addChild puts it into the grid. One cell in three asks
        // to fill the width, so the layout has to deal with both kinds.
        auto* cell = new ui::Control(nullptr, i % 3 == 0 ? ui::Align::FillWidth : 0);
        // Widths run from 20 to 50 in steps of 5 and heights from 10 to 26 in steps of 4. The
        // periods 7 and 5 differ, so neighbouring cells rarely share a size.
        cell->setBounds({0, 0}, {int32_t(20 + i % 7 * 5), int32_t(10 + i % 5 * 4)});
        // Cell i goes to (i % 10, i / 10): cell 34 lands at (4, 3). As 34 is a multiple of 17, it
        // also passes 2 instead of 1 as its first span.
        ui::GridLayout::addChild(grid, cell, i % 10, i / 10, i % 17 == 0 ? 2 : 1, 1);
    }
    for (auto _ : state) {
        root.setBounds({0, 0}, {480, 800});
        benchmark::DoNotOptimize(grid->height());
    }
}

// 40 buttons of 120 x 80 in a 4 x 10 grid.
ui::Control* buildButtonPage()
{
    BenchSkin& s = skin();
    auto* root = new ui::Control(nullptr, 5);
    for (int i = 0; i < 40; ++i) {
        auto* b = new ui::Button(root, s.cache, os::String(), namedImage(NamedImage::sm_dialog_button),
                                 &namedImage(NamedImage::sm_dialog_button_p), 10);
        b->setAlignment(ui::Align::FillBoth);
        // Button 13 sits at (120, 240). Four times 120 and ten times 80 fill the page exactly, and
        // paintButtonsPixman repeats this formula for its blits.
        b->setBounds({i % 4 * 120, i / 4 * 80}, {120, 80});
    }
    return root;
}

// Paints the whole page per iteration onto a canvas that is not cleared in between; the pixman
// side treats its canvas the same way.
void paintButtonsOurs(benchmark::State& state)
{
    std::unique_ptr<ui::Control> root(buildButtonPage());
    os::Canvas canvas(os::format32, 480, 800);
    for (auto _ : state) {
        root->paint(canvas);
        benchmark::DoNotOptimize(canvas.row(400)[240]);
    }
}

void paintButtonsPixman(benchmark::State& state)
{
    BenchSkin& s = skin();
    std::unique_ptr<ui::Control> root(buildButtonPage());
    os::Canvas canvas(os::format32, 480, 800);
    ImageKey stretched;
    ImageKey::initStretched(stretched, {120, 80}, namedImage(NamedImage::sm_dialog_button), -1.0f, -1.0f);
    // The picture comes from the cache already stretched to 120 x 80, so the pixman loop measures
    // blending without scaling.
    ImageRef picture = s.cache.get(stretched);
    if (!picture)
        std::abort();
    os::Canvas& source = picture->canvas;
    // Pixman works directly on the canvas memory and does not copy it, so the picture reference
    // must stay alive until the loop is done. It expects the stride in bytes.
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, source.width(), source.height(),
                                                   reinterpret_cast<uint32_t*>(source.pixels()), source.stride());
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, 480, 800, canvas.pixels(), canvas.stride());
    for (auto _ : state) {
        for (int i = 0; i < 40; ++i)
            pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, i % 4 * 120, i / 4 * 80, 120, 80);
        benchmark::DoNotOptimize(canvas.row(400)[240]);
    }
    // Releases pixman's own descriptions only; the pixels still belong to the canvases.
    pixman_image_unref(src);
    pixman_image_unref(dst);
}

// Each text is eight random words with single spaces between them, Latin and Cyrillic mixed. The
// fixed seed gives both label benchmarks the same 200 texts.
std::vector<std::u16string> labelTexts()
{
    const char16_t* words[] = {u"Avenue", u"Hauptstraße", u"Улица", u"Ленина", u"Boulevard", u"of", u"the",
                               u"Liberation", u"Northern", u"Bypass", u"Station", u"Road"};
    std::vector<std::u16string> texts;
    std::mt19937 random(11);
    for (int i = 0; i < 200; ++i) {
        std::u16string text;
        for (int w = 0; w < 8; ++w) {
            if (w)
                text += u' ';
            text += words[random() % std::size(words)];
        }
        texts.push_back(text);
    }
    return texts;
}

// In whole pixels; the HarfBuzz side multiplies it by 64 to match its own units.
constexpr int32_t labelWidth = 200;

// For each text it sets the label, then asks for the longest prefix that leaves room for the dots.
// Both calls are inside the measured time.
void labelEllipsisOurs(benchmark::State& state)
{
    BenchSkin& s = skin();
    Font& font = *SkinStyle::current()->font(10);
    std::vector<std::u16string> texts = labelTexts();
    ui::Control root(nullptr, 5);
    auto* label = new ui::Label(&root, s.cache, os::String(), 30, ui::Align::Left, 10, 0xFF000000, true, nullptr,
                                false);
    label->setEllipsis(true);
    label->setBounds({0, 0}, {labelWidth, 30});
    // Measured once, as the width of the two dots is the same for all texts. It is taken off the
    // label width before a prefix is fitted.
    const int32_t dots = font.measureText(ui::Label::ellipsis, 2, true).width;
    for (auto _ : state) {
        uint64_t kept = 0;
        for (const std::u16string& text : texts) {
            label->setText(os::String(text.c_str(), uint32_t(text.size())));
            kept += ui::Label::fittingPrefix(font, text.c_str(), uint32_t(text.size()), labelWidth - dots);
        }
        benchmark::DoNotOptimize(kept);
    }
}

void labelEllipsisHarfBuzz(benchmark::State& state)
{
    // Called for its effect alone: the skin has to exist before the current style is asked for its
    // font.
    skin();
    Font& ours = *SkinStyle::current()->font(10);
    std::vector<std::u16string> texts = labelTexts();
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, fontPath, 0, &face) != 0)
        std::abort();
    // A width of 0 means the same as the height. The size must be set before the HarfBuzz font is
    // created, because that font takes its scale from the face at that moment.
    FT_Set_Pixel_Sizes(face, 0, ours.pixelSize());
    hb_font_t* font = hb_ft_font_create_referenced(face);
    hb_buffer_t* buffer = hb_buffer_create();
    // Shapes one text and leaves one advance per glyph in the given vector, in 1/64 pixel. The
    // buffer and the vector are reused, so later texts seldom need new memory.
    auto shapeWidths = [&](const std::u16string& text, std::vector<int32_t>& advances) {
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), int(text.size()), 0,
                            int(text.size()));
        // Clearing the buffer also resets direction and script, so they have to be guessed again
        // for each text before shaping.
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(font, buffer, nullptr, 0);
        unsigned int count = 0;
        hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
        advances.resize(count);
        for (unsigned int i = 0; i < count; ++i)
            advances[i] = positions[i].x_advance;
    };
    std::vector<int32_t> advances;
    shapeWidths(u"..", advances);
    int32_t dots = 0;
    for (int32_t a : advances)
        dots += a;
    for (auto _ : state) {
        uint64_t kept = 0;
        for (const std::u16string& text : texts) {
            shapeWidths(text, advances);
            // The limit is in 1/64 pixel as well: 200 pixels are 12,800 units, and dots of 8
            // pixels would take off 512 and leave 12,288.
            int64_t total = 0, limit = int64_t(labelWidth) * 64 - dots;
            // Counts the glyphs that fit, stopping before the first one that would pass the limit;
            // a text that fits entirely stops at the end of the vector.
            size_t k = 0;
            while (k < advances.size() && total + advances[k] <= limit)
                total += advances[k++];
            kept += k;
        }
        benchmark::DoNotOptimize(kept);
    }
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    // Also closes the face that was opened from this library, so the HarfBuzz font, which holds a
    // reference to that face, has to be destroyed first.
    FT_Done_FreeType(library);
}

}  // namespace

// The part before the slash names the task and the part after it the contestant, so a filter on
// the first part runs a pair together.
BENCHMARK(hitDispatchOurs)->Name("HitDispatch/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(hitDispatchFlat)->Name("HitDispatch/flat")->Unit(benchmark::kMillisecond);
BENCHMARK(gridLayoutOurs)->Name("GridLayout/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(paintButtonsOurs)->Name("PaintButtons/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(paintButtonsPixman)->Name("PaintButtons/pixman")->Unit(benchmark::kMicrosecond);
BENCHMARK(labelEllipsisOurs)->Name("LabelEllipsis/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(labelEllipsisHarfBuzz)->Name("LabelEllipsis/harfbuzz")->Unit(benchmark::kMicrosecond);
