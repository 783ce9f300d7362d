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

double limitedFraction(double fraction)
{
    if (!(fraction >= 0.0))
        return 0.0;
    return fraction > 1.0 ? 1.0 : fraction;
}

Font* progressTextFont()
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style || style->fontCount() <= progressFont)
        return nullptr;
    return style->font(progressFont);
}

int32_t styleScale()
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style && style->logPixel != 0 ? style->logPixel : 1;
}

void fillLoad(ImageCache& cache, os::Canvas& canvas, const gfx::Rect& content, int32_t filled)
{
    if (filled <= 0)
        return;
    const ImageKey& load = namedImage(NamedImage::np_progress_load);
    SkinBox box;
    imageKeyBox(cache, box, load, ImageSize{1, 1});
    const int32_t tile = box.naturalWidth;
    if (!(box.stretchable & SkinBox::StretchX) && tile > 0) {
        // Whole tiles only, as many as the filled part holds.
        for (int32_t x = content.minX; x + tile <= content.minX + filled; x += tile)
            drawImageKeyInRect(cache, canvas, gfx::Rect{x, content.minY, x + tile, content.maxY}, load, 255);
        return;
    }
    drawImageKeyInRect(cache, canvas, gfx::Rect{content.minX, content.minY, content.minX + filled, content.maxY},
                       load, 255);
}

}  // namespace

uint32_t progressPercent(double fraction)
{
    return uint32_t(std::floor(limitedFraction(fraction) * 100.0 + 0.5));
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
    const int32_t contentWidth = std::max(0, content.maxX - content.minX);
    fillLoad(cache, canvas, content, int32_t(std::floor(fraction * contentWidth + 0.5)));

    Font* font = progressTextFont();
    if (!font)
        return;
    const int32_t inset = styleScale();
    gfx::Rect textRect{content.minX + inset, content.minY, content.maxX - inset, content.maxY};
    if (textRect.maxX <= textRect.minX)
        return;
    const uint32_t colour = lineBox.colours[0].corner;
    os::String percent = os::String::format(u" %u%%", progressPercent(fraction));
    font->drawTextInRectPlain(canvas, percent.c_str(), percent.length(), textRect,
                              TextFlags::alignRight | TextFlags::centreY | TextFlags::oneLine, colour);
    if (caption.isEmpty())
        return;
    const int32_t room = textRect.maxX - textRect.minX;
    const int32_t percentWidth = font->measureText(percent.c_str(), percent.length(), true).width;
    const int32_t captionWidth = font->measureText(caption.c_str(), caption.length(), true).width;
    os::String shown = caption;
    if (int64_t(captionWidth) + percentWidth > room) {
        const int32_t dots = font->measureText(progressEllipsis, 3, true).width;
        const int32_t width = room - percentWidth - dots;
        const os::Char* end = width > 0 ? font->fitCharacters(caption.c_str(), width, caption.length()) : caption.c_str();
        shown.assign(caption.c_str(), uint32_t(end - caption.c_str()));
        shown.append(os::String(progressEllipsis));
    }
    font->drawTextInRectPlain(canvas, shown.c_str(), shown.length(), textRect, TextFlags::centreY | TextFlags::oneLine,
                              colour);
}

int32_t progressBarHeight(ImageCache& cache)
{
    SkinBox load;
    imageKeyBox(cache, load, namedImage(NamedImage::np_progress_load), ImageSize{1, 1});
    int32_t height = load.naturalHeight;
    if (Font* font = progressTextFont())
        height = std::max<int32_t>(height, font->lineHeight());
    SkinBox line;
    imageKeyBox(cache, line, namedImage(NamedImage::np_progress_line), ImageSize{1, 1});
    SkinBox::Size size{0, height};
    line.outerSize(size, 0);
    return size.height;
}

}  // namespace ui
