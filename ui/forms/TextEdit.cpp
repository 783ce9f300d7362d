/*
 * Edits a string whose positions are UTF-16 units. A password is measured and drawn as one bullet
 * per character, so positions pass between text and display through toDisplay() and fromDisplay().
 * During a drag m_selEnd stays where the press put it and m_selStart follows the finger; the caret
 * is drawn at m_selEnd. Typing, inserting and deleting splice the text and leave the caret outside
 * CR LF and surrogate pairs. paint() scrolls to the caret and stores m_firstLine and m_firstChar,
 * which positionFromPoint() reads to turn a tap into a position.
 */
#include "ui/forms/TextEdit.h"

#include "gfx/Canvas.h"
#include "os/text/Locale.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "skin/text/TextLayoutVariants.h"
#include "ui/controls/ControlEvent.h"

#include <algorithm>
#include <memory>

namespace ui {

namespace {

constexpr os::Char editBullet = 0x2022;

bool editIsHigh(os::Char c) { return c >= 0xD800 && c <= 0xDBFF; }
bool editIsLow(os::Char c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Whether a position lies inside a CR LF pair or a surrogate pair of the text.
bool editSplitsPair(const os::String& text, uint32_t position)
{
    // The two ends of the text cannot lie inside a pair, and leaving here keeps both reads below
    // within the text. In "a\r\nb" position 2 is inside a pair, 1 and 3 are not.
    if (position == 0 || position >= text.length())
        return false;
    const os::Char* t = text.c_str();
    return (t[position - 1] == u'\r' && t[position] == u'\n') || (editIsHigh(t[position - 1]) && editIsLow(t[position]));
}

// The text with [from, to) replaced by the inserted text.
os::String editSpliced(const os::String& text, uint32_t from, uint32_t to, const os::String& inserted)
{
    os::String result = text.substr(0, from);
    result.append(inserted);
    // Nothing is left to append when the range reaches the end. Replacing [1, 3) of "abcd" with
    // "X" gives "a", "X" and "d".
    if (to < text.length())
        result.append(text.substr(to));
    return result;
}

// Takes a signed 64-bit position so that a negative one becomes 0 and one past the end becomes the
// length before it is narrowed.
uint32_t editClamp(int64_t position, uint32_t length)
{
    return uint32_t(std::clamp<int64_t>(position, 0, length));
}

bool editRightToLeft()
{
    os::Locale* locale = os::Locale::instance();
    return locale && locale->isRightToLeft();
}

// At least 1, also without a current style, because the caret's width and the side padding are
// taken from it.
int32_t editUiScale()
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style ? std::max<int32_t>(style->pixelScale(), 1) : 1;
}

}  // namespace

// A surrogate pair counts as one character, a lone surrogate also as one, and CR LF as two. A
// letter, a surrogate pair and CR LF are five units but 4 characters.
uint32_t TextEdit::characterCount(const os::Char* text, uint32_t length)
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < length; ++i, ++count)
        if (editIsHigh(text[i]) && i + 1 < length && editIsLow(text[i + 1]))
            ++i;
    return count;
}

TextEdit::TextEdit(Control* parent, ImageCache& cache, const os::String& text, uint32_t mode, int32_t heightOrLines,
                   bool selectionAllowed, uint32_t fontIndex, bool dimWhenDisabled, const ImageKey* background)
    : Control(parent, Align::FillWidth | Align::Left | (mode == FillHeight ? Align::FillHeight : 0))
    , m_cache(cache)
    , m_selectionAllowed(selectionAllowed)
    , m_mode(mode)
    , m_heightOrLines(heightOrLines)
    , m_dimWhenDisabled(dimWhenDisabled)
    , m_background(background)
    , m_fontIndex(fontIndex)
{
    setText(text);
    applyMetrics();
}

TextEdit::~TextEdit()
{
    // A password's characters do not outlive the edit in freed memory.
    if (m_password && m_text.length() != 0 && m_text.referenceCount() == 1)
        std::fill(m_text.at(0), m_text.at(0) + m_text.length(), os::Char(0));
}

// caretShown() asks this too: while the answer is false, m_caretAlways is enough to show the caret
// without focus.
bool TextEdit::acceptsFocus(const Control*) const
{
    return false;
}

// A nonzero m_fontIndex selects one of the style's fonts; zero builds one from the values given to
// setFont(). The result is null without a current style, so callers check it.
Font* TextEdit::font() const
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style)
        return nullptr;
    if (m_fontIndex != 0)
        return style->font(m_fontIndex);
    return style->makeFont(m_fontSize, m_fontBold, m_fontOption, m_fontExtra);
}

void TextEdit::setFont(int32_t size, uint8_t bold, uint8_t option, uint32_t extra)
{
    m_fontSize = size;
    m_fontBold = bold;
    m_fontOption = option;
    m_fontExtra = extra;
    // A zero index makes font() use the values stored above. Box, height and drag threshold follow
    // at the next applyMetrics(), which layout() calls.
    m_fontIndex = 0;
}

// Derives the drag threshold, the padded box and, for two of the modes, the height from the
// current font and background. It runs again on each layout, since the box depends on the size.
void TextEdit::applyMetrics()
{
    Font* f = font();
    if (f) {
        const os::Char a = u'a';
        CharPosition p;
        f->charPositions(&a, &a, 1, &p);
        // Half the advance of an "a", rounded up: an advance of 9 gives (9 + 1) / 2 = 5.
        m_dragThreshold = (std::max(p.advance, 0) + 1) / 2;
    }
    // The box is built afresh on each call, so the scale added to its padding below does not pile
    // up over repeated layouts.
    m_box = SkinBox(ImageSize{std::max(width(), 1), std::max(height(), 1)});
    if (m_background)
        imageKeyBox(m_cache, m_box, *m_background, {std::max(width(), 1), std::max(height(), 1)});
    const int32_t scale = editUiScale();
    m_box.padLeft += scale;
    m_box.padRight -= scale;
    const int32_t lineHeight = f ? f->lineHeight() : 0;
    if (m_mode == SingleLine) {
        // In this mode m_heightOrLines is a height; zero takes the height from the background's
        // box, if there is one.
        int32_t h = m_heightOrLines;
        if (h == 0 && m_background)
            h = int32_t(m_box.naturalHeight) - 2;
        setSizeDirectly({width(), std::max(h, 0)});
    } else if (m_mode == FixedLines) {
        // Here m_heightOrLines is a number of lines: 3 lines of 20 ask for 60 before the box's
        // padding. The product is taken in 64 bits and capped, so a huge line count cannot
        // overflow.
        SkinBox::Size outer{0, int32_t(std::clamp<int64_t>(int64_t(lineHeight) * std::max(m_heightOrLines, 0), 0, 1 << 20))};
        SkinBox::Size grown = outer;
        m_box.outerSize(grown, 0);
        setSizeDirectly({width(), std::max(outer.height, grown.height)});
    }
}

void TextEdit::setBounds(gfx::Point origin, ControlSize size)
{
    // An axis without its fill flag keeps its present size, which may come from applyMetrics() or
    // setWidthForChars().
    const uint32_t align = getAlignment();
    if (!(align & Align::FillWidth))
        size.width = width();
    if (!(align & Align::FillHeight))
        size.height = height();
    Control::setBounds(origin, size);
    // The sideways scroll was worked out for the old width; the next paint finds it again from the
    // caret.
    m_firstChar = 0;
}

void TextEdit::layout()
{
    applyMetrics();
    Control::layout();
}

// Puts the caret at the end and resets both scroll positions. m_maxLength is not applied here and
// no change is notified.
void TextEdit::setText(const os::String& text)
{
    m_text = text;
    m_firstLine = 0;
    m_firstChar = 0;
    m_selStart = m_selEnd = m_text.length();
}

void TextEdit::setCaret(int64_t position)
{
    uint32_t p = editClamp(position, m_text.length());
    // A position inside a pair moves on in the direction the caret was going. With CR LF at 0 and
    // 1, asking for 1 goes to 2 from caret 0, but to 0 from caret 2.
    if (editSplitsPair(m_text, p))
        p = p > m_selEnd ? p + 1 : p - 1;
    m_selStart = m_selEnd = p;
}

void TextEdit::setSelection(int64_t start, int64_t end)
{
    const uint32_t length = m_text.length();
    // A value outside the text leaves that end as it was, so -1 can be passed to change just the
    // other one. A value inside a pair moves to before the pair.
    auto take = [&](int64_t v, uint32_t& into) {
        if (v < 0 || v > length)
            return;
        into = uint32_t(v);
        if (editSplitsPair(m_text, into))
            --into;
    };
    // Without selection both ends must stay equal, so the given end is ignored.
    if (!m_selectionAllowed) {
        take(start, m_selStart);
        m_selEnd = m_selStart;
        return;
    }
    take(start, m_selStart);
    take(end, m_selEnd);
}

// Replaces the selection, or inserts at the caret when it is empty, and returns whether an edit
// was made. The ends may come in either order, as they do during a backward drag.
bool TextEdit::replaceSelection(const os::String& inserted)
{
    const uint32_t length = m_text.length();
    uint32_t a = std::min(std::min(m_selStart, m_selEnd), length);
    uint32_t b = std::min(std::max(m_selStart, m_selEnd), length);
    // The limit counts characters, not units, and what the selection covers is not counted. With a
    // limit of 5 and 2 of 5 characters selected, 3 are kept: inserting 2 fits, inserting 3 is
    // refused whole rather than cut. Zero means no limit.
    if (m_maxLength != 0) {
        const os::Char* t = m_text.c_str();
        const uint64_t kept = uint64_t(characterCount(t, a)) + characterCount(t + b, length - b);
        if (kept + characterCount(inserted.c_str(), inserted.length()) > m_maxLength)
            return false;
    }
    if (inserted.length() == 0 && a == b)
        return false;
    m_text = editSpliced(m_text, a, b, inserted);
    uint32_t caret = a + inserted.length();
    // A lone surrogate typed beside its partner joins it: the caret goes past the pair.
    if (editSplitsPair(m_text, caret))
        ++caret;
    m_selStart = m_selEnd = caret;
    return true;
}

bool TextEdit::insertChar(os::Char character)
{
    return replaceSelection(os::String(&character, 1));
}

// Text after the first zero character is left out.
bool TextEdit::insertText(const os::String& text)
{
    const os::Char* t = text.c_str();
    uint32_t n = 0;
    while (n < text.length() && t[n] != 0)
        ++n;
    return replaceSelection(os::String(t, n));
}

// Deletes the selection or, when there is none, the character before the caret. Returns false when
// the caret stands at the start with nothing selected.
bool TextEdit::deleteBack()
{
    stopDrag();
    const uint32_t length = m_text.length();
    m_selStart = std::min(m_selStart, length);
    m_selEnd = std::min(m_selEnd, length);
    if (m_selStart == m_selEnd) {
        if (m_selStart == 0)
            return false;
        // Selecting one unit back turns the caret into a range. If that lands inside a pair, the
        // start goes back once more: with CR LF before a caret at 2 it goes to 1 and then 0, so
        // both units go.
        --m_selStart;
        if (editSplitsPair(m_text, m_selStart))
            --m_selStart;
    }
    const uint32_t a = std::min(m_selStart, m_selEnd);
    const uint32_t b = std::max(m_selStart, m_selEnd);
    m_text = editSpliced(m_text, a, b, os::String());
    // The neighbours of what went may join into a pair: the caret goes before it.
    m_selStart = m_selEnd = editSplitsPair(m_text, a) ? a - 1 : a;
    return true;
}

// Each character of a password becomes one bullet, so the result can be shorter than the text in
// units. Its positions must go through fromDisplay() before they index m_text.
os::String TextEdit::displayText() const
{
    if (m_text.length() == 0 || !m_password)
        return m_text;
    const uint32_t n = characterCount(m_text.c_str(), m_text.length());
    os::Vector<os::Char> bullets;
    bullets.resize(n);
    std::fill(bullets.begin(), bullets.end(), editBullet);
    return os::String(bullets.begin(), n);
}

uint32_t TextEdit::toDisplay(uint32_t position) const
{
    if (!m_password)
        return position;
    return characterCount(m_text.c_str(), std::min(position, m_text.length()));
}

// Steps over whole characters, two units for a surrogate pair, and stops at the end of the text.
// For a letter, a pair and a letter, display position 2 is unit 3, and toDisplay(3) gives 2 again.
uint32_t TextEdit::fromDisplay(uint32_t position) const
{
    if (!m_password)
        return position;
    const os::Char* t = m_text.c_str();
    const uint32_t length = m_text.length();
    uint32_t i = 0;
    for (uint32_t c = 0; c < position && i < length; ++c)
        i += editIsHigh(t[i]) && i + 1 < length && editIsLow(t[i + 1]) ? 2 : 1;
    return i;
}

// Makes room for count characters as wide as the widest one in the sample, plus the box's padding,
// but no narrower than the box's minimum. An empty sample or a missing font leaves just the
// padding and that minimum.
int32_t TextEdit::setWidthForChars(uint32_t count, const os::String& sample)
{
    Font* f = font();
    int32_t widest = 0;
    if (f && sample.length() != 0) {
        std::unique_ptr<CharPosition[]> p(new CharPosition[sample.length()]);
        for (uint32_t i = 0; i < sample.length(); ++i) {
            // Each character is measured alone, so its neighbours in the sample do not affect its
            // width.
            f->charPositions(sample.c_str() + i, sample.c_str() + i, 1, &p[i]);
            widest = std::max(widest, p[i].advance);
        }
    }
    SkinBox::Size minimum{0, 0};
    m_box.outerSize(minimum, 0);
    const int64_t w = std::max<int64_t>(int64_t(count) * widest + m_box.horizontalPadding(0), minimum.width);
    const int32_t result = int32_t(std::min<int64_t>(w, 1 << 20));
    setSizeDirectly({result, height()});
    return result;
}

gfx::Rect TextEdit::contentRect() const
{
    gfx::Rect r = getRect();
    m_box.applyPadding(r, 0);
    return r;
}

// Finds the line from the height of the point and the scroll position, then the character within
// the line from its x. It works in display positions and converts to a text position at the end.
uint32_t TextEdit::positionFromPoint(gfx::Point point)
{
    Font* f = font();
    if (m_text.length() == 0 || !f)
        return 0;
    const gfx::Rect content = contentRect();
    const int32_t lineHeight = std::max<int32_t>(f->lineHeight(), 1);
    int64_t localX = int64_t(point.x) - content.minX;
    int64_t localY = int64_t(point.y) - content.minY;
    const int64_t contentHeight = int64_t(content.maxY) - content.minY;
    // A point above the content counts as on the first shown line: the height of one line divides
    // to 1, and the correction below takes that 1 off again.
    if (localY < 0)
        localY = lineHeight;
    if (localY > contentHeight)
        localY = std::max<int64_t>(contentHeight, 0);
    // The lower border of the first line still belongs to it. With lines of 20, a localY of 20
    // gives 1 - 1 = 0 and 21 gives 1.
    int64_t line = m_firstLine + localY / lineHeight - (localY == lineHeight ? 1 : 0);
    const os::String shown = displayText();
    // A single line scrolled sideways is laid out from its first shown character, so line starts
    // and results below count from there until from is added back.
    const uint32_t from = m_mode == SingleLine ? std::min(toDisplay(m_firstChar), shown.length()) : 0;
    os::Vector<uint32_t> starts;
    Size size{std::max(content.maxX - content.minX, 1), std::max(content.maxY - content.minY, 1)};
    if (from == 0) {
        m_lines.measure(shown, *f, size.width, starts, size);
    } else {
        EditTextLayout layout(0);
        layout.setLineStarts(&starts);
        layout.measure(TextSpan{shown.c_str() + from, shown.c_str() + shown.length()}, *f, size, 0);
    }
    if (starts.size() == 0)
        starts.push_back(0);
    line = std::clamp<int64_t>(line, 0, starts.size() - 1);
    const uint32_t count = shown.length() - from;
    uint32_t lineStart = std::min(starts[uint32_t(line)], count);
    uint32_t lineEnd = count;
    // A scrolled single line runs to the end of the text whatever line starts the layout reports.
    if (uint32_t(line) + 1 < starts.size() && !(m_mode == SingleLine && m_firstChar != 0))
        lineEnd = std::max(lineStart, std::min(starts[uint32_t(line) + 1], count));
    // The line without its line end.
    const os::Char* base = shown.c_str() + from;
    // A tap to the right of the text must put the caret before the line break, not after it on the
    // next line.
    while (lineEnd > lineStart && (base[lineEnd - 1] == u'\n' || base[lineEnd - 1] == u'\r'))
        --lineEnd;
    const bool rtl = editRightToLeft();
    const int64_t contentWidth = int64_t(content.maxX) - content.minX;
    uint32_t result = lineEnd;
    // Beyond the left edge lies the start of a left-to-right line but the end of a right-to-left
    // one; the right edge is the reverse.
    if (localX < 0) {
        result = rtl ? lineEnd : lineStart;
    } else if (localX >= contentWidth) {
        result = rtl ? lineStart : lineEnd;
    } else if (lineEnd > lineStart) {
        const uint32_t n = lineEnd - lineStart;
        std::unique_ptr<CharPosition[]> p(new CharPosition[n]);
        f->charPositions(base + lineStart, base + lineStart, n, p.get());
        int64_t lineWidth = 0;
        for (uint32_t i = 0; i < n; ++i)
            if (p[i].x >= 0)
                lineWidth = std::max<int64_t>(lineWidth, int64_t(p[i].x) + p[i].advance);
        // A right-to-left line ends at the content's right edge, so x is counted from the line's
        // own left edge. In a content 100 wide with a line of 60, localX 70 becomes 60 - 30 = 30.
        const int64_t x = rtl ? lineWidth - (contentWidth - localX) : localX;
        for (uint32_t i = 0; i < n; ++i)
            if (p[i].x >= 0 && x >= p[i].x && x < int64_t(p[i].x) + std::max(p[i].advance, 1)) {
                // The caret goes behind the character hit: the third one of a line starting at 10
                // gives 10 + 2 + 1 = 13. A point that hits no character keeps the line end set
                // above.
                result = lineStart + i + 1;
                break;
            }
    }
    uint32_t position = fromDisplay(std::min(result + from, shown.length()));
    position = std::min(position, m_text.length());
    // Going behind the first half of a pair would split it, so the caret moves back to before the
    // pair.
    if (editSplitsPair(m_text, position))
        --position;
    return position;
}

// Sets both ends of the selection to the pressed position; m_selEnd is then the anchor for
// onMove(). A press without a point inside the edit leaves the selection alone but is still
// handled.
void TextEdit::onPress(ControlEvent& event)
{
    event.handled = 1;
    m_dragging = 0;
    if (event.hasPoint && hitTest(event.point)) {
        m_selStart = m_selEnd = positionFromPoint(event.point);
        m_pressPoint = m_currentPoint = event.point;
    }
}

void TextEdit::onMove(ControlEvent& event)
{
    const gfx::Point point = event.currentPoint;
    if (!hitTest(point))
        return;
    m_currentPoint = point;
    const int64_t dx = int64_t(point.x) - m_pressPoint.x;
    const int64_t dy = int64_t(point.y) - m_pressPoint.y;
    // Small movements in both directions do not count as a drag. With a threshold of 5, a move of
    // 5 still leaves the caret where it was pressed and one of 6 starts selecting.
    if (dx <= m_dragThreshold && dx >= -m_dragThreshold && dy <= m_dragThreshold && dy >= -m_dragThreshold) {
        m_dragging = 0;
        return;
    }
    m_dragging = 1;
    m_selStart = positionFromPoint(point);
    // Without selection the anchor follows too, so dragging moves the caret.
    if (!m_selectionAllowed)
        m_selEnd = m_selStart;
}

void TextEdit::onRelease(ControlEvent& event)
{
    event.handled = 1;
    // Dragging backwards leaves the moving end after or before the anchor as it falls; the ends
    // are put in order once the finger is lifted.
    if (m_dragging && m_selStart > m_selEnd)
        std::swap(m_selStart, m_selEnd);
}

void TextEdit::onClick(ControlEvent& event)
{
    // onRelease() orders the ends just while m_dragging is set, so they are checked here again
    // before the tap is reported.
    if (m_selStart > m_selEnd)
        std::swap(m_selStart, m_selEnd);
    event.handled = 1;
    event.notify(tappedNotification, this);
}

void TextEdit::onKey(ControlEvent& event)
{
    // Codes below 32 are control characters, not text, and stay unhandled.
    if (!isFocused() || event.key < 32)
        return;
    if (insertChar(os::Char(event.key)))
        event.notify(textChangedNotification, this);
    // The key counts as handled even when m_maxLength refused the character; the notification goes
    // out just for a real change.
    event.handled = 1;
}

void TextEdit::onCommandKey(ControlEvent& event)
{
    // The command is held in the bits above the low eight. With an empty text the event stays
    // unhandled, so it remains open to others.
    if (!isFocused() || (event.command >> 8) != backCommand || m_text.length() == 0)
        return;
    if (deleteBack())
        event.notify(textChangedNotification, this);
    event.handled = 1;
}

bool TextEdit::caretShown() const
{
    return (isFocused() && isHighlighted()) || (m_caretAlways && !acceptsFocus(this));
}

void TextEdit::drawCaret(os::Canvas& canvas, int32_t x, int32_t top, int32_t lineHeight, uint32_t colour)
{
    const int32_t scale = editUiScale();
    uint8_t lines = 0, fills = 0;
    int32_t profile = 0;
    canvas.getSmoothing(lines, fills, profile);
    // Line smoothing is off while the caret is drawn, which keeps its edges sharp; the fill
    // setting is untouched and the old line setting is put back afterwards.
    canvas.setSmoothing(0, fills, profile);
    canvas.drawStyledLine(x, top, x, top + lineHeight - scale, 0, scale, colour & 0xFFFFFF);
    canvas.setSmoothing(lines, fills, profile);
}

// Lays the text out, scrolls so that the caret is in view, draws the text and then the caret. It
// also updates m_firstLine, m_firstChar and m_caretX, so it has effects beyond the canvas.
void TextEdit::paint(os::Canvas& canvas)
{
    const uint8_t alpha = m_dimWhenDisabled && isDisabled() ? 127 : 255;
    if (m_background)
        drawImageKeyInRect(m_cache, canvas, getRect(), *m_background, alpha);
    const gfx::Rect content = contentRect();
    Font* f = font();
    if (content.maxX < content.minX || !f)
        return;
    os::String shown = displayText();
    uint32_t colour = textColour();
    const bool hintShown = shown.length() == 0;
    if (hintShown) {
        shown = m_hint;
        colour = hintColour();
    }
    const int32_t lineHeight = std::max<int32_t>(f->lineHeight(), 1);
    const int64_t contentWidth = int64_t(content.maxX) - content.minX;
    const int64_t contentHeight = int64_t(content.maxY) - content.minY;
    EditTextLayout layout(0);
    os::Vector<uint32_t> starts;
    Size laidOut{int32_t(std::max<int64_t>(contentWidth, 1)), int32_t(std::max<int64_t>(contentHeight, 1))};
    // The room, not the mode, decides how to scroll: a content height of 50 with lines of 20 shows
    // 2 lines and scrolls by line, while 39 shows 1 and scrolls sideways.
    const int64_t visibleLines = contentHeight / lineHeight;
    if (visibleLines < 2) {
        // One line scrolled sideways: its widths below are measured by the same layout.
        layout.setLineStarts(&starts);
        layout.measure(TextSpan{shown.c_str(), shown.c_str() + shown.length()}, *f, laidOut, 0);
    } else {
        // The lines of the whole text; those of paragraphs unchanged since the last paint
        // are kept.
        m_lines.measure(shown, *f, laidOut.width, starts, laidOut);
    }
    if (starts.size() == 0)
        starts.push_back(0);
    const uint32_t length = m_text.length();
    m_selStart = std::min(m_selStart, length);
    m_selEnd = std::min(m_selEnd, length);
    // The hint is not part of the text, so caret and selection stay at 0 while it is shown.
    const uint32_t end = hintShown ? 0 : toDisplay(m_selEnd);
    const uint32_t start = hintShown ? 0 : toDisplay(m_selStart);
    uint32_t drawFrom = 0;
    uint32_t caretLine = 0;
    const os::Char* s = shown.c_str();
    auto runWidth = [&](uint32_t a, uint32_t b) {
        Size run;
        layout.measureRun(*f, s + a, s + b, run);
        return int64_t(run.width);
    };
    if (visibleLines < 2) {
        // A caret before the first shown character scrolls back to leave one character visible
        // ahead of it. Otherwise characters are dropped from the left until the run up to the
        // caret fits.
        uint32_t first = std::min(toDisplay(m_firstChar), shown.length());
        if (end < first)
            first = end > 0 ? end - 1 : 0;
        else
            while (first < end && runWidth(first, end) > contentWidth)
                ++first;
        m_firstChar = fromDisplay(first);
        drawFrom = first;
    } else {
        for (uint32_t i = 0; i < starts.size(); ++i)
            if (starts[i] <= end)
                caretLine = i;
        m_firstLine = caretLine < visibleLines ? 0 : uint32_t(caretLine - visibleLines + 1);
        drawFrom = std::min(starts[std::min<uint32_t>(m_firstLine, starts.size() - 1)], shown.length());
    }
    const bool rtl = editRightToLeft();
    if (shown.length() != 0) {
        // The layout receives the text from drawFrom on, so the selection is shifted by the same
        // amount and cut off at 0.
        layout.setSelection(start > drawFrom ? start - drawFrom : 0, end > drawFrom ? end - drawFrom : 0);
        gfx::Rect r = content;
        // The box's alignment bits are the text drawing's own (1 centred across, 4 centred
        // down): the caret below counts from the content's left edge, where a left-aligned
        // box's text begins.
        layout.layOut(canvas, r, *f, colour, m_box.colours[0].column, m_box.colours[0].row,
                      TextSpan{s + drawFrom, s + shown.length()}, false, m_box.alignment | (rtl ? 2 : 0));
    }
    // The caret's offset in its line.
    const uint32_t lineStart = visibleLines < 2 ? drawFrom : std::min(starts[caretLine], shown.length());
    // Stays 0 for a caret at the start of its line.
    int32_t x = 0;
    if (!hintShown && end != 0 && end != lineStart && end > lineStart) {
        // The whole line, so that a right-to-left caret is measured from the line's right edge.
        uint32_t lineEnd = shown.length();
        if (visibleLines >= 2 && caretLine + 1 < starts.size())
            lineEnd = std::max(end + 1, std::min(starts[caretLine + 1], shown.length()));
        // The run must include the character at the caret, whose entry is read below. With a line
        // start of 10 and a caret at 13 it reaches at least 14, so index 3 exists; at the end of
        // the text the last character is used instead.
        lineEnd = std::min(std::max(lineEnd, end == shown.length() ? end : end + 1), shown.length());
        const uint32_t n = lineEnd - lineStart;
        std::unique_ptr<CharPosition[]> p(new CharPosition[n]);
        f->charPositions(s + lineStart, s + lineStart, n, p.get());
        int64_t lineWidth = 0;
        for (uint32_t i = 0; i < n; ++i)
            if (p[i].x >= 0)
                lineWidth = std::max<int64_t>(lineWidth, int64_t(p[i].x) + p[i].advance);
        const bool atEnd = end == shown.length();
        const CharPosition& c = p[atEnd ? end - 1 - lineStart : end - lineStart];
        int64_t offset;
        // At the end of the text the caret stands on the last column of the last character: x 40
        // with an advance of 9 gives 48. Right-to-left offsets count from the line's right edge.
        if (atEnd)
            offset = rtl ? lineWidth - c.x - 1 : int64_t(c.x) + c.advance - 1;
        else
            offset = rtl ? lineWidth - (int64_t(c.x) + c.advance) : c.x;
        x = int32_t(std::clamp<int64_t>(offset, 0, INT32_MAX));
    }
    // Stored before the test below, so the position is current even when no caret is drawn.
    m_caretX = x;
    if (!caretShown() || laidOut.width > contentWidth)
        return;
    const uint32_t firstShown = visibleLines < 2 ? 0 : m_firstLine;
    int64_t top = content.minY + int64_t(caretLine - std::min(caretLine, firstShown)) * lineHeight;
    // Follows the vertical centring of the text. Text taller than the content shares out the
    // height left by whole lines: 50 with lines of 20 leaves 10, so 5. Shorter text is centred as
    // a block: 40 in 100 starts at 30.
    if (m_box.alignment & SkinBox::AlignCentreY) {
        if (laidOut.height > contentHeight)
            top += (contentHeight % lineHeight) / 2;
        else
            top += (contentHeight - std::max<int64_t>(lineHeight, laidOut.height)) / 2;
    }
    const int64_t caretX = rtl ? int64_t(content.maxX) - x : int64_t(content.minX) + x;
    drawCaret(canvas, int32_t(caretX), int32_t(top), lineHeight, textColour());
}

}  // namespace ui
