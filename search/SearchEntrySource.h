#pragma once

#include "map/search/IndexRangeIterator.h"
#include "os/core/OwnedPtr.h"
#include "search/SearchEntryIterator.h"

// The entries of a search (a prefix search chain, say) as the result iterators of the maps
// take them: each entry's point and rectangle as stored, in index units.
class SearchEntrySource : public IndexEntrySource {
public:
    explicit SearchEntrySource(os::OwnedPtr<SearchEntryIterator> entries);
    ~SearchEntrySource() override;
    bool current(IndexRangeEntry& out) override;
    bool next(IndexRangeEntry& out) override;

    static IndexRangeEntry convert(const SearchEntry& entry);

private:
    os::OwnedPtr<SearchEntryIterator> m_entries;
};
