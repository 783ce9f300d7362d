/*
 * Presents part of a source as a source of its own by adding m_offset to each requested offset and
 * cutting lengths at m_length. The length is settled once, in the constructor, and later calls
 * rely on it.
 */
#include "os/io/StreamRange.h"

#include "os/core/Exception.h"
#include "os/io/InputStream.h"
#include "os/io/WindowInputStream.h"

#include <algorithm>

namespace os {

StreamRange::StreamRange(StreamSource* source, uint64_t offset, uint32_t length, bool owns)
    : StreamRange(source, offset, length, owns, false)
{
}

// exact tells a true length of 0 from "to the end"; clone sets it so that an empty range stays
// empty.
StreamRange::StreamRange(StreamSource* source, uint64_t offset, uint32_t length, bool owns, bool exact)
    : m_source(source)
    , m_offset(offset)
    , m_length(length)
    , m_owns(owns)
{
    if (!m_source)
        throw IOException();
    if (length == 0 && !exact) {
        uint64_t total;
        try {
            total = m_source->size();
        } catch (...) {
            // The range took the source over; it must not leak when the range never exists.
            if (m_owns)
                delete m_source;
            throw;
        }
        uint64_t rest = offset < total ? total - offset : 0;
        // A rest too large for 32 bits is cut to UINT32_MAX.
        m_length = uint32_t(std::min<uint64_t>(rest, UINT32_MAX));
    }
}

StreamRange::~StreamRange()
{
    if (m_owns)
        delete m_source;
}

InputStream* StreamRange::openStream(uint64_t offset, uint32_t length)
{
    uint32_t rest = offset < m_length ? m_length - uint32_t(offset) : 0;
    // In a range of 100 bytes, offset 90 with length 20 leaves a rest of 10, so count is 10.
    uint32_t count = length == 0 ? rest : std::min(length, rest);
    if (count == 0 || m_offset + offset < m_offset) {
        // A length of 0 would mean "to the end of the source": give an empty window instead.
        return new WindowInputStream(m_source->openStream(m_offset, 0), 0, 0);
    }
    return m_source->openStream(m_offset + offset, count);
}

StreamSource* StreamRange::clone() const
{
    // This clone shares the source without owning it, so the source must outlive both ranges.
    if (!m_owns)
        return new StreamRange(m_source, m_offset, m_length, false, true);
    return new StreamRange(m_source->clone(), m_offset, m_length, true, true);
}

uint64_t StreamRange::size()
{
    return m_length;
}

}
