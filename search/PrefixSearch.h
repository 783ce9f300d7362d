#pragma once

#include "map/common/CharPattern.h"
#include "os/core/OwnedPtr.h"
#include "search/NextCharacters.h"
#include "search/SearchEntry.h"
#include "search/SearchIndexReader.h"

#include <cstdint>
#include <vector>

namespace os {
class StreamSource;
}

class EntryIteratorChain;
class PrefixRootIterator;
class PrefixWordIterator;

// The typed text over one search section: the characters that may follow it, computed when
// the search is made, and the matching entries in batches, each entry once: in roots mode
// first those whose names begin with the text, then those where a later word does.
class PrefixSearch {
public:
    // Opens the section at the header (the source is cloned) and appends the hints to next.
    // A null filter accepts every entry. opened() tells whether the section could be read.
    PrefixSearch(const os::StreamSource& source, uint64_t header, const CharPattern& pattern,
        os::OwnedPtr<EntryFilter> filter, NextCharacters& next, uint32_t mapIndexRange, bool rootsMode);
    ~PrefixSearch();
    PrefixSearch(const PrefixSearch&) = delete;
    PrefixSearch& operator=(const PrefixSearch&) = delete;

    bool opened() const { return m_opened; }
    SearchIndexReader& index() { return m_index; }
    const CharPattern& pattern() const { return m_pattern; }
    bool rootsMode() const { return m_rootsMode; }
    bool rootsDone() const { return m_rootsDone; }

    // The entries of the next name root whose names begin with the text; false when the
    // roots are used up.
    bool nextRootBatch(std::vector<NumberedSearchEntry>& out);
    // The entries of the next word start that holds the text and that no batch gave before;
    // false at the end.
    bool nextWordBatch(std::vector<NumberedSearchEntry>& out);
    // Entry k in entry order, when the filter accepts it (the empty pattern's iteration).
    bool sequentialEntry(uint32_t number, NumberedSearchEntry& out, bool& accepted);

private:
    struct RootCandidate {
        uint32_t node = 0;
        uint32_t trigram = 0;
    };
    struct WordCandidate {
        uint32_t node = 0;
        uint32_t labelPosition = 0;
        uint32_t firstEntry = 0;
        uint32_t entryCount = 0;
    };

    void computeHints(NextCharacters& next);
    void prepare();
    bool acceptsTrigram(const uint32_t indexes[3], uint32_t& offset) const;
    // The matching entries below the node, those not yet reported.
    void collect(uint32_t node, uint32_t labelPosition, std::vector<NumberedSearchEntry>& out);

    SearchIndexReader m_index;
    bool m_opened = false;
    bool m_rootsMode = false;
    bool m_rootsDone = false;
    bool m_prepared = false;
    CharPattern m_pattern;
    os::OwnedPtr<EntryFilter> m_filter;
    SearchIndexReader::CandidateSets m_sets;
    // Accepted trigram numbers, ascending.
    std::vector<uint32_t> m_trigrams;
    std::vector<RootCandidate> m_roots;
    size_t m_nextRoot = 0;
    std::vector<WordCandidate> m_words;
    size_t m_nextWord = 0;
    // One bit per entry reported.
    std::vector<uint8_t> m_reported;
};

// A root iterator that leaves the search to the word iterator that follows it.
os::OwnedPtr<EntryIteratorChain> createPrefixChain(os::OwnedPtr<PrefixSearch> search);
// The two iterators apart; without a word iterator the root iterator owns the search, else
// the word iterator does and must outlive the root iterator.
void createPrefixIterators(os::OwnedPtr<PrefixSearch> search, os::OwnedPtr<PrefixRootIterator>& roots,
    os::OwnedPtr<PrefixWordIterator>* words);
