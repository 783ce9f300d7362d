#pragma once

#include "search/PrefixEntryIterator.h"

// The entries where a word of the name begins with the typed text, less those the root
// iterator gave; it always deletes the search when it goes. The empty pattern gives
// nothing here (the root iterator hands out every entry).
class PrefixWordIterator : public PrefixEntryIterator {
public:
    explicit PrefixWordIterator(PrefixSearch& search) : PrefixEntryIterator(search) {}
    ~PrefixWordIterator() override;

protected:
    bool nextBatch(std::vector<NumberedSearchEntry>& out) override;
    bool readSequential(SearchEntry& out, bool advance) override;
};
