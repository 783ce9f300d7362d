/*
 * Presents two entry iterators as one: m_current is the one being read, and when it runs out
 * m_second takes its place, leaving null after the last.
 */
#include "search/EntryIteratorChain.h"

#include <utility>

EntryIteratorChain::EntryIteratorChain(os::OwnedPtr<SearchEntryIterator> first, os::OwnedPtr<SearchEntryIterator> second)
    : m_second(std::move(second))
    , m_current(std::move(first))
{
    SearchEntry e;
    while (m_current && !m_current->current(e)) {
        m_current = std::move(m_second);
    }
}

EntryIteratorChain::~EntryIteratorChain()
{
    m_current.reset();
    m_second.reset();
}

bool EntryIteratorChain::current(SearchEntry& out) { return m_current && m_current->current(out); }

bool EntryIteratorChain::next(SearchEntry& out)
{
    while (m_current) {
        if (m_current->next(out))
            return true;
        m_current = std::move(m_second);
        // The second iterator already stands on its first entry, so current fetches it; next would
        // skip that one.
        if (m_current && m_current->current(out))
            return true;
    }
    return false;
}
