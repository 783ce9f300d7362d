#pragma once

#include "search/SearchEntryIterator.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class PrefixSearch;

// Entries of a prefix search, filled batch by batch from the search.
class PrefixEntryIterator : public SearchEntryIterator {
public:
    explicit PrefixEntryIterator(PrefixSearch& search) : m_search(&search) {}
    ~PrefixEntryIterator() override;

    bool current(SearchEntry& out) override;
    bool next(SearchEntry& out) override;

protected:
    // The next batch of entries; false at the end.
    virtual bool nextBatch(std::vector<NumberedSearchEntry>& out) = 0;
    // The empty pattern: entries in entry order from the counter; advance moves it first.
    virtual bool readSequential(SearchEntry& out, bool advance) = 0;

    PrefixSearch* m_search;

private:
    bool fill();

    std::vector<NumberedSearchEntry> m_buffer;
    size_t m_position = 0;
    bool m_started = false;
    bool m_ended = false;
};
