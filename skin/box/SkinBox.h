#pragma once

#include "gfx/geometry/Rect.h"
#include "skin/images/ImageKey.h"

#include <cstdint>

// Colours a stretchable picture's markers give (bytes blue, green, red, alpha); 0 is none.
struct SkinBoxColours {
    uint32_t corner = 0;
    uint32_t column = 0;
    uint32_t row = 0;
};

// How a stretchable skin picture lies at one target size: the content insets of up to
// three states, its natural size, whether it stretches, how it is aligned when it does
// not, and the colours its markers give. Plain value; the methods are arithmetic only and
// take a valid state (0 .. stateCount - 1, at most 2).
struct SkinBox {
    enum Alignment : uint32_t {
        AlignCentreX = 1,
        AlignRight = 2,
        AlignCentreY = 4,
        AlignBottom = 8,
    };
    enum Stretch : uint32_t {
        StretchX = 1,
        StretchY = 2,
    };
    enum StateMode : int32_t {
        StateModeNone = 0,
        StateModeSingle = 1,
        StateModeColumns = 2,
        StateModeRows = 3,
    };

    struct Size {
        int32_t width = 0;
        int32_t height = 0;
    };

    SkinBox() = default;
    // Zero insets and colours, natural size 0 x 0, the target size, centred both ways and
    // both factors -1.0.
    explicit SkinBox(ImageSize target);

    int32_t left(uint32_t state) const;
    int32_t right(uint32_t state) const;
    int32_t top(uint32_t state) const;
    int32_t bottom(uint32_t state) const;

    int32_t horizontalPadding(uint32_t state) const { return left(state) + right(state); }
    int32_t verticalPadding(uint32_t state) const { return top(state) + bottom(state); }
    // The rectangle the picture is drawn in becomes the content rectangle.
    void applyPadding(gfx::Rect& rect, uint32_t state) const;
    // A content rectangle becomes the rectangle of the picture.
    void outerRect(gfx::Rect& rect, uint32_t state) const;
    // The content size inside a picture drawn at the size.
    void contentSize(Size& size, uint32_t state) const;
    // The picture size needed for a content size.
    void outerSize(Size& size, uint32_t state) const;
    // The alignment as child placement flags: 1 left, 2 right, 4 top, 8 bottom.
    uint32_t textAlignFlags() const;
    // Whether the record was built for the stretched key (source id, target size and
    // factors; the effect takes no part).
    bool matchesKey(const ImageKey& key) const;

    uint32_t imageId = 0;
    int32_t padLeft = 0;
    int32_t padTop = 0;
    int32_t padRight = 0;
    int32_t padBottom = 0;
    SkinBoxColours colours[3];
    int32_t naturalWidth = 0;
    int32_t naturalHeight = 0;
    int32_t targetWidth = 0;
    int32_t targetHeight = 0;
    uint32_t alignment = AlignCentreX | AlignCentreY;
    uint32_t stretchable = 0;
    float factorX = -1.0f;
    float factorY = -1.0f;
    int32_t stateMode = StateModeNone;
    int32_t statePadStart[2] = {0, 0};
    int32_t statePadEnd[2] = {0, 0};
    uint32_t stateCount = 0;
};
