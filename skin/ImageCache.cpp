/*
 * Signs up for low-memory notices for as long as the object lives and answers each notice by
 * calling clear(), which counts the emptying.
 */
#include "skin/ImageCache.h"

#include "os/core/LowMemoryHandler.h"
#include "os/core/MemoryManager.h"

ImageCache::ImageCache()
{
    m_lowMemoryHandler = os::MemoryManager::instance().addHandler(this, &ImageCache::onLowMemory);
}

ImageCache::~ImageCache()
{
    os::MemoryManager::instance().removeHandler(m_lowMemoryHandler);
    clear();
}

void ImageCache::clear()
{
    ++m_clearCount;
}

void ImageCache::onLowMemory(size_t)
{
    clear();
}
