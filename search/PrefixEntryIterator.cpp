/*
 * Hands out entries one by one from batches supplied by a subclass, or straight from
 * readSequential for an empty pattern. current stays in place, while next moves on and refills a
 * used-up buffer.
 */
#include "search/PrefixEntryIterator.h"

#include "search/PrefixSearch.h"

SearchEntryIterator::~SearchEntryIterator() = default;

PrefixEntryIterator::~PrefixEntryIterator() = default;

bool PrefixEntryIterator::fill()
{
    m_buffer.clear();
    m_position = 0;
    // A batch may be empty without being the last, so only false from nextBatch ends the loop.
    while (!m_ended && m_buffer.empty()) {
        if (!nextBatch(m_buffer))
            m_ended = true;
    }
    return !m_buffer.empty();
}

bool PrefixEntryIterator::current(SearchEntry& out)
{
    if (m_search->pattern().isEmpty())
        return readSequential(out, false);
    if (!m_started) {
        m_started = true;
        fill();
    }
    if (m_position >= m_buffer.size())
        return false;
    out = m_buffer[m_position];
    return true;
}

bool PrefixEntryIterator::next(SearchEntry& out)
{
    if (m_search->pattern().isEmpty())
        return readSequential(out, true);
    // A first next gives the first entry, not the second.
    if (!m_started)
        return current(out);
    if (m_position < m_buffer.size())
        ++m_position;
    if (m_position >= m_buffer.size() && !fill())
        return false;
    out = m_buffer[m_position];
    return true;
}
