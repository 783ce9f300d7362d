/*
 * Holds the results of a search as map object references and as address rows, and walks the rows
 * with a cursor. addObjectItems turns the references into rows below a street. Rows are either
 * added ready or reserved as null slots by addPending, and makeUpTo fills these in order when
 * itemAt, items or the cursor first reaches them. SearchResultPair reads two such lists as one.
 */
#include "map/search/SearchResultList.h"

#include "map/FoundObject.h"
#include "map/layered/MapObjectRef.h"
#include "map/search/AddressItem.h"
#include "map/search/MultilingualName.h"

#include <algorithm>
#include <vector>

SearchResultList::SearchResultList(bool flag)
    : m_flag(flag)
{
}

SearchResultList::~SearchResultList()
{
    // Gives back the references that add acquired from the pool.
    for (MapObjectRef* ref : m_objects)
        ref->release();
}

bool SearchResultList::add(const FoundObject& record, uint32_t mapIndex)
{
    MapObjectRef* ref = MapObjectRefPool::instance().acquire();
    if (!ref)
        return false;
    ref->position = record.labelPoint;
    // objectId carries the map index, while the object's own id goes into locator; addObjectItems
    // reads the map index back from here.
    ref->objectId = mapIndex;
    ref->locator = record.objectId;
    ref->setInfo(record);
    ref->locatorB = record.kind;
    ref->locatorC = record.type;
    m_objects.push_back(ref);
    return true;
}

void SearchResultList::addObjectItems(AddressItem& street, uint8_t childKind)
{
    // The objects of a street are numbered in the order the map hands them out.
    for (uint32_t i = 0; i < m_objects.size(); ++i) {
        const FoundObject& object = m_objects[i]->info(nullptr);
        const gfx::Point a = object.labelPoint;
        // An anchor of (0, 0) counts as unset and shrinks the rectangle to the label point.
        // Otherwise the two points are opposite corners: (10, 40) and (30, 20) give 10, 20 to 30,
        // 40.
        const gfx::Point b = object.anchorPoint.x == 0 && object.anchorPoint.y == 0 ? a : object.anchorPoint;
        const gfx::Rect rect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
        const uint16_t language = street.language;
        // The position i becomes the item's entry, so sorting the objects beforehand changes the
        // numbers, and an item that cannot be made leaves a gap.
        AddressItem* item = AddressItem::create(&street, uint16_t(m_objects[i]->objectId), i, object.objectId, &a,
            &rect, language, street.code, 0, 6, uint8_t(2 + childKind));
        if (!item)
            continue;
        MultilingualName& details = item->details();
        details = MultilingualName();
        details.defaultName = object.name;
        details.names.set(language, object.house.isEmpty() ? object.name : object.house);
        details.point = a;
        details.rect = rect;
        details.objectType = uint8_t(object.type >> 8);
        details.language = language;
        item->flags |= AddressItem::flagDetailsLoaded;
        addItem(item);
    }
}

PendingAddressRows::~PendingAddressRows() = default;

void SearchResultList::addItem(AddressItem* item)
{
    if (!item)
        return;
    m_items.push_back(item);
    // Without pending runs every row is ready. After the first run m_made stays behind, and
    // makeUpTo steps over the ready rows itself.
    if (m_pending.empty())
        m_made = m_items.size();
}

void SearchResultList::addPending(os::OwnedPtr<PendingAddressRows> rows, uint32_t count)
{
    if (!rows || count == 0)
        return;
    const uint32_t begin = m_items.size();
    if (!m_items.appendDefault(count))
        return;
    // The run is stored by its end: five rows behind three ready ones fill slots 3 to 7 and end at
    // 8.
    m_pending.push_back({begin + count, std::move(rows)});
}

void SearchResultList::makeUpTo(uint32_t index) const
{
    // A source only hands out its next row, so slots are filled strictly in order: with three rows
    // made, asking for index 6 makes 3, 4, 5 and 6.
    while (m_made <= index && m_made < m_items.size()) {
        // A finished run lets its source go.
        while (m_run < m_pending.size() && m_pending[m_run].end <= m_made)
            m_pending[m_run++].rows.reset();
        // Rows given made are never null, so a null row is the current run's.
        if (m_run < m_pending.size() && m_items[m_made] == nullptr) {
            AddressItem* item = m_pending[m_run].rows->makeNext();
            // A row that fails stays null, but m_made moves past it, so it is not tried again.
            m_items[m_made] = item;
            m_hasNull = m_hasNull || !item;
        }
        ++m_made;
    }
}

AddressItem* SearchResultList::itemAt(uint32_t index) const
{
    if (index >= m_items.size())
        return nullptr;
    makeUpTo(index);
    return m_items[index];
}

// Makes all rows still pending, then closes the gaps of failed ones, so the caller sees no null.
// This changes the indexes of the rows behind a gap.
const os::Vector<AddressItem*>& SearchResultList::items() const
{
    if (!m_items.empty())
        makeUpTo(m_items.size() - 1);
    if (m_hasNull) {
        os::Vector<AddressItem*> kept;
        for (AddressItem* item : m_items)
            kept.pushIfNotNull(item);
        m_items = std::move(kept);
        m_made = m_items.size();
        m_hasNull = false;
    }
    return m_items;
}

AddressItem* SearchResultList::current()
{
    AddressItem* item = itemAt(m_cursor);
    // A row that could not be made is passed over.
    while (!item && m_cursor < m_items.size())
        item = itemAt(++m_cursor);
    return item;
}

AddressItem* SearchResultList::next()
{
    // current first moves the cursor off rows that could not be made; the step below then leaves a
    // real row.
    if (!current())
        return nullptr;
    ++m_cursor;
    return current();
}

void SearchResultList::sortByName(const NameComparator& comparator)
{
    // Only the pointers change places, so no reference is acquired or released. Equal names keep
    // their order, and an object without stored info sorts as an empty name.
    std::vector<MapObjectRef*> sorted(m_objects.begin(), m_objects.end());
    // By the names the search stored: sorting resolves nothing.
    const os::String none;
    const auto nameOf = [&none](const MapObjectRef* ref) -> const os::String& {
        const FoundObject* info = ref->storedInfo();
        return info ? info->name : none;
    };
    std::stable_sort(sorted.begin(), sorted.end(), [&](MapObjectRef* a, MapObjectRef* b) {
        return comparator.compare(nameOf(a), nameOf(b)) < 0;
    });
    std::copy(sorted.begin(), sorted.end(), m_objects.begin());
}

SearchResultPair::SearchResultPair(SearchResultList* first, SearchResultList* second)
    : m_first(first)
    , m_second(second)
{
}

AddressItem* SearchResultPair::current()
{
    if (!m_onSecond) {
        if (AddressItem* item = m_first ? m_first->current() : nullptr)
            return item;
        m_onSecond = true;
    }
    return m_second ? m_second->current() : nullptr;
}

AddressItem* SearchResultPair::next()
{
    if (!m_onSecond) {
        // Set ahead for the cases where the first list has nothing more, and taken back when it
        // still yields an item.
        m_onSecond = true;
        if (m_first && m_first->current()) {
            if (AddressItem* item = m_first->next()) {
                m_onSecond = false;
                // current, not next, because the second list's first item has not come out yet:
                // lists A, B and C, D give B, C, D.
                return item;
            }
            // The first list ran out: its successor is the second list's first item.
            return m_second ? m_second->current() : nullptr;
        }
    }
    // Also reached when the first list was empty from the start. current has then stood on the
    // second list's first item, so this steps past it.
    return m_second ? m_second->next() : nullptr;
}
