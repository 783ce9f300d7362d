/*
 * Walks a cursor over the rows and measures or paints the row it stands on. The cursor, selection,
 * pressed flag and item count together choose one of eight boxes, which supplies the background,
 * padding, minimum size and text colours. An attached row painter gets a turn before and after the
 * background and may narrow the rectangle both times. For rows of variable height, measureRow
 * repeats these steps without a canvas, so a change to the order in paintRow has to be made there
 * too.
 */
#include "ui/lists/ListModel.h"

#include "os/text/Translator.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/images/ImageCache.h"
#include "skin/text/Font.h"
#include "skin/text/ItemTexts.h"
#include "skin/text/TextLayout.h"
#include "skin/text/TextPainter.h"
#include "os/text/Locale.h"
#include "ui/Application.h"
#include "ui/lists/BoxMinimum.h"
#include "ui/lists/RowPainter.h"

#include <algorithm>

namespace ui {

namespace {

// The order must follow BoxIndex, normal and pressed in turn, since rowBoxIndex adds 1 to reach
// the pressed picture.
constexpr NamedImage variableRowImages[ListModel::boxCount] = {
    NamedImage::np_list_first_item,  NamedImage::np_list_first_item_p,  NamedImage::np_list_item,
    NamedImage::np_list_item_p,      NamedImage::np_list_last_item,     NamedImage::np_list_last_item_p,
    NamedImage::np_list_single_item, NamedImage::np_list_single_item_p,
};
constexpr NamedImage fixedRowImages[ListModel::boxCount] = {
    NamedImage::np_fixed_size_list_first_item,  NamedImage::np_fixed_size_list_first_item_p,
    NamedImage::np_fixed_size_list_item,        NamedImage::np_fixed_size_list_item_p,
    NamedImage::np_fixed_size_list_last_item,   NamedImage::np_fixed_size_list_last_item_p,
    NamedImage::np_fixed_size_list_single_item, NamedImage::np_fixed_size_list_single_item_p,
};

int32_t styleLineHeight(uint32_t font)
{
    Font* f = ListModel::styleFont(font);
    return f ? f->lineHeight() : 0;
}

}  // namespace

ListModel::ListModel(ImageCache& cache, bool fixedSize)
    : m_cache(cache)
    , m_emptyText(os::Translator::instance().translate(u"List is empty."))
    , m_fixedSize(fixedSize)
{
    for (SkinBox& box : m_boxes)
        box = SkinBox(ImageSize{1, 1});
    loadRowImages();
}

ListModel::~ListModel() = default;

void ListModel::loadRowImages()
{
    // Runs at construction and again on a skin change, so a model that loaded other pictures
    // through loadRowImagesFrom gets the list's own back unless it overrides onSkinChanged.
    loadRowImagesFrom(m_fixedSize ? fixedRowImages : variableRowImages);
}

void ListModel::loadRowImagesFrom(const NamedImage* names)
{
    for (uint32_t i = 0; i < boxCount; ++i) {
        m_keys[i] = &namedImage(names[i]);
        m_boxes[i] = SkinBox(ImageSize{1, 1});
        imageKeyBox(m_cache, m_boxes[i], *m_keys[i], {1, 1});
        const ControlSize minimum = boxMinimumSize(m_cache, *m_keys[i]);
        m_minimumWidth[i] = minimum.width;
        m_minimumHeight[i] = minimum.height;
    }
}

bool ListModel::nextRow()
{
    if (m_cursor < 0)
        return false;
    // beginRows already stands on a row, so this only moves on: with 3 items, starting at row 0,
    // it reaches 1, then 2, then returns false with the cursor still at 2. While hasMoreItems is
    // true the cursor may pass itemCount, up to INT32_MAX, where one more step would overflow.
    if ((m_cursor < INT32_MAX && m_cursor + 1 < itemCount()) || hasMoreItems()) {
        if (m_cursor == INT32_MAX)
            return false;
        ++m_cursor;
        return true;
    }
    return false;
}

uint32_t ListModel::rowState() const
{
    if (m_cursor != m_selectedIndex)
        return 0;
    return m_pressed ? 3 : 1;
}

uint32_t ListModel::rowBoxIndex() const
{
    const uint32_t state = rowState();
    // With highlighting on, a selected row has the pressed look all the time; with it off, only
    // while pressed, which is bit 2 of the state (3 has it, 1 does not).
    const bool pressedLook = (m_highlightSelected && state != 0) || (state & 2) != 0;
    const int32_t count = itemCount();
    uint32_t kind;
    // Count 1 is tested first because its row 0 would also match First. Of 5 rows, row 4 is Last,
    // or Middle when last-row styling is off.
    if (count == 1)
        kind = Single;
    else if (m_cursor == 0)
        kind = First;
    else if (m_cursor == count - 1 && m_styleLastRow)
        kind = Last;
    else
        kind = Middle;
    return kind + (pressedLook ? 1 : 0);
}

const SkinBox& ListModel::rowBox() const
{
    return m_boxes[rowBoxIndex()];
}

void ListModel::paintRowBackground(os::Canvas& canvas, gfx::Rect& rect)
{
    const uint32_t index = rowBoxIndex();
    drawImageKeyInRect(m_cache, canvas, rect, *m_keys[index], 255);
    m_boxes[index].applyPadding(rect, 0);
}

int32_t ListModel::paintRow(os::Canvas& canvas, const gfx::Rect& rect, bool measure)
{
    if (m_cursor < 0)
        return 0;
    gfx::Rect row = rect;
    int32_t height = rect.height();
    if (measure) {
        height = measureRow(rect.width());
        row.maxY = int32_t(std::min<int64_t>(int64_t(row.minY) + height, INT32_MAX));
    }
    // The painter's first turn gets the full row, so what it cuts off lies outside the background;
    // its second comes after the padding is applied, so it works inside the box.
    if (m_rowPainter)
        m_rowPainter->paintBeforeBackground(*this, &canvas, row, false);
    paintRowBackground(canvas, row);
    if (m_rowPainter)
        m_rowPainter->paintAfterBackground(*this, &canvas, row, false);
    paintRowContent(&canvas, row, false);
    return height;
}

int32_t ListModel::measureRow(int32_t width)
{
    if (m_cursor < 0)
        return 0;
    const uint32_t index = rowBoxIndex();
    const SkinBox& box = m_boxes[index];
    if (m_fixedSize)
        return m_minimumHeight[index];
    const int32_t w = std::max(width, m_minimumWidth[index]);
    gfx::Rect probe{0, 0, w, 1};
    if (m_rowPainter)
        m_rowPainter->paintBeforeBackground(*this, nullptr, probe, true);
    // Stands in for the padding that paintRowBackground applies between the two painter calls, so
    // that the content is given the same width as in painting.
    probe.maxX -= box.horizontalPadding(0);
    if (m_rowPainter)
        m_rowPainter->paintAfterBackground(*this, nullptr, probe, true);
    paintRowContent(nullptr, probe, true);
    // The largest content height wins and the padding is added last: content 30, contentHeight 44
    // and a box minimum of 50 with padding 10 give max(30, 44, 40) + 10 = 54.
    int64_t h = std::max<int64_t>(int64_t(probe.maxY) - probe.minY, 0);
    h = std::max<int64_t>(h, contentHeight());
    h = std::max<int64_t>(h, int64_t(m_minimumHeight[index]) - box.verticalPadding(0));
    return int32_t(std::min<int64_t>(h + box.verticalPadding(0), INT32_MAX));
}

int32_t ListModel::contentHeight() const
{
    // The middle box speaks for all rows. Its minimum height includes the padding, which comes off
    // first: 50 less 10 is 40, and line heights of 20 and 16 need only 36, so 40 is returned.
    const int32_t boxContent = m_minimumHeight[Middle] - m_boxes[Middle].verticalPadding(0);
    if (m_fixedSize)
        return boxContent;
    return std::max(boxContent, styleLineHeight(46) + styleLineHeight(48));
}

int32_t ListModel::rowHeight(int32_t) const
{
    if (m_fixedSize)
        return m_minimumHeight[Middle];
    return contentHeight() + m_boxes[Middle].verticalPadding(0);
}

void ListModel::setHasNewItems(bool flag)
{
    m_newItems = flag;
    if (os::Application* application = os::Application::instance())
        application->requestRedraw(false);
}

void ListModel::paintEmptyRow(os::Canvas& canvas, const gfx::Rect& rect)
{
    drawImageKeyInRect(m_cache, canvas, rect, *m_keys[Single], 255);
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style || style->fontCount() == 0)
        return;
    gfx::Rect content = rect;
    m_boxes[Single].applyPadding(content, 0);
    // texts holds only the pointer from c_str, so this string has to live until drawItemTexts
    // returns.
    const os::String text = os::Translator::instance().translate(isSearching() ? u"Searching..." : u"No items found");
    TextLayout layout;
    ItemTexts texts;
    texts.title = text.c_str();
    texts.titleFont = style->font(46);
    texts.titlePainter = &layout;
    texts.detailFont = style->font(47);
    texts.detailPainter = &layout;
    texts.valueFont = style->font(48);
    const SkinBoxColours* colours = m_boxes[Single].colours;
    texts.titleColour = &colours[0].corner;
    texts.titleShadowColour = &colours[0].column;
    texts.titleOutlineColour = &colours[0].row;
    texts.detailColour = &colours[1].corner;
    texts.detailShadowColour = &colours[1].column;
    texts.detailOutlineColour = &colours[1].row;
    texts.valueColour = &colours[2].corner;
    drawItemTexts(canvas, content, 0, texts, false, 3, true);
}

void ListModel::paintEmptyText(os::Canvas& canvas, const gfx::Rect& rect, Font& font) const
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    const int32_t scale = style ? std::max<int32_t>(style->pixelScale(), 1) : 1;
    gfx::Rect box = rect;
    box.minX = int32_t(std::min<int64_t>(int64_t(box.minX) + 5 * scale, INT32_MAX));
    box.maxX = int32_t(std::max<int64_t>(int64_t(box.maxX) - 5 * scale, INT32_MIN));
    if (box.maxX <= box.minX || m_emptyText.isEmpty())
        return;
    TextPainter painter;
    const TextSpan text{m_emptyText.c_str(), m_emptyText.c_str() + m_emptyText.length()};
    Size size{box.width(), 1};
    painter.measure(text, font, size, 0);
    // Centred by the measured height: between 0 and 200, text 40 high gets top 80 and bottom 120.
    // Text taller than the rectangle starts above it.
    const int64_t top = (int64_t(box.minY) + box.maxY - size.height) / 2;
    box.minY = int32_t(std::clamp<int64_t>(top, INT32_MIN, INT32_MAX));
    box.maxY = int32_t(std::min<int64_t>(top + size.height, INT32_MAX));
    const uint32_t align = os::Locale::instance()->isRightToLeft() ? TextFlags::alignRight : 0;
    const uint32_t colour = style ? uint32_t(style->colour(1)) : 0xFF000000u;
    drawTextDefault(painter, canvas, box, font, colour, text, align);
}

namespace {

void fillRowColours(ItemTexts& texts, const SkinBox& box)
{
    // The texts get pointers into the box, not copies, so the box must outlive the drawing call.
    texts.titleColour = &box.colours[0].corner;
    texts.titleShadowColour = &box.colours[0].column;
    texts.titleOutlineColour = &box.colours[0].row;
    texts.detailColour = &box.colours[1].corner;
    texts.detailShadowColour = &box.colours[1].column;
    texts.detailOutlineColour = &box.colours[1].row;
    texts.valueColour = &box.colours[2].corner;
}

}  // namespace

void ListModel::supplyLayouts(ItemTexts& texts) const
{
    // Without a layout the row's texts would not be drawn at all.
    if (texts.title && !texts.titlePainter) {
        // Made once and reused for later rows; title and detail have one each because both can
        // appear in the same call.
        if (!m_titleLayout)
            m_titleLayout.reset(new TextLayout);
        texts.titlePainter = m_titleLayout.get();
    }
    if (texts.detail && !texts.detailPainter) {
        if (!m_detailLayout)
            m_detailLayout.reset(new TextLayout);
        texts.detailPainter = m_detailLayout.get();
    }
}

void ListModel::drawRowText(os::Canvas& canvas, gfx::Rect& rect, ItemTexts texts, bool measureOnly,
                            int32_t gap) const
{
    // texts is a copy, so filling it in leaves the caller's alone. The colours come from rowBox,
    // so the cursor must already stand on the row being drawn.
    supplyLayouts(texts);
    fillRowColours(texts, rowBox());
    drawItemTexts(canvas, rect, 0, texts, measureOnly, gap, true);
}

void ListModel::drawRowTextWithImage(os::Canvas& canvas, gfx::Rect& rect, const ImageKey& image, ItemTexts texts,
                                     bool measureOnly, int32_t gap) const
{
    // Without a picture the text is drawn with a null bitmap. The reference is held to the end of
    // the call because the bitmap pointer is taken from it.
    ImageRef picture = m_cache.get(image);
    drawRowTextWithBitmap(canvas, rect, picture ? &picture.canvas()->bitmap() : nullptr, texts, measureOnly, gap);
}

void ListModel::drawRowTextWithBitmap(os::Canvas& canvas, gfx::Rect& rect, const os::Bitmap* image,
                                      ItemTexts texts, bool measureOnly, int32_t gap) const
{
    supplyLayouts(texts);
    fillRowColours(texts, rowBox());
    drawItemTextsWithImage(canvas, rect, 0, image, 255, texts, measureOnly, gap, true);
}

int32_t ListModel::baseRowHeight()
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    const int32_t scale = style ? std::max<int32_t>(style->pixelScale(), 1) : 1;
    // Line heights of 20 and 14 at scale 2 give 20 + 14 + 18 = 52.
    return styleLineHeight(46) + styleLineHeight(4) + 9 * scale;
}

Font* ListModel::styleFont(uint32_t n)
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style && style->fontCount() != 0 ? style->font(n) : nullptr;
}

int32_t ListModel::rowsPerScreen() const
{
    os::ScreenSize size{};
    if (os::Application* application = os::Application::instance())
        application->screenSize(size);
    else
        size = os::Dispatcher::screenSize();
    const int32_t row = std::max(rowHeight(0), 1);
    // Rounds up, so a partly visible row counts: height 480 with rows of 50 gives 479 / 50 + 1 =
    // 10. The row height was raised to at least 1 to keep the division valid.
    return (std::max(size.height, 1) - 1) / row + 1;
}

}  // namespace ui
