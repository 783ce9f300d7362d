/*
 * Breaks text into lines that fit a width and either measures the block or draws it line by line.
 * measure, measureExact and draw prepare a box and call layOut, which grows a line one character
 * at a time through measureRun, moves back to a break with findBreak and passes finished lines to
 * drawLineFitted. Lines can be narrowed by an indent beside the first or the last lines.
 * measureRun remembers the last run it measured, so beginText has to clear that memory before each
 * text.
 */
#include "skin/text/TextLayout.h"

#include "gfx/Canvas.h"
#include "os/text/Locale.h"
#include "skin/text/BidiText.h"
#include "skin/text/Font.h"

#include <algorithm>
#include <limits>

namespace {

int32_t layoutClamp(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

// The syllable rule's letter lists as the layout keeps them: three of the vowels are also
// no-break letters, so they never start a syllable.
bool isSyllableVowel(os::Char c)
{
    static const char16_t vowels[] = {u'e',    u'y',    u'u',    u'i',    u'o',    u'a',    0x043F, 0x0457,
                                      0x0405, 0x043F, 0x0457, 0x0405, 0x043F, 0x0457, 0x0405, 0x0457, 0x045E};
    return std::find(std::begin(vowels), std::end(vowels), c) != std::end(vowels);
}

bool isNoBreakLetter(os::Char c)
{
    return c == 0x043F || c == 0x0457 || c == 0x0405;
}

}  // namespace

TextLayout::~TextLayout() = default;

// The remembered run is known only by its font and addresses. A new text in the same buffer would
// match it and get the old width, so it is forgotten here.
void TextLayout::beginText(const TextSpan& text)
{
    m_textEnd = text.end;
    m_runFont = nullptr;
}

// size brings in the limits and takes out the result. A limit under 1 is raised to 1, and the
// canvas is only a placeholder, since layOut draws nothing when measuring.
void TextLayout::measure(const TextSpan& span, Font& font, Size& size, uint32_t)
{
    TextSpan text = span.toTerminator();
    if (text.isEmpty()) {
        size = {0, 0};
        return;
    }
    gfx::Rect box{0, 0, std::max(size.width, 1), std::max(size.height, 1)};
    layOut(measuringCanvas(), box, font, 0, 0, 0, text, true, 0);
    size = {layoutClamp(int64_t(box.maxX) - box.minX), layoutClamp(int64_t(box.maxY) - box.minY)};
}

void TextLayout::measureExact(const TextSpan& span, Font& font, Size& size, uint32_t)
{
    TextSpan text = span.toTerminator();
    if (text.isEmpty()) {
        size = {0, 0};
        return;
    }
    // The limits are used as given, so a width of 0 stays 0 where measure would raise it to 1.
    gfx::Rect box{0, 0, size.width, size.height};
    layOut(measuringCanvas(), box, font, 0, 0, 0, text, true, 0);
    size = {layoutClamp(int64_t(box.maxX) - box.minX), layoutClamp(int64_t(box.maxY) - box.minY)};
}

// Aligns first, because layOut starts at the top of the box it gets and leaves out lines that
// would pass its bottom.
void TextLayout::draw(os::Canvas& canvas, const gfx::Rect& box, Font& font, uint32_t colour, uint32_t shadowColour,
                      uint32_t outlineColour, const TextSpan& span, uint32_t flags)
{
    TextSpan text = span.toTerminator();
    if (text.isEmpty())
        return;
    gfx::Rect aligned;
    alignTextRect(aligned, box, *this, font, text, flags);
    layOut(canvas, aligned, font, colour, shadowColour, outlineColour, text, false, flags);
}

void TextLayout::measureRun(Font& font, const os::Char* begin, const os::Char* end, Size& size)
{
    if (!begin || end <= begin) {
        size = {0, 0};
        return;
    }
    // layOut asks for the same run with one more character each time. Adding a single advance
    // avoids measuring the whole line again at each step.
    if (m_runFont == &font && m_runBegin == begin) {
        if (m_runEnd == end) {
            size = {m_runWidth, font.lineHeight()};
            return;
        }
        const os::Char* added = end - 1;
        // Right-to-left letters can change shape beside a new neighbour, which alters widths
        // already summed, so those runs are measured afresh. Reading added - 1 stays inside the
        // run, because empty runs return early and are not remembered.
        if (m_runEnd == added && *added != 0 && !BidiText::isRightToLeft(added) &&
            !BidiText::isRightToLeft(added - 1)) {
            m_runWidth += font.glyph(*added).image.advanceX;
            m_runEnd = end;
            size = {m_runWidth, font.lineHeight()};
            return;
        }
    }
    size = font.measureText(begin, uint32_t(end - begin), true);
    // A 0 inside the run ends what measureText counts; such runs are not extended.
    bool terminated = std::find(begin, end, os::Char(0)) != end;
    m_runFont = terminated ? nullptr : &font;
    m_runBegin = begin;
    m_runEnd = end;
    m_runWidth = size.width;
}

// Whole lines only: 50 pixels at a line height of 16 hold 3. A negative box height counts as 0.
int32_t TextLayout::linesInHeight(const gfx::Rect& box, Font& font)
{
    int32_t lineHeight = font.lineHeight();
    if (lineHeight <= 0)
        return 0;
    return int32_t(std::max<int64_t>(int64_t(box.maxY) - box.minY, 0) / lineHeight);
}

bool TextLayout::isBreakChar(os::Char ch)
{
    return ch == u'\r' || ch == u'\n' || ch == u'\t' || ch == u' ';
}

// Walks back from pos to a place where the next line may start: a word's first character, one
// after a space, or a syllable. If none is found pos is unchanged, and the word is cut where the
// width ran out.
void TextLayout::findBreak(const os::Char* lineBegin, const os::Char*& pos)
{
    const os::Locale& locale = *os::Locale::instance();
    int64_t p = pos - lineBegin;
    auto at = [&](int64_t i) { return charAt(lineBegin + i); };
    while (p > 0) {
        os::Char current = at(p);
        os::Char previous = at(p - 1);
        if ((locale.isAlnum(current) && !locale.isAlnum(previous)) || previous == u' ') {
            pos = lineBegin + p;
            return;
        }
        bool shiftedRefused = false;
        os::Char c = locale.toLower(current);
        if (!isNoBreakLetter(c) && isSyllableVowel(c)) {
            int64_t q = p;
            os::Char before = locale.toLower(previous);
            // A consonant before the vowel moves to the next line with it. In "banana" with pos at
            // the last a, q becomes the n at index 4, giving "bana" and "na". The test on q - 2
            // keeps at least two characters on the first line.
            if (!isSyllableVowel(before) && !isNoBreakLetter(before))
                q = p - 1;
            if (q - 2 >= 0 && locale.isAlnum(at(q - 2)) && locale.isAlnum(at(q)) && locale.isAlnum(at(q + 1))) {
                pos = lineBegin + q;
                return;
            }
            shiftedRefused = q == p - 1;
        }
        p -= shiftedRefused ? 2 : 1;
    }
}

void TextLayout::drawLineFitted(os::Canvas& canvas, int32_t x, int32_t y, int32_t right, Font& font,
                                uint32_t colour, uint32_t shadowColour, uint32_t outlineColour,
                                const os::Char* lineBegin, const os::Char* lineEnd, uint32_t flags)
{
    if (!lineBegin || lineEnd <= lineBegin)
        return;
    int64_t room = int64_t(right) - x;
    const os::Char* end = lineEnd;
    Size fitted = font.measureText(lineBegin, uint32_t(end - lineBegin), true);
    // Drops characters from the end until the line fits. layOut accepts the first character of a
    // line even when it is too wide, and such a line ends up empty here and is not drawn.
    while (end > lineBegin && fitted.width > room) {
        --end;
        fitted = end > lineBegin ? font.measureText(lineBegin, uint32_t(end - lineBegin), true) : Size{};
    }
    if (end == lineBegin)
        return;
    gfx::Rect line{x, y, right, layoutClamp(int64_t(y) + fitted.height)};
    font.drawTextInRect(canvas, lineBegin, uint32_t(end - lineBegin), line, flags | TextFlags::oneLine | TextFlags::noClip,
                        colour, shadowColour, outlineColour);
}

// When measuring, box is rewritten with the extent found; when drawing it is only read.
void TextLayout::layOut(os::Canvas& canvas, gfx::Rect& box, Font& font, uint32_t colour, uint32_t shadowColour,
                        uint32_t outlineColour, const TextSpan& span, bool measureOnly, uint32_t flags)
{
    m_lineCount = 0;
    if (!span.begin || span.end < span.begin)
        return;
    beginText(span);
    const os::Char* begin = span.begin;
    const os::Char* end = span.end;
    const int64_t left = box.minX;
    const int64_t top = box.minY;
    const int64_t right = box.maxX;
    const int64_t W = right - left;
    const int64_t H = int64_t(box.maxY) - top;
    const os::Char* lineBegin = begin;
    const os::Char* pos = begin;
    int64_t y = 0;
    int64_t widest = 0;
    int64_t fullLines = 0;
    int64_t budget = 0;
    uint32_t mode = m_indentMode;
    // An indent taller than the box cannot stand beside the last lines only, so it is applied from
    // the first line instead.
    if (!measureOnly && m_indent.height > H && (mode & indentLastLines))
        mode = (mode & ~(indentFirstLines | indentLastLines)) | indentFirstLines;
    Size last;
    if (mode & indentLastLines) {
        measureRun(font, begin, end, last);
        if (last.height > 0) {
            int64_t n = (int64_t(m_indent.height) + last.height - 1) / last.height;
            if (linesInHeight(box, font) <= n)
                budget = -1;
            else
                budget = last.width - (W - m_indent.width) * n;
        }
        last = {0, 0};
    }
    auto indentNow = [&]() -> int64_t {
        if (mode & indentFirstLines)
            return y < m_indent.height ? m_indent.width : 0;
        return budget > 0 ? 0 : m_indent.width;
    };
    auto drawLine = [&](const os::Char* from, const os::Char* to, int64_t indent) {
        int32_t x = layoutClamp(left + ((mode & indentLeft) ? indent : 0));
        int32_t r = layoutClamp(right - ((mode & indentRight) ? indent : 0));
        drawLineFitted(canvas, x, layoutClamp(top + y), r, font, colour, shadowColour, outlineColour, from, to, flags);
    };
    int64_t indent = indentNow();
    while (pos < end) {
        indent = indentNow();
        measureRun(font, lineBegin, pos + 1, last);
        int64_t w = last.width;
        bool lineEnd = *pos == u'\n' || *pos == u'\r' || w + indent > W;
        // The first character of a line is accepted whatever its width, so each line takes at
        // least one and the loop moves forward even in a box of no width.
        if (pos == lineBegin || !lineEnd) {
            ++pos;
            if (measureOnly)
                widest = std::max(widest, w + indent);
            continue;
        }
        // findBreak never returns the line's start, so the line stays non-empty. A break character
        // needs no search, as the line ends right before it.
        if (!isBreakChar(*pos))
            findBreak(lineBegin, pos);
        if (!measureOnly && y + last.height <= H)
            drawLine(lineBegin, pos, indent);
        y += last.height;
        // Measured again because findBreak may have moved pos, and the budget must lose only the
        // width this line really took.
        measureRun(font, lineBegin, pos, last);
        budget -= last.width;
        if (indent == 0 || *pos == u'\r')
            ++fullLines;
        // Break characters after a line belong to no line, but their widths were part of the total
        // and so leave the budget too. In "a\r\n\r\nb" the second '\r' is seen while pos is on the
        // first '\n', which adds the height of one blank line.
        while (pos < end && isBreakChar(*pos)) {
            measureRun(font, pos, pos + 1, last);
            budget -= last.width;
            ++pos;
            if (pos + 1 < end && pos[1] == u'\r') {
                ++fullLines;
                y += last.height;
            }
        }
        ++m_lineCount;
        lineBegin = pos;
    }
    // The rest of the text has no break after it. indent still holds the value from the last pass,
    // which is why it is declared outside the loop.
    if (!measureOnly && y + last.height <= H)
        drawLine(lineBegin, end, indent);
    if (measureOnly) {
        if (lineBegin != end) {
            measureRun(font, lineBegin, end, last);
            y += last.height;
            if (indent == 0)
                ++fullLines;
        }
        widest = std::max(widest, last.width + indent);
        box.maxX = layoutClamp(left + widest);
        if ((mode & indentLastLines) && fullLines > 0)
            y = std::max(y, m_indent.height + int64_t(last.height) * fullLines);
        box.maxY = layoutClamp(top + y);
    }
    m_lineCount = 0;
}
