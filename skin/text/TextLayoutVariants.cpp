/*
 * Turns the wrapping text layout into five variants: breaks at soft hyphens, breaks at a chosen
 * separator, a limit on lines, a highlighted match, and the text of an edit field. The separator
 * and line-limit variants replace only single steps of the inherited loop, and the line limit
 * relies on the m_lineCount kept during a layout. The match variant sets its match pointers first
 * and then runs the inherited loop, because its drawing step compares them with the pointers of
 * each line. The hyphen and edit variants run loops of their own, which measure and draw through
 * the same code and do not read the indent.
 */
#include "skin/text/TextLayoutVariants.h"

#include "gfx/Canvas.h"
#include "os/text/Locale.h"
#include "skin/text/Font.h"
#include "skin/text/FontSet.h"
#include "skin/text/TextFitProbe.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

namespace {

// Positions and widths are summed in 64 bits and brought back through here, so a sum beyond the
// 32-bit range stays at the nearest limit instead of wrapping to the other sign.
int32_t variantClamp(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

// The character 0 counts as a member of every list, so the end of a text ends a word and allows a
// break without a separate test.
bool isListedChar(os::Char ch, std::u16string_view list)
{
    return ch == 0 || list.find(ch) != std::u16string_view::npos;
}

// Marks a place where a word may be split; a "-" is drawn only when a line ends there.
constexpr os::Char softHyphen = 0x00AD;
const os::Char twoDots[] = u"..";

}  // namespace

// ---- HyphenTextLayout

void HyphenTextLayout::measure(const TextSpan& text, Font& font, Size& size, uint32_t flags)
{
    measureExact(text, font, size, flags);
}

bool HyphenTextLayout::isWordEndChar(os::Char ch)
{
    return isListedChar(ch, u"\t\r\n -.,;:)&");
}

bool HyphenTextLayout::isBreakAfterChar(os::Char ch)
{
    return isListedChar(ch, u"-.,;:)&/\\");
}

bool HyphenTextLayout::isBreakBeforeChar(os::Char ch)
{
    return isListedChar(ch, u" \t\r\n");
}

// The line is copied because the "-" has to follow its characters in one buffer. The vertical
// alignment flags are taken out and the box is one unit high, so the text hangs from y whatever
// alignment the caller asked for.
void HyphenTextLayout::drawLineHyphenated(os::Canvas& canvas, int32_t x, int32_t y, int32_t right, Font& font,
                                          uint32_t colour, uint32_t shadowColour, uint32_t outlineColour,
                                          const os::Char* lineBegin, const os::Char* lineEnd, uint32_t flags,
                                          bool hyphen)
{
    std::u16string line(lineBegin, lineEnd);
    if (hyphen)
        line.push_back(u'-');
    if (line.empty())
        return;
    gfx::Rect box{x, y, right, variantClamp(int64_t(y) + 1)};
    font.drawTextInRect(canvas, line.data(), uint32_t(line.size()), box, flags & ~(TextFlags::centreY | TextFlags::bottom),
                        colour, shadowColour, outlineColour);
}

// Measures the whole text once and then finds each line by comparing running advances. A line ends
// at a line feed, otherwise at the last blank or punctuation that fits, otherwise at a soft
// hyphen, and failing all these at the end of the word, which then sticks out of the box.
void HyphenTextLayout::layOut(os::Canvas& canvas, gfx::Rect& box, Font& font, uint32_t colour, uint32_t shadowColour,
                              uint32_t outlineColour, const TextSpan& span, bool measureOnly, uint32_t flags)
{
    m_lineCount = 0;
    TextSpan text = span.toTerminator();
    if (text.isEmpty())
        return;
    beginText(text);
    const os::Char* begin = text.begin;
    const os::Char* end = text.end;
    const os::Locale& locale = *os::Locale::instance();
    int64_t hyphenWidth = font.measureText(u"-", 1, true).width;
    int64_t W = std::max<int64_t>(int64_t(box.maxX) - box.minX, 1);
    int64_t boxHeight = int64_t(box.maxY) - box.minY;
    int64_t lineHeight = font.lineHeight();
    int64_t y = 0;
    int64_t widest = 0;
    uint32_t n = text.length();
    std::unique_ptr<int32_t[]> advances(new int32_t[n]);
    // From here on advances[k] is taken as the width from the start of the text through character
    // k, so the width of part of the text is a difference of two entries.
    font.measureRun(begin, end - 1, begin, n, advances.get(), false);
    if (advances[0] > W)
        return;
    const os::Char* lineBegin = begin;
    while (lineBegin < end) {
        int64_t i = lineBegin - begin;
        int64_t x0 = i > 0 ? advances[i - 1] : 0;
        // The advances count from the start of the text, not of the line. With 120 units before
        // this line and a box of 100, a character fits while its advance is at most 220.
        int64_t limit = x0 + W;
        const os::Char* breakAt = nullptr;
        const os::Char* soft = nullptr;
        const os::Char* previousSoft = nullptr;
        bool overflow = false;
        bool lineFeed = false;
        const os::Char* p = lineBegin;
        for (; p < end; ++p) {
            os::Char c = *p;
            int64_t k = p - begin;
            if (c == u'\n') {
                breakAt = p;
                lineFeed = true;
                break;
            }
            // Tested before the overflow, so a blank that itself no longer fits is still a break:
            // the line ends in front of it and the word before it stays whole.
            if (isBreakBeforeChar(c))
                breakAt = p;
            if (advances[k] > limit) {
                overflow = true;
                break;
            }
            // The last two soft hyphens are kept because the later one may fit while the "-" drawn
            // in its place does not.
            if (c == softHyphen) {
                previousSoft = soft;
                soft = p;
            }
            if (isBreakAfterChar(c)) {
                // The full stop in "3.14" has a digit on both sides and is no break, while the one
                // in "3. Next" is. The index tests come first so that p[-1] and p[1] stay inside
                // the text.
                bool decimalPoint = c == u'.' && k > 0 && k + 1 < int64_t(n) && locale.isDigit(p[-1]) &&
                                    locale.isDigit(p[1]);
                if (!decimalPoint)
                    breakAt = p;
            }
        }
        const os::Char* hyphenAt = previousSoft;
        if (overflow && soft) {
            int64_t overflowIndex = p - begin;
            int64_t j = overflowIndex - 1;
            // Steps back to the last character that leaves room for the "-". In a box of 100 with
            // a "-" of 6, that is the last one ending at 94 or before; a soft hyphen after it
            // gives way to the previous one.
            while (j >= 0 && advances[j] > x0 + W - hyphenWidth)
                --j;
            hyphenAt = (soft - begin) <= j ? soft : previousSoft;
        }
        // Punctuation stays on the line it ends, so the break moves behind it; a blank or line
        // feed stays in front of the next line and is skipped there.
        if (breakAt && isBreakAfterChar(*breakAt) && *breakAt != 0)
            ++breakAt;
        const os::Char* lineEnd;
        bool hyphen = false;
        if (!overflow && !lineFeed) {
            lineEnd = end;
        } else if (breakAt) {
            // A blank or punctuation wins even when a soft hyphen lies further right, so words are
            // split only on lines that offer no other break.
            lineEnd = breakAt;
        } else {
            if (hyphenAt) {
                lineEnd = hyphenAt;
            } else {
                lineEnd = p;
                while (lineEnd < end && !isWordEndChar(*lineEnd) && *lineEnd != softHyphen)
                    ++lineEnd;
            }
            hyphen = lineEnd < end && (*lineEnd == softHyphen || *lineEnd == u'-');
        }
        // A character wider than the box that ends a word still takes a line of its own.
        if (lineEnd <= lineBegin) {
            // Each pass must take at least one character or the loop would not end. A text that
            // opens with a line feed gets here too, as its break lies at lineBegin.
            lineEnd = lineBegin + 1;
            hyphen = false;
        }
        if (!measureOnly)
            drawLineHyphenated(canvas, box.minX, variantClamp(box.minY + y), box.maxX, font, colour, shadowColour,
                               outlineColour, lineBegin, lineEnd, flags, hyphen);
        y += lineHeight;
        // Tested after drawing, so the first line appears even in a box lower than one line; later
        // lines appear only when they fit in full.
        if (!measureOnly && y + lineHeight > boxHeight)
            break;
        int64_t width = font.measureText(lineBegin, uint32_t(lineEnd - lineBegin), true).width;
        widest = std::max(widest, width + (hyphen ? hyphenWidth : 0));
        ++m_lineCount;
        lineBegin = lineEnd;
        // Blanks, line feeds and soft hyphens after a break are dropped together, so empty lines
        // take no height: "a\n\nb" gives two lines.
        while (lineBegin < end && (isBreakBeforeChar(*lineBegin) || *lineBegin == softHyphen))
            ++lineBegin;
    }
    if (measureOnly) {
        box.maxX = variantClamp(box.minX + widest);
        box.maxY = variantClamp(box.minY + y);
    }
    m_lineCount = 0;
}

// ---- SeparatorTextLayout

void SeparatorTextLayout::findBreak(const os::Char* lineBegin, const os::Char*& pos)
{
    if (charAt(pos) == m_separator && m_separatorIsBreak)
        return;
    const os::Locale& locale = *os::Locale::instance();
    const os::Char* p = pos;
    while (p > lineBegin) {
        os::Char previous = p[-1];
        os::Char current = charAt(p);
        if (previous == m_separator)
            break;
        if (!m_separatorOnly && ((locale.isAlnum(current) && !locale.isAlnum(previous)) || previous == u' '))
            break;
        --p;
    }
    if (p == lineBegin)
        return;
    if (m_separatorIsBreak && p[-1] == m_separator)
        --p;
    pos = p;
}

bool SeparatorTextLayout::isBreakChar(os::Char ch)
{
    return TextLayout::isBreakChar(ch) || (ch == m_separator && m_separatorIsBreak);
}

// ---- LineLimitedTextLayout

void LineLimitedTextLayout::measureRun(Font& font, const os::Char* begin, const os::Char* end, Size& size)
{
    // Once the permitted lines are used up, the runs after them count as empty and add neither
    // width nor height.
    if (m_lineCount >= m_maxLines) {
        size = {0, 0};
        return;
    }
    TextLayout::measureRun(font, begin, end, size);
}

int32_t LineLimitedTextLayout::linesInHeight(const gfx::Rect& box, Font& font)
{
    // Compared in 64 bits because the limit is unsigned and the line count signed; the result
    // never exceeds the inherited count, so it fits the return type.
    return int32_t(std::min<int64_t>(m_maxLines, TextLayout::linesInHeight(box, font)));
}

void LineLimitedTextLayout::drawLineFitted(os::Canvas& canvas, int32_t x, int32_t y, int32_t right, Font& font,
                                           uint32_t colour, uint32_t shadowColour, uint32_t outlineColour,
                                           const os::Char* lineBegin, const os::Char* lineEnd, uint32_t flags)
{
    if (m_lineCount >= m_maxLines)
        return;
    // m_lineCount is the number of lines already ended. With a limit of 3, counts 0 and 1 draw
    // normally, 2 is the last line and 3 or more draw nothing.
    if (m_lineCount + 1 < m_maxLines) {
        TextLayout::drawLineFitted(canvas, x, y, right, font, colour, shadowColour, outlineColour, lineBegin, lineEnd,
                                   flags);
        return;
    }
    // The last line holds as much of the rest of the text as fits, up to the text's end.
    const os::Char* textEnd = m_textEnd && m_textEnd > lineBegin ? m_textEnd : lineEnd;
    uint32_t rest = uint32_t(textEnd - lineBegin);
    int32_t room = variantClamp(int64_t(right) - x);
    const os::Char* p = font.fitCharacters(lineBegin, room, rest);
    bool cut = p != textEnd;
    if (cut) {
        int32_t dotsWidth = font.measureGlyphs(twoDots, 2).width;
        // Fitted again with the width of the dots set aside: in a room of 100 with dots of 8, the
        // characters get 92.
        p = font.fitCharacters(lineBegin, variantClamp(int64_t(room) - dotsWidth), rest);
    }
    std::u16string line(lineBegin, p);
    if (cut) {
        line += u"..";
        if (TextFitProbe* probe = font.fontSet().fitProbe())
            probe->textDidNotFit(TextFitProbe::Misfit::Shortened, lineBegin, rest, {x, y, right, variantClamp(int64_t(y) + font.lineHeight())});
    }
    TextLayout::drawLineFitted(canvas, x, y, right, font, colour, shadowColour, outlineColour, line.data(),
                               line.data() + line.size(), flags);
}

// ---- MatchTextLayout

MatchTextLayout::MatchTextLayout(const os::String& patternText, uint32_t highlightColour, bool shortenToLine)
    : m_highlightColour(highlightColour)
    , m_pattern(patternText, false)
    , m_shortenToLine(shortenToLine)
{
}

MatchTextLayout::MatchTextLayout(const CharPattern& pattern, uint32_t highlightColour, bool shortenToLine)
    : m_highlightColour(highlightColour)
    , m_pattern(pattern)
    , m_shortenToLine(shortenToLine)
{
}

MatchTextLayout::~MatchTextLayout() = default;

// Offsets are forced into 0 <= begin <= end <= length, so in a text of 10 characters 12 to 15
// becomes the empty match 10 to 10. The pointers refer to the text's own buffer and hold only as
// long as it does.
void MatchTextLayout::setMatch(const TextSpan& text, uint32_t begin, uint32_t end)
{
    uint32_t n = text.length();
    m_matchBeginOffset = std::min(begin, n);
    m_matchEndOffset = std::max(m_matchBeginOffset, std::min(end, n));
    m_matchBegin = text.begin + m_matchBeginOffset;
    m_matchEnd = text.begin + m_matchEndOffset;
}

// Keeps the match set earlier, which must already point into this text, because lines are compared
// with it by address.
void MatchTextLayout::layOutWithoutSearch(os::Canvas& canvas, gfx::Rect& box, Font& font, uint32_t colour,
                                          uint32_t shadowColour, uint32_t outlineColour, const TextSpan& text,
                                          bool measureOnly, uint32_t flags)
{
    TextLayout::layOut(canvas, box, font, colour, shadowColour, outlineColour, text, measureOnly, flags);
}

void MatchTextLayout::layOut(os::Canvas& canvas, gfx::Rect& box, Font& font, uint32_t colour, uint32_t shadowColour,
                             uint32_t outlineColour, const TextSpan& span, bool measureOnly, uint32_t flags)
{
    TextSpan text = span.toTerminator();
    uint32_t n = text.length();
    // Clears the match of the previous layout, so that a search without a result leaves two equal
    // offsets.
    setMatch(text, n, n);
    uint32_t from = std::min(m_searchFrom, n);
    if (n > from && !m_pattern.isEmpty()) {
        os::String rest(text.begin + from, n - from);
        uint32_t offset = 0;
        // A match at a word start is preferred even when another one comes earlier in the text.
        // The offset counts from the start of rest, so with a search from 4, a find at 3 and a
        // pattern of 2 characters the match is 7 to 9.
        if (m_pattern.find(rest, offset, true) || m_pattern.find(rest, offset, false))
            setMatch(text, from + offset, from + offset + m_pattern.length());
    }
    int64_t room = std::max<int64_t>(int64_t(box.maxX) - box.minX, 0) - m_indent.width;
    if (!m_shortenToLine || n == 0 || font.fitCharacters(text.begin, variantClamp(room), n) == text.end) {
        TextLayout::layOut(canvas, box, font, colour, shadowColour, outlineColour, text, measureOnly, flags);
        return;
    }
    int32_t dotsWidth = font.measureGlyphs(twoDots, 2).width;
    const os::Char* q = font.fitCharacters(text.begin, variantClamp(room - dotsWidth), n);
    std::u16string shortened(text.begin, q);
    shortened += u"..";
    TextSpan cut{shortened.data(), shortened.data() + shortened.size()};
    uint32_t matchBegin = m_matchBeginOffset;
    uint32_t matchEnd = m_matchEndOffset;
    // The lines now lie in the shortened copy, so the match has to point there as well. For
    // "abcde.." a match from 4 to 9 becomes 4 to 7 and covers the dots, and one from 8 to 10
    // becomes empty and is not painted.
    m_matchBegin = cut.begin + std::min<uint32_t>(matchBegin, uint32_t(shortened.size()));
    m_matchEnd = cut.begin + std::min<uint32_t>(matchEnd, uint32_t(shortened.size()));
    TextLayout::layOut(canvas, box, font, colour, shadowColour, outlineColour, cut, measureOnly, flags);
    // The shortened copy goes; the match points into the caller's text again.
    setMatch(text, matchBegin, matchEnd);
}

void MatchTextLayout::drawLineFitted(os::Canvas& canvas, int32_t x, int32_t y, int32_t right, Font& font,
                                     uint32_t colour, uint32_t shadowColour, uint32_t outlineColour,
                                     const os::Char* lineBegin, const os::Char* lineEnd, uint32_t flags)
{
    if (!lineBegin || lineEnd <= lineBegin)
        return;
    gfx::Rect line{x, y, right, variantClamp(int64_t(y) + font.lineHeight())};
    uint32_t lineFlags = flags | TextFlags::oneLine | TextFlags::noClip;
    if (m_matchBegin && m_matchBegin < lineEnd && m_matchEnd > lineBegin && m_matchBegin != m_matchEnd) {
        font.drawTextWithHighlight(canvas, lineBegin, lineEnd, std::max(m_matchBegin, lineBegin),
                                   std::min(m_matchEnd, lineEnd), line, lineFlags, colour, m_highlightColour,
                                   outlineColour);
        return;
    }
    font.drawTextInRect(canvas, lineBegin, uint32_t(lineEnd - lineBegin), line, lineFlags, colour, shadowColour,
                        outlineColour);
}

// ---- EditTextLayout

EditTextLayout::EditTextLayout(uint32_t highlightColour)
    : MatchTextLayout(os::String(), highlightColour, false)
{
}

// Either end may come first, so 9 and 4 select 4 to 9. The offsets are limited to the text's
// length only when it is laid out.
void EditTextLayout::setSelection(uint32_t a, uint32_t b)
{
    m_selectionStart = std::min(a, b);
    m_selectionEnd = std::max(a, b);
}

// The given size is the box to wrap in, raised to at least 1 by 1, and is replaced by the size
// taken. The flags play no part in it.
void EditTextLayout::measure(const TextSpan& span, Font& font, Size& size, uint32_t)
{
    TextSpan text = span.toTerminator();
    gfx::Rect box{0, 0, std::max(size.width, 1), std::max(size.height, 1)};
    layOut(measuringCanvas(), box, font, 0, 0, 0, text, true, 0);
    size = {variantClamp(int64_t(box.maxX) - box.minX), variantClamp(int64_t(box.maxY) - box.minY)};
}

// Grows a line character by character until a line end or the box width stops it. Measuring and
// drawing share the loop, so the recorded line starts agree with the drawn lines as long as box
// width, font and wrapping are the same.
void EditTextLayout::layOut(os::Canvas& canvas, gfx::Rect& box, Font& font, uint32_t colour, uint32_t shadowColour,
                            uint32_t outlineColour, const TextSpan& span, bool measureOnly, uint32_t flags)
{
    m_lineCount = 0;
    // Done before the test for an empty text, so even that has one line, starting at 0. Drawing
    // leaves the recorded starts alone.
    if (measureOnly && m_lineStarts) {
        m_lineStarts->resize(0);
        m_lineStarts->push_back(0);
    }
    TextSpan text = span.toTerminator();
    if (text.isEmpty()) {
        box.maxX = box.minX;
        box.maxY = box.minY;
        return;
    }
    beginText(text);
    // The selection takes the place of a search result, and drawLineFitted then highlights it.
    setMatch(text, m_selectionStart, m_selectionEnd);
    const os::Char* begin = text.begin;
    const os::Char* end = text.end;
    int64_t boxWidth = int64_t(box.maxX) - box.minX;
    int64_t boxHeight = int64_t(box.maxY) - box.minY;
    const os::Char* lineBegin = begin;
    const os::Char* pos = begin;
    int64_t y = 0;
    int64_t widest = 0;
    Size run;
    auto offsetOf = [&](const os::Char* p) { return uint32_t(p - begin); };
    bool stopped = false;
    while (pos < end) {
        // The one-line measure of the growing line, taken from the running width.
        TextLayout::measureRun(font, lineBegin, pos + 1, run);
        // The first character of a line is taken however wide it is, otherwise a box narrower than
        // one character would never let pos advance.
        bool ends = pos != lineBegin && (*pos == u'\r' || *pos == u'\n' || run.width > boxWidth);
        if (!ends) {
            ++pos;
            if (measureOnly)
                widest = std::max<int64_t>(widest, run.width);
            continue;
        }
        if (!isBreakChar(*pos) && m_wrapWords)
            findBreak(lineBegin, pos);
        if (!measureOnly)
            drawLineFitted(canvas, box.minX, variantClamp(box.minY + y), box.maxX, font, colour, shadowColour,
                           outlineColour, lineBegin, pos, flags);
        y += run.height;
        // A carriage return and the line feed after it are one line end; each is also accepted
        // alone.
        if (charAt(pos) == u'\r')
            ++pos;
        if (charAt(pos) == u'\n')
            ++pos;
        if (measureOnly && m_lineStarts)
            m_lineStarts->push_back(offsetOf(pos));
        if (!measureOnly && y + run.height > boxHeight) {
            stopped = true;
            break;
        }
        while (isBreakChar(charAt(pos))) {
            // Each further line feed is an empty line with its own height and start. "ab\n\ncd"
            // records 0, 3 and 4 and takes three line heights.
            if (*pos == u'\n') {
                y += run.height;
                if (measureOnly && m_lineStarts)
                    m_lineStarts->push_back(offsetOf(pos + 1));
                if (!measureOnly && y + run.height > boxHeight)
                    break;
            }
            ++pos;
        }
        ++m_lineCount;
        lineBegin = pos;
    }
    // The last line is ended by the text and not by a break, so the loop has not drawn it. It is
    // left out when the loop stopped for lack of height or when it does not fit in full.
    if (!stopped && !measureOnly && y + run.height <= boxHeight)
        drawLineFitted(canvas, box.minX, variantClamp(box.minY + y), box.maxX, font, colour, shadowColour,
                       outlineColour, lineBegin, end, flags);
    if (measureOnly) {
        box.maxX = variantClamp(box.minX + widest);
        // y covers only the lines ended inside the loop; the added height is that of the last
        // line, which is empty when the text ends in a line feed.
        box.maxY = variantClamp(box.minY + y + run.height);
    }
    m_lineCount = 0;
}
