#pragma once

#include "map/own/HouseIndex.h"
#include "map/own/Qm2MapV16.h"

#include <memory>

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

    // Opening loads the names whatever the mask; names and descriptions in every language.
    bool open(uint32_t sectionMask) override;
    void setLanguage(uint16_t language) override;
    void describe(LanguageTextList& titles, LanguageTextList& seconds, LanguageTextList& thirds) override;

    // Address levels with codes, types and street parents.
    bool addressRecord(uint32_t level, uint32_t index, AddressRecordLayout& out) override;
    uint32_t addressParent(uint32_t level, uint32_t index) override;
    AddressItem* recordParent(AddressItem& record) override;
    const NameComparator& nameComparator() override;
    bool addressText(uint32_t value, os::String& out, bool withParents) override;
    void attachStreetName(AddressItem& street) override;
    AddressLevelTable* extraSection(uint32_t kind) override;

    // 106 to 108.
    virtual void findHousePoints(AddressItem& street, NameMatcher& matcher, SearchResultList& exact,
        SearchResultList& partial, os::InputStream* stream);
    virtual void findHouses(AddressItem& street, NameMatcher& matcher, SearchResultList& exact,
        SearchResultList& partial, os::InputStream* stream);
    virtual bool streetPolyline(uint32_t count, uint32_t bitWidth, os::BitReader& reader,
        os::Vector<gfx::Point>& points, FoundObject& scratch);

    bool hasChildren(AddressItem& record, uint32_t option) override;
    void findByName(AddressItem& street, NameMatcher& matcher, uint32_t mode, SearchResultList& exact,
        SearchResultList& partial, os::InputStream* stream) override;
    // The parameters of the "QTAI" block, read on first use.
    const HouseIndexParameters& houseIndex();

    // The street level: the streets of a settlement (level 3, or its pass-through level-4
    // district), the atlas's way to them through the settlement's data position, and the
    // address items of levels 0 to 3 for the atlas indexer.
    SearchResultList* searchLastLevel(AddressItem& parent, const CharPattern& pattern,
        SearchResultInfo& info) override;
    bool searchNearRecord(AddressItem& street, const CharPattern& pattern, SearchResultInfo& info,
        AddressItem& record, SearchResultList& exact, SearchResultList& partial) override;
    AddressSource* addressSource(uint32_t level) override;

    // An entry of the street table (the block's position 0): where the street's
    // house-number record starts and the rectangle its house points are stored in.
    struct StreetEntry {
        uint32_t recordOffset = 0;
        gfx::Rect rect;
    };
    // The entry of street s (0-based, level-5 entry s + 1); false when there is none.
    bool streetEntry(uint32_t street, StreetEntry& out);
    // The data position of settlement i's entry in the settlement table (the block's
    // position 1), 0 when it has none.
    uint32_t settlementPosition(uint32_t settlement);
    // The streets of the settlement whose entry lies at the position.
    bool settlementStreets(uint32_t position, uint32_t& first, uint32_t& count);
    // The union of the settlement's street rectangles; false when it has no placed street.
    bool settlementArea(uint32_t settlement, gfx::Rect& area);

private:
    // The street's house-number record: the stream and parameters it is read with and a
    // reader at its start; false when the street has none.
    bool openStreetRecord(AddressItem& street, os::InputStream* given, HouseIndexParameters& parameters,
        std::unique_ptr<os::BitReader>& reader);
    // Files the record by the matcher's answer.
    void fileHouse(NameMatcher& matcher, const FoundObject& record, uint16_t mapIndex, SearchResultList& exact,
        SearchResultList& partial);
    uint32_t housePointBits(const AddressItem& street, uint32_t& xBits, uint32_t& yBits, uint32_t& shift);
    // The entry count of the street table (0) or the settlement table (1), cut to the file.
    uint32_t streetTableCount(uint32_t which);
    // The settlement's streets that the pattern finds at a word start, in name order: those
    // it finds at the name's start into exact, the others into partial.
    void listStreets(AddressItem& parent, uint16_t mapIndex, uint32_t settlementPosition, const CharPattern& pattern,
        SearchResultInfo& info, SearchResultList& exact, SearchResultList& partial);

    HouseIndexParameters m_houseIndex;
    bool m_houseIndexRead = false;
    // The one-entry cache of the top-level code.
    uint32_t m_codeIndex = 0xFFFFFFFF;
    uint32_t m_code = 0x44F;
};
