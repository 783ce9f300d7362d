// Text measuring beside HarfBuzz: "MeasureRun/ours" measures 200 street names (Latin,
// Cyrillic, Arabic) with Font::measureRun, "MeasureRun/harfbuzz" shapes the same names with
// HarfBuzz over the same FreeType face and sums its advances. "StyleLoad/ours" loads the
// built-in style text with its two fonts (the goal is under 100 ms). "TextScreen/ours" lays
// out each of the 200 names with TextLayout in a 200 x 40 box and draws it onto a 480 x 800
// canvas (a text-heavy list frame, goal under 10 ms); "TextScreen/harfbuzz" shapes the same
// names with HarfBuzz and blends FreeType's glyph bitmaps (rendered once) in a plain loop.
// "LongParagraph/ours" measures a 20,000-character paragraph in a 200-pixel box.

#include "gfx/Canvas.h"
#include "os/core/Vector.h"
#include "os/io/MemoryInputStream.h"
#include "skin/SkinSource.h"
#include "skin/SkinStyle.h"
#include "skin/text/Font.h"
#include "skin/text/FontSet.h"
#include "skin/text/TextLayout.h"

#include "BenchGlyphPeer.h"

#include <benchmark/benchmark.h>
#include <hb-ft.h>
#include <hb.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

const char* const fontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const boldPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Reads a file whole as bytes. A missing file and an empty one both end as an empty string, and
// both stop the program, so a machine without these fonts cannot run the cases that need them.
std::string readAll(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    if (out.str().empty())
        std::abort();
    return out.str();
}

std::vector<std::u16string> streetNames()
{
    const char16_t* latin[] = {u"Main Street", u"Hauptstraße", u"Rue de la Paix", u"Via Roma", u"Calle Mayor",
                               u"Kungsgatan", u"Oxford Road", u"Avenida Paulista", u"Ringstraße", u"Rynek Główny"};
    const char16_t* cyrillic[] = {u"улица Ленина", u"Невский проспект", u"Тверская улица", u"Садовая улица",
                                  u"проспект Мира", u"улица Пушкина", u"Арбат", u"Кутузовский проспект",
                                  u"бульвар Шевченко", u"Крещатик"};
    const char16_t* arabic[] = {u"شارع الملك فهد", u"خیابان ولیعصر", u"شارع الحمراء", u"میدان آزادی",
                                u"طريق المطار", u"خیابان انقلاب", u"شارع النيل", u"بلوار کشاورز",
                                u"شارع الرشيد", u"کوچه باغ"};
    std::vector<std::u16string> names;
    // Even rounds take all ten names of a group, odd rounds every second one, so two rounds add 30
    // + 15 = 45. Eight rounds give 180, and round 8 fills the last 20 places with Latin and
    // Cyrillic names.
    for (int round = 0; names.size() < 200; ++round) {
        // The house number is the round plus one, from 1 to 9 over the nine rounds needed, so no
        // two of the 200 strings are equal and a cache keyed by the whole string gains nothing
        // within one pass.
        std::u16string number = std::u16string(u" ") + char16_t(u'1' + round % 9);
        for (const auto* group : {latin, cyrillic, arabic}) {
            for (int i = 0; i < 10 && names.size() < 200; i += 1 + round % 2)
                names.push_back(group[i] + number);
        }
    }
    return names;
}

// Holds the bytes in a base class of their own, because bases are constructed before members: as a
// member of OwningStream, the string would not exist yet when the stream base is given its
// pointer.
struct MemoryOwner {
    explicit MemoryOwner(std::string data)
        : bytes(std::move(data))
    {
    }
    std::string bytes;
};

// The order of the two bases matters. MemoryOwner comes first, so the bytes are there before the
// stream starts and are destroyed after it. Each stream holds a copy of its own, independent of
// the string passed in.
class OwningStream : private MemoryOwner, public os::MemoryInputStream {
public:
    explicit OwningStream(const std::string& data)
        : MemoryOwner(data)
        , os::MemoryInputStream(bytes.data(), uint32_t(bytes.size()))
    {
    }
};

void measureRunOurs(benchmark::State& state)
{
    // Static because the library may call this function several times while it settles the number
    // of iterations; the file is read only on the first call.
    static const std::string regular = readAll(fontPath);
    std::vector<std::u16string> names = streetNames();
    FontSet set(new OwningStream(regular), new OwningStream(regular));
    FontSpec spec;
    spec.pixelSize = 13;
    Font* font = set.getFont(spec);
    // An untimed pass over all the names, so that work done on first use of a character falls
    // outside the measurement.
    for (const auto& name : names)
        font->measureRun(name.data(), name.data() + name.size() - 1, name.data(), uint32_t(name.size()), nullptr, false);
    for (auto _ : state) {
        int64_t total = 0;
        // The second pointer is to the last unit of the name, not past it: for the ten units of
        // "Via Roma 1" it is data() + 9. An empty name would put it before the start, so the names
        // must not be empty. The draw calls further down pass an end past the last unit instead.
        for (const auto& name : names)
            total += font->measureRun(name.data(), name.data() + name.size() - 1, name.data(), uint32_t(name.size()),
                                      nullptr, false)
                         .width;
        benchmark::DoNotOptimize(total);
    }
}

void measureRunHarfBuzz(benchmark::State& state)
{
    std::vector<std::u16string> names = streetNames();
    const benchglyph::PeerFont peer(fontPath, 13);
    FT_Face face = peer.face;
    hb_font_t* font = peer.font;
    hb_buffer_t* buffer = peer.buffer;
    for (auto _ : state) {
        int64_t total = 0;
        for (const auto& name : names) {
            // Empties the buffer but keeps it for the next name. This also resets direction and
            // script, so they have to be guessed again each time.
            hb_buffer_clear_contents(buffer);
            hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(name.data()), int(name.size()), 0,
                                int(name.size()));
            // Must follow the adding of the text, because script and direction are derived from
            // the characters in the buffer; the Arabic names get right-to-left from here.
            hb_buffer_guess_segment_properties(buffer);
            hb_shape(font, buffer, nullptr, 0);
            unsigned int count = 0;
            hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
            // Advances are in 64ths of a pixel. The total only keeps the shaping from being
            // optimised away and is not compared with the widths of the other case.
            for (unsigned int i = 0; i < count; ++i)
                total += positions[i].x_advance;
        }
        benchmark::DoNotOptimize(total);
    }
}

// The built-in skin's style text and fonts, served from memory.
class BuiltInStyle : public SkinSource {
public:
    // Reads both fonts and generates the style text up front, so the timed loads touch neither the
    // disk nor Python.
    BuiltInStyle()
        : m_regular(readAll(fontPath))
        , m_bold(readAll(boldPath))
    {
        m_style = styleText();
    }
    int32_t load(const os::Path&, const ScreenKey&, bool) override { return 0; }
    // Any name other than Font.ttf is answered with the bold font, so a wrong name gives a font
    // and not an error.
    os::InputStream* openFile(const os::String& name) const override
    {
        return new OwningStream(name == os::String(u"Font.ttf") ? m_regular : m_bold);
    }
    os::InputStream* openKeyboardLayout(const os::String&, uint32_t) const override { return nullptr; }
    // A new stream for every call, so each load reads from the start. The argument is ignored: the
    // day text is served either way.
    os::InputStream* openStyle(bool) const override { return new OwningStream(m_style); }
    os::InputStream* openPatternStrip(uint32_t) const override { return nullptr; }
    os::InputStream* openImage(int32_t) const override { return nullptr; }
    bool hasImage(int32_t) const override { return false; }
    int32_t flagIndex(const os::String&) const override { return -1; }
    void assignCountryImages(const os::String*, uint32_t) override {}
    const os::Vector<int32_t>& poiNumbers() const override { return m_numbers; }
    bool currentLayout(ScreenKey&) const override { return false; }

private:
    // The style text the skin tool writes for the day variant.
    static std::string styleText()
    {
        // KESTRUN_SOURCE_DIR is a string literal joined in at compile time, and the quotes around
        // the path let it contain spaces. The script writes to sys.stdout.buffer so that the bytes
        // arrive without passing through a text encoding.
        std::string command = "cd '" KESTRUN_SOURCE_DIR "/tools' && python3 -c "
                              "\"import make_skin, sys; sys.stdout.buffer.write(make_skin.style_text(False))\"";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            std::abort();
        std::string text;
        char buffer[4096];
        size_t n;
        // Appends by count, so zero bytes survive, and reads to the end before pclose, which waits
        // for the script to finish.
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, n);
        // pclose returns the exit status. A script that fails after printing part of the text is
        // caught here, as is one that prints nothing.
        if (pclose(pipe) != 0 || text.empty())
            std::abort();
        return text;
    }

    std::string m_regular;
    std::string m_bold;
    std::string m_style;
    os::Vector<int32_t> m_numbers;
};

void styleLoadOurs(benchmark::State& state)
{
    BuiltInStyle source;
    for (auto _ : state) {
        // A failed load stops the program, so a broken style cannot pass for a fast one. Only the
        // loads are timed; the release comes once, after the loop.
        if (!SkinStyle::load(source))
            std::abort();
    }
    SkinStyle::releaseCurrent();
}

// Two columns of 20 rows make 40 slots, so the 200 names go over the screen five times. Name 43
// gets x = 240 and y = (21 % 20) * 40 = 40, the same slot as name 3. All slots lie within 480 x
// 800.
gfx::Rect screenSlot(size_t i)
{
    int32_t x = int32_t(i % 2) * 240;
    int32_t y = int32_t((i / 2) % 20) * 40;
    return {x, y, x + 200, y + 40};
}

void textScreenOurs(benchmark::State& state)
{
    static const std::string regular = readAll(fontPath);
    std::vector<std::u16string> names = streetNames();
    FontSet set(new OwningStream(regular), new OwningStream(regular));
    FontSpec spec;
    spec.pixelSize = 13;
    Font* font = set.getFont(spec);
    os::Canvas canvas(os::format32, 480, 800);
    TextLayout layout;
    for (auto _ : state) {
        // Clearing the canvas is part of the timed frame, here and in the HarfBuzz case, so that
        // both draw on white each time.
        canvas.fill(0xFFFFFFFF);
        for (size_t i = 0; i < names.size(); ++i)
            layout.draw(canvas, screenSlot(i), *font, 0xFF000000, 0, 0,
                        TextSpan{names[i].data(), names[i].data() + names[i].size()}, 0);
        benchmark::DoNotOptimize(canvas.pixels());
    }
}

void textScreenHarfBuzz(benchmark::State& state)
{
    std::vector<std::u16string> names = streetNames();
    const benchglyph::PeerFont peer(fontPath, 13);
    FT_Face face = peer.face;
    hb_font_t* font = peer.font;
    hb_buffer_t* buffer = peer.buffer;
    // Lives outside the loop, so a glyph is rendered the first time it is met and later frames
    // only blend it.
    std::unordered_map<uint32_t, benchglyph::PeerGlyph> glyphs;
    // FreeType gives the ascender in 64ths of a pixel; the shift makes whole pixels, for example
    // 832 to 13.
    const int32_t baselineOffset = int32_t(face->size->metrics.ascender >> 6);
    std::vector<uint32_t> canvas(480 * 800);
    for (auto _ : state) {
        std::fill(canvas.begin(), canvas.end(), 0xFFFFFFFF);
        for (size_t n = 0; n < names.size(); ++n) {
            const std::u16string& name = names[n];
            hb_buffer_clear_contents(buffer);
            hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(name.data()), int(name.size()), 0,
                                int(name.size()));
            hb_buffer_guess_segment_properties(buffer);
            hb_shape(font, buffer, nullptr, 0);
            unsigned int count = 0;
            // After shaping, the codepoint field holds a glyph index of the font and no longer a
            // character, which is what glyphOf needs.
            hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
            hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
            gfx::Rect slot = screenSlot(n);
            // The pen stays in 64ths, so fractions of advances add up along the name instead of
            // being rounded at each glyph; column 240 starts at 15360.
            int32_t pen = slot.minX * 64;
            int32_t baseline = slot.minY + baselineOffset;
            for (unsigned int i = 0; i < count; ++i) {
                const benchglyph::PeerGlyph& g = benchglyph::glyphOf(face, glyphs, infos[i].codepoint);
                // The offsets shift this glyph alone and leave the pen where it is. The vertical
                // one is subtracted because HarfBuzz counts upwards and the canvas rows count
                // downwards.
                int32_t x0 = (pen + positions[i].x_offset) / 64 + g.left;
                int32_t y0 = baseline - positions[i].y_offset / 64 + g.top;
                for (int32_t r = 0; r < g.rows; ++r) {
                    int32_t y = y0 + r;
                    // Clips to the slot. Together with the column test below, this also keeps the
                    // index into the canvas in range, since a long name or a tall glyph can reach
                    // past its box.
                    if (y < slot.minY || y >= slot.maxY)
                        continue;
                    for (int32_t c = 0; c < g.width; ++c) {
                        int32_t x = x0 + c;
                        uint32_t a = g.coverage[size_t(r) * size_t(g.width) + size_t(c)];
                        if (a == 0 || x < slot.minX || x >= slot.maxX)
                            continue;
                        uint32_t& d = canvas[size_t(y) * 480 + size_t(x)];
                        // The text is black, so it adds no colour and the background is only
                        // scaled by 256 - a. White under a coverage of 128 becomes 255 * 128 >> 8
                        // = 127, and under 255 it becomes 0. Red and blue share one
                        // multiplication: the gap between them takes the overflow, which the mask
                        // then removes.
                        uint32_t n2 = 256 - a;
                        uint32_t rb = ((d & 0xFF00FF) * n2 >> 8) & 0xFF00FF;
                        uint32_t gg = ((d & 0xFF00) * n2 >> 8) & 0xFF00;
                        d = 0xFF000000 | rb | gg;
                    }
                }
                pen += positions[i].x_advance;
            }
        }
        benchmark::DoNotOptimize(canvas.data());
    }
}

void longParagraphOurs(benchmark::State& state)
{
    static const std::string regular = readAll(fontPath);
    FontSet set(new OwningStream(regular), new OwningStream(regular));
    FontSpec spec;
    spec.pixelSize = 13;
    Font* font = set.getFont(spec);
    std::u16string paragraph;
    // The sentence has 59 characters, so 339 copies give 20,001 and the resize cuts off just the
    // final space.
    while (paragraph.size() < 20000)
        paragraph += u"Hauptstraße and Main Street meet at the old market square; ";
    paragraph.resize(20000);
    TextLayout layout;
    for (auto _ : state) {
        // Set anew on every pass so that each measurement starts from a width of 200, whatever the
        // last one left in size.
        Size size{200, 0};
        layout.measure(TextSpan{paragraph.data(), paragraph.data() + paragraph.size()}, *font, size, 0);
        benchmark::DoNotOptimize(size);
    }
}

}  // namespace

BENCHMARK(textScreenOurs)->Name("TextScreen/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(textScreenHarfBuzz)->Name("TextScreen/harfbuzz")->Unit(benchmark::kMillisecond);
BENCHMARK(longParagraphOurs)->Name("LongParagraph/ours")->Unit(benchmark::kMillisecond);
// No unit is given, so these two are reported in nanoseconds, for all 200 names together.
BENCHMARK(measureRunOurs)->Name("MeasureRun/ours");
BENCHMARK(measureRunHarfBuzz)->Name("MeasureRun/harfbuzz");
BENCHMARK(styleLoadOurs)->Name("StyleLoad/ours")->Unit(benchmark::kMillisecond);
