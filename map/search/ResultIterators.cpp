#include "map/search/ResultIterators.h"

#include "map/search/AddressItem.h"

bool ResultIdList::append(AddressItem* item)
{
    m_cursor = 0;
    return m_items.push_back(item);
}

AddressItem* ResultIdList::current() { return m_cursor < m_items.size() ? m_items[m_cursor] : nullptr; }

AddressItem* ResultIdList::next()
{
    if (m_cursor >= m_items.size())
        return nullptr;
    ++m_cursor;
    return current();
}

void CombiningIterator::addSource(SearchResultIterator* source)
{
    if (source)
        m_sources.emplace_back(source);
}

ConcatIterator::ConcatIterator() { AddressItemCache::instance().addUser(); }

ConcatIterator::~ConcatIterator()
{
    m_sources.clear();
    AddressItemCache::instance().releaseUser();
}

AddressItem* ConcatIterator::current() { return m_current ? m_current : next(); }

AddressItem* ConcatIterator::next()
{
    if (m_sources.empty())
        return m_current = nullptr;
    if (m_current) {
        m_current = m_sources.front()->next();
        if (m_current)
            return m_current;
    }
    while (!m_sources.empty()) {
        if ((m_current = m_sources.front()->current()))
            return m_current;
        m_sources.erase(m_sources.begin());
    }
    return m_current = nullptr;
}

MergeIterator::MergeIterator() { AddressItemCache::instance().addUser(); }

MergeIterator::~MergeIterator()
{
    m_sources.clear();
    AddressItemCache::instance().releaseUser();
}

namespace {

bool hasNoName(const AddressItem& item)
{
    const os::String name = item.displayName();
    return name == AddressItem::noNameText;
}

} // namespace

void MergeIterator::advance(uint32_t index)
{
    if (!m_sources[index]->next())
        m_sources.erase(m_sources.begin() + index);
}

AddressItem* MergeIterator::mergeNext()
{
    AddressItem* best = nullptr;
    uint32_t bestSource = 0;
    for (uint32_t i = 0; i < m_sources.size();) {
        AddressItem* item = m_sources[i]->current();
        if (!item) {
            m_sources.erase(m_sources.begin() + i);
            continue;
        }
        if (hasNoName(*item)) {
            // Moved on and visited again (or gone when that exhausted it).
            advance(i);
            continue;
        }
        if (!best || compare(*item, *best) < 0) {
            best = item;
            bestSource = i;
        }
        ++i;
    }
    if (!best)
        return nullptr;
    advance(bestSource);
    for (uint32_t i = 0; i < m_sources.size();) {
        AddressItem* item = m_sources[i]->current();
        if (item && compare(*item, *best) == 0) {
            const uint32_t before = static_cast<uint32_t>(m_sources.size());
            advance(i);
            if (m_sources.size() < before)
                continue;
        }
        ++i;
    }
    return best;
}

void MergeIterator::skipToNextGroup()
{
    do
        m_lookAhead = mergeNext();
    while (m_lookAhead && m_current
        && (m_current->sideChainHolds(*m_lookAhead) || compare(*m_lookAhead, *m_current) == 0));
}

AddressItem* MergeIterator::current() { return m_current ? m_current : next(); }

AddressItem* MergeIterator::next()
{
    m_current = m_lookAhead;
    if (m_sources.empty()) {
        m_lookAhead = nullptr;
        return m_current;
    }
    if (!m_current) {
        m_current = mergeNext();
        if (m_sources.empty()) {
            m_lookAhead = nullptr;
            return m_current;
        }
    }
    skipToNextGroup();
    return m_current;
}

NameOrderMergeIterator::NameOrderMergeIterator(const CharPattern& pattern)
    : m_pattern(pattern)
{
}

bool NameOrderMergeIterator::beginsWithPattern(const AddressItem& item) const
{
    return m_pattern.matchesPrefix(item.displayName(), static_cast<int32_t>(m_pattern.length()));
}

int NameOrderMergeIterator::compare(AddressItem& a, AddressItem& b)
{
    const bool aBegins = beginsWithPattern(a);
    if (aBegins != beginsWithPattern(b))
        return aBegins ? 1 : -1;
    return AddressItem::compareWithParents(a, b);
}
