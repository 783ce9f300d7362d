#pragma once

#include "map/own/Qm2Map.h"

#include <vector>

// Own maps of format versions 14 and 15.
class Qm2MapV14 : public Qm2Map {
public:
    explicit Qm2MapV14(const MapLocation& location);

    void findByName(AddressItem& street, NameMatcher& matcher, uint32_t mode, SearchResultList& exact,
        SearchResultList& partial, os::InputStream* stream) override;
    bool hasSearchTableA() override;
    bool hasSearchTableB() override;
    SearchResultList* searchTopLevel(uint32_t option, const CharPattern& pattern, SearchResultInfo& info) override;
    bool addressText(uint32_t value, os::String& out, bool withParents) override;
    void prepareLevelRecord(uint32_t level) override;
    void attachStreetName(AddressItem& record) override;
    SearchResultList* searchLastLevel(AddressItem& street, const CharPattern& pattern,
        SearchResultInfo& info) override;

private:
    // The object record offsets of the street's object list (the street being the record or
    // its ancestor at level 3); false without a descriptor or when the list cannot be read.
    bool streetObjectOffsets(const AddressItem& record, std::vector<uint64_t>& out);

    // The one-entry cache of addressText.
    os::String m_addressText;
    uint32_t m_addressValue = 0xFFFFFFFF;
    uint8_t m_addressWithParents = 0;
};
