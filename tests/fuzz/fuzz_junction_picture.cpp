#include "FuzzCheck.h"

#include "gfx/Canvas.h"
#include "render/pictures/GaugeArrows.h"
#include "render/pictures/ManoeuvrePictures.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// The bytes as the fields of a junction picture key: width and height (one byte each), the
// turn angle (i32), the turn class (i32), the traffic side and smoothing (one byte), the
// branch word (u32). The picture and the gauge arrows are drawn into small canvases
// framed by a guard band that must stay untouched.
namespace {

constexpr int32_t guard = 8;
constexpr uint32_t guardColour = 0x5A5A5A5Au;

int32_t fieldAt(const uint8_t* data, size_t at)
{
    int32_t v;
    std::memcpy(&v, data + at, 4);
    return v;
}

void checkGuard(const os::Canvas& canvas, int32_t width, int32_t height)
{
    for (int32_t y = 0; y < canvas.height(); ++y)
        for (int32_t x = 0; x < canvas.width(); ++x) {
            const bool inside = x >= guard && y >= guard && x < guard + width && y < guard + height;
            if (!inside && canvas.row(y)[x] != guardColour)
                fuzz::fail("a picture drew outside its rectangle");
        }
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 15)
        return 0;
    const int32_t width = data[0] % 72, height = data[1] % 72;
    const int32_t angle = fieldAt(data, 2), turnClass = fieldAt(data, 6);
    const uint8_t flags = data[10];
    uint32_t branches;
    std::memcpy(&branches, data + 11, 4);

    os::Canvas canvas(os::format32, width + 2 * guard, height + 2 * guard);
    if (!canvas.isValid())
        return 0;
    canvas.fill(guardColour);
    // The picture's own canvas, as the image cache makes it: its rectangle clips.
    canvas.setClipRect({guard, guard, guard + width, guard + height});
    const uint8_t smooth = (flags >> 1) & 1;
    canvas.setSmoothing(smooth, smooth, 5);
    const gfx::Rect rect{guard, guard, guard + width, guard + height};
    render::drawManoeuvrePicture(canvas, rect, float(angle), flags & 1, turnClass, &branches, 0xFF808080u,
                                 0xFFF0F0F0u, 0xFF2060E0u, 0xFF000000u);
    render::drawManoeuvreGaugeArrow(canvas, rect, float(angle), turnClass, int32_t(flags >> 2), 0xFF102030u);
    render::drawScaledPointer(canvas, rect, float(angle), turnClass, 0xFF000000u, 0xFFFFFFFFu);
    checkGuard(canvas, width, height);
    return 0;
}
