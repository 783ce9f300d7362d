#include "render/labels/RoadNameCollection.h"

#include "os/core/String.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace render {

namespace {

// The first table holds 1,024 objects; a town frame collects about 10,000.
constexpr uint32_t firstObjectSlots = 2048;

uint32_t mixHash(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    return h ^ (h >> 16);
}

}  // namespace

// A frame collects the roads of a map cell by cell, and a cell's objects have neighbouring
// ids: eight neighbouring ids share their slots' cache line (the groups of eight are
// spread, the ids within a group keep their order).
uint32_t RoadNameCollection::objectHash(const Map* map, uint32_t objectId)
{
    const uint64_t bits = uint64_t(reinterpret_cast<uintptr_t>(map));
    return mixHash(uint32_t(bits >> 4) * 31u + uint32_t(bits >> 36) + (objectId >> 3) * 0x9E3779B1u) << 3 |
           (objectId & 7);
}

void RoadNameCollection::clear()
{
    if (m_objectCount != 0)
        std::memset(static_cast<void*>(m_objectSlots.data()), 0, sizeof(ObjectSlot) * m_objectSlots.size());
    m_objectCount = 0;
    m_names.resize(0);
    m_text.resize(0);
    m_pieces.resize(0);
    m_points.resize(0);
}

uint32_t RoadNameCollection::objectSlot(const Map* map, uint32_t objectId) const
{
    const uint32_t mask = m_objectSlots.size() - 1;
    for (uint32_t i = hashOf(map, objectId) & mask;; i = (i + 1) & mask) {
        const ObjectSlot& slot = m_objectSlots[i];
        if (slot.first == 0 || (slot.objectId == objectId && m_names[slot.first - 1].map == map))
            return i;
    }
}

bool RoadNameCollection::grow()
{
    const uint32_t size = m_objectSlots.empty() ? firstObjectSlots : 2 * m_objectSlots.size();
    if (size == 0 || size > (1u << 30))
        return false;
    os::Vector<ObjectSlot> slots;
    if (!slots.resize(size))
        return false;
    m_objectSlots.swap(slots);
    for (uint32_t k = 0; k < m_names.size(); ++k) {
        const Name& name = m_names[k];
        if (name.firstOfObject == k)
            m_objectSlots[objectSlot(name.map, name.objectId)] = ObjectSlot{name.objectId, k + 1};
    }
    return true;
}

bool RoadNameCollection::addPiece(Name& name, const gfx::Point* points, uint32_t n)
{
    if (n < 2 || points[0] == points[n - 1])
        return true;
    const uint32_t index = m_pieces.size();
    if (!m_pieces.push_back(Piece{m_points.size(), n, none}))
        return false;
    if (!m_points.append(points, n)) {
        m_pieces.resize(index);
        return false;
    }
    for (uint32_t i = 1; i < n; ++i)
        name.spanBound += uint64_t(std::llabs(int64_t(points[i].x) - points[i - 1].x)) +
                          uint64_t(std::llabs(int64_t(points[i].y) - points[i - 1].y));
    if (name.lastPiece == none)
        name.firstPiece = index;
    else
        m_pieces[name.lastPiece].next = index;
    name.lastPiece = index;
    return true;
}

uint32_t RoadNameCollection::add(const Map* map, uint32_t objectId, const char16_t* text, const gfx::Point* points,
                                 uint32_t n, bool& isNew, uint64_t* comparisons)
{
    isNew = false;
    if (!text)
        text = u"";
    // Most objects have one name, so the text is compared with another name's rarely: by
    // its length, then its code units.
    const uint32_t length = uint32_t(std::char_traits<char16_t>::length(text));
    if (m_objectSlots.empty() && !grow())
        return none;
    uint32_t slot = objectSlot(map, objectId);
    uint32_t first = none, last = none;
    if (const uint32_t held = m_objectSlots[slot].first) {
        first = held - 1;
        for (uint32_t k = first; k != none; k = m_names[k].nextOfObject) {
            const Name& name = m_names[k];
            if (comparisons)
                ++*comparisons;
            if (name.textLength == length &&
                os::String::compareN(m_text.data() + name.textOffset, text, length) == 0) {
                addPiece(m_names[k], points, n);
                return k;
            }
            last = k;
        }
    } else if (2 * (m_objectCount + 1) > m_objectSlots.size()) {
        if (!grow())
            return none;
        slot = objectSlot(map, objectId);
    }
    const uint32_t index = m_names.size();
    const uint32_t textOffset = m_text.size();
    // The text is copied with its terminating 0, and the name is filled where it is kept.
    if (!m_text.append(text, length + 1) || !m_names.appendSlot()) {
        m_text.resize(textOffset);
        return none;
    }
    Name& name = m_names.back();
    name.map = map;
    name.objectId = objectId;
    name.textOffset = textOffset;
    name.textLength = length;
    name.firstOfObject = first == none ? index : first;
    if (first == none) {
        m_objectSlots[slot] = ObjectSlot{objectId, index + 1};
        ++m_objectCount;
    } else {
        m_names[last].nextOfObject = index;
    }
    isNew = true;
    addPiece(m_names[index], points, n);
    return index;
}

uint32_t RoadNameCollection::firstOf(const Map* map, uint32_t objectId) const
{
    if (m_objectCount == 0)
        return none;
    const uint32_t held = m_objectSlots[objectSlot(map, objectId)].first;
    return held == 0 ? none : held - 1;
}

}  // namespace render
