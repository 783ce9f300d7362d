#pragma once

#include "map/MapTypes.h"
#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"

#include <cstdint>

class AddressItem;
class FoundObject;
class MapObjectRef;

// A list of search results: address items (owned by the item cache) or pooled object
// references (given back to the pool with the list).
class SearchResultList : public SearchResultIterator {
public:
    explicit SearchResultList(bool flag = false);
    SearchResultList(const SearchResultList&) = delete;
    SearchResultList& operator=(const SearchResultList&) = delete;
    ~SearchResultList() override;

    // Appends a reference built from the record; false when the pool has no memory.
    bool add(const FoundObject& record, uint32_t mapIndex);
    void addItem(AddressItem* item);
    // The address items in order (the objects are read through objects()).
    AddressItem* current() override;
    AddressItem* next() override;
    // Orders the object references by their names.
    void sortByName(const NameComparator& comparator);

    bool isEmpty() const { return m_items.empty() && m_objects.empty(); }
    bool flag() const { return m_flag; }
    const os::Vector<AddressItem*>& items() const { return m_items; }
    const os::Vector<MapObjectRef*>& objects() const { return m_objects; }

private:
    os::Vector<AddressItem*> m_items;
    os::Vector<MapObjectRef*> m_objects;
    uint32_t m_cursor = 0;
    bool m_flag;
};

// The iterator over two result lists; either may be missing.
class SearchResultPair : public SearchResultIterator {
public:
    SearchResultPair(SearchResultList* first, SearchResultList* second);
    // The first list's address items, then the second's.
    AddressItem* current() override;
    AddressItem* next() override;
    const SearchResultList* first() const { return m_first.get(); }
    const SearchResultList* second() const { return m_second.get(); }

private:
    os::OwnedPtr<SearchResultList> m_first;
    os::OwnedPtr<SearchResultList> m_second;
    bool m_onSecond = false;
};
