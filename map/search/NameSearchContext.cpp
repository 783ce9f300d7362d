/*
 * Keeps the search's result lists and their levels in two parallel vectors, and deletes the lists
 * at the end.
 */
#include "map/search/NameSearchContext.h"

#include "map/search/SearchResultList.h"

NameSearchContext::NameSearchContext(const CharPattern& pattern)
    : m_pattern(pattern)
{
}

NameSearchContext::~NameSearchContext()
{
    for (SearchResultList* list : m_lists)
        delete list;
}

// Ownership passes here. If a level is added twice, results finds the first list.
void NameSearchContext::addResults(uint32_t level, SearchResultList* list)
{
    if (!list)
        return;
    m_levels.push_back(level);
    m_lists.push_back(list);
}

const SearchResultList* NameSearchContext::results(uint32_t level) const
{
    for (uint32_t i = 0; i < m_lists.size(); ++i)
        if (m_levels[i] == level)
            return m_lists[i];
    return nullptr;
}
