#pragma once

#include "os/core/OwnedPtr.h"

#include <cstdint>

namespace os {
class Canvas;
class InputStream;
}

// The image of fill patterns: equal tiles side by side, tile n at the columns
// n x tile width up to (n + 1) x tile width. The image is decoded on first use.
class PatternStrip {
public:
    // Takes the stream. A tile width below 1 gives square tiles (the image's height).
    PatternStrip(os::InputStream* stream, int32_t tileWidth, bool defer);
    ~PatternStrip();
    PatternStrip(const PatternStrip&) = delete;
    PatternStrip& operator=(const PatternStrip&) = delete;

    // Frees the image, and the stream when it was never read.
    void release();
    // Decodes the image once.
    void load();
    // True before loading; afterwards only when an image was decoded.
    bool isUsable();
    int32_t height();
    int32_t tileWidth();
    // Blends tile n with its top-left corner at (x, y): 0, or -1 when there is no image or
    // no such tile (nothing is drawn then).
    int32_t drawTile(os::Canvas& destination, int32_t x, int32_t y, int32_t tile, uint8_t alpha);
    // The number of whole tiles; 0 without an image.
    int32_t tileCount();

private:
    os::OwnedPtr<os::InputStream> m_stream;
    os::OwnedPtr<os::Canvas> m_canvas;
    int32_t m_tileWidth = 0;
    int32_t m_height = 0;
    bool m_loaded = false;
    int32_t m_requestedTileWidth;
};
