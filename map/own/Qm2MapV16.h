/*
 * Declares the map class for the older of two related layouts as overrides of the general map. The
 * version 18 class derives from it and keeps its search table tests, createQuery, searchTopLevel
 * and prepareLevelRecord, so a change to those reaches both layouts. The house index position is
 * virtual because the two classes take it from different blocks.
 */
#pragma once

#include "map/own/Qm2Map.h"

// Own maps of format versions 16 and 17.
class Qm2MapV16 : public Qm2Map {
public:
    explicit Qm2MapV16(const MapLocation& location);

    void findByName(AddressItem& street, NameMatcher& matcher, uint32_t mode, SearchResultList& exact,
        SearchResultList& partial, os::InputStream* stream) override;
    bool hasSearchTableA() override;
    bool hasSearchTableB() override;
    MapQuery* createQuery(const QueryRecord& record) override;
    bool searchNearRecord(AddressItem& street, const CharPattern& pattern, SearchResultInfo& info,
        AddressItem& record, SearchResultList& exact, SearchResultList& partial) override;
    SearchResultList* searchTopLevel(uint32_t option, const CharPattern& pattern, SearchResultInfo& info) override;
    bool hasChildren(AddressItem& record, uint32_t option) override;
    bool addressText(uint32_t value, os::String& out, bool withParents) override;
    void prepareLevelRecord(uint32_t level) override;
    void versionHook(SearchResultList& results, uint32_t end) override;
    void attachStreetName(AddressItem& record) override;
    // The result is null or a list that the caller has to free.
    SearchResultList* searchLastLevel(AddressItem& street, const CharPattern& pattern,
        SearchResultInfo& info) override;

    // 105: a position word of the version's house-number or search index block.
    virtual uint32_t houseIndexPosition();
};
