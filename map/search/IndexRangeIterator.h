#pragma once

#include "map/MapTypes.h"

#include <cstdint>

class SearchIndex;
struct SearchIndexEntry;

// Where a range of search-index records comes from: the map's index number, the level
// byte and extra word of the index, and the base added to object numbers.
struct IndexRangeOrigin {
    uint16_t mapIndex = 0;
    uint8_t level = 0;
    uint32_t extraWord = 0;
    uint32_t idBase = 0;
};

// The records first to end (exclusive) of a search index, one at a time. The index stays
// the caller's and must outlive the iterator.
class IndexRangeIterator : public SearchResultIterator {
public:
    IndexRangeIterator(SearchIndex& index, uint32_t first, uint32_t end, const IndexRangeOrigin& origin);
    ~IndexRangeIterator() override;

    bool atEnd() const { return m_position >= m_end; }
    // The current record; false at the end and for a record the index cannot read, which
    // ends the range.
    bool record(SearchIndexEntry& out);
    void step();

    SearchIndex& index() const { return m_index; }
    const IndexRangeOrigin& origin() const { return m_origin; }
    uint32_t position() const { return m_position; }

private:
    SearchIndex& m_index;
    uint32_t m_position = 0;
    uint32_t m_end = 0;
    IndexRangeOrigin m_origin;
};
