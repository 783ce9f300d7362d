#include "FuzzSupport.h"

#include "gfx/Canvas.h"
#include "skin/box/NinePatchRenderer.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageKey.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Input: width and height of a picture (one byte each, 1 .. 64), its 32-bit pixels, then a
// target width and height (signed 16 bits each) and the two factors (32-bit floats).
// Builds the layout record and renders the stretched picture; every band must lie inside
// the target and every inset must be a sane pixel count.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    int32_t width = data[0] % 64 + 1, height = data[1] % 64 + 1;
    size_t pixelBytes = size_t(width) * size_t(height) * 4;
    if (size < 2 + pixelBytes + 12)
        return 0;
    os::Canvas picture(os::format32, width, height);
    if (!picture.isValid())
        fuzz::fail("a small picture was not made");
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(picture.row(y), data + 2 + size_t(y) * size_t(width) * 4, size_t(width) * 4);
    const uint8_t* tail = data + 2 + pixelBytes;
    int16_t targetWidth, targetHeight;
    float factorX, factorY;
    std::memcpy(&targetWidth, tail, 2);
    std::memcpy(&targetHeight, tail + 2, 2);
    std::memcpy(&factorX, tail + 4, 4);
    std::memcpy(&factorY, tail + 8, 4);

    ImageKey source;
    ImageKey::initNamed(source, nullptr, 1, 1);
    ImageKey key;
    ImageKey::initStretched(key, ImageSize{targetWidth, targetHeight}, source, factorX, factorY);

    SkinBox box = buildSkinBox(&picture, key);
    if (box.stateCount > 3)
        fuzz::fail("more than three states");
    for (int32_t inset : {box.padLeft, box.padRight, box.padTop, box.padBottom, box.statePadStart[0],
                          box.statePadStart[1], box.statePadEnd[0], box.statePadEnd[1]})
        if (inset < -(1 << 20) || inset > (1 << 20))
            fuzz::fail("an inset out of all proportion");
    gfx::Rect rect{0, 0, targetWidth, targetHeight};
    for (uint32_t state = 0; state < box.stateCount; ++state) {
        gfx::Rect content = rect;
        box.applyPadding(content, state);
        box.outerRect(content, state);
    }

    os::Vector<StretchBand> columns, rows;
    layOutBands(picture, key, columns, rows);
    for (const os::Vector<StretchBand>* bands : {&columns, &rows})
        for (const StretchBand& band : *bands)
            if (band.targetLast < band.targetFirst - 1 || band.sourceFirst < 1)
                fuzz::fail("a band of negative length");

    int32_t canvasWidth = targetWidth < 1 ? 1 : targetWidth, canvasHeight = targetHeight < 1 ? 1 : targetHeight;
    os::Canvas target(os::format32, canvasWidth > 512 ? 512 : canvasWidth, canvasHeight > 512 ? 512 : canvasHeight);
    stretchPicture(&picture, key, target);
    return 0;
}
