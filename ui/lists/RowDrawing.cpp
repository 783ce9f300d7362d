/*
 * Measures and draws the rows of lists: a picture, a title and details, with fonts and default
 * colours taken from the current style or the caller's box. ellipsizeText and drawIconText do the
 * basic work of shortening a line and placing text beside a picture, and the row functions combine
 * them. Functions with a measure flag are meant to be called twice, first to adjust the rectangle
 * without drawing and then to draw into it. Without the fonts they need, the row functions return
 * and leave both canvas and rectangle alone.
 */
#include "ui/lists/RowDrawing.h"

#include "gfx/Canvas.h"
#include "os/text/Locale.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/CachedImage.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageKey.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "skin/text/FontSet.h"
#include "skin/text/ItemTexts.h"
#include "skin/text/TextFitProbe.h"
#include "skin/text/TextLayout.h"
#include "skin/text/TextPainter.h"

#include <algorithm>
#include <string>

namespace ui {

namespace {

constexpr uint32_t productTitleFont = 46;
constexpr uint32_t productStatusFont = 8;
constexpr uint32_t rightDetailFont = 48;
constexpr uint32_t titleDetailTitleFont = 10;
constexpr uint32_t titleDetailDetailFont = 2;

// Coordinates are added in 64 bits and saturate here, so extreme rectangles do not wrap round.
int32_t clampInt(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The span points into the string's own characters, so the string has to outlive it. Shortened
// texts are therefore held in locals until they are drawn.
TextSpan spanOf(const os::String& text)
{
    return TextSpan{text.c_str(), text.c_str() + text.length()};
}

uint32_t directionFlags()
{
    return os::Locale::instance()->isRightToLeft() ? TextFlags::alignRight : 0;
}

// Null without a current style or when the style has no fonts; callers test for it and draw
// nothing.
Font* styleFont(uint32_t n)
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style && style->fontCount() != 0 ? style->font(n) : nullptr;
}

// At least 1, so that gaps multiplied by it do not collapse to nothing.
int32_t uiScale()
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style ? std::max<int32_t>(style->pixelScale(), 1) : 1;
}

// No picture counts as 0 by 0, which lets callers do their sums without a separate case.
Size pictureSize(const os::Bitmap* picture)
{
    return picture ? Size{picture->width(), picture->height()} : Size{0, 0};
}

// The bitmap is borrowed from the reference, so the caller keeps the ImageRef in a local for as
// long as it draws.
const os::Bitmap* bitmapOf(const ImageRef& ref)
{
    return ref ? &ref.canvas()->bitmap() : nullptr;
}

bool lookUpFlag(ImageCache& cache, const os::String& code, ImageKey& key)
{
    SkinPackage* package = cache.package();
    if (!package)
        return false;
    const int32_t index = package->flagIndex(code);
    // The index is added to flagImageBase below, and the check keeps the sum within the block of
    // flagImageCount numbers.
    if (index < 0 || uint32_t(index) >= flagImageCount)
        return false;
    std::u16string name = u"flag_";
    name.append(code.c_str(), code.length());
    name += u".png";
    // Code DE gives flag_de.png. Only A to Z are lowered, by plain arithmetic, so the name does
    // not depend on the user's language.
    for (char16_t& c : name)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    key = ImageKey();
    ImageKey::initNamed(key, name.c_str(), flagImageBase + uint32_t(index), 0);
    return true;
}

// Tells the fit check (when one is installed) of a text that did not fit its box.
void reportMisfit(Font& font, TextFitProbe::Misfit misfit, const os::String& text, const gfx::Rect& box)
{
    if (TextFitProbe* probe = font.fontSet().fitProbe())
        probe->textDidNotFit(misfit, text.c_str(), text.length(), box);
}

}  // namespace

// Tries the country's flag, then the default one. The key is written only on success, so a
// caller's initial value survives a false result.
bool flagImageKey(ImageCache& cache, const os::String& countryCode, ImageKey& key)
{
    if (lookUpFlag(cache, countryCode, key))
        return true;
    const os::String fallback(u"default");
    // The default flag was just looked up without success, so a second try would only repeat it.
    if (countryCode == fallback)
        return false;
    return lookUpFlag(cache, fallback, key);
}

// Returns the text unchanged when it fits. Otherwise it keeps what fits beside the dots: a width
// of 100 with dots of 6 leaves 94 for letters.
os::String ellipsizeText(const os::String& text, Font& font, int32_t width)
{
    const Size whole = font.measureText(text.c_str(), text.length(), true);
    if (whole.width <= width)
        return text;
    const int32_t dots = font.measureText(u"..", 2, true).width;
    // A box narrower than the dots leaves no room for letters, and the ".." that remains can still
    // be wider than the box.
    const int32_t room = std::max(clampInt(int64_t(width) - dots), 0);
    const os::Char* fit = font.fitCharacters(text.c_str(), room, text.length());
    std::u16string out(text.c_str(), size_t(fit - text.c_str()));
    // The characters' widths one by one can add up to less than the line drawn from them
    // (joined and reordered right-to-left letters): drop characters until the line fits.
    while (!out.empty() &&
           font.measureText(reinterpret_cast<const os::Char*>(out.c_str()), uint32_t(out.size()), true).width > room) {
        out.pop_back();
        // A character outside the basic plane takes two units, D83D DE00 for example. Once the
        // second is gone the first would be half a character, so it goes too.
        if (!out.empty() && out.back() >= 0xD800 && out.back() <= 0xDBFF)
            out.pop_back();
    }
    out += u"..";
    os::String shown(out.c_str());
    // Reports the full text, not the shortened one, and only on this path, since a text that fits
    // returned earlier.
    reportMisfit(font, TextFitProbe::Misfit::Shortened, text, {0, 0, std::max(width, 0), font.lineHeight()});
    return shown;
}

// Lays the text out at the given width without drawing and returns the space it takes; the height
// is at least the icon's, so a short text does not cut the icon off.
Size measureIconText(ImageCache& cache, const ImageKey* icon, const os::String& text, Font& font, int32_t width)
{
    Size iconSize{0, 0};
    if (icon) {
        ImageRef picture = cache.get(*icon);
        iconSize = pictureSize(bitmapOf(picture));
    }
    iconSize.width = clampInt(int64_t(iconSize.width) + spaceWidth(font));
    TextLayout layout;
    layout.setIndent(iconSize);
    // A scratch box: layOut writes the size it found back into it. The width is at least 1 so that
    // there is a line to wrap into.
    gfx::Rect box{0, 0, std::max(width, 1), 1};
    layout.layOut(measuringCanvas(), box, font, 0, 0, 0, spanOf(text), true, TextFlags::measureOnly);
    return Size{std::max(box.width(), 0), std::max(box.height(), iconSize.height)};
}

void drawIconText(os::Canvas& canvas, const gfx::Rect& rect, const os::Bitmap* picture, const os::String& text,
                  TextLayout& layout, Font& font, uint32_t colour, bool ellipsize)
{
    // The space the text must leave free: the picture and one blank of the font, or nothing
    // without a picture.
    Size inset = pictureSize(picture);
    if (picture)
        inset.width = clampInt(int64_t(inset.width) + spaceWidth(font));
    const int32_t width = std::max(rect.width(), 0);
    const int32_t pictureHeight = pictureSize(picture).height;
    if (ellipsize) {
        // One line beside the picture, centred against it, shortened with "..".
        const os::String shown = ellipsizeText(text, font, clampInt(int64_t(width) - inset.width));
        // A line of 20 beside a picture of 40 starts 10 lower. A line taller than the picture
        // starts at the top edge.
        const int64_t top = int64_t(rect.minY) + std::max<int64_t>(int64_t(pictureHeight) - font.lineHeight(), 0) / 2;
        // A picture wider than the row would push the left edge past the right one; the minimum
        // leaves an empty line instead.
        const gfx::Rect line{std::min(clampInt(int64_t(rect.minX) + inset.width), rect.maxX), clampInt(top), rect.maxX,
                             clampInt(top + font.lineHeight())};
        // Through the row's layout, so that a filtered list's matched letters keep their marks.
        layout.setIndent({0, 0});
        // The rectangle already starts right of the picture, which is why the indent was reset:
        // one left from an earlier use of the layout would shift the text twice.
        drawTextDefault(layout, canvas, line, font, colour, spanOf(shown), directionFlags() | TextFlags::oneLine);
        if (picture)
            picture->drawTo(canvas, {rect.minX, rect.minY}, 255, true);
        return;
    }
    // Here the text may take several lines. Those beside the picture are indented by its width,
    // later ones use the full width.
    layout.setIndent(inset);
    layout.setIndentMode(TextLayout::indentFirstLines | TextLayout::indentLeft);
    const os::String& shown = text;
    gfx::Rect measured{0, 0, std::max(width, 1), 1};
    // Measured before drawing, because both the centring and the misfit report below need the
    // height of the wrapped text.
    layout.layOut(measuringCanvas(), measured, font, 0, 0, 0, spanOf(shown), true, TextFlags::measureOnly);
    gfx::Rect textRect = rect;
    if (measured.height() < pictureHeight)
        textRect.minY = clampInt(int64_t(textRect.minY) + (pictureHeight - measured.height()) / 2);
    // The lines are drawn unclipped: more than the rectangle holds runs into what lies below.
    if (measured.height() > textRect.height())
        reportMisfit(font, TextFitProbe::Misfit::Cut, shown, textRect);
    drawTextDefault(layout, canvas, textRect, font, colour, spanOf(shown), directionFlags());
    if (picture)
        picture->drawTo(canvas, {rect.minX, rect.minY}, 255, true);
}

void drawIconTextKey(os::Canvas& canvas, ImageCache& cache, const gfx::Rect& rect, const ImageKey* icon,
                     const os::String& text, Font& font, uint32_t colour, bool ellipsize)
{
    // Declared out here so that the reference holds the image until drawIconText is done with its
    // bitmap.
    ImageRef picture;
    if (icon)
        picture = cache.get(*icon);
    TextLayout layout;
    drawIconText(canvas, rect, bitmapOf(picture), text, layout, font, colour, ellipsize);
}

// The title with its icon stands at the top and the status in the bottom right corner. Measuring
// sets the bottom edge, and the right one too if the row is no wider than the status.
void drawProductRow(os::Canvas& canvas, ImageCache& cache, gfx::Rect& rect, bool measure, const ImageKey* icon,
                    const os::String& title, const os::String& status, const SkinBoxColours& record1,
                    const SkinBoxColours& record3)
{
    Font* titleFont = styleFont(productTitleFont);
    Font* statusFont = styleFont(productStatusFont);
    if (!titleFont || !statusFont)
        return;
    Size statusSize{0, 0};
    if (!status.isEmpty()) {
        TextPainter plain;
        // Starts without limits so that measuring yields the status's natural size on one line. An
        // empty status keeps 0 by 0 and takes no space.
        statusSize = {INT32_MAX, INT32_MAX};
        plain.measure(spanOf(status), *statusFont, statusSize, TextFlags::oneLine);
        if (measure && rect.width() <= statusSize.width) {
            // A row 50 wide with a status of 80 grows to 130, and the title is then measured with
            // that width.
            rect.maxX = clampInt(int64_t(rect.maxX) + statusSize.width);
        } else if (!measure) {
            const gfx::Rect statusRect{clampInt(int64_t(rect.maxX) - statusSize.width),
                                       clampInt(int64_t(rect.maxY) - statusSize.height), rect.maxX, rect.maxY};
            // A corner colour of 0 in the third record counts as unset, and the first record's is
            // used.
            const uint32_t colour = record3.corner != 0 ? record3.corner : record1.corner;
            drawTextDefault(plain, canvas, statusRect, *statusFont, colour, spanOf(status),
                            directionFlags() | TextFlags::oneLine);
        }
    }
    const Size block = measureIconText(cache, icon, title, *titleFont, std::max(rect.width(), 0));
    const int32_t s = statusSize.height;
    const int32_t g = s / 3;
    if (measure) {
        // A status of 18 adds a gap of a third, 6; with a title block of 40 the row is 64 high.
        // Drawing puts half of that gap above the title.
        rect.maxY = clampInt(int64_t(rect.minY) + s + block.height + g);
        return;
    }
    const int32_t top = clampInt(int64_t(rect.minY) + g / 2);
    const gfx::Rect titleRect{rect.minX, top, clampInt(int64_t(rect.minX) + std::max(rect.width(), 0)),
                              clampInt(int64_t(top) + block.height)};
    drawIconTextKey(canvas, cache, titleRect, icon, title, *titleFont, record1.corner, false);
}

void drawFlagRow(os::Canvas& canvas, ImageCache& cache, gfx::Rect& rect, bool measure, const os::String& countryCode,
                 const os::String& title, const os::String& status, const SkinBoxColours& record1,
                 const SkinBoxColours& record3)
{
    ImageKey key = namedImage(NamedImage::none);
    const bool found = flagImageKey(cache, countryCode, key);
    // With neither the country's flag nor the default one the key is passed as null, and the row
    // is drawn without an icon.
    drawProductRow(canvas, cache, rect, measure, found ? &key : nullptr, title, status, record1, record3);
}

// The title stands beside the picture on the first line, with both details below it. The right
// detail keeps its full width and the left one is shortened to what remains.
void drawTwoLineRow(os::Canvas& canvas, const gfx::Rect& rect, const os::Bitmap* picture, const os::String& title,
                    const os::String& leftDetail, const os::String& rightDetail, TextLayout& layout,
                    const SkinBox& box, int32_t gapUnits, uint32_t titleFont, uint32_t detailFont)
{
    Font* titleF = styleFont(titleFont);
    Font* detailF = styleFont(detailFont);
    Font* rightF = styleFont(rightDetailFont);
    if (!titleF || !detailF || !rightF)
        return;
    const int64_t gap = int64_t(gapUnits) * uiScale();
    // The first line is as high as the taller of title and picture. With a title of 20, a picture
    // of 32 and a gap of 2 units at scale 2, the second line starts at 36.
    const int64_t lineHeight = std::max<int64_t>(titleF->lineHeight(), pictureSize(picture).height);
    const gfx::Rect first{rect.minX, rect.minY, rect.maxX,
                          clampInt(std::min<int64_t>(int64_t(rect.minY) + lineHeight, rect.maxY))};
    drawIconText(canvas, first, picture, title, layout, *titleF, box.colours[0].corner, true);
    const int64_t y = int64_t(rect.minY) + lineHeight + gap;
    // A row too low for a second line shows just the title.
    if (y >= rect.maxY)
        return;
    const gfx::Rect second{rect.minX, clampInt(y), rect.maxX, rect.maxY};
    const int32_t w = rightF->measureText(rightDetail.c_str(), rightDetail.length(), true).width;
    // In a row of 300 with a right detail of 60 and a gap of 4, the left detail gets 236, so the
    // two do not overlap though both are drawn into the same rectangle.
    const os::String left =
        ellipsizeText(leftDetail, *detailF, clampInt(int64_t(std::max(second.width(), 0)) - w - gap));
    const uint32_t colour = box.colours[1].corner;
    detailF->drawTextInRectPlain(canvas, left.c_str(), left.length(), second, TextFlags::oneLine, colour);
    rightF->drawTextInRectPlain(canvas, rightDetail.c_str(), rightDetail.length(), second,
                                TextFlags::oneLine | TextFlags::alignRight, colour);
}

namespace {

// The two-line row (fonts 46 and 47) with an icon of the style's primary icon size that
// draw paints into a clear picture; without an icon size or when draw paints nothing, the
// row has no picture.
template <typename Draw>
void drawRowWithIcon(os::Canvas& canvas, const gfx::Rect& rect, const os::String& title, const os::String& leftDetail,
                     const os::String& rightDetail, TextLayout& layout, const SkinBox& box, int32_t gapUnits,
                     Draw draw)
{
    const Size size = listIconSource().primaryIconSize();
    if (size.width <= 0 || size.height <= 0) {
        drawTwoLineRow(canvas, rect, nullptr, title, leftDetail, rightDetail, layout, box, gapUnits, 46, 47);
        return;
    }
    os::Canvas icon(os::format32, size.width, size.height);
    icon.fill(0);
    // An invalid canvas is not handed to draw; the row then goes without a picture, as when draw
    // reports that nothing was painted.
    const bool drawn = icon.isValid() && draw(icon, size);
    // The bitmap belongs to the local canvas, so it is valid only during this call.
    drawTwoLineRow(canvas, rect, drawn ? &icon.bitmap() : nullptr, title, leftDetail, rightDetail, layout, box,
                   gapUnits, 46, 47);
}

}  // namespace

void drawTypeIconRow(os::Canvas& canvas, const gfx::Rect& rect, uint16_t type, const os::String& title,
                     const os::String& leftDetail, const os::String& rightDetail, TextLayout& layout,
                     const SkinBox& box, int32_t gapUnits)
{
    drawRowWithIcon(canvas, rect, title, leftDetail, rightDetail, layout, box, gapUnits,
                    [&](os::Canvas& icon, const Size&) { return listIconSource().drawTypeIcon(icon, 0, 0, type); });
}

void drawObjectIconRow(os::Canvas& canvas, const gfx::Rect& rect, int32_t kind, uint16_t type,
                       const os::String& title, const os::String& leftDetail, const os::String& rightDetail,
                       TextLayout& layout, const SkinBox& box, int32_t gapUnits)
{
    drawRowWithIcon(canvas, rect, title, leftDetail, rightDetail, layout, box, gapUnits,
                    [&](os::Canvas& icon, const Size& size) {
                        // The object icon is told the size to fill, whereas the type icon is given
                        // only its position.
                        return listIconSource().drawObjectIcon(icon, kind, type, 0, 0, size.width, size.height);
                    });
}

void drawBoxTextLine(os::Canvas& canvas, const gfx::Rect& rect, const os::String& text, const SkinBox& box,
                     uint32_t fontNumber)
{
    Font* font = styleFont(fontNumber);
    if (!font)
        return;
    // Shortened first, because the box's alignment then places a line that already fits the width.
    const os::String shown = ellipsizeText(text, *font, std::max(rect.width(), 0));
    TextPainter plain;
    const SkinBoxColours& colours = box.colours[0];
    // The box's alignment bits are the text drawing's own (1 centred across, 4 centred down).
    plain.draw(canvas, rect, *font, colours.corner, colours.column, colours.row, spanOf(shown),
               box.alignment | TextFlags::oneLine);
}

void drawHeaderStrip(os::Canvas& canvas, ImageCache& cache, const gfx::Rect& rect, const ImageKey& picture,
                     const SkinBox& box, const os::String& text, uint32_t fontNumber)
{
    // The picture covers the whole strip and is drawn first so that the text lies on top; the
    // padding narrows only the text's rectangle.
    drawImageKeyInRect(cache, canvas, rect, picture, 255);
    gfx::Rect inside = rect;
    box.applyPadding(inside, 0);
    drawBoxTextLine(canvas, inside, text, box, fontNumber);
}

// The title is cut to one line while the detail may wrap, so the height depends on the width of
// the rectangle. Measuring changes only the bottom edge.
void drawTitleDetail(os::Canvas& canvas, gfx::Rect& rect, bool measure, const os::String& title,
                     const os::String& detail, const SkinBox& box)
{
    Font* titleF = styleFont(titleDetailTitleFont);
    Font* detailF = styleFont(titleDetailDetailFont);
    if (!titleF || !detailF)
        return;
    const int32_t width = std::max(rect.width(), 0);
    const os::String shortTitle = ellipsizeText(title, *titleF, width);
    TextLayout titleLayout;
    gfx::Rect titleBox{0, 0, std::max(width, 1), 1};
    titleLayout.layOut(measuringCanvas(), titleBox, *titleF, 0, 0, 0, spanOf(shortTitle), true,
                       TextFlags::measureOnly);
    // An empty text is counted as 0 explicitly, because its box starts out with a height of 1.
    const int32_t th = shortTitle.isEmpty() ? 0 : std::max(titleBox.height(), 0);
    TextLayout detailLayout;
    gfx::Rect detailBox{0, 0, std::max(width, 1), 1};
    detailLayout.layOut(measuringCanvas(), detailBox, *detailF, 0, 0, 0, spanOf(detail), true,
                        TextFlags::measureOnly);
    const int32_t dh = detail.isEmpty() ? 0 : std::max(detailBox.height(), 0);
    if (measure) {
        rect.maxY = clampInt(int64_t(rect.minY) + th + dh);
        return;
    }
    // Centres both texts as one block: a title of 20 and a detail of 30 in a row of 100 start 25
    // down. A block higher than the row sticks out equally above and below.
    const int64_t y = int64_t(rect.minY) + (int64_t(rect.height()) - th - dh) / 2;
    const uint32_t align = directionFlags();
    drawTextDefault(titleLayout, canvas, {rect.minX, clampInt(y), rect.maxX, clampInt(y + th)}, *titleF,
                    box.colours[0].corner, spanOf(shortTitle), align);
    const SkinBoxColours& detailColours = box.colours[1];
    detailLayout.draw(canvas, {rect.minX, clampInt(y + th), rect.maxX, clampInt(y + th + dh)}, *detailF,
                      detailColours.corner, detailColours.column, detailColours.row, spanOf(detail), align);
}

void drawFriendRow(os::Canvas& canvas, ImageCache& cache, gfx::Rect& rect, bool measure, const ImageKey& avatar,
                   const os::String& title, const os::String& detail, const SkinBox& box)
{
    ImageRef picture = cache.get(avatar);
    const Size avatarSize = pictureSize(bitmapOf(picture));
    SkinBox textBox(ImageSize{1, 1});
    // The text box of the skin supplies only its left padding here, as the gap between avatar and
    // text.
    imageKeyBox(cache, textBox, namedImage(NamedImage::np_text), {1, 1});
    gfx::Rect textRect = rect;
    textRect.minX = std::min(clampInt(int64_t(rect.minX) + avatarSize.width + textBox.left(0)), rect.maxX);
    if (measure) {
        drawTitleDetail(canvas, textRect, true, title, detail, box);
        // The row takes the taller of the two: an avatar of 48 beside texts of 36 gives 48. The
        // texts were measured just before, which set the bottom of textRect.
        rect.maxY = clampInt(int64_t(rect.minY) + std::max<int64_t>(avatarSize.height, textRect.height()));
        return;
    }
    drawTitleDetail(canvas, textRect, false, title, detail, box);
    if (picture)
        picture.canvas()->bitmap().drawTo(canvas, {rect.minX, rect.minY}, 255, true);
}

}  // namespace ui
