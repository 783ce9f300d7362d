/*
 * Text is placed ahead of painting: a change of the text, alignment or painter runs layout, which
 * measures through textRect and stores the text rectangle, and may resize the label to fit. paint
 * then draws into that rectangle and shortens a text that the layout had to cut. The clickable
 * label adds event handling, and the boxed label draws a generated box picture before the text.
 */
#include "ui/widgets/Label.h"

#include "gfx/Canvas.h"
#include "os/text/Locale.h"
#include "skin/SkinStyle.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "skin/text/FontSet.h"
#include "skin/text/TextFitProbe.h"
#include "skin/text/TextPainter.h"
#include "ui/controls/ControlEvent.h"
#include "ui/layout/SkinContainers.h"

#include <algorithm>

namespace ui {

namespace {

int32_t clampLabel(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Gives null without a style or when the style has no fonts; measuring then yields zero size and
// painting does nothing.
Font* styleFont(uint32_t index)
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style && style->fontCount() != 0 ? style->font(index) : nullptr;
}

// The text up to its first 0.
TextSpan labelSpan(const os::String& text)
{
    // The span points into the string's own buffer, so the string must stay alive and unchanged
    // while the span is used.
    TextSpan span{text.c_str(), text.c_str() + text.length()};
    return span.toTerminator();
}

}  // namespace

Label::Label(Control* parent, ImageCache& cache, const os::String& text, int32_t height, uint32_t alignment,
             uint32_t fontIndex, uint32_t textColour, bool singleLine, TextPainter* textLayout, bool padded)
    : Control(parent, alignment)
    , m_cache(cache)
    , m_text(text)
    , m_fontIndex(fontIndex)
    , m_textColour(textColour)
    , m_singleLine(singleLine)
    , m_padded(padded)
    , m_textLayout(textLayout)
{
    // The width starts at 0, which makes layout skip its second, word-breaking measurement until
    // there is a width to break at.
    setOriginAndSize(origin(), {0, std::max(height, 0)});
    prepare();
}

Label::Label(Control* parent, ImageCache& cache, const os::String& text, const Style& style)
    : Label(parent, cache, text, style.height, style.alignment, style.fontIndex, style.textColour, style.singleLine,
            style.textLayout, style.padded)
{
    // Set after the first layout has run, which does no harm because the colours play no part in
    // measuring.
    m_shadowColour = style.shadowColour;
    m_outlineColour = style.outlineColour;
}

Label::~Label() = default;

void Label::prepare()
{
    // Layout and paint use the painter without a null check, so one must exist before either runs.
    if (!m_textLayout)
        m_textLayout.reset(new TextPainter);
    uint32_t bits = rawAlignment();
    // In a right-to-left language Left is swapped for Right once, at construction. An alignment
    // set later is taken as it is.
    if (os::Locale::instance()->isRightToLeft() && (bits & Align::Left))
        Label::setAlignment((bits & ~Align::Left) | Align::Right);
    if (m_padded) {
        SkinBox box(ImageSize{1, 1});
        imageKeyBox(m_cache, box, namedImage(NamedImage::np_text), {1, 1});
        // Only the side paddings of the picture are used, and negative ones count as 0.
        m_leftPadding = std::max(box.left(0), 0);
        m_rightPadding = std::max(box.right(0), 0);
    }
    // Setting the alignment above may already have run a layout, but without the paddings, so it
    // is done again here.
    Label::layout();
}

bool Label::acceptsFocus(const Control*) const
{
    return false;
}

void Label::setAlignment(uint32_t alignment)
{
    Control::setAlignment(alignment);
    Label::layout();
}

void Label::setTextLayout(TextPainter* layout)
{
    // The label takes over the painter it is given, and null brings back a plain one.
    m_textLayout.reset(layout ? layout : new TextPainter);
    Label::layout();
}

void Label::setText(const os::String& text)
{
    m_text = text;
    Label::layout();
}

// Colours do not affect the measured size, so no layout follows.
void Label::setColours(const Colours& colours)
{
    m_textColour = colours.text;
    m_outlineColour = colours.outline;
    m_shadowColour = colours.shadow;
}

// Measures the text in the width left between the paddings and places the result by the alignment
// bits. The position leaves the paddings out; layout uses only the width and height of the result
// and works out its own position.
gfx::Rect Label::textRect(bool allowOverflow)
{
    // Paddings wider than the label leave 0, not a negative width.
    int32_t available = clampLabel(std::max<int64_t>(int64_t(width()) - m_leftPadding - m_rightPadding, 0));
    int32_t availableHeight = std::max(height(), 0);
    uint32_t flags = m_singleLine ? TextFlags::oneLine : 16;
    // Without this flag a long word may come out wider than the label.
    if (!allowOverflow)
        flags |= TextFlags::breakLongWords;
    Size measured{available, availableHeight};
    Font* font = styleFont(m_fontIndex);
    TextSpan span = labelSpan(m_text);
    if (!font || span.isEmpty())
        measured = {0, 0};
    else
        m_textLayout->measure(span, *font, measured, flags);
    measured.width = std::max(measured.width, 0);
    measured.height = std::max(measured.height, 0);

    uint32_t bits = getAlignment();
    gfx::Point o = origin();
    int64_t x = o.x, y = o.y;
    // Left wins when both sides are set, and neither means centred. For a label at x 10 that is
    // 200 wide, a text of 80 starts at 10, 130 or 70 for left, right and centre.
    if (bits & Align::Left)
        x = o.x;
    else if (bits & Align::Right)
        x = int64_t(o.x) + width() - measured.width;
    else
        x = int64_t(o.x) + (int64_t(width()) - measured.width) / 2;
    if (bits & Align::Top)
        y = o.y;
    else if (bits & Align::Bottom)
        y = int64_t(o.y) + height() - measured.height;
    else
        y = int64_t(o.y) + (int64_t(height()) - measured.height) / 2;
    return {clampLabel(x), clampLabel(y), clampLabel(x + measured.width), clampLabel(y + measured.height)};
}

void Label::layout()
{
    gfx::Rect measured = textRect(true);
    int64_t textWidth = int64_t(measured.maxX) - measured.minX;
    // The first measurement lets long words run over. Only a label of fixed, non-zero width whose
    // text came out too wide is measured again with long words broken.
    if (!m_autoWidth && width() > 0 && textWidth > width()) {
        measured = textRect(false);
        textWidth = int64_t(measured.maxX) - measured.minX;
    }
    int64_t textHeight = int64_t(measured.maxY) - measured.minY;
    uint32_t bits = getAlignment();
    gfx::Point o = origin();
    ControlSize s = size();

    int64_t left = int64_t(o.x) + m_leftPadding;
    int64_t right = left + textWidth;
    if (m_autoWidth) {
        // The label takes the width of its text plus both paddings, so there is no spare room to
        // share out.
        s.width = clampLabel(std::max<int64_t>(textWidth + m_leftPadding + m_rightPadding, 0));
    } else {
        int64_t spare = int64_t(width()) - textWidth;
        // A text that fills or overruns the label gets the space between the paddings.
        if (spare <= 0) {
            right = int64_t(o.x) + width() - m_rightPadding;
        } else if (bits & Align::Right && !(bits & Align::Left)) {
            left += spare;
            right += spare;
        } else if (!(bits & (Align::Left | Align::Right))) {
            left += spare / 2;
            right += spare / 2;
        }
    }
    int64_t top = o.y;
    int64_t bottom = top + textHeight;
    if (m_autoHeight) {
        s.height = clampLabel(std::max<int64_t>(textHeight, 0));
    } else {
        int64_t spare = int64_t(height()) - textHeight;
        // A text that is too tall keeps its top edge and is cut at the label's bottom. Otherwise
        // the spare height is shared out: a text of 14 in a height of 20 moves down by 6 for
        // Bottom and by 3 when centred.
        if (spare <= 0) {
            bottom = top + height();
        } else if (bits & Align::Bottom && !(bits & Align::Top)) {
            top += spare;
            bottom += spare;
        } else if (!(bits & (Align::Top | Align::Bottom))) {
            top += spare / 2;
            bottom += spare / 2;
        }
    }
    m_textRect = {clampLabel(left), clampLabel(top), clampLabel(right), clampLabel(bottom)};
    // Applied last, so the calculation above works with one unchanged size.
    setSizeDirectly(s);
}

// Gives 0 when not even the first character fits, so the caller may pass a negative width.
uint32_t Label::fittingPrefix(Font& font, const os::Char* text, uint32_t length, int32_t width)
{
    // Prefix widths grow with the prefix, so the longest prefix that fits is found in
    // log2(length) measures.
    uint32_t low = 0;
    uint32_t high = length;
    while (low < high) {
        // The middle is rounded up so that the search ends: with low 3 and high 4, rounding down
        // would test 3 again and again once it fits.
        uint32_t mid = low + (high - low + 1) / 2;
        if (font.measureText(text, mid, true).width <= width)
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

void Label::paint(os::Canvas& canvas)
{
    Font* font = styleFont(m_fontIndex);
    TextSpan span = labelSpan(m_text);
    if (!font || span.isEmpty())
        return;
    // The rectangle is already placed, but the lines of a wrapped text differ in width and need
    // aligning inside it. Left and top set no flag.
    uint32_t bits = getAlignment();
    uint32_t flags = 0;
    if (bits & Align::Right && !(bits & Align::Left))
        flags |= TextFlags::alignRight;
    else if (!(bits & Align::Left))
        flags |= TextFlags::centreX;
    if (bits & Align::Bottom && !(bits & Align::Top))
        flags |= TextFlags::bottom;
    else if (!(bits & Align::Top))
        flags |= TextFlags::centreY;
    if (m_singleLine)
        flags |= TextFlags::oneLine;

    // Declared out here because span may point into it until the text is drawn at the end.
    os::String shortened;
    int64_t rectWidth = int64_t(m_textRect.maxX) - m_textRect.minX;
    if (m_ellipsis && rectWidth == width()) {
        // A text exactly as wide as the label is drawn whole: only one that the layout
        // had to cut is shortened.
        int32_t full = font->measureText(span.begin, span.length(), true).width;
        if (full > width()) {
            int32_t dots = font->measureText(ellipsis, 2, true).width;
            // Room for the dots is taken off first: a label 100 wide with dots of 12 leaves 88 for
            // the text. In a label narrower than the dots nothing is kept and the dots stand
            // alone.
            uint32_t keep = fittingPrefix(*font, span.begin, span.length(), clampLabel(rectWidth - dots));
            shortened.assign(span.begin, keep);
            shortened.append(os::String(ellipsis));
            // Told before span changes, so the probe receives the full text here; the check below
            // passes on what is really drawn.
            if (TextFitProbe* probe = font->fontSet().fitProbe())
                probe->textDidNotFit(TextFitProbe::Misfit::Shortened, span.begin, span.length(), m_textRect);
            span = labelSpan(shortened);
        }
    }
    if (TextFitProbe* probe = font->fontSet().fitProbe()) {
        // A label that sizes itself to its text can grow past the control that holds it.
        const Control* holder = parent();
        // A holder without any area is skipped, because every label would count as outside it.
        if (holder && holder->width() > 0 && holder->height() > 0 &&
            !gfx::Rect::containsRect(holder->getRect(), m_textRect))
            probe->textDidNotFit(TextFitProbe::Misfit::Outside, span.begin, span.length(), m_textRect);
    }
    m_textLayout->draw(canvas, m_textRect, *font, m_textColour, m_shadowColour, m_outlineColour, span, flags);
}

// The notification is sent from here alone; press and release are only marked handled.
void ClickableLabel::onClick(ControlEvent& event)
{
    event.notify(ControlNotification::labelClicked, this);
    event.handled = 1;
}

void ClickableLabel::onPress(ControlEvent& event)
{
    event.handled = 1;
}

void ClickableLabel::onRelease(ControlEvent& event)
{
    event.handled = 1;
}

BoxedLabel::BoxedLabel(Control* parent, ImageCache& cache, const os::String& text, const Style& style,
                       uint32_t colour1, uint32_t colour2, uint32_t colour3, bool rounded)
    : ClickableLabel(parent, cache, text, style)
    , m_boxColours{colour1, colour2, colour3}
    , m_rounded(rounded)
{
}

void BoxedLabel::paint(os::Canvas& canvas)
{
    // The key is built from the present size and colours at each paint, so a resized label gets a
    // matching box with no further step.
    ImageKey key;
    ImageSize s{width(), height()};
    if (m_rounded)
        ImageKey::initRoundedBox(key, s, m_boxColours[0], m_boxColours[1], m_boxColours[2], 1, 5 * logicalPixel(), 15,
                                 0, 0);
    else
        ImageKey::initFramedBox(key, s, m_boxColours[0], m_boxColours[1], m_boxColours[2], 1, 1);
    ImageRef picture = cache().get(key);
    // If the cache gives no usable picture, the text is still drawn, only without its box.
    if (picture && picture->canvas.isValid())
        picture->canvas.bitmap().drawTo(canvas, origin(), 255, false);
    Label::paint(canvas);
}

}  // namespace ui
