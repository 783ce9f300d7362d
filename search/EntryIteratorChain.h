#pragma once

#include "os/core/OwnedPtr.h"
#include "search/SearchEntryIterator.h"

// One iterator's entries, then the next one's.
class EntryIteratorChain : public SearchEntryIterator {
public:
    EntryIteratorChain(os::OwnedPtr<SearchEntryIterator> first, os::OwnedPtr<SearchEntryIterator> second);
    ~EntryIteratorChain() override;

    bool current(SearchEntry& out) override;
    bool next(SearchEntry& out) override;

private:
    // The first iterator goes before the second, which may own what the first reads.
    os::OwnedPtr<SearchEntryIterator> m_second;
    os::OwnedPtr<SearchEntryIterator> m_current;
};
