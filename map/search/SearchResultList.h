#pragma once

#include "map/MapTypes.h"
#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"

#include <cstdint>
#include <vector>

class AddressItem;
class FoundObject;
class MapObjectRef;

// Rows of a result list that are made only when a reader asks for them. The rows are made
// in their order, one a call, so that they come out as a search that made them at once
// would have made them; a row that cannot be made is null.
class PendingAddressRows {
public:
    virtual ~PendingAddressRows();
    virtual AddressItem* makeNext() = 0;
};

// A list of search results: address items (owned by the item cache) or pooled object
// references (given back to the pool with the list). Address rows may be pending: asking
// for a row makes it and every row before it.
class SearchResultList : public SearchResultIterator {
public:
    explicit SearchResultList(bool flag = false);
    SearchResultList(const SearchResultList&) = delete;
    SearchResultList& operator=(const SearchResultList&) = delete;
    ~SearchResultList() override;

    // Appends a reference built from the record; false when the pool has no memory.
    bool add(const FoundObject& record, uint32_t mapIndex);
    void addItem(AddressItem* item);
    // Appends count rows that rows makes when they are asked for.
    void addPending(os::OwnedPtr<PendingAddressRows> rows, uint32_t count);
    // The address rows, made or pending, and the row at index (made first; null past the
    // end or when the row could not be made).
    uint32_t itemCount() const { return m_items.size(); }
    AddressItem* itemAt(uint32_t index) const;
    // The address items in order (the objects are read through objects()).
    AddressItem* current() override;
    AddressItem* next() override;
    // Orders the object references by their names.
    void sortByName(const NameComparator& comparator);
    // Appends, for each object reference in order, an address item below the street that
    // the address lists can show: level 6, the object's name as its default name, its house
    // text (or its name) in the record's language, its point and the rectangle to its second
    // point. childKind (0 buildings, 1 crossings) keeps the two kinds apart in the cache.
    void addObjectItems(AddressItem& street, uint8_t childKind);

    bool isEmpty() const { return m_items.empty() && m_objects.empty(); }
    bool flag() const { return m_flag; }
    // Makes every pending row; rows that could not be made are left out.
    const os::Vector<AddressItem*>& items() const;
    const os::Vector<MapObjectRef*>& objects() const { return m_objects; }

private:
    struct PendingRun {
        uint32_t end = 0;
        os::OwnedPtr<PendingAddressRows> rows;
    };
    void makeUpTo(uint32_t index) const;

    // Making a pending row does not change what the list holds, only when it is read.
    mutable os::Vector<AddressItem*> m_items;
    mutable std::vector<PendingRun> m_pending;
    mutable uint32_t m_made = 0;
    mutable size_t m_run = 0;
    mutable bool m_hasNull = false;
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
