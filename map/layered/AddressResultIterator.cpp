/*
 * Turns a range of search index records into address items in two stages. nextObject folds
 * neighbouring records of one object into one item and asks the filter about it; nextGroup
 * collects items that compare equal, sorts them by parent and hands them out one at a time. The
 * item that ends a group has already been read, so it waits in m_pending and opens the following
 * group. Both public methods share m_current: next moves on, while current fetches only when
 * nothing is held.
 */
#include "map/layered/AddressResultIterator.h"

#include "map/common/CharPattern.h"
#include "map/search/AddressItem.h"
#include "map/search/SearchIndex.h"
#include "os/core/Exception.h"

#include <algorithm>

namespace {

// The sum is formed unsigned so that wrapping is well defined, and a shift of 32 or more,
// undefined for a 32-bit value, gives the base itself. Base 1000, offset 3 and shift 4 give 1000 +
// 48 = 1048.
int32_t addressOffset(int32_t base, uint32_t offset, uint8_t shift)
{
    return shift >= 32 ? base : int32_t(uint32_t(base) + (offset << shift));
}

// The item that stands for the record's object; its position only when both offsets are
// set, its rectangle when it is proper or starts inside the index's area.
AddressItem* createAddressItem(const SearchIndexEntry& entry, const gfx::Point& base, uint8_t shift,
    const IndexRangeOrigin& origin)
{
    gfx::Point point;
    const bool hasPoint = entry.x != 0 && entry.y != 0;
    if (hasPoint)
        point = {addressOffset(base.x, entry.x, shift), addressOffset(base.y, entry.y, shift)};
    gfx::Rect rect;
    // The second condition lets a flat rectangle through: 5, 5, 5, 5 has no extent but is still
    // passed on, while 0, 0, 0, 0 is not.
    const bool hasRect = (entry.x2 > entry.x1 && entry.y2 > entry.y1) || (entry.x1 >= 1 && entry.y1 >= 1);
    if (hasRect) {
        rect = {addressOffset(base.x, entry.x1, shift), addressOffset(base.y, entry.y1, shift),
            addressOffset(base.x, entry.x2, shift), addressOffset(base.y, entry.y2, shift)};
    }
    // Zero is kept as zero instead of being moved by idBase: with idBase 500, id 7 becomes 507 and
    // id 0 stays 0.
    const uint32_t number = entry.objectId != 0 ? entry.objectId + origin.idBase : 0;
    return AddressItem::create(nullptr, origin.mapIndex, number, 0, hasPoint ? &point : nullptr,
        hasRect ? &rect : nullptr, entry.language, origin.extraWord, 0, origin.level, entry.flagByte);
}

}

AddressResultFilter::~AddressResultFilter() = default;
AddressParentResolver::~AddressParentResolver() = default;

AddressResultIterator::AddressResultIterator(SearchIndex& index, uint32_t first, uint32_t end,
    const gfx::Point& base, uint8_t shift, const std::vector<CharPattern>* words, AddressResultFilter* filter,
    const IndexRangeOrigin& origin, AddressParentResolver* resolver)
    : IndexRangeIterator(index, first, end, origin)
    , m_base(base)
    , m_shift(shift)
    , m_words(words)
    , m_filter(filter)
    , m_resolver(resolver)
{
}

AddressResultIterator::~AddressResultIterator() = default;

AddressItem* AddressResultIterator::makeItem(const SearchIndexEntry& entry)
{
    return createAddressItem(entry, m_base, m_shift, origin());
}

// Every typed word starts a word of the name.
bool AddressResultIterator::matchesWords(const AddressItem&, const os::String& name) const
{
    // Tested first so that an empty name fails whatever the word list holds.
    if (name.isEmpty())
        return false;
    // The list is used without a null check, because nextObject gets here through chooseLanguage
    // only when it exists and is not empty. Each word is searched from offset 0, so the words may
    // stand in the name in another order than typed.
    for (const CharPattern& word : *m_words) {
        uint32_t offset = 0;
        if (!word.find(name, offset, true))
            return false;
    }
    return true;
}

// Settles the filter's language once and returns at once when it is already set. The order of the
// tries decides: the item's name, its name in 1033, then its display name; without a match the
// item's own language is taken.
void AddressResultIterator::chooseLanguage(AddressItem& item)
{
    if (!m_filter || m_filter->language != AddressResultFilter::noLanguage)
        return;
    uint16_t chosen = item.language;
    uint16_t displayLanguage = AddressResultFilter::noLanguage;
    const os::String display = item.displayName(&displayLanguage);
    if (matchesWords(item, item.name()))
        chosen = m_filter->uiLanguage;
    else if (matchesWords(item, item.nameInLanguage(1033)))
        chosen = 1033;
    else if (matchesWords(item, display))
        chosen = displayLanguage;
    // A choice equal to noLanguage is not stored, which leaves the decision to a later item.
    if (chosen < AddressResultFilter::noLanguage)
        m_filter->language = chosen;
}

AddressItem* AddressResultIterator::nextObject()
{
    AddressItem* first = nullptr;
    SearchIndexEntry entry;
    while (record(entry)) {
        AddressItem* item = makeItem(entry);
        if (!item) {
            step();
            continue;
        }
        // Returns without stepping, so the record that opens the next object is read again by the
        // next call.
        if (first && AddressItem::isDifferentObject(*first, *item))
            return first;
        if (!first) {
            // Done before accept, so a language chosen from this item is already in the filter
            // when the record is judged.
            if (m_words && !m_words->empty())
                chooseLanguage(*item);
            // Only the record that would open an object is judged; later records of that object
            // are merged unasked. After a refusal first is still null, so the object's next record
            // gets its own try.
            if (m_filter && !m_filter->accept(entry.typeClass, entry.type, entry.language, entry.trailingWord)) {
                step();
                continue;
            }
            first = item;
        } else {
            first->mergeSideChain(*item);
        }
        step();
    }
    return first;
}

// A parent once found is stored in the item and not looked up again; a null answer is not
// remembered, so the resolver is asked anew each time.
AddressItem* AddressResultIterator::parentOf(AddressItem& item)
{
    if (!item.parent && m_resolver)
        item.parent = m_resolver->parentOf(item);
    return item.parent;
}

int AddressResultIterator::compareParents(AddressItem& a, AddressItem& b)
{
    try {
        AddressItem* pa = parentOf(a);
        AddressItem* pb = parentOf(b);
        // An item without a parent orders before one that has a parent, and two without are equal.
        if (!pa || !pb)
            return pa ? 1 : (pb ? -1 : 0);
        return AddressItem::compare(*pa, *pb);
    } catch (const os::IOException&) {
        // Read failures leave the sort and reach the caller, while other os exceptions make the
        // two parents count as equal so that sorting goes on.
        throw;
    } catch (const os::Exception&) {
        return 0;
    }
}

AddressItem* AddressResultIterator::nextGroup()
{
    // The group is refilled only once it is used up. For items A, A, B the first call collects
    // both A and parks B, the second returns the other A, and the third starts a group with B.
    if (m_group.empty()) {
        if (m_pending)
            m_group.push_back(m_pending);
        m_pending = nullptr;
        while (AddressItem* item = nextObject()) {
            if (!m_group.empty() && AddressItem::compare(*m_group.back(), *item) != 0) {
                m_pending = item;
                break;
            }
            m_group.push_back(item);
        }
        if (m_group.empty())
            return nullptr;
        // Descending parents, taken from the back: the group comes out in ascending order.
        // A stable merge sort stays in bounds even when the comparison is not consistent.
        std::stable_sort(m_group.begin(), m_group.end(),
            [this](AddressItem* a, AddressItem* b) { return compareParents(*b, *a) < 0; });
    }
    // Items with equal parents keep their reading order in the vector, so taking them from the
    // back returns them in reverse reading order.
    AddressItem* item = m_group.back();
    m_group.pop_back();
    return item;
}

AddressItem* AddressResultIterator::current()
{
    if (!m_current)
        m_current = nextGroup();
    return m_current;
}

// Called first, without current, this gives the first item and not the second.
AddressItem* AddressResultIterator::next()
{
    m_current = nextGroup();
    return m_current;
}
