#pragma once

#include <cstdint>

namespace os {

// Pixel format codes of a bitmap. 32-bit pixels are 0xAARRGGBB (bytes B, G, R, A in
// memory) whose colour channels are premultiplied where the alpha is partial; RGB565 and
// RGB555 are 16-bit without alpha. Every other code draws and converts nothing.
using PixelFormat = int32_t;
inline constexpr PixelFormat formatNone = 0;
inline constexpr PixelFormat format32 = 1;
inline constexpr PixelFormat format565 = 2;
inline constexpr PixelFormat format555 = 3;

inline constexpr int32_t bytesPerPixelOf(PixelFormat format)
{
    return format == format32 ? 4 : (format == format565 || format == format555) ? 2 : 0;
}

// A 0x00RRGGBB colour as a pixel value of the format: 32-bit unchanged (the top byte
// passes through), 16-bit by truncating each channel; 0 for other formats.
inline constexpr uint32_t colourToPixel(PixelFormat format, uint32_t colour)
{
    uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    switch (format) {
    case format32:
        return colour;
    case format565:
        return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    case format555:
        return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    default:
        return 0;
    }
}

// Conversions between the formats: narrowing drops low bits, widening shifts into the top
// of the byte without replication, 16-bit pixels become opaque 32-bit ones.
inline constexpr uint16_t pixel32To565(uint32_t p)
{
    return uint16_t(((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p & 0xFF) >> 3));
}
inline constexpr uint16_t pixel32To555(uint32_t p)
{
    return uint16_t(((p >> 9) & 0x7C00) | ((p >> 6) & 0x03E0) | ((p & 0xFF) >> 3));
}
inline constexpr uint32_t pixel565To32(uint32_t q)
{
    return 0xFF000000u | ((q >> 11 & 0x1F) << 19) | ((q >> 5 & 0x3F) << 10) | ((q & 0x1F) << 3);
}
inline constexpr uint32_t pixel555To32(uint32_t q)
{
    return 0xFF000000u | ((q >> 10 & 0x1F) << 19) | ((q >> 5 & 0x1F) << 11) | ((q & 0x1F) << 3);
}
inline constexpr uint16_t pixel565To555(uint32_t q)
{
    return uint16_t(((q >> 1) & 0x7FE0) | (q & 0x1F));
}
inline constexpr uint16_t pixel555To565(uint32_t q)
{
    return uint16_t((((q & 0xFFE0) << 1) | (q & 0x1F)) & 0xFFFF);
}

}
