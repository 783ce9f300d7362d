#pragma once

#include "os/core/OwnedPtr.h"
#include "search/PrefixEntryIterator.h"

// The entries whose names begin with the typed text (every entry for the empty pattern).
class PrefixRootIterator : public PrefixEntryIterator {
public:
    // With ownsSearch the iterator deletes the search when it goes.
    PrefixRootIterator(PrefixSearch& search, bool ownsSearch);
    ~PrefixRootIterator() override;

protected:
    bool nextBatch(std::vector<NumberedSearchEntry>& out) override;
    bool readSequential(SearchEntry& out, bool advance) override;

private:
    uint32_t m_counter = 0;
    bool m_ownsSearch;
};
