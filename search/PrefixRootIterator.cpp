/*
 * Supplies root batches from the search and, for an empty pattern, counts through the entry
 * numbers instead.
 */
#include "search/PrefixRootIterator.h"

#include "search/PrefixSearch.h"

PrefixRootIterator::PrefixRootIterator(PrefixSearch& search, bool ownsSearch)
    : PrefixEntryIterator(search)
    , m_ownsSearch(ownsSearch)
{
}

PrefixRootIterator::~PrefixRootIterator()
{
    // The temporary owner deletes the search as it leaves scope.
    if (m_ownsSearch)
        os::OwnedPtr<PrefixSearch> owned(m_search);
}

bool PrefixRootIterator::nextBatch(std::vector<NumberedSearchEntry>& out) { return m_search->nextRootBatch(out); }

bool PrefixRootIterator::readSequential(SearchEntry& out, bool advance)
{
    if (advance)
        ++m_counter;
    // Skips entries the filter rejects. The counter stays on the accepted one, so repeated current
    // calls agree.
    for (;; ++m_counter) {
        NumberedSearchEntry e;
        bool accepted = false;
        if (!m_search->sequentialEntry(m_counter, e, accepted))
            return false;
        if (accepted) {
            out = e;
            return true;
        }
    }
}
