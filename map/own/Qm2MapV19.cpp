#include "map/own/Qm2MapV19.h"

Qm2MapV19::Qm2MapV19(const MapLocation& location)
    : Qm2MapV18(location)
    , Qm2MapV18Tiled(location)
{
}

ObjectIterator* Qm2MapV19::createObjectIterator(uint32_t, const gfx::Rect&) { return nullptr; }

uint64_t Qm2MapV19::cellOfRecord(uint64_t, uint32_t& level)
{
    level = 0;
    return 0;
}
