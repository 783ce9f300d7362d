#pragma once

#include "map/own/Qm2MapV18Tiled.h"

// Own maps of format version 19 in the plain form.
class Qm2MapV19 : public Qm2MapV18Tiled {
public:
    explicit Qm2MapV19(const MapLocation& location);

    ObjectIterator* createObjectIterator(uint32_t level, const gfx::Rect& rect) override;
    uint64_t cellOfRecord(uint64_t recordPosition, uint32_t& level) override;

protected:
    // The word the level trees keep.
    uint32_t m_levelWord = 0;
};
