/*
 * Shows a text whose marked part sits in a coloured box. The painter's measure and draw both run
 * through layOutLabelText, so the two work on the same rebuilt string: label codes are decoded,
 * blanks are put around the marked part and an inner painter handles the result. Measuring writes
 * the size back into the box. Drawing first measures the marked part and what precedes it to place
 * the coloured box, then paints box and text in an order that depends on the colours. Raw texts
 * and texts without a usable mark go straight to the inner painter.
 */
#include "skin/text/LabelText.h"

#include "gfx/Canvas.h"
#include "map/common/MapLabel.h"
#include "skin/SkinStyle.h"
#include "skin/text/Font.h"
#include "skin/text/TextLayout.h"

#include <algorithm>
#include <limits>
#include <string>

namespace {

int32_t labelClamp(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

// Colours of the boxed segment kinds: kinds 1 and 4 use style colours 27 and 28, 2 and 5
// 29 and 30, 3 and 6 31 and 32 (frame and text, fill).
struct SegmentColours {
    // Tells a missing style from a style whose colours happen to be 0.
    bool present = false;
    uint32_t frame = 0;
    uint32_t fill = 0;
};

SegmentColours segmentColours(uint32_t kind)
{
    SegmentColours colours;
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style)
        return colours;
    uint32_t pair = (kind - 1) % 3;
    colours.present = true;
    colours.frame = style->colour(27 + 2 * pair);
    colours.fill = style->colour(28 + 2 * pair);
    return colours;
}

void measureInto(TextPainter& painter, const TextSpan& text, Font& font, int32_t width, uint32_t flags, Size& size)
{
    // The size goes in as the width on offer and comes back as the size taken, so it has to be set
    // again before each measurement.
    size = {width, 0};
    painter.measure(text, font, size, flags);
}

}  // namespace

void layOutLabelText(os::Canvas& canvas, gfx::Rect& box, const LabelArguments& label, uint32_t labelContext,
                     Font& font, uint32_t colour, uint32_t shadowColour, uint32_t outlineColour, const TextSpan& span,
                     TextPainter& painter, uint32_t flags, bool measureOnly, int32_t gap, bool raw)
{
    TextSpan text = span.toTerminator();
    if (text.isEmpty()) {
        // An empty text still answers a measuring call, with a box collapsed onto its top left
        // corner; a drawing call leaves the box as it was.
        if (measureOnly) {
            box.maxX = box.minX;
            box.maxY = box.minY;
        }
        return;
    }
    int32_t boxWidth = labelClamp(int64_t(box.maxX) - box.minX);
    auto plain = [&](const TextSpan& shown, uint32_t measureFlags) {
        if (measureOnly) {
            Size size;
            measureInto(painter, shown, font, boxWidth, measureFlags, size);
            box.maxX = labelClamp(int64_t(box.minX) + size.width);
            box.maxY = labelClamp(int64_t(box.minY) + size.height);
        } else {
            painter.draw(canvas, box, font, colour, shadowColour, outlineColour, shown, flags);
        }
    };
    if (raw) {
        plain(text, 0);
        return;
    }
    uint32_t n = text.length();
    std::u16string decoded(size_t(n) + 1, u'\0');
    LabelSpan segment;
    UnitSettings units;
    // Just the low 8 bits of the context reach the decoder, as the elevation unit.
    units.elevationUnit = uint8_t(labelContext);
    uint32_t shownLength = decodeMapLabel(label.family, label.type, label.mapUnit, 1, text.begin, n, decoded.data(),
                                          n + 1, segment, units);
    // The reported length is capped at n, so resize can cut the n + 1 characters down but never
    // pads the text with zeros.
    decoded.resize(std::min<size_t>(shownLength, n));
    TextSpan shown{decoded.data(), decoded.data() + decoded.size()};
    uint32_t kind = segment.code;
    // Without a code from 1 to 6, or with a start outside the decoded text, there is nothing to
    // box. The check also keeps the subtraction of start below from wrapping.
    if (kind < 1 || kind > 6 || segment.start < 0 || uint32_t(segment.start) > decoded.size()) {
        plain(shown, flags);
        return;
    }
    uint32_t start = uint32_t(segment.start);
    // A negative length means the mark runs to the end of the text; a longer one than the text has
    // left is cut there.
    uint32_t length = segment.length < 0 ? uint32_t(decoded.size()) - start
                                         : std::min<uint32_t>(uint32_t(segment.length), uint32_t(decoded.size()) - start);
    // A mark behind other text forces a single line, because its box is placed by the width of the
    // text before it, which holds just while both share a line.
    uint32_t segmentFlags = start > 0 ? flags | TextFlags::oneLine : flags;
    bool shifted = segmentFlags & TextFlags::oneLine;
    // The blanks inside the mark become the box's side margins, the outer ones its distance from
    // the neighbours. "ab12cd" with start 2 and length 2 becomes "ab", two blanks, "12", two
    // blanks, "cd", with the mark from 3 to 7. A single character after the mark gets no outer
    // blank.
    std::u16string boxed = decoded.substr(0, start);
    if (start > 0)
        boxed += u' ';
    uint32_t markBegin = uint32_t(boxed.size());
    boxed += u' ';
    boxed += decoded.substr(start, length);
    boxed += u' ';
    uint32_t markEnd = uint32_t(boxed.size());
    uint32_t following = uint32_t(decoded.size()) - start - length;
    if (following > 1)
        boxed += u' ';
    boxed += decoded.substr(start + length);
    TextSpan whole{boxed.data(), boxed.data() + boxed.size()};
    TextSpan marked{boxed.data() + markBegin, boxed.data() + markEnd};
    if (measureOnly) {
        Size size;
        measureInto(painter, whole, font, labelClamp(int64_t(std::max(boxWidth, 0)) - (shifted ? gap : 0)),
                    segmentFlags, size);
        box.maxX = labelClamp(int64_t(box.minX) + size.width);
        box.maxY = labelClamp(int64_t(box.minY) + size.height);
        return;
    }
    int32_t width = std::max(boxWidth, 0);
    Size markSize;
    measureInto(painter, marked, font, width, segmentFlags, markSize);
    // An unshifted text starts at the box's left edge while the frame starts gap further right, so
    // the frame gives up gap in width to end where the marked text ends. With left edge 10, gap 4
    // and a mark 30 wide it spans 14 to 40.
    int64_t segmentWidth = shifted ? markSize.width : int64_t(markSize.width) - gap;
    segmentWidth = std::min<int64_t>(segmentWidth, int64_t(boxWidth) - gap);
    int64_t segmentHeight = std::min<int64_t>(markSize.height, int64_t(box.maxY) - box.minY);
    Size prefixSize;
    if (markBegin > 0)
        measureInto(painter, TextSpan{boxed.data(), boxed.data() + markBegin}, font, width, segmentFlags, prefixSize);
    int64_t segmentLeft = int64_t(box.minX) + prefixSize.width + gap;
    gfx::Rect segmentBox{labelClamp(segmentLeft), box.minY, labelClamp(segmentLeft + segmentWidth),
                         labelClamp(int64_t(box.minY) + segmentHeight)};
    // Without a style there are no label colours: the text alone is drawn.
    SegmentColours colours = segmentColours(kind);
    if (!colours.present) {
        gfx::Rect textBox{labelClamp(int64_t(box.minX) + (shifted ? gap : 0)), box.minY, box.maxX, box.maxY};
        painter.draw(canvas, textBox, font, colour, shadowColour, outlineColour, whole, segmentFlags);
        return;
    }
    // When frame and text share a colour, one pass of the text over the filled box is enough.
    // Otherwise the whole text is drawn first, then the box covers its marked part, and that part
    // is drawn again in the frame colour.
    if (colours.frame == colour) {
        canvas.fillRect(segmentBox, colours.fill);
        canvas.drawFrame(segmentBox, colour, 1);
    }
    gfx::Rect textBox{labelClamp(int64_t(box.minX) + (shifted ? gap : 0)), box.minY, box.maxX, box.maxY};
    painter.draw(canvas, textBox, font, colour, shadowColour, outlineColour, whole, segmentFlags);
    if (colours.frame != colour) {
        canvas.fillRect(segmentBox, colours.fill);
        canvas.drawFrame(segmentBox, colours.frame, 1);
        // Where the whole text drew the span: the box lies gap further right only when the
        // text itself was not moved by the gap.
        int32_t back = shifted ? 0 : gap;
        gfx::Rect moved{labelClamp(int64_t(segmentBox.minX) - back), segmentBox.minY,
                        labelClamp(int64_t(segmentBox.maxX) - back), segmentBox.maxY};
        painter.draw(canvas, moved, font, colours.frame, shadowColour, outlineColour, marked, segmentFlags);
    }
}

void LabelTextPainter::draw(os::Canvas& canvas, const gfx::Rect& box, Font& font, uint32_t colour,
                            uint32_t shadowColour, uint32_t outlineColour, const TextSpan& text, uint32_t flags)
{
    if (text.toTerminator().isEmpty())
        return;
    gfx::Rect aligned;
    // This painter is handed over, not the inner one, so that alignment can measure the text with
    // its boxed part and added blanks.
    alignTextRect(aligned, box, *this, font, text, flags);
    TextPainter plain;
    TextLayout layout;
    // The inner painter must not be this one: layOutLabelText would call straight back into this
    // method without end.
    TextPainter& painter = (flags & TextFlags::oneLine) ? plain : layout;
    layOutLabelText(canvas, aligned, LabelArguments{}, m_labelContext, font, colour, shadowColour, outlineColour,
                    text, painter, flags, false, 0, false);
}

void LabelTextPainter::measure(const TextSpan& text, Font& font, Size& size, uint32_t flags)
{
    if (text.toTerminator().isEmpty()) {
        size = {0, 0};
        return;
    }
    // The incoming width is the room on offer; layOutLabelText replaces the box's far edges with
    // the size really taken.
    gfx::Rect box{0, 0, size.width, 1};
    TextPainter plain;
    TextLayout layout;
    TextPainter& painter = (flags & TextFlags::oneLine) ? plain : layout;
    layOutLabelText(measuringCanvas(), box, LabelArguments{}, m_labelContext, font, 0, 0, 0, text, painter, flags,
                    true, 0, false);
    size = {labelClamp(int64_t(box.maxX) - box.minX), labelClamp(int64_t(box.maxY) - box.minY)};
}
