/*
 * Writes address items with their context to a byte vector and builds them again from those bytes.
 * Saving recurses: saveWith appends the item's own part, then its parent's record, then the other
 * members of its group, and patches the parent's size in once that is known. Loading takes the
 * same path back: readOwn checks and parses one own part before loadWith creates anything from it,
 * then the parent is loaded, the item made below it and the members joined to it. Both sides share
 * maxDepth and maxMembers, so the two limits have to change together.
 */
#include "map/search/SavedAddressItemRecord.h"

#include "map/search/AddressItem.h"
#include "os/io/ByteCursor.h"

#include <algorithm>
#include <tuple>

namespace savedaddress {

namespace {

// Overwrites two bytes already in the vector, low byte first; at + 1 must lie inside it.
void put16(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

class RecordBytes {
public:
    explicit RecordBytes(std::vector<uint8_t>& out)
        : m_out(out)
    {
    }
    void u8(uint32_t v) { m_out.push_back(uint8_t(v)); }
    void u16(uint32_t v)
    {
        u8(v);
        u8(v >> 8);
    }
    // The low half goes first and u16 drops the bits above 16, so 0x01020304 becomes 04 03 02 01.
    void u32(uint32_t v)
    {
        u16(v);
        u16(v >> 16);
    }

private:
    std::vector<uint8_t>& m_out;
};

// Two items with equal keys count as one group member. The order of the tuple also sets the order
// in which members are saved.
auto keyOf(const AddressItem& item)
{
    return std::make_tuple(item.mapIndex, item.entry, item.houseIndexOffset, item.level);
}

void saveOwn(std::vector<uint8_t>& out, const AddressItem& item)
{
    const size_t start = out.size();
    const bool geometry = (item.flags & AddressItem::flagGeometry) != 0;
    const uint32_t extra = item.houseIndexOffset == 0xFFFFFFFF ? 0 : item.houseIndexOffset;
    RecordBytes w(out);
    w.u16(magic);
    w.u16(version);
    w.u16(geometry ? withGeometry : withoutGeometry);
    // A placeholder for parentSize, which stays 0 when no parent is saved.
    w.u16(0);
    w.u32(item.mapIndex);
    w.u32(item.entry);
    w.u32(extra);
    w.u8(item.level);
    w.u8(geometry ? 1 : 0);
    if (geometry) {
        for (int32_t v : {item.point.x, item.point.y, item.rect.minX, item.rect.minY, item.rect.maxX, item.rect.maxY})
            w.u32(uint32_t(v));
    }
    w.u16(item.language);
    w.u32(item.code);
    w.u8(item.matchRank);
    // resolveKind is asked only when the stored extra id is 0; an item with a house index offset
    // is saved without the children bit.
    const bool children = extra == 0 && item.resolveKind(0);
    w.u8((children ? 1u : 0u) | ((item.flags & flagNameShared) != 0 ? 2u : 0u));
    // The fields take 22 + 8 = 30 bytes, or 54 with the 24 bytes of geometry, so this adds two
    // zero bytes to reach 32 or 56. A new field beyond those two bytes needs larger sizes, or
    // resize would cut it off.
    out.resize(start + (geometry ? withGeometry : withoutGeometry), 0);
}

void saveWith(std::vector<uint8_t>& out, const AddressItem& item, uint32_t parentMode, bool withGroup, uint32_t depth)
{
    const size_t start = out.size();
    saveOwn(out, item);
    if (parentMode != 0 && item.parent && depth + 1 < maxDepth) {
        const size_t before = out.size();
        // Mode 1 turns into 0 here, which ends the chain after one parent; mode 2 is passed on
        // unchanged. The parent brings its own group along.
        saveWith(out, *item.parent, parentMode == 1 ? 0 : 2, true, depth + 1);
        // Offset 6 is parentSize, behind the three u16 of magic, version and recordSize. It covers
        // the parent's record with everything nested in it.
        put16(out, start + 6, uint32_t(std::min<size_t>(out.size() - before, 0xFFFF)));
    }
    if (!withGroup)
        return;
    std::vector<const AddressItem*> members;
    const AddressItem* at = item.sideChain;
    // The side chain may end in null or lead back to the item; the step limit also ends a chain
    // that loops without meeting the item.
    for (uint32_t steps = 0; at && at != &item && steps < maxMembers; ++steps, at = at->sideChain)
        members.push_back(at);
    // Sorting makes the saved order independent of the chain's order and brings equal keys
    // together, which std::unique needs.
    std::sort(members.begin(), members.end(),
        [](const AddressItem* a, const AddressItem* b) { return keyOf(*a) < keyOf(*b); });
    members.erase(std::unique(members.begin(), members.end(),
                      [](const AddressItem* a, const AddressItem* b) { return keyOf(*a) == keyOf(*b); }),
        members.end());
    for (const AddressItem* m : members) {
        if (keyOf(*m) != keyOf(item))
            saveWith(out, *m, parentMode, false, depth);
    }
}

struct Own {
    uint16_t recordSize = 0;
    uint16_t parentSize = 0;
    uint32_t mapIndex = 0;
    uint32_t objectId = 0;
    uint32_t extraId = 0;
    uint8_t level = 0;
    bool geometry = false;
    gfx::Point point;
    gfx::Rect rect;
    uint16_t language = 0xFFFF;
    uint32_t scheme = 0;
    uint8_t rank = 0;
    uint8_t bits = 0;
};

// The own part at the data's start; false when it is not a whole record of its sizes.
bool readOwn(const uint8_t* data, size_t size, Own& r)
{
    os::ByteCursor c(data, size);
    uint16_t m = 0;
    uint16_t v = 0;
    // The comparison with recordSize must come before the subtraction, which would wrap around for
    // a record longer than the data.
    if (size < 12 || !c.tryU16(m) || !c.tryU16(v) || m != magic || v != version || !c.tryU16(r.recordSize) ||
        !c.tryU16(r.parentSize) || r.recordSize > size || size_t(r.parentSize) > size - r.recordSize)
        return false;
    // A second cursor ends at recordSize, so a record that is too short fails here instead of
    // reading its fields from the parent's bytes. Bytes left over after the last field are
    // ignored.
    os::ByteCursor own(data, r.recordSize);
    own.trySkip(8);
    uint8_t geometry = 0;
    if (!own.tryU32(r.mapIndex) || !own.tryU32(r.objectId) || !own.tryU32(r.extraId) || !own.tryU8(r.level) ||
        !own.tryU8(geometry))
        return false;
    r.geometry = geometry == 1;
    if (r.geometry) {
        uint32_t g[6] = {};
        for (uint32_t& x : g) {
            if (!own.tryU32(x))
                return false;
        }
        r.point = {int32_t(g[0]), int32_t(g[1])};
        r.rect = {int32_t(g[2]), int32_t(g[3]), int32_t(g[4]), int32_t(g[5])};
    }
    return own.tryU16(r.language) && own.tryU32(r.scheme) && own.tryU8(r.rank) && own.tryU8(r.bits);
}

// Returns null when the record does not read; used is set only once the item exists. The depth
// grows with each parent but not with members, which are read with withMembers false and so never
// read members of their own.
AddressItem* loadWith(const uint8_t* data, size_t size, AddressItem* searchParent, bool keyed, uint32_t depth,
    size_t& used, bool withMembers)
{
    Own r;
    if (depth >= maxDepth || !readOwn(data, size, r))
        return nullptr;
    // A given search parent wins over the saved one. The saved one is loaded all the same, but its
    // failure then does no harm.
    AddressItem* parent = searchParent;
    if (r.parentSize != 0) {
        size_t parentUsed = 0;
        AddressItem* saved =
            loadWith(data + r.recordSize, r.parentSize, nullptr, r.level == 5, depth + 1, parentUsed, true);
        if (!saved && !searchParent)
            return nullptr;
        if (!parent)
            parent = saved;
    }
    // The field is 32 bits wide but create takes 16; without this check 0x10001 would become map
    // 1.
    if (r.mapIndex > 0xFFFF)
        return nullptr;
    AddressItem* item = AddressItem::create(parent, uint16_t(r.mapIndex), r.objectId, r.extraId,
        r.geometry ? &r.point : nullptr, r.geometry ? &r.rect : nullptr, r.language, r.scheme, r.rank, r.level,
        keyed ? 1 : 0);
    if (!item)
        return nullptr;
    if ((r.bits & 1) != 0)
        item->setMatchState(1);
    if ((r.bits & 2) != 0)
        item->flags |= flagNameShared;
    // Members start behind the parent's record: an own part of 32 and a parent's record of 32 put
    // the first at byte 64.
    used = size_t(r.recordSize) + r.parentSize;
    if (!withMembers)
        return item;
    // The other members follow one after another; the first that does not read ends them.
    for (uint32_t n = 0; n < maxMembers && used + 12 <= size; ++n) {
        size_t memberUsed = 0;
        AddressItem* member = loadWith(data + used, size - used, searchParent, keyed, depth, memberUsed, false);
        if (!member)
            break;
        // A member record can yield the very item being loaded, which must not be merged into
        // itself.
        if (member != item)
            item->mergeSideChain(*member);
        used += memberUsed;
    }
    // A shared name lists the places below each parent; members below parents named alike
    // are one place.
    if ((item->flags & flagNameShared) != 0)
        item->mergeDuplicateParents();
    return item;
}

}

void save(std::vector<uint8_t>& out, const AddressItem& item, uint32_t parentMode, bool withGroup)
{
    saveWith(out, item, parentMode, withGroup, 0);
}

AddressItem* load(const uint8_t* data, size_t size, AddressItem* searchParent, bool keyed)
{
    if (!data)
        return nullptr;
    size_t used = 0;
    return loadWith(data, size, searchParent, keyed, 0, used, true);
}

}
