/*
 * Thins out the values of a spatial index reader: next reads on until a value differs from m_last,
 * and current repeats m_last or fetches a value when there is none.
 */
#include "map/layered/DistinctValueCursor.h"

SpatialTreeIndexReader::~SpatialTreeIndexReader() = default;

DistinctValueCursor::DistinctValueCursor(std::unique_ptr<SpatialTreeIndexReader> reader, uint32_t selector,
    const gfx::Rect& area)
    : m_reader(std::move(reader))
{
    if (!m_reader)
        return;
    m_reader->reset();
    m_reader->query(selector, area);
    m_reader->start();
}

bool DistinctValueCursor::current(uint32_t& value)
{
    if (m_last != none) {
        value = m_last;
        return true;
    }
    return next(value);
}

bool DistinctValueCursor::next(uint32_t& value)
{
    uint32_t read = 0;
    for (;;) {
        if (!m_reader || !m_reader->nextValue(read)) {
            // Forgetting the last value makes a later current ask the reader again instead of
            // repeating the final value.
            m_last = none;
            return false;
        }
        if (read != m_last)
            break;
    }
    m_last = read;
    value = read;
    return true;
}
