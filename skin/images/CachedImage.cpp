#include "skin/images/CachedImage.h"

#include <utility>

CachedImage::CachedImage(int32_t width, int32_t height)
    : canvas(os::format32, width, height)
{
}

CachedImage::CachedImage(os::InputStream* stream)
    : canvas(stream, false, os::format32)
{
}

ImageRef ImageRef::adopt(CachedImage* picture)
{
    ImageRef ref;
    ref.m_picture = picture;
    return ref;
}

ImageRef::ImageRef(const ImageRef& other)
    : m_picture(other.m_picture)
{
    if (m_picture)
        m_picture->refCount.fetch_add(1, std::memory_order_relaxed);
}

ImageRef::ImageRef(ImageRef&& other) noexcept
    : m_picture(std::exchange(other.m_picture, nullptr))
{
}

ImageRef& ImageRef::operator=(const ImageRef& other)
{
    // The new reference first, so that assigning a reference to itself keeps the picture.
    if (other.m_picture)
        other.m_picture->refCount.fetch_add(1, std::memory_order_relaxed);
    release();
    m_picture = other.m_picture;
    return *this;
}

ImageRef& ImageRef::operator=(ImageRef&& other) noexcept
{
    if (this != &other) {
        release();
        m_picture = std::exchange(other.m_picture, nullptr);
    }
    return *this;
}

void ImageRef::release()
{
    CachedImage* picture = std::exchange(m_picture, nullptr);
    // Release order: whatever this thread did with the picture happens before the
    // destruction on whichever thread drops the last reference.
    if (picture && picture->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete picture;
}

uint32_t ImageRef::byteSize() const
{
    if (!m_picture || !m_picture->canvas.isValid())
        return 0;
    return uint32_t(m_picture->canvas.stride()) * uint32_t(m_picture->canvas.height());
}
