#pragma once

#include "search/SearchEntry.h"

// Hands out the entries of a search one at a time.
class SearchEntryIterator {
public:
    virtual ~SearchEntryIterator();
    // The current entry; false when there is none.
    virtual bool current(SearchEntry& out) = 0;
    // Moves on and gives the new current entry; false at the end.
    virtual bool next(SearchEntry& out) = 0;
};
