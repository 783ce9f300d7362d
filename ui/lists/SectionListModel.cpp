/*
 * Measures and draws list rows that may carry a header band on top. measureRow() and paintRow()
 * both ask opensSection() about the cursor row and add the same headerHeight(), so its answer must
 * not change between them. The band is drawn first, and the rest of the rectangle goes through the
 * background, painter and content steps of an ordinary row.
 */
#include "ui/lists/SectionListModel.h"

#include "skin/SkinStyle.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "skin/text/TextPainter.h"
#include "ui/lists/BoxMinimum.h"
#include "ui/lists/RowPainter.h"

#include <algorithm>

namespace ui {

SectionListModel::SectionListModel(ImageCache& cache, bool fixedSize)
    : ListModel(cache, fixedSize)
{
    setHeaderImage(namedImage(NamedImage::np_gauge_light_blue_header));
}

void SectionListModel::setHeaderImage(const ImageKey& image)
{
    // Only the address is kept, so the image key must outlive its use here. The box read from the
    // image replaces one given to setHeaderBox().
    m_headerKey = &image;
    m_headerBox = SkinBox(ImageSize{1, 1});
    imageKeyBox(cache(), m_headerBox, image, {1, 1});
    m_headerMinimumHeight = boxMinimumSize(cache(), image).height;
}

// The taller of the padded text line and the image's minimum: a line of 18 with padding 6 makes
// 24, but a minimum of 30 wins.
int32_t SectionListModel::headerHeight() const
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    Font* font = style && style->fontCount() != 0 ? style->font(m_headerFont) : nullptr;
    const int64_t text = int64_t(font ? font->lineHeight() : 0) + m_headerBox.verticalPadding(0);
    return int32_t(std::clamp<int64_t>(std::max<int64_t>(text, m_headerMinimumHeight), 0, INT32_MAX));
}

void SectionListModel::paintHeader(os::Canvas& canvas, gfx::Rect rect)
{
    if (m_headerKey)
        drawImageKeyInRect(cache(), canvas, rect, *m_headerKey, 255);
    // The rectangle is a copy and shrinks only after the image has filled it, so the padding
    // affects the text alone.
    m_headerBox.applyPadding(rect, 0);
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style || style->fontCount() == 0)
        return;
    os::String text;
    headerText(text);
    if (text.isEmpty())
        return;
    TextPainter painter;
    const SkinBoxColours& colours = m_headerBox.colours[0];
    painter.draw(canvas, rect, *style->font(m_headerFont), colours.corner, colours.column, colours.row,
                 TextSpan{text.c_str(), text.c_str() + text.length()}, TextFlags::oneLine);
}

int32_t SectionListModel::measureRow(int32_t width)
{
    if (currentRow() < 0)
        return 0;
    const int64_t row = ListModel::measureRow(width);
    return int32_t(std::min<int64_t>(row + (opensSection() ? headerHeight() : 0), INT32_MAX));
}

int32_t SectionListModel::paintRow(os::Canvas& canvas, const gfx::Rect& rect, bool measure)
{
    if (currentRow() < 0)
        return 0;
    gfx::Rect r = rect;
    int32_t header = 0;
    if (opensSection()) {
        header = headerHeight();
        const int32_t bandBottom = int32_t(std::min<int64_t>(int64_t(rect.minY) + header, INT32_MAX));
        paintHeader(canvas, {rect.minX, rect.minY, rect.maxX, bandBottom});
        r.minY = bandBottom;
    }
    // Without measuring, the row fills what the band leaves: 100 less a band of 30 is 70, and 100
    // is returned. With measuring, the row's own height sets the bottom edge before drawing.
    int32_t height = std::max(r.height(), 0);
    if (measure) {
        height = ListModel::measureRow(r.width());
        r.maxY = int32_t(std::min<int64_t>(int64_t(r.minY) + height, INT32_MAX));
    }
    if (RowPainter* painter = rowPainter())
        painter->paintBeforeBackground(*this, &canvas, r, false);
    paintRowBackground(canvas, r);
    if (RowPainter* painter = rowPainter())
        painter->paintAfterBackground(*this, &canvas, r, false);
    paintRowContent(&canvas, r, false);
    return int32_t(std::min<int64_t>(int64_t(height) + header, INT32_MAX));
}

uint32_t SectionListModel::rowBoxIndex() const
{
    const uint32_t state = rowState();
    // With highlightSelected() any non-zero state looks pressed, otherwise only the bit of value
    // 2.
    const bool pressedLook = (highlightSelected() && state != 0) || (state & 2) != 0;
    const int32_t count = itemCount();
    // A lone row takes the last box even if styleLastRow() is false; the pressed box follows the
    // normal one by 1.
    const bool last = (currentRow() == count - 1 && styleLastRow()) || count == 1;
    return (last ? Last : Middle) + (pressedLook ? 1 : 0);
}

}  // namespace ui
