// Form widgets: typing 1,000 characters into the middle of a 10,000-character multi-line
// text edit, each key inserted, laid out again and painted with the caret kept in view
// ("TextEditTyping/ours"), beside shaping the edited line with hb_shape per key over the
// same DejaVu face ("TextEditTyping/harfbuzz"); HarfBuzz paints nothing and shapes one
// line, while each key's paint lays the whole text out again for its line starts and draws
// the visible lines, so that work is measured alone beside them ("TextEditTyping/paint_alone":
// the same edit painted 1,000 times, nothing typed). The fair figure is TextEditTyping/ours
// against TextEditTyping/harfbuzz plus TextEditTyping/paint_alone. A track-bar drag of
// 10,000 moves ("TrackBarDrag/ours", no peer).
#include "gfx/Canvas.h"
#include "os/core/String.h"
#include "os/io/DeviceRoot.h"
#include "os/io/Path.h"
#include "os/sys/Screen.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/text/Font.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/TextEdit.h"
#include "ui/forms/TrackBar.h"

#include "BenchSkin.h"

#include <benchmark/benchmark.h>
#include <hb-ft.h>
#include <hb.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

const char* const formFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr uint32_t formFont = 10;

BenchSkin& formSkin()
{
    static BenchSkin instance("forms");
    return instance;
}

// 10,000 characters in lines of about 50, ended by CR LF.
std::u16string longText()
{
    const std::u16string words[] = {u"route", u"north", u"bridge", u"station", u"avenue", u"main", u"exit"};
    std::u16string text;
    size_t line = 0;
    for (int i = 0; text.size() < 10000; ++i) {
        const std::u16string& w = words[i % 7];
        if (line + w.size() + 1 > 50) {
            text += u"\r\n";
            line = 0;
        } else if (line != 0) {
            text += u' ';
            ++line;
        }
        text += w;
        line += w.size();
    }
    text.resize(10000);
    return text;
}

// The 480 x 400 edit of the text under top (a 480 x 800 screen), the caret at 5,000.
ui::TextEdit* longTextEdit(ui::Control& top, BenchSkin& s, const std::u16string& text)
{
    top.setBounds({0, 0}, {480, 800});
    auto* edit = new ui::TextEdit(&top, s.cache, os::String(text.data(), uint32_t(text.size())),
                                  ui::TextEdit::FillHeight, 0, true, formFont, false,
                                  &namedImage(NamedImage::np_editbox));
    edit->setBounds({0, 0}, {480, 400});
    edit->setCaret(5000);
    return edit;
}

void textEditTypingOurs(benchmark::State& state)
{
    BenchSkin& s = formSkin();
    const std::u16string text = longText();
    os::Canvas canvas(os::format32, 480, 800);
    for (auto _ : state) {
        state.PauseTiming();
        ui::Control top(nullptr, 5);
        ui::TextEdit* edit = longTextEdit(top, s, text);
        state.ResumeTiming();
        for (int k = 0; k < 1000; ++k) {
            edit->insertChar(os::Char(u'a' + k % 26));
            edit->paint(canvas);
        }
        benchmark::DoNotOptimize(edit->firstLine());
    }
}

// The work each key requires of the edit that HarfBuzz shaping one line does not do, alone:
// the 480 x 400 edit painted (background, the whole text's line starts, the visible lines'
// glyphs, the caret) 1,000 times over the same text, nothing inserted.
void textEditTypingPaintAlone(benchmark::State& state)
{
    BenchSkin& s = formSkin();
    const std::u16string text = longText();
    os::Canvas canvas(os::format32, 480, 800);
    ui::Control top(nullptr, 5);
    ui::TextEdit* edit = longTextEdit(top, s, text);
    edit->paint(canvas);
    for (auto _ : state) {
        for (int k = 0; k < 1000; ++k)
            edit->paint(canvas);
        benchmark::DoNotOptimize(edit->firstLine());
    }
}

void textEditTypingHarfBuzz(benchmark::State& state)
{
    formSkin();
    Font& ours = *SkinStyle::current()->font(formFont);
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, formFontPath, 0, &face) != 0)
        std::abort();
    FT_Set_Pixel_Sizes(face, 0, ours.pixelSize());
    hb_font_t* font = hb_ft_font_create_referenced(face);
    hb_buffer_t* buffer = hb_buffer_create();
    const std::u16string original = longText();
    for (auto _ : state) {
        state.PauseTiming();
        std::u16string text = original;
        size_t caret = 5000;
        state.ResumeTiming();
        int64_t total = 0;
        for (int k = 0; k < 1000; ++k) {
            text.insert(text.begin() + caret, char16_t(u'a' + k % 26));
            ++caret;
            // The edited line, from the line end before the caret to the one after it.
            size_t begin = text.rfind(u'\n', caret - 1);
            begin = begin == std::u16string::npos ? 0 : begin + 1;
            size_t end = text.find(u'\r', caret);
            end = end == std::u16string::npos ? text.size() : end;
            hb_buffer_clear_contents(buffer);
            hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()) + begin, int(end - begin), 0,
                                int(end - begin));
            hb_buffer_guess_segment_properties(buffer);
            hb_shape(font, buffer, nullptr, 0);
            unsigned int count = 0;
            hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
            for (unsigned int i = 0; i < count; ++i)
                total += positions[i].x_advance;
        }
        benchmark::DoNotOptimize(total);
    }
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    FT_Done_FreeType(library);
}

void trackBarDragOurs(benchmark::State& state)
{
    BenchSkin& s = formSkin();
    ui::Control top(nullptr, 5);
    top.setBounds({0, 0}, {480, 800});
    auto* bar = new ui::TrackBar(&top, s.cache, 0, 1000, true);
    bar->setBounds({0, 300}, {480, 60});
    for (auto _ : state) {
        const gfx::Point start{bar->getRect().minX + 2, (bar->getRect().minY + bar->getRect().maxY) / 2};
        ui::ControlEvent press(ui::ControlEvent::Press, start);
        press.hasPoint = 1;
        bar->onPress(press);
        gfx::Point previous = start;
        for (int k = 0; k < 10000; ++k) {
            const gfx::Point at{start.x + (k * 7) % 470, start.y};
            ui::ControlEvent move(ui::ControlEvent::Move, start);
            move.currentPoint = at;
            move.previousPoint = previous;
            bar->onMove(move);
            previous = at;
        }
        ui::ControlEvent release(ui::ControlEvent::Release, previous);
        bar->onRelease(release);
        benchmark::DoNotOptimize(bar->low());
    }
    // The drag moved the thumb: the last move's value stays.
    state.counters["low"] = bar->low();
}

}  // namespace

BENCHMARK(textEditTypingOurs)->Name("TextEditTyping/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(textEditTypingHarfBuzz)->Name("TextEditTyping/harfbuzz")->Unit(benchmark::kMillisecond);
BENCHMARK(textEditTypingPaintAlone)->Name("TextEditTyping/paint_alone")->Unit(benchmark::kMillisecond);
BENCHMARK(trackBarDragOurs)->Name("TrackBarDrag/ours")->Unit(benchmark::kMillisecond);
