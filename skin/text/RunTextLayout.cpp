/*
 * Lays out lines in which highlighted ranges use a bold font or other colours. hasStyles decides
 * on each call: without styles the work goes to TextLayout, otherwise buildRuns cuts the line into
 * runs of one font and one colour. Measuring and drawing cut the line the same way, so it gets the
 * width it is later drawn with. The runs live in two member buffers that the next buildRuns call
 * overwrites. drawLine places the row of runs, draws it from left to right and hands what is left
 * of the justifying pixels from run to run.
 */
#include "skin/text/RunTextLayout.h"

#include "gfx/Canvas.h"
#include "skin/text/Font.h"
#include "skin/text/FontSet.h"

#include <algorithm>
#include <limits>

namespace {

int32_t runLayoutClamp(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

bool hasRange(const TextRanges& list)
{
    return list.count() > 0;
}

int32_t runWidth(const TextRun& run)
{
    if (!run.font || run.end <= run.begin)
        return 0;
    return run.font->measureText(run.begin, uint32_t(run.end - run.begin), true).width;
}

// The bold font keeps the size and smoothing of the given one; when the set has none, the text
// stays in its own font instead of vanishing.
Font* boldFontOf(Font* font)
{
    if (!font)
        return nullptr;
    FontSpec spec;
    spec.pixelSize = font->pixelSize();
    spec.bold = 1;
    spec.smoothing = font->smoothing();
    spec.outlineWidth = 1;
    Font* bold = font->fontSet().getFont(spec);
    return bold ? bold : font;
}

}  // namespace

RunTextLayout::~RunTextLayout() = default;

bool RunTextLayout::hasStyles() const
{
    if (!m_highlights)
        return false;
    if (hasRange(m_highlights->bold()))
        return true;
    // Colour ranges count for nothing without a colour table, so a text that has just those takes
    // the plain path.
    if (!m_rangeColours)
        return false;
    for (uint32_t k = 0; k < TextHighlights::colourCount; ++k)
        if (hasRange(m_highlights->lists[k]))
            return true;
    return false;
}

// Cuts the runs at the borders of one list's ranges and restyles the pieces inside; the pieces
// outside keep the style of earlier passes. The ranges must be in ascending order, as the index
// never goes back, and the two vectors must differ, as the target is emptied first. With
// lineOffset 10, a range from 12 to 14 cuts a run of 6 characters into 0 to 2, 2 to 4 (restyled)
// and 4 to 6.
void RunTextLayout::splitRuns(const os::Vector<TextRun>& from, os::Vector<TextRun>& into, const TextRanges& list,
                              int64_t lineOffset, bool bold, uint32_t colour)
{
    into.resize(0);
    const uint32_t n = list.count();
    uint32_t index = 0;
    for (const TextRun& run : from) {
        // Offsets from the run's line start; the line starts at lineOffset of the text.
        const os::Char* lineBegin = from[0].begin;
        int64_t pos = run.begin - lineBegin;
        const int64_t runEnd = run.end - lineBegin;
        TextRun styled = run;
        if (bold)
            styled.font = boldFontOf(run.font);
        else
            styled.colour = colour;
        while (index < n) {
            int64_t start = int64_t(list.starts[index]) - lineOffset;
            int64_t end = int64_t(list.ends[index]) - lineOffset;
            if (start >= runEnd)
                break;
            // Ranges wholly behind, and inverted ones, colour nothing.
            if (end <= pos || end <= start) {
                ++index;
                continue;
            }
            start = std::max(start, pos);
            const int64_t clippedEnd = std::min(end, runEnd);
            if (start > pos) {
                TextRun before = run;
                before.begin = lineBegin + pos;
                before.end = lineBegin + start;
                into.push_back(before);
            }
            TextRun inside = styled;
            inside.begin = lineBegin + start;
            inside.end = lineBegin + clippedEnd;
            into.push_back(inside);
            pos = clippedEnd;
            // A range that reaches beyond this run keeps its index, so the next run carries on
            // with it.
            if (end > runEnd)
                break;
            ++index;
        }
        if (pos < runEnd) {
            TextRun after = run;
            after.begin = lineBegin + pos;
            into.push_back(after);
        }
    }
}

const os::Vector<TextRun>& RunTextLayout::buildRuns(const os::Char* lineBegin, const os::Char* lineEnd,
                                                     const TextRun& base)
{
    // A null end means the line runs to the terminator.
    if (!lineEnd) {
        lineEnd = lineBegin;
        while (lineBegin && *lineEnd)
            ++lineEnd;
    }
    m_runs[0].resize(0);
    m_runs[1].resize(0);
    if (!lineBegin || lineEnd <= lineBegin)
        return m_runs[1];
    TextRun whole = base;
    whole.begin = lineBegin;
    whole.end = lineEnd;
    whole.reserved = 0;
    m_runs[0].push_back(whole);
    // The ranges count from the start of the whole text, the runs from the start of the line;
    // without an origin the line itself is taken as the start.
    const int64_t lineOffset = m_textOrigin ? int64_t(lineBegin - m_textOrigin) : 0;
    if (!m_highlights) {
        m_runs[1].push_back(whole);
        return m_runs[1];
    }
    splitRuns(m_runs[0], m_runs[1], m_highlights->bold(), lineOffset, true, 0);
    if (!m_rangeColours)
        return m_runs[1];
    // The passes swap the two buffers: the bold pass filled m_runs[1], even k reads it and writes
    // m_runs[0], odd k goes back. The result is in m_runs[1] as long as colourCount is even. Where
    // ranges of two lists overlap, the later list's colour wins.
    for (uint32_t k = 0; k < TextHighlights::colourCount; ++k) {
        const bool even = k % 2 == 0;
        splitRuns(m_runs[even ? 1 : 0], m_runs[even ? 0 : 1], m_highlights->lists[k], lineOffset, false,
                  m_rangeColours[k]);
    }
    return m_runs[1];
}

Size RunTextLayout::measureRuns(const os::Vector<TextRun>& runs)
{
    int64_t width = 0;
    int32_t height = 0;
    for (const TextRun& run : runs) {
        if (!run.font || run.end <= run.begin)
            continue;
        Size size = run.font->measureText(run.begin, uint32_t(run.end - run.begin), true);
        // Widths are added up in 64 bits and clamped once at the end; the height is that of the
        // tallest run.
        width += size.width;
        height = std::max(height, size.height);
    }
    return {runLayoutClamp(width), height};
}

void RunTextLayout::measureRun(Font& font, const os::Char* begin, const os::Char* end, Size& size)
{
    if (!hasStyles()) {
        TextLayout::measureRun(font, begin, end, size);
        return;
    }
    if (!begin || end <= begin) {
        size = {0, 0};
        return;
    }
    TextRun base;
    base.font = &font;
    size = measureRuns(buildRuns(begin, end, base));
}

void RunTextLayout::findBreak(const os::Char* lineBegin, const os::Char*& pos)
{
    // Goes back from pos to the nearest place behind a break character, which therefore stays on
    // the upper line. In "abc-defg" with pos at 6 the new pos is 4, leaving "abc-". Without such a
    // character pos is unchanged.
    for (const os::Char* q = pos; q > lineBegin; --q)
        if (isBreakChar(charAt(q - 1))) {
            pos = q;
            return;
        }
}

bool RunTextLayout::isBreakChar(os::Char ch)
{
    return TextLayout::isBreakChar(ch) || ch == u'-';
}

void RunTextLayout::drawLineFitted(os::Canvas& canvas, int32_t x, int32_t y, int32_t right, Font& font,
                                   uint32_t colour, uint32_t shadowColour, uint32_t outlineColour,
                                   const os::Char* lineBegin, const os::Char* lineEnd, uint32_t flags)
{
    drawLine(canvas, x, y, right, font, colour, shadowColour, outlineColour, lineBegin, lineEnd, flags);
}

void RunTextLayout::drawLine(os::Canvas& canvas, int32_t x, int32_t y, int32_t right, Font& font, uint32_t colour,
                             uint32_t shadowColour, uint32_t outlineColour, const os::Char* lineBegin,
                             const os::Char* lineEnd, uint32_t flags)
{
    if (!hasStyles()) {
        // The base class has to be named here: the plain call would reach this class's override,
        // which leads straight back.
        TextLayout::drawLineFitted(canvas, x, y, right, font, colour, shadowColour, outlineColour, lineBegin,
                                   lineEnd, flags);
        return;
    }
    if (!lineBegin || lineEnd <= lineBegin)
        return;
    gfx::Rect pen{x, y, right, runLayoutClamp(int64_t(y) + font.lineHeight())};
    const int64_t penWidth = int64_t(right) - x;
    uint32_t extra = 0;
    uint32_t spaces = 0;
    if (flags & TextFlags::justify) {
        // Trailing blanks go before the runs are built, so they neither widen the line nor count
        // among the spaces that share the spare width.
        while (lineEnd > lineBegin && Font::isSpaceChar(lineEnd[-1]))
            --lineEnd;
        if (lineEnd == lineBegin)
            return;
    }
    TextRun base;
    base.font = &font;
    base.colour = colour;
    const os::Vector<TextRun>& runs = buildRuns(lineBegin, lineEnd, base);
    constexpr uint32_t placing = TextFlags::justify | TextFlags::centreX | TextFlags::alignRight | TextFlags::centreY |
                                 TextFlags::bottom;
    // Horizontally justify comes before centring and centring before right alignment; the vertical
    // placing is chosen apart from that. A left-aligned line at the top needs no measuring.
    if (flags & placing) {
        const Size total = measureRuns(runs);
        if (flags & TextFlags::justify) {
            const int64_t spare = penWidth - total.width;
            for (const os::Char* p = lineBegin; p < lineEnd; ++p)
                spaces += Font::isSpaceChar(*p) ? 1 : 0;
            // Half the line or more to spare, or fewer than two spaces: left-aligned.
            extra = spare <= 0 || spare * 2 >= penWidth || spaces < 2 ? 0 : uint32_t(spare);
        } else if (flags & TextFlags::centreX) {
            // A line wider than its room gets a negative offset and sticks out on both sides: 120
            // pixels in 100 start 10 further left.
            pen.minX = runLayoutClamp(pen.minX + (penWidth - total.width) / 2);
        } else if (flags & TextFlags::alignRight) {
            pen.minX = runLayoutClamp(pen.minX + penWidth - total.width);
        }
        const int32_t lineHeight = font.lineHeight();
        if (flags & TextFlags::centreY)
            pen.minY += (lineHeight - total.height) / 2;
        else if (flags & TextFlags::bottom)
            pen.minY += lineHeight - total.height;
    }
    // extra and spaces are passed by reference and shrink with each justified run, so the runs
    // have to be drawn in line order. The pixels a run used up push the next one to the right.
    for (const TextRun& run : runs) {
        const int32_t w = runWidth(run);
        const int32_t used = drawRunJustified(run, canvas, pen, extra, spaces);
        pen.minX = runLayoutClamp(int64_t(pen.minX) + w + used);
    }
}

int32_t RunTextLayout::drawRunJustified(const TextRun& run, os::Canvas& canvas, const gfx::Rect& pen,
                                        uint32_t& extra, uint32_t& spaces)
{
    if (!run.font || run.end <= run.begin)
        return 0;
    Font& font = *run.font;
    if (extra < 1 || spaces == 0) {
        font.drawTextInRectPlain(canvas, run.begin, uint32_t(run.end - run.begin), pen, 0, run.colour);
        return 0;
    }
    int64_t x = pen.minX;
    int64_t used = 0;
    const os::Char* segment = run.begin;
    while (segment < run.end) {
        if (spaces == 0) {
            gfx::Rect at{runLayoutClamp(x), pen.minY, pen.maxX, pen.maxY};
            font.drawTextInRectPlain(canvas, segment, uint32_t(run.end - segment), at, 0, run.colour);
            break;
        }
        // A piece is a word with the one blank that ends it, so a second blank in a row forms a
        // piece of its own.
        const os::Char* end = segment;
        while (end < run.end && !Font::isSpaceChar(*end))
            ++end;
        if (end < run.end)
            ++end;
        gfx::Rect at{runLayoutClamp(x), pen.minY, pen.maxX, pen.maxY};
        const uint32_t length = uint32_t(end - segment);
        font.drawTextInRectPlain(canvas, segment, length, at, 0, run.colour);
        // The share is taken anew from what is left, which hands the rounding remainder to later
        // pieces: 30 pixels over 4 spaces go out as 7, 7, 8 and 8.
        const uint32_t share = extra / spaces;
        extra -= share;
        spaces -= 1;
        used += share;
        x += font.measureText(segment, length, true).width + share;
        segment = end;
    }
    return runLayoutClamp(used);
}
