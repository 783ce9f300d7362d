#pragma once

#include "gfx/geometry/Point.h"
#include "map/search/IndexRangeIterator.h"
#include "os/core/Vector.h"

#include <cstdint>
#include <vector>

class AddressItem;
class CharPattern;
struct SearchIndexEntry;

// Which address records a search keeps, and the language its results are named in.
class AddressResultFilter {
public:
    static constexpr uint16_t noLanguage = 65535;

    virtual ~AddressResultFilter();
    virtual bool accept(uint8_t typeClass, uint32_t type, uint16_t language, uint16_t trailingWord) = 0;

    uint16_t uiLanguage = 1033;
    // Chosen from the first accepted item; noLanguage until then.
    uint16_t language = noLanguage;
};

// Finds the parent of an item that does not know it yet (through the atlas).
class AddressParentResolver {
public:
    virtual ~AddressParentResolver();
    virtual AddressItem* parentOf(AddressItem& item) = 0;
};

// The address items of a range of index records: the records of one object make one item,
// and items of equal names come out together, ordered by their parents.
class AddressResultIterator : public IndexRangeIterator {
public:
    // Coordinates are offsets from the base point in units of 2^shift map units. The words,
    // filter and resolver stay the caller's; words and resolver may be null.
    AddressResultIterator(SearchIndex& index, uint32_t first, uint32_t end, const gfx::Point& base, uint8_t shift,
        const std::vector<CharPattern>* words, AddressResultFilter* filter, const IndexRangeOrigin& origin,
        AddressParentResolver* resolver = nullptr);
    ~AddressResultIterator() override;

    AddressItem* current() override;
    AddressItem* next() override;

private:
    AddressItem* nextObject();
    AddressItem* nextGroup();
    AddressItem* makeItem(const SearchIndexEntry& entry);
    bool matchesWords(const AddressItem& item, const os::String& name) const;
    void chooseLanguage(AddressItem& item);
    AddressItem* parentOf(AddressItem& item);
    // Negative when a's parent orders before b's.
    int compareParents(AddressItem& a, AddressItem& b);

    gfx::Point m_base;
    uint8_t m_shift = 0;
    std::vector<AddressItem*> m_group;
    AddressItem* m_pending = nullptr;
    const std::vector<CharPattern>* m_words = nullptr;
    AddressResultFilter* m_filter = nullptr;
    AddressParentResolver* m_resolver = nullptr;
    AddressItem* m_current = nullptr;
};
