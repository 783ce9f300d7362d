#pragma once

#include "map/search/NameSearchContext.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"

#include <cstdint>
#include <memory>
#include <vector>

class AddressItem;
class CharPattern;
class SearchIndex;
class SearchResultList;
struct AddressSchemePair;
struct SearchResultInfo;

// The result lists of an address search by level index: one slot per level index 0..20,
// each made on first use.
class AddressLevelResults {
public:
    static constexpr uint32_t slotCount = 21;

    AddressLevelResults();
    ~AddressLevelResults();
    AddressLevelResults(const AddressLevelResults&) = delete;
    AddressLevelResults& operator=(const AddressLevelResults&) = delete;

    // Slot k, made empty when it is not there yet; null for k past the slots.
    SearchResultList* at(uint32_t k);
    SearchResultList* find(uint32_t k) const { return k < slotCount ? m_slots[k].get() : nullptr; }
    bool isEmpty() const;
    // Hands the non-empty slots to the context, from slot 20 down to slot 0.
    void moveInto(NameSearchContext& context);

private:
    os::OwnedPtr<SearchResultList> m_slots[slotCount];
};

// The house-number record stream that follows a street's link table, kept while the
// results made from it live.
class LinkTableHolder {
public:
    explicit LinkTableHolder(std::vector<uint8_t> records)
        : m_records(std::move(records))
    {
    }
    const std::vector<uint8_t>& records() const { return m_records; }

private:
    std::vector<uint8_t> m_records;
};

// A name search context that keeps the house-number records its results come from.
class LinkedNameSearchContext : public NameSearchContext {
public:
    LinkedNameSearchContext(const CharPattern& pattern, std::shared_ptr<LinkTableHolder> holder)
        : NameSearchContext(pattern)
        , m_holder(std::move(holder))
    {
    }
    const LinkTableHolder& holder() const { return *m_holder; }

private:
    std::shared_ptr<LinkTableHolder> m_holder;
};

// The places of whole level indexes, each delivered once at its best-placed name: items
// naming the same place in several files are merged into one side chain, then ordered by
// where the pattern matches (word starts; a match at the start first) and by name.
class AddressResultSet {
public:
    explicit AddressResultSet(const std::vector<AddressSchemePair>& schemes);
    ~AddressResultSet();
    AddressResultSet(const AddressResultSet&) = delete;
    AddressResultSet& operator=(const AddressResultSet&) = delete;

    // Every record of the index at the position becomes an item (map numbers through the
    // file's map indices when given).
    void loadIndex(SearchIndex& index, const std::vector<uint16_t>* mapIndices);
    // Merges the items and fills the info; the names without a match are left out.
    void finish(const CharPattern& pattern, SearchResultInfo* info);
    // The next place not delivered yet, or null.
    AddressItem* next();
    AddressItem* current();
    const std::vector<AddressItem*>& items() const { return m_items; }

private:
    struct NameEntry {
        os::String name;
        uint32_t item = 0;
        int32_t matchPosition = -1;
        uint16_t language = 0xFFFF;
    };

    bool mergeDuplicates();
    uint32_t schemeOf(uint16_t mapIndex, uint16_t region) const;

    const std::vector<AddressSchemePair>& m_schemes;
    std::vector<AddressItem*> m_items;
    std::vector<NameEntry> m_names;
    std::vector<uint8_t> m_delivered;
    int64_t m_position = -1;
};
