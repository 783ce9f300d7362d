#pragma once

#include "os/core/String.h"

#include <cstdint>

namespace os {

// What a popup paints on: the top window's pixels, filled by rectangles of colour
// 0x00RRGGBB. The window system hands its own canvas behind it.
class PopupSurface {
public:
    virtual ~PopupSurface() = default;
    virtual void fill(uint32_t colour) = 0;
    virtual void fillRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) = 0;
    // Copies a ready frame of 32-bit pixels to the top left; rows are stride pixels apart.
    virtual void copyFrame(const uint32_t* pixels, int32_t width, int32_t height, int32_t stride) = 0;
};

// Something drawn over the top window instead of it (the start-up splash screen). It
// counts as shown while it exists and is not closed.
class Popup {
public:
    virtual ~Popup() = default;

    virtual void show(int32_t width, int32_t height) = 0;
    virtual void notify(int32_t value) = 0;
    virtual void setText(const String& text) = 0;
    virtual void paint(PopupSurface& surface) = 0;
    virtual void resize(int32_t width, int32_t height) = 0;
    virtual void setClosed(bool closed) { m_closed = closed ? 1 : 0; }

    bool isClosed() const { return m_closed != 0; }

protected:
    uint8_t m_closed = 0;
};

}
