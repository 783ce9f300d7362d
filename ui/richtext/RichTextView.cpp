/*
 * Measures and paints either a document or a plain string in one control. A document with tables
 * is cut by forEachSegment into text runs and tables, which layout adds up to a size and paint
 * draws one below the other in the same order. Both go through the shared m_textLayout, which
 * prepareTextLayout has to point at the current document before anything is measured or drawn. The
 * document is only borrowed, and a later parse of it does not reach the view by itself.
 */
#include "ui/richtext/RichTextView.h"

#include "gfx/Canvas.h"
#include "skin/SkinStyle.h"
#include "skin/text/Font.h"
#include "ui/richtext/TableCell.h"
#include "ui/richtext/TableLayout.h"

#include <algorithm>
#include <limits>

namespace richtext {

namespace {

// For sizes: negative values become 0, and a total such as 4,000,000,000 becomes the largest
// int32_t instead of wrapping round.
int32_t richTextSizeClamp(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, 0, std::numeric_limits<int32_t>::max()));
}

// For coordinates, which may rightly be negative, so only the overflow is cut off.
int32_t richTextPositionClamp(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

int32_t richTextScale()
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style ? std::max<int32_t>(style->pixelScale(), 1) : 1;
}

}  // namespace

RichTextView::RichTextView(ui::Control* parent, uint32_t placement, uint32_t fontIndex, uint32_t colour,
                           uint32_t textAlignment)
    : Control(parent, placement)
    , m_fontIndex(fontIndex)
    , m_colour(colour)
    , m_textAlignment(textAlignment)
{
}

RichTextView::~RichTextView() = default;

Font* RichTextView::font() const
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style && style->fontCount() != 0 ? style->font(m_fontIndex) : nullptr;
}

TableLayout RichTextView::makeTableLayout(Font& font)
{
    return TableLayout(m_textLayout, font, m_colour, richTextScale());
}

// Lays out even when the pointer is the same, so passing a document again after it was parsed anew
// brings the size up to date.
void RichTextView::setDocument(const RichTextDocument* document)
{
    m_document = document;
    layout();
}

void RichTextView::setPlainText(const os::String& text)
{
    m_plainText = text;
    layout();
}

// Highlight ranges count from the start of the whole text, while a measured span may begin in the
// middle of it, so the layout also gets the pointer they count from. Without a document both are
// reset, or old bold ranges would fall on the plain text.
void RichTextView::prepareTextLayout()
{
    m_textLayout.setHighlights(m_document ? &m_document->highlights() : nullptr);
    m_textLayout.setTextOrigin(m_document ? m_document->text().c_str() : nullptr);
}

// Needs a document and begin <= end <= its length. The span points into the document's string and
// is void once that changes.
TextSpan RichTextView::span(uint32_t begin, uint32_t end) const
{
    const os::Char* text = m_document->text().c_str();
    return {text + begin, text + end};
}

// Visits in text order: a text of 100 with a table at [20, 50) gives text 0 to 20, the table, then
// text 50 to 100. A table ending at or before the current position, such as one nested in the
// table just visited, is skipped.
void RichTextView::forEachSegment(const std::function<void(const Segment&)>& visit) const
{
    const uint32_t length = m_document->text().length();
    uint32_t current = 0;
    for (const RichTextTable& table : m_document->tables()) {
        if (table.last <= current)
            continue;
        if (table.first > current)
            visit({current, std::min(table.first, length), nullptr});
        visit({0, 0, &table});
        current = std::min(table.last, length);
    }
    if (current < length)
        visit({current, length, nullptr});
}

void RichTextView::setBounds(gfx::Point origin, ui::ControlSize size)
{
    const ui::ControlSize before = this->size();
    setOriginAndSize(origin, {std::max(size.width, 0), std::max(size.height, 0)});
    // Compared after setting, because negative sizes were raised to 0. A mere move keeps the
    // measured size.
    if (before.width != this->size().width || before.height != this->size().height)
        layout();
}

void RichTextView::layout()
{
    Font* face = font();
    prepareTextLayout();
    if (!face) {
        // The size is set directly here and below, since the setBounds override would call layout
        // again.
        setSizeDirectly({width(), 0});
        return;
    }
    const Size box{width(), height()};
    if (m_document && m_document->hasTables()) {
        TableLayout tables = makeTableLayout(*face);
        // Starts at the present width, so narrower segments never shrink the view. At width 300, a
        // text 40 high and a table of 340 by 120 give 340 by 160.
        int64_t accumulatedWidth = width();
        int64_t accumulatedHeight = 0;
        forEachSegment([&](const Segment& segment) {
            // A fresh copy for each segment, as measuring replaces the limits in it with the size
            // taken.
            Size size = box;
            if (segment.table)
                tables.layout(m_document->text(), *segment.table, size);
            else
                m_textLayout.measure(span(segment.begin, segment.end), *face, size, 0);
            accumulatedWidth = std::max<int64_t>(accumulatedWidth, size.width);
            accumulatedHeight += size.height;
        });
        setSizeDirectly({richTextSizeClamp(accumulatedWidth), richTextSizeClamp(accumulatedHeight)});
        return;
    }
    const os::String& text = m_document ? m_document->text() : m_plainText;
    Size size = box;
    m_textLayout.measure({text.c_str(), text.c_str() + text.length()}, *face, size, 0);
    setSizeDirectly({std::max(size.width, width()), size.height});
}

void RichTextView::paint(os::Canvas& canvas)
{
    Font* face = font();
    if (!face)
        return;
    prepareTextLayout();
    const gfx::Point o = origin();
    gfx::Rect running{o.x, o.y, richTextPositionClamp(int64_t(o.x) + width()), richTextPositionClamp(int64_t(o.y) + height())};
    if (m_document && m_document->hasTables()) {
        TableLayout tables = makeTableLayout(*face);
        forEachSegment([&](const Segment& segment) {
            int32_t used = 0;
            if (segment.table) {
                tables.draw(canvas, m_document->text(), *segment.table, running);
                used = tables.tableRect().height();
            } else {
                TextSpan text = span(segment.begin, segment.end);
                Size size{running.width(), running.height()};
                m_textLayout.measure(text, *face, size, 0);
                drawTextDefault(m_textLayout, canvas, running, *face, m_colour, text, 0);
                used = size.height;
            }
            // Only the top edge moves down, so the next segment gets the rest of the area: from
            // 10, a segment 40 high leaves 50.
            running.minY = richTextPositionClamp(int64_t(running.minY) + used);
        });
        return;
    }
    if (m_document) {
        const os::String& text = m_document->text();
        drawTextDefault(m_textLayout, canvas, running, *face, m_colour, {text.c_str(), text.c_str() + text.length()},
                        TableCell::flagsFor(m_textAlignment));
        return;
    }
    drawTextDefault(m_textLayout, canvas, running, *face, m_colour,
                    {m_plainText.c_str(), m_plainText.c_str() + m_plainText.length()}, 0);
}

}  // namespace richtext
