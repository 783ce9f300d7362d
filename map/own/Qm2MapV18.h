#pragma once

#include "map/own/Qm2MapV16.h"

class FoundObject;
class HouseMatcher;

// Own maps of format version 18.
class Qm2MapV18 : public Qm2MapV16 {
public:
    explicit Qm2MapV18(const MapLocation& location);

    uint32_t* topLevelCode(uint32_t& out, uint32_t index) override;
    void setTopLevelCode(uint32_t index, uint32_t code) override;
    void versionHook(SearchResultList& results, uint32_t end) override;
    uint32_t houseIndexPosition() override;

    // 106 to 108.
    virtual void findHousePoints(AddressItem& street, NameMatcher& matcher, SearchResultList& exact,
        SearchResultList& partial, os::InputStream* stream);
    virtual void findHouses(AddressItem& street, NameMatcher& matcher, SearchResultList& exact,
        SearchResultList& partial, os::InputStream* stream);
    virtual bool streetPolyline(uint32_t count, uint32_t bitWidth, os::BitReader& reader,
        os::Vector<gfx::Point>& points, FoundObject& scratch);

private:
    // The one-entry cache of the top-level code.
    uint32_t m_codeIndex = 0xFFFFFFFF;
    uint32_t m_code = 0x44F;
};
