#pragma once

#include "gfx/bitmap/PixelFormat.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace gfx {

// One type per pixel format, picked by the caller of a pixel loop so that no loop tests
// the format per pixel. Each gives the stored type, conversions from and to 32-bit
// pixels and the 8-bit channels of a stored pixel (16-bit by shifting, without
// replication) and their packing back by truncation.
struct Format32 {
    using Pixel = uint32_t;
    static constexpr os::PixelFormat code = os::format32;
    static constexpr Pixel from32(uint32_t p) { return p; }
    static constexpr uint32_t to32(Pixel p) { return p; }
    static constexpr uint32_t red(Pixel p) { return (p >> 16) & 0xFF; }
    static constexpr uint32_t green(Pixel p) { return (p >> 8) & 0xFF; }
    static constexpr uint32_t blue(Pixel p) { return p & 0xFF; }
    static constexpr Pixel pack(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }
};

struct Format565 {
    using Pixel = uint16_t;
    static constexpr os::PixelFormat code = os::format565;
    static constexpr uint32_t redMask = 0xF800, greenMask = 0x07E0, blueMask = 0x001F;
    static constexpr Pixel from32(uint32_t p) { return os::pixel32To565(p); }
    static constexpr uint32_t to32(Pixel p) { return os::pixel565To32(p); }
    static constexpr uint32_t red(Pixel p) { return (p >> 8) & 0xF8; }
    static constexpr uint32_t green(Pixel p) { return (p >> 3) & 0xFC; }
    static constexpr uint32_t blue(Pixel p) { return (p << 3) & 0xFF; }
    static constexpr Pixel pack(uint32_t r, uint32_t g, uint32_t b)
    {
        return Pixel(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
    }
};

struct Format555 {
    using Pixel = uint16_t;
    static constexpr os::PixelFormat code = os::format555;
    static constexpr uint32_t redMask = 0x7C00, greenMask = 0x03E0, blueMask = 0x001F;
    static constexpr Pixel from32(uint32_t p) { return os::pixel32To555(p); }
    static constexpr uint32_t to32(Pixel p) { return os::pixel555To32(p); }
    static constexpr uint32_t red(Pixel p) { return (p >> 7) & 0xF8; }
    static constexpr uint32_t green(Pixel p) { return (p >> 2) & 0xF8; }
    static constexpr uint32_t blue(Pixel p) { return (p << 3) & 0xFF; }
    static constexpr Pixel pack(uint32_t r, uint32_t g, uint32_t b)
    {
        return Pixel(((r & 0xF8) << 7) | ((g & 0xF8) << 2) | (b >> 3));
    }
};

// A source pixel of one format as a pixel of another (the conversion table of the formats).
template <typename From, typename To>
constexpr typename To::Pixel convertPixel(typename From::Pixel p)
{
    if constexpr (std::is_same_v<From, To>)
        return p;
    else if constexpr (std::is_same_v<From, Format565> && std::is_same_v<To, Format555>)
        return os::pixel565To555(p);
    else if constexpr (std::is_same_v<From, Format555> && std::is_same_v<To, Format565>)
        return os::pixel555To565(p);
    else
        return To::from32(From::to32(p));
}

// Over-blend of a pixel value at weight a / 256 (a 1..254 in practice). A 32-bit
// destination whose alpha byte is 0 counts as black and takes alpha a; one of alpha 255
// stays opaque. The value's own top byte is not used.
[[gnu::always_inline]] inline void blendPixel32(uint32_t* pixel, uint32_t value, uint32_t a)
{
    uint32_t d = *pixel;
    uint32_t da = d >> 24;
    uint32_t rb, g, alpha;
    if (da == 0) {
        rb = (((value & 0xFF00FF) * a) >> 8) & 0xFF00FF;
        g = (((value & 0xFF00) * a) >> 8) & 0xFF00;
        alpha = a;
    } else {
        uint32_t n = 256 - a;
        rb = (((value & 0xFF00FF) * a + (d & 0xFF00FF) * n) >> 8) & 0xFF00FF;
        g = (((value & 0xFF00) * a + (d & 0xFF00) * n) >> 8) & 0xFF00;
        alpha = da == 255 ? 255 : std::min<uint32_t>(255, a - ((a * da) >> 8) + da);
    }
    *pixel = (alpha << 24) | rb | g;
}

// The 16-bit blends work on each field in place; a pixel that already holds the value is
// left alone.
template <typename Format>
[[gnu::always_inline]] inline void blendPixel16(uint16_t* pixel, uint32_t value, uint32_t a)
{
    uint32_t d = *pixel;
    if (d == value)
        return;
    uint32_t n = 256 - a;
    uint32_t r = (((value & Format::redMask) * a + (d & Format::redMask) * n) >> 8) & Format::redMask;
    uint32_t g = (((value & Format::greenMask) * a + (d & Format::greenMask) * n) >> 8) & Format::greenMask;
    uint32_t b = (((value & Format::blueMask) * a + (d & Format::blueMask) * n) >> 8) & Format::blueMask;
    *pixel = uint16_t(r | g | b);
}

inline void blendPixel565(uint16_t* pixel, uint32_t value, uint32_t a) { blendPixel16<Format565>(pixel, value, a); }
inline void blendPixel555(uint16_t* pixel, uint32_t value, uint32_t a) { blendPixel16<Format555>(pixel, value, a); }

// The blend of a format, for templated bodies.
template <typename Format>
[[gnu::always_inline]] inline void blendPixel(typename Format::Pixel* pixel, uint32_t value, uint32_t a)
{
    if constexpr (std::is_same_v<Format, Format32>)
        blendPixel32(pixel, value, a);
    else
        blendPixel16<Format>(pixel, value, a);
}

// The same with the weight in the colour's top byte; the 16-bit members convert the
// 0xAARRGGBB colour first.
inline void blendPixelArgb32(uint32_t* pixel, uint32_t colour) { blendPixel32(pixel, colour, colour >> 24); }
inline void blendPixelArgb565(uint16_t* pixel, uint32_t colour)
{
    blendPixel565(pixel, os::colourToPixel(os::format565, colour), colour >> 24);
}
inline void blendPixelArgb555(uint16_t* pixel, uint32_t colour)
{
    blendPixel555(pixel, os::colourToPixel(os::format555, colour), colour >> 24);
}

// A colour whose four bytes are the arguments clamped to 0..255.
inline uint32_t packClampedColour(int32_t red, int32_t green, int32_t blue, int32_t alpha)
{
    auto clamp = [](int32_t v) { return uint32_t(std::clamp(v, 0, 255)); };
    return (clamp(alpha) << 24) | (clamp(red) << 16) | (clamp(green) << 8) | clamp(blue);
}

}
