#include "render/labels/RoadNameCollection.h"

#include "os/core/String.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace render {

namespace {

// The first table holds 1,024 objects; a town frame collects about 10,000.
constexpr uint32_t firstObjectSlots = 2048;

}  // namespace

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

bool RoadNameCollection::addPieceGrowing(Name& name, const gfx::Point* points, uint32_t n)
{
    // The points may be the collection's own, which move with the store: they are
    // appended as a vector appends its own.
    const uint32_t first = m_points.size();
    if (!m_points.append(points, n))
        return false;
    const uint32_t index = m_pieces.growForOverwrite(1);
    if (index == os::npos) {
        m_points.resize(first);
        return false;
    }
    fileStoredPiece(name, index, first, n);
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
    // The text is copied with its terminating 0, and the name is written whole where it is
    // kept. A text of the collection's own would move with the store when it grows: it is
    // appended as a vector appends its own.
    const uint32_t textOffset = m_text.size();
    if (m_text.freeCapacity() > length) {
        m_text.growForOverwrite(length + 1);
        std::memcpy(m_text.data() + textOffset, text, sizeof(char16_t) * (length + 1));
    } else if (!m_text.append(text, length + 1)) {
        return none;
    }
    const uint32_t index = m_names.growForOverwrite(1);
    if (index == os::npos) {
        m_text.resize(textOffset);
        return none;
    }
    m_names[index] = Name{.map = map,
                          .objectId = objectId,
                          .textOffset = textOffset,
                          .textLength = length,
                          .firstOfObject = first == none ? index : first};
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
