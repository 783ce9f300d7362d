/*
 * Builds the typed and batched reads of a search index on readEntry and typeIndex, which are not
 * defined here. The calls form a chain, from readTypedPlaces through readTypedPlace and
 * readTypedEntry to readEntry, so an override at one step also changes the steps before it. The
 * other members answer as an index with nothing to give.
 */
#pragma once

#include "map/search/SearchIndex.h"
#include "os/core/Vector.h"

#include <cstdint>
#include <vector>

// What the tests' small search indexes share: the typed reads made of readEntry and
// typeIndex, and an index that stores no names, characters or letter samples. A double
// overrides what its test gives.
class SearchIndexDouble : public SearchIndex {
public:
    bool readTypedEntry(uint32_t record, SearchIndexEntry& entry, int32_t& typePosition) override
    {
        // On failure typePosition is not written.
        if (!readEntry(record, entry))
            return false;
        typePosition = typeIndex(entry.typeClass, entry.type);
        return true;
    }
    bool readTypedPlace(uint32_t record, SearchIndexPlace& place, int32_t& typePosition) override
    {
        SearchIndexEntry entry;
        if (!readTypedEntry(record, entry, typePosition))
            return false;
        place = SearchIndexPlace{entry.objectId, entry.x, entry.y, entry.language};
        return true;
    }
    uint32_t readTypedPlaces(
        const uint32_t* records, uint32_t count, SearchIndexPlace* places, int32_t* typePositions) override
    {
        for (uint32_t i = 0; i < count; ++i) {
            // Stops at the first record that cannot be read and answers how many came before it:
            // if the second of three fails, the answer is 1 and the third is not tried.
            if (!readTypedPlace(records[i], places[i], typePositions[i]))
                return i;
        }
        return count;
    }
    bool sampleLetters(const CharPattern&, uint32_t, SearchIndexFilter&, os::Vector<char16_t>&) override
    {
        return false;
    }
    bool readNamedEntry(uint32_t, SearchIndexNamedEntry&) override { return false; }
    bool readEntryFields(uint32_t record, SearchIndexNamedEntry& out) override
    {
        // Fails until a derived class overrides readNamedEntry; the name is then blanked, leaving
        // the other fields.
        if (!readNamedEntry(record, out))
            return false;
        out.name = os::String();
        return true;
    }
    uint32_t characterCount() const override { return 0; }
    void characterTable(std::vector<uint16_t>&) const override {}
    void letterTriples(std::vector<LetterTriple>&) const override {}
    bool prefixRecordLookup(uint32_t, os::Vector<SearchIndexResult>&) override { return false; }
};
