/*
 * Sizes and places the keyboard balloon in a single constructor run. The lengths build on one
 * another: key size and font give the cell, cell and character count give one row or two, and the
 * balloon image's borders give the outer size. That size is then fitted above the key inside the
 * bounds. The touch area and the tail position come last because both read the final rect.
 */
#include "skin/text/KeyHint.h"

#include "os/sys/Screen.h"
#include "skin/SkinStyle.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"

#include <algorithm>
#include <limits>

namespace {

int32_t hintClamp(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

}  // namespace

KeyHint::KeyHint(ImageCache& cache, const gfx::Rect& bounds, int32_t x, int32_t y, const os::String& text,
                 const ImageSize& keySize, int32_t fontSize)
    : text(text)
    , fontSize(fontSize)
{
    const ImageNameRegistry& names = ImageNameRegistry::instance();
    SkinBox::Size cell{keySize.width, keySize.height};
    SkinBox button;
    imageKeyBox(cache, button, names.key(NamedImage::np_kbrd_btn), {1, 1});
    SkinBox::Size inner = cell;
    button.contentSize(inner, 0);

    int32_t textHeight = 0;
    // The accent height counts twice, once above and once below the capital, so plain capitals
    // stay centred. Cap height 20 and accented height 26 give 32; a button with 28 pixels inside
    // then makes the cell 4 pixels higher. Without a style or font the cell keeps the key's
    // height.
    if (os::RefPtr<SkinStyle> style = SkinStyle::current())
        if (Font* font = style->makeFont(fontSize, 1, 1, 1))
            textHeight = font->capHeight() + 2 * (font->accentedCapHeight() - font->capHeight());
    cell.height = hintClamp(int64_t(cell.height) + std::max(textHeight - inner.height, 0));

    int32_t screenWidth = 0;
    os::Screen::metrics(&screenWidth, nullptr, nullptr);
    const int64_t n = text.length();
    SkinBox::Size size{hintClamp(int64_t(cell.width) * n), cell.height};
    if (int64_t(cell.width) * n > screenWidth) {
        // An odd count puts the extra character in the first row: 7 characters give rows of 4 and
        // 3.
        charsPerRow = int32_t((n + 1) / 2);
        size = {hintClamp(int64_t(cell.width) * charsPerRow), hintClamp(2 * int64_t(cell.height))};
    }

    const ImageKey& balloonKey = names.key(NamedImage::keyboard_hint_middle);
    SkinBox balloon;
    imageKeyBox(cache, balloon, balloonKey, {1, 1});
    balloon.outerSize(size, 0);

    rect.maxY = y;
    rect.minY = hintClamp(int64_t(y) - size.height);
    rect.minX = std::max(hintClamp(int64_t(x) - size.width / 2), bounds.minX);
    rect.maxX = hintClamp(int64_t(rect.minX) + size.width);
    // The right bound is applied last and wins over the left one when the balloon is wider than
    // the bounds.
    if (rect.maxX > bounds.maxX) {
        rect.maxX = bounds.maxX;
        rect.minX = hintClamp(int64_t(bounds.maxX) - size.width);
    }

    touchRect = rect;
    balloon.applyPadding(touchRect, 0);
    touchRect.minY = hintClamp(int64_t(touchRect.minY) - cell.height);
    touchRect.maxY = hintClamp(int64_t(touchRect.maxY) + cell.height);

    // The tail's place over the key; no free width (or less than none) leaves it at 0.
    const int64_t width = std::max<int64_t>(int64_t(rect.maxX) - rect.minX, 0);
    const int64_t w0 = balloon.naturalWidth;
    float factor = 0.0f;
    if (width - w0 > 0) {
        // For a balloon from 0 to 200, a natural width of 40 and a key centre at 100 this is (100
        // - 20) / 160 = 0.5.
        factor = float(int64_t(x) - w0 / 2 - rect.minX) / float(width - w0);
        factor = std::clamp(factor, 0.0f, 1.0f);
    }
    ImageKey::initStretched(image, {hintClamp(width), hintClamp(int64_t(rect.maxY) - rect.minY)}, balloonKey, factor,
                            -1.0f);
}
