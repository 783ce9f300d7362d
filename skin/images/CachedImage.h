#pragma once

#include "gfx/Canvas.h"

#include <atomic>
#include <cstdint>

// A picture of the image cache: a 32-bit canvas and the number of references that hold it
// (cache entries and ImageRef values). Made with the count at 1.
struct CachedImage {
    // A canvas of the size, all zero (transparent black); invalid past the bitmap limits.
    CachedImage(int32_t width, int32_t height);
    // A canvas decoded from BMP or PNG data; the stream is taken and deleted. Data that
    // does not decode leaves the canvas as the loader leaves it.
    explicit CachedImage(os::InputStream* stream);
    CachedImage(const CachedImage&) = delete;
    CachedImage& operator=(const CachedImage&) = delete;

    os::Canvas canvas;
    // The low-memory thread reads the count while the application thread changes it.
    std::atomic<uint32_t> refCount{1};
};

// A counted reference to a CachedImage, or null. Copies add a reference; release drops
// it and destroys the picture with its last reference.
class ImageRef {
public:
    ImageRef() = default;
    // Takes over the reference the picture comes with (a renderer's new picture).
    static ImageRef adopt(CachedImage* picture);
    ImageRef(const ImageRef& other);
    ImageRef(ImageRef&& other) noexcept;
    ImageRef& operator=(const ImageRef& other);
    ImageRef& operator=(ImageRef&& other) noexcept;
    ~ImageRef() { release(); }

    void release();

    CachedImage* get() const { return m_picture; }
    CachedImage* operator->() const { return m_picture; }
    explicit operator bool() const { return m_picture != nullptr; }
    bool operator==(const ImageRef& other) const { return m_picture == other.m_picture; }

    os::Canvas* canvas() const { return m_picture ? &m_picture->canvas : nullptr; }
    uint32_t refCount() const { return m_picture ? m_picture->refCount.load(std::memory_order_acquire) : 0; }
    // Stride times height; 0 for null.
    uint32_t byteSize() const;

private:
    CachedImage* m_picture = nullptr;
};
