#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// One screen frame: width x height pixels 0x00RRGGBB, rows without padding.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    uint32_t pixel(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Copies a presented frame: height rows of stride bytes each (stride = byteCount / height,
// at least 4 x width). False, with frame untouched, for arguments that do not describe one.
bool copyPresentedFrame(const void* pixels, uint32_t byteCount, int32_t width, int32_t height, Frame& frame);

// Writes the frame as an 8-bit RGB PNG (through a ".tmp" file renamed over the target).
bool writePng(const std::string& path, const Frame& frame, std::string& error);
// Reads an 8-bit RGB or RGBA PNG back into 0x00RRGGBB pixels.
bool readPng(const std::string& path, Frame& frame, std::string& error);

// Writes the frame raw: width and height as 32-bit little-endian words, then each pixel as
// a 32-bit little-endian word, row by row.
bool writeRawFrame(const std::string& path, const Frame& frame, std::string& error);
bool readRawFrame(const std::string& path, Frame& frame, std::string& error);

}
