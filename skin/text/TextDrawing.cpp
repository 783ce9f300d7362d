/*
 * Places and paints text character by character, from a rectangle or an anchor point down to
 * coverage masks on the canvas. The rectangle calls meet in drawAlignedText, which picks pen,
 * baseline and clip and hands over to drawRun; the anchor calls reach drawRun with no clip of
 * their own. drawRun orders characters of mixed direction, then either draws their glyph images
 * or, when given a positions array, only records where they would stand. Highlighting depends on
 * that split: it asks for positions first, fills boxes from them and draws the text last. Pen and
 * rectangle sums are made in 64 bits, then clamped or rejected.
 */
#include "gfx/Canvas.h"
#include "skin/text/BidiText.h"
#include "skin/text/Font.h"
#include "skin/text/FontSet.h"
#include "skin/text/TextFitProbe.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Turns the length os::npos into a real one. The text must not be null, so callers test the
// pointer first.
uint32_t drawnTextLength(const os::Char* text)
{
    uint32_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

// Saturates instead of wrapping, so a sum past the range stays at the far edge and does not come
// back on the opposite side.
int32_t clampToInt32(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

bool fitsInt32(int64_t value)
{
    return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

// The mask rectangle at pen + (left, top), or false when it leaves the coordinate range.
bool glyphMaskRect(gfx::Point pen, int32_t left, int32_t top, int32_t width, int32_t rows, gfx::Rect& rect)
{
    int64_t x = int64_t(pen.x) + left;
    int64_t y = int64_t(pen.y) + top;
    // Both corners are tested, because a start inside the range can still have its far edge
    // outside. On false, rect is left as it was.
    if (!fitsInt32(x) || !fitsInt32(y) || !fitsInt32(x + width) || !fitsInt32(y + rows))
        return false;
    rect = {int32_t(x), int32_t(y), int32_t(x + width), int32_t(y + rows)};
    return true;
}

constexpr uint32_t maskOneBitMode = 1;
constexpr uint32_t maskHalfTurnMode = 2;

}  // namespace

// The halo goes down before the body because the body has to cover its middle. Each mask has its
// own offset and size about the same pen, so one can be out of range and skipped while the other
// is still drawn.
void GlyphImage::draw(os::Canvas& canvas, gfx::Point pen, uint32_t colour, uint32_t haloColour, bool withHalo) const
{
    if (!body)
        return;
    uint32_t mode = mono ? maskOneBitMode : 0;
    gfx::Rect rect;
    if (withHalo && halo && glyphMaskRect(pen, haloLeft, haloTop, haloWidth, haloRows, rect))
        canvas.drawCoverageMask(rect, halo.get(), mode, haloColour);
    if (glyphMaskRect(pen, left, top, bodyWidth, bodyRows, rect))
        canvas.drawCoverageMask(rect, body.get(), mode, colour);
}

// The halo alone, for callers that paint the halos of several glyphs before any body. A glyph
// without a body draws nothing here, even if it has a halo.
void GlyphImage::drawHalo(os::Canvas& canvas, gfx::Point pen, uint32_t haloColour) const
{
    if (!body || !halo)
        return;
    gfx::Rect rect;
    if (glyphMaskRect(pen, haloLeft, haloTop, haloWidth, haloRows, rect))
        canvas.drawCoverageMask(rect, halo.get(), mono ? maskOneBitMode : 0, haloColour);
}

void GlyphImage::drawRotated180(os::Canvas& canvas, gfx::Point pen, uint32_t colour, uint32_t haloColour,
                                bool withHalo) const
{
    if (!body)
        return;
    uint32_t mode = maskHalfTurnMode | (mono ? maskOneBitMode : 0);
    // The pixel at (left + i, top + j) lands on (-left - i, -top - j) about the pen.
    gfx::Rect rect;
    if (withHalo && halo &&
        glyphMaskRect(pen, 1 - haloLeft - haloWidth, 1 - haloTop - haloRows, haloWidth, haloRows, rect))
        canvas.drawCoverageMask(rect, halo.get(), mode, haloColour);
    // The 1 comes from turning a half-open range round. With left 2 and width 3 the columns 2, 3,
    // 4 land on -2, -3, -4, so the rectangle starts at -4, which is 1 - 2 - 3.
    if (glyphMaskRect(pen, 1 - left - bodyWidth, 1 - top - bodyRows, bodyWidth, bodyRows, rect))
        canvas.drawCoverageMask(rect, body.get(), mode, colour);
}

// Draws or records at most count characters, stopping early at a terminator. x is the left end of
// the run in a left-to-right paragraph and the right end otherwise; y is passed on unchanged as
// the glyph pen's height. A non-null positions array turns drawing off even when a canvas is
// given, and it must have room for every character handled.
void Font::drawRun(os::Canvas* canvas, const os::Char* textBegin, const os::Char* runStart, uint32_t count,
                   int32_t x, int32_t y, uint8_t leftToRight, uint32_t colour, uint32_t outlineColour, bool outlined,
                   CharPosition* positions, int32_t extra)
{
    if (!textBegin || !runStart)
        return;
    if (count == os::npos)
        count = drawnTextLength(runStart);
    if (count == 0 || (!canvas && !positions))
        return;
    const os::Char* textLast = runStart + count - 1;
    uint32_t spaces = 0;
    if (extra > 0) {
        for (uint32_t i = 0; i < count && runStart[i] != 0; ++i)
            spaces += isSpaceChar(runStart[i]) ? 1 : 0;
        // With fewer than two spaces the spare width is dropped, as one gap would take it whole.
        if (spaces < 2)
            extra = 0;
    }
    uint32_t n = 0;
    while (n < count && runStart[n] != 0)
        ++n;
    if (n == 0)
        return;
    // Levels first, then the width of every character in text order (so the spare width
    // goes to the spaces from first to last), then each character's pen from the visual order.
    std::vector<uint8_t> levels(n);
    std::vector<uint32_t> order(n);
    std::vector<const Glyph*> glyphs(n);
    std::vector<int32_t> advances(n);
    std::vector<int64_t> pens(n);
    // levels is indexed by text position, while order maps a visual place, counted from the left,
    // to a text position. The loops below must not mix the two.
    BidiText::resolveLevels(runStart, n, leftToRight, levels.data());
    BidiText::visualOrder(levels.data(), n, order.data());
    for (uint32_t i = 0; i < n; ++i) {
        os::Char c = 0;
        BidiText::shapeChar(textBegin, textLast, runStart + i, c);
        // An odd level means right-to-left, where an opening bracket has to be shown as its mirror
        // image.
        if (levels[i] & 1)
            BidiText::mirrorBracket(c);
        const Glyph& g = glyph(c);
        int32_t advance = g.image.advanceX;
        if (isSpaceChar(c) && extra > 0 && spaces > 0) {
            // Dividing what is left by the spaces left spreads the rounding without losing a
            // pixel: 10 extra over 3 spaces gives 3, 3 and 4. The test for spaces above zero also
            // guards this division.
            int32_t share = int32_t(uint32_t(extra) / spaces);
            advance += share;
            extra -= share;
            --spaces;
        }
        glyphs[i] = &g;
        advances[i] = advance;
    }
    // The pen runs in 64 bits; glyphs beyond the coordinate range are skipped. A left-to-right
    // paragraph starts at x and goes right, a right-to-left one ends at x.
    int64_t pen = x;
    if (leftToRight) {
        for (uint32_t k = 0; k < n; ++k) {
            pens[order[k]] = pen;
            pen += advances[order[k]];
        }
    } else {
        // Walks the visual order from its right end, stepping left by each advance before storing
        // the pen, because a pen marks the left side of its glyph.
        for (uint32_t k = n; k-- > 0;) {
            pen -= advances[order[k]];
            pens[order[k]] = pen;
        }
    }
    // Each run of one level is drawn halos first, then bodies, so every body lands on its halo.
    for (uint32_t start = 0; start < n;) {
        uint32_t end = start + 1;
        while (end < n && levels[end] == levels[start])
            ++end;
        // Pass 0 paints halos and pass 1 bodies; without an outline only pass 1 runs. With a
        // positions array both passes store the same values, so the repeat does no harm.
        for (int pass = outlined ? 0 : 1; pass <= 1; ++pass) {
            for (uint32_t i = start; i < end; ++i) {
                const Glyph& g = *glyphs[i];
                bool zeroWidth = isZeroWidthChar(runStart[i]);
                if (positions) {
                    int32_t penX = clampToInt32(pens[i]);
                    // A zero-width character still gets an entry, with no extent and no advance,
                    // so the array stays in step with the text. Others store the pen, the end of
                    // the ink and the advance including any justifying share.
                    positions[i] = zeroWidth ? CharPosition{penX, penX, 0}
                                             : CharPosition{penX, clampToInt32(pens[i] + g.inkWidth), advances[i]};
                } else if (!zeroWidth && fitsInt32(pens[i])) {
                    gfx::Point at{int32_t(pens[i]), y};
                    if (pass == 0)
                        g.image.drawHalo(*canvas, at, outlineColour);
                    else
                        g.image.draw(*canvas, at, colour, outlineColour, false);
                }
            }
        }
        start = end;
    }
}

// Aligns one line in rect and draws it, or fills positions without drawing. Text wider than rect
// is clipped at the sides unless noClip is set.
void Font::drawAlignedText(os::Canvas* canvas, const os::Char* text, uint32_t length, const gfx::Rect& rect,
                           uint32_t flags, uint32_t colour, uint32_t outlineColour, bool outlined,
                           CharPosition* positions)
{
    if (!text || (!canvas && !positions))
        return;
    if (length == os::npos)
        length = drawnTextLength(text);
    if (length == 0)
        return;
    int64_t baseline = int64_t(rect.minY) + m_lineHeight + m_descender;
    // A space at the end would take a share of the spare width and leave the last word short of
    // the edge. Only one is removed, and a text of a single space then ends at the test below.
    if ((flags & TextFlags::justify) && isSpaceChar(text[length - 1]))
        --length;
    if (length == 0)
        return;
    int64_t w = measureRun(text, text + length - 1, text, length, nullptr, false).width;
    int64_t avail = int64_t(rect.maxX) - rect.minX;
    if (flags & TextFlags::bottom)
        baseline = int64_t(rect.maxY) + m_descender;
    else if (flags & TextFlags::centreY)
        baseline = (int64_t(rect.minY) + rect.maxY + m_capHeight) / 2;
    int32_t y = clampToInt32(baseline);
    // No probe while positions are collected, so a measuring pass reports nothing. It also means
    // the canvas is not null wherever the probe is used, since one of canvas and positions must be
    // given.
    TextFitProbe* probe = positions ? nullptr : m_fontSet.fitProbe();
    // The text layouts place each line by a rectangle one pixel high (its top is all they
    // give): only a taller rectangle is a box that the capitals have to fit.
    const int64_t boxHeight = int64_t(rect.maxY) - rect.minY;
    if (probe && boxHeight > 1 && m_capHeight > boxHeight)
        probe->textDidNotFit(TextFitProbe::Misfit::TooTall, text, length, rect);
    if (w <= avail || (flags & TextFlags::noClip)) {
        // The pen is the edge where reading starts: the left of the text for left-to-right, the
        // right otherwise. A text 40 wide centred in 0 to 100 gets pen 30 or pen 70, and covers 30
        // to 70 either way.
        int64_t pen = m_leftToRight ? rect.minX : rect.minX + w;
        if (flags & TextFlags::alignRight)
            pen = m_leftToRight ? rect.maxX - w : rect.maxX;
        else if (flags & TextFlags::centreX)
            pen = m_leftToRight ? (int64_t(rect.minX) + rect.maxX - w) / 2 : (int64_t(rect.minX) + rect.maxX + w) / 2;
        int32_t extra = 0;
        if (flags & TextFlags::justify) {
            int64_t room = std::max<int64_t>(avail, 0);
            int64_t gap = room - w;
            // A line is stretched only when the gap is under half the room, so a short last line
            // keeps its normal spacing. In 100 pixels a width of 60 gets 40 extra, while a width
            // of 50 gets none. A negative gap, possible with noClip, is ignored by drawRun.
            extra = gap < room / 2 ? clampToInt32(gap) : 0;
        }
        if (probe) {
            // Whole in its box, but that box may reach past the canvas's left or right edge (a
            // label sized to its text that grew past the screen): the driver sees it cut all
            // the same. Lines above or below the canvas are the scrolled-away part of a page.
            const int64_t left = m_leftToRight ? pen : pen - w;
            const int64_t right = left + w + extra;
            if (left < 0 || right > canvas->width())
                probe->textDidNotFit(TextFitProbe::Misfit::Outside, text, length,
                                     {clampToInt32(left), rect.minY, clampToInt32(right), rect.maxY});
        }
        drawRun(canvas, text, text, length, clampToInt32(pen), y, m_leftToRight, colour, outlineColour, outlined,
                positions, extra);
        return;
    }
    // Text that is too wide ignores the horizontal alignment and starts at its reading edge, so
    // the beginning stays visible and the end is cut.
    int32_t pen = m_leftToRight ? rect.minX : rect.maxX;
    if (positions) {
        drawRun(nullptr, text, text, length, pen, y, m_leftToRight, colour, outlineColour, outlined, positions, 0);
        return;
    }
    // The clip reaches one line height above and below rect, so it cuts at the sides without
    // trimming tall glyphs.
    gfx::Rect lineClip{rect.minX, clampToInt32(int64_t(rect.minY) - m_lineHeight), rect.maxX,
                       clampToInt32(int64_t(rect.maxY) + m_lineHeight)};
    gfx::Rect previous = canvas->clipRect();
    gfx::Rect clip;
    // Leaves before the probe is told and before the canvas clip is changed, so there is nothing
    // to restore on this path.
    if (!gfx::Rect::intersect(clip, lineClip, previous))
        return;
    if (probe)
        probe->textDidNotFit(TextFitProbe::Misfit::Cut, text, length, rect);
    canvas->setClipRect(clip);
    drawRun(canvas, text, text, length, pen, y, m_leftToRight, colour, outlineColour, outlined, nullptr, 0);
    // Puts the caller's clip back; without it later drawing would stay confined to this line.
    canvas->setClipRect(previous);
}

// A colour of 0 means the effect is off. The shadow is tested first, so with both colours set the
// outline is not drawn.
void Font::drawTextInRect(os::Canvas& canvas, const os::Char* text, uint32_t length, const gfx::Rect& rect,
                          uint32_t flags, uint32_t colour, uint32_t shadowColour, uint32_t outlineColour)
{
    if (shadowColour != 0)
        drawTextInRectShadowed(canvas, text, length, rect, flags, colour, shadowColour);
    else if (outlineColour != 0)
        drawTextInRectOutlined(canvas, text, length, rect, flags, colour, outlineColour);
    else
        drawTextInRectPlain(canvas, text, length, rect, flags, colour);
}

void Font::drawTextInRectPlain(os::Canvas& canvas, const os::Char* text, uint32_t length, const gfx::Rect& rect,
                               uint32_t flags, uint32_t colour)
{
    drawAlignedText(&canvas, text, length, rect, flags, colour, 0, false, nullptr);
}

void Font::drawTextInRectOutlined(os::Canvas& canvas, const os::Char* text, uint32_t length, const gfx::Rect& rect,
                                  uint32_t flags, uint32_t colour, uint32_t outlineColour)
{
    drawAlignedText(&canvas, text, length, rect, flags, colour, outlineColour, true, nullptr);
}

void Font::drawTextInRectShadowed(os::Canvas& canvas, const os::Char* text, uint32_t length, const gfx::Rect& rect,
                                  uint32_t flags, uint32_t colour, uint32_t shadowColour)
{
    // The shadow moves right and down by a seventh of the capital height: 14 gives 2 pixels, and
    // anything under 7 gives 0, which puts it exactly under the text. It is drawn first so that
    // the text covers it.
    int32_t d = m_capHeight / 7;
    gfx::Rect moved{clampToInt32(int64_t(rect.minX) + d), clampToInt32(int64_t(rect.minY) + d),
                    clampToInt32(int64_t(rect.maxX) + d), clampToInt32(int64_t(rect.maxY) + d)};
    drawTextInRectPlain(canvas, text, length, moved, flags, shadowColour);
    drawTextInRectPlain(canvas, text, length, rect, flags, colour);
}

// Draws against a point instead of a box, so there is no clipping or justifying. By default the
// text extends right from x and the baseline lies the measured height below y; alignRight ends it
// at x, and bottom makes y itself the baseline.
void Font::drawTextAt(os::Canvas& canvas, const os::Char* text, uint32_t length, int32_t x, int32_t y,
                      uint32_t flags, uint32_t colour, uint32_t outlineColour, bool outlined)
{
    if (!text)
        return;
    if (length == os::npos)
        length = drawnTextLength(text);
    if (length == 0)
        return;
    Size size = measureRun(text, text + length - 1, text, length, nullptr, false);
    int64_t w = size.width;
    // As in drawAlignedText the pen is the reading edge, so a right-to-left text has to start one
    // width further right to cover the same pixels.
    int64_t pen = m_leftToRight ? x : x + w;
    int64_t baseline = int64_t(y) + size.height;
    if (flags & TextFlags::alignRight)
        pen = m_leftToRight ? x - w : x;
    else if (flags & TextFlags::centreX)
        pen = m_leftToRight ? x - w / 2 : x + w / 2;
    if (flags & TextFlags::bottom)
        baseline = y;
    else if (flags & TextFlags::centreY)
        baseline = int64_t(y) + m_capHeight / 2;
    drawRun(&canvas, text, text, length, clampToInt32(pen), clampToInt32(baseline), m_leftToRight, colour,
            outlineColour, outlined, nullptr, 0);
}

// Takes the text up to its terminator and always lays it out as a left-to-right paragraph,
// whatever m_leftToRight says.
void Font::drawTextAtShadowed(os::Canvas& canvas, const os::Char* text, int32_t x, int32_t y, uint32_t colour,
                              uint32_t shadowColour, bool yIsBaseline)
{
    if (!text)
        return;
    int32_t baseline = yIsBaseline ? y : clampToInt32(int64_t(y) + m_lineHeight);
    if (shadowColour != 0) {
        int32_t d = m_capHeight / 7;
        drawRun(&canvas, text, text, os::npos, clampToInt32(int64_t(x) + d), clampToInt32(int64_t(baseline) + d), 1,
                shadowColour, 0, false, nullptr, 0);
    }
    drawRun(&canvas, text, text, os::npos, x, baseline, 1, colour, 0, false, nullptr, 0);
}

// The angle only selects one of eight directions, and the steps are not scaled by it: with
// distance 3, both 10 and 80 move the shadow 3 left and 3 down, and 135 moves it 3 right and 3
// down. Angle 0 and values outside 1 to 359 move it straight left.
void Font::drawTextAtWithDirectedShadow(os::Canvas& canvas, const os::Char* text, uint32_t length, int32_t x,
                                        int32_t y, uint32_t flags, uint32_t colour, uint32_t shadowColour,
                                        int32_t angle, int32_t distance)
{
    if (shadowColour != 0) {
        // Widened before negating, because the smallest 32-bit value has no positive counterpart.
        int64_t d = distance;
        int64_t dx = -d;
        int64_t dy = 0;
        if (angle >= 1 && angle <= 89) {
            dy = d;
        } else if (angle == 90) {
            dx = 0;
            dy = d;
        } else if (angle >= 91 && angle <= 179) {
            dx = d;
            dy = d;
        } else if (angle == 180) {
            dx = d;
        } else if (angle >= 181 && angle <= 269) {
            dx = d;
            dy = -d;
        } else if (angle == 270) {
            dx = 0;
            dy = -d;
        } else if (angle >= 271 && angle <= 359) {
            dy = -d;
        }
        drawTextAt(canvas, text, length, clampToInt32(x + dx), clampToInt32(y + dy), flags, shadowColour, 0, false);
    }
    drawTextAt(canvas, text, length, x, y, flags, colour, 0, false);
}

void Font::charPositions(const os::Char* textBegin, const os::Char* runStart, uint32_t length,
                         CharPosition* positions)
{
    if (!runStart || !positions)
        return;
    if (length == os::npos)
        length = drawnTextLength(runStart);
    // drawRun stops at a terminator, so entries beyond it keep -1 as a mark that no character was
    // placed. The array must hold length entries.
    std::fill(positions, positions + length, CharPosition{-1, -1, -1});
    // The pen starts at 0, so positions are relative to the run: they grow from 0 in a
    // left-to-right paragraph and are negative in a right-to-left one.
    drawRun(nullptr, textBegin, runStart, length, 0, 0, m_leftToRight, 0, 0, false, positions, 0);
}

void Font::drawTextWithHighlight(os::Canvas& canvas, const os::Char* textBegin, const os::Char* textEnd,
                                 const os::Char* highlightBegin, const os::Char* highlightEnd, const gfx::Rect& rect,
                                 uint32_t flags, uint32_t colour, uint32_t highlightColour, uint32_t outlineColour)
{
    if (!textBegin || !textEnd || textEnd <= textBegin || *textBegin == 0)
        return;
    uint32_t n = uint32_t(textEnd - textBegin);
    bool outlined = outlineColour != 0;
    std::unique_ptr<CharPosition[]> positions(new CharPosition[n]());
    // This call draws nothing although it gets the canvas, because positions are passed. It must
    // use the same text, rectangle and flags as the final call, or the boxes would not line up
    // with the glyphs.
    drawAlignedText(&canvas, textBegin, n, rect, flags, colour, outlineColour, outlined, positions.get());
    // Offsets outside the text are clamped before any position is read.
    uint32_t k = highlightBegin && highlightBegin > textBegin ? uint32_t(std::min<int64_t>(highlightBegin - textBegin, n)) : 0;
    uint32_t end = highlightEnd && highlightEnd > textBegin ? uint32_t(std::min<int64_t>(highlightEnd - textBegin, n)) : 0;
    // Null ends and ends before the text have become 0, so an empty or reversed highlight fails
    // here and only the text is drawn.
    if (k < n && k < end) {
        int32_t top = rect.minY;
        int32_t bottom = clampToInt32(int64_t(top) + m_lineHeight);
        const CharPosition& first = positions[k];
        gfx::Rect boxes[2];
        boxes[0] = {first.x, top, clampToInt32(int64_t(first.x) + first.advance), bottom};
        boxes[1] = boxes[0];
        gfx::Rect* current = &boxes[0];
        for (uint32_t j = k + 1; j < end; ++j) {
            const CharPosition& p = positions[j];
            int64_t right = int64_t(p.x) + p.advance;
            // A neighbour in either direction widens the current box: from 10 to 15, a character
            // at 15 with advance 6 makes it 10 to 21, and one at 6 with advance 4 makes it start
            // at 6. A character touching neither side, as where the direction changes, goes to the
            // second box.
            if (p.x == current->maxX) {
                current->maxX = clampToInt32(int64_t(current->maxX) + p.advance);
            } else if (right == current->minX) {
                current->minX = clampToInt32(int64_t(current->minX) - p.advance);
            } else {
                current = &boxes[1];
                current->minX = p.x;
                current->maxX = clampToInt32(right);
            }
        }
        canvas.fillRect(boxes[0], highlightColour);
        canvas.fillRect(boxes[1], highlightColour);
    }
    // Drawn after the boxes, which would otherwise cover the text.
    drawAlignedText(&canvas, textBegin, n, rect, flags, colour, outlineColour, outlined, nullptr);
}
