#pragma once

#include "search/NodeTypeFilter.h"
#include "search/SearchEntry.h"

#include <cstdint>
#include <string>
#include <vector>

// What the trie match carries: where found entries and next characters go, the path
// matched so far (a trigram number, then the alphabet index of every further character)
// and the texts matched.
struct QueryContext {
    enum Mode { collectEntries = 0, collectCharacters = 1 };

    static constexpr size_t maxTexts = 10;

    std::vector<NumberedSearchEntry>* results = nullptr;
    // Alphabet indexes; -1 where a name ends.
    std::vector<int64_t> nextCharacters;
    EntryFilter* filter = nullptr;
    NodeTypeFilter nodeFilter;
    std::vector<uint32_t> path;
    // Sorted and distinct.
    std::vector<std::u16string> texts;
    Mode mode = collectEntries;
};
