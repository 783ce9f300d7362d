/*
 * Lays out a list item: a picture at the left, a title beside it, a detail text at the bottom and
 * a value in the bottom right corner. The functions that take a picture work out the room it
 * needs, draw it unless only measuring, and pass that size to layOutItemTexts, which places the
 * texts. Measuring changes only the box's maxY; drawing leaves the box as it is. Both passes set
 * indents on the callers' painters, so a painter's earlier indent is lost.
 */
#include "skin/text/ItemTexts.h"

#include "gfx/Canvas.h"
#include "os/text/Locale.h"
#include "skin/SkinStyle.h"
#include "skin/text/Font.h"
#include "skin/text/LabelText.h"
#include "skin/text/TextLayout.h"

#include <algorithm>
#include <limits>
#include <string>

namespace {

// Sums are made in 64 bits and brought back here, so an extreme coordinate stops at the int32_t
// limit instead of overflowing.
int32_t itemClamp(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

// Used while no source is set: its sizes are 0 and its draws answer false, so callers need no null
// test.
class NoListIcons : public ListIconSource {
public:
    Size primaryIconSize() override { return {0, 0}; }
    Size secondaryIconSize() override { return {0, 0}; }
    bool drawListIcon(const ListIconKey&, os::Canvas&, int32_t, int32_t, int32_t, int32_t) override { return false; }
    bool drawTypeIcon(os::Canvas&, int32_t, int32_t, uint16_t) override { return false; }
    bool drawObjectIcon(os::Canvas&, int32_t, uint16_t, int32_t, int32_t, int32_t, int32_t) override { return false; }
};

NoListIcons g_noListIcons;
ListIconSource* g_listIconSource = nullptr;

bool isPresent(const os::Char* text)
{
    return text && *text != 0;
}

TextSpan terminatedSpan(const os::Char* text)
{
    if (!text)
        return {};
    const os::Char* end = text;
    while (*end != 0)
        ++end;
    return {text, end};
}

// A missing colour becomes 0, which for a shadow or an outline means none.
uint32_t colourAt(const uint32_t* colour)
{
    return colour ? *colour : 0;
}

int32_t styleGap(int32_t gap)
{
    // The gap grows with the style's pixel scale: 2 becomes 6 at scale 3, and stays 2 when there
    // is no style.
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    int64_t scale = style ? style->pixelScale() : 1;
    return itemClamp(scale * gap);
}

// The height the text takes in the box through the painter.
int32_t labelHeight(const gfx::Rect& box, uint32_t labelContext, Font& font, const TextSpan& text,
                    TextLayout& painter, int32_t gap, bool raw)
{
    // The measuring call works on a copy, so the caller's box keeps its height. Set the painter's
    // indent and mode first, as the drawing pass does, or the two heights can differ.
    gfx::Rect measured = box;
    layOutLabelText(measuringCanvas(), measured, LabelArguments{}, labelContext, font, 0, 0, 0, text, painter, 0, true,
                    gap, raw);
    return itemClamp(int64_t(measured.maxY) - measured.minY);
}

Size titleLineSize(const ItemTexts& texts)
{
    if (!isPresent(texts.title) || !texts.titleFont)
        return {0, 0};
    return texts.titleFont->measureText(texts.title, os::npos, true);
}

}  // namespace

ListIconSource::~ListIconSource() = default;

void setListIconSource(ListIconSource* source)
{
    // The source is not owned: it must live until another is set. Null brings back the empty one.
    g_listIconSource = source;
}

ListIconSource& listIconSource()
{
    return g_listIconSource ? *g_listIconSource : g_noListIcons;
}

int32_t spaceWidth(Font& font)
{
    return font.measureText(u" ", 1, true).width;
}

void layOutItemTexts(os::Canvas& canvas, gfx::Rect& box, uint32_t labelContext, Size picture, const ItemTexts& texts,
                     bool measureOnly, int32_t gap, bool raw)
{
    // A text counts only when it is not empty and has what is needed to draw it, so a missing font
    // or painter drops that text alone. The value needs no painter, as its font draws it directly.
    bool hasTitle = isPresent(texts.title) && texts.titleFont && texts.titlePainter;
    bool hasDetail = isPresent(texts.detail) && texts.detailFont && texts.detailPainter;
    bool hasValue = isPresent(texts.value) && texts.valueFont;
    int32_t g = styleGap(gap);
    int64_t tlh = hasTitle ? texts.titleFont->lineHeight() : 0;
    Size value;
    if (hasValue)
        value = texts.valueFont->measureText(texts.value, os::npos, true);
    TextSpan title = terminatedSpan(texts.title);
    TextSpan detail = terminatedSpan(texts.detail);
    // The corner that the detail's last lines must leave free for the value, gap included.
    Size valueIndent{itemClamp(int64_t(value.width) + g), itemClamp(int64_t(value.height) + g)};
    constexpr uint32_t titleMode = TextLayout::indentFirstLines | TextLayout::indentLeft;
    constexpr uint32_t detailMode = TextLayout::indentLastLines | TextLayout::indentRight;

    if (measureOnly) {
        int64_t th = 0;
        if (hasTitle) {
            texts.titlePainter->setIndent(picture);
            texts.titlePainter->setIndentMode(titleMode);
            th = labelHeight(box, labelContext, *texts.titleFont, title, *texts.titlePainter, picture.width, raw);
        }
        // Drawing moves a title that is taller than the picture down until its first line ends
        // level with the picture's bottom, and the height must include that shift. With a line of
        // 20, a picture of 32 and a title of 60, the shift is 12 and the result 72.
        int64_t thPrime = th;
        if (tlh < picture.height && picture.height < th && (hasDetail || hasValue))
            thPrime = th + (picture.height - tlh);
        int64_t content = std::max<int64_t>(picture.height, thPrime);
        int64_t extra = 0;
        int64_t below = value.height;
        if (hasDetail) {
            if (hasValue) {
                texts.detailPainter->setIndent(valueIndent);
                texts.detailPainter->setIndentMode(detailMode);
            }
            int64_t dh = labelHeight(box, labelContext, *texts.detailFont, detail, *texts.detailPainter, 0, raw);
            // Detail and value share the bottom strip, so the taller one sets its height and the
            // value needs no room of its own below.
            extra = std::max<int64_t>(dh, value.height) + g;
            below = 0;
        }
        // The last term serves a value without a detail: it may use the space under a short title
        // beside the picture. Picture 32, title 20 and value 18 give 32 + (18 - 32 + 20) = 38,
        // which is title plus value. With a detail the term is 0, as the content is at least the
        // title's height.
        box.maxY = itemClamp(box.minY + content + extra + std::max<int64_t>(0, below - content + thPrime));
        return;
    }

    if (hasValue) {
        gfx::Rect valueBox{itemClamp(int64_t(box.maxX) - value.width), itemClamp(int64_t(box.maxY) - value.height),
                           box.maxX, box.maxY};
        texts.valueFont->drawTextInRectPlain(canvas, texts.value, os::npos, valueBox,
                                             TextFlags::centreY | TextFlags::noClip, colourAt(texts.valueColour));
    }
    // The title may use the box down to its bottom unless a detail takes the lower part; a value
    // alone does not shorten it.
    int32_t titleBottom = box.maxY;
    if (hasDetail) {
        if (hasValue) {
            texts.detailPainter->setIndent(valueIndent);
            texts.detailPainter->setIndentMode(detailMode);
        }
        int64_t dh = labelHeight(box, labelContext, *texts.detailFont, detail, *texts.detailPainter, 0, raw);
        gfx::Rect detailBox{box.minX, itemClamp(int64_t(box.maxY) - std::max<int64_t>(value.height, dh)), box.maxX,
                            box.maxY};
        // The detail may not begin above this line, which keeps it clear of the picture and of at
        // least one title line.
        int64_t limit = int64_t(box.minY) + std::max<int64_t>(int64_t(picture.height) + g, tlh);
        // Declared out here because the detail span points into it until layOutLabelText has run.
        std::u16string shortened;
        bool dropped = false;
        // Too little height: the detail is cut to what fits on one line, or dropped if not even a
        // line fits. In a box from 0 to 60 with a limit of 36, a detail 40 high would start at 20;
        // it is moved to 36, and a line of 20 fits in the remaining 24.
        if (detailBox.minY < limit) {
            detailBox.minY = itemClamp(limit);
            Font& font = *texts.detailFont;
            if (font.lineHeight() <= std::max<int64_t>(int64_t(box.maxY) - limit, 0)) {
                // The dots, the value and the gap come off the width first, so that the shortened
                // text ends before the value.
                int64_t room = std::max<int64_t>(int64_t(detailBox.maxX) - detailBox.minX, 0) -
                               font.measureText(u"..", 2, true).width - value.width - g;
                const os::Char* fit = font.fitCharacters(detail.begin, itemClamp(room), detail.length());
                shortened.assign(detail.begin, fit);
                shortened += u"..";
                detail = {shortened.data(), shortened.data() + shortened.size()};
            } else {
                dropped = true;
            }
        }
        if (!dropped)
            layOutLabelText(canvas, detailBox, LabelArguments{}, labelContext, *texts.detailFont,
                            colourAt(texts.detailColour), colourAt(texts.detailShadowColour),
                            colourAt(texts.detailOutlineColour), detail, *texts.detailPainter, 0, false, 0, raw);
        titleBottom = detailBox.minY;
    }
    if (!hasTitle)
        return;
    TextLayout& painter = *texts.titlePainter;
    painter.setIndent(picture);
    painter.setIndentMode(titleMode);
    gfx::Rect titleBox{box.minX, box.minY, box.maxX, titleBottom};
    uint32_t direction = os::Locale::instance()->isRightToLeft() ? TextFlags::alignRight : 0;
    gfx::Rect aligned;
    alignTextRect(aligned, titleBox, painter, *texts.titleFont, title, direction | TextFlags::centreY);
    // A title that fits beside the picture, or has no other text under it, is centred in its box.
    // A taller one above a detail or value starts from the top instead.
    if (int64_t(aligned.maxY) - aligned.minY <= picture.height || (!hasDetail && !hasValue)) {
        titleBox = aligned;
    } else if (tlh < picture.height) {
        // With a picture of 32 and a line of 20, the box starts 12 lower and the indent shrinks to
        // 20. The first line then ends level with the picture's bottom and later lines can use the
        // full width. The measuring branch adds the same 12.
        titleBox.minY = itemClamp(titleBox.minY + (picture.height - tlh));
        painter.setIndent({picture.width, int32_t(tlh)});
    }
    layOutLabelText(canvas, titleBox, LabelArguments{}, labelContext, *texts.titleFont, colourAt(texts.titleColour),
                    colourAt(texts.titleShadowColour), colourAt(texts.titleOutlineColour), title, painter, direction,
                    false, picture.width, raw);
}

void drawItemTexts(os::Canvas& canvas, gfx::Rect& box, uint32_t labelContext, const ItemTexts& texts,
                   bool measureOnly, int32_t gap, bool raw)
{
    layOutItemTexts(canvas, box, labelContext, {0, 0}, texts, measureOnly, gap, raw);
}

void drawItemTextsWithImage(os::Canvas& canvas, gfx::Rect& box, uint32_t labelContext, const os::Bitmap* image,
                            uint8_t alpha, const ItemTexts& texts, bool measureOnly, int32_t gap, bool raw)
{
    Size picture;
    if (image) {
        if (!measureOnly)
            image->drawTo(canvas, {box.minX, box.minY}, alpha, true);
        // The gap is part of the picture's size, so the title's indent keeps the text off the
        // image on the right and below.
        picture = {itemClamp(int64_t(image->width()) + gap), itemClamp(int64_t(image->height()) + gap)};
    }
    layOutItemTexts(canvas, box, labelContext, picture, texts, measureOnly, gap, raw);
}

void drawItemTextsWithCentredImage(os::Canvas& canvas, gfx::Rect& box, uint32_t labelContext,
                                   const os::Bitmap* image, int32_t cellWidth, int32_t cellHeight, uint8_t alpha,
                                   const ItemTexts& texts, bool measureOnly, int32_t gap, bool raw)
{
    // The cell keeps its room even without an image, but the gap is added only when there is one.
    Size picture{cellWidth, cellHeight};
    if (image) {
        if (!measureOnly) {
            // An image of 32 in a cell of 48 is moved in by 8; one of 64 gives -8 and stands out
            // equally on both sides.
            gfx::Point at{itemClamp(box.minX + (int64_t(cellWidth) - image->width()) / 2),
                          itemClamp(box.minY + (int64_t(cellHeight) - image->height()) / 2)};
            image->drawTo(canvas, at, alpha, true);
        }
        picture = {itemClamp(int64_t(cellWidth) + gap), itemClamp(int64_t(cellHeight) + gap)};
    }
    layOutItemTexts(canvas, box, labelContext, picture, texts, measureOnly, gap, raw);
}

void drawItemTextsWithPrimaryIcon(os::Canvas& canvas, gfx::Rect& box, uint32_t labelContext, const ListIconKey& icon,
                                  const ItemTexts& texts, bool measureOnly, int32_t gap, bool raw)
{
    ListIconSource& source = listIconSource();
    Size size = source.primaryIconSize();
    int32_t space = texts.titleFont ? spaceWidth(*texts.titleFont) : 0;
    Size picture;
    if (measureOnly) {
        // Measuring reserves the icon's room without knowing whether the source will draw it. The
        // space after it is as wide as a blank in the title font.
        picture = {itemClamp(int64_t(size.width) + space), itemClamp(int64_t(size.height) + gap)};
    } else {
        int64_t boxHeight = int64_t(box.maxY) - box.minY;
        bool alone = !isPresent(texts.detail) && !isPresent(texts.value);
        int64_t yOff = alone && boxHeight < 2 * int64_t(titleLineSize(texts).height) ? (boxHeight - size.height) / 2 : 0;
        // Room is set aside only if the source did draw the icon.
        if (source.drawListIcon(icon, canvas, box.minX, itemClamp(box.minY + yOff), size.width, size.height))
            picture = {itemClamp(int64_t(size.width) + space), size.height};
    }
    layOutItemTexts(canvas, box, labelContext, picture, texts, measureOnly, gap, raw);
}

void drawItemTextsWithTypeIcon(os::Canvas& canvas, gfx::Rect& box, uint32_t labelContext, uint16_t type,
                               const ItemTexts& texts, bool measureOnly, int32_t gap, bool raw)
{
    ListIconSource& source = listIconSource();
    Size size = source.secondaryIconSize();
    Size withGap{itemClamp(int64_t(size.width) + gap), itemClamp(int64_t(size.height) + gap)};
    Size picture;
    if (measureOnly) {
        picture = withGap;
    } else {
        int64_t boxHeight = int64_t(box.maxY) - box.minY;
        bool alone = !isPresent(texts.detail) && !isPresent(texts.value);
        // Here a title on its own is enough for centring, whatever the box height: an icon of 16
        // in a box of 40 starts 12 down.
        int64_t yOff = alone ? (boxHeight - size.height) / 2 : 0;
        if (source.drawTypeIcon(canvas, box.minX, itemClamp(box.minY + yOff), type))
            picture = withGap;
    }
    layOutItemTexts(canvas, box, labelContext, picture, texts, measureOnly, gap, raw);
}
