/*
 * Combines address search results: sources are concatenated or merged, then equally named
 * neighbours can be grouped and items filtered by language. Each stage pulls items from the stage
 * it owns through current and next, so nothing is fetched before it is asked for. Merging and
 * grouping read one item ahead, because they must see where a run of equal items ends. Grouping
 * changes the items themselves, linking members into the side chain of the first and setting
 * flags, and it depends on equal names arriving one after another.
 */
#include "map/search/ResultIterators.h"

#include "map/search/AddressItem.h"
#include "map/search/MultilingualName.h"
#include "map/search/NameGroupTable.h"
#include "map/search/SavedAddressItemRecord.h"

#include <algorithm>
#include <cstddef>

// Rewinds the cursor, so reading starts again from the first item after an append.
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

// The sources are destroyed while this iterator still counts as a user of the item cache; the
// member's own destruction would come after the release.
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
    // Without a current item, the front source is read through current instead of stepped, so its
    // first item is not skipped.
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

// As in the concatenation, the sources have to go before the cache user is released.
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

// An exhausted source is erased, which moves the following one to the same index. Callers must
// therefore look at that index again before stepping on.
void MergeIterator::advance(uint32_t index)
{
    if (!m_sources[index]->next())
        m_sources.erase(m_sources.begin() + index);
}

// Takes the least of the sources' current items, dropping nameless ones, then moves on the other
// sources that stand at an equal item. With the heads Ast, Bonn, Ast, the first Ast is returned,
// the third source moves on too, and Bonn stays for the next call.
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
        // On a tie the earlier source wins. Erasures in this loop happen behind bestSource, so
        // that index stays valid.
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
            // A smaller count means the source at i was erased and another took its place, so i
            // must not be raised.
            const uint32_t before = static_cast<uint32_t>(m_sources.size());
            advance(i);
            if (m_sources.size() < before)
                continue;
        }
        ++i;
    }
    return best;
}

// mergeNext passes one equal item per source, so a source holding several in a row would bring the
// same item back. This pulls on until the look-ahead differs from the current item and is not
// already in its side chain.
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
    // The look-ahead found by the previous call becomes current. It may be the last item, still
    // waiting after all sources have gone.
    m_current = m_lookAhead;
    if (m_sources.empty()) {
        m_lookAhead = nullptr;
        return m_current;
    }
    // On the first call there is no look-ahead yet, so the current item has to be merged first.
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

// An item beginning with the pattern counts as the greater, so it comes after those that do not;
// within either kind, the names and parents decide. The merge sees just the head of each source,
// so the sources must follow this same order.
int NameOrderMergeIterator::compare(AddressItem& a, AddressItem& b)
{
    const bool aBegins = beginsWithPattern(a);
    if (aBegins != beginsWithPattern(b))
        return aBegins ? 1 : -1;
    return AddressItem::compareWithParents(a, b);
}

GroupingIterator::GroupingIterator(const NameGroupTable* table, SearchResultIterator* source)
    : m_table(table)
    , m_source(source)
{
}

GroupingIterator::~GroupingIterator() = default;

void GroupingIterator::addSource(SearchResultIterator* source)
{
    // Ownership passes in either case: a source that cannot be combined with the present one is
    // deleted.
    if (auto* combining = dynamic_cast<CombiningIterator*>(m_source.get()))
        combining->addSource(source);
    else
        delete source;
}

// Null means the item cannot be grouped: no table, no named parent, a language the table lacks, or
// a parent in none of the name's lists. Equal keys mean the same parent list.
const void* GroupingIterator::groupKey(AddressItem& item) const
{
    if (!m_table || !item.parent)
        return nullptr;
    const auto& languages = m_table->languages();
    if (std::find(languages.begin(), languages.end(), item.language) == languages.end())
        return nullptr;
    const os::String parentName = item.parent->nameInLanguage(item.language);
    if (parentName.isEmpty() || parentName == AddressItem::noNameText)
        return nullptr;
    os::String name = item.nameInLanguage(item.language);
    if (name.isEmpty())
        name = item.displayName();
    bool shared = false;
    const void* key = m_table->groupKey(item.language, name, parentName, shared);
    // A side effect on the item that also happens when the key is null.
    if (shared)
        item.flags |= savedaddress::flagNameShared;
    return key;
}

AddressItem* GroupingIterator::fetch()
{
    if (!m_source)
        return nullptr;
    // The source's first item is read with current, as next would skip it.
    if (!m_started) {
        m_started = true;
        return m_source->current();
    }
    return m_source->next();
}

void GroupingIterator::finishGroup()
{
    // With nothing collected, m_current stays as next set it, which is how an ungrouped item
    // passes through.
    if (m_collected.empty())
        return;
    std::stable_sort(m_collected.begin(), m_collected.end(), [](AddressItem* a, AddressItem* b) {
        // Items without a parent come first, and two of them count as equal, which keeps the
        // ordering consistent.
        if (!a->parent || !b->parent)
            return !a->parent && b->parent;
        return AddressItem::compare(*a->parent, *b->parent) < 0;
    });
    // Members of one place below parents named alike share one parent.
    for (AddressItem* item : m_collected)
        item->mergeDuplicateParents();
    // The first member after sorting stands for the group; the others are reached through its side
    // chain.
    AddressItem* first = m_collected.front();
    for (size_t i = 1; i < m_collected.size(); ++i)
        first->mergeSideChain(*m_collected[i]);
    m_current = first;
    m_collected.clear();
}

AddressItem* GroupingIterator::current() { return m_current ? m_current : next(); }

// Takes one run of equal names apart over several calls. If A1 and A4 have key X, A2 has none and
// A3 has key Y, the first call gives A1 and A4 as a group, the next gives A3, then A2, and then
// the following run begins. Split-off and deferred items must be used up before a new run is read,
// since both lists belong to the run just finished.
AddressItem* GroupingIterator::next()
{
    const auto sameName = [](AddressItem& a, AddressItem& b) { return AddressItem::compare(a, b) == 0; };
    if (!m_splitOff.empty()) {
        const SplitOff head = m_splitOff.front();
        m_splitOff.erase(m_splitOff.begin());
        m_collected.push_back(head.item);
        // Gathers the other split-off items with the same key, so each remaining group of the run
        // comes out whole in one call.
        for (size_t i = 0; i < m_splitOff.size();) {
            if (m_splitOff[i].key == head.key && sameName(*m_splitOff[i].item, *head.item)) {
                m_collected.push_back(m_splitOff[i].item);
                m_splitOff.erase(m_splitOff.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
        finishGroup();
        return m_current;
    }
    if (!m_deferred.empty()) {
        if (m_deferredCursor < m_deferred.size())
            return m_current = m_deferred[m_deferredCursor++];
        m_deferred.clear();
        m_deferredCursor = 0;
    }
    if (!m_lookAhead)
        m_lookAhead = fetch();
    m_current = m_lookAhead;
    m_lookAhead = m_current ? fetch() : nullptr;
    // Keys are looked up just for runs of two or more; a lone item passes straight through.
    if (m_current && m_lookAhead && sameName(*m_current, *m_lookAhead)) {
        const void* runKey = groupKey(*m_current);
        if (runKey)
            m_collected.push_back(m_current);
        while (m_lookAhead && sameName(*m_current, *m_lookAhead)) {
            if (runKey) {
                const void* key = groupKey(*m_lookAhead);
                if (!key)
                    m_deferred.push_back(m_lookAhead);
                else if (key != runKey)
                    m_splitOff.push_back({m_lookAhead, key});
                else
                    m_collected.push_back(m_lookAhead);
            } else {
                // Until an item with a key turns up, each keyless one is deferred and the next
                // takes its place. A run B1, B2, B3 without any keys therefore comes out as B3,
                // B1, B2.
                m_deferred.push_back(m_current);
                m_current = m_lookAhead;
                runKey = groupKey(*m_current);
                if (runKey)
                    m_collected.push_back(m_current);
            }
            m_lookAhead = fetch();
        }
    }
    finishGroup();
    return m_current;
}

LanguageFilteredIterator::LanguageFilteredIterator(
    const CharPattern& pattern, SearchResultIterator* source, uint16_t language)
    : m_pattern(pattern)
    , m_source(source)
    , m_language(language)
{
}

bool LanguageFilteredIterator::beginsWithPattern(const os::String& name) const
{
    return !name.isEmpty() && m_pattern.matchesPrefix(name, static_cast<int32_t>(m_pattern.length()));
}

// A fixed language keeps exactly the items in it. In automatic mode the tests run in order, each
// seeing just the items the earlier ones left undecided, so moving one changes the result: a
// details record in the item's language keeps it even if a later test would drop it.
bool LanguageFilteredIterator::keeps(AddressItem& item) const
{
    if (m_language != automaticLanguage)
        return item.language == m_language;
    const MultilingualName* details = item.detailsIfAny();
    if (details && item.language == details->language)
        return true;
    if (beginsWithPattern(item.name()))
        return false;
    if (item.language == english)
        return true;
    if (beginsWithPattern(item.nameInLanguage(english)))
        return false;
    // Starts as automaticLanguage, a value that keeps the item if displayName reports no language.
    uint16_t shown = automaticLanguage;
    item.displayName(&shown);
    return shown == automaticLanguage || shown == item.language || item.language == automaticLanguage;
}

// Once started, a null m_current means the end and is returned as it is, without pulling from the
// source again.
AddressItem* LanguageFilteredIterator::current() { return m_current || m_started ? m_current : next(); }

AddressItem* LanguageFilteredIterator::next()
{
    if (!m_source)
        return m_current = nullptr;
    // The first read takes the source's current item; after that, next is used, also to pass over
    // items that are not kept.
    AddressItem* at = m_started ? m_source->next() : m_source->current();
    m_started = true;
    while (at && !keeps(*at))
        at = m_source->next();
    return m_current = at;
}
