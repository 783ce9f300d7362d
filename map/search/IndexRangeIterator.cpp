#include "map/search/IndexRangeIterator.h"

#include "map/search/SearchIndex.h"

#include <algorithm>

IndexRangeIterator::IndexRangeIterator(SearchIndex& index, uint32_t first, uint32_t end,
    const IndexRangeOrigin& origin)
    : m_index(index)
    , m_position(first)
    , m_end(std::min(end, index.recordCount()))
    , m_origin(origin)
{
}

IndexRangeIterator::~IndexRangeIterator() = default;

bool IndexRangeIterator::record(SearchIndexEntry& out)
{
    if (atEnd())
        return false;
    if (m_index.readEntry(m_position, out))
        return true;
    m_position = m_end;
    return false;
}

void IndexRangeIterator::step()
{
    if (!atEnd())
        ++m_position;
}
