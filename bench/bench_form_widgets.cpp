// Form widgets: typing 1,000 characters into the middle of a 10,000-character multi-line
// text edit, each key inserted, laid out again and painted with the caret kept in view
// ("TextEditTyping/ours"), beside shaping the edited line with hb_shape per key over the
// same DejaVu face ("TextEditTyping/harfbuzz"); HarfBuzz paints nothing and shapes one
// line, while each key's paint finds the line starts of the whole text (laying out again
// the paragraph the key changed) and draws the visible lines, so that work is measured alone
// beside them ("TextEditTyping/paint_alone":
// the same edit painted 1,000 times, nothing typed). "TextEditTyping/harfbuzz_drawn" is the
// peer doing the key's whole work: HarfBuzz shapes the edited line, the lines are wrapped
// and the visible ones' glyphs blended onto the filled rectangle (see its comment); the
// fair figure is TextEditTyping/ours against it. A track-bar drag of 10,000 moves
// ("TrackBarDrag/ours", no peer).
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

#include "BenchGlyphPeer.h"
#include "BenchSkin.h"

#include <benchmark/benchmark.h>
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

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
    const benchglyph::PeerFont peer(formFontPath, ours.pixelSize());
    hb_font_t* font = peer.font;
    hb_buffer_t* buffer = peer.buffer;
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
}

// The HarfBuzz peer doing the key's whole work: the text kept as its CR LF lines, each
// shaped once and wrapped at the edit's content width (at its last space that fits, else
// at the glyph); a key inserts into the caret's line, shapes that line again with hb_shape
// and wraps it; then the paint: the edit's rectangle filled with its background colour and
// the glyphs of the visible lines (those ending with the caret's, as the edit scrolls)
// blended from FreeType's bitmaps (rendered once) in a plain loop. It fills where ours
// stretches a skin picture over the rectangle, and it breaks lines without the edit's
// syllable rules.
struct PeerLine {
    std::u16string text;
    std::vector<hb_codepoint_t> glyphs;
    std::vector<hb_glyph_position_t> positions;
    std::vector<uint32_t> clusters;
    // Where each wrapped line begins, as glyph indexes.
    std::vector<uint32_t> breaks;
};

void textEditTypingHarfBuzzDrawn(benchmark::State& state)
{
    BenchSkin& s = formSkin();
    Font& ours = *SkinStyle::current()->font(formFont);
    // The content rectangle and line height of the edit the other sides type into.
    ui::Control top(nullptr, 5);
    ui::TextEdit* sample = longTextEdit(top, s, longText());
    const gfx::Rect rect = sample->getRect();
    gfx::Rect content = rect;
    sample->box().applyPadding(content, 0);
    const int32_t lineHeight = std::max<int32_t>(ours.lineHeight(), 1);
    const int32_t visibleLines = (content.maxY - content.minY) / lineHeight;
    const int32_t width64 = (content.maxX - content.minX) * 64;
    const benchglyph::PeerFont peer(formFontPath, ours.pixelSize());
    FT_Face face = peer.face;
    hb_font_t* font = peer.font;
    hb_buffer_t* buffer = peer.buffer;
    const int32_t baselineOffset = int32_t(face->size->metrics.ascender >> 6);
    std::unordered_map<uint32_t, benchglyph::PeerGlyph> glyphs;
    auto glyphOf = [&](hb_codepoint_t id) -> const benchglyph::PeerGlyph& { return benchglyph::glyphOf(face, glyphs, id); };
    auto shape = [&](PeerLine& line) {
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(line.text.data()), int(line.text.size()), 0,
                            int(line.text.size()));
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(font, buffer, nullptr, 0);
        unsigned int count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
        line.glyphs.resize(count);
        line.clusters.resize(count);
        line.positions.assign(positions, positions + count);
        for (unsigned int i = 0; i < count; ++i) {
            line.glyphs[i] = infos[i].codepoint;
            line.clusters[i] = infos[i].cluster;
        }
        line.breaks.assign(1, 0);
        int32_t pen = 0;
        uint32_t lastSpace = 0;
        for (uint32_t i = 0; i < count; ++i) {
            if (pen + line.positions[i].x_advance > width64 && i > line.breaks.back()) {
                const uint32_t at = lastSpace > line.breaks.back() ? lastSpace : i;
                line.breaks.push_back(at);
                pen = 0;
                for (uint32_t k = at; k < i; ++k)
                    pen += line.positions[k].x_advance;
            }
            pen += line.positions[i].x_advance;
            if (line.text[line.clusters[i]] == u' ')
                lastSpace = i + 1;
        }
    };
    std::vector<uint32_t> canvas(480 * 800);
    const std::u16string original = longText();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<PeerLine> lines;
        for (size_t from = 0;;) {
            const size_t end = original.find(u"\r\n", from);
            lines.push_back({original.substr(from, end == std::u16string::npos ? std::u16string::npos : end - from)});
            shape(lines.back());
            if (end == std::u16string::npos)
                break;
            from = end + 2;
        }
        // The caret at 5,000: its line and the offset in it.
        size_t caretLine = 0;
        size_t caret = 5000;
        while (caret > lines[caretLine].text.size()) {
            caret -= lines[caretLine].text.size() + 2;
            ++caretLine;
        }
        state.ResumeTiming();
        for (int k = 0; k < 1000; ++k) {
            PeerLine& edited = lines[caretLine];
            edited.text.insert(edited.text.begin() + long(caret), char16_t(u'a' + k % 26));
            ++caret;
            shape(edited);
            // The wrapped line holding the caret, counted over the whole text.
            uint32_t caretRow = 0;
            for (size_t l = 0; l < caretLine; ++l)
                caretRow += uint32_t(lines[l].breaks.size());
            uint32_t inLine = 0;
            while (inLine + 1 < edited.breaks.size() && edited.clusters[edited.breaks[inLine + 1]] <= caret)
                ++inLine;
            caretRow += inLine;
            const uint32_t firstRow = caretRow < uint32_t(visibleLines) ? 0 : caretRow - uint32_t(visibleLines) + 1;
            for (int32_t y = rect.minY; y < rect.maxY; ++y)
                std::fill(canvas.begin() + y * 480 + rect.minX, canvas.begin() + y * 480 + rect.maxX, 0xFFF8F8F8);
            // The visible rows, line by line.
            uint32_t row = 0;
            for (size_t l = 0; l < lines.size() && row < firstRow + uint32_t(visibleLines); ++l) {
                const PeerLine& line = lines[l];
                for (size_t b = 0; b < line.breaks.size(); ++b, ++row) {
                    if (row < firstRow)
                        continue;
                    if (row >= firstRow + uint32_t(visibleLines))
                        break;
                    const uint32_t from = line.breaks[b];
                    const uint32_t to = b + 1 < line.breaks.size() ? line.breaks[b + 1] : uint32_t(line.glyphs.size());
                    int32_t pen = content.minX * 64;
                    const int32_t top = content.minY + int32_t(row - firstRow) * lineHeight;
                    const int32_t baseline = top + baselineOffset;
                    for (uint32_t i = from; i < to; ++i) {
                        const benchglyph::PeerGlyph& g = glyphOf(line.glyphs[i]);
                        const int32_t x0 = (pen + line.positions[i].x_offset) / 64 + g.left;
                        const int32_t y0 = baseline - line.positions[i].y_offset / 64 + g.top;
                        for (int32_t r = 0; r < g.rows; ++r) {
                            const int32_t yy = y0 + r;
                            if (yy < top || yy >= top + lineHeight || yy >= content.maxY)
                                continue;
                            for (int32_t c = 0; c < g.width; ++c) {
                                const int32_t x = x0 + c;
                                const uint32_t a = g.coverage[size_t(r) * size_t(g.width) + size_t(c)];
                                if (a == 0 || x < content.minX || x >= content.maxX)
                                    continue;
                                uint32_t& d = canvas[size_t(yy) * 480 + size_t(x)];
                                const uint32_t n2 = 256 - a;
                                const uint32_t rb = ((d & 0xFF00FF) * n2 >> 8) & 0xFF00FF;
                                const uint32_t gg = ((d & 0xFF00) * n2 >> 8) & 0xFF00;
                                d = 0xFF000000 | rb | gg;
                            }
                        }
                        pen += line.positions[i].x_advance;
                    }
                }
            }
            benchmark::DoNotOptimize(canvas.data());
        }
    }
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
BENCHMARK(textEditTypingHarfBuzzDrawn)->Name("TextEditTyping/harfbuzz_drawn")->Unit(benchmark::kMillisecond);
BENCHMARK(textEditTypingPaintAlone)->Name("TextEditTyping/paint_alone")->Unit(benchmark::kMillisecond);
BENCHMARK(trackBarDragOurs)->Name("TrackBarDrag/ours")->Unit(benchmark::kMillisecond);
