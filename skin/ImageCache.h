#pragma once

#include <cstddef>
#include <cstdint>

namespace os {
class LowMemoryHandler;
}

// The cache of decoded skin pictures. It gives its pictures back when memory runs low.
class ImageCache {
public:
    ImageCache();
    ~ImageCache();
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // Drops every cached picture.
    void clear();
    // How often the cache was emptied, by clear or under memory pressure.
    uint32_t clearCount() const { return m_clearCount; }

private:
    void onLowMemory(size_t bytes);

    os::LowMemoryHandler* m_lowMemoryHandler = nullptr;
    uint32_t m_clearCount = 0;
};
