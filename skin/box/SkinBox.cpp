/*
 * Converts between the rectangle or size a stretched picture is drawn at and the content inside
 * it. The conversions take their insets from left, right, top and bottom, which choose them by
 * state, and treat the two axes independently. An axis that does not stretch goes by the picture's
 * natural length.
 */
#include "skin/box/SkinBox.h"

#include <algorithm>

SkinBox::SkinBox(ImageSize target)
    : targetWidth(target.width)
    , targetHeight(target.height)
{
}

int32_t SkinBox::left(uint32_t state) const
{
    // States 1 and 2 have insets of their own on one axis only: with StateModeColumns, state 2
    // takes statePadStart[1] here, while top still gives padTop.
    return state != 0 && stateMode == StateModeColumns ? statePadStart[state - 1] : padLeft;
}

int32_t SkinBox::right(uint32_t state) const
{
    return state != 0 && stateMode == StateModeColumns ? statePadEnd[state - 1] : padRight;
}

int32_t SkinBox::top(uint32_t state) const
{
    return state != 0 && stateMode == StateModeRows ? statePadStart[state - 1] : padTop;
}

int32_t SkinBox::bottom(uint32_t state) const
{
    return state != 0 && stateMode == StateModeRows ? statePadEnd[state - 1] : padBottom;
}

void SkinBox::applyPadding(gfx::Rect& rect, uint32_t state) const
{
    // Measured before minX moves. An axis that does not stretch, or is no longer than the natural
    // length, ends where the natural picture's content ends: 0..50 with natural width 30 and
    // insets 4 and 6 becomes 4..24, while a stretching one becomes 4..44.
    int32_t w0 = rect.maxX > rect.minX ? rect.maxX - rect.minX : 0;
    rect.minX += left(state);
    if ((stretchable & StretchX) && w0 > naturalWidth)
        rect.maxX -= right(state);
    else
        rect.maxX = std::min(rect.maxX, rect.minX + naturalWidth - horizontalPadding(state));
    int32_t h0 = rect.maxY > rect.minY ? rect.maxY - rect.minY : 0;
    rect.minY += top(state);
    if ((stretchable & StretchY) && h0 > naturalHeight)
        rect.maxY -= bottom(state);
    else
        rect.maxY = std::min(rect.maxY, rect.minY + naturalHeight - verticalPadding(state));
}

void SkinBox::outerRect(gfx::Rect& rect, uint32_t state) const
{
    if (stretchable & StretchX) {
        rect.minX -= left(state);
        rect.maxX += right(state);
    } else if (alignment & AlignCentreX) {
        // Centring leaves the insets out: content 10..30 with natural width 24 gives 8..32.
        rect.minX = (rect.minX + rect.maxX) / 2 - naturalWidth / 2;
        rect.maxX = rect.minX + naturalWidth;
    } else if (!(alignment & AlignRight)) {
        rect.minX -= left(state);
        rect.maxX = rect.minX + naturalWidth;
    } else {
        // The right side moves first, because the left one is measured back from it.
        rect.maxX += right(state);
        rect.minX = rect.maxX - naturalWidth;
    }
    if (stretchable & StretchY) {
        rect.minY -= top(state);
        rect.maxY += bottom(state);
    } else if (alignment & AlignCentreY) {
        rect.minY = (rect.minY + rect.maxY) / 2 - naturalHeight / 2;
        rect.maxY = rect.minY + naturalHeight;
    } else if (!(alignment & AlignBottom)) {
        rect.minY -= top(state);
        rect.maxY = rect.minY + naturalHeight;
    } else {
        rect.maxY += bottom(state);
        rect.minY = rect.maxY - naturalHeight;
    }
}

void SkinBox::contentSize(Size& size, uint32_t state) const
{
    if (!(stretchable & StretchX))
        size.width = naturalWidth;
    if (!(stretchable & StretchY))
        size.height = naturalHeight;
    size.width = std::max(size.width, naturalWidth) - horizontalPadding(state);
    size.height = std::max(size.height, naturalHeight) - verticalPadding(state);
}

void SkinBox::outerSize(Size& size, uint32_t state) const
{
    if (stretchable & StretchX) {
        // With padding 10 and natural width 30, content 50 needs 60, while content 10 comes to 20
        // and is raised to 30.
        int32_t width = size.width + horizontalPadding(state);
        size.width = width > naturalWidth ? width : naturalWidth;
    } else {
        size.width = naturalWidth;
    }
    if (stretchable & StretchY) {
        int32_t height = size.height + verticalPadding(state);
        size.height = height > naturalHeight ? height : naturalHeight;
    } else {
        size.height = naturalHeight;
    }
}

uint32_t SkinBox::textAlignFlags() const
{
    // A centred axis gives no flag, so the default alignment returns 0.
    uint32_t flags = 0;
    if (alignment & AlignRight)
        flags |= 2;
    else if (!(alignment & AlignCentreX))
        flags |= 1;
    if (alignment & AlignBottom)
        flags |= 8;
    else if (!(alignment & AlignCentreY))
        flags |= 4;
    return flags;
}

bool SkinBox::matchesKey(const ImageKey& key) const
{
    // The key's kind is not tested here, so the caller must pass a stretched key.
    const ImageKey::StretchedBody& body = key.body.stretched;
    return imageId == body.source.id && targetWidth == body.width && targetHeight == body.height &&
           factorX == body.factorX && factorY == body.factorY;
}
