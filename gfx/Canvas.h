#pragma once

#include <cstdint>

namespace os {

// A drawing surface of pixels in memory. Pixel format 1 is 32 bits per pixel, 0x00RRGGBB,
// rows of `stride` bytes starting at the top.
class Canvas {
public:
    static constexpr int32_t format32 = 1;

    // A stride of -1 asks for the default, four bytes per pixel. An unknown format, a
    // negative size, a stride shorter than a row or memory that cannot be had give a canvas
    // without pixels (isValid false), never a crash.
    Canvas(int32_t format, int32_t width, int32_t height, int32_t stride = -1);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    int32_t format() const { return m_format; }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    // Bytes from the start of one row to the start of the next.
    int32_t stride() const { return m_stride; }
    // Null for a canvas without pixels (also for one of width or height 0).
    uint32_t* pixels() { return m_pixels; }
    const uint32_t* pixels() const { return m_pixels; }
    uint32_t* row(int32_t y);
    const uint32_t* row(int32_t y) const;

    // Width and height not negative and pixels present.
    bool isValid() const;

    // Sets every pixel of the rectangle, clipped to the canvas, to the colour.
    void fillRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);
    void fill(uint32_t colour);

    // A new canvas of the same format and size holding a copy of the pixels; one without
    // pixels when memory is short.
    Canvas* copy() const;

private:
    int32_t m_format = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_stride = 0;
    uint32_t* m_pixels = nullptr;
};

}
