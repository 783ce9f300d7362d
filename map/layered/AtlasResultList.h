#pragma once

#include "gfx/geometry/Point.h"
#include "map/ObjectHitList.h"
#include "os/core/Vector.h"

#include <cstdint>
#include <vector>

class ComponentMapCache;
class Map;

// The objects near a point over several component maps of an atlas: the lists of the maps
// one after the other behind one running index. Every item read carries the index of the
// map it came from in its locator word, so that the item operations reach that map's
// list. Each part keeps one counted pin of its map until the list is destroyed.
class AtlasResultList : public ObjectHitList {
public:
    struct Part {
        Map* map = nullptr;
        ObjectHitList* list = nullptr;
        uint32_t count = 0;
        uint32_t mapIndex = 0;
    };

    // The cache gives back the parts' pins; null when the atlas keeps no map states.
    AtlasResultList(ComponentMapCache* cache, uint32_t expectedParts);
    ~AtlasResultList() override;
    AtlasResultList(const AtlasResultList&) = delete;
    AtlasResultList& operator=(const AtlasResultList&) = delete;

    // Takes over the list: appended when it has items, else deleted at once with the map's
    // pin given back. Null lists are taken as empty.
    void addPart(Map* map, uint32_t mapIndex, ObjectHitList* list);

    uint32_t count() const override { return m_totalCount; }
    // False from the plain list; the variant with info reads the parts.
    bool item(uint32_t, FoundObject&, uint32_t) override { return false; }
    void setReferencePoint(const gfx::Point& point) override;
    ObjectTextList* itemTexts(const FoundObject& item) override;
    uint32_t itemPoints(const FoundObject& item, gfx::Point* points, uint32_t max) override;

    const std::vector<Part>& parts() const { return m_parts; }
    const gfx::Point& referencePoint() const { return m_point; }
    int32_t referenceCosine() const { return m_cosine; }

protected:
    // The part holding item i and the item's index in it; null past the end.
    const Part* locate(uint32_t i, uint32_t& local) const;

private:
    const Part* partOf(const FoundObject& item) const;
    void releasePin(uint32_t mapIndex);

    gfx::Point m_point;
    int32_t m_cosine = 65536;
    uint32_t m_totalCount = 0;
    std::vector<Part> m_parts;
    ComponentMapCache* m_cache;
};

// The atlas's answer to findObjectsNear: reads items through the parts and, once the
// atlas has set it, offers the merged next characters of the parts.
class AtlasResultListWithInfo : public AtlasResultList {
public:
    using AtlasResultList::AtlasResultList;

    bool item(uint32_t index, FoundObject& out, uint32_t flags) override;
    const os::Vector<char16_t>* nextCharacters() const override { return m_hasInfo ? &m_letters : nullptr; }

    // The sorted, unique characters; the list offers them when there are any.
    void setNextCharacters(const std::vector<char16_t>& letters);

private:
    bool m_hasInfo = false;
    os::Vector<char16_t> m_letters;
};
