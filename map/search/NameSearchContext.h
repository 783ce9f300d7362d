#pragma once

#include "map/common/CharPattern.h"
#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"

#include <cstdint>

class SearchResultList;

// The result context of an address search: the pattern it ran with and the result list of
// every level that found something, in the order the levels handed them over.
class NameSearchContext {
public:
    explicit NameSearchContext(const CharPattern& pattern);
    NameSearchContext(const NameSearchContext&) = delete;
    NameSearchContext& operator=(const NameSearchContext&) = delete;
    virtual ~NameSearchContext();

    // Takes over a level's result list.
    virtual void addResults(uint32_t level, SearchResultList* list);

    const CharPattern& pattern() const { return m_pattern; }
    uint32_t levelCount() const { return m_lists.size(); }
    uint32_t levelAt(uint32_t i) const { return m_levels[i]; }
    const SearchResultList& resultsAt(uint32_t i) const { return *m_lists[i]; }
    // The list of the level, null when it found nothing.
    const SearchResultList* results(uint32_t level) const;

private:
    CharPattern m_pattern;
    os::Vector<uint32_t> m_levels;
    os::Vector<SearchResultList*> m_lists;
};
