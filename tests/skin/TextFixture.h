/*
 * Gives the text tests fonts, a style and canvases built the same way every time. The font files
 * are read once into static strings; each font set gets new streams over those bytes, and the font
 * helpers each keep one static set, so fonts of different kinds never share a set. The canvas
 * helpers work on whole 32-bit pixels, which lets a test compare a drawing with another drawing,
 * look for its ink or turn it into hex. That hex can be held against the output of the Python
 * script that drawingPeers runs.
 */
#pragma once

#include "gfx/Canvas.h"
#include "os/text/Locale.h"
#include "skin/SkinStyle.h"
#include "skin/text/Font.h"
#include "skin/text/FontSet.h"
#include "tests/skin/StyleSource.h"
#include "tests/skin/TextPeers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// DejaVu fonts for the text drawing and layout tests, and small canvas helpers.
namespace textfixture {

inline const std::string& regularFontBytes()
{
    // Read at the first call and kept until the program ends, so a test can build many font sets
    // without going back to the disk.
    static const std::string bytes = readFileBytes(textpeers::dejaVu);
    return bytes;
}

inline const std::string& boldFontBytes()
{
    static const std::string bytes = readFileBytes(textpeers::dejaVuBold);
    return bytes;
}

inline FontSet* newFontSet()
{
    // The caller owns the set. ProbedFont holds it in a unique_ptr, while the static helpers below
    // keep theirs for the whole run.
    return new FontSet(new OwnedBytesStream(regularFontBytes()), new OwnedBytesStream(boldFontBytes()));
}

inline FontSpec fontSpec(uint32_t size, uint8_t smoothing = 1, uint32_t outline = 1)
{
    FontSpec s;
    s.pixelSize = size;
    s.bold = 0;
    s.smoothing = smoothing;
    s.outlineWidth = outline;
    return s;
}

// Left-to-right smoothed fonts, one set for the whole test binary.
inline Font& dejaVu(uint32_t size)
{
    static FontSet* set = newFontSet();
    return *set->getFont(fontSpec(size));
}

// 1-bit fonts.
inline Font& dejaVuMono(uint32_t size)
{
    static FontSet* set = newFontSet();
    return *set->getFont(fontSpec(size, 0));
}

// Fonts made while the interface language is Arabic: right-to-left paragraphs.
inline Font& dejaVuRightToLeft(uint32_t size)
{
    // A set of its own keeps these fonts apart from those dejaVu hands out for the same size.
    static FontSet* set = newFontSet();
    os::Locale* locale = os::Locale::instance();
    uint16_t language = locale->languageId();
    locale->setLanguage(1025);
    Font& font = *set->getFont(fontSpec(size));
    // The language is changed only while the font is made; putting it back keeps later tests in
    // the language they started with.
    locale->setLanguage(language);
    return font;
}

// Makes a style of the DejaVu faces with the extra style lines current.
inline bool loadTextStyle(const std::string& lines)
{
    StyleSource source;
    source.files["Font.ttf"] = regularFontBytes();
    source.files["FontBD.ttf"] = boldFontBytes();
    // The lines are joined directly to the polygons heading, so a non-empty argument must end with
    // a line end, or its last line would run into that heading.
    source.dayStyle = "Kestrun Skin Version 1.8\n" + lines +
                      "polygons\n1 1 -1 FFFFFF 000000 000000 000000 FFFFFF\n"
                      "polylines\n1 1 0 0 solid 1 000000 0 none none\n"
                      "points\n1 1 -1 -1 -1 -1 -1 -1 true true none\n";
    SkinStyle::setVariant(true);
    return SkinStyle::load(source);
}

inline std::u16string u16(const std::string& utf8)
{
    return textpeers::fromUtf8(utf8);
}

inline std::unique_ptr<os::Canvas> whiteCanvas(int32_t width, int32_t height)
{
    auto canvas = std::make_unique<os::Canvas>(os::format32, width, height);
    canvas->fill(0xFFFFFFFF);
    return canvas;
}

inline uint32_t pixelAt(os::Canvas& canvas, int32_t x, int32_t y)
{
    // Does no range check itself: x and y must lie within the canvas.
    return canvas.row(y)[x];
}

inline bool samePixels(os::Canvas& a, os::Canvas& b)
{
    // Sizes are compared first, so that the loops read only pixels both canvases have.
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    for (int32_t y = 0; y < a.height(); ++y)
        for (int32_t x = 0; x < a.width(); ++x)
            if (a.row(y)[x] != b.row(y)[x])
                return false;
    return true;
}

// Columns [first, last] that hold a pixel other than the background, or {-1, -1}.
inline std::pair<int32_t, int32_t> inkColumns(os::Canvas& canvas, uint32_t background = 0xFFFFFFFF)
{
    int32_t first = -1, last = -1;
    for (int32_t x = 0; x < canvas.width(); ++x)
        for (int32_t y = 0; y < canvas.height(); ++y)
            if (canvas.row(y)[x] != background) {
                if (first < 0)
                    first = x;
                // Columns are visited from left to right, so last ends at the rightmost one with
                // ink, while first is set only once.
                last = x;
                break;
            }
    return {first, last};
}

// The same scan with the axes swapped: the first and last row with ink, or {-1, -1} for a blank
// canvas.
inline std::pair<int32_t, int32_t> inkRows(os::Canvas& canvas, uint32_t background = 0xFFFFFFFF)
{
    int32_t first = -1, last = -1;
    for (int32_t y = 0; y < canvas.height(); ++y)
        for (int32_t x = 0; x < canvas.width(); ++x)
            if (canvas.row(y)[x] != background) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
    return {first, last};
}

// Eight digits a pixel, lowest byte first, row by row with no separators: 0xFFFFFF00 becomes
// 00ffffff.
inline std::string canvasHex(os::Canvas& canvas)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int32_t y = 0; y < canvas.height(); ++y)
        for (int32_t x = 0; x < canvas.width(); ++x) {
            uint32_t p = canvas.row(y)[x];
            for (int k = 0; k < 4; ++k) {
                uint8_t byte = uint8_t(p >> (8 * k));
                out.push_back(digits[byte >> 4]);
                out.push_back(digits[byte & 15]);
            }
        }
    return out;
}

inline std::string drawingPeers(const std::string& arguments)
{
    std::string command = std::string(KESTRUN_PEER_PYTHON) + " '" KESTRUN_SOURCE_DIR
                          "/tests/skin/peers/drawing_peers.py' " + arguments;
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    // pclose waits for the script to end. A failing exit status marks the test as failed but does
    // not stop it, and the output read so far is still returned.
    EXPECT_EQ(pclose(pipe), 0) << command;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

}  // namespace textfixture
