/*
 * Hands each batch request on to the shared search and deletes that search at the end through a
 * local OwnedPtr.
 */
#include "search/PrefixWordIterator.h"

#include "os/core/OwnedPtr.h"
#include "search/PrefixSearch.h"

PrefixWordIterator::~PrefixWordIterator() { os::OwnedPtr<PrefixSearch> owned(m_search); }

bool PrefixWordIterator::nextBatch(std::vector<NumberedSearchEntry>& out) { return m_search->nextWordBatch(out); }

bool PrefixWordIterator::readSequential(SearchEntry&, bool) { return false; }
