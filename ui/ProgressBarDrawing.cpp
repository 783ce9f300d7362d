/*
 * Draws a skinned progress bar and tells how high it must be. Drawing goes from back to front: the
 * line picture over the whole rectangle, the filled part inside that picture's paddings, then the
 * caption and the percentage. The box of the line picture supplies both the paddings and the text
 * colours. Without a current style that has the progress font the bar is still drawn and only its
 * text is left out.
 */
#include "ui/ProgressBarDrawing.h"

#include "gfx/Canvas.h"
#include "os/core/String.h"
#include "skin/SkinStyle.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

constexpr uint32_t progressFont = 56;
constexpr os::Char progressEllipsis[] = u"...";

// The finiteness test is needed because a NaN compares false with everything: it would slip
// through both range tests and reach a conversion to an integer, which is undefined for it.
double limitedFraction(double fraction)
{
    // Not a number and both infinities count as nothing done.
    if (!std::isfinite(fraction) || fraction < 0.0)
        return 0.0;
    return fraction > 1.0 ? 1.0 : fraction;
}

Font* progressTextFont()
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    // The index counts from 0, so the style needs at least 57 fonts for entry 56 to exist.
    if (!style || style->fontCount() <= progressFont)
        return nullptr;
    return style->font(progressFont);
}

int32_t styleScale()
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    // Without a style, or with a zero logPixel, the scale is 1, so the text inset does not vanish.
    return style && style->logPixel != 0 ? style->logPixel : 1;
}

void fillLoad(ImageCache& cache, os::Canvas& canvas, const gfx::Rect& content, int32_t filled)
{
    if (filled <= 0 || content.maxY <= content.minY)
        return;
    const ImageKey& load = namedImage(NamedImage::np_progress_load);
    SkinBox box;
    imageKeyBox(cache, box, load, ImageSize{1, 1});
    const int32_t tile = box.naturalWidth;
    if (!(box.stretchable & SkinBox::StretchX) && tile > 0) {
        // Whole tiles of the picture stretched to the bar's height, as many as the filled
        // part holds; a partial tile at the end is not drawn.
        const int64_t end = int64_t(content.minX) + filled;
        // The sums are 64-bit so that x + tile cannot overflow near the end of the int32_t range.
        // With minX 10, filled 20 and a tile of 8, tiles start at 10 and 18; a third would end at
        // 34, past 30.
        for (int64_t x = content.minX; x + tile <= end; x += tile)
            drawImageKeyInRect(cache, canvas, gfx::Rect{int32_t(x), content.minY, int32_t(x + tile), content.maxY},
                               load, 255);
        return;
    }
    // A picture that stretches sideways, or has no natural width to repeat, is drawn once over the
    // filled part.
    drawImageKeyInRect(cache, canvas, gfx::Rect{content.minX, content.minY, content.minX + filled, content.maxY},
                       load, 255);
}

void drawBarText(Font& font, os::Canvas& canvas, const os::String& text, const gfx::Rect& rect, uint32_t flags,
                 const SkinBox& box)
{
    if (!text.isEmpty() && rect.maxX > rect.minX)
        font.drawTextInRect(canvas, text.c_str(), text.length(), rect, flags | TextFlags::oneLine,
                            box.colours[0].corner, box.colours[0].row, box.colours[0].column);
}

}  // namespace

uint32_t progressPercent(double fraction)
{
    // Limiting comes first, so the conversion to unsigned sees only values from 0 to 100.
    return uint32_t(std::floor(limitedFraction(fraction) * 100.0));
}

void drawProgressBar(ImageCache& cache, os::Canvas& canvas, const gfx::Rect& rect, const os::String& caption,
                     double fraction)
{
    if (rect.maxX <= rect.minX || rect.maxY <= rect.minY)
        return;
    fraction = limitedFraction(fraction);
    const ImageKey& line = namedImage(NamedImage::np_progress_line);
    drawImageKeyInRect(cache, canvas, rect, line, 255);
    SkinBox lineBox;
    imageKeyBox(cache, lineBox, line, ImageSize{rect.maxX - rect.minX, rect.maxY - rect.minY});
    gfx::Rect content = rect;
    lineBox.applyPadding(content, 0);
    // Paddings wider than the rectangle would make the width negative; it then counts as 0 and
    // fillLoad draws nothing.
    const int32_t contentWidth = std::max(0, content.maxX - content.minX);
    // The filled width is rounded to the nearest pixel, unlike the percentage: half of 101 pixels
    // is 50.5 and fills 51.
    fillLoad(cache, canvas, content, int32_t(std::floor(fraction * contentWidth + 0.5)));

    Font* font = progressTextFont();
    if (!font)
        return;
    const int32_t inset = styleScale();
    gfx::Rect textRect{content.minX + inset, content.minY, content.maxX - inset, content.maxY};
    if (textRect.maxX <= textRect.minX)
        return;
    // The leading space is part of the measured width, so it keeps the percentage apart from a cut
    // caption.
    os::String percent = os::String::format(u" %u%%", progressPercent(fraction));
    const int32_t room = textRect.maxX - textRect.minX;
    const int32_t percentWidth = font->measureText(percent.c_str(), percent.length(), true).width;
    const int32_t captionWidth = caption.isEmpty() ? 0 : font->measureText(caption.c_str(), caption.length(), true).width;
    if (int64_t(captionWidth) + percentWidth > room) {
        // Cut: the characters that fit before "..." and the percentage, centred in the
        // area left of the percentage.
        const int32_t dots = font->measureText(progressEllipsis, 3, true).width;
        // With room 100, a percentage of 30 and dots of 9, 61 pixels are left for characters. In a
        // narrow bar this can be zero or negative; then no character is kept and the ellipsis
        // stands alone.
        const int32_t width = room - percentWidth - dots;
        const os::Char* end = width > 0 ? font->fitCharacters(caption.c_str(), width, caption.length()) : caption.c_str();
        os::String shown(caption.c_str(), uint32_t(end - caption.c_str()));
        shown.append(os::String(progressEllipsis));
        gfx::Rect captionRect = textRect;
        // A percentage wider than the room leaves an empty rectangle here, and drawBarText skips
        // the caption.
        captionRect.maxX = std::max(captionRect.minX, captionRect.maxX - percentWidth);
        drawBarText(*font, canvas, shown, captionRect, TextFlags::centreX | TextFlags::centreY, lineBox);
    } else {
        drawBarText(*font, canvas, caption, textRect, TextFlags::centreX | TextFlags::centreY, lineBox);
    }
    drawBarText(*font, canvas, percent, textRect, TextFlags::alignRight | TextFlags::centreY, lineBox);
}

int32_t progressBarHeight(ImageCache& cache)
{
    SkinBox load;
    imageKeyBox(cache, load, namedImage(NamedImage::np_progress_load), ImageSize{1, 1});
    int32_t height = load.naturalHeight;
    // Without the font the load picture's natural height decides alone, matching a bar drawn
    // without text.
    if (Font* font = progressTextFont())
        height = std::max<int32_t>(height, font->lineHeight());
    SkinBox line;
    imageKeyBox(cache, line, namedImage(NamedImage::np_progress_line), ImageSize{1, 1});
    // The width is 0 because only the height is read back.
    SkinBox::Size size{0, height};
    line.outerSize(size, 0);
    return size.height;
}

}  // namespace ui
