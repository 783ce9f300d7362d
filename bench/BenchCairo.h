#pragma once

#include "gfx/Canvas.h"
#include "os/core/String.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageKey.h"
#include "skin/images/SkinDrawing.h"

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <string>

// cairo's side of the benchmarks that draw skin pictures: the pictures as premultiplied
// cairo surfaces, stretched as nine patches with fixed corners, and captions as UTF-8.
namespace benchcairo {

// The corner size the nine patches keep (the skin's stretch markers leave 8 pixels).
constexpr int corner = 8;

// A canvas as a premultiplied cairo surface; opaque ones ignore the alpha.
inline cairo_surface_t* surfaceOf(const os::Canvas& picture, bool opaque)
{
    const int w = picture.width(), h = picture.height();
    cairo_surface_t* surface = cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x) {
            const uint32_t p = picture.row(y)[x];
            const uint32_t a = opaque ? 255 : p >> 24;
            auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
            out[x] = (a << 24) | (mul((p >> 16) & 0xFF) << 16) | (mul((p >> 8) & 0xFF) << 8) | mul(p & 0xFF);
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

// A skin picture at its natural size (at least two corners and a middle); the caller
// destroys the surface.
inline cairo_surface_t* skinPicture(ImageCache& cache, const ImageKey& key)
{
    SkinBox box;
    imageKeyBox(cache, box, key, {1, 1});
    const int w = std::max(box.naturalWidth, 2 * corner + 1), h = std::max(box.naturalHeight, 2 * corner + 1);
    os::Canvas picture(os::format32, w, h);
    picture.fillRect(gfx::Rect{0, 0, w, h}, 0);
    drawImageKeyInRect(cache, picture, gfx::Rect{0, 0, w, h}, key, 255);
    return surfaceOf(picture, false);
}

// The picture stretched into the rectangle as nine patches with fixed corners.
inline void drawNinePatch(cairo_t* cr, cairo_surface_t* picture, const gfx::Rect& r)
{
    const double sw = cairo_image_surface_get_width(picture), sh = cairo_image_surface_get_height(picture);
    const double src[4] = {0, corner, sw - corner, sw};
    const double srcY[4] = {0, corner, sh - corner, sh};
    const double dst[4] = {double(r.minX), double(r.minX + corner), double(r.maxX - corner), double(r.maxX)};
    const double dstY[4] = {double(r.minY), double(r.minY + corner), double(r.maxY - corner), double(r.maxY)};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            const double dw = dst[i + 1] - dst[i], dh = dstY[j + 1] - dstY[j];
            if (dw <= 0 || dh <= 0)
                continue;
            cairo_save(cr);
            cairo_rectangle(cr, dst[i], dstY[j], dw, dh);
            cairo_clip(cr);
            cairo_translate(cr, dst[i], dstY[j]);
            cairo_scale(cr, dw / (src[i + 1] - src[i]), dh / (srcY[j + 1] - srcY[j]));
            cairo_set_source_surface(cr, picture, -src[i], -srcY[j]);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
            cairo_paint(cr);
            cairo_restore(cr);
        }
}

// The text in UTF-8 (the benchmarks' captions lie in the basic plane).
inline std::string utf8(const os::String& s)
{
    std::string out;
    for (uint32_t i = 0; i < s.length(); ++i) {
        const uint32_t c = s.c_str()[i];
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace benchcairo
