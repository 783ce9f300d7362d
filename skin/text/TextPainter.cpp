/*
 * Lays out text within a box, as one line or wrapped, and either measures it or draws it through
 * the font. Measuring and wrapped drawing share wrapText, which walks the text line by line and
 * lets a flag decide whether lines are drawn or just added up. Spans are cut at their first 0
 * before the font sees them. alignTextRect measures first and returns a shifted box, which a
 * caller can then pass to draw. Coordinates are summed in 64 bits and clamped on the way back to
 * 32.
 */
#include "skin/text/TextPainter.h"

#include "gfx/Canvas.h"
#include "skin/text/Font.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>

namespace {

int32_t painterClamp(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

// The break character starts the next piece instead of ending the last one, so "well-known" splits
// into "well" and "-known".
bool isWrapBreak(os::Char c)
{
    return c == u'\t' || c == u'\r' || c == u'\n' || c == u'-' || c == u' ';
}

}  // namespace

TextSpan TextSpan::toTerminator() const
{
    if (!begin || end <= begin)
        return {begin, begin};
    const os::Char* p = begin;
    while (p < end && *p != 0)
        ++p;
    return {begin, p};
}

TextPainter::~TextPainter() = default;

void TextPainter::measure(const TextSpan& span, Font& font, Size& size, uint32_t flags)
{
    TextSpan text = span.toTerminator();
    if (text.isEmpty()) {
        size = {0, 0};
        return;
    }
    if (flags & TextFlags::oneLine) {
        size = font.measureText(text.begin, text.length(), true);
        return;
    }
    gfx::Rect box{0, 0, size.width, size.height};
    // On entry box.maxX is the wrapping limit. If not even one character fits, the box stays
    // untouched and the caller gets its own size back.
    wrapText(measuringCanvas(), font, box, text.begin, text.end, flags | TextFlags::measureOnly, 0, 0, 0,
             !(flags & TextFlags::breakLongWords));
    size = {painterClamp(int64_t(box.maxX) - box.minX), painterClamp(int64_t(box.maxY) - box.minY)};
}

void TextPainter::draw(os::Canvas& canvas, const gfx::Rect& box, Font& font, uint32_t colour, uint32_t shadowColour,
                       uint32_t outlineColour, const TextSpan& span, uint32_t flags)
{
    TextSpan text = span.toTerminator();
    if (text.isEmpty())
        return;
    if (flags & TextFlags::oneLine) {
        font.drawTextInRect(canvas, text.begin, text.length(), box, flags, colour, shadowColour, outlineColour);
        return;
    }
    // wrapText overwrites the box's far edges, so it works on a copy.
    gfx::Rect copy = box;
    wrapText(canvas, font, copy, text.begin, text.end, flags & ~TextFlags::measureOnly, colour, shadowColour,
             outlineColour, false);
}

void TextPainter::wrapText(os::Canvas& canvas, Font& font, gfx::Rect& box, const os::Char* begin,
                           const os::Char* end, uint32_t flags, uint32_t colour, uint32_t shadowColour,
                           uint32_t outlineColour, bool growToWord)
{
    if (!begin || end <= begin)
        return;
    int64_t W = int64_t(box.maxX) - box.minX;
    int64_t H = std::max<int64_t>(int64_t(box.maxY) - box.minY, 0);
    int64_t widest = 0;
    int64_t y = 0;
    bool measuring = flags & TextFlags::measureOnly;
    bool grow = measuring && growToWord;
    // Leading blank lines and spaces take no height; a leading tab stays. Text made of nothing
    // else leaves n at 0 and a box of zero size.
    while (begin < end && (*begin == u'\r' || *begin == u'\n' || *begin == u' '))
        ++begin;
    uint32_t n = uint32_t(end - begin);
    // The extra entry holds the pen position after the last character, so xAt(end) is valid.
    std::unique_ptr<CharPosition[]> positions(new CharPosition[n + 1]);
    font.charPositions(begin, begin, n, positions.get());
    if (n > 0) {
        int32_t after = painterClamp(int64_t(positions[n - 1].x) + positions[n - 1].advance);
        positions[n] = {after, after, 0};
    } else {
        positions[0] = {0, 0, 0};
    }
    auto xAt = [&](const os::Char* p) { return int64_t(positions[p - begin].x); };
    auto drawLine = [&](const os::Char* from, const os::Char* to, int64_t h) {
        gfx::Rect line{box.minX, painterClamp(box.minY + y), box.maxX, painterClamp(box.minY + y + h)};
        font.drawTextInRect(canvas, from, uint32_t(to - from), line, flags, colour, shadowColour, outlineColour);
    };
    const os::Char* lineStart = begin;
    while (lineStart < end) {
        const os::Char* wordEnd = lineStart + 1;
        while (wordEnd < end && !isWrapBreak(*wordEnd))
            ++wordEnd;
        Size word = font.measureText(lineStart, uint32_t(wordEnd - lineStart), true);
        if (word.width > W) {
            // The wide word takes a line of its own, and later lines wrap at the new width: a word
            // of 70 in a box of 50 makes W 70.
            if (grow) {
                W = word.width;
                widest = word.width;
                y += word.height;
                lineStart = wordEnd;
            } else {
                int64_t origin = xAt(lineStart);
                uint32_t count = 0;
                while (lineStart + count < end &&
                       std::llabs(int64_t(positions[lineStart + count - begin].inkRight) - origin) <= W)
                    ++count;
                // Without a character that fits, lineStart would never advance and the loop would
                // not end.
                if (count == 0)
                    return;
                widest = std::max<int64_t>(
                    widest, std::llabs(int64_t(positions[lineStart + count - 1 - begin].inkRight) - origin));
                if (!measuring)
                    drawLine(lineStart, lineStart + count, word.height);
                y += word.height;
                lineStart += count;
            }
        } else {
            const os::Char* lineEnd = wordEnd;
            if (wordEnd < end && *wordEnd != u'\r' && *wordEnd != u'\n') {
                // With characters 10 wide and W 55, "ab cd ef" records the break at 50, passes the
                // limit at 60 and ends the line after "cd". The test for q == end comes first, so
                // the character at end is not read.
                for (const os::Char* q = wordEnd + 1;; ++q) {
                    // Either drawing direction: the distance between the pens.
                    int64_t width = std::llabs(xAt(q) - xAt(lineStart));
                    bool stop = q == end || *q == u'\r' || *q == u'\n';
                    if (width > W)
                        break;
                    if (stop) {
                        lineEnd = q;
                        break;
                    }
                    if (isWrapBreak(*q))
                        lineEnd = q;
                }
            }
            Size line = font.measureText(lineStart, uint32_t(lineEnd - lineStart), true);
            // The pens' distance in the whole text can be less than the line drawn on its own
            // (right-to-left letters joined and reordered): a line wider than the box ends at
            // an earlier break when it has one.
            while (line.width > W) {
                const os::Char* earlier = lineEnd - 1;
                while (earlier > lineStart + 1 && !isWrapBreak(*earlier))
                    --earlier;
                // No usable earlier break is left, so the line stays wider than the box.
                if (earlier <= lineStart + 1)
                    break;
                lineEnd = earlier;
                line = font.measureText(lineStart, uint32_t(lineEnd - lineStart), true);
            }
            widest = std::max<int64_t>(widest, line.width);
            if (!measuring)
                drawLine(lineStart, lineEnd, line.height);
            y += line.height;
            lineStart = lineEnd;
        }
        // The line that crosses the bottom edge is still drawn: with H 30 and lines of 20, the
        // second line is the last.
        if (!measuring && y >= H)
            break;
        while (lineStart < end && *lineStart == u' ')
            ++lineStart;
        if (lineStart < end && *lineStart == u'\r')
            ++lineStart;
        // Of two line feeds in a row the first is kept, and the next pass lays it out as an empty
        // line. "a\n\nb" thus takes three lines.
        if (lineStart < end && *lineStart == u'\n' && !(lineStart + 1 < end && lineStart[1] == u'\n'))
            ++lineStart;
        while (lineStart < end && *lineStart == u' ')
            ++lineStart;
    }
    box.maxX = painterClamp(box.minX + widest);
    box.maxY = painterClamp(box.minY + y);
}

// Ignores the caller's shadow and outline colours. The qualified call is needed, since a plain
// draw would call this override again.
void OutlinedTextPainter::draw(os::Canvas& canvas, const gfx::Rect& box, Font& font, uint32_t colour, uint32_t,
                               uint32_t, const TextSpan& text, uint32_t flags)
{
    TextPainter::draw(canvas, box, font, colour, 0, m_outlineColour, text, flags);
}

os::Canvas& measuringCanvas()
{
    static os::Canvas canvas(os::format32, 1, 1);
    return canvas;
}

// The call is virtual, so an OutlinedTextPainter still draws its outline here.
void drawTextDefault(TextPainter& painter, os::Canvas& canvas, const gfx::Rect& box, Font& font, uint32_t colour,
                     const TextSpan& text, uint32_t flags)
{
    painter.draw(canvas, box, font, colour, 0, 0, text, flags);
}

void alignTextRect(gfx::Rect& out, const gfx::Rect& box, TextPainter& painter, Font& font, const TextSpan& text,
                   uint32_t flags)
{
    out = box;
    if (flags & (TextFlags::centreY | TextFlags::bottom)) {
        int32_t height = std::max(out.height(), 0);
        Size size{std::max(out.width(), 0), height};
        painter.measure(text, font, size, flags);
        int64_t d = int64_t(height) - size.height;
        if (d < 0) {
            // Text taller than the box gives up the part of a line left over at the box's height.
            // Height 50, text 80 and L 20 give d = -30, which becomes 10 and leaves room for two
            // whole lines.
            int64_t L = font.lineHeight();
            d = L > 0 ? ((d % L) + L) % L : 0;
        }
        if (d != 0) {
            if (flags & TextFlags::centreY) {
                out.minY = painterClamp(out.minY + d / 2);
                // An odd d puts the extra unit at the bottom: 5 moves the top by 2 and the bottom
                // by 3.
                out.maxY = painterClamp(out.maxY - (d - d / 2));
            } else {
                out.minY = painterClamp(out.minY + d);
            }
        }
    }
    if (flags & TextFlags::centreX) {
        int32_t W = std::max(out.width(), 0);
        Size size{W, std::max(out.height(), 0)};
        painter.measure(text, font, size, flags);
        if (size.width < W) {
            // Rounds the left margin up: W 100 and text 51 give 25. The right edge is counted from
            // the new minX, so this order matters.
            out.minX = painterClamp(int64_t(out.minX) + (int64_t(W) - size.width + 1) / 2);
            out.maxX = painterClamp(int64_t(out.minX) + size.width);
        }
    }
}
