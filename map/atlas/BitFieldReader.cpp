#include "map/atlas/BitFieldReader.h"

#include "os/io/InputStream.h"

BitFieldReader::BitFieldReader(os::InputStream& stream)
    : m_stream(&stream)
{
    // The view's bytes are the stream's own only when they run from its start to its end:
    // the cursor is then the stream's position.
    const os::InPlaceView view = stream.inPlaceView();
    if (view.isEmpty() || *view.data == nullptr)
        return;
    const uint64_t size = stream.size();
    const int64_t cursor = view.cursor32 ? int64_t(*view.cursor32) : *view.cursor64;
    if (uint64_t(*view.size) != size || cursor < 0 || uint64_t(cursor) != stream.position())
        return;
    m_bytes = *view.data;
    m_size = size;
    m_windowEnd = size >= 8 ? size - 7 : 0;
}

uint32_t BitFieldReader::readSlow(uint64_t bit, uint32_t width)
{
    if (width == 0)
        return 0;
    if (width > 32)
        width = 32;
    const uint64_t byte = bit / 8;
    const uint32_t shift = uint32_t(bit % 8);
    // At most 5 bytes hold a 32-bit field; 8 are loaded where the stream has them.
    uint8_t window[8] = {};
    if (m_bytes && byte < m_size && m_size - byte >= 8) {
        std::memcpy(window, m_bytes + byte, 8);
    } else if (m_bytes) {
        if (byte < m_size)
            std::memcpy(window, m_bytes + byte, size_t(m_size - byte));
    } else {
        const uint32_t need = (shift + width + 7) / 8;
        if (m_stream->seek(int64_t(byte), os::seekStart))
            m_stream->read(window, need);
    }
    const uint64_t value = os::loadU64(window) >> shift;
    return uint32_t(value & (0xFFFFFFFFu >> (32 - width)));
}
