#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "map/common/MapLabel.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class Map;
class MultilingualName;

// How street names are decoded when an address text marks an open label span: the
// arguments decodeMapLabel takes besides the name.
struct AddressLabelContext {
    uint32_t family = 1;
    uint16_t type = 0;
    uint32_t mapUnit = 0;
    uint32_t option = 0;
    UnitSettings units;
};

// One item of the address hierarchy (level 0 country, 1 region, 2 parish, 3 city,
// 4 district, 5 street) with its parent chain. Items are made only through create and
// owned by the process-wide AddressItemCache.
class AddressItem {
public:
    // The code of an item whose top-level code is not known.
    static constexpr uint32_t noCode = 1103;
    // A fresh item's level: one below the parent.
    static constexpr uint8_t belowParent = 7;
    // Bits of flags.
    static constexpr uint32_t flagGeometry = 1;
    static constexpr uint32_t flagDetailsLoaded = 2;
    static constexpr uint32_t matchStateShift = 3;
    static constexpr uint32_t matchStateMask = 3u << matchStateShift;
    // On a group head: the result iterators skip the whole group.
    static constexpr uint32_t hiddenFlag = 0x20;
    // For a street: the child list (1 when set) that the stored child state answers.
    static constexpr uint32_t childListFlag = 0x40;
    // A street whose name several streets under different parents share.
    static constexpr uint32_t sharedNameFlag = 0x80;
    // The name search data gives objects without one; treated like an empty name.
    static constexpr const char16_t* noNameText = u"   ";

    AddressItem(const AddressItem&) = delete;
    AddressItem& operator=(const AddressItem&) = delete;
    ~AddressItem();

    // The item of (parent, map index, entry number, house-number offset, level, flag), found
    // in the cache or made there. A found item takes the language and, when it has no
    // house-number offset of its own, a non-zero given one.
    static AddressItem* create(AddressItem* parent, uint16_t mapIndex, uint32_t entry, uint32_t houseIndexOffset,
        const gfx::Point* point, const gfx::Rect* rect, uint16_t language, uint32_t code, uint8_t matchRank,
        uint8_t level, uint8_t flag);

    // What a look-up that finds the item takes from the caller: the language and, when the
    // item has no house-number offset of its own, a non-zero given one.
    void takeFound(uint16_t language, uint32_t houseIndexOffset);

    // The same for an item without a search parent, on the level given.
    static AddressItem* createRoot(uint8_t level, uint16_t mapIndex, uint32_t entry, uint32_t houseIndexOffset,
        const gfx::Point* point, const gfx::Rect* rect, uint16_t language, uint32_t code, uint8_t matchRank,
        uint8_t flag);
    // Stores what is given (and marks the geometry known when anything is). An empty
    // rectangle that does not start at positive coordinates becomes the point's one-point
    // rectangle, unless the point is unset (0, 0); an unset point becomes the rectangle's
    // centre, moved by 2^30 in x for a rectangle across the 180th meridian (minX > maxX).
    void setGeometry(const gfx::Point* point, const gfx::Rect* rect);

    // The name shown for the item; language gets the language of the name (65535 when the
    // item has no details).
    os::String displayName(uint16_t* language = nullptr) const;
    // The default name of the details, else the display name.
    os::String bestName() const;
    // Whether the item offers entries below it on the side (0 or 1), from what is known.
    bool resolveKind(uint32_t side) const;
    // The same, asking the map where nothing is known: a street's answer is kept in its
    // group head for one child list at a time and asked of every member until one says yes.
    bool resolveKind(Map& map, uint32_t side);
    // The address parent, asked of the map once and kept. Deep, for a street: the parent's
    // own parent when the members of the street's group lie under different places.
    AddressItem* addressParent(Map& map, bool deep);
    // Where the item is shown: the details' position and scale code, borrowed from the
    // first later member of the group that has both coordinates when the item's position
    // has a zero one (then true).
    bool displayPosition(gfx::Point& point, uint8_t& scale) const;
    // Makes the item its group's head (taking the old head's hidden bit and its place in
    // the chain) with the language given.
    void makeHead(uint16_t language);
    // The first member of the item's group.
    AddressItem* groupHead() const { return head; }
    // Point and rectangle; false when the item has no geometry. Deep, over the group: the
    // union of the members' known rectangles and the point of the best-ranked member that
    // has one (the later on ties); false when no member has a point.
    bool bounds(gfx::Point& point, gfx::Rect& rect, bool deep) const;
    // The ancestor at the level (the item itself for its own level), null when none.
    AddressItem* ancestor(uint8_t level);
    // The names of the item and its ancestors down to the level, joined with ", " (a name
    // equal to the one before it, ignoring case, is left out); empty for an item above the
    // level. Kept in cachedText for that level.
    // With a label context, a street whose name opens a label span without closing it is
    // followed by U+001F.
    const os::String& addressText(uint8_t level, const AddressLabelContext* labels = nullptr);
    // The text shown under a result: the address text at the level of the first ancestor
    // named otherwise than the item; empty for level-0 items. A street whose name several
    // streets share lists the parents of its group first (only them at level 4).
    void composeAddress(os::String& out, uint8_t level);

    uint32_t matchState() const { return (flags & matchStateMask) >> matchStateShift; }
    void setMatchState(uint32_t state) { flags = (flags & ~matchStateMask) | ((state & 3) << matchStateShift); }
    bool hasHouseIndex() const { return houseIndexOffset != 0 && houseIndexOffset != 0xFFFFFFFF; }
    // The details record, made empty on first use.
    MultilingualName& details();

    // The default name of the details; empty without details.
    os::String name() const;
    // The name in the item's language (the first name when it has none); empty without
    // names.
    os::String matchedName() const;
    // No names, or a first name that is empty or the no-name text.
    bool hasNoName() const;
    // The name in the language; empty when the item has none in it.
    os::String nameInLanguage(uint16_t language) const;
    // Links the other item's side chain into this one's; nothing when they share one.
    void mergeSideChain(AddressItem& other);
    // Whether the side chain holds the item.
    bool sideChainHolds(const AddressItem& other) const;
    // Whether the two items (either may be null) name the same place: a member of each
    // group with the same name (or both unnamed), and parents that are the same place in
    // turn, or none on both sides; same places get their parents united.
    static bool isSamePlace(AddressItem* a, AddressItem* b);
    // True when the two items stand for different objects.
    static bool isDifferentObject(const AddressItem& a, const AddressItem& b);
    // 0 for the same object or the same name; else the order of their names in the first
    // language both have, or of their best names.
    static int compare(const AddressItem& a, const AddressItem& b);
    // When both items have a parent: the parents' groups become one and both items take a's
    // parent.
    static void uniteParents(AddressItem& a, AddressItem& b);
    // The members of the item's group, ordered by their parents' names: neighbours whose
    // parents are named alike get their parents united.
    void mergeDuplicateParents();
    // compare, then the parents: an item without a parent orders before one with a parent,
    // two parents decide by this order in turn. Two items that come out equal are merged
    // into one group, and so are their equal parents.
    static int compareWithParents(AddressItem& a, AddressItem& b);
    const MultilingualName* detailsIfAny() const { return m_details.get(); }

    gfx::Point point;
    gfx::Rect rect;
    AddressItem* parent = nullptr;
    AddressItem* next = nullptr;
    AddressItem* sideChain = nullptr;
    // The first member of the group; the item itself until it joins another group.
    AddressItem* head = nullptr;
    // The item under which this one was searched: part of its key in the cache, which
    // tells search parents apart by their group heads.
    AddressItem* searchParent = nullptr;
    uint8_t level = belowParent;
    uint8_t textLevel = belowParent;
    os::String cachedText;
    uint32_t flags = 2u << matchStateShift;
    uint8_t matchRank = 0;
    uint8_t keyFlag = 0;
    uint32_t code = noCode;
    uint32_t entry = 0;
    uint16_t mapIndex = 0;
    uint16_t language = 0xFFFF;
    uint32_t houseIndexOffset = 0;
    uint32_t streetNumber = 0;

private:
    friend class AddressItemCache;
    AddressItem();
    void composeAddressAt(os::String& out, uint8_t level, uint32_t depth);

    os::OwnedPtr<MultilingualName> m_details;
};

// Owns every AddressItem; finds the item of a key or makes it. All items go when the
// last user leaves (or on clear).
class AddressItemCache {
public:
    static AddressItemCache& instance();

    AddressItemCache() = default;
    AddressItemCache(const AddressItemCache&) = delete;
    AddressItemCache& operator=(const AddressItemCache&) = delete;
    ~AddressItemCache();

    // The item of the key, made (and its key stored) when there is none yet; null when
    // memory runs out.
    AddressItem* findOrCreate(AddressItem* parent, uint16_t mapIndex, uint32_t entry, uint32_t houseIndexOffset,
        uint8_t level, uint8_t flag, bool& made);
    void addUser();
    // Drops one user; the last one frees every item.
    void releaseUser();
    void clear();
    uint32_t size() const;
    // Changes whenever a look-up may answer a key with another item than it did before:
    // on clear, when groups are relinked (search parents are compared by group) and when
    // an item kept by its house-number offset takes an offset. Making an item for a key
    // that had none leaves it alone, so a caller that remembers what keys gave may keep
    // using it while this stays the same.
    uint64_t keyEpoch() const { return m_keyEpoch.load(std::memory_order_relaxed); }
    void noteKeysChanged() { m_keyEpoch.fetch_add(1, std::memory_order_relaxed); }
    // The blocks made since the last clear.
    uint32_t blockCount() const;
    // Changes on every clear (the items of before are gone), and only then.
    uint64_t clearCount() const { return m_clearCount.load(std::memory_order_relaxed); }

private:
    static bool sameKey(const AddressItem& item, AddressItem* parent, uint16_t mapIndex, uint32_t entry,
        uint32_t houseIndexOffset, uint8_t level, uint8_t flag);

    static uint64_t keyHash(uint16_t mapIndex, uint32_t entry, uint8_t level);
    // A fresh item from the free list, a new block of blockSize items when it is empty.
    AddressItem* allocate();

    // Items are made in blocks of this many.
    static constexpr uint32_t blockSize = 1024;
    struct Block;

    // One key of the table: its first item, and the later ones of the same key as a chain
    // through m_more in the order they were made (a look-up takes the first that fits).
    struct Slot {
        uint64_t key = 0;
        AddressItem* first = nullptr;
        uint32_t more = noMore;
        uint32_t moreTail = noMore;
    };
    struct MoreItem {
        AddressItem* item = nullptr;
        uint32_t next = noMore;
    };
    static constexpr uint32_t noMore = 0xFFFFFFFF;
    // The slot of the key, or the empty slot where it goes.
    Slot& slotOf(uint64_t key);
    void growSlots();

    mutable std::mutex m_mutex;
    // Items by map index, entry number and level, in open addressing (the search parent's
    // group may change, so it is compared, not hashed); a power of two of slots, at most
    // half of them used.
    std::vector<Slot> m_slots;
    std::vector<MoreItem> m_more;
    uint32_t m_keys = 0;
    uint32_t m_itemCount = 0;
    os::Vector<os::OwnedPtr<Block>> m_blocks;
    os::Vector<AddressItem*> m_free;
    uint32_t m_users = 0;
    std::atomic<uint64_t> m_keyEpoch{0};
    std::atomic<uint64_t> m_clearCount{0};
};
