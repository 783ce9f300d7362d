#include "map/own/Qm2MapV18.h"

Qm2MapV18::Qm2MapV18(const MapLocation& location)
    : Qm2MapV16(location)
{
}

uint32_t* Qm2MapV18::topLevelCode(uint32_t& out, uint32_t index)
{
    out = index == m_codeIndex ? m_code : 0x44F;
    return &out;
}

void Qm2MapV18::setTopLevelCode(uint32_t index, uint32_t code)
{
    m_codeIndex = index;
    m_code = code;
}

void Qm2MapV18::versionHook(SearchResultList&, uint32_t) {}
uint32_t Qm2MapV18::houseIndexPosition() { return 0; }

void Qm2MapV18::findHousePoints(AddressItem&, NameMatcher&, SearchResultList&, SearchResultList&, os::InputStream*)
{
}

void Qm2MapV18::findHouses(AddressItem&, NameMatcher&, SearchResultList&, SearchResultList&, os::InputStream*) {}

bool Qm2MapV18::streetPolyline(uint32_t, uint32_t, os::BitReader&, os::Vector<gfx::Point>& points, FoundObject&)
{
    points.resize(0);
    return false;
}
