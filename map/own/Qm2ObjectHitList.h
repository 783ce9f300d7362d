#pragma once

#include "map/ObjectHitList.h"
#include "map/own/ObjectRecords.h"

#include <vector>

class Qm2Map;

// The hits of an own map: record positions and kinds, read on demand.
class Qm2ObjectHitList : public ObjectHitList {
public:
    Qm2ObjectHitList(Qm2Map& map, std::vector<ObjectHit> hits, const std::vector<char16_t>& next);

    uint32_t count() const override { return uint32_t(m_hits.size()); }
    bool item(uint32_t index, FoundObject& out, uint32_t flags) override;
    void setReferencePoint(const gfx::Point& point) override;
    ObjectTextList* itemTexts(const FoundObject& object) override;
    uint32_t itemPoints(const FoundObject& object, gfx::Point* out, uint32_t max) override;
    const os::Vector<char16_t>* nextCharacters() const override { return m_hasNext ? &m_next : nullptr; }

    const std::vector<ObjectHit>& hits() const { return m_hits; }

private:
    Qm2Map& m_map;
    gfx::Point m_reference;
    int32_t m_cosine = 65536;
    std::vector<ObjectHit> m_hits;
    bool m_hasNext = false;
    os::Vector<char16_t> m_next;
};

// Decodes up to max of the object's points from its geometry position; 0 without one.
uint32_t decodeObjectPoints(Qm2Map& map, const FoundObject& object, gfx::Point* out, uint32_t max);
// The sorted next characters without duplicates.
void sortNextCharacters(std::vector<char16_t>& next);
