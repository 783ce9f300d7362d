#include "gfx/Canvas.h"

#include "os/core/Heap.h"

#include <algorithm>
#include <cstring>

namespace os {

Canvas::Canvas(int32_t format, int32_t width, int32_t height, int32_t stride)
    : m_format(format)
    , m_width(std::max(width, 0))
    , m_height(std::max(height, 0))
{
    int64_t rowBytes = int64_t(m_width) * 4;
    if (stride == -1)
        stride = rowBytes > INT32_MAX ? -1 : int32_t(rowBytes);
    m_stride = stride;
    if (format != format32 || width < 0 || height < 0 || stride < rowBytes || stride % 4 != 0) {
        m_width = 0;
        m_height = 0;
        m_stride = 0;
        return;
    }
    uint64_t bytes = uint64_t(stride) * uint64_t(m_height);
    if (bytes == 0 || bytes > SIZE_MAX)
        return;
    // A canvas that cannot be had is reported through isValid, not by ending the process.
    m_pixels = static_cast<uint32_t*>(os::allocate(size_t(bytes), true));
    if (!m_pixels) {
        m_width = 0;
        m_height = 0;
        m_stride = 0;
        return;
    }
    std::memset(m_pixels, 0, size_t(bytes));
}

Canvas::~Canvas()
{
    os::free(m_pixels);
}

uint32_t* Canvas::row(int32_t y)
{
    if (!m_pixels || y < 0 || y >= m_height)
        return nullptr;
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(m_pixels) + size_t(y) * size_t(m_stride));
}

const uint32_t* Canvas::row(int32_t y) const
{
    return const_cast<Canvas*>(this)->row(y);
}

bool Canvas::isValid() const
{
    return m_width >= 0 && m_height >= 0 && m_pixels != nullptr;
}

void Canvas::fillRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour)
{
    if (!m_pixels || width <= 0 || height <= 0)
        return;
    int64_t left = std::max<int64_t>(x, 0);
    int64_t top = std::max<int64_t>(y, 0);
    int64_t right = std::min<int64_t>(int64_t(x) + width, m_width);
    int64_t bottom = std::min<int64_t>(int64_t(y) + height, m_height);
    if (left >= right || top >= bottom)
        return;
    for (int64_t line = top; line < bottom; ++line) {
        uint32_t* pixel = row(int32_t(line));
        std::fill(pixel + left, pixel + right, colour);
    }
}

void Canvas::fill(uint32_t colour)
{
    fillRect(0, 0, m_width, m_height, colour);
}

Canvas* Canvas::copy() const
{
    Canvas* result = new Canvas(m_format, m_width, m_height, m_stride);
    if (result->m_pixels && m_pixels)
        std::memcpy(result->m_pixels, m_pixels, size_t(m_stride) * size_t(m_height));
    return result;
}

}
