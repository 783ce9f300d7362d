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
    // Set when the node type filter cut a subtree: the posting did not fail the pattern,
    // only the types, so the shared posting cache must not remember it as failed.
    bool pruned = false;
    std::vector<uint32_t> path;
    // Sorted and distinct.
    std::vector<std::u16string> texts;
    Mode mode = collectEntries;
};
